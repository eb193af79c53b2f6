// The millisecond tick: a 32-bit count from the steady clock that wraps after
// about 49.7 days, like the original platform's. Always compare ticks through
// tickElapsed, which is correct across the wrap.
#pragma once

#include <cstdint>

namespace ls {

uint32_t tickMs();

// Milliseconds from `since` to `now`, correct across one wrap.
inline uint32_t tickElapsed(uint32_t since, uint32_t now)
{
    return now - since;
}

// Sleeps the calling thread.
void sleepMs(uint32_t ms);

} // namespace ls
