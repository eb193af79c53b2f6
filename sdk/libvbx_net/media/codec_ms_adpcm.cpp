// Microsoft ADPCM: 500 samples per 256-byte block; the "fmt " chunk carries
// the samples per block and the seven coefficient pairs.
#include "codec_formats.h"
#include "ms_adpcm.h"
#include "wav_header.h"

namespace vbx::media {
namespace {

// Value of the extra-size field written first: 2 bytes of samples per block, 2 of pair count and 4
// per coefficient pair, so 32 holds only while kMsAdpcmCoefficients has seven pairs.
constexpr uint32_t kFormatExtraBytes = 32;
// WAVEFORMATEX takes 16 bytes plus its 2-byte extra-size field, so samples per block starts at
// byte 18.
constexpr size_t kSamplesPerBlockAt = 18; // in the "fmt " body

class MsAdpcmEncoder : public BlockEncoder {
public:
    // Clears the predictor state so each recording starts from the same state.
    void start() override { state_.reset(); }
    void encode(const int16_t *samples, uint8_t *out) override
    {
        msAdpcmEncodeBlock(state_, samples, out);
    }

private:
    MsAdpcmState state_;
};

class MsAdpcmCodec : public Codec {
public:
    MsAdpcmCodec()
        : Codec({.id = 6,
                 .samplesPerBlock = kMsAdpcmSamplesPerBlock,
                 .bytesPerBlock = kMsAdpcmBlockBytes,
                 .wav = {.tag = 2,
                         .bytesPerSecond = 4096,
                         .blockAlign = static_cast<uint16_t>(kMsAdpcmBlockBytes),
                         .bitsPerSample = 4},
                 .factSamplesPerBlock = kMsAdpcmSamplesPerBlock,
                 .encodesForAsyncBuffers = false})
    {}
    void writeFormatExtra(WavHeaderWriter &out) const override
    {
        out.u16(kFormatExtraBytes);
        // Samples per block, then the pair count read by the loop below.
        out.u16(static_cast<uint32_t>(kMsAdpcmSamplesPerBlock));
        out.u16(static_cast<uint32_t>(kMsAdpcmCoefficients.size()));
        for (const auto &pair : kMsAdpcmCoefficients) {
            // The casts keep the two's-complement bits, so negative coefficients are written as
            // their 16-bit patterns.
            out.u16(static_cast<uint16_t>(pair.first));
            out.u16(static_cast<uint16_t>(pair.second));
        }
    }
    std::unique_ptr<BlockEncoder> newEncoder() const override
    {
        return std::make_unique<MsAdpcmEncoder>();
    }
    uint32_t samplesPerFileBlock(const uint8_t *fmt, size_t size) const override
    {
        // Returns 0 when the chunk is too short to hold the field.
        return size >= kSamplesPerBlockAt + 2 ? readLe16(fmt + kSamplesPerBlockAt) : 0;
    }
};

} // namespace

const Codec &msAdpcmCodec()
{
    static const MsAdpcmCodec codec;
    return codec;
}

} // namespace vbx::media
