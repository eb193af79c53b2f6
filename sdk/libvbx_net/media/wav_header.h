// WAV headers of the recording formats, all little-endian, written field by
// field. Layouts (header length, then data):
//
//   codecs 0, 1, 2   "RIFF" size "WAVE" "fmt " 18 {tag 1/6/7, 1 ch, 8000 Hz,
//                    bytes/s, align, bits, extra 0}; codecs 1 and 2 add
//                    "fact" 4 {samples}; mode bit 14 adds "vlog" 612 {annotation};
//                    then "data" size. 46 / 58 bytes, +620 with "vlog".
//   codec 6          90 bytes: fmt 50 {tag 2, 4096 B/s, align 256, 4 bits,
//                    extra 32, 500 samples/block, 7 coefficient pairs}, fact.
//   codec 7          60 bytes: fmt 20 {tag 49, 1625 B/s, align 65, 0 bits,
//                    extra 2, 320 samples/block}, fact.
#pragma once

#include "codec.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace vbx::media {

inline constexpr size_t kMaxWavHeaderBytes = 58 + 620;

struct WavHeader {
    std::array<uint8_t, kMaxWavHeaderBytes> bytes{};
    size_t length = 0;
};

// The header for `dataBytes` bytes of encoded data; sampleCount goes to "fact".
// `codec` must have a WAV layout.
WavHeader buildWavHeader(const CodecInfo &codec, bool annotation, uint32_t dataBytes,
                         uint32_t sampleCount);

} // namespace vbx::media
