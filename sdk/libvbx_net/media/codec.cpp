#include "codec.h"

#include "g711.h"

#include <gsm/gsm.h>

#include <array>
#include <cstring>

namespace vbx::media {
namespace {

constexpr size_t kGsmFrameSamples = 160;
constexpr size_t kGsmFirstFrameBytes = 32;

constexpr std::array<CodecInfo, 6> kCodecs = {{
    {0, 320, 640, true, 0},
    {1, 320, 320, true, 320},
    {2, 320, 320, true, 320},
    {3, 320, 160, false, 0},
    {6, kMsAdpcmSamplesPerBlock, kMsAdpcmBlockBytes, true, kMsAdpcmSamplesPerBlock},
    {7, 320, 65, true, 320},
}};

} // namespace

const CodecInfo *findCodec(uint32_t id)
{
    for (const auto &codec : kCodecs) {
        if (codec.id == id) {
            return &codec;
        }
    }
    return nullptr;
}

ChannelEncoder::ChannelEncoder() : gsm_(gsm_create()) {}

ChannelEncoder::~ChannelEncoder()
{
    if (gsm_) {
        gsm_destroy(gsm_);
    }
}

void ChannelEncoder::start()
{
    oki_.reset();
    msAdpcm_.reset();
    if (gsm_) {
        int on = 1;
        int frameIndex = 0;
        gsm_option(gsm_, GSM_OPT_WAV49, &on);
        gsm_option(gsm_, GSM_OPT_FRAME_INDEX, &frameIndex);
    }
}

void ChannelEncoder::encode(const CodecInfo &codec, const int16_t *samples, uint8_t *out)
{
    switch (codec.id) {
    case 0:
        for (size_t i = 0; i < codec.samplesPerBlock; ++i) {
            const auto bits = static_cast<uint16_t>(samples[i]);
            out[2 * i] = static_cast<uint8_t>(bits & 0xff);
            out[2 * i + 1] = static_cast<uint8_t>(bits >> 8);
        }
        break;
    case 1:
        for (size_t i = 0; i < codec.samplesPerBlock; ++i) {
            out[i] = linearToAlaw(samples[i]);
        }
        break;
    case 2:
        for (size_t i = 0; i < codec.samplesPerBlock; ++i) {
            out[i] = linearToUlaw(samples[i]);
        }
        break;
    case 3:
        okiEncode(oki_, samples, codec.samplesPerBlock, out);
        break;
    case 6:
        msAdpcmEncodeBlock(msAdpcm_, samples, out);
        break;
    case 7: {
        // libgsm reads its input as non-const; the frames are copied anyway.
        gsm_signal frame[kGsmFrameSamples];
        std::memcpy(frame, samples, sizeof frame);
        gsm_encode(gsm_, frame, out);
        std::memcpy(frame, samples + kGsmFrameSamples, sizeof frame);
        gsm_encode(gsm_, frame, out + kGsmFirstFrameBytes);
        break;
    }
    default:
        break;
    }
}

} // namespace vbx::media
