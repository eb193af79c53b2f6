// WAV headers of the recording formats, all little-endian, written field by
// field:
//
//   "RIFF" size "WAVE"
//   "fmt " size {tag, 1 channel, 8000 Hz, bytes/s, block align, bits,
//                extra size, extra fields of the format}
//   "fact" 4 {samples}            formats that count samples (not PCM)
//   "vlog" 612 {annotation}       mode bit 14, sample formats only
//   "data" size, then the blocks, then a zero pad byte when their size is odd
//
// Header lengths: 46 (PCM), 58 (A-law, µ-law), +620 with "vlog"; 90 (Microsoft
// ADPCM); 60 (GSM). The fields of each format come from its codec (codec.h).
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

// Appends little-endian fields to a header.
class WavHeaderWriter {
public:
    explicit WavHeaderWriter(WavHeader &header) : header_(header) {}

    void tag(const char (&text)[5]) { bytes(text, 4); }
    void u16(uint32_t value);
    void u32(uint32_t value);
    void bytes(const void *data, size_t count);
    void zeros(size_t count);
    void put(uint8_t value) { header_.bytes[header_.length++] = value; }
    size_t length() const { return header_.length; }
    // Overwrites the 32-bit field at `offset`, written before.
    void patchU32(size_t offset, uint32_t value);

private:
    WavHeader &header_;
};

inline uint16_t readLe16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// RIFF keeps chunks at even offsets: odd data is followed by one zero byte,
// which the RIFF size counts and the data size does not.
inline uint32_t riffPadBytes(uint32_t dataBytes)
{
    return dataBytes & 1;
}

// The header for `dataBytes` bytes of encoded data; sampleCount goes to "fact".
// `codec` must have a WAV layout.
WavHeader buildWavHeader(const Codec &codec, bool annotation, uint32_t dataBytes,
                         uint32_t sampleCount);

} // namespace vbx::media
