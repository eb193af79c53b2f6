// OKI (Dialogic) 4-bit ADPCM: raw files only, there is no WAV layout for it.
#include "codec_formats.h"
#include "oki_adpcm.h"

namespace vbx::media {
namespace {

constexpr size_t kBlockSamples = 320;

class OkiAdpcmEncoder : public BlockEncoder {
public:
    void start() override { state_.reset(); }
    void encode(const int16_t *samples, uint8_t *out) override
    {
        okiEncode(state_, samples, kBlockSamples, out);
    }

private:
    OkiAdpcmState state_;
};

class OkiAdpcmCodec : public Codec {
public:
    OkiAdpcmCodec()
        : Codec({.id = 3, .samplesPerBlock = kBlockSamples, .bytesPerBlock = kBlockSamples / 2})
    {}
    std::unique_ptr<BlockEncoder> newEncoder() const override
    {
        return std::make_unique<OkiAdpcmEncoder>();
    }
};

} // namespace

const Codec &okiAdpcmCodec()
{
    static const OkiAdpcmCodec codec;
    return codec;
}

} // namespace vbx::media
