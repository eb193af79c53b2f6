/*
 * Tests three sample processors that each work in place on an int16 buffer: the AGC on an 8 kHz
 * stream, a fixed gain given in decibels, and a three-tap filter whose history carries from one
 * block to the next. The cases pin exact outputs, including results that saturate at the int16
 * limits and fractions truncated toward zero.
 */
#include "gain_stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace vbx::media {
namespace {

// Sample i is amplitude·sin(2π·hz·(i+phase)/8000), rounded to the nearest integer, so phase shifts
// the wave by whole samples at 8 kHz.
std::vector<int16_t> sine(double amplitude, double hz, size_t count, size_t phase = 0)
{
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i) {
        samples[i] = static_cast<int16_t>(
            std::lround(amplitude * std::sin(2 * std::numbers::pi * hz *
                                             static_cast<double>(i + phase) / 8000.0)));
    }
    return samples;
}

// Peak output of AGC on a steady sine after `seconds` of settling.
int settledPeak(double amplitude, double seconds)
{
    AgcState state;
    // At 8000 samples a second, 3.0 s gives 24000 settling samples. The peak is taken over the 800
    // samples after them, which are 100 ms or 100 periods of the 1 kHz tone.
    const auto settle = static_cast<size_t>(seconds * 8000);
    auto samples = sine(amplitude, 1000, settle + 800);
    applyAgc(state, samples.data(), samples.size());
    int peak = 0;
    for (size_t i = settle; i < samples.size(); ++i) {
        peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
    }
    return peak;
}

TEST(Agc, FirstSampleOfAFreshStateIsRaisedTenTimes)
{
    AgcState state;
    int16_t sample = 1000;
    applyAgc(state, &sample, 1);
    EXPECT_EQ(sample, 10000);
    EXPECT_EQ(state.hold, 799);
}

TEST(Agc, QuietSineSettlesNear7300AndLoudSinePassesAtUnityGain)
{
    EXPECT_NEAR(settledPeak(1000, 3.0), 7300, 150);
    EXPECT_NEAR(settledPeak(20000, 3.0), 20000, 100);
}

TEST(Agc, OutputNeverExceeds32767AndResetRestoresTheStart)
{
    AgcState state;
    std::vector<int16_t> samples(4000, -32768);
    applyAgc(state, samples.data(), samples.size());
    EXPECT_EQ(*std::min_element(samples.begin(), samples.end()), -32767);
    state.reset();
    EXPECT_EQ(state.envelope, 0);
    EXPECT_EQ(state.lastOutput, 0);
    EXPECT_EQ(state.hold, 800);
}

TEST(GainStage, MultipliesClipsAndTruncatesTowardZero)
{
    struct Case {
        float db;
        int16_t input;
        int16_t expected;
    };
    // At 6 dB the factor is 10^(6/20) ≈ 1.9953, so 1000 gives 1995.3, cut to 1995, and -1000 gives
    // -1995 rather than -1996. 20000 gives about 39905, which clips to 32767. At -6 dB, 1001 gives
    // 501.7, cut to 501. At -120 dB, 32767 falls below 1 and becomes 0.
    const Case cases[] = {
        {0.0f, 1234, 1234},   {0.0f, -32768, -32768}, {6.0f, 1000, 1995}, {6.0f, -1000, -1995},
        {6.0f, 20000, 32767}, {6.0f, -20000, -32768}, {-6.0f, 1001, 501}, {-6.0f, -1001, -501},
        {-120.0f, 32767, 0},  {20.0f, 3, 30},
    };
    for (const auto &c : cases) {
        int16_t sample = c.input;
        applyGain(gainFactorFromDb(c.db), &sample, 1);
        EXPECT_EQ(sample, c.expected) << c.db << " dB, " << c.input;
    }
}

TEST(ThreeTapFilter, ImpulseResponseAndStateAcrossBlocks)
{
    ThreeTapFilter filter;
    int16_t first[2] = {1000, 0};
    int16_t second[2] = {0, 0};
    filter.process(first, 2);
    filter.process(second, 2);
    // The taps come out as 2, about -1.414 and 0.5. The impulse sent in the first block yields its
    // third tap in the second block, so the filter keeps its last two inputs across calls.
    EXPECT_EQ(first[0], 2000);
    EXPECT_EQ(first[1], -1414); // -1414.21 truncated toward zero
    EXPECT_EQ(second[0], 500);
    EXPECT_EQ(second[1], 0);

    ThreeTapFilter loud;
    int16_t clipped[3] = {30000, -30000, 0};
    // The outputs are built from the unclipped inputs. The second is -30000·2 + 30000·-1.414 ≈
    // -102426, which clips to -32768.
    loud.process(clipped, 3);
    EXPECT_EQ(clipped[0], 32767);
    EXPECT_EQ(clipped[1], -32768);
    EXPECT_EQ(clipped[2], 32767); // 42426 + 15000, clipped
}

} // namespace
} // namespace vbx::media
