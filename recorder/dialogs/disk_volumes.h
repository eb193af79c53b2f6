// The file systems the disk space view lists: every mounted volume except the
// kernel's pseudo file systems, its type (from the file system type and, for
// removable media, the block device), capacity and free space in MB, and which
// of them hold a recording folder.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

class QStorageInfo;

namespace ls {

enum class DriveType { Unknown, Removable, Fixed, Remote, CdRom, RamDisk };

struct DiskVolume {
    QString root;   // mount point
    QString device; // block device or source
    QString fsType;
    DriveType type = DriveType::Unknown;
    std::optional<int64_t> capacityMb; // nothing when the space cannot be read
    std::optional<int64_t> freeMb;
    QString marker; // "已设置" / "默认" / empty
};

// A pseudo file system that the view does not list (proc, sysfs, cgroup, ...).
bool isPseudoFileSystem(const QString &fsType);
DriveType driveTypeOf(const QString &fsType, const QString &device);
DiskVolume diskVolumeOf(const QStorageInfo &storage);
QList<DiskVolume> listDiskVolumes();

// "N  MB" below 1024 MB, else "x.xx  GB".
QString diskSizeText(int64_t megabytes);
// free x 100 / capacity, truncated, + " %"; "0 %" for a zero capacity.
QString freeShareText(int64_t capacityMb, int64_t freeMb);

// Marks the volumes holding a recording folder with `deployed`; without any
// recording folder the volume of the program folder gets `byDefault`.
void markRecordingVolumes(QList<DiskVolume> &volumes, const QStringList &recordFolders,
                          const QString &programFolder, const QString &deployed,
                          const QString &byDefault);

} // namespace ls
