// 16-bit linear PCM, little-endian: the samples as they are.
#include "codec_formats.h"

namespace vbx::media {
namespace {

constexpr size_t kBlockSamples = 320;

class Pcm16Encoder : public BlockEncoder {
public:
    // Writes each sample low byte first whatever the host byte order, so 320 samples fill the
    // 640-byte block.
    void encode(const int16_t *samples, uint8_t *out) override
    {
        for (size_t i = 0; i < kBlockSamples; ++i) {
            // The unsigned view makes the shift give the high byte of negative samples, e.g. -2 →
            // 0xfffe → bytes fe ff.
            const auto bits = static_cast<uint16_t>(samples[i]);
            out[2 * i] = static_cast<uint8_t>(bits & 0xff);
            out[2 * i + 1] = static_cast<uint8_t>(bits >> 8);
        }
    }
};

class Pcm16Codec : public Codec {
public:
    Pcm16Codec()
        : Codec({.id = 0,
                 .samplesPerBlock = kBlockSamples,
                 .bytesPerBlock = 2 * kBlockSamples,
                 .wav = {.tag = 1, .bytesPerSecond = 16000, .blockAlign = 2, .bitsPerSample = 16},
                 .takesAnnotation = true})
    {}
    std::unique_ptr<BlockEncoder> newEncoder() const override
    {
        return std::make_unique<Pcm16Encoder>();
    }
};

} // namespace

const Codec &pcm16Codec()
{
    static const Pcm16Codec codec;
    return codec;
}

} // namespace vbx::media
