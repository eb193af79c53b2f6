// The timer calls: handles are Timer records owned by the caller between
// vbx_timer_open and vbx_timer_close; expiry posts VBXEV_TIMEREXP.
#include "lib_log.h"
#include "lib_state.h"
#include "media_library.h"
#include "timer_service.h"
#include "vbx_net.h"

#include <new>

// C handle wrapping one Timer record; its address is what the service links into its list.
struct VBX_TIMER {
    vbx::media::Timer timer;
};

namespace vbx::media {
namespace {

TimerService &timers()
{
    // Allocated once and never deleted, so the service's destructor never runs at program exit.
    static TimerService &instance = *new TimerService;
    return instance;
}

} // namespace

void startTimers()
{
    // Every expiry becomes a VBXEV_TIMEREXP event carrying the timer's channel and user value,
    // with 0 as the last argument.
    timers().startThread([](int channel, int userValue) {
        postEvent(VBXEV_TIMEREXP, channel, userValue, 0);
        if (mediaLib().evtLogEnable.load()) {
            vbxLog(kLogDebug, "Event VBXEV_TIMEREXP generated.");
        }
    });
}

void stopTimers()
{
    timers().stopThread();
}

} // namespace vbx::media

using namespace vbx;
using namespace vbx::media;

extern "C" {

int vbx_timer_open(VBX_TIMER **timer, int channel, int user_value, int period_ms)
{
    // Returns -1 for an unusable channel, a null out-pointer, or a failed allocation; the timer is
    // only prepared here and does not run until vbx_timer_start.
    if (!usableChannel(channel) || !timer) {
        return -1;
    }
    auto *handle = new (std::nothrow) VBX_TIMER;
    if (!handle) {
        return -1;
    }
    handle->timer.channel = channel;
    handle->timer.userValue = user_value;
    handle->timer.periodMs = period_ms;
    *timer = handle;
    return 0;
}

int vbx_timer_start(VBX_TIMER *timer)
{
    if (!timer) {
        return -1;
    }
    // Start, restart, stop and period changes all return 0 for any non-null handle; the service
    // ignores calls that do not apply to the timer's current state.
    timers().start(timer->timer);
    return 0;
}

int vbx_timer_restart(VBX_TIMER *timer)
{
    if (!timer) {
        return -1;
    }
    timers().restart(timer->timer);
    return 0;
}

int vbx_timer_stop(VBX_TIMER *timer)
{
    if (!timer) {
        return -1;
    }
    timers().stop(timer->timer);
    return 0;
}

int vbx_timer_change_period(VBX_TIMER *timer, int period_ms)
{
    if (!timer) {
        return -1;
    }
    timers().changePeriod(timer->timer, period_ms);
    return 0;
}

int vbx_timer_close(VBX_TIMER *timer)
{
    if (!timer) {
        return -1;
    }
    // The timer is unlinked before the record is freed, because the service's list would otherwise
    // keep a pointer into freed memory.
    timers().remove(timer->timer);
    delete timer;
    return 0;
}

int vbx_timer_get_unique_timer_id(void)
{
    // Ids count up from 0 on each call and are not tied to any open timer.
    return timers().uniqueId();
}

} // extern "C"
