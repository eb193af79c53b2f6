// The recording engine: turns the boxes' line events and the desktop clients'
// commands into recordings and call records. Everything runs on one thread,
// driven by RunEngineTick every 50 ms (device events, per-channel checks, client
// events) and by the seconds tick every 5 s (recordable space, clean-up). Time is
// read through ls::clock(), so tests step it.
//
// A call's life on a line: the first event that needs it gives the call a
// sequence number; StartRecording picks a folder and a name and asks the device
// library to record; every ending terminates the library's recording first, then
// CompleteCall measures, renames and stores the call record, FinishRecording frees
// the line's recording fields and ResetCall (where the call is over) its call
// fields. While a recording runs its channel, file and call fields are kept in a
// durable journal, so a crash loses neither the file nor its record.
//
// One file per part: recording_engine.cpp (start-up, shutdown, the tick),
// line_events.cpp, line_digits.cpp and box_events.cpp (the device pump, one
// handler per event code), recording_control.cpp (start, stop and the per-line
// checks), call_completion.cpp (names and the end of a recording),
// disk_watch.cpp, client_commands.cpp (the desktop clients) and
// crash_recovery.cpp. Each line's call is a LineCall (line_call.h).
#pragma once

#include "engine/alarm_mail.h"
#include "engine/channel_tables.h"
#include "engine/engine_ports.h"
#include "engine/line_call.h"
#include "engine/recording_rules.h"

#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace ls {

class SystemSettings;
class RecordingJournal;
class EntryRelease;

enum class CallKind { Recorded, Missed };

class RecordingEngine {
public:
    RecordingEngine(ChannelTables &tables, SystemSettings &settings, DevicePort &device,
                    ClientServerPort &clients, CallLogPort &callLog, DiskSpacePort &disk,
                    AlertPort &alerts, QString programFolder);
    ~RecordingEngine();
    RecordingEngine(const RecordingEngine &) = delete;
    RecordingEngine &operator=(const RecordingEngine &) = delete;

    ChannelTables &tables() { return tables_; }
    const ChannelTables &tables() const { return tables_; }
    SystemSettings &settings() { return settings_; }

    // ---- Start-up and shutdown ----

    // Initialises the device library with the configuration file, fills the
    // tables from it and the property files, and keeps boxes the operator
    // disabled logged out. False when vbx_init failed (logged); the engine then
    // runs without channels.
    bool initDevice(const TableFiles &files);
    // On-board recording mode (AppFuncType 1): the boxes record themselves, so no
    // line records here, every line is manual, nothing goes to the boxes' clients
    // and the channel-state server stays off.
    void applyOnBoardMode();
    // Channel count and access codes to the channel-state server, then start or
    // stop it from the settings.
    void setUpClientServer();
    void startOrStopClientServer();
    // Recordings left by a process that died: each is made playable and stored.
    // Returns the number recovered.
    int recoverInterruptedRecordings();
    // Closes every recording in progress and stores its call record.
    void closeAllRecordings();
    // closeAllRecordings, then releases the device library and the server.
    void shutdown();

    // ---- The ticks ----

    void RunEngineTick();
    // The recording state of every voice-and-remote line to the channel-state
    // server, which broadcasts it to the line's desktop client.
    void PushClientStates();
    void PumpDeviceEvents();
    void RunChannelChecks();
    void PumpClientEvents();
    // The 5 s tick: the recordable space, a retry of records the call log refused,
    // and every second run the clean-up check.
    void RunSecondsTick();
    // The 2 s check of the low-space beep.
    void RunLowSpaceCheck();
    // Serial numbers still unknown are asked again (every 5 s).
    void RetryBoardSerials();

    // ---- Recording control ----

    void StartRecording(int n);
    // Operator commands of the channel view, in any start mode.
    void ManualStart(int n);
    void ManualStop(int n);
    bool InTimeSections(int n) const;
    bool IsNoRecordNumber(int n, bool dialled, bool caller) const;
    void TakeCallerID(int n, int kind);

    // ---- Names and folders ----

    // The first recording folder that is there, on its own disk where that is
    // meant, and with enough free space; empty when none is.
    QString ChooseRecordFolder();

    // ---- Completion ----

    QString NewSeqID();
    void CompleteCall(int n, CallKind kind);
    void FinishRecording(int n);
    void ResetCall(int n);

    // ---- Disk watch ----

    int64_t FreeRecordSpace();
    void RunCleanupCheck();
    int64_t lastRecordableSpace() const { return lastRecordableSpace_; }
    void setLastRecordableSpace(int64_t mb) { lastRecordableSpace_ = mb; }
    // After a run that could delete no file (no unlocked recording is left),
    // automatic clean-up waits until the measured free space of the recording
    // disks changes: space taken by something else must not cost the call log
    // all its records.
    bool cleanupPaused() const { return cleanupPausedAt_.has_value(); }

    // What the alarm mail watches: enabled lines disconnected, enabled boxes not
    // logged in, recordable space below the alert threshold.
    AlarmConditions alarmConditions() const;

    QString callLogPath() const;
    QString journalFolder() const;

private:
    AChanInfo &ch(int n) { return tables_.chans[static_cast<size_t>(n)]; }
    LineCall &line(int n) { return lines_[static_cast<size_t>(n)]; }
    QString subFolder(const QString &name) const;

    // ---- The device pump: one handler per event code ----

    // What the pump does after an event: take the next one, or leave the rest
    // queued for the next tick.
    enum class PumpStep { Next, EndTick };
    PumpStep dispatchDeviceEvent(const DeviceEvent &ev, int *skipped);
    using LineEventHandler = PumpStep (RecordingEngine::*)(int n, const DeviceEvent &ev);
    using BoxEventHandler = PumpStep (RecordingEngine::*)(int b, const DeviceEvent &ev);
    static LineEventHandler lineEventHandler(int code);
    static BoxEventHandler boxEventHandler(int code);
    // Line events (line_events.cpp).
    PumpStep onOffHook(int n, const DeviceEvent &ev);
    PumpStep onHangUp(int n, const DeviceEvent &ev);
    PumpStep onRing(int n, const DeviceEvent &ev);
    PumpStep onCallerNumber(int n, const DeviceEvent &ev);
    PumpStep onVoiceOn(int n, const DeviceEvent &ev);
    PumpStep onVoiceOff(int n, const DeviceEvent &ev);
    PumpStep onVerifiedDigits(int n, const DeviceEvent &ev);
    PumpStep onVerifiedCallerNumber(int n, const DeviceEvent &ev);
    PumpStep onOnboardRecording(int n, const DeviceEvent &ev);
    PumpStep onRecordEnd(int n, const DeviceEvent &ev);
    // Digits (line_digits.cpp).
    PumpStep onDigit(int n, const DeviceEvent &ev);
    void collectDigit(int n, QChar d);
    void abandonIfNoRecordNumber(int n);
    PumpStep matchKeysKeyMode(int n, QChar d);
    PumpStep matchKeysRemoteMode(int n, QChar d);
    // Box events (box_events.cpp).
    PumpStep onBoxLoggedIn(int b, const DeviceEvent &ev);
    PumpStep onBoxGone(int b, const DeviceEvent &ev);
    PumpStep onBoxLoginRefused(int b, const DeviceEvent &ev);
    PumpStep onConnectionRequest(int b, const DeviceEvent &ev);
    QString loginFailCause(int b, int cause);
    QString commentPart(int b) const;

    // ---- Recording control (recording_control.cpp) ----

    void stopRecording(int n);
    int maxRecSeconds(int n);
    // The per-line checks of every tick.
    void endMissedCall(int n);
    void dropStrayCallerId(int n);
    void endRemoteHold(int n);
    void forgetManualDigits(int n);
    void splitAtLongestLength(int n);

    // ---- Names and completion (call_completion.cpp) ----

    bool prepareRecordingFile(int n, const QString &folder);
    void renameWithSuffix(int n, const QString &suffix);
    // Hands the record to the call log; the journal entry goes once it is stored
    // (and, with `awaitClose`, once the recording's file is closed as well).
    void storeRecord(const ACallLogInfo &record, const QString &filePath,
                     const QString &journalEntry, bool awaitClose = false);
    // The channel's current recording has ended in the engine; its journal entry
    // (empty when none is kept) waits for the file to be closed.
    void recordingEnded(int n, const QString &journalEntry);
    void recordingFileClosed(int n);

    // ---- Disk watch (disk_watch.cpp) ----

    // Whether a recording folder can take recordings; logs when it stops being
    // usable and when it is back.
    bool recordFolderReady(const QString &folder);

    // ---- Desktop clients (client_commands.cpp) ----

    void onClientLogin(int c);
    void onClientLogout(int c);
    void onClientMessage(int c);
    void actOnClientCommand(int c, const ClientMessage &msg);
    void takeClientDetails(int c, const ClientCommand &cmd);
    void stopByClient(int c);

    ChannelTables &tables_;
    SystemSettings &settings_;
    DevicePort &device_;
    ClientServerPort &clients_;
    CallLogPort &callLog_;
    DiskSpacePort &disk_;
    AlertPort &alerts_;
    QString programFolder_;
    std::unique_ptr<RecordingJournal> journal_;
    // A stop only asks the library's recording thread to end, so the tick never
    // waits for a file to be flushed and closed: each line keeps its recordings
    // whose end event has not come yet.
    std::array<LineCall, kMaxChannels> lines_;
    std::shared_ptr<EntryRelease> entryRelease_;
    int64_t lastRecordableSpace_ = 10000;
    int secondsTickCount_ = 0;
    // Free MB of each recording folder's file system at the last measurement,
    // not reduced by MinDiskSpace.
    using FreeSpaceMeasurement = std::vector<std::optional<int64_t>>;
    FreeSpaceMeasurement measuredFree_;
    std::optional<FreeSpaceMeasurement> cleanupPausedAt_;
    bool cleanupCannotFree_ = false;
    // Recording folders found missing or off their disk, as last logged.
    QStringList unusableFolders_;
    bool deviceInitialised_ = false;
    bool clientServerInitialised_ = false;
};

// printf-style filling of a language text: each %s, %d (also %.4d and the like)
// takes the next argument in order.
QString fillText(const QString &format, std::initializer_list<QString> args);

} // namespace ls
