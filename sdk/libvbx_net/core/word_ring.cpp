/*
 * Positions are kept modulo the capacity; write and read copy in at most two pieces, then publish
 * the moved position with release order.
 */
#include "word_ring.h"

#include <cstring>
#include <new>

namespace vbx {

bool WordRing::allocate(size_t capacityWords)
{
    free();
    if (capacityWords < 2)
        return false;
    words_.reset(new (std::nothrow) uint16_t[capacityWords]);
    if (!words_)
        return false;
    capacity_ = capacityWords;
    return true;
}

void WordRing::free()
{
    words_.reset();
    capacity_ = 0;
    write_.store(0);
    read_.store(0);
}

size_t WordRing::usedWords() const
{
    const size_t w = write_.load(std::memory_order_acquire);
    const size_t r = read_.load(std::memory_order_acquire);
    // Example: capacity 8, write 2, read 6 gives 8 - 4 = 4 used words.
    return w >= r ? w - r : capacity_ - (r - w);
}

size_t WordRing::freeWords() const
{
    // Minus 1 keeps one slot empty so equal positions mean empty; an unallocated ring reports 0.
    return capacity_ == 0 ? 0 : capacity_ - usedWords() - 1;
}

bool WordRing::write(const uint16_t *data, size_t n)
{
    if (!words_ || freeWords() < n)
        return false;
    const size_t w = write_.load(std::memory_order_relaxed);
    // Example: capacity 8, w 6, n 4: two words go to 6..7, two to 0..1, and write becomes 2.
    const size_t first = n < capacity_ - w ? n : capacity_ - w;
    std::memcpy(&words_[w], data, first * sizeof(uint16_t));
    std::memcpy(&words_[0], data + first, (n - first) * sizeof(uint16_t));
    write_.store((w + n) % capacity_, std::memory_order_release);
    return true;
}

bool WordRing::read(uint16_t *out, size_t n)
{
    if (!words_ || usedWords() < n)
        return false;
    const size_t r = read_.load(std::memory_order_relaxed);
    const size_t first = n < capacity_ - r ? n : capacity_ - r;
    std::memcpy(out, &words_[r], first * sizeof(uint16_t));
    std::memcpy(out + first, &words_[0], (n - first) * sizeof(uint16_t));
    read_.store((r + n) % capacity_, std::memory_order_release);
    return true;
}

void WordRing::clear()
{
    write_.store(0, std::memory_order_release);
    read_.store(0, std::memory_order_release);
}

} // namespace vbx
