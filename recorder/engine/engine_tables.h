// The channel and board tables as the engine reads and writes them: one entry per
// line (240) and per box (100), the call's state carried between events. Field
// names are those of the shared table records; the engine keeps its own instance
// so several engines (tests) can live in one process.
#pragma once

#include "date_time.h"
#include "engine/recording_rules.h"

#include <QString>

#include <array>

namespace ls {

inline constexpr int kMaxChannels = 240;
inline constexpr int kMaxBoards = 100;

struct ALineProInfo {
    QString LineName;
    QString AgentID;
    QString AgentName;
    QString Comment;
    QString AuthCode;
    bool CallerIDNotifyEnable = false;
    int RecordStartMode = -1;
    QString RecStartKey;
    QString RecStopKey;
    QString WPRecStopKey;
    bool RecordEnable = true;
    bool AGCEnable = true;
    QString MinRecfileLen = QStringLiteral("00:00:03");
    QString MaxRecfileLen = QStringLiteral("03:00:00");
    int MaxRecSeconds = 10800;
    bool AllDayEnable = true; // 24hoursEnable
    std::array<TimeSection, 3> TimeSecs{};
};

struct ADTMFStartInfo {
    QString Keys;
    DateTime LastKeyTime = 0;
};

struct AChanInfo {
    int ChanType = 0;
    QString Dialed;
    QString CallerID;
    QString DtmfCid;
    DateTime DtmfCidTime = 0;
    bool Incoming = false;
    DateTime FirstRingTime = 0;
    int Rings = 0;
    DateTime LastRingTime = 0;
    DateTime OffhookTime = 0;
    bool CidLogged = false;
    int CidSource = 0;
    DateTime RecStartTime = 0;
    DateTime RecEndTime = 0;
    QString FilePath;
    QString RelFilePath;
    int HookState = 2;
    int RecState = 1;
    QString DisplayName;
    int Handle = -1;
    QString LineKey;
    bool Opened = false;
    ALineProInfo LinePro;
    QString SeqID;
    bool VoxOn = false;
    bool Forbidden = false;
    int StartMode = 0;
    QString BoardAddr;
    int BoardIndex = -1;
    bool BoardOnline = false;
    ADTMFStartInfo KeyInfo;
    DateTime CidTime = 0;
    QString ClientIP;
    int ClientPort = 0;
    QString ClientNote;
    bool WPStopped = false;
    DateTime WPStopTime = 0;
    DateTime KeyStopTime = 0;
    int OnboardRec = 0;
    DateTime OnboardRecTime = 0;
    int OnboardRecParam = 0;
};

struct ABoardInfo {
    QString Address;
    int ChanCount = 0;
    QString Serial;
    bool Connected = false;
    QString Comment;
    int FirstChan = 0;
    bool DevEnable = true;
};

// Record states and hook states.
inline constexpr int kRecIdle = 1;
inline constexpr int kRecRecording = 2;
inline constexpr int kOnHook = 0;
inline constexpr int kOffHook = 1;
inline constexpr int kLineDisconnected = 2;

struct ChannelTables {
    std::array<AChanInfo, kMaxChannels> chans{};
    std::array<ABoardInfo, kMaxBoards> boards{};
    int chanCount = 0;
    int boardCount = 0;

    bool validChannel(int n) const { return n >= 0 && n < chanCount; }
    bool validBoard(int b) const { return b >= 0 && b < boardCount; }
    // The board owning a channel, walking the boards' channel counts; -1 for none.
    int boardOfChannel(int n) const;
    void setBoardConnected(int b, bool flag);
    void setBoardChannelsOnline(int b, bool flag);
};

} // namespace ls
