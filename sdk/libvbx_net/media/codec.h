// The recording formats. A recording takes blocks of 16-bit samples (320, or
// 500 for Microsoft ADPCM) and turns each into one encoded block of fixed size:
//
//   codec  format                     block bytes  samples  WAV tag  file
//   0      16-bit PCM little-endian   640          320       1       codec_pcm16.cpp
//   1      G.711 A-law                320          320       6       codec_g711.cpp
//   2      G.711 µ-law                320          320       7       codec_g711.cpp
//   3      OKI ADPCM                  160          320       - (raw only)  codec_oki_adpcm.cpp
//   6      Microsoft ADPCM            256          500       2       codec_ms_adpcm.cpp
//   7      GSM 06.10, WAV49 framing    65          320      49       codec_gsm.cpp
//                                     (two frames, 32 + 33 bytes)
//
// Each format fills the `Codec` interface: its block sizes, the fields of its
// WAV "fmt " chunk, an encoder for one channel, and what crash repair needs to
// count the samples of a file in it. Adding a format is one file and one line
// of the table in codec.cpp.
//
// The mode word of the record calls carries the codec in bits 0..11 and flags.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace vbx::media {

inline constexpr uint32_t kModeCodecMask = 0x0fff;
inline constexpr uint32_t kModeAgc = 0x2000;
inline constexpr uint32_t kModeAnnotation = 0x4000;
inline constexpr uint32_t kModeReserved = 0x8000;

inline constexpr size_t kMaxBlockSamples = 500;
inline constexpr size_t kMaxBlockBytes = 640;
inline constexpr size_t kCodecCount = 6;

class WavHeaderWriter;

// One channel's encoder of one format: reset at each start, then one call per
// block of the codec's samplesPerBlock samples into its bytesPerBlock bytes.
class BlockEncoder {
public:
    virtual ~BlockEncoder() = default;
    virtual void start() {}
    virtual void encode(const int16_t *samples, uint8_t *out) = 0;
};

// The 16 bytes of "fmt " every WAV format has, after the common channel count
// (1) and sample rate (8000). `tag` 0: the format has no WAV layout.
struct WavFormat {
    uint16_t tag = 0;
    uint32_t bytesPerSecond = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
};

struct CodecShape {
    uint32_t id = 0; // the codec number of the mode word
    size_t samplesPerBlock = 0;
    size_t bytesPerBlock = 0;
    WavFormat wav;
    uint32_t factSamplesPerBlock = 0; // counted in "fact" per block; 0: no fact chunk
    bool takesAnnotation = false;     // writes the "vlog" chunk when the mode asks
    bool encodesForAsyncBuffers = true;
};

class Codec {
public:
    explicit constexpr Codec(const CodecShape &shape) : shape_(shape) {}
    virtual ~Codec() = default;
    Codec(const Codec &) = delete;
    Codec &operator=(const Codec &) = delete;

    uint32_t id() const { return shape_.id; }
    size_t samplesPerBlock() const { return shape_.samplesPerBlock; }
    size_t bytesPerBlock() const { return shape_.bytesPerBlock; }
    const WavFormat &wav() const { return shape_.wav; }
    bool hasWavLayout() const { return shape_.wav.tag != 0; }
    uint32_t factSamplesPerBlock() const { return shape_.factSamplesPerBlock; }
    bool takesAnnotation() const { return shape_.takesAnnotation; }
    // Buffer recordings read without waiting encode only the sample formats.
    bool encodesForAsyncBuffers() const { return shape_.encodesForAsyncBuffers; }

    // The "fmt " fields after the common 16 bytes: the extra size and what it counts.
    virtual void writeFormatExtra(WavHeaderWriter &out) const;
    // A new encoder for one channel; null when it cannot be created.
    virtual std::unique_ptr<BlockEncoder> newEncoder() const = 0;
    // Crash repair: the samples in one block (of block-align bytes) of a file
    // whose "fmt " chunk body is `fmt` (`size` bytes); 0 when the chunk does
    // not say. The sample formats hold one sample per block.
    virtual uint32_t samplesPerFileBlock(const uint8_t *fmt, size_t size) const;

private:
    CodecShape shape_;
};

// The codec of `id`, or null when there is none.
const Codec *findCodec(uint32_t id);
// The codec whose WAV files carry format tag `tag`, or null.
const Codec *findCodecByWavTag(uint16_t tag);

// The encoders of one channel, one per format, created once and kept.
class ChannelEncoder {
public:
    ChannelEncoder();
    ~ChannelEncoder();
    ChannelEncoder(const ChannelEncoder &) = delete;
    ChannelEncoder &operator=(const ChannelEncoder &) = delete;

    // Resets the adaptive states for a new recording.
    void start();
    // False when the codec's encoder could not be created.
    bool canEncode(const Codec &codec) const { return encoderOf(codec) != nullptr; }
    // Encodes one block of codec.samplesPerBlock() samples into codec.bytesPerBlock() bytes.
    void encode(const Codec &codec, const int16_t *samples, uint8_t *out);

private:
    BlockEncoder *encoderOf(const Codec &codec) const;

    std::array<std::unique_ptr<BlockEncoder>, kCodecCount> encoders_;
};

} // namespace vbx::media
