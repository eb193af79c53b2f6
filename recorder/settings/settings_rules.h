// The rules of the settings dialog that do not need a window: the two checks of
// "确定", the XDG autostart entry, and owner-only permissions for the files that
// hold passwords.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace ls {

// The message when two recording folders lie on the same file system (each
// folder only helps with its own disk's space): the mount point, a blank and
// "Log.LimitPathAlert". Nothing when every folder has its own file system.
std::optional<QString> recordingFoldersSharingADisk(const QStringList &folders);

// Key control (mode 1) needs a start key.
inline bool missingStartKey(int recControlMode, const QString &startKey)
{
    return recControlMode == 1 && startKey.trimmed().isEmpty();
}

// The record format code of a RecCompressMode list index (other indices: mode 1).
int compressModeOfIndex(int index);

// Autostart: an XDG autostart entry "linescribe.desktop" that starts the
// program with -logon on its program folder (and instance, when not the default
// one), so the recorder started at log-on is the one that was set up. Mode 0
// (any user) uses the system folder, mode 1 the user's.
struct AutostartFolders {
    QString anyUser;     // /etc/xdg/autostart
    QString currentUser; // ~/.config/autostart
    static AutostartFolders system();
};
struct AutostartCommand {
    QString executable;
    QString programFolder; // --home; left out when empty
    QString instance;      // --instance; left out when empty or "default"
};
QString autostartEntryPath(const AutostartFolders &folders, int mode);
// The entry's Exec value: every argument quoted and escaped by the freedesktop.org
// Desktop Entry rules, so blanks, quotes, '$', '`', backslashes, '%' and line
// breaks reach the program as they are.
QString autostartExec(const AutostartCommand &command);
bool writeAutostartEntry(const QString &entryPath, const AutostartCommand &command);
bool removeAutostartEntry(const QString &entryPath);

// "增加默认路径": "<mount>/Temp/Ringbook Rec Files" on every local disk file
// system mounted writable other than "/", or on "/" when there is no other.
struct MountedVolume {
    QString root;
    QString type; // ext4, xfs, ...
    bool readOnly = false;
};
QStringList defaultRecordingFolders(const QList<MountedVolume> &volumes);
QList<MountedVolume> mountedVolumes();

// Readable and writable by the owner only.
bool restrictToOwner(const QString &path);

} // namespace ls
