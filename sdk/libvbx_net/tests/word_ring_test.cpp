/*
 * Checks a ring of 16-bit words: a ring of capacity N holds at most N - 1 words, reads and writes
 * move all the requested words or none, order holds across the end of the storage, and a
 * default-constructed ring refuses everything.
 */
#include "word_ring.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace vbx {
namespace {

TEST(WordRing, HoldsOneWordLessThanItsCapacity)
{
    WordRing ring(16);
    std::vector<uint16_t> words(16);
    std::iota(words.begin(), words.end(), 1);
    EXPECT_FALSE(ring.write(words.data(), 16));
    EXPECT_TRUE(ring.write(words.data(), 15));
    EXPECT_EQ(ring.usedWords(), 15u);
    EXPECT_EQ(ring.freeWords(), 0u);
    EXPECT_FALSE(ring.write(words.data(), 1));
}

TEST(WordRing, MovesAllOrNothingAndKeepsOrderAcrossTheEnd)
{
    WordRing ring(10);
    const uint16_t first[6] = {1, 2, 3, 4, 5, 6};
    uint16_t out[8] = {};
    ASSERT_TRUE(ring.write(first, 6));
    ASSERT_TRUE(ring.read(out, 4));
    // 7 words from position 6 wrap around the end of the storage.
    const uint16_t second[7] = {7, 8, 9, 10, 11, 12, 13};
    // After 6 words are written and 4 read, words 5 and 6 sit at positions 4 and 5; the 7 new
    // words fill positions 6 to 9 and then 0 to 2, so 9 words are stored, all that a capacity of
    // 10 can hold.
    ASSERT_TRUE(ring.write(second, 7));
    uint16_t tooMany[10];
    EXPECT_FALSE(ring.read(tooMany, 10)) << "only 9 stored, a read of 10 would be partial";
    ASSERT_TRUE(ring.read(out, 8));
    const uint16_t expected[8] = {5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_TRUE(std::equal(std::begin(out), std::end(out), std::begin(expected)));
    EXPECT_EQ(ring.usedWords(), 1u);
}

TEST(WordRing, RefusesEverythingWithoutStorage)
{
    WordRing ring;
    uint16_t word = 1;
    EXPECT_FALSE(ring.write(&word, 1));
    EXPECT_FALSE(ring.read(&word, 1));
    EXPECT_EQ(ring.freeWords(), 0u);
}

} // namespace
} // namespace vbx
