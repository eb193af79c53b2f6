// Per-channel voice-activity settings as the box uses them: levels as 16-bit
// amplitudes and the run-on time in units of 40 ms.
#pragma once

#include <cstdint>

namespace vbx::media {

struct VoxSettings {
    uint16_t onAmplitude = 0;
    uint16_t offAmplitude = 0;
    uint16_t runOnUnits = 0;
};

VoxSettings voxFromUser(float onDb, float offDb, uint32_t runOnMs);
float voxAmplitudeToDb(uint16_t amplitude);
int voxRunOnMs(uint16_t runOnUnits);

} // namespace vbx::media
