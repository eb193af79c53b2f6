/*
 * Converts voice-activity settings between the user's units and the box's units. Levels go from
 * decibels relative to full scale to 16-bit amplitudes, and run-on time goes from milliseconds to
 * units of 1/25 s (40 ms), in both directions.
 */
#include "vox_settings.h"

#include <algorithm>
#include <cmath>

namespace vbx::media {
namespace {

constexpr double kFullScale = 32767.0;
constexpr double kRunOnUnitsPerSecond = 25.0;

uint16_t amplitudeFromDb(float db)
{
    // Example: -6 dB gives 10^(-0.3) × 32767 ≈ 16422.4, floored to 16422; 0 dB gives 32767.
    const double amplitude = std::floor(std::pow(10.0, db / 20.0) * kFullScale);
    // The clamp keeps large gains in range: +7 dB works out to about 73356, which is stored as
    // 65535.
    return static_cast<uint16_t>(std::clamp(amplitude, 0.0, 65535.0));
}

} // namespace

VoxSettings voxFromUser(float onDb, float offDb, uint32_t runOnMs)
{
    VoxSettings settings;
    settings.onAmplitude = amplitudeFromDb(onDb);
    settings.offAmplitude = amplitudeFromDb(offDb);
    // Truncates to whole 40 ms units, so 130 ms becomes floor(3.25) = 3 units.
    settings.runOnUnits = static_cast<uint16_t>(std::floor(runOnMs * 0.001 * kRunOnUnitsPerSecond));
    return settings;
}

float voxAmplitudeToDb(uint16_t amplitude)
{
    // Amplitude 32767 maps back to 0 dB; amplitude 0 yields negative infinity from log10.
    return static_cast<float>(20.0 * std::log10(amplitude / kFullScale));
}

int voxRunOnMs(uint16_t runOnUnits)
{
    // Inverse of the unit conversion without the lost remainder: 3 units read back as 120 ms, not
    // the 130 ms that was set.
    return static_cast<int>(runOnUnits * 1000 / 25);
}

} // namespace vbx::media
