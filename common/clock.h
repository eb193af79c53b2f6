// The wall clock the recorder reads. Everything that asks "what time is it" goes
// through clock(), so tests can step time instead of sleeping.
#pragma once

#include "date_time.h"

namespace ls {

class Clock {
public:
    virtual ~Clock() = default;
    virtual DateTime now() const = 0;
};

// The clock in use: the system's local time unless a test installed another.
const Clock &clock();
// Installs `replacement` (not owned; null restores the system clock).
void setClock(const Clock *replacement);

// A clock that stands still until told to move; for tests.
class ManualClock : public Clock {
public:
    explicit ManualClock(DateTime start) : now_(start) {}
    DateTime now() const override { return now_; }
    void set(DateTime value) { now_ = value; }
    void advanceSeconds(double seconds) { now_ += seconds / 86400.0; }

private:
    DateTime now_;
};

} // namespace ls
