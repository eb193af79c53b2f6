// ITU-T G.711 A-law and µ-law conversions. The boxes stream A-law; recordings
// may be written in either law. Lookup tables (256 entries to expand, 65536 to
// compress) are built once, on first use, so the audio path only indexes arrays.
#pragma once

#include <cstdint>

namespace vbx::media {

// Builds the tables; safe to call from several threads, cheap after the first call.
void initG711Tables();

int16_t alawToLinear(uint8_t code);
uint8_t linearToAlaw(int16_t sample);
int16_t ulawToLinear(uint8_t code);
uint8_t linearToUlaw(int16_t sample);

// Table-free reference conversions, used to build the tables (and by tests).
int16_t alawToLinearSlow(uint8_t code);
uint8_t linearToAlawSlow(int16_t sample);
int16_t ulawToLinearSlow(uint8_t code);
uint8_t linearToUlawSlow(int16_t sample);

// The A-law byte of digital silence.
inline constexpr uint8_t kAlawSilence = 0x55;

} // namespace vbx::media
