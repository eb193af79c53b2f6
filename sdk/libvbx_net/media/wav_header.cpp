#include "wav_header.h"

#include <cstring>

namespace vbx::media {
namespace {

constexpr uint32_t kSampleRate = 8000;
constexpr uint32_t kAnnotationPayloadBytes = 612;
constexpr std::array<uint8_t, 7> kAnnotationSlotBytes = {4, 16, 16, 254, 128, 128, 64};

class HeaderBuilder {
public:
    explicit HeaderBuilder(WavHeader &header) : header_(header) {}

    void tag(const char (&text)[5]) { bytes(text, 4); }
    void u16(uint32_t value)
    {
        put(static_cast<uint8_t>(value & 0xff));
        put(static_cast<uint8_t>((value >> 8) & 0xff));
    }
    void u32(uint32_t value)
    {
        u16(value & 0xffff);
        u16(value >> 16);
    }
    void bytes(const void *data, size_t count)
    {
        std::memcpy(header_.bytes.data() + header_.length, data, count);
        header_.length += count;
    }
    void zeros(size_t count)
    {
        std::memset(header_.bytes.data() + header_.length, 0, count);
        header_.length += count;
    }
    void put(uint8_t value) { header_.bytes[header_.length++] = value; }
    // Writes the RIFF size once the layout is complete.
    void patchRiffSize(uint32_t dataBytes)
    {
        const uint32_t size = static_cast<uint32_t>(header_.length) - 8 + dataBytes;
        for (int i = 0; i < 4; ++i) {
            header_.bytes[4 + i] = static_cast<uint8_t>((size >> (8 * i)) & 0xff);
        }
    }

private:
    WavHeader &header_;
};

void writeAnnotation(HeaderBuilder &out)
{
    out.tag("vlog");
    out.u32(kAnnotationPayloadBytes);
    out.u16(0);
    for (const uint8_t slotBytes : kAnnotationSlotBytes) {
        out.put(slotBytes);
        out.put(0); // text length: this library writes empty slots
        out.zeros(slotBytes - 2u);
    }
}

} // namespace

WavHeader buildWavHeader(const CodecInfo &codec, bool annotation, uint32_t dataBytes,
                         uint32_t sampleCount)
{
    WavHeader header;
    HeaderBuilder out(header);
    out.tag("RIFF");
    out.u32(0);
    out.tag("WAVE");
    out.tag("fmt ");
    switch (codec.id) {
    case 6:
        out.u32(50);
        out.u16(2);
        out.u16(1);
        out.u32(kSampleRate);
        out.u32(4096);
        out.u16(static_cast<uint32_t>(kMsAdpcmBlockBytes));
        out.u16(4);
        out.u16(32);
        out.u16(static_cast<uint32_t>(kMsAdpcmSamplesPerBlock));
        out.u16(static_cast<uint32_t>(kMsAdpcmCoefficients.size()));
        for (const auto &pair : kMsAdpcmCoefficients) {
            out.u16(static_cast<uint16_t>(pair.first));
            out.u16(static_cast<uint16_t>(pair.second));
        }
        break;
    case 7:
        out.u32(20);
        out.u16(49);
        out.u16(1);
        out.u32(kSampleRate);
        out.u32(1625);
        out.u16(65);
        out.u16(0);
        out.u16(2);
        out.u16(320);
        break;
    default: {
        const bool pcm = codec.id == 0;
        out.u32(18);
        out.u16(pcm ? 1 : (codec.id == 1 ? 6 : 7));
        out.u16(1);
        out.u32(kSampleRate);
        out.u32(pcm ? 16000 : 8000);
        out.u16(pcm ? 2 : 1);
        out.u16(pcm ? 16 : 8);
        out.u16(0);
        break;
    }
    }
    if (codec.samplesCountedPerBlock != 0) {
        out.tag("fact");
        out.u32(4);
        out.u32(sampleCount);
    }
    if (annotation && codec.id <= 2) {
        writeAnnotation(out);
    }
    out.tag("data");
    out.u32(dataBytes);
    out.patchRiffSize(dataBytes);
    return header;
}

} // namespace vbx::media
