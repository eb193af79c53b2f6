// OKI (Dialogic) 4-bit ADPCM on 12-bit samples: two codes per byte, the first
// sample in the high nibble. Raw files only; there is no WAV layout for it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vbx::media {

struct OkiAdpcmState {
    int16_t predictor = 0;
    int32_t stepIndex = 0;

    void reset() { *this = OkiAdpcmState{}; }
};

// Encodes `count` samples (even) into count / 2 bytes.
void okiEncode(OkiAdpcmState &state, const int16_t *samples, size_t count, uint8_t *out);
// Decodes `byteCount` bytes into 2 * byteCount 16-bit samples.
void okiDecode(OkiAdpcmState &state, const uint8_t *bytes, size_t byteCount, int16_t *out);

} // namespace vbx::media
