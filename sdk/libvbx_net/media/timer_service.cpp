/*
 * Runs one-shot millisecond timers that are kept in an intrusive doubly linked list, newest first.
 * Each Timer record is owned by the caller and linked in place, so a record must stay alive while
 * it is in the list. start stamps the timer with clock_() and links it; restart, stop and
 * changePeriod change it under mutex_. A background thread started by startThread wakes every
 * kPassPeriodMs and calls pass, which unlinks each expired timer and hands its channel and user
 * value to the sink. stopThread uses a separate stopMutex_ and condition variable, so a pass in
 * progress never blocks the stop flag from being set.
 */
#include "timer_service.h"

#include <chrono>

namespace vbx::media {

int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

TimerService::~TimerService()
{
    stopThread();
}

void TimerService::startThread(ExpirySink sink)
{
    // Starting again replaces any running thread, so there is never more than one passing thread
    // per service.
    stopThread();
    sink_ = std::move(sink);
    {
        // The flag is written under stopMutex_ because the wait predicate in run reads it under
        // that lock; without it a notify could be missed.
        std::lock_guard lock(stopMutex_);
        stopping_ = false;
    }
    thread_ = std::thread([this] { run(); });
}

void TimerService::stopThread()
{
    // Safe to call repeatedly and from the destructor: a service whose thread never started, or
    // has already stopped, returns at once.
    if (!thread_.joinable()) {
        return;
    }
    {
        std::lock_guard lock(stopMutex_);
        stopping_ = true;
    }
    stopSignal_.notify_all();
    thread_.join();
}

void TimerService::run()
{
    std::unique_lock lock(stopMutex_);
    // wait_for with a predicate returns true as soon as stopping_ is set, which ends the loop; on
    // a plain timeout it returns false and a pass runs.
    while (!stopSignal_.wait_for(lock, std::chrono::milliseconds(kPassPeriodMs),
                                 [this] { return stopping_; })) {
        // stopMutex_ is released during the pass, so stopThread can set the flag while timers are
        // being fired and only has to wait for this pass to finish.
        lock.unlock();
        pass(clock_());
        lock.lock();
    }
}

void TimerService::start(Timer &timer)
{
    std::lock_guard lock(mutex_);
    // Starting an already active timer neither restamps it nor links it twice; use restart to push
    // its expiry back.
    if (timer.active) {
        return;
    }
    timer.previous = nullptr;
    timer.next = head_;
    if (head_) {
        head_->previous = &timer;
    }
    head_ = &timer;
    timer.active = true;
    timer.started = true;
    timer.startMs = clock_();
}

void TimerService::restart(Timer &timer)
{
    std::lock_guard lock(mutex_);
    // An inactive timer is left alone: restart never links a timer, it only moves the start stamp
    // of one that is already running.
    if (timer.active) {
        timer.startMs = clock_();
    }
}

void TimerService::stop(Timer &timer)
{
    std::lock_guard lock(mutex_);
    if (timer.active) {
        unlink(timer);
    }
}

void TimerService::changePeriod(Timer &timer, int32_t periodMs)
{
    std::lock_guard lock(mutex_);
    // The period is read live by pass, so changing it on an active timer moves its expiry without
    // restarting it.
    timer.periodMs = periodMs;
}

void TimerService::remove(Timer &timer)
{
    stop(timer);
}

void TimerService::unlink(Timer &timer)
{
    // A timer with no previous node is the head, so the head pointer moves to its successor.
    if (timer.previous) {
        timer.previous->next = timer.next;
    } else {
        head_ = timer.next;
    }
    if (timer.next) {
        timer.next->previous = timer.previous;
    }
    // Clearing the links and the active flag lets the same record be started again later.
    timer.next = nullptr;
    timer.previous = nullptr;
    timer.active = false;
}

void TimerService::pass(int64_t nowMs)
{
    std::lock_guard lock(mutex_);
    Timer *timer = head_;
    while (timer) {
        // The successor is saved first because unlink clears timer->next.
        Timer *following = timer->next;
        // Expiry is strict: a timer started at 1000 with period 100 does not fire on a pass at
        // 1100, but does fire on the next pass at 1120.
        if (timer->started && nowMs > timer->startMs + timer->periodMs) {
            unlink(*timer);
            if (sink_) {
                // The sink runs while mutex_ is held, before the pass moves on to the next timer.
                sink_(timer->channel, timer->userValue);
            }
        }
        timer = following;
    }
}

} // namespace vbx::media
