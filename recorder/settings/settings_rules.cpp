/*
 * Holds the settings rules that need no window: the same-disk check on recording folders, the
 * mapping from list index to compression mode, the XDG autostart entry, the default recording
 * folders and owner-only permissions. The autostart entry's folder comes from autostartEntryPath,
 * and writeAutostartEntry builds its Exec value with autostartExec, which passes each argument
 * through two layers of escaping.
 */
#include "settings/settings_rules.h"

#include "config/language_table.h"
#include "store/file_ops.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStorageInfo>

namespace ls {

namespace {

// The mount point of the file system a folder is (or will be) on.
QString mountPointOf(QString folder)
{
    // A folder that does not exist yet has no storage info, so the loop climbs to the nearest
    // ancestor that exists, and it stops at the root, where a path is its own parent.
    QFileInfo info(folder);
    while (!info.exists() && !info.absolutePath().isEmpty() &&
           info.absoluteFilePath() != info.absolutePath())
        info.setFile(info.absolutePath());
    // For example, /mnt/data/new/rec with only /mnt/data present gives the root of the file system
    // holding /mnt/data.
    return QStorageInfo(info.absoluteFilePath()).rootPath();
}

} // namespace

std::optional<QString> recordingFoldersSharingADisk(const QStringList &folders)
{
    // Each pair is compared once, because j starts after i, and the first shared drive is reported
    // under the first folder's mount point. With fewer than two folders the result is empty.
    for (qsizetype i = 0; i < folders.size(); ++i) {
        for (qsizetype j = i + 1; j < folders.size(); ++j) {
            if (sameDrive(folders[i], folders[j]))
                return mountPointOf(folders[i]) + QLatin1Char(' ') + LangText("Log.LimitPathAlert");
        }
    }
    return std::nullopt;
}

int compressModeOfIndex(int index)
{
    // Any other value, including -1 for no selection, falls back to mode 1.
    return index >= 0 && index <= 4 ? index : 1;
}

AutostartFolders AutostartFolders::system()
{
    return {QStringLiteral("/etc/xdg/autostart"),
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                QStringLiteral("/autostart")};
}

QString autostartEntryPath(const AutostartFolders &folders, int mode)
{
    // Only mode 0 picks the system-wide folder; every other value picks the user's folder.
    return (mode == 0 ? folders.anyUser : folders.currentUser) +
           QStringLiteral("/linescribe.desktop");
}

namespace {

// One argument of an Exec key: in double quotes, with '"', '`', '$' and the
// backslash escaped by a backslash; then the string escapes of a key's value
// double every backslash and write line breaks as "\n" and "\r"; a literal '%'
// is written "%%" (a field code otherwise).
QString execArgument(const QString &argument)
{
    // There are two escaping passes, so a backslash added by the quoting pass is doubled by the
    // value pass: a"b becomes a\"b, then a\\"b, and is written "a\\"b".
    QString quoted;
    quoted.reserve(argument.size() + 2);
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    quoted.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return u'"' + quoted + u'"';
}

} // namespace

QString autostartExec(const AutostartCommand &command)
{
    // -logon first: the program looks for it there.
    QString exec = execArgument(command.executable) + QStringLiteral(" -logon");
    // An empty folder and an empty or default instance leave just the quoted executable and
    // -logon.
    if (!command.programFolder.isEmpty())
        exec += QStringLiteral(" --home ") + execArgument(command.programFolder);
    if (!command.instance.isEmpty() && command.instance != QLatin1String("default"))
        exec += QStringLiteral(" --instance ") + execArgument(command.instance);
    return exec;
}

bool writeAutostartEntry(const QString &entryPath, const AutostartCommand &command)
{
    // The user's autostart folder may not exist yet. If it cannot be created, or the file cannot
    // be opened, nothing is written.
    if (!QDir().mkpath(QFileInfo(entryPath).absolutePath()))
        return false;
    // QSaveFile replaces the entry only on commit, so a failed write leaves any earlier entry in
    // place.
    QSaveFile file(entryPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QString text =
        QStringLiteral("[Desktop Entry]\nType=Application\nName=LineScribe\nExec=") +
        autostartExec(command) + QStringLiteral("\nX-GNOME-Autostart-enabled=true\n");
    file.write(text.toUtf8());
    return file.commit();
}

bool removeAutostartEntry(const QString &entryPath)
{
    // An entry that is already absent counts as removed.
    return !QFile::exists(entryPath) || QFile::remove(entryPath);
}

QStringList defaultRecordingFolders(const QList<MountedVolume> &volumes)
{
    // Disk file systems only: no pseudo, memory or network ones.
    static const QStringList kDiskTypes{
        QStringLiteral("ext2"), QStringLiteral("ext3"),  QStringLiteral("ext4"),
        QStringLiteral("xfs"),  QStringLiteral("btrfs"), QStringLiteral("f2fs"),
        QStringLiteral("jfs"),  QStringLiteral("vfat"),  QStringLiteral("exfat"),
        QStringLiteral("ntfs"), QStringLiteral("ntfs3"), QStringLiteral("fuseblk")};
    const QString folder = QStringLiteral("Temp/Ringbook Rec Files");
    QStringList others;
    bool hasSystemDisk = false;
    // Read-only volumes and unlisted types are skipped, and "/" is only noted. For example, ext4
    // volumes on / and /data give only the /data folder, while / alone gives the root folder.
    for (const MountedVolume &v : volumes) {
        if (v.readOnly || !kDiskTypes.contains(v.type))
            continue;
        if (v.root == QStringLiteral("/"))
            hasSystemDisk = true;
        else
            others << QDir(v.root).filePath(folder);
    }
    if (others.isEmpty() && hasSystemDisk)
        others << QStringLiteral("/") + folder;
    return others;
}

QList<MountedVolume> mountedVolumes()
{
    QList<MountedVolume> volumes;
    // Only valid, ready volumes are listed, and their type bytes are read as Latin-1 to match the
    // type names above.
    for (const QStorageInfo &info : QStorageInfo::mountedVolumes()) {
        if (info.isValid() && info.isReady())
            volumes << MountedVolume{info.rootPath(), QString::fromLatin1(info.fileSystemType()),
                                     info.isReadOnly()};
    }
    return volumes;
}

bool restrictToOwner(const QString &path)
{
    // This sets exactly owner read and write, which clears every group and other bit.
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace ls
