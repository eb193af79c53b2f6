/*
 * Checks the G.711 A-law and µ-law converters. The table-driven functions, filled by
 * initG711Tables, must agree with the slow reference conversions on every 8-bit code and on linear
 * samples across the int16 range. A few fixed codes must map to fixed values, and every code must
 * come back unchanged after a decode and re-encode.
 */
#include "g711.h"

#include <gtest/gtest.h>

namespace vbx::media {
namespace {

TEST(G711, TablesMatchTheReferenceConversions)
{
    // Both tests fill the tables first, so either one can run alone.
    initG711Tables();
    for (int code = 0; code < 256; ++code) {
        ASSERT_EQ(alawToLinear(static_cast<uint8_t>(code)),
                  alawToLinearSlow(static_cast<uint8_t>(code)));
        ASSERT_EQ(ulawToLinear(static_cast<uint8_t>(code)),
                  ulawToLinearSlow(static_cast<uint8_t>(code)));
    }
    // Steps of 7 visit 9363 samples, from -32768 up to 32766, since -32768 + 7·9362 = 32766.
    for (int value = -32768; value <= 32767; value += 7) {
        const auto sample = static_cast<int16_t>(value);
        ASSERT_EQ(linearToAlaw(sample), linearToAlawSlow(sample));
        ASSERT_EQ(linearToUlaw(sample), linearToUlawSlow(sample));
    }
}

TEST(G711, KnownCodesAndRoundTrips)
{
    initG711Tables();
    EXPECT_EQ(alawToLinear(0xd5), 8);
    EXPECT_EQ(alawToLinear(0x55), -8);
    EXPECT_EQ(alawToLinear(0xaa), 32256);
    EXPECT_EQ(alawToLinear(0x2a), -32256);
    EXPECT_EQ(linearToAlaw(0), 0xd5);
    EXPECT_EQ(linearToAlaw(32767), 0xaa);
    EXPECT_EQ(linearToAlaw(-32768), 0x2a);
    EXPECT_EQ(ulawToLinear(0xff), 0);
    EXPECT_EQ(ulawToLinear(0x80), 32124);
    EXPECT_EQ(ulawToLinear(0x00), -32124);
    EXPECT_EQ(linearToUlaw(0), 0xff);
    for (int code = 0; code < 256; ++code) {
        const auto byte = static_cast<uint8_t>(code);
        EXPECT_EQ(linearToAlaw(alawToLinear(byte)), byte) << code;
        if (byte != 0x7f) { // µ-law has two codes for zero
            EXPECT_EQ(linearToUlaw(ulawToLinear(byte)), byte) << code;
        }
    }
}

} // namespace
} // namespace vbx::media
