// A first-in, first-out ring of 16-bit words with a fixed capacity, allocated
// once. One word always stays empty, so a ring of N words holds at most N - 1.
// A write or read of n words either moves all n (in two pieces when they cross
// the end) or nothing: a full ring refuses, it never grows.
//
// Safe for one reader and one writer at a time without a lock: only the writer
// moves the write position and only the reader moves the read position (the
// positions are atomics with release/acquire order). Several writers must be
// serialised by the caller's lock. Used for the event queue, the boards'
// command rings, the connection-request store and the audio rings.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace vbx {

class WordRing {
public:
    WordRing() = default;
    explicit WordRing(size_t capacityWords) { allocate(capacityWords); }
    WordRing(const WordRing &) = delete;
    WordRing &operator=(const WordRing &) = delete;

    // (Re)creates the storage, empty. Returns false when it cannot be allocated.
    bool allocate(size_t capacityWords);
    // Frees the storage; writes and reads are refused afterwards.
    void free();
    bool allocated() const { return words_ != nullptr; }
    size_t capacity() const { return capacity_; }

    size_t usedWords() const;
    size_t freeWords() const; // words a write may still take (capacity - used - 1)

    bool write(const uint16_t *data, size_t n);
    bool read(uint16_t *out, size_t n);
    // Forgets everything stored. Only while no reader or writer is active.
    void clear();

private:
    std::unique_ptr<uint16_t[]> words_;
    size_t capacity_ = 0;
    std::atomic<size_t> write_{0};
    std::atomic<size_t> read_{0};
};

} // namespace vbx
