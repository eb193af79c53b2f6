/*
 * Writes the library's log. Level, folder and clock live behind one mutex, and every message is
 * stamped with the time and level name. Each message is then appended to a log file named by the
 * day, which is opened and closed for every line. Nothing is written until setLogTarget gives both
 * a folder and a level.
 */
#include "lib_log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <strings.h>

namespace vbx {
namespace {

// Both the formatted message and the stamped line are cut to 255 characters, so a long message
// loses its end twice over.
constexpr size_t kMaxLineChars = 255;

std::mutex logLock;
std::string logFolder;
int configuredLevel = kLogOff;
LogClock logClock = nullptr;

std::tm systemLocalTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm fields{};
    localtime_r(&now, &fields);
    return fields;
}

} // namespace

// Matching ignores case, so "Warn" works. Any other word, including "none", turns logging off, and
// there is no word for the "emerg" level.
int logLevelFromWord(const std::string &word)
{
    static const struct {
        const char *word;
        int level;
    } kWords[] = {{"alert", kLogAlert}, {"critical", kLogCrit}, {"error", kLogError},
                  {"warn", kLogWarn},   {"notice", kLogNotice}, {"info", kLogInfo},
                  {"debug", kLogDebug}};
    for (const auto &entry : kWords) {
        if (strcasecmp(word.c_str(), entry.word) == 0)
            return entry.level;
    }
    return kLogOff;
}

const char *logLevelName(int level)
{
    static const char *const kNames[] = {"emerg", "alert",  "crit", "error",
                                         "warn",  "notice", "info", "debug"};
    // Levels count from 1: level 1 gives "emerg", and 0 or 9 gives "unknown".
    return level >= 1 && level <= 8 ? kNames[level - 1] : "unknown";
}

void setLogTarget(const std::string &folder, int level)
{
    std::lock_guard<std::mutex> guard(logLock);
    logFolder = folder;
    if (!logFolder.empty() && logFolder.back() != '/')
        logFolder += '/';
    // An empty folder forces logging off whatever level is passed, which is how initLibrary
    // switches it off.
    configuredLevel = logFolder.empty() ? kLogOff : level;
}

int logLevel()
{
    std::lock_guard<std::mutex> guard(logLock);
    return configuredLevel;
}

void setLogClock(LogClock clock)
{
    std::lock_guard<std::mutex> guard(logLock);
    logClock = clock;
}

// The caller must hold logLock, because this reads configuredLevel and logFolder directly. The
// name changes with the date, so each calendar day gets its own file.
static std::string filePathLocked(const std::tm &when)
{
    if (configuredLevel == kLogOff)
        return {};
    char name[64];
    std::snprintf(name, sizeof name, "libvbxnet_%04d%02d%02d.log", when.tm_year + 1900,
                  when.tm_mon + 1, when.tm_mday);
    return logFolder + name;
}

std::string logFilePath(const std::tm &when)
{
    std::lock_guard<std::mutex> guard(logLock);
    return filePathLocked(when);
}

void vbxLog(int level, const char *format, ...)
{
    std::lock_guard<std::mutex> guard(logLock);
    // Smaller numbers are the more severe levels, so a message is written only when its level is
    // between 1 and the configured level.
    if (configuredLevel == kLogOff || level > configuredLevel || level < 1)
        return;
    char message[kMaxLineChars + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);

    // An installed clock takes the place of local time for both the stamp and the file's date.
    const std::tm now = logClock ? logClock() : systemLocalTime();
    char line[kMaxLineChars + 1];
    std::snprintf(line, sizeof line, "%04d-%02d-%02d %02d:%02d:%02d [%s] %s\n", now.tm_year + 1900,
                  now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec,
                  logLevelName(level), message);
    // The file is opened in append mode for each line, and a failed open drops the line without
    // any report.
    std::FILE *file = std::fopen(filePathLocked(now).c_str(), "a");
    if (!file)
        return;
    std::fputs(line, file);
    std::fclose(file);
}

} // namespace vbx
