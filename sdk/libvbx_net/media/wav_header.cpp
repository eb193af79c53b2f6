/*
 * Builds the RIFF/WAVE header for a recording into a fixed-size buffer. WavHeaderWriter appends
 * little-endian fields and later patches size fields that are only known once the following bytes
 * are written. The codec supplies the format tag, rates, extra format fields and whether it has a
 * "fact" or an annotation chunk. Sizes are patched in two places: the "fmt " size after the extra
 * fields, and the RIFF size once the whole header and the padded data size are known.
 */
#include "wav_header.h"

#include <cstring>

namespace vbx::media {
namespace {

constexpr uint32_t kSampleRate = 8000;
// Two zero bytes plus the seven slots (4+16+16+254+128+128+64 = 610) give 612; with the 8-byte
// chunk header the chunk takes 620 bytes.
constexpr uint32_t kAnnotationPayloadBytes = 612;
constexpr std::array<uint8_t, 7> kAnnotationSlotBytes = {4, 16, 16, 254, 128, 128, 64};

void writeAnnotation(WavHeaderWriter &out)
{
    out.tag("vlog");
    out.u32(kAnnotationPayloadBytes);
    out.u16(0);
    for (const uint8_t slotBytes : kAnnotationSlotBytes) {
        // Each slot starts with its own size, then a text length, then zeros that fill the rest:
        // the 4-byte slot is written as 4, 0, 0, 0.
        out.put(slotBytes);
        out.put(0); // text length: this library writes empty slots
        out.zeros(slotBytes - 2u);
    }
}

void writeFormat(WavHeaderWriter &out, const Codec &codec)
{
    out.tag("fmt ");
    const size_t sizeAt = out.length();
    // Placeholder for the chunk size; it is patched below because the codec's extra fields are of
    // variable length.
    out.u32(0);
    const WavFormat &format = codec.wav();
    out.u16(format.tag);
    out.u16(1);
    out.u32(kSampleRate);
    out.u32(format.bytesPerSecond);
    out.u16(format.blockAlign);
    out.u16(format.bitsPerSample);
    codec.writeFormatExtra(out);
    // The size counts everything after the size field itself, which sits 4 bytes past sizeAt.
    out.patchU32(sizeAt, static_cast<uint32_t>(out.length() - sizeAt - 4));
}

} // namespace

void WavHeaderWriter::u16(uint32_t value)
{
    put(static_cast<uint8_t>(value & 0xff));
    put(static_cast<uint8_t>((value >> 8) & 0xff));
}

void WavHeaderWriter::u32(uint32_t value)
{
    // Low half first, so the 32-bit value ends up least significant byte first.
    u16(value & 0xffff);
    u16(value >> 16);
}

void WavHeaderWriter::bytes(const void *data, size_t count)
{
    // There is no bounds check here; the header array is sized for the longest layout, and callers
    // must stay within kMaxWavHeaderBytes.
    std::memcpy(header_.bytes.data() + header_.length, data, count);
    header_.length += count;
}

void WavHeaderWriter::zeros(size_t count)
{
    std::memset(header_.bytes.data() + header_.length, 0, count);
    header_.length += count;
}

void WavHeaderWriter::patchU32(size_t offset, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i) {
        // Writes the value in the same little-endian order as u32, but in place, without moving
        // the header length.
        header_.bytes[offset + i] = static_cast<uint8_t>((value >> (8 * i)) & 0xff);
    }
}

WavHeader buildWavHeader(const Codec &codec, bool annotation, uint32_t dataBytes,
                         uint32_t sampleCount)
{
    WavHeader header;
    WavHeaderWriter out(header);
    out.tag("RIFF");
    // RIFF size placeholder, patched at offset 4 once the header is complete.
    out.u32(0);
    out.tag("WAVE");
    writeFormat(out, codec);
    if (codec.factSamplesPerBlock() != 0) {
        out.tag("fact");
        out.u32(4);
        out.u32(sampleCount);
    }
    // The annotation chunk needs both the caller's request and a codec that takes it; otherwise
    // the request is ignored.
    if (annotation && codec.takesAnnotation()) {
        writeAnnotation(out);
    }
    out.tag("data");
    out.u32(dataBytes);
    // Example: a 46-byte PCM header followed by 641 data bytes gives 46 - 8 + 641 + 1 pad byte =
    // 680.
    out.patchU32(4, static_cast<uint32_t>(out.length()) - 8 + dataBytes + riffPadBytes(dataBytes));
    return header;
}

} // namespace vbx::media
