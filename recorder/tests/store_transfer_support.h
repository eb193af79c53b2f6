// Shared pieces of the backup, export and import tests: a progress reporter that
// records what it is told and can ask to stop, file reads, and a small disk of
// its own for running out of space.
#pragma once

#include "store_test_support.h"

#include "store/transfers.h"

#include <QDirIterator>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <functional>
#include <ostream>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

// Paths in failure messages as text.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace ls::test {

class RecordingProgress : public ProgressReporter {
public:
    void progress(const QString &text, int percent) override
    {
        last = progressCaption(text, percent);
        percents.push_back(percent);
        if (onProgress)
            onProgress();
    }
    bool cancelRequested() override
    {
        return cancelAfter >= 0 && int(percents.size()) > cancelAfter;
    }

    QString last;
    std::vector<int> percents;
    std::function<void()> onProgress;
    int cancelAfter = -1;
};

inline QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QString integrity(const QString &path)
{
    DbConnection connection(path, DbMode::ReadOnly, false);
    QSqlQuery query(connection.database());
    if (!query.exec(QStringLiteral("pragma integrity_check")) || !query.next())
        return QStringLiteral("unreadable");
    return query.value(0).toString();
}

// Every file below `folder`, as paths relative to it, sorted.
inline QStringList filesBelow(const QString &folder)
{
    QStringList files;
    const QDir root(folder);
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << root.relativeFilePath(it.next());
    files.sort();
    return files;
}

// Writes `count` records with long notes into a call log file in one
// transaction: a copy of them takes about 1.5 kB a record.
inline void writeBulkyLog(const QString &path, DbMode mode, int count)
{
    DbConnection connection(path, mode, true);
    ASSERT_TRUE(connection.isOpen()) << connection.error().toStdString();
    QSqlDatabase db = connection.database();
    ASSERT_TRUE(db.transaction());
    for (int i = 0; i < count; ++i) {
        ACallLogInfo record = makeRecord(QStringLiteral("bulk\\%1.wav").arg(i));
        record.CNote = QString(1500, QLatin1Char('n'));
        ASSERT_TRUE(store_detail::saveOn(db, record));
    }
    ASSERT_TRUE(db.commit());
}

// A tmpfs of its own, so that an operation runs out of space for real. Mounting
// needs root; elsewhere isMounted() is false and the test skips.
class SmallDisk {
public:
    explicit SmallDisk(int kilobytes = 512)
    {
        if (::geteuid() != 0 || !dir_.isValid())
            return;
        const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k";
        mounted_ = ::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs",
                           MS_NOSUID | MS_NODEV, options.constData()) == 0;
    }
    ~SmallDisk()
    {
        if (mounted_)
            ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool isMounted() const { return mounted_; }
    QString path() const { return dir_.path(); }
    QString filePath(const QString &relative) const { return dir_.filePath(relative); }

    // Fills the disk with a ballast file until about `spareBytes` remain.
    void fillLeaving(qint64 spareBytes)
    {
        struct statvfs fs {};
        ASSERT_EQ(::statvfs(QFile::encodeName(dir_.path()).constData(), &fs), 0);
        const qint64 available = qint64(fs.f_bavail) * qint64(fs.f_frsize);
        ASSERT_GT(available, spareBytes);
        QFile ballast(dir_.filePath(QStringLiteral("ballast")));
        ASSERT_TRUE(ballast.open(QIODevice::WriteOnly));
        ASSERT_EQ(ballast.write(QByteArray(available - spareBytes, 'b')), available - spareBytes);
    }

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
};

#define LS_REQUIRE_SMALL_DISK(disk)                                                                \
    if (!(disk).isMounted())                                                                       \
    GTEST_SKIP() << "needs root to mount a small tmpfs"

// A program folder with its settings files and a backup folder beside them.
class StoreTransfer : public StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        backup_ = homePath(QStringLiteral("backup"));
        QDir().mkpath(backup_);
        writeFile(homePath(QStringLiteral("system/system.ini")), "[BackupInfo]\r\n");
        writeFile(homePath(QStringLiteral("system/linepro.ini")), "[Line1]\r\n");
    }

    // A recorded call with its file in the data folder (or without a file).
    void addRecording(const QString &stored, bool withFile = true, int type = kCallInbound,
                      const QByteArray &audio = {})
    {
        ASSERT_EQ(store_->InsertCallLog(makeRecord(stored, type)), 0);
        if (withFile)
            writeFile(joinStoredPath(homePath(QStringLiteral("data")), stored),
                      audio.isEmpty() ? stored.toUtf8() + " audio" : audio);
    }

    std::map<QString, int> backupFlags()
    {
        std::map<QString, int> flags;
        for (const ACallLogInfo &r : readAll(livePath()))
            flags[r.WaveFilePath] = r.BackUpFlag;
        return flags;
    }

    QString backup_;
    RecordingProgress progress_;
};

} // namespace ls::test
