// Stores call records on a worker thread, so the engine's tick never waits for the
// database (a commit waits for the disk). Records are stored one at a time in the
// order they came; each one's completion runs on the worker after its insert.
// The crash journal keeps a record's data until then, so a record waiting here is
// not lost when the process dies.
#pragma once

#include "engine/engine_ports.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace ls {

class AsyncCallLogPort : public CallLogPort {
public:
    explicit AsyncCallLogPort(CallLogPort &inner);
    ~AsyncCallLogPort() override; // stores what is still queued first

    bool insert(const ACallLogInfo &record) override { return inner_.insert(record); }
    void insertThen(const ACallLogInfo &record, std::function<void(bool)> done) override;
    int deleteOldest(int count, int *records) override
    {
        return inner_.deleteOldest(count, records);
    }
    void flush() override;
    void retryPending() override;
    bool contains(const ACallLogInfo &record) override { return inner_.contains(record); }

private:
    struct Job {
        ACallLogInfo record;
        std::function<void(bool)> done;
        bool retryPending = false; // instead of a record
    };
    void worker();

    CallLogPort &inner_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Job> queue_;
    bool busy_ = false;
    bool quit_ = false;
    std::thread thread_;
};

} // namespace ls
