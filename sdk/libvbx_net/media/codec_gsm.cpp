// GSM 06.10 full rate in WAV49 framing: each 65-byte block holds two frames of
// 160 samples, 32 then 33 bytes, as libgsm writes them with GSM_OPT_WAV49. The
// encoder alternates between the two, so a recording starts at frame 0.
#include "codec_formats.h"
#include "wav_header.h"

#include <gsm/gsm.h>

#include <cstring>

namespace vbx::media {
namespace {

constexpr size_t kFrameSamples = 160;
constexpr size_t kBlockSamples = 2 * kFrameSamples;
constexpr size_t kBlockBytes = 65;
constexpr size_t kFirstFrameBytes = 32;
constexpr size_t kSamplesPerBlockAt = 18; // in the "fmt " body

class GsmEncoder : public BlockEncoder {
public:
    explicit GsmEncoder(gsm state) : state_(state) {}
    ~GsmEncoder() override { gsm_destroy(state_); }
    GsmEncoder(const GsmEncoder &) = delete;
    GsmEncoder &operator=(const GsmEncoder &) = delete;

    void start() override
    {
        int on = 1;
        int frameIndex = 0;
        gsm_option(state_, GSM_OPT_WAV49, &on);
        gsm_option(state_, GSM_OPT_FRAME_INDEX, &frameIndex);
    }
    void encode(const int16_t *samples, uint8_t *out) override
    {
        // libgsm reads its input as non-const; the frames are copied anyway.
        gsm_signal frame[kFrameSamples];
        std::memcpy(frame, samples, sizeof frame);
        gsm_encode(state_, frame, out);
        std::memcpy(frame, samples + kFrameSamples, sizeof frame);
        gsm_encode(state_, frame, out + kFirstFrameBytes);
    }

private:
    gsm state_;
};

class GsmCodec : public Codec {
public:
    GsmCodec()
        : Codec({.id = 7,
                 .samplesPerBlock = kBlockSamples,
                 .bytesPerBlock = kBlockBytes,
                 .wav = {.tag = 49, .bytesPerSecond = 1625, .blockAlign = kBlockBytes},
                 .factSamplesPerBlock = kBlockSamples,
                 .encodesForAsyncBuffers = false})
    {}
    void writeFormatExtra(WavHeaderWriter &out) const override
    {
        out.u16(2);
        out.u16(kBlockSamples);
    }
    std::unique_ptr<BlockEncoder> newEncoder() const override
    {
        gsm state = gsm_create();
        if (!state) {
            return nullptr;
        }
        return std::make_unique<GsmEncoder>(state);
    }
    uint32_t samplesPerFileBlock(const uint8_t *fmt, size_t size) const override
    {
        return size >= kSamplesPerBlockAt + 2 ? readLe16(fmt + kSamplesPerBlockAt) : kBlockSamples;
    }
};

} // namespace

const Codec &gsmCodec()
{
    static const GsmCodec codec;
    return codec;
}

} // namespace vbx::media
