// The recording formats. A recording takes blocks of 16-bit samples (320, or
// 500 for Microsoft ADPCM) and turns each into one encoded block of fixed size:
//
//   codec  format                     block bytes  samples  WAV
//   0      16-bit PCM little-endian   640          320      yes
//   1      G.711 A-law                320          320      yes
//   2      G.711 µ-law                320          320      yes
//   3      OKI ADPCM                  160          320      no (raw only)
//   6      Microsoft ADPCM            256          500      yes
//   7      GSM 06.10, WAV49 framing    65          320      yes (two frames, 32 + 33 bytes)
//
// The mode word of the record calls carries the codec in bits 0..11 and flags.
#pragma once

#include "ms_adpcm.h"
#include "oki_adpcm.h"

#include <cstddef>
#include <cstdint>

struct gsm_state;

namespace vbx::media {

inline constexpr uint32_t kModeCodecMask = 0x0fff;
inline constexpr uint32_t kModeAgc = 0x2000;
inline constexpr uint32_t kModeAnnotation = 0x4000;
inline constexpr uint32_t kModeReserved = 0x8000;

inline constexpr size_t kMaxBlockSamples = 500;
inline constexpr size_t kMaxBlockBytes = 640;

struct CodecInfo {
    uint16_t id;
    size_t samplesPerBlock;
    size_t bytesPerBlock;
    bool hasWavLayout;
    uint32_t samplesCountedPerBlock; // added to the WAV "fact" count per block; 0 = no fact chunk
};

// The codec of `id`, or null when there is none.
const CodecInfo *findCodec(uint32_t id);

// Encoder state of one channel. The GSM encoder is created once and kept.
class ChannelEncoder {
public:
    ChannelEncoder();
    ~ChannelEncoder();
    ChannelEncoder(const ChannelEncoder &) = delete;
    ChannelEncoder &operator=(const ChannelEncoder &) = delete;

    // Resets the adaptive states for a new recording.
    void start();
    // False when the codec's encoder could not be created.
    bool canEncode(const CodecInfo &codec) const { return codec.id != 7 || gsm_ != nullptr; }
    // Encodes one block of codec.samplesPerBlock samples into codec.bytesPerBlock bytes.
    void encode(const CodecInfo &codec, const int16_t *samples, uint8_t *out);

private:
    OkiAdpcmState oki_;
    MsAdpcmState msAdpcm_;
    gsm_state *gsm_ = nullptr;
};

} // namespace vbx::media
