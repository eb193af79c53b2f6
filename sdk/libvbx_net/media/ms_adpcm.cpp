/*
 * Encodes one 500-sample mono block into Microsoft ADPCM. For each predictor it first
 * trial-encodes the first 32 samples to see where the step drifts, then scores two starting steps
 * over the whole block by summed squared reconstruction error. Finally it encodes for real with
 * the winning pair. encodeRun is the single encoder loop behind every trial and the final pass, so
 * the scores describe exactly the codes that get written. The final step goes back into
 * MsAdpcmState and seeds the next block.
 */
#include "ms_adpcm.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace vbx::media {
namespace {

// Step multipliers in 1/256 units, indexed by the code nibble: small codes shrink the step and
// large ones grow it, e.g. step 100 with code 0 gives (100*230)>>8 = 89.
constexpr std::array<int32_t, 16> kAdaptation = {230, 230, 230, 230, 307, 409, 512, 614,
                                                 768, 614, 512, 409, 307, 230, 230, 230};
// Floor for the adapted step and for the carried step, so a step never reaches zero and the
// division below stays defined.
constexpr int32_t kMinStep = 16;
// The block header stores the step as int16.
constexpr int32_t kMaxHeaderStep = 32767;
// Only the first 32 samples, which give 30 codes, are used to estimate how far the step drifts
// from the carried one.
constexpr size_t kTrialSamples = 32;

struct TrialResult {
    int64_t squaredError = 0;
    int32_t finalStep = 0;
};

// Encodes samples[2..count) after the two header samples; `nibbles` may be null
// for a trial run.
TrialResult encodeRun(const int16_t *samples, size_t count, int predictorIndex, int32_t step,
                      uint8_t *nibbles)
{
    const auto coefficients = kMsAdpcmCoefficients[predictorIndex];
    // Sample 1 is the newer of the two header samples, so it is the first history value.
    int32_t previous1 = samples[1];
    int32_t previous2 = samples[0];
    TrialResult result;
    for (size_t i = 2; i < count; ++i) {
        // Prediction in 1/256 fixed point: with coefficients {512, -256}, prev1 100 and prev2 90
        // give (51200 - 23040)>>8 = 110.
        const int32_t prediction =
            (previous1 * coefficients.first + previous2 * coefficients.second) >> 8;
        // Adding step/2 rounds to the nearest multiple of the step, and 8*step shifts the signed
        // code range -8..7 to 0..15; e.g. step 20 and difference 33 give 203/20 = 10, which is
        // signed code 2.
        const int64_t numerator =
            static_cast<int64_t>(samples[i]) - prediction + step / 2 + 8 * step;
        // For a negative numerator this is floor division, matching the non-negative branch, so
        // rounding is the same on both sides of zero.
        int64_t code = numerator >= 0 ? numerator / step : -((-numerator + step - 1) / step);
        code = std::clamp<int64_t>(code, 0, 15);
        const int32_t signedCode = static_cast<int32_t>(code) - 8;
        const int32_t reconstructed = std::clamp(prediction + step * signedCode, -32768, 32767);
        const int64_t error = samples[i] - reconstructed;
        result.squaredError += error * error;
        if (nibbles) {
            // Two's-complement nibble, so -1 is stored as 15.
            nibbles[i - 2] = static_cast<uint8_t>(signedCode & 15);
        }
        step = std::max(kMinStep, (step * kAdaptation[signedCode & 15]) >> 8);
        // History takes the reconstructed value, not the input, so the encoder follows what a
        // decoder will see.
        previous2 = previous1;
        previous1 = reconstructed;
    }
    result.finalStep = step;
    return result;
}

// Writes a little-endian int16, and negative values go out in two's complement.
void putInt16(uint8_t *at, int32_t value)
{
    const auto bits = static_cast<uint16_t>(value);
    at[0] = static_cast<uint8_t>(bits & 0xff);
    at[1] = static_cast<uint8_t>(bits >> 8);
}

} // namespace

void msAdpcmEncodeBlock(MsAdpcmState &state, const int16_t *samples, uint8_t *block)
{
    // The first block after reset carries step 0, which becomes 16 here.
    const int32_t carried = std::clamp(state.step, kMinStep, kMaxHeaderStep);
    int bestPredictor = 0;
    int32_t bestStep = carried;
    // Starts at the maximum so the first candidate always wins; ties keep the earlier predictor
    // and step because the test is strict.
    int64_t bestError = std::numeric_limits<int64_t>::max();
    for (int predictor = 0; predictor < static_cast<int>(kMsAdpcmCoefficients.size());
         ++predictor) {
        const int32_t trial =
            encodeRun(samples, kTrialSamples, predictor, carried, nullptr).finalStep;
        // The second candidate moves the carried step a quarter of the way toward the trial's end
        // step: carried 100 and trial 500 give (300 + 500)/4 = 200.
        const int32_t candidates[2] = {carried, std::max(kMinStep, (3 * carried + trial) / 4)};
        for (const int32_t step : candidates) {
            // The smallest squared error is the smallest root-mean-square error.
            const int64_t error =
                encodeRun(samples, kMsAdpcmSamplesPerBlock, predictor, step, nullptr).squaredError;
            if (error < bestError) {
                bestError = error;
                bestPredictor = predictor;
                bestStep = step;
            }
        }
    }

    uint8_t nibbles[kMsAdpcmSamplesPerBlock - 2];
    const TrialResult chosen =
        encodeRun(samples, kMsAdpcmSamplesPerBlock, bestPredictor, bestStep, nibbles);
    // The next block starts from where this block's chosen run left the step.
    state.step = chosen.finalStep;

    std::memset(block, 0, kMsAdpcmBlockBytes);
    block[0] = static_cast<uint8_t>(bestPredictor);
    putInt16(block + 1, bestStep);
    putInt16(block + 3, samples[1]);
    putInt16(block + 5, samples[0]);
    // The 498 codes pack into 249 bytes after the 7 header bytes, filling all 256; there is no odd
    // leftover code.
    for (size_t i = 0; i < kMsAdpcmSamplesPerBlock - 2; i += 2) {
        block[7 + i / 2] = static_cast<uint8_t>((nibbles[i] << 4) | nibbles[i + 1]);
    }
}

} // namespace vbx::media
