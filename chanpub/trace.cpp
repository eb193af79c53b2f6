/*
 * Keeps a process-wide flag, set by whether CHANPUB_TRACE exists, and while it is on writes
 * printf-style lines to standard error after a "chanpub: " prefix.
 */
#include "trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace chanpub {

namespace {
std::atomic<bool> traceEnabled{false};
}

void enableTraceFromEnvironment()
{
    traceEnabled.store(std::getenv("CHANPUB_TRACE") != nullptr, std::memory_order_relaxed);
}

void trace(const char *format, ...)
{
    if (!traceEnabled.load(std::memory_order_relaxed)) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::fputs("chanpub: ", stderr);
    // No newline is added, so each format must end in one.
    std::vfprintf(stderr, format, args);
    va_end(args);
}

} // namespace chanpub
