/*
 * Supplies the 32-bit millisecond tick from the steady clock, truncated so it wraps, and a thread
 * sleep.
 */
#include "tick.h"

#include <chrono>
#include <thread>

namespace ls {

uint32_t tickMs()
{
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<uint32_t>(ms.count());
}

void sleepMs(uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace ls
