/*
 * Implements the per-block signal stages. AGC follows the envelope of its own previous output and
 * maps it to a gain in sixteenths. The fixed gain and the three-tap filter work in float, and both
 * clip through clipToInt16.
 */
#include "gain_stage.h"

#include <cmath>
#include <cstdlib>

namespace vbx::media {
namespace {

// Gains are in sixteenths: 160 is ten times, 16 is unity.
constexpr int32_t kAgcUnityLevel = 2000;
constexpr int32_t kAgcMaxGainSixteenths = 160;
constexpr int32_t kAgcMinGainSixteenths = 16;

int16_t clipToInt16(float value)
{
    if (value > 32767.0f) {
        return 32767;
    }
    if (value < -32768.0f) {
        return -32768;
    }
    return static_cast<int16_t>(value); // truncates toward zero
}

} // namespace

void applyAgc(AgcState &state, int16_t *samples, size_t count)
{
    int32_t envelope = state.envelope;
    int32_t level = envelope >> 15;
    for (size_t i = 0; i < count; ++i) {
        // Follows the previous output, not the input, so the applied gain feeds back into the
        // envelope.
        const int32_t magnitude = std::abs(static_cast<int32_t>(state.lastOutput));
        if (magnitude > level) {
            // Adds the magnitude scaled by 2^12 and removes an eighth of the envelope; with a
            // steady magnitude m, the envelope settles at m << 15, so the level equals m.
            envelope = envelope + (magnitude << 12) - ((envelope >> 3) & ~0x1fff);
            level = envelope >> 15;
            state.hold = AgcState::kAgcHoldSamples;
        } else if (state.hold > 0) {
            --state.hold;
        } else {
            // After the 800-sample hold, decays by about 1/1024 per sample.
            envelope = envelope - ((envelope >> 10) & ~0x3f);
            level = envelope >> 15;
        }
        int32_t gain = kAgcMaxGainSixteenths;
        if (level > kAgcUnityLevel) {
            // E.g. level 12000: (524 × -10000) >> 16 = -80, so the gain is 80, i.e. five times.
            gain = kAgcMaxGainSixteenths + ((524 * (kAgcUnityLevel - level)) >> 16);
            if (gain < kAgcMinGainSixteenths) {
                gain = kAgcMinGainSixteenths;
            } else if (gain > kAgcMaxGainSixteenths) {
                gain = kAgcMaxGainSixteenths;
            }
        }
        // The gain is in sixteenths, hence the shift by 4.
        int32_t output = (samples[i] * gain) >> 4;
        if (output > 32767) {
            output = 32767;
        } else if (output < -32767) {
            output = -32767;
        }
        samples[i] = static_cast<int16_t>(output);
        state.lastOutput = samples[i];
    }
    state.envelope = envelope;
}

void applyGain(float factor, int16_t *samples, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        samples[i] = clipToInt16(static_cast<float>(samples[i]) * factor);
    }
}

float gainFactorFromDb(float db)
{
    // Converts decibels to an amplitude factor: +6 dB gives about 1.995.
    return std::pow(10.0f, db / 20.0f);
}

void ThreeTapFilter::process(int16_t *samples, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const float input = samples[i];
        // The state holds past inputs only, so the filter cannot ring; its gain on a constant
        // signal is 2 - 1.41421 + 0.5 ≈ 1.086.
        const float output = 2.0f * input - 1.41421f * previous1 + 0.5f * previous2;
        previous2 = previous1;
        previous1 = input;
        samples[i] = clipToInt16(output);
    }
}

} // namespace vbx::media
