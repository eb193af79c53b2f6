// Field-by-field check of the WAV headers this library writes, against the
// layouts as specified for each codec (written out here, not taken from the
// writer).
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vbx::media::test {

struct WavLayout {
    uint32_t codec;
    size_t headerBytes; // without the "vlog" chunk
    uint32_t fmtSize;
    uint16_t formatTag;
    uint32_t bytesPerSecond;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
    size_t blockBytes;
    uint32_t samplesPerBlock;
    int sndfileSubtype;
};

inline constexpr WavLayout kWavLayouts[] = {
    {0, 46, 18, 1, 16000, 2, 16, 0, 640, 320, SF_FORMAT_PCM_16},
    {1, 58, 18, 6, 8000, 1, 8, 0, 320, 320, SF_FORMAT_ALAW},
    {2, 58, 18, 7, 8000, 1, 8, 0, 320, 320, SF_FORMAT_ULAW},
    {6, 90, 50, 2, 4096, 256, 4, 32, 256, 500, SF_FORMAT_MS_ADPCM},
    {7, 60, 20, 49, 1625, 65, 0, 2, 65, 320, SF_FORMAT_GSM610},
};

inline const WavLayout &wavLayoutOf(uint32_t codec)
{
    for (const auto &layout : kWavLayouts) {
        if (layout.codec == codec) {
            return layout;
        }
    }
    return kWavLayouts[0];
}

inline uint32_t leU32(const std::vector<uint8_t> &b, size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
inline uint16_t leU16(const std::vector<uint8_t> &b, size_t at)
{
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
inline std::string tagAt(const std::vector<uint8_t> &b, size_t at)
{
    return std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4);
}

// Checks every header field of a file of whole blocks (and the pad byte that
// follows odd data); returns its data bytes.
inline size_t expectWavLayout(const std::vector<uint8_t> &bytes, uint32_t codec, bool annotation)
{
    const WavLayout &layout = wavLayoutOf(codec);
    const size_t headerBytes = layout.headerBytes + (annotation ? 620 : 0);
    if (bytes.size() < headerBytes) {
        ADD_FAILURE() << "shorter than its header: " << bytes.size();
        return 0;
    }
    const size_t afterHeader = bytes.size() - headerBytes;
    const uint32_t blocks = static_cast<uint32_t>(afterHeader / layout.blockBytes);
    const size_t dataBytes = blocks * layout.blockBytes;
    const size_t pad = dataBytes & 1;
    EXPECT_EQ(afterHeader, dataBytes + pad) << "whole blocks, and a pad byte after odd data";
    if (pad != 0) {
        EXPECT_EQ(bytes.back(), 0) << "pad byte";
    }

    EXPECT_EQ(tagAt(bytes, 0), "RIFF");
    EXPECT_EQ(leU32(bytes, 4), headerBytes - 8 + dataBytes + pad);
    EXPECT_EQ(tagAt(bytes, 8), "WAVE");
    EXPECT_EQ(tagAt(bytes, 12), "fmt ");
    EXPECT_EQ(leU32(bytes, 16), layout.fmtSize);
    EXPECT_EQ(leU16(bytes, 20), layout.formatTag);
    EXPECT_EQ(leU16(bytes, 22), 1);
    EXPECT_EQ(leU32(bytes, 24), 8000u);
    EXPECT_EQ(leU32(bytes, 28), layout.bytesPerSecond);
    EXPECT_EQ(leU16(bytes, 32), layout.blockAlign);
    EXPECT_EQ(leU16(bytes, 34), layout.bitsPerSample);
    EXPECT_EQ(leU16(bytes, 36), layout.extraSize);
    size_t next = 38;
    if (codec == 6) {
        EXPECT_EQ(leU16(bytes, 38), 500);
        EXPECT_EQ(leU16(bytes, 40), 7);
        const int16_t pairs[14] = {256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232};
        for (int i = 0; i < 14; ++i) {
            EXPECT_EQ(static_cast<int16_t>(leU16(bytes, 42 + 2 * static_cast<size_t>(i))),
                      pairs[i]);
        }
        next = 70;
    } else if (codec == 7) {
        EXPECT_EQ(leU16(bytes, 38), 320);
        next = 40;
    }
    if (codec != 0) {
        EXPECT_EQ(tagAt(bytes, next), "fact");
        EXPECT_EQ(leU32(bytes, next + 4), 4u);
        EXPECT_EQ(leU32(bytes, next + 8), blocks * layout.samplesPerBlock);
        next += 12;
    }
    if (annotation) {
        EXPECT_EQ(tagAt(bytes, next), "vlog");
        EXPECT_EQ(leU32(bytes, next + 4), 612u);
        EXPECT_EQ(leU16(bytes, next + 8), 0);
        size_t slot = next + 10;
        for (int size : {4, 16, 16, 254, 128, 128, 64}) {
            EXPECT_EQ(bytes[slot], size);
            for (int i = 1; i < size; ++i) {
                EXPECT_EQ(bytes[slot + static_cast<size_t>(i)], 0);
            }
            slot += static_cast<size_t>(size);
        }
        next += 620;
    }
    EXPECT_EQ(tagAt(bytes, next), "data");
    EXPECT_EQ(leU32(bytes, next + 4), dataBytes);
    EXPECT_EQ(next + 8, headerBytes);
    return dataBytes;
}

} // namespace vbx::media::test
