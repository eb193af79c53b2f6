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
