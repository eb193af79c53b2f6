// The signal stages between the A-law expansion and the encoder, applied per
// block of 16-bit samples in this order: automatic gain control (optional),
// the fixed gain with clipping, and the three-tap filter. Each stage keeps its
// own small state, owned by the channel.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vbx::media {

// Automatic gain control: an integer envelope follower on the previous output
// that raises quiet lines up to ten times and falls to unity gain near 19,500.
struct AgcState {
    int32_t envelope = 0;
    int16_t lastOutput = 0;
    uint16_t hold = kAgcHoldSamples;

    static constexpr uint16_t kAgcHoldSamples = 800;
    void reset() { *this = AgcState{}; }
};

void applyAgc(AgcState &state, int16_t *samples, size_t count);

// Multiplies by `factor` (10^(dB/20)), clips to 16 bits and truncates toward zero.
void applyGain(float factor, int16_t *samples, size_t count);

float gainFactorFromDb(float db);

// y[n] = 2 x[n] - 1.41421 x[n-1] + 0.5 x[n-2] in 32-bit float, clipped and
// truncated. The state carries the last two inputs across blocks.
struct ThreeTapFilter {
    float previous1 = 0.0f;
    float previous2 = 0.0f;

    void process(int16_t *samples, size_t count);
};

} // namespace vbx::media
