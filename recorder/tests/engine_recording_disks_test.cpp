// The engine on real file systems: recording folders on a small disk mounted by
// the test (a tmpfs; skipped where mounting is not permitted), measured through
// statvfs, with the real call log store. The clean-up must free space when the
// oldest records are missed calls without a file, and a recording folder whose
// disk is gone must never receive recordings on the disk below it.
#include "engine_fixture.h"

#include "clock.h"
#include "config/system_settings.h"
#include "engine/library_ports.h"
#include "engine/recording_engine.h"
#include "store/call_log_store.h"
#include "store/store_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/mount.h>

#include <gtest/gtest.h>

using namespace ls;
using namespace ls::testing;

namespace {

bool writeFile(const QString &path, qint64 bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QByteArray block(64 * 1024, 'x');
    for (qint64 left = bytes; left > 0; left -= block.size()) {
        if (f.write(block.constData(), std::min<qint64>(left, block.size())) < 0)
            return false;
    }
    return f.flush();
}

class RecordingDisks : public EngineFixture<StatvfsDiskSpace> {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        if (!HasFatalFailure())
            makeEngineWithStore();
    }
    void TearDown() override
    {
        engine.reset();
        for (const QString &target : mounted_)
            ::umount2(QFile::encodeName(target).constData(), MNT_DETACH);
        EngineFixture::TearDown();
    }

    // A tmpfs of `megabytes` at `folder` (made when missing).
    bool mountDisk(const QString &folder, int megabytes)
    {
        QDir().mkpath(folder);
        const QByteArray options = "size=" + QByteArray::number(megabytes) + "m";
        if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0,
                    options.constData()) != 0)
            return false;
        mounted_ << folder;
        return true;
    }
    void unmountDisk(const QString &folder)
    {
        ASSERT_EQ(::umount2(QFile::encodeName(folder).constData(), MNT_DETACH), 0);
        mounted_.removeAll(folder);
    }
    void useFolders(const QStringList &folders)
    {
        settings.RecordFolders.set(folders);
        applyFinderSettings(store->finder(), settings);
    }
    // Missed calls of 2024-01-01 from `firstMinute` on, one a minute.
    void addMissedCalls(int count, int firstMinute)
    {
        for (int i = 0; i < count; ++i) {
            const int minute = firstMinute + i;
            const QByteArray time = QStringLiteral("%1:%2:00")
                                        .arg(minute / 60, 2, 10, QLatin1Char('0'))
                                        .arg(minute % 60, 2, 10, QLatin1Char('0'))
                                        .toLatin1();
            addRecord(time.constData(), kCallMissed,
                      QStringLiteral("1_20240101_%1")
                          .arg(QString::fromLatin1(time).remove(QLatin1Char(':'))));
        }
    }
    // One clean-up check (it runs on every second seconds tick).
    void cleanupCheck()
    {
        engine->RunSecondsTick();
        engine->RunSecondsTick();
    }

private:
    QStringList mounted_;
};

#define MOUNT_OR_SKIP(folder, megabytes)                                                           \
    if (!mountDisk(folder, megabytes))                                                             \
    GTEST_SKIP() << "mounting a tmpfs is not permitted here (needs root): " << std::strerror(errno)

} // namespace

// The oldest records are missed calls: a run that deletes only those frees
// nothing, and below MinDiskSpace the recordable figure stays 0, so a pause
// keyed on that figure would stop every recording for good.
TEST_F(RecordingDisks, CleanupGoesPastMissedCallsAndPausesUntilTheDiskChanges)
{
    const QString disk4 = home.filePath(QStringLiteral("disk"));
    MOUNT_OR_SKIP(disk4, 4);
    useFolders({disk4});
    settings.values.MinDiskSpace = 2;
    settings.values.FileNumToDel = 20;
    ASSERT_TRUE(QDir(disk4).mkdir(QStringLiteral("20240101")));
    ASSERT_TRUE(writeFile(disk4 + QStringLiteral("/20240101/1_20240101_090000_I.wav"), 3 << 20));
    addMissedCalls(25, 8 * 60);
    addRecord("09:00:00", kCallInbound, QStringLiteral("20240101\\1_20240101_090000_I.wav"));
    addMissedCalls(30, 10 * 60);
    engine->RunSecondsTick();
    EXPECT_EQ(engine->lastRecordableSpace(), 0);
    EXPECT_TRUE(call(0, 5).isEmpty());
    EXPECT_TRUE(log.contains(q("录音空间已满"), 4));

    cleanupCheck();
    EXPECT_FALSE(QFile::exists(disk4 + QStringLiteral("/20240101/1_20240101_090000_I.wav")));
    EXPECT_EQ(rows(), 30);
    EXPECT_FALSE(engine->cleanupPaused());
    const QString recorded = call(0, 5);
    EXPECT_TRUE(recorded.startsWith(disk4 + QLatin1Char('/'))) << recorded.toStdString();
    EXPECT_EQ(rows(), 31);

    // Something else fills the disk. The run deletes 20 missed calls, then the
    // 10 after them and the new recording: space is freed while a recording
    // is left to delete.
    ASSERT_TRUE(writeFile(disk4 + QStringLiteral("/other.bin"), 3 << 20));
    cleanupCheck();
    EXPECT_EQ(rows(), 0);
    EXPECT_FALSE(QFile::exists(recorded));

    // Nothing the call log owns is left on the disk: the run frees nothing, says
    // so at error level, raises the low-space alarm and waits for the measured
    // free space to change; the recordable figure stays 0 all the while.
    addMissedCalls(25, 12 * 60);
    cleanupCheck();
    EXPECT_EQ(rows(), 5);
    EXPECT_TRUE(engine->cleanupPaused());
    EXPECT_TRUE(log.contains(QStringLiteral("could free no space"), 4));
    const AlarmConditions alarm = engine->alarmConditions();
    EXPECT_TRUE(alarm.lowSpace);
    EXPECT_TRUE(alarm.cleanupCannotFree);
    for (int i = 0; i < 3; ++i)
        cleanupCheck();
    EXPECT_EQ(rows(), 5);
    EXPECT_EQ(countLines(log, q("开始清理")), 3);

    ASSERT_TRUE(writeFile(disk4 + QStringLiteral("/more.bin"), 1 << 20));
    cleanupCheck();
    EXPECT_EQ(engine->lastRecordableSpace(), 0);
    EXPECT_EQ(countLines(log, q("开始清理")), 4);
    EXPECT_EQ(rows(), 0);
}

// The recorder never creates a configured recording folder: a folder that is not
// there is skipped, with one error line, until it is back.
TEST_F(RecordingDisks, MissingRecordingFolderIsSkippedNeverCreatedAndUsedWhenBack)
{
    const QString gone = home.filePath(QStringLiteral("gone"));
    const QString rec = home.filePath(QStringLiteral("rec"));
    ASSERT_TRUE(QDir().mkpath(rec));
    useFolders({gone, rec});
    const QString first = call(0, 5);
    EXPECT_TRUE(first.startsWith(rec + QLatin1Char('/'))) << first.toStdString();
    EXPECT_FALSE(QFileInfo::exists(gone));
    for (int i = 0; i < 4; ++i)
        engine->RunSecondsTick();
    EXPECT_FALSE(QFileInfo::exists(gone));
    EXPECT_EQ(countLines(log, gone, 4), 1);
    EXPECT_TRUE(engine->alarmConditions().foldersUnavailable);
    EXPECT_EQ(engine->alarmConditions().folders, gone);

    ASSERT_TRUE(QDir().mkpath(gone));
    engine->RunSecondsTick();
    EXPECT_EQ(countLines(log, gone), 2);
    EXPECT_FALSE(engine->alarmConditions().foldersUnavailable);
    clock.advanceSeconds(60);
    const QString again = call(0, 5);
    EXPECT_TRUE(again.startsWith(gone + QLatin1Char('/'))) << again.toStdString();
}

// A folder that is the mount point of a disk: once the disk goes, the empty
// mount point left on the disk below is not a place for recordings.
TEST_F(RecordingDisks, FolderWhoseDiskIsUnmountedIsSkippedUntilItIsMountedAgain)
{
    const QString disk1 = home.filePath(QStringLiteral("disk1"));
    const QString rec = home.filePath(QStringLiteral("rec"));
    MOUNT_OR_SKIP(disk1, 4);
    ASSERT_TRUE(QDir().mkpath(rec));
    useFolders({disk1, rec});
    settings.values.MinDiskSpace = 1;
    const QString first = call(0, 5);
    EXPECT_TRUE(first.startsWith(disk1 + QLatin1Char('/'))) << first.toStdString();

    unmountDisk(disk1);
    ASSERT_TRUE(QFileInfo(disk1).isDir());
    clock.advanceSeconds(60);
    const QString second = call(0, 5);
    EXPECT_TRUE(second.startsWith(rec + QLatin1Char('/'))) << second.toStdString();
    EXPECT_TRUE(QDir(disk1).isEmpty());
    for (int i = 0; i < 4; ++i)
        engine->RunSecondsTick();
    EXPECT_EQ(countLines(log, disk1, 4), 1);

    ASSERT_TRUE(mountDisk(disk1, 4));
    engine->RunSecondsTick();
    EXPECT_EQ(countLines(log, disk1 + QLatin1Char(' ')), 2);
    clock.advanceSeconds(60);
    const QString third = call(0, 5);
    EXPECT_TRUE(third.startsWith(disk1 + QLatin1Char('/'))) << third.toStdString();
}
