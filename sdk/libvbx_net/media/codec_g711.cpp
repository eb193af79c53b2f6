// ITU-T G.711 A-law and µ-law: one byte per sample. The two laws differ only
// in their compression table and WAV tag, so they share this file.
#include "codec_formats.h"
#include "g711.h"

namespace vbx::media {
namespace {

constexpr size_t kBlockSamples = 320;

using Compress = uint8_t (*)(int16_t);

class G711Encoder : public BlockEncoder {
public:
    explicit G711Encoder(Compress compress) : compress_(compress) {}
    void encode(const int16_t *samples, uint8_t *out) override
    {
        for (size_t i = 0; i < kBlockSamples; ++i) {
            out[i] = compress_(samples[i]);
        }
    }

private:
    Compress compress_;
};

class G711Codec : public Codec {
public:
    G711Codec(uint32_t id, uint16_t wavTag, Compress compress)
        : Codec(
              {.id = id,
               .samplesPerBlock = kBlockSamples,
               .bytesPerBlock = kBlockSamples,
               .wav = {.tag = wavTag, .bytesPerSecond = 8000, .blockAlign = 1, .bitsPerSample = 8},
               .factSamplesPerBlock = kBlockSamples,
               .takesAnnotation = true}),
          compress_(compress)
    {}
    std::unique_ptr<BlockEncoder> newEncoder() const override
    {
        return std::make_unique<G711Encoder>(compress_);
    }

private:
    Compress compress_;
};

} // namespace

const Codec &alawCodec()
{
    static const G711Codec codec(1, 6, linearToAlaw);
    return codec;
}

const Codec &ulawCodec()
{
    static const G711Codec codec(2, 7, linearToUlaw);
    return codec;
}

} // namespace vbx::media
