/*
 * Turns each VBX_EVENT into eight 16-bit words and back, so every event fills one fixed slot of
 * the word ring. Writers serialise on the queue lock, while the single reader reads without it.
 */
#include "event_queue.h"

#include <cstring>

namespace vbx {

// Eight 16-bit words must make exactly one event, or write and read would copy the wrong number of
// bytes.
static_assert(sizeof(VBX_EVENT) == 16, "VBX_EVENT is four 32-bit fields");

void EventQueue::destroy()
{
    // Taking the writer lock means a writer that is part way into the ring has finished before the
    // ring's storage is freed.
    std::lock_guard<std::mutex> guard(writeLock_);
    ring_.free();
}

bool EventQueue::write(const VBX_EVENT &event)
{
    uint16_t words[kWordsPerEvent];
    std::memcpy(words, &event, sizeof event);
    // The event is copied into words before the lock is taken, so the time spent holding the lock
    // covers only the ring write.
    std::lock_guard<std::mutex> guard(writeLock_);
    return ring_.write(words, kWordsPerEvent);
}

bool EventQueue::read(VBX_EVENT *out)
{
    uint16_t words[kWordsPerEvent];
    // On an empty ring `out` is not written, so the caller's buffer keeps its old contents.
    if (!ring_.read(words, kWordsPerEvent))
        return false;
    std::memcpy(out, words, sizeof *out);
    return true;
}

} // namespace vbx
