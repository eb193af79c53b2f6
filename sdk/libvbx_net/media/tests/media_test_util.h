// Shared helpers of the media tests: test signals and their comparison.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace vbx::media::test {

// A speech-like test signal: two tones with a slow amplitude swing.
inline std::vector<int16_t> testSignal(size_t count, double amplitude = 6000)
{
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / 8000.0;
        const double envelope = 0.6 + 0.4 * std::sin(2 * std::numbers::pi * 3 * t);
        const double value = amplitude * envelope *
                             (0.7 * std::sin(2 * std::numbers::pi * 440 * t) +
                              0.3 * std::sin(2 * std::numbers::pi * 1230 * t));
        samples[i] = static_cast<int16_t>(std::lround(value));
    }
    return samples;
}

// Signal-to-noise ratio in dB of `decoded` against `reference`, over their common
// length, skipping `skip` leading samples (codec start-up).
inline double snrDb(const std::vector<int16_t> &reference, const std::vector<int16_t> &decoded,
                    size_t skip = 0, int delay = 0)
{
    double signal = 0;
    double noise = 0;
    for (size_t i = skip; i < reference.size(); ++i) {
        const long j = static_cast<long>(i) + delay;
        if (j < 0 || static_cast<size_t>(j) >= decoded.size()) {
            continue;
        }
        const double s = reference[i];
        const double e = s - decoded[static_cast<size_t>(j)];
        signal += s * s;
        noise += e * e;
    }
    return noise == 0 ? 200.0 : 10.0 * std::log10(signal / noise);
}

} // namespace vbx::media::test
