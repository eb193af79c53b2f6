/*
 * Hands out the installed clock from an atomic pointer, which it does not own, or a static system
 * clock that reads dateTimeNow while none is set.
 */
#include "clock.h"

#include <atomic>

namespace ls {

namespace {

class SystemClock : public Clock {
public:
    DateTime now() const override { return dateTimeNow(); }
};

const SystemClock kSystemClock;
std::atomic<const Clock *> gClock{nullptr};

} // namespace

const Clock &clock()
{
    const Clock *c = gClock.load(std::memory_order_acquire);
    return c ? *c : kSystemClock;
}

void setClock(const Clock *replacement)
{
    gClock.store(replacement, std::memory_order_release);
}

} // namespace ls
