/*
 * Tests of the codec table, the OKI, GSM and MS ADPCM encoders, and the WAV tag lookups. Each test
 * encodes a generated test signal and checks sizes, header bytes, sentinel bytes or
 * signal-to-noise ratio, not exact encoded output.
 */
#include "codec.h"
#include "g711.h"
#include "media_test_util.h"
#include "ms_adpcm.h"
#include "oki_adpcm.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vbx::media {
namespace {

TEST(CodecTable, BlockSizesAndWavLayouts)
{
    struct Row {
        uint32_t id;
        size_t samples;
        size_t bytes;
        bool wav;
        uint16_t wavTag;
    };
    // Codec 3 has no WAV layout and tag 0; tag 0 is also among the foreign tags below, so it must
    // not lead back to codec 3.
    const Row rows[] = {{0, 320, 640, true, 1},  {1, 320, 320, true, 6}, {2, 320, 320, true, 7},
                        {3, 320, 160, false, 0}, {6, 500, 256, true, 2}, {7, 320, 65, true, 49}};
    for (const auto &row : rows) {
        const Codec *codec = findCodec(row.id);
        ASSERT_NE(codec, nullptr) << row.id;
        EXPECT_EQ(codec->samplesPerBlock(), row.samples);
        EXPECT_EQ(codec->bytesPerBlock(), row.bytes);
        EXPECT_EQ(codec->hasWavLayout(), row.wav);
        EXPECT_EQ(codec->wav().tag, row.wavTag);
        if (row.wav) {
            EXPECT_EQ(findCodecByWavTag(row.wavTag), codec) << row.wavTag;
        }
    }
    for (uint32_t missing : {4u, 5u, 8u, 0x0fffu}) {
        EXPECT_EQ(findCodec(missing), nullptr) << missing;
    }
    for (uint16_t foreignTag : {0, 3, 17, 0xfffe}) {
        EXPECT_EQ(findCodecByWavTag(foreignTag), nullptr) << foreignTag;
    }
}

TEST(OkiAdpcm, RoundTripFollowsTheSignal)
{
    const auto input = test::testSignal(8000);
    // Two 4-bit codes per byte, so the output is half the sample count.
    std::vector<uint8_t> encoded(input.size() / 2);
    OkiAdpcmState encoder;
    okiEncode(encoder, input.data(), input.size(), encoded.data());
    std::vector<int16_t> decoded(input.size());
    OkiAdpcmState decoder;
    okiDecode(decoder, encoded.data(), encoded.size(), decoded.data());
    // Matching end states show that encoder and decoder track the same predictor.
    EXPECT_EQ(encoder.predictor, decoder.predictor);
    EXPECT_EQ(encoder.stepIndex, decoder.stepIndex);
    EXPECT_GT(test::snrDb(input, decoded, 400), 22.0);
}

TEST(OkiAdpcm, FirstSampleCodes)
{
    // Predictor 0, step 16: sample 1600 >> 4 = 100 sets all magnitude bits.
    const int16_t samples[2] = {1600, -1600};
    uint8_t byte = 0;
    OkiAdpcmState state;
    okiEncode(state, samples, 2, &byte);
    // The first sample goes in the high nibble; the second, being negative, sets the sign bit of
    // the low one.
    EXPECT_EQ(byte >> 4, 0x7);
    EXPECT_EQ(byte & 0x0f, 0xf);
}

TEST(GsmEncoder, Wav49FramesAre32Then33Bytes)
{
    const Codec &gsm = *findCodec(7);
    ChannelEncoder encoder;
    ASSERT_TRUE(encoder.canEncode(gsm));
    encoder.start();
    const auto input = test::testSignal(320 * 3);
    uint8_t block[66];
    for (int round = 0; round < 3; ++round) {
        // 0xa5 fills byte 65 as a sentinel; three rounds cover both frame sizes, 32 + 33 = 65
        // bytes per block.
        std::memset(block, 0xa5, sizeof block);
        encoder.encode(gsm, input.data() + 320 * round, block);
        EXPECT_EQ(block[65], 0xa5) << "wrote past the 65-byte block";
    }
}

TEST(MsAdpcm, BlockHeaderCarriesPredictorStepAndFirstSamples)
{
    const auto input = test::testSignal(1000);
    MsAdpcmState state;
    uint8_t block[256];
    msAdpcmEncodeBlock(state, input.data(), block);
    // Header, little-endian: byte 0 the predictor index (0 to 6), bytes 1–2 the step, 3–4 the
    // second sample, 5–6 the first.
    EXPECT_LE(block[0], 6);
    const int step = block[1] | (block[2] << 8);
    EXPECT_GE(step, 16);
    EXPECT_EQ(static_cast<int16_t>(block[3] | (block[4] << 8)), input[1]);
    EXPECT_EQ(static_cast<int16_t>(block[5] | (block[6] << 8)), input[0]);
    EXPECT_GT(state.step, 16);
    // The next 500-sample block reuses the state, so its header step starts from the step the
    // first block ended with.
    msAdpcmEncodeBlock(state, input.data() + 500, block);
    EXPECT_GT(block[1] | (block[2] << 8), 16) << "the step carries over";
}

} // namespace
} // namespace vbx::media
