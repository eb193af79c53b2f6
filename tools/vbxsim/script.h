// Call scripts of the box emulator: one timed action per line.
//
//   # comment                      blank lines and '#' lines are skipped
//   TIME TARGET ACTION [ARGS...]
//
// TIME is seconds from the start of the script ("2.5") or from the previous line
// ("+0.5"). TARGET is a box number counted from 1 ("2"), one of its lines by the
// box's own line number 0..7 ("2:0") or every line of the box ("2:*"); "*" in
// place of the box number means every box ("*:*" = every line). The same
// lines without TIME are the emulator's commands on standard input, where "+N"
// delays the action by N seconds. Actions are listed in actionHelp().
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vbxsim {

enum class ActionKind {
    // Lines.
    OffHook,
    OnHook,
    Ring, // number = ring count, 0 = one more than the last
    RingOff,
    RingGone,      // ringing disappeared without an answer
    Digits,        // text = digits, number = gap between digits in ms
    Digit,         // one digit (text[0]); what Digits expands into
    Voice,         // number = 1 on, 0 off
    LineLost,      // the line goes offline
    LineBack,      // an offline line returns on-hook
    Status,        // number = status byte reported with heartbeats
    CidVerify,     // number = slot param (1 = slot 0), text = number
    DtmfVerify,    // text = digits
    OnboardRecord, // number = value sent with it
    OnboardRecordEnd,
    Fsk,          // text = number, number = FskOption bits
    PlayFile,     // text = sound file, number = 1 to loop it
    Tone,         // number = frequency in Hz, number2 = amplitude
    AudioSilence, // the line's audio falls silent
    Speech,       // the line's audio is generated speech-like sound
    Burst,        // number = milliseconds of the line's audio sent at once
    // Boxes.
    Silent,     // number = 1: neither answer nor report; 0: resume; number2 = ms, 0 = until resumed
    Reboot,     // forget the login, number from 1 again; number = ms the box stays down
    Disconnect, // tell the PC the connection ends and forget the login
    DeviceInfo, // text = serial, number / number2 = version bytes
    SeqRepeat,  // the next message repeats the last sequence number
    SeqSkip,    // number = sequence numbers left out before the next message
    SeqSet,     // number = the next message's sequence number
    Announce,   // send a connection request now (ConnMode 2)
    LoginAccept,
    LoginRefuse, // number = cause
    LoginIgnore, // logins go unanswered
    LoginHeld,   // text = address, number = port of a client said to hold the box
    SendState, // line-state report now; values = {state, rings, voice} triples, empty = the lines'
    HeartbeatAnswer, // number2 = 0: normal answers; 1: param `number` and, when values (pairs
                     // {line, status}) are given, those entries
    // Network faults of what a box sends (number = parts per million; Loss: number2 = 1 out,
    // 2 in, 3 both).
    Loss,
    Duplicate,
    Reorder,
    // Malformed or excessive traffic, for testing the PC side (number2 = count).
    JunkShort,   // a datagram shorter than one record
    JunkMagic,   // a record with an unknown magic
    JunkLine,    // an on-hook message naming line `number`, beyond the box
    JunkRecords, // one datagram of `number` ring messages (counts 1, 2, ...)
    JunkAudio,   // an audio packet naming line `number` (any 32-bit value)
    JunkForeign, // an audio packet of line `number` sent from another port
    Flood,       // `number` ring-off messages at once, eight per datagram
    // Whole emulator.
    Quit,
    Sync,      // text = token echoed on standard output when reached
    RunScript, // text = path of a script to start now
};

constexpr int kNoLine = -1;
constexpr int kAllLines = -2;
constexpr int kAllBoxes = -1;

struct Action {
    ActionKind kind = ActionKind::Quit;
    int box = 0;        // 1-based, kAllBoxes, or 0 for actions of the whole emulator
    int line = kNoLine; // 0..7, kAllLines, or kNoLine for box actions
    int number = 0;
    int number2 = 0;
    std::string text;
    std::vector<int> values;
};

struct ScriptStep {
    int64_t atMs = 0; // from the start of the script
    Action action;
};

enum class ParseStatus { Empty, Ok, Error };

// Parses one line. With requireTime the line must begin with a TIME and `previousMs`
// anchors a "+" time; without it only an optional "+N" delay may lead, returned in
// atMs.
ParseStatus parseLine(std::string_view line, bool requireTime, int64_t previousMs, ScriptStep &out,
                      std::string &error);

struct Script {
    std::vector<ScriptStep> steps; // in file order, times absolute and not decreasing
    int64_t lengthMs = 0;          // time of the last step
};

// Parses a whole script; every bad line is reported as "line N: reason".
std::optional<Script> parseScript(std::string_view text, std::vector<std::string> &errors);
std::optional<Script> loadScript(const std::string &path, std::vector<std::string> &errors);

// The action vocabulary, for --help.
std::string actionHelp();

} // namespace vbxsim
