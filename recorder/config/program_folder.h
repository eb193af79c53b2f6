// The program folder: the one writable root that holds the settings (system),
// the call log (data), the operation logs (Logs), the device library's logs
// (LibLogs) and the language files (Lang), beside the executable and libvbx.ini.
//
// It is the folder of the executable unless "--home DIR" or the environment
// variable LINESCRIBE_HOME names another. An existing sub-folder whose name
// differs only in letter case (a copy from a Windows install: "System", "Data")
// is used as it is.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace ls {

// The folder named by "--home DIR" / "--home=DIR" in the arguments, else by
// LINESCRIBE_HOME, else `executableFolder`; made absolute. Empty optional with
// `error` set when "--home" lacks its folder.
std::optional<QString> resolveProgramFolder(const QStringList &arguments,
                                            const QString &executableFolder, QString *error);

// The sub-folders of a program folder, each with its one spelling.
enum class ProgramSubFolder { Data, System, Logs, LibLogs, Lang };

// The sub-folder `which` of `programFolder`: the existing folder of that name in
// any letter case, else the path of its one spelling (not created here). Every
// path below a program folder is built from this, so a copied folder's "System"
// and "Data" are found by the settings, the call log, the recordings and backups.
QString programSubFolder(const QString &programFolder, ProgramSubFolder which);
// The same rule for any folder and name (the backup folder's "System" and "Data").
QString subFolderAnyCase(const QString &folder, const QString &name);

// Sets the program folder, finds or creates its sub-folders and points the
// operation log at Logs. False with `error` = "Cannot create <path>" when a
// folder cannot be created; the program must not start then.
bool initProgramFolder(const QString &folder, QString *error);

QString programFolder();
QString dataFolder();
QString systemFolder();
QString logsFolder();
QString libLogsFolder();
QString langFolder();

// Paths of the files the recorder reads and writes.
QString systemIniPath();    // system/system.ini
QString lineProIniPath();   // system/linepro.ini
QString devProIniPath();    // system/devpro.ini
QString mailTemplatePath(); // system/mailtemplate.txt
QString libVbxIniPath();    // libvbx.ini in the program folder

} // namespace ls
