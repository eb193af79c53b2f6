/*
 * Looks up a stored recording path on disk by trying folders in a fixed order and returning the
 * first existing regular file. The folder lists sit under two mutexes. Each lookup copies a list
 * under its lock and tests files with no lock held, so settings changes never wait on disk access.
 * The extra paths' subfolder list is built lazily under searchLock_ and rebuilt when it is missing
 * or older than kExtraPathRebuildSeconds.
 */
#include "store/recording_finder.h"

#include "store/file_ops.h"

#include "config/program_folder.h"

#include "clock.h"
#include "date_time.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace ls {

namespace {

// joinStoredPath yields an empty string for an unsafe path, so an empty path counts as not found
// before the file system is asked.
bool isFile(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

} // namespace

RecordingFinder::RecordingFinder(QString programFolder)
    : programFolder_(std::move(programFolder)),
      dataFolder_(programSubFolder(programFolder_, ProgramSubFolder::Data))
{}

void RecordingFinder::setSearchFolders(const QStringList &folders)
{
    std::lock_guard lock(searchLock_);
    searchFolders_ = folders;
}

void RecordingFinder::setRecordingFolders(const QStringList &folders)
{
    std::lock_guard lock(recordingLock_);
    recordingFolders_ = folders;
}

void RecordingFinder::setExtraPaths(const ExtraPath &first, const ExtraPath &second)
{
    std::lock_guard lock(searchLock_);
    extraPaths_[0] = first;
    extraPaths_[1] = second;
    lastRebuild_.reset();
}

void RecordingFinder::setBackupFolder(const QString &folder)
{
    std::lock_guard lock(searchLock_);
    backupFolder_ = folder;
}

void RecordingFinder::invalidateExtraPaths()
{
    std::lock_guard lock(searchLock_);
    lastRebuild_.reset();
}

int RecordingFinder::extraPathRebuilds() const
{
    std::lock_guard lock(searchLock_);
    return rebuilds_;
}

// Relative extra paths are taken against the program folder: with programFolder_ "/opt/ls",
// "..\\Rec" becomes "/opt/Rec" and "./Rec" becomes "/opt/ls/Rec". Anything else, absolute paths
// included, comes back with backslashes turned into '/'. The "./../" prefix is tested before the
// plain "./" one, which would otherwise catch it.
QString RecordingFinder::resolveExtraPath(const QString &path) const
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString parent = QFileInfo(programFolder_).absolutePath() + QLatin1Char('/');
    for (const QLatin1String prefix :
         {QLatin1String("../"), QLatin1String("/../"), QLatin1String("./../")}) {
        if (p.startsWith(prefix))
            return parent + p.mid(prefix.size());
    }
    if (p.startsWith(QLatin1String("./")))
        return programFolder_ + p.mid(1);
    return p;
}

// Must run with searchLock_ held. Lists only the direct subfolders of each enabled extra path,
// sorted by name. A path that is not an existing folder adds nothing, and the timestamp is set
// even when the list ends up empty, so a missing folder is not looked at again before the interval
// passes.
void RecordingFinder::rebuildExtraSubfolders()
{
    extraSubfolders_.clear();
    for (const ExtraPath &extra : extraPaths_) {
        if (!extra.enabled || extra.path.isEmpty())
            continue;
        const QString folder = resolveExtraPath(extra.path);
        const QDir dir(folder);
        if (!QFileInfo(folder).isDir())
            continue;
        const QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString &name : names)
            extraSubfolders_ << dir.filePath(name);
    }
    lastRebuild_ = clock().now();
    ++rebuilds_;
}

QString RecordingFinder::FindRecordingFile(const QString &storedPath, LookupMode mode)
{
    const QString stored = storedPath.trimmed();
    if (!isSafeStoredPath(stored))
        return {};

    QString candidate = joinStoredPath(dataFolder_, stored);
    if (isFile(candidate))
        return candidate;

    QStringList searchFolders;
    {
        std::lock_guard lock(searchLock_);
        searchFolders = searchFolders_;
    }
    for (const QString &folder : searchFolders) {
        candidate = joinStoredPath(folder, stored);
        if (isFile(candidate))
            return candidate;
    }

    QStringList recordingFolders;
    {
        std::lock_guard lock(recordingLock_);
        recordingFolders = recordingFolders_;
    }
    for (const QString &folder : recordingFolders) {
        candidate = joinStoredPath(folder, stored);
        if (isFile(candidate))
            return candidate;
    }

    QStringList subfolders;
    QString backupFolder;
    {
        std::lock_guard lock(searchLock_);
        // clock() counts in days, so the difference is scaled to seconds. A rebuild 0.014 days ago
        // is 1209.6 s, which rounds to 1210 and triggers a rebuild at the 1200 s limit.
        const double now = clock().now();
        if (!lastRebuild_ ||
            std::llround((now - *lastRebuild_) * 86400.0) >= kExtraPathRebuildSeconds)
            rebuildExtraSubfolders();
        subfolders = extraSubfolders_;
        backupFolder = backupFolder_;
    }
    for (const QString &folder : subfolders) {
        candidate = joinStoredPath(folder, stored);
        if (isFile(candidate))
            return candidate;
    }

    if (mode != LookupMode::WithBackups)
        return {};

    if (!backupFolder.isEmpty()) {
        candidate = joinStoredPath(subFolderAnyCase(backupFolder, QStringLiteral("Data")), stored);
        if (isFile(candidate))
            return candidate;
    }
    // As a last resort for backups, only the file name, without its stored folder part, is tried
    // in each search folder.
    const QString fileName = storedFileNamePart(stored);
    for (const QString &folder : searchFolders) {
        candidate = joinStoredPath(folder, fileName);
        if (isFile(candidate))
            return candidate;
    }
    return {};
}

} // namespace ls
