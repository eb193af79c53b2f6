/*
 * Encodes and decodes OKI ADPCM. The encoder quantizes each 12-bit prediction error into a sign
 * bit and a 3-bit magnitude measured against the current step. It then applies the same advance()
 * a decoder uses, so both sides keep identical predictor and step index. The state persists across
 * calls and is reset only by its owner.
 */
#include "oki_adpcm.h"

#include <algorithm>
#include <array>

namespace vbx::media {
namespace {

// Step sizes for indexes 0..48; advance() keeps the index inside that range.
constexpr std::array<int16_t, 49> kStepTable = {
    16,  17,  19,  21,  23,  25,  28,  31,  34,  37,  41,   45,   50,   55,   60,  66,  73,
    80,  88,  97,  107, 118, 130, 143, 157, 173, 190, 209,  230,  253,  279,  307, 337, 371,
    408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552};
// Magnitudes 0-3 lower the step index by one, and magnitudes 4-7 raise it by 2, 4, 6 or 8.
constexpr std::array<int, 8> kIndexShift = {-1, -1, -1, -1, 2, 4, 6, 8};
// Keeps the predictor within the signed 12-bit range.
constexpr int kPredictorLimit = 2047;

// Applies one code to the predictor and step index; shared by both directions
// so the encoder tracks exactly what a decoder reconstructs.
void advance(OkiAdpcmState &state, int code)
{
    const int step = kStepTable[state.stepIndex];
    // Example: step 16 and magnitude 5 give 5*4 + 2 = 22.
    const int difference = (code & 7) * (step >> 2) + (step >> 3);
    const int predictor = (code & 8) ? state.predictor - difference : state.predictor + difference;
    state.predictor =
        static_cast<int16_t>(std::clamp(predictor, -kPredictorLimit, kPredictorLimit));
    state.stepIndex = std::clamp(state.stepIndex + kIndexShift[code & 7], 0, 48);
}

int encodeSample(OkiAdpcmState &state, int16_t sample)
{
    const int step = kStepTable[state.stepIndex];
    // Drops the 4 low bits to compare on the 12-bit scale the predictor uses.
    const int error = (sample >> 4) - state.predictor;
    int magnitude = error < 0 ? -error : error;
    int code = 0;
    // Successive approximation against step, step/2 and step/4 builds the 3-bit magnitude.
    if (magnitude >= step) {
        code |= 4;
        magnitude -= step;
    }
    if (magnitude >= step / 2) {
        code |= 2;
        magnitude -= step / 2;
    }
    if (magnitude >= step / 4) {
        code |= 1;
    }
    if (error < 0) {
        code |= 8;
    }
    advance(state, code);
    return code;
}

} // namespace

void okiEncode(OkiAdpcmState &state, const int16_t *samples, size_t count, uint8_t *out)
{
    // An odd final sample is not encoded, because the loop needs a full pair.
    for (size_t i = 0; i + 1 < count; i += 2) {
        const int high = encodeSample(state, samples[i]);
        const int low = encodeSample(state, samples[i + 1]);
        out[i / 2] = static_cast<uint8_t>((high << 4) | low);
    }
}

void okiDecode(OkiAdpcmState &state, const uint8_t *bytes, size_t byteCount, int16_t *out)
{
    for (size_t i = 0; i < byteCount; ++i) {
        advance(state, bytes[i] >> 4);
        // Scales the 12-bit predictor back to 16 bits.
        out[2 * i] = static_cast<int16_t>(state.predictor * 16);
        advance(state, bytes[i] & 0x0f);
        out[2 * i + 1] = static_cast<int16_t>(state.predictor * 16);
    }
}

} // namespace vbx::media
