/*
 * Keeps the fixed table of the six formats and looks codecs up by mode-word number or WAV tag,
 * first match winning. ChannelEncoder creates one encoder per table entry in table order and finds
 * it again by the Codec's table position; entries whose encoder is null are skipped.
 */
#include "codec.h"

#include "codec_formats.h"
#include "wav_header.h"

#include <type_traits>

namespace vbx::media {
namespace {

// Table order is the order of the encoders of a channel.
const std::array<const Codec *, kCodecCount> &codecTable()
{
    static const std::array table{
        &pcm16Codec(), &alawCodec(), &ulawCodec(), &okiAdpcmCodec(), &msAdpcmCodec(), &gsmCodec(),
    };
    static_assert(std::tuple_size_v<std::remove_cvref_t<decltype(table)>> == kCodecCount);
    return table;
}

} // namespace

void Codec::writeFormatExtra(WavHeaderWriter &out) const
{
    // Extra size 0: the "fmt " chunk ends after the common fields.
    out.u16(0);
}

uint32_t Codec::samplesPerFileBlock(const uint8_t *, size_t) const
{
    return 1;
}

const Codec *findCodec(uint32_t id)
{
    for (const Codec *codec : codecTable()) {
        if (codec->id() == id) {
            return codec;
        }
    }
    return nullptr;
}

const Codec *findCodecByWavTag(uint16_t tag)
{
    for (const Codec *codec : codecTable()) {
        // Formats without a WAV layout are skipped, so tag 0 never matches.
        if (codec->hasWavLayout() && codec->wav().tag == tag) {
            return codec;
        }
    }
    return nullptr;
}

ChannelEncoder::ChannelEncoder()
{
    for (size_t i = 0; i < kCodecCount; ++i) {
        encoders_[i] = codecTable()[i]->newEncoder();
    }
}

ChannelEncoder::~ChannelEncoder() = default;

void ChannelEncoder::start()
{
    for (const auto &encoder : encoders_) {
        if (encoder) {
            encoder->start();
        }
    }
}

void ChannelEncoder::encode(const Codec &codec, const int16_t *samples, uint8_t *out)
{
    if (BlockEncoder *encoder = encoderOf(codec)) {
        encoder->encode(samples, out);
    }
}

BlockEncoder *ChannelEncoder::encoderOf(const Codec &codec) const
{
    for (size_t i = 0; i < kCodecCount; ++i) {
        // Compares addresses, so only a Codec from the table is recognised; any other yields null
        // and encode does nothing.
        if (codecTable()[i] == &codec) {
            return encoders_[i].get();
        }
    }
    return nullptr;
}

} // namespace vbx::media
