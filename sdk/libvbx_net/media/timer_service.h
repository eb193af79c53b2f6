// One-shot millisecond timers bound to a channel. A started timer sits in the
// active list (newest first); a thread passes over the list every 20 ms and
// fires each timer whose period has run out: it calls the expiry sink with the
// timer's channel and user value and takes the timer out of the list. Start,
// stop, period changes and the pass all hold the list lock, so a timer is never
// fired and stopped at once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace vbx::media {

// Milliseconds of the steady clock, 64-bit so comparisons never wrap.
int64_t steadyMs();

struct Timer {
    int32_t channel = 0;
    int32_t periodMs = 0;
    int32_t userValue = 0;
    bool active = false;
    bool started = false;
    int64_t startMs = 0;
    Timer *next = nullptr;
    Timer *previous = nullptr;
};

class TimerService {
public:
    using ExpirySink = std::function<void(int channel, int userValue)>;
    static constexpr int kPassPeriodMs = 20;

    using Clock = int64_t (*)();

    // `clock` gives the milliseconds starts are stamped with (tests step it).
    explicit TimerService(Clock clock = steadyMs) : clock_(clock) {}
    ~TimerService();
    TimerService(const TimerService &) = delete;
    TimerService &operator=(const TimerService &) = delete;

    void startThread(ExpirySink sink);
    // Ends the thread; active timers stay in the list but no longer fire.
    void stopThread();

    void start(Timer &timer);
    void restart(Timer &timer);
    void stop(Timer &timer);
    void changePeriod(Timer &timer, int32_t periodMs);
    // Takes the timer out of the list when active; the caller then frees it.
    void remove(Timer &timer);
    int uniqueId() { return nextUniqueId_++; }

    // One pass over the list at `nowMs`; the thread calls it every 20 ms.
    void pass(int64_t nowMs);

private:
    void unlink(Timer &timer);
    void run();

    Clock clock_;
    std::mutex mutex_;
    Timer *head_ = nullptr;
    ExpirySink sink_;
    std::thread thread_;
    std::mutex stopMutex_;
    std::condition_variable stopSignal_;
    bool stopping_ = false;
    int nextUniqueId_ = 0;
};

} // namespace vbx::media
