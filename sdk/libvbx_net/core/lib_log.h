// The library's daily log: <log folder>/libvbxnet_YYYYMMDD.log (local date).
// Every line is appended by opening the file, writing and closing it, so the
// name is worked out anew per line and a new file begins each day. Lines read
// "YYYY-MM-DD hh:mm:ss [level] message\n"; the message and the whole line are
// cut at 255 characters. A line is written when its level is at or below the
// configured one; the folder is never created (no folder, no log). All writers
// share one lock.
#pragma once

#include <ctime>
#include <string>

namespace vbx {

enum LogLevel {
    kLogOff = 0,
    kLogEmerg = 1,
    kLogAlert = 2,
    kLogCrit = 3,
    kLogError = 4,
    kLogWarn = 5,
    kLogNotice = 6,
    kLogInfo = 7,
    kLogDebug = 8,
};

// "alert" 2 .. "debug" 8 (without regard to case); every other word is off.
int logLevelFromWord(const std::string &word);
const char *logLevelName(int level);

// Sets the folder (with or without a trailing '/') and the level; level 0 or an
// empty folder turns logging off.
void setLogTarget(const std::string &folder, int level);
int logLevel();

void vbxLog(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));

// The wall clock of the log, local calendar fields. Tests install their own;
// null restores the system clock.
using LogClock = std::tm (*)();
void setLogClock(LogClock clock);

// The file a line logged at `when` goes to (empty when logging is off).
std::string logFilePath(const std::tm &when);

} // namespace vbx
