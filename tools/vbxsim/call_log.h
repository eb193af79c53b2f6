// The emulator's own account of the calls it placed, one line per call, for
// benchmarks and soaks that check every call became a recording:
//
//   call box=3 line=5 start=1765500000123 duration=61250 end=onhook
//
// start: when the line went off-hook, in milliseconds since the Unix epoch (the
// wall clock, so it can be matched with call records); duration: milliseconds
// until the call ended (the steady clock); end: how it ended: onhook, offline
// (the line was lost) or exit (still off-hook when the emulator ended). A call
// is what the lines do, whatever the box's connection: a call goes on while its
// box is silent or restarting. Each line is flushed when the call ends.
#pragma once

#include "script.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>

namespace vbxsim {

class CallLog {
public:
    CallLog() = default;
    ~CallLog();
    CallLog(const CallLog &) = delete;
    CallLog &operator=(const CallLog &) = delete;

    // Creates (or empties) the file; false with a reason when it cannot be written.
    bool open(const std::string &path, std::string &error);
    bool isOpen() const { return file_ != nullptr; }
    // A line action of box `box` (1-based), line 0..7, at the emulator's steady
    // time `nowMs`; only off-hook, on-hook and line loss matter.
    void lineAction(int box, int line, ActionKind kind, int64_t nowMs);
    // Writes every call still in progress as ended by the exit.
    void close(int64_t nowMs);

private:
    struct Open {
        int64_t wallStartMs = 0;
        int64_t steadyStartMs = 0;
    };
    void write(int box, int line, const Open &call, int64_t nowMs, const char *end);

    std::FILE *file_ = nullptr;
    std::map<std::pair<int, int>, Open> open_; // by box and line
};

} // namespace vbxsim
