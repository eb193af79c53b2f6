// The channel and board tables: one AChanInfo per telephone line (240) and one
// ABoardInfo per recording box (100), indexed by the device library's channel
// number and board index. They carry each line's call between events; the line
// and box properties come from the property files (config/line_properties.h).
//
// Built once at start-up from the device library: boards first (address, channel
// count, serial), then, after the property files were read, every channel below
// the channel count is opened. Channels are numbered board after board, so
// board b owns FirstChan .. FirstChan + ChanCount - 1.
#pragma once

#include "config/line_properties.h"
#include "date_time.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <mutex>

namespace ls {

inline constexpr int kMaxChannels = 240;
inline constexpr int kMaxBoards = 100;

// HookState
inline constexpr int kOnHook = 0;
inline constexpr int kOffHook = 1;
inline constexpr int kLineDisconnected = 2;
// RecState
inline constexpr int kRecIdle = 1;
inline constexpr int kRecRecording = 2;
// The only channel type whose events are processed: a monitored trunk line.
inline constexpr int kMonitoredTrunk = 3;

// Key buffer for key-controlled recording.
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
    int CidSource = 0; // 0 none yet, 1 FSK, 2 DTMF
    DateTime RecStartTime = 0;
    DateTime RecEndTime = 0;
    QString FilePath;
    QString RelFilePath;
    int HookState = kLineDisconnected;
    int RecState = kRecIdle;
    QString DisplayName;
    int Handle = -1;
    QString LineKey;
    bool Opened = false;
    ALineProInfo LinePro;
    QString SeqID;
    bool VoxOn = false;
    bool Forbidden = false;
    int StartMode = 0; // 0 .. 4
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
    int OnboardRecMode = 0;
};

struct ABoardInfo {
    QString Address;
    int ChanCount = 0;
    QString Serial;
    bool Connected = false;
    QString Comment;
    int FirstChan = 0;
    bool DevEnable = true;
    ABoardPro BoardPro;
};

// The device library's calls the table set-up makes, results as the library
// gives them (0 success, negative failure).
class TableDevicePort {
public:
    virtual ~TableDevicePort() = default;
    virtual int open(int channel) = 0; // handle or < 0
    virtual int channelType(int handle, int *type) = 0;
    virtual int boardText(int board, int id, QString *out) = 0; // board parameter 14
    virtual int boardInt(int board, int id, int *out) = 0;      // board parameter 15
    virtual int boardSerial(int board, QString *out) = 0;
};

// Board parameters read at set-up.
inline constexpr int kBoardParamAddress = 14;
inline constexpr int kBoardParamChanCount = 15;

struct ChannelTables {
    std::array<AChanInfo, kMaxChannels> chans{};
    std::array<ABoardInfo, kMaxBoards> boards{};
    int chanCount = 0;
    int boardCount = 0;
    // Taken by the line property dialog while it writes a line's properties.
    std::mutex chanLock;

    bool validChannel(int channel) const { return channel >= 0 && channel < chanCount; }
    bool validBoard(int board) const { return board >= 0 && board < boardCount; }

    // Board set-up: Address, ChanCount and Serial from the library (empty or 0 when
    // a read fails), Connected false, FirstChan the running sum, DevEnable true.
    // `boardCount` is cut to 0 .. 100.
    void setUpBoards(TableDevicePort &device, int boardCount);
    // Comments (libvbx.ini) and time sections (devpro.ini) of the valid boards.
    void setBoardProperties(const QStringList &comments, const QList<ABoardPro> &boardPros);
    // Comments alone, re-read after the settings dialog changed the box list.
    void setBoardComments(const QStringList &comments);
    // DevEnable of each valid board, in board order.
    void setBoxEnables(const QList<bool> &enables);
    QStringList boardAddresses() const;

    // Channel set-up: clears Opened everywhere, then opens each channel below
    // `chanCount` (cut to 0 .. 240) and gives it its initial values, its line
    // properties (defaults beyond the list), display name, effective start mode and
    // owning board.
    void setUpChannels(TableDevicePort &device, int chanCount, const QList<ALineProInfo> &linePros,
                       int systemRecControlMode, DateTime now);

    // StartMode := the line's own RecordStartMode when 0 .. 4, else the system's.
    void applyEffectiveStartMode(int channel, int systemRecControlMode);
    void applyEffectiveStartModes(int systemRecControlMode);

    // The board owning a channel, walking the valid boards' channel counts; -1 for
    // none (negative channel or beyond all boards).
    int boardOfChannel(int channel) const;
    // That board's Address, or empty.
    QString boardAddressOfChannel(int channel) const;
    void setBoardConnected(int board, bool flag);
    // BoardOnline of the board's channels, stopping at the channel count.
    void setBoardChannelsOnline(int board, bool flag);
};

// StartMode for a line: its own mode when 0 .. 4, otherwise the system's
// RecControlMode.
int effectiveStartMode(const ALineProInfo &linePro, int systemRecControlMode);

// The call reset: clears the call's texts and flags and restarts its times.
void resetCallFields(AChanInfo &chan, DateTime now);

// Log.DevName ("通道%d") filled with the 1-based channel number, or the line name.
QString displayNameOf(const ALineProInfo &linePro, int channel);

} // namespace ls

namespace ls {

class SystemSettings;

// The files the start-up reads while building the tables.
struct TableFiles {
    QString libVbxIni;
    QString linePro;
    QString devPro;
};

// The start-up sequence of the tables: board set-up, box comments and device
// properties, line properties, channel set-up, then the box enables of the
// settings file.
void buildChannelTables(ChannelTables &tables, TableDevicePort &device, int boardCount,
                        int chanCount, const TableFiles &files, const SystemSettings &settings,
                        DateTime now);

// The process-wide tables of the program.
ChannelTables &channelTables();

} // namespace ls
