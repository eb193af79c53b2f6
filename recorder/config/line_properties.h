// Per-line and per-box settings: linepro.ini ([Line%d], 1-based channel number)
// and devpro.ini ([Board%d], 1-based board index) in the system folder, and each
// box's comment from the device library's libvbx.ini ([Network] Comment%d).
//
// A time text is kept as "hh:nn:ss" (a hand-edited "0:0:3" becomes "00:00:03").
// One that is no time of day (only the dialogs write these files, so it was edited
// by hand) keeps the key's default, and the operation log names the file, the
// section and the key. A longest-recording length of 00:00:00 counts
// as invalid too: it would end and restart the recording on every tick.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace ls {

// The line properties of one channel.
struct ALineProInfo {
    QString LineName;
    QString AgentID;
    QString AgentName;
    QString Comment;
    QString AuthCode;
    bool CallerIDNotifyEnable = false;
    int RecordStartMode = -1; // 0 .. 4, or anything else for the system's mode
    QString RecStartKey;
    QString RecStopKey;
    QString WPRecStopKey;
    bool RecordEnable = true;
    bool AGCEnable = true;
    QString MinRecfileLen = QStringLiteral("00:00:03");
    QString MaxRecfileLen = QStringLiteral("03:00:00");
    int MaxRecSeconds = 10800;
    bool AllDayEnable = true; // key 24hoursEnable
    bool TimeSec1Enable = false;
    QString TimeSec1From = QStringLiteral("00:00:00");
    QString TimeSec1To = QStringLiteral("00:00:00");
    bool TimeSec2Enable = false;
    QString TimeSec2From = QStringLiteral("00:00:00");
    QString TimeSec2To = QStringLiteral("00:00:00");
    bool TimeSec3Enable = false;
    QString TimeSec3From = QStringLiteral("00:00:00");
    QString TimeSec3To = QStringLiteral("00:00:00");

    bool operator==(const ALineProInfo &) const = default;
};

// The time sections of one box (loaded, not used in recording decisions).
struct ABoardPro {
    bool AllDayEnable = true; // key 24hoursEnable
    bool TimeSec1Enable = false;
    QString TimeSec1From = QStringLiteral("00:00:00");
    QString TimeSec1To = QStringLiteral("00:00:00");
    bool TimeSec2Enable = false;
    QString TimeSec2From = QStringLiteral("00:00:00");
    QString TimeSec2To = QStringLiteral("00:00:00");
    bool TimeSec3Enable = false;
    QString TimeSec3From = QStringLiteral("00:00:00");
    QString TimeSec3To = QStringLiteral("00:00:00");

    bool operator==(const ABoardPro &) const = default;
};

// Seconds of a "hh:nn:ss" time of day (also "h:n:s"); nothing for other texts.
std::optional<int> timeTextSeconds(const QString &text);
// The same time as "hh:nn:ss" ("8:5:0" gives "08:05:00"); nothing for other texts.
// Times are compared as texts, so only this form may be kept.
std::optional<QString> normalisedTimeText(const QString &text);
// MaxRecSeconds of a MaxRecfileLen text: "03:00:00" gives 10800; -1 when invalid.
int MaxRecSecondsOf(const QString &text);

// [Line<channel + 1>] of each channel below `channelCount`. A missing file gives
// the defaults for every line.
QList<ALineProInfo> loadLineProperties(const QString &path, int channelCount);
// Writes every key of one line's section (`channel` 0-based). False when the file
// cannot be written (logged).
bool saveLineProperties(const QString &path, int channel, const ALineProInfo &info);

// [Board<board + 1>] of each board below `boardCount`.
QList<ABoardPro> loadDeviceProperties(const QString &path, int boardCount);

// [Network] Comment<board + 1> of each board below `boardCount`, trimmed.
QStringList loadBoardComments(const QString &libVbxIniPath, int boardCount);

} // namespace ls
