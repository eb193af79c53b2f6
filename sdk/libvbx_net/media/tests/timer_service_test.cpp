/*
 * Tests TimerService, which calls an expiry sink with a timer's channel and user value once the
 * timer has run past its period. Most tests start the worker thread only to install the sink and
 * stop it at once. They then call pass with chosen times, so expiry order and timing are fixed.
 * One test swaps in a hand-set clock to step time exactly, and the last lets the real thread fire
 * a timer.
 */
#include "timer_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace vbx::media {
namespace {

// Collects (channel, value) pairs under a mutex, because the sink can be called on the service's
// thread while the test reads the count.
struct Fired {
    std::mutex mutex;
    std::vector<std::pair<int, int>> events;
    TimerService::ExpirySink sink()
    {
        return [this](int channel, int value) {
            std::lock_guard lock(mutex);
            events.emplace_back(channel, value);
        };
    }
    size_t size()
    {
        std::lock_guard lock(mutex);
        return events.size();
    }
};

TEST(TimerService, FiresOnceAfterThePeriodInTheFirstPassPastIt)
{
    TimerService service;
    Fired fired;
    service.startThread(fired.sink());
    // The sink stays installed after the thread stops, so only the hand-driven passes below fire
    // timers.
    service.stopThread(); // passes are driven by hand below
    Timer a{.channel = 3, .periodMs = 100, .userValue = 77};
    Timer b{.channel = 4, .periodMs = 100, .userValue = 88};
    service.start(a);
    service.start(b);
    const int64_t t = a.startMs;
    // Exactly start + period is not yet expired: expiry needs a strictly later time.
    service.pass(t + 100);
    EXPECT_EQ(fired.size(), 0u) << "fires only when now > start + period";
    // The later of the two start times is used, so both timers are expired even if their starts
    // differ by a millisecond.
    service.pass(std::max(a.startMs, b.startMs) + 101);
    ASSERT_EQ(fired.size(), 2u) << "both timers run out in the same pass";
    EXPECT_EQ(fired.events[0], std::make_pair(4, 88)); // newest first
    EXPECT_EQ(fired.events[1], std::make_pair(3, 77));
    EXPECT_FALSE(a.active);
    service.pass(t + 1000);
    EXPECT_EQ(fired.size(), 2u) << "a timer fires once per start";
}

TEST(TimerService, RestartStopAndChangePeriod)
{
    TimerService service;
    Fired fired;
    service.startThread(fired.sink());
    service.stopThread();
    Timer timer{.channel = 1, .periodMs = 100, .userValue = 5};
    // restart on a timer that was never started leaves it inactive.
    service.restart(timer);
    EXPECT_FALSE(timer.active) << "restart of an inactive timer changes nothing";
    service.stop(timer);
    service.start(timer);
    // Once the period is raised to 1000 ms, the pass at +500 is still early.
    service.changePeriod(timer, 1000);
    service.pass(timer.startMs + 500);
    EXPECT_EQ(fired.size(), 0u);
    service.stop(timer);
    EXPECT_FALSE(timer.active);
    service.pass(timer.startMs + 5000);
    EXPECT_EQ(fired.size(), 0u);
    // Ids come in sequence from 0 on each new service.
    EXPECT_EQ(service.uniqueId(), 0);
    EXPECT_EQ(service.uniqueId(), 1);
}

// The service reads the time from this variable, so startMs and restarts use the test's own clock.
int64_t g_manualNowMs = 0;
int64_t manualClock()
{
    return g_manualNowMs;
}

TEST(TimerService, ATimerRestartedEvery50MsNeverFires)
{
    TimerService service(manualClock);
    Fired fired;
    service.startThread(fired.sink());
    service.stopThread(); // passes are driven by hand
    g_manualNowMs = 1000;
    Timer kept{.channel = 2, .periodMs = 100, .userValue = 1};
    Timer once{.channel = 2, .periodMs = 100, .userValue = 2};
    service.start(kept);
    service.start(once);
    // One second in 10 ms steps: a restart every 50 ms, a pass every 20 ms.
    while (g_manualNowMs < 2000) {
        g_manualNowMs += 10;
        if (g_manualNowMs % 50 == 0) {
            service.restart(kept);
        }
        if (g_manualNowMs % 20 == 0) {
            service.pass(g_manualNowMs);
        }
    }
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired.events[0].second, 2);
    EXPECT_TRUE(kept.active);
}

TEST(TimerService, TheThreadFiresStartedTimers)
{
    TimerService service;
    Fired fired;
    service.startThread(fired.sink());
    Timer timer{.channel = 4, .periodMs = 30, .userValue = 9};
    service.start(timer);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls for up to 5 s; the thread is stopped before the assertions so no later firing can
    // change the count.
    while (fired.size() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    service.stopThread();
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired.events[0], std::make_pair(4, 9));
}

} // namespace
} // namespace vbx::media
