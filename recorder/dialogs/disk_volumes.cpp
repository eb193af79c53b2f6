/*
 * Builds the disk list from QStorageInfo::mountedVolumes. Pseudo file systems and the run-time
 * tmpfs mounts under /run, /dev and /sys are dropped, and each remaining mount becomes a
 * DiskVolume through diskVolumeOf. diskVolumeOf classifies the mount with driveTypeOf and reads
 * its space in whole MB. driveTypeOf goes by the file system type first and asks sysfs about
 * removability only for /dev devices. markRecordingVolumes then writes a marker on the volumes
 * that hold a recording folder, and diskSizeText and freeShareText format the numbers for display.
 */
#include "dialogs/disk_volumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStorageInfo>

namespace ls {

namespace {
// Bytes in one MB (1024 × 1024). The integer divisions below truncate, so 1,572,864 bytes gives 1
// MB.
constexpr int64_t kBytesPerMb = 1048576;

// The mount point that holds `path` (or its nearest existing ancestor).
QString volumeRootOf(const QString &path)
{
    QString existing = QDir(path).absolutePath();
    // Climbs parent by parent until a path exists, stopping at the root. For example,
    // /data/rec/new, not yet created, becomes /data/rec and then /data, and that path's mount
    // point is returned.
    while (!QFileInfo::exists(existing) && existing != QStringLiteral("/"))
        existing = QFileInfo(existing).absolutePath();
    return QStorageInfo(existing).rootPath();
}
} // namespace

bool isPseudoFileSystem(const QString &fsType)
{
    // Built once on the first call. The lookup is an exact, case-sensitive match, so an unknown or
    // empty type counts as a real file system.
    static const QSet<QString> pseudo = {
        QStringLiteral("proc"),       QStringLiteral("sysfs"),       QStringLiteral("devpts"),
        QStringLiteral("devtmpfs"),   QStringLiteral("cgroup"),      QStringLiteral("cgroup2"),
        QStringLiteral("securityfs"), QStringLiteral("debugfs"),     QStringLiteral("tracefs"),
        QStringLiteral("pstore"),     QStringLiteral("bpf"),         QStringLiteral("configfs"),
        QStringLiteral("fusectl"),    QStringLiteral("mqueue"),      QStringLiteral("hugetlbfs"),
        QStringLiteral("autofs"),     QStringLiteral("binfmt_misc"), QStringLiteral("nsfs"),
        QStringLiteral("efivarfs"),   QStringLiteral("rpc_pipefs"),  QStringLiteral("squashfs"),
        QStringLiteral("selinuxfs"),  QStringLiteral("ramfs"),       QStringLiteral("nfsd"),
    };
    return pseudo.contains(fsType);
}

DriveType driveTypeOf(const QString &fsType, const QString &device)
{
    static const QSet<QString> remote = {QStringLiteral("nfs"),   QStringLiteral("nfs4"),
                                         QStringLiteral("cifs"),  QStringLiteral("smb3"),
                                         QStringLiteral("smbfs"), QStringLiteral("fuse.sshfs"),
                                         QStringLiteral("9p"),    QStringLiteral("afs")};
    // The checks run in order: network types, optical types, tmpfs, then removable block devices.
    // Anything else, including an empty type or a device outside /dev, is Fixed.
    if (remote.contains(fsType))
        return DriveType::Remote;
    if (fsType == QStringLiteral("iso9660") || fsType == QStringLiteral("udf"))
        return DriveType::CdRom;
    if (fsType == QStringLiteral("tmpfs"))
        return DriveType::RamDisk;
    if (device.startsWith(QStringLiteral("/dev/"))) {
        // /dev/sdb1 -> /sys/block/sdb/removable
        QString name = QFileInfo(QFileInfo(device).canonicalFilePath()).fileName();
        if (name.isEmpty())
            name = QFileInfo(device).fileName();
        // Chops trailing characters until /sys/block has an entry: sdb1 becomes sdb, and nvme0n1p1
        // becomes nvme0n1. If nothing matches, the name ends empty and the device counts as Fixed.
        while (!name.isEmpty() && !QFileInfo::exists(QStringLiteral("/sys/block/") + name))
            name.chop(1);
        if (!name.isEmpty()) {
            QFile removable(QStringLiteral("/sys/block/") + name + QStringLiteral("/removable"));
            // Only a flag reading exactly 1 means removable. A failed open or any other content
            // falls through to Fixed.
            if (removable.open(QIODevice::ReadOnly) && removable.readAll().trimmed() == "1")
                return DriveType::Removable;
        }
    }
    return DriveType::Fixed;
}

DiskVolume diskVolumeOf(const QStorageInfo &storage)
{
    DiskVolume v;
    v.root = storage.rootPath();
    v.device = QString::fromLocal8Bit(storage.device());
    v.fsType = QString::fromLatin1(storage.fileSystemType());
    v.type = driveTypeOf(v.fsType, v.device);
    // Capacity and free space stay empty when the volume is not valid, not ready, or reports a
    // negative total. bytesAvailable is the space usable by this process, which can be below the
    // total free space.
    if (storage.isValid() && storage.isReady() && storage.bytesTotal() >= 0) {
        v.capacityMb = storage.bytesTotal() / kBytesPerMb;
        v.freeMb = storage.bytesAvailable() / kBytesPerMb;
    }
    return v;
}

QList<DiskVolume> listDiskVolumes()
{
    QList<DiskVolume> volumes;
    for (const QStorageInfo &storage : QStorageInfo::mountedVolumes()) {
        const QString fs = QString::fromLatin1(storage.fileSystemType());
        if (!storage.isValid() || isPseudoFileSystem(fs))
            continue;
        const QString root = storage.rootPath();
        // The run-time tmpfs mounts of the system are no place for recordings.
        if (fs == QStringLiteral("tmpfs") &&
            (root.startsWith(QStringLiteral("/run")) || root.startsWith(QStringLiteral("/dev")) ||
             root.startsWith(QStringLiteral("/sys"))))
            continue;
        volumes << diskVolumeOf(storage);
    }
    return volumes;
}

QString diskSizeText(int64_t megabytes)
{
    // 512 gives 512 MB. 1536 gives 1536 / 1024 = 1.50, shown with two decimals as GB.
    if (megabytes < 1024)
        return QString::number(megabytes) + QStringLiteral("  MB");
    return QString::number(static_cast<double>(megabytes) / 1024.0, 'f', 2) +
           QStringLiteral("  GB");
}

QString freeShareText(int64_t capacityMb, int64_t freeMb)
{
    // Guards the division. The integer arithmetic truncates: 999 MB free of 1000 gives 99 %, not
    // 100.
    if (capacityMb <= 0)
        return QStringLiteral("0 %");
    return QString::number(freeMb * 100 / capacityMb) + QStringLiteral(" %");
}

void markRecordingVolumes(QList<DiskVolume> &volumes, const QStringList &recordFolders,
                          const QString &programFolder, const QString &deployed,
                          const QString &byDefault)
{
    // Compares mount points by exact string equality. A later mark on the same volume overwrites
    // an earlier one.
    auto mark = [&](const QString &folder, const QString &text) {
        const QString root = volumeRootOf(folder);
        for (DiskVolume &v : volumes) {
            if (v.root == root)
                v.marker = text;
        }
    };
    // The program folder's volume is marked only when no recording folder is configured. Otherwise
    // it gets a mark only if it also holds a recording folder.
    if (recordFolders.isEmpty()) {
        mark(programFolder, byDefault);
        return;
    }
    for (const QString &folder : recordFolders)
        mark(folder, deployed);
}

} // namespace ls
