/*
 * Loads and saves the recorder's system.ini settings through QtIni. load() reads every section
 * into a fresh ASystemSettings, replacing out-of-range values with defaults, and then swaps in the
 * values, folder lists, callees and mail template together. Each write method reloads the file,
 * refuses to write if it cannot be read, sets its keys and saves, logging any failure to the
 * operation log. loadSystemSettings() points the process-wide instance at the system folder and
 * applies the log level. It therefore needs initProgramFolder() to have run first.
 */
#include "config/system_settings.h"

#include "config/ini_access.h"
#include "config/operation_log.h"
#include "config/program_folder.h"
#include "text_codec.h"

#include <QFile>
#include <QFileInfo>

namespace ls {

namespace {

// A mail template is a few lines of text; anything bigger is not one.
constexpr qint64 kMaxMailTemplateBytes = 1024 * 1024;

QString cutToCharacters(const QString &text, qsizetype count)
{
    // The count is in UTF-16 units. If the unit at position count - 1 is a high surrogate, one
    // fewer is kept: with count 20 the result has 19 units.
    if (text.size() <= count)
        return text;
    // Never leave half of a surrogate pair behind.
    qsizetype n = count;
    if (text.at(n - 1).isHighSurrogate())
        --n;
    return text.left(n);
}

// An address that cannot be an INI key of its own would corrupt the DevEnable section.
bool usableAsKey(const QString &address)
{
    if (address.trimmed().isEmpty() || address.trimmed() != address)
        return false;
    for (const QChar c : address) {
        if (c == QLatin1Char('=') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            return false;
    }
    // A leading '[' would read as a section header, and ';' or '#' as a comment line.
    return !address.startsWith(QLatin1Char('[')) && !address.startsWith(QLatin1Char(';')) &&
           !address.startsWith(QLatin1Char('#'));
}

QStringList loadMailTemplate(const QString &path)
{
    const QFileInfo info(path);
    // A missing template is silently empty; an unreadable or oversized one is empty with a
    // warning.
    if (!info.exists())
        return {};
    QFile file(path);
    if (!info.isFile() || info.size() > kMaxMailTemplateBytes || !file.open(QIODevice::ReadOnly)) {
        WriteLog(QStringLiteral("Cannot read the mail template %1; it is left empty").arg(path),
                 LogWarning);
        return {};
    }
    const QByteArray bytes = file.readAll();
    QString text = QString::fromStdString(
        decodeText(std::string_view(bytes.constData(), size_t(bytes.size()))));
    // CR LF is turned into LF first, so that the next step turns only lone CRs into LFs and no
    // blank lines appear.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    // A final line end leaves one empty piece, which is dropped: "a\nb\n" gives "a" and "b".
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Opens the settings file for a write: a file that exists but cannot be read is
// never replaced by the few keys being written.
bool openForWrite(QtIni &ini)
{
    // Keys are set only on a file that loaded, so the save below rewrites the whole existing
    // content.
    if (ini.load())
        return true;
    WriteLog(QStringLiteral("Cannot read %1; the setting was not saved").arg(ini.path()), LogError);
    return false;
}

bool saveOrLog(const QtIni &ini)
{
    if (ini.save())
        return true;
    WriteLog(QStringLiteral("Cannot write %1; the setting was not saved").arg(ini.path()),
             LogError);
    return false;
}

const QString kDevEnable = QStringLiteral("DevEnable");

} // namespace

// Compress modes 0 .. 4 map to format codes 0, 1, 2, 6 and 7; for example, mode 3 gives 6. Any
// other mode gives -1.
int formatCodeOfCompressMode(int mode)
{
    switch (mode) {
    case 0:
        return 0;
    case 1:
        return 1;
    case 2:
        return 2;
    case 3:
        return 6;
    case 4:
        return 7;
    default:
        return -1;
    }
}

SystemSettings::SystemSettings(QString iniPath, QString mailTemplatePath)
{
    setPaths(std::move(iniPath), std::move(mailTemplatePath));
}

void SystemSettings::setPaths(QString iniPath, QString mailTemplatePath)
{
    iniPath_ = std::move(iniPath);
    mailTemplatePath_ = std::move(mailTemplatePath);
}

void SystemSettings::load()
{
    QtIni ini(iniPath_);
    // A failed load is only logged; every read below then falls back to its default.
    if (!ini.load())
        WriteLog(QStringLiteral("Cannot read %1; default settings are used").arg(iniPath_),
                 LogWarning);

    const auto s = [&](const char *section) { return QString::fromLatin1(section); };
    const auto k = [&](const char *key) { return QString::fromLatin1(key); };
    ASystemSettings v;

    v.AutoRunEnable = ini.readBool(s("CommonInfo"), k("AutoRunEnable"), false);
    v.AutoRunMode = ini.readInt(s("CommonInfo"), k("AutoRunMode"), 0);
    v.ForbidDevWebOnConn = ini.readBool(s("CommonInfo"), k("ForbidDevWebOnConn"), false);
    v.LangName = ini.readText(s("CommonInfo"), k("LangName"));
    v.ShowLangSelAtStart = ini.readBool(s("CommonInfo"), k("ShowLangSelAtStart"), true);
    v.AppFuncType = ini.readInt(s("CommonInfo"), k("AppFuncType"), 0);

    v.WebFuncEnable = ini.readBool(s("FuncControl"), k("WebFuncEnable"), true);

    v.ChanViewMode = ini.readInt(s("ViewStyle"), k("ChanViewMode"), 1);
    v.LogPanelVisible = ini.readBool(s("ViewStyle"), k("LogPanelVisible"), true);
    v.DevViewMode = ini.readInt(s("ViewStyle"), k("DevViewMode"), 0);

    // TotalDirNum is read first, and it tells readList how many DirPath entries to read.
    const QStringList recordFolders = ini.readList(
        s("RecDirInfo"), k("DirPath[%1]"), ini.readInt(s("RecDirInfo"), k("TotalDirNum"), 0));
    ASearchFolders search;
    search.Folders = ini.readList(s("FindDirInfo"), k("DirPath[%1]"),
                                  ini.readInt(s("FindDirInfo"), k("TotalDirNum"), 0));
    v.NewSearchPath.NewPath1Enable = ini.readBool(s("FindDirInfo"), k("NewPath1Enable"), false);
    v.NewSearchPath.NewPath1 = ini.readText(s("FindDirInfo"), k("NewPath1"));
    v.NewSearchPath.NewPath2Enable = ini.readBool(s("FindDirInfo"), k("NewPath2Enable"), false);
    v.NewSearchPath.NewPath2 = ini.readText(s("FindDirInfo"), k("NewPath2"));

    v.RecControlMode = ini.readInt(s("RecInfo"), k("RecControlMode"), 0);
    // A mode outside 0 .. 4 falls back to 0.
    if (v.RecControlMode < 0 || v.RecControlMode > 4)
        v.RecControlMode = 0;
    v.RecStartKey = ini.readText(s("RecInfo"), k("RecStartKey"));
    v.RecStopKey = ini.readText(s("RecInfo"), k("RecStopKey"));
    v.WPRecStopKey = ini.readText(s("RecInfo"), k("WPRecStopKey"));
    v.RecCompressMode = ini.readInt(s("RecInfo"), k("RecCompressMode"), 1);
    v.FormatCode = formatCodeOfCompressMode(v.RecCompressMode);
    // An unknown compress mode is reset to mode 1, with format code 1, instead of keeping -1.
    if (v.FormatCode < 0) {
        v.RecCompressMode = 1;
        v.FormatCode = 1;
    }
    v.AgcEnable = ini.readBool(s("RecInfo"), k("AgcEnable"), true);
    v.FileNameRule = ini.readInt(s("RecInfo"), k("FileNameRule"), 0);
    v.FolderRule = ini.readInt(s("RecInfo"), k("FolderRule"), 0);

    v.MinDiskSpace = ini.readInt(s("LackSpaceInfo"), k("MinDiskSpace"), 50);
    v.AutoDelEnable = ini.readBool(s("LackSpaceInfo"), k("AutoDelEnable"), true);
    v.SpaceThreshToDel = ini.readInt(s("LackSpaceInfo"), k("SpaceThreshToDel"), 50);
    v.FileNumToDel = ini.readInt(s("LackSpaceInfo"), k("FileNumToDel"), 20);
    v.AutoAlertEnable = ini.readBool(s("LackSpaceInfo"), k("AutoAlertEnable"), true);
    v.SpaceThreshToAlert = ini.readInt(s("LackSpaceInfo"), k("SpaceThreshToAlert"), 100);

    v.BackupPath = ini.readText(s("BackupInfo"), k("BackupPath"));
    v.LastBackupDate = ini.readText(s("BackupInfo"), k("LastBackupDate"));

    v.MsgServer.RunEnable = ini.readBool(s("MsgServer"), k("RunEnable"), false);
    v.MsgServer.LocalIP = ini.readText(s("MsgServer"), k("LocalIP"));
    v.MsgServer.LocalPort = ini.readInt(s("MsgServer"), k("LocalPort"), 8860);

    // SystemID is limited to 20 UTF-16 units without splitting a surrogate pair.
    v.SystemID = cutToCharacters(ini.readText(s("SessionIDInfo"), k("SystemID")), 20);
    v.CurrentSequence = ini.readInt(s("SessionIDInfo"), k("CurrentSequence"), 1);
    // The counter only ever runs 1 .. 9999; anything else would give malformed numbers.
    if (v.CurrentSequence < 1 || v.CurrentSequence > 9999)
        v.CurrentSequence = 1;
    v.SendToDevice = ini.readBool(s("SessionIDInfo"), k("SendToDevice"), false);

    v.WebAccess.RunEnable = ini.readBool(s("WebAccessInfo"), k("RunEnable"), false);
    v.WebAccess.RunPort = ini.readInt(s("WebAccessInfo"), k("RunPort"), 83);

    // A default-built AWarnParams supplies the defaults for the address, account and server keys,
    // so they match the struct's own.
    const AWarnParams warnDefaults;
    AWarnParams &w = v.WarnParams;
    w.OfflineAlarmEnable = ini.readBool(s("AlarmInfo"), k("OfflineAlarmEnable"), false);
    w.DisconnAlarmEnable = ini.readBool(s("AlarmInfo"), k("DisconnAlarmEnable"), false);
    w.ByBuzzle = ini.readBool(s("AlarmInfo"), k("ByBuzzle"), false);
    w.ByMail = ini.readBool(s("AlarmInfo"), k("ByMail"), false);
    w.MailToAddress = ini.readText(s("AlarmInfo"), k("MailToAddress"), warnDefaults.MailToAddress);
    w.MailFromAddress =
        ini.readText(s("AlarmInfo"), k("MailFromAddress"), warnDefaults.MailFromAddress);
    w.MailSubject = ini.readText(s("AlarmInfo"), k("MailSubject"));
    w.MailContent = ini.readText(s("AlarmInfo"), k("MailContent"));
    w.SmtpAccount = ini.readText(s("AlarmInfo"), k("SmtpAccount"), warnDefaults.SmtpAccount);
    w.SmtpPassword = ini.readText(s("AlarmInfo"), k("SmtpPassword"));
    w.SmtpServer = ini.readText(s("AlarmInfo"), k("SmtpServer"), warnDefaults.SmtpServer);
    w.SmtpPort = ini.readInt(s("AlarmInfo"), k("SmtpPort"), 25);
    w.MailInterval = ini.readInt(s("AlarmInfo"), k("MailInterval"), 4);

    const QStringList callees =
        ini.readList(s("DisableRecCalleesInfo"), k("Callee%1"),
                     ini.readInt(s("DisableRecCalleesInfo"), k("Count"), 0));

    v.MailParams.SendMode = ini.readInt(s("MailInfo"), k("SendMode"), 0);
    v.MailParams.SubjectTemplate = ini.readText(s("MailInfo"), k("SubjectTemplate"));

    v.FontSize = ini.readInt(s("FontInfo"), k("FontSize"), 8);
    // A font size outside 8 .. 14 falls back to 8.
    if (v.FontSize < 8 || v.FontSize > 14)
        v.FontSize = 8;

    v.LogLevel = ini.readInt(s("LogLevel"), k("level"), 1);

    AAutoSeatingInfo &a = v.AutoSeating;
    const QString seating = s("AutoSeatingInfo");
    a.AutoApply = ini.readBool(seating, k("AutoApply"), false);
    a.ByHoursOfDay = ini.readBool(seating, k("ByHoursOfDay"), false);
    a.ByDaysOfWeek = ini.readBool(seating, k("ByDaysOfWeek"), false);
    const QString zero = QStringLiteral("00:00:00");
    // Keys TS1 .. TS4 fill array slots 0 .. 3.
    for (int i = 0; i < 4; ++i) {
        const QString n = QString::number(i + 1);
        a.TSEnable[i] = ini.readBool(seating, QStringLiteral("TS") + n + k("Enable"), false);
        a.TSFrom[i] = ini.readText(seating, QStringLiteral("TS") + n + k("From"), zero);
        a.TSTo[i] = ini.readText(seating, QStringLiteral("TS") + n + k("To"), zero);
        a.TSTempID[i] = ini.readInt(seating, QStringLiteral("TS") + n + k("TempID"), -1);
    }
    // Keys Day2TempID .. Day8TempID fill DayTempID slots 0 .. 6.
    for (int day = 2; day <= 8; ++day)
        a.DayTempID[day - 2] = ini.readInt(seating, QStringLiteral("Day%1TempID").arg(day), -1);

    // Everything is read into locals first, so the stored settings change together only after the
    // whole file has been read.
    values = v;
    RecordFolders.set(recordFolders);
    SearchFolders.with([&](ASearchFolders &f) { f.Folders = search.Folders; });
    NoRecordCallees.set(callees);
    MailTemplate = loadMailTemplate(mailTemplatePath_);
    // A fresh load means the in-memory box list matches the file again.
    BoxListChanged = false;
}

QList<bool> SystemSettings::readBoxEnables(const QStringList &addresses) const
{
    QtIni ini(iniPath_);
    // The load result is ignored: for an unreadable file, every usable address reads as enabled.
    ini.load();
    QList<bool> enables;
    for (const QString &address : addresses)
        enables << (usableAsKey(address) ? ini.readBool(kDevEnable, address, true) : true);
    return enables;
}

bool SystemSettings::saveAtExit(const QList<ABoxEnable> &boxes)
{
    QtIni ini(iniPath_);
    if (!openForWrite(ini))
        return false;
    ini.setText(QStringLiteral("CommonInfo"), QStringLiteral("LangName"), values.LangName);
    ini.setBool(QStringLiteral("CommonInfo"), QStringLiteral("ShowLangSelAtStart"),
                values.ShowLangSelAtStart);
    ini.setInt(QStringLiteral("ViewStyle"), QStringLiteral("ChanViewMode"), values.ChanViewMode);
    ini.setInt(QStringLiteral("ViewStyle"), QStringLiteral("DevViewMode"), values.DevViewMode);
    ini.setBool(QStringLiteral("ViewStyle"), QStringLiteral("LogPanelVisible"),
                values.LogPanelVisible);
    ini.setInt(QStringLiteral("SessionIDInfo"), QStringLiteral("CurrentSequence"),
               values.CurrentSequence);
    // After the box list changed, the whole DevEnable section is dropped and none of the given
    // boxes are written, so no old addresses linger.
    if (BoxListChanged) {
        ini.removeSection(kDevEnable);
    } else {
        for (const ABoxEnable &box : boxes) {
            if (usableAsKey(box.Address))
                ini.setBool(kDevEnable, box.Address, box.DevEnable);
        }
    }
    return saveOrLog(ini);
}

bool SystemSettings::writeString(const QString &section, const QString &key, const QString &value)
{
    QtIni ini(iniPath_);
    if (!openForWrite(ini))
        return false;
    ini.setText(section, key, value);
    return saveOrLog(ini);
}

bool SystemSettings::writeInt(const QString &section, const QString &key, int value)
{
    // Stored as decimal text through writeString, so the same read-before-write rule applies.
    return writeString(section, key, QString::number(value));
}

bool SystemSettings::writeBool(const QString &section, const QString &key, bool value)
{
    // Booleans are stored as "1" or "0".
    return writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QString SystemSettings::readString(const QString &section, const QString &key,
                                   const QString &defaultValue) const
{
    QtIni ini(iniPath_);
    // Reading tolerates a failed load and returns the default.
    ini.load();
    return ini.readText(section, key, defaultValue);
}

int SystemSettings::readInt(const QString &section, const QString &key, int defaultValue) const
{
    QtIni ini(iniPath_);
    ini.load();
    return ini.readInt(section, key, defaultValue);
}

QStringList SystemSettings::readList(const QString &section, const QString &countKey,
                                     const QString &keyPattern) const
{
    QtIni ini(iniPath_);
    ini.load();
    return ini.readList(section, keyPattern, ini.readInt(section, countKey, 0));
}

bool SystemSettings::writeList(const QString &section, const QString &countKey,
                               const QString &keyPattern, const QStringList &items)
{
    QtIni ini(iniPath_);
    if (!openForWrite(ini))
        return false;
    // The pattern is split around "%1": "Callee%1" gives the prefix "Callee" and an empty suffix.
    const qsizetype at = keyPattern.indexOf(QStringLiteral("%1"));
    const QString prefix = keyPattern.left(at);
    const QString suffix = keyPattern.mid(at + 2);
    // Numbered keys beyond the new count are removed, matched in any letter case. Shrinking from 5
    // items to 3 drops Callee4 and Callee5, and keys 1 .. 3 are rewritten below.
    for (const QString &key : ini.keys(section)) {
        if (!key.startsWith(prefix, Qt::CaseInsensitive) ||
            !key.endsWith(suffix, Qt::CaseInsensitive) ||
            key.size() <= prefix.size() + suffix.size())
            continue;
        bool ok = false;
        const int index =
            key.mid(prefix.size(), key.size() - prefix.size() - suffix.size()).toInt(&ok);
        // An index that is not a number, or is 0 or below, is left in place.
        if (ok && index > items.size())
            ini.raw().removeKey(toIniText(section), toIniText(key));
    }
    ini.setInt(section, countKey, int(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i)
        ini.setText(section, keyPattern.arg(i + 1), items[i]);
    return saveOrLog(ini);
}

QString SystemSettings::compactDbLastDate() const
{
    return readString(QStringLiteral("CompactDBInfo"), QStringLiteral("LastDate"));
}

bool SystemSettings::setCompactDbLastDate(const QString &date)
{
    return writeString(QStringLiteral("CompactDBInfo"), QStringLiteral("LastDate"), date);
}

bool SystemSettings::setLastBackupDate(const QString &dateTime)
{
    // The in-memory date changes even if writing the file fails.
    values.LastBackupDate = dateTime;
    return writeString(QStringLiteral("BackupInfo"), QStringLiteral("LastBackupDate"), dateTime);
}

SystemSettings &systemSettings()
{
    // Built with no paths; loadSystemSettings() sets them before the first load.
    static SystemSettings settings;
    return settings;
}

void loadSystemSettings()
{
    SystemSettings &settings = systemSettings();
    settings.setPaths(systemIniPath(), mailTemplatePath());
    settings.load();
    // The filter takes the loaded level as is, so a LogLevel of 0 silences the operation log.
    operationLog().setLevelFilter(settings.values.LogLevel);
}

} // namespace ls
