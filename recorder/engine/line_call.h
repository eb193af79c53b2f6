// One line's call as the engine drives it. The line's entry in the channel table
// (AChanInfo) keeps the fields the windows show and the files store, as the
// numbers they are stored as; LineCall reads and sets them as the engine's
// enums and keeps what only the engine needs per line (the recordings whose
// file the library is still closing).
//
// The states of a call, from the table entry's fields:
//   Disconnected  HookState 2 (also from start-up to the line's first event)
//   Idle          on-hook, not ringing, not recording
//   Ringing       Incoming, Rings > 0, on-hook
//   OffHook       HookState 1, not recording
//   Recording     RecState 2, in any hook state (a voltage-controlled line
//                 records only while off-hook)
#pragma once

#include "engine/channel_tables.h"

#include <QString>

#include <deque>
#include <initializer_list>

namespace ls {

// What starts and stops a line's recordings; the numbers are those of the
// settings and line property files.
enum class StartMode {
    Voltage = 0,     // off-hook to on-hook
    Key = 1,         // start and stop keys
    Voice = 2,       // voice on to voice off
    Manual = 3,      // the operator's buttons
    VoiceRemote = 4, // voice on; stopped by key or by the desktop client
};

enum class LineHook {
    OnHook = kOnHook,
    OffHook = kOffHook,
    Disconnected = kLineDisconnected,
};

enum class CallState { Disconnected, Idle, Ringing, OffHook, Recording };

const char *callStateName(CallState state);

// A recording the engine started whose end event has not come yet.
struct OpenRecordingFile {
    QString journalEntry;
    bool ended = false;  // by the engine
    bool closed = false; // by the library
};

class LineCall {
public:
    LineCall() = default;
    explicit LineCall(AChanInfo *fields) : fields_(fields) {}

    AChanInfo &fields() { return *fields_; }
    const AChanInfo &fields() const { return *fields_; }

    StartMode startMode() const { return static_cast<StartMode>(fields_->StartMode); }
    bool startModeIs(std::initializer_list<StartMode> modes) const;
    void setStartMode(StartMode mode) { fields_->StartMode = static_cast<int>(mode); }

    LineHook hook() const { return static_cast<LineHook>(fields_->HookState); }
    bool offHook() const { return hook() == LineHook::OffHook; }
    void setHook(LineHook hook) { fields_->HookState = static_cast<int>(hook); }

    bool recording() const { return fields_->RecState == kRecRecording; }
    void setRecording(bool on) { fields_->RecState = on ? kRecRecording : kRecIdle; }

    CallState state() const;

    // The call's sequence number, made by `make` when the call has none yet.
    template <class MakeSeqId> void ensureSeqId(MakeSeqId make)
    {
        if (fields_->SeqID.isEmpty())
            fields_->SeqID = make();
    }

    // Oldest first: a channel ends its recordings in the order it started them.
    std::deque<OpenRecordingFile> openFiles;
    // The zero longest length of the line's properties was logged.
    bool maxLengthWarned = false;

private:
    AChanInfo *fields_ = nullptr;
};

} // namespace ls
