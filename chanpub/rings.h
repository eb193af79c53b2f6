// Fixed rings of N slots holding at most N - 1 items, allocated with their owner
// and never grown. One consumer reads without a lock; producers must be
// serialised by their caller. A producer publishes an item by advancing the
// write index only after the item is copied in; the consumer frees a slot by
// advancing the read index only after the item is copied out. A push into a full
// ring drops the item and counts it.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace chanpub {

template <typename T, std::size_t N> class Ring {
    static_assert(N >= 2);

public:
    static constexpr std::size_t kCapacity = N - 1;

    // Producer side (serialised by the caller).
    bool hasRoom() const
    {
        const std::size_t w = write_.load(std::memory_order_relaxed);
        return next(w) != read_.load(std::memory_order_acquire);
    }

    bool push(const T &item)
    {
        if (!hasRoom()) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        const std::size_t w = write_.load(std::memory_order_relaxed);
        slots_[w] = item;
        write_.store(next(w), std::memory_order_release);
        return true;
    }

    // Consumer side (one thread).
    bool pop(T &out)
    {
        const std::size_t r = read_.load(std::memory_order_relaxed);
        if (r == write_.load(std::memory_order_acquire)) {
            return false;
        }
        out = slots_[r];
        read_.store(next(r), std::memory_order_release);
        return true;
    }

    // Either side; exact only when neither side is moving.
    std::size_t size() const
    {
        const std::size_t w = write_.load(std::memory_order_acquire);
        const std::size_t r = read_.load(std::memory_order_acquire);
        return (w + N - r) % N;
    }

    uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

    // Only while no producer or consumer runs.
    void clear()
    {
        read_.store(0, std::memory_order_relaxed);
        write_.store(0, std::memory_order_relaxed);
    }

private:
    static constexpr std::size_t next(std::size_t i) { return (i + 1) % N; }

    std::array<T, N> slots_{};
    std::atomic<std::size_t> read_{0};
    std::atomic<std::size_t> write_{0};
    std::atomic<uint64_t> dropped_{0};
};

} // namespace chanpub
