// The library's one event queue: a ring of 8192 16-bit words, 8 words per
// VBX_EVENT, so at most 1023 events wait (one word always stays empty). Writers
// (receive threads, supervisor, timers, recordings, vbx_put_event) take the
// queue lock; the one reader, the caller of vbx_get_event_async, reads without it.
#pragma once

#include "vbx_net.h"
#include "word_ring.h"

#include <mutex>

namespace vbx {

class EventQueue {
public:
    static constexpr size_t kCapacityWords = 8192;
    static constexpr size_t kWordsPerEvent = sizeof(VBX_EVENT) / sizeof(uint16_t);

    bool create() { return ring_.allocate(kCapacityWords); }
    void destroy();
    bool exists() const { return ring_.allocated(); }

    // False when the queue is full (the event is dropped) or does not exist.
    bool write(const VBX_EVENT &event);
    // False when empty; `out` is then left untouched.
    bool read(VBX_EVENT *out);
    size_t count() const { return ring_.usedWords() / kWordsPerEvent; }

private:
    WordRing ring_;
    std::mutex writeLock_;
};

} // namespace vbx
