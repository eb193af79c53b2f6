/*
 * Loads and saves per-channel line settings and per-board time sections from INI files, checking
 * time texts of the form hh:nn:ss. timeTextSeconds parses a time, and normalisedTimeText rewrites
 * it with two digits per field. readTimeKey combines the two with a fallback and a warning in the
 * operation log. The loaders open the file once and read one section per channel or board.
 * saveLineProperties loads the existing file first, overwrites one section and writes the file
 * back.
 */
#include "config/line_properties.h"

#include "config/ini_access.h"
#include "config/operation_log.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace ls {

namespace {

const QString kZeroTime = QStringLiteral("00:00:00");

// Reads a time text key; an invalid one keeps `fallback` and is reported.
QString readTimeKey(const QtIni &ini, const QString &section, const QString &key,
                    const QString &fallback, bool mustBePositive)
{
    // A missing key returns the fallback, which is then checked like any other text. A valid text
    // comes back normalised, so " 1:2:3" is returned as "01:02:03".
    const QString text = ini.readText(section, key, fallback);
    const std::optional<int> seconds = timeTextSeconds(text);
    // With mustBePositive set, "00:00:00" parses as 0 and is rejected, so the fallback is used and
    // a warning is logged.
    if (seconds && (!mustBePositive || *seconds > 0))
        return *normalisedTimeText(text);
    WriteLog(QStringLiteral("%1 [%2]: %3 \"%4\" is not a valid time (hh:nn:ss); %5 is used")
                 .arg(QFileInfo(ini.path()).fileName(), section, key, text, fallback),
             LogWarning);
    return fallback;
}

// Holds pointers into one struct's fields, so the same reader can fill both ALineProInfo and
// ABoardPro. The pointers are valid only while that struct lives.
struct TimeSections {
    bool *allDay;
    bool *enable[3];
    QString *from[3];
    QString *to[3];
};

// Defaults: all-day recording on, and each of the three sections off, running from "00:00:00" to
// "00:00:00".
void readTimeSections(const QtIni &ini, const QString &section, const TimeSections &t)
{
    *t.allDay = ini.readBool(section, QStringLiteral("24hoursEnable"), true);
    for (int i = 0; i < 3; ++i) {
        const QString n = QStringLiteral("TimeSec%1").arg(i + 1);
        *t.enable[i] = ini.readBool(section, n + QStringLiteral("Enable"), false);
        *t.from[i] = readTimeKey(ini, section, n + QStringLiteral("From"), kZeroTime, false);
        *t.to[i] = readTimeKey(ini, section, n + QStringLiteral("To"), kZeroTime, false);
    }
}

TimeSections sectionsOf(ALineProInfo &p)
{
    return {&p.AllDayEnable,
            {&p.TimeSec1Enable, &p.TimeSec2Enable, &p.TimeSec3Enable},
            {&p.TimeSec1From, &p.TimeSec2From, &p.TimeSec3From},
            {&p.TimeSec1To, &p.TimeSec2To, &p.TimeSec3To}};
}

TimeSections sectionsOf(ABoardPro &p)
{
    return {&p.AllDayEnable,
            {&p.TimeSec1Enable, &p.TimeSec2Enable, &p.TimeSec3Enable},
            {&p.TimeSec1From, &p.TimeSec2From, &p.TimeSec3From},
            {&p.TimeSec1To, &p.TimeSec2To, &p.TimeSec3To}};
}

QtIni openForReading(const QString &path)
{
    QtIni ini(path);
    // A missing file loads as empty and is not logged; only an unreadable file is. The empty
    // object is still returned, so every read yields its default.
    if (!ini.load())
        WriteLog(QStringLiteral("Cannot read %1; defaults are used").arg(path), LogWarning);
    return ini;
}

} // namespace

std::optional<int> timeTextSeconds(const QString &text)
{
    // Each field takes one or two digits, with optional surrounding whitespace. "7:5:9" gives
    // 7*3600 + 5*60 + 9 = 25509 seconds.
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*([0-9]{1,2}):([0-9]{1,2}):([0-9]{1,2})\\s*$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const int h = m.capturedView(1).toInt();
    const int n = m.capturedView(2).toInt();
    const int s = m.capturedView(3).toInt();
    // Values stop at 23:59:59, so "24:00:00" and "12:60:00" are both rejected.
    if (h > 23 || n > 59 || s > 59)
        return std::nullopt;
    return h * 3600 + n * 60 + s;
}

std::optional<QString> normalisedTimeText(const QString &text)
{
    const std::optional<int> seconds = timeTextSeconds(text);
    if (!seconds)
        return std::nullopt;
    // 25509 becomes 25509/3600 = 7, 25509/60 % 60 = 5 and 25509 % 60 = 9, printed as "07:05:09".
    return QString::asprintf("%02d:%02d:%02d", *seconds / 3600, *seconds / 60 % 60, *seconds % 60);
}

int MaxRecSecondsOf(const QString &text)
{
    const std::optional<int> seconds = timeTextSeconds(text);
    // -1 marks a text that is not a valid time.
    return seconds ? *seconds : -1;
}

QList<ALineProInfo> loadLineProperties(const QString &path, int channelCount)
{
    const QtIni ini = openForReading(path);
    QList<ALineProInfo> lines;
    for (int channel = 0; channel < channelCount; ++channel) {
        // Channel 0 reads [Line1]; the sections are numbered from 1.
        const QString section = QStringLiteral("Line%1").arg(channel + 1);
        // A default-constructed ALineProInfo supplies the fallback lengths passed to readTimeKey.
        const ALineProInfo defaults;
        ALineProInfo p;
        p.LineName = ini.readText(section, QStringLiteral("LineName"));
        p.AgentID = ini.readText(section, QStringLiteral("AgentID"));
        p.AgentName = ini.readText(section, QStringLiteral("AgentName"));
        p.Comment = ini.readText(section, QStringLiteral("Comment"));
        p.AuthCode = ini.readText(section, QStringLiteral("AuthCode"));
        // RecordStartMode reads as -1 when the key is absent.
        p.RecordStartMode = ini.readInt(section, QStringLiteral("RecordStartMode"), -1);
        p.RecStartKey = ini.readText(section, QStringLiteral("RecStartKey"));
        p.RecStopKey = ini.readText(section, QStringLiteral("RecStopKey"));
        p.WPRecStopKey = ini.readText(section, QStringLiteral("WPRecStopKey"));
        p.CallerIDNotifyEnable =
            ini.readBool(section, QStringLiteral("CallerIDNotifyEnable"), false);
        p.RecordEnable = ini.readBool(section, QStringLiteral("RecordEnable"), true);
        p.AGCEnable = ini.readBool(section, QStringLiteral("AGCEnable"), true);
        p.MinRecfileLen = readTimeKey(ini, section, QStringLiteral("MinRecfileLen"),
                                      defaults.MinRecfileLen, false);
        p.MaxRecfileLen = readTimeKey(ini, section, QStringLiteral("MaxRecfileLen"),
                                      defaults.MaxRecfileLen, true);
        // MaxRecSeconds is derived from the checked text, so it matches what MaxRecfileLen holds
        // after any fallback.
        p.MaxRecSeconds = MaxRecSecondsOf(p.MaxRecfileLen);
        readTimeSections(ini, section, sectionsOf(p));
        lines << p;
    }
    return lines;
}

bool saveLineProperties(const QString &path, int channel, const ALineProInfo &p)
{
    QtIni ini(path);
    // The existing file is read first so that the other channels' sections and any unknown keys
    // survive the save. An unreadable file stops here, before anything is written. A missing file
    // loads as empty, so the save writes only this section.
    if (!ini.load()) {
        WriteLog(QStringLiteral("Cannot read %1; the line properties were not saved").arg(path),
                 LogError);
        return false;
    }
    const QString section = QStringLiteral("Line%1").arg(channel + 1);
    ini.setText(section, QStringLiteral("LineName"), p.LineName);
    ini.setText(section, QStringLiteral("AgentID"), p.AgentID);
    ini.setText(section, QStringLiteral("AgentName"), p.AgentName);
    ini.setText(section, QStringLiteral("Comment"), p.Comment);
    ini.setText(section, QStringLiteral("AuthCode"), p.AuthCode);
    ini.setInt(section, QStringLiteral("RecordStartMode"), p.RecordStartMode);
    ini.setText(section, QStringLiteral("RecStartKey"), p.RecStartKey);
    ini.setText(section, QStringLiteral("RecStopKey"), p.RecStopKey);
    ini.setText(section, QStringLiteral("WPRecStopKey"), p.WPRecStopKey);
    ini.setBool(section, QStringLiteral("CallerIDNotifyEnable"), p.CallerIDNotifyEnable);
    ini.setBool(section, QStringLiteral("RecordEnable"), p.RecordEnable);
    ini.setBool(section, QStringLiteral("AGCEnable"), p.AGCEnable);
    // Time texts are written exactly as the struct holds them, without the check the loader
    // applies.
    ini.setText(section, QStringLiteral("MinRecfileLen"), p.MinRecfileLen);
    ini.setText(section, QStringLiteral("MaxRecfileLen"), p.MaxRecfileLen);
    ini.setBool(section, QStringLiteral("24hoursEnable"), p.AllDayEnable);
    const bool enables[3] = {p.TimeSec1Enable, p.TimeSec2Enable, p.TimeSec3Enable};
    const QString *froms[3] = {&p.TimeSec1From, &p.TimeSec2From, &p.TimeSec3From};
    const QString *tos[3] = {&p.TimeSec1To, &p.TimeSec2To, &p.TimeSec3To};
    for (int i = 0; i < 3; ++i) {
        const QString n = QStringLiteral("TimeSec%1").arg(i + 1);
        ini.setBool(section, n + QStringLiteral("Enable"), enables[i]);
        ini.setText(section, n + QStringLiteral("From"), *froms[i]);
        ini.setText(section, n + QStringLiteral("To"), *tos[i]);
    }
    // A failed save is logged as an error and reported as false.
    if (ini.save())
        return true;
    WriteLog(QStringLiteral("Cannot write %1; the line properties were not saved").arg(path),
             LogError);
    return false;
}

QList<ABoardPro> loadDeviceProperties(const QString &path, int boardCount)
{
    const QtIni ini = openForReading(path);
    QList<ABoardPro> boards;
    for (int board = 0; board < boardCount; ++board) {
        ABoardPro p;
        // Board 0 reads [Board1]. Boards carry only the all-day flag and the three time sections.
        readTimeSections(ini, QStringLiteral("Board%1").arg(board + 1), sectionsOf(p));
        boards << p;
    }
    return boards;
}

QStringList loadBoardComments(const QString &libVbxIniPath, int boardCount)
{
    const QtIni ini = openForReading(libVbxIniPath);
    QStringList comments;
    // A missing comment reads as an empty string, so the list always holds boardCount entries, one
    // per board in order.
    for (int board = 0; board < boardCount; ++board)
        comments << ini.readText(QStringLiteral("Network"),
                                 QStringLiteral("Comment%1").arg(board + 1))
                        .trimmed();
    return comments;
}

} // namespace ls
