/*
 * Implements StagedFile: open(), reserve() or copyFrom() set up a temporary file beside the
 * target, and place() syncs it and renames it over the target. cancel() deletes it, and it runs on
 * destruction and before each new staging, so at most one temporary file exists per object.
 */
#include "store/transfer_staging.h"

#include "store/file_ops.h"

#include <QFileInfo>

#include <atomic>
#include <cstdio>
#include <unistd.h>
#include <utility>

namespace ls {

StagedFile::StagedFile(QString target) : target_(std::move(target)) {}

StagedFile::~StagedFile()
{
    cancel();
}

// The moved-from object keeps no temporary name, so its destructor deletes nothing.
StagedFile::StagedFile(StagedFile &&other) noexcept
    : target_(std::move(other.target_)), temporary_(std::exchange(other.temporary_, QString())),
      file_(std::move(other.file_)), writeFailed_(other.writeFailed_)
{}

StagedFile &StagedFile::operator=(StagedFile &&other) noexcept
{
    if (this != &other) {
        cancel();
        target_ = std::move(other.target_);
        temporary_ = std::exchange(other.temporary_, QString());
        file_ = std::move(other.file_);
        writeFailed_ = other.writeFailed_;
    }
    return *this;
}

bool StagedFile::copyFrom(const QString &source)
{
    cancel();
    temporary_ = stageCopy(source, target_);
    return !temporary_.isEmpty();
}

const QString &StagedFile::reserve()
{
    static std::atomic<quint64> counter{0};
    cancel();
    // The process id and a counter shared by every StagedFile keep two stagings of one target
    // apart, as in "a.dat.4321-7.tmp".
    temporary_ = target_ + QStringLiteral(".%1-%2.tmp").arg(::getpid()).arg(++counter);
    return temporary_;
}

bool StagedFile::open()
{
    auto file = std::make_unique<QFile>(reserve());
    // NewOnly refuses a name that already exists rather than writing into it.
    if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        temporary_.clear(); // not ours to remove
        return false;
    }
    file_ = std::move(file);
    writeFailed_ = false;
    return true;
}

void StagedFile::write(const QByteArray &bytes)
{
    // QFile reports a short write without an error.
    if (!file_ || file_->write(bytes) != bytes.size())
        writeFailed_ = true;
}

bool StagedFile::place(PlaceOptions options)
{
    if (temporary_.isEmpty())
        return false;
    bool ok = true;
    if (file_) {
        ok = !writeFailed_ && file_->flush() && file_->error() == QFileDevice::NoError &&
             (options.dataSynced || ::fsync(file_->handle()) == 0);
        file_->close();
        ok = ok && file_->error() == QFileDevice::NoError;
        file_.reset();
    } else if (!options.dataSynced) {
        // A reserved or copied file has no open handle here, so it is synced by path.
        ok = syncFile(temporary_);
    }
    // rename replaces the target in one step; on failure the target keeps its earlier content.
    ok = ok && ::rename(QFile::encodeName(temporary_).constData(),
                        QFile::encodeName(target_).constData()) == 0;
    if (!ok) {
        cancel();
        return false;
    }
    temporary_.clear();
    if (options.syncFolder)
        syncFolder(QFileInfo(target_).absolutePath());
    return true;
}

void StagedFile::cancel()
{
    file_.reset();
    if (temporary_.isEmpty())
        return;
    QFile::remove(temporary_);
    // A database writer using a reserved name may leave its journal beside it.
    QFile::remove(temporary_ + QStringLiteral("-journal"));
    temporary_.clear();
}

} // namespace ls
