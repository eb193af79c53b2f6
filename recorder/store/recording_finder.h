// Finds a call record's recording on disk from its stored relative path, through
// the data folder, the search and recording folders, the subfolders of the extra
// paths and, when showing or exporting, the backup locations.
//
// The settings loader replaces the folder lists while lookups run on other
// threads: search folders, extra paths and their subfolder list are guarded by one
// lock, recording folders by another, and no lookup holds both at once.
#pragma once

#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

namespace ls {

enum class LookupMode {
    WithBackups = 1, // showing, playing, mailing, exporting: backup copies count
    LiveOnly = 2,    // deleting, cleaning up, backing up: live copies only
};

struct ExtraPath {
    bool enabled = false;
    QString path;
};

inline constexpr double kExtraPathRebuildSeconds = 1200;

class RecordingFinder {
public:
    // `programFolder` resolves relative extra paths; its "data" folder is looked
    // at first.
    explicit RecordingFinder(QString programFolder);

    void setSearchFolders(const QStringList &folders);
    void setRecordingFolders(const QStringList &folders);
    // Replacing the extra paths marks their subfolder list as never built.
    void setExtraPaths(const ExtraPath &first, const ExtraPath &second);
    void setBackupFolder(const QString &folder);
    // Marks the extra-path subfolder list as never built.
    void invalidateExtraPaths();

    // Full path of the existing recording, or empty. A stored path that is
    // absolute or climbs out of its folder is never found.
    QString FindRecordingFile(const QString &storedPath, LookupMode mode);

    // For tests: how often the subfolder list has been built.
    int extraPathRebuilds() const;

private:
    void rebuildExtraSubfolders();
    QString resolveExtraPath(const QString &path) const;

    const QString programFolder_;
    const QString dataFolder_;

    mutable std::mutex searchLock_; // search folders, extra paths, subfolders, backup folder
    QStringList searchFolders_;
    ExtraPath extraPaths_[2];
    QStringList extraSubfolders_;
    std::optional<double> lastRebuild_; // date-time of the last rebuild
    int rebuilds_ = 0;
    QString backupFolder_;

    mutable std::mutex recordingLock_; // recording folders
    QStringList recordingFolders_;
};

} // namespace ls
