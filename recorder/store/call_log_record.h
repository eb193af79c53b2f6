// One call record: a row of CallLogTable in memory. A plain value; whoever
// builds one owns it.
#pragma once

#include <QString>

namespace ls {

// CallType values.
enum CallDirection : int {
    kCallInbound = 0,
    kCallOutbound = 1,
    kCallMissed = 2,
    kCallUnknown = 3,
};

struct ACallLogInfo {
    int ID = 0;
    QString LineID;
    int Chan = 0;
    QString AgentID;
    QString AgentName;
    QString StartDate;  // "yyyy-mm-dd"
    QString StartTime;  // "hh:nn:ss"
    QString DuringTime; // "hh:nn:ss"
    QString CallerID;
    QString CallerName; // not stored: the system has no caller directory
    QString DTMF;
    QString WaveFilePath; // relative: day folder, '\\', file name
    int CallType = kCallInbound;
    int Rings = 0;
    int VIFlag = 0;
    int BackUpFlag = 0;
    QString CNote;
    QString SeqID;
    int VerID = 1;
    int RingSecs = 0;
    int MaxScore = 0;
    double TestScore = 0;
    double TestGrade = 0;

    bool operator==(const ACallLogInfo &) const = default;
};

// Longest texts a column holds; longer values are cut, never refused.
inline constexpr int kMaxTextColumnLength = 255;
inline constexpr int kMaxDtmfLength = 32;

} // namespace ls
