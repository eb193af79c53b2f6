/*
 * Records one line per call, keyed by box and line. lineAction opens a call on off-hook, storing
 * both the wall-clock and steady-clock start. It writes and forgets the call on on-hook or line
 * loss. close writes every call still open as ended by exit, then closes the file. Without an open
 * file, every method does nothing.
 */
#include "call_log.h"

#include <cerrno>
#include <chrono>
#include <cstring>

namespace vbxsim {

CallLog::~CallLog()
{
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

bool CallLog::open(const std::string &path, std::string &error)
{
    // "w" empties or creates the file; glibc's "e" sets close-on-exec on the descriptor.
    file_ = std::fopen(path.c_str(), "we");
    if (file_ == nullptr) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void CallLog::lineAction(int box, int line, ActionKind kind, int64_t nowMs)
{
    if (file_ == nullptr) {
        return;
    }
    const auto key = std::make_pair(box, line);
    const auto call = open_.find(key);
    switch (kind) {
    case ActionKind::OffHook:
        // A second off-hook on a line already in a call keeps the first start time.
        if (call == open_.end()) {
            const int64_t wallMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count();
            open_.emplace(key, Open{wallMs, nowMs});
        }
        break;
    case ActionKind::OnHook:
    case ActionKind::LineLost:
        // An on-hook or line loss with no open call writes nothing.
        if (call != open_.end()) {
            write(box, line, call->second, nowMs,
                  kind == ActionKind::OnHook ? "onhook" : "offline");
            open_.erase(call);
        }
        break;
    default:
        break;
    }
}

void CallLog::close(int64_t nowMs)
{
    if (file_ == nullptr) {
        return;
    }
    for (const auto &[key, call] : open_) {
        write(key.first, key.second, call, nowMs, "exit");
    }
    open_.clear();
    std::fclose(file_);
    file_ = nullptr;
}

void CallLog::write(int box, int line, const Open &call, int64_t nowMs, const char *end)
{
    std::fprintf(file_, "call box=%d line=%d start=%lld duration=%lld end=%s\n", box, line,
                 static_cast<long long>(call.wallStartMs),
                 static_cast<long long>(nowMs - call.steadyStartMs), end);
    std::fflush(file_);
}

} // namespace vbxsim
