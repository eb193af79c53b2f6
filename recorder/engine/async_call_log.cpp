/*
 * Wraps another CallLogPort so that inserts with completions and retries run on one worker thread
 * in queue order, while the other calls go straight to the wrapped port on the caller's thread.
 * The worker leaves only when quit_ is set and the queue is empty.
 */
#include "engine/async_call_log.h"

namespace ls {

AsyncCallLogPort::AsyncCallLogPort(CallLogPort &inner)
    : inner_(inner), thread_([this] { worker(); })
{}

AsyncCallLogPort::~AsyncCallLogPort()
{
    flush();
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void AsyncCallLogPort::insertThen(const ACallLogInfo &record, std::function<void(bool)> done)
{
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(Job{record, std::move(done)});
    }
    wake_.notify_one();
}

void AsyncCallLogPort::retryPending()
{
    {
        std::lock_guard lock(mutex_);
        Job job;
        job.retryPending = true;
        queue_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void AsyncCallLogPort::flush()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void AsyncCallLogPort::worker()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return quit_ || !queue_.empty(); });
        if (queue_.empty())
            return; // quit, nothing left
        Job job = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        lock.unlock();
        if (job.retryPending) {
            inner_.retryPending();
        } else {
            // The completion runs on the worker, outside the lock, so it may queue further jobs.
            const bool stored = inner_.insert(job.record);
            if (job.done)
                job.done(stored);
        }
        lock.lock();
        busy_ = false;
        if (queue_.empty())
            idle_.notify_all();
    }
}

} // namespace ls
