/*
 * Holds the program folder and its five sub-folder paths in one mutex-guarded static record.
 * resolveProgramFolder() picks the root from the arguments, then the environment, then the
 * executable's folder. initProgramFolder() creates the root and sub-folders, stores their paths
 * and points the operation log at Logs. The getters and the ini paths only read that record.
 * Before a successful initProgramFolder() they give empty folders, so the ini paths become bare
 * names such as "/system.ini".
 */
#include "config/program_folder.h"

#include "config/operation_log.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

namespace ls {

namespace {

struct Folders {
    QMutex mutex;
    QString root, data, system, logs, libLogs, lang;
};

Folders &folders()
{
    static Folders f;
    return f;
}

// A pointer to a member lets this single locked reader serve every folder getter.
QString read(QString Folders::*member)
{
    Folders &f = folders();
    QMutexLocker locker(&f.mutex);
    return f.*member;
}

} // namespace

QString subFolderAnyCase(const QString &folder, const QString &name)
{
    const QDir dir(folder);
    // The exact spelling is checked first. Only when it is not a folder are the entries, hidden
    // ones included, searched. For example, "system" finds an existing "System"; if several names
    // match, the first listed wins.
    if (!QFileInfo(dir.filePath(name)).isDir()) {
        const QStringList entries = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
        for (const QString &entry : entries) {
            if (entry.compare(name, Qt::CaseInsensitive) == 0)
                return dir.filePath(entry);
        }
    }
    // When nothing matches, the path keeps the requested spelling and is not created here.
    return dir.filePath(name);
}

QString programSubFolder(const QString &programFolder, ProgramSubFolder which)
{
    switch (which) {
    case ProgramSubFolder::Data:
        return subFolderAnyCase(programFolder, QStringLiteral("data"));
    case ProgramSubFolder::System:
        return subFolderAnyCase(programFolder, QStringLiteral("system"));
    case ProgramSubFolder::Logs:
        return subFolderAnyCase(programFolder, QStringLiteral("Logs"));
    case ProgramSubFolder::LibLogs:
        return subFolderAnyCase(programFolder, QStringLiteral("LibLogs"));
    case ProgramSubFolder::Lang:
        return subFolderAnyCase(programFolder, QStringLiteral("Lang"));
    }
    // Reached only for a value outside the enum; it gives an empty path.
    return {};
}

std::optional<QString> resolveProgramFolder(const QStringList &arguments,
                                            const QString &executableFolder, QString *error)
{
    QString chosen;
    // The first "--home" found decides; later ones are ignored because the loop breaks.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments[i];
        if (arg == QLatin1String("--home")) {
            // "--home" as the last argument, or followed by an empty argument, is an error rather
            // than a fall-back.
            if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty()) {
                if (error)
                    *error = QStringLiteral("--home needs a folder");
                return std::nullopt;
            }
            chosen = arguments[i + 1];
            break;
        }
        if (arg.startsWith(QLatin1String("--home="))) {
            // mid(7) skips the seven characters of "--home=".
            chosen = arg.mid(7);
            if (chosen.isEmpty()) {
                if (error)
                    *error = QStringLiteral("--home needs a folder");
                return std::nullopt;
            }
            break;
        }
    }
    // An empty environment variable counts as unset, and the executable's folder is used.
    if (chosen.isEmpty())
        chosen = qEnvironmentVariable("LINESCRIBE_HOME");
    if (chosen.isEmpty())
        chosen = executableFolder;
    // A relative choice such as "rec" is made absolute against the current directory, and
    // cleanPath removes "." and ".." parts.
    return QDir::cleanPath(QDir(chosen).absolutePath());
}

bool initProgramFolder(const QString &folder, QString *error)
{
    const QString root = QDir::cleanPath(QDir(folder).absolutePath());
    // mkpath() also succeeds when the folder already exists.
    if (!QDir().mkpath(root)) {
        if (error)
            *error = QStringLiteral("Cannot create ") + root;
        return false;
    }
    QString paths[5];
    const ProgramSubFolder which[5] = {ProgramSubFolder::Data, ProgramSubFolder::System,
                                       ProgramSubFolder::Logs, ProgramSubFolder::LibLogs,
                                       ProgramSubFolder::Lang};
    for (int i = 0; i < 5; ++i) {
        // A sub-folder found in another letter case is kept as it is, and only a missing one is
        // created with the standard spelling.
        paths[i] = programSubFolder(root, which[i]);
        if (!QDir().mkpath(paths[i]) || !QFileInfo(paths[i]).isDir()) {
            if (error)
                *error = QStringLiteral("Cannot create ") + paths[i];
            return false;
        }
    }
    {
        // The paths are stored only after all five exist, so a failure leaves the previous record
        // untouched, though folders made before it stay on disk.
        Folders &f = folders();
        QMutexLocker locker(&f.mutex);
        f.root = root;
        f.data = paths[0];
        f.system = paths[1];
        f.logs = paths[2];
        f.libLogs = paths[3];
        f.lang = paths[4];
    }
    // The log's folder is set after the record's lock is released, so the two locks are never held
    // together here.
    operationLog().setFolder(paths[2]);
    return true;
}

QString programFolder()
{
    return read(&Folders::root);
}
QString dataFolder()
{
    return read(&Folders::data);
}
QString systemFolder()
{
    return read(&Folders::system);
}
QString logsFolder()
{
    return read(&Folders::logs);
}
QString libLogsFolder()
{
    return read(&Folders::libLogs);
}
QString langFolder()
{
    return read(&Folders::lang);
}

QString systemIniPath()
{
    return systemFolder() + QStringLiteral("/system.ini");
}
QString lineProIniPath()
{
    return systemFolder() + QStringLiteral("/linepro.ini");
}
QString devProIniPath()
{
    return systemFolder() + QStringLiteral("/devpro.ini");
}
QString mailTemplatePath()
{
    return systemFolder() + QStringLiteral("/mailtemplate.txt");
}
QString libVbxIniPath()
{
    // libvbx.ini sits in the program folder itself, not in system.
    return programFolder() + QStringLiteral("/libvbx.ini");
}

} // namespace ls
