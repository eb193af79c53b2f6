// Microsoft ADPCM, mono: 500 samples per 256-byte block. Block layout: byte 0
// predictor index (0..6), bytes 1-2 initial step, 3-4 sample 1, 5-6 sample 0,
// then 498 four-bit codes, high nibble first. The encoder trial-encodes every
// predictor with two candidate steps and keeps the one with the least error.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vbx::media {

inline constexpr size_t kMsAdpcmSamplesPerBlock = 500;
inline constexpr size_t kMsAdpcmBlockBytes = 256;

struct MsAdpcmCoefficients {
    int16_t first;
    int16_t second;
};
inline constexpr std::array<MsAdpcmCoefficients, 7> kMsAdpcmCoefficients = {
    {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}}};

struct MsAdpcmState {
    int32_t step = 0; // carried from block to block

    void reset() { *this = MsAdpcmState{}; }
};

void msAdpcmEncodeBlock(MsAdpcmState &state, const int16_t *samples, uint8_t *block);

} // namespace vbx::media
