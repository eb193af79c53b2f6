#include "codec.h"
#include "g711.h"
#include "gain_stage.h"
#include "media_test_util.h"
#include "record_file.h"
#include "wav_header.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vbx::media {
namespace {

std::string tempPath(const std::string &name)
{
    return (testing::TempDir() + "media_" + std::to_string(::getpid()) + "_" + name);
}

std::vector<uint8_t> readBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t u32At(const std::vector<uint8_t> &b, size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t u16At(const std::vector<uint8_t> &b, size_t at)
{
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
std::string tagAt(const std::vector<uint8_t> &b, size_t at)
{
    return std::string(b.begin() + at, b.begin() + at + 4);
}

struct SoundFile {
    SF_INFO info{};
    std::vector<int16_t> samples;
    bool opened = false;
};

SoundFile readWithSndfile(const std::string &path)
{
    SoundFile result;
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &result.info);
    if (!file) {
        return result;
    }
    result.opened = true;
    result.samples.resize(static_cast<size_t>(result.info.frames));
    result.samples.resize(
        static_cast<size_t>(sf_read_short(file, result.samples.data(), result.info.frames)));
    sf_close(file);
    return result;
}

// Records `samples` (a whole number of blocks) through the encoder into a file.
void recordSamples(const std::string &path, const CodecInfo &codec, bool wav, bool annotation,
                   const std::vector<int16_t> &samples)
{
    ChannelEncoder encoder;
    encoder.start();
    RecordFile file;
    ASSERT_TRUE(file.create(path, wav, codec, annotation));
    uint8_t block[kMaxBlockBytes];
    uint32_t tick = 0;
    for (size_t at = 0; at + codec.samplesPerBlock <= samples.size(); at += codec.samplesPerBlock) {
        encoder.encode(codec, samples.data() + at, block);
        ASSERT_TRUE(file.appendBlock(block, codec.bytesPerBlock, tick += 40));
    }
    ASSERT_TRUE(file.close());
}

// The fmt fields of each layout, offset by offset.
struct LayoutCase {
    uint32_t codec;
    bool annotation;
    size_t headerBytes;
    uint32_t fmtSize;
    uint16_t formatTag;
    uint32_t bytesPerSecond;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
    int sndfileSubtype;
};

const LayoutCase kLayouts[] = {
    {0, false, 46, 18, 1, 16000, 2, 16, 0, SF_FORMAT_PCM_16},
    {1, false, 58, 18, 6, 8000, 1, 8, 0, SF_FORMAT_ALAW},
    {2, false, 58, 18, 7, 8000, 1, 8, 0, SF_FORMAT_ULAW},
    {0, true, 46 + 620, 18, 1, 16000, 2, 16, 0, SF_FORMAT_PCM_16},
    {1, true, 678, 18, 6, 8000, 1, 8, 0, SF_FORMAT_ALAW},
    {2, true, 678, 18, 7, 8000, 1, 8, 0, SF_FORMAT_ULAW},
    {6, false, 90, 50, 2, 4096, 256, 4, 32, SF_FORMAT_MS_ADPCM},
    {7, false, 60, 20, 49, 1625, 65, 0, 2, SF_FORMAT_GSM610},
};

TEST(WavLayout, HeadersFieldByFieldAndReadableByLibsndfile)
{
    initG711Tables();
    for (const auto &layout : kLayouts) {
        SCOPED_TRACE("codec " + std::to_string(layout.codec) + (layout.annotation ? " vlog" : ""));
        const CodecInfo &codec = *findCodec(layout.codec);
        // An even block count: libsndfile rounds an odd data chunk up to even
        // and then counts one GSM block too many.
        const size_t blocks = 4;
        const auto input = test::testSignal(codec.samplesPerBlock * blocks);
        const std::string path = tempPath("layout.wav");
        recordSamples(path, codec, true, layout.annotation, input);
        const auto bytes = readBytes(path);
        const uint32_t dataBytes = static_cast<uint32_t>(codec.bytesPerBlock * blocks);
        ASSERT_EQ(bytes.size(), layout.headerBytes + dataBytes);

        EXPECT_EQ(tagAt(bytes, 0), "RIFF");
        EXPECT_EQ(u32At(bytes, 4), layout.headerBytes - 8 + dataBytes);
        EXPECT_EQ(tagAt(bytes, 8), "WAVE");
        EXPECT_EQ(tagAt(bytes, 12), "fmt ");
        EXPECT_EQ(u32At(bytes, 16), layout.fmtSize);
        EXPECT_EQ(u16At(bytes, 20), layout.formatTag);
        EXPECT_EQ(u16At(bytes, 22), 1);
        EXPECT_EQ(u32At(bytes, 24), 8000u);
        EXPECT_EQ(u32At(bytes, 28), layout.bytesPerSecond);
        EXPECT_EQ(u16At(bytes, 32), layout.blockAlign);
        EXPECT_EQ(u16At(bytes, 34), layout.bitsPerSample);
        EXPECT_EQ(u16At(bytes, 36), layout.extraSize);
        size_t next = 38;
        if (layout.codec == 6) {
            EXPECT_EQ(u16At(bytes, 38), 500);
            EXPECT_EQ(u16At(bytes, 40), 7);
            const int16_t pairs[14] = {256, 0,   512, -256, 0,    0,   192,
                                       64,  240, 0,   460,  -208, 392, -232};
            for (int i = 0; i < 14; ++i) {
                EXPECT_EQ(static_cast<int16_t>(u16At(bytes, 42 + 2 * i)), pairs[i]);
            }
            next = 70;
        } else if (layout.codec == 7) {
            EXPECT_EQ(u16At(bytes, 38), 320);
            next = 40;
        }
        if (layout.codec != 0) {
            EXPECT_EQ(tagAt(bytes, next), "fact");
            EXPECT_EQ(u32At(bytes, next + 4), 4u);
            const uint32_t perBlock = layout.codec == 6 ? 500 : (layout.codec == 7 ? 320 : 320);
            EXPECT_EQ(u32At(bytes, next + 8), perBlock * blocks);
            next += 12;
        }
        if (layout.annotation) {
            EXPECT_EQ(tagAt(bytes, next), "vlog");
            EXPECT_EQ(u32At(bytes, next + 4), 612u);
            EXPECT_EQ(u16At(bytes, next + 8), 0);
            size_t slot = next + 10;
            for (int size : {4, 16, 16, 254, 128, 128, 64}) {
                EXPECT_EQ(bytes[slot], size);
                for (int i = 1; i < size; ++i) {
                    ASSERT_EQ(bytes[slot + i], 0);
                }
                slot += static_cast<size_t>(size);
            }
            next += 620;
        }
        EXPECT_EQ(tagAt(bytes, next), "data");
        EXPECT_EQ(u32At(bytes, next + 4), dataBytes);
        EXPECT_EQ(next + 8, layout.headerBytes);

        const SoundFile sound = readWithSndfile(path);
        ASSERT_TRUE(sound.opened) << sf_strerror(nullptr);
        EXPECT_EQ(sound.info.format, SF_FORMAT_WAV | layout.sndfileSubtype);
        EXPECT_EQ(sound.info.samplerate, 8000);
        EXPECT_EQ(sound.info.channels, 1);
        EXPECT_EQ(sound.info.frames, static_cast<sf_count_t>(input.size()));
        std::remove(path.c_str());
    }
}

TEST(WavLayout, BoundaryFiguresOfTheFormats)
{
    initG711Tables();
    const std::string path = tempPath("figures.wav");
    // One second of A-law: 58 + 8000 bytes.
    recordSamples(path, *findCodec(1), true, false, test::testSignal(8000));
    auto bytes = readBytes(path);
    EXPECT_EQ(bytes.size(), 8058u);
    EXPECT_EQ(u32At(bytes, 4), 8050u);
    EXPECT_EQ(u32At(bytes, 46), 8000u);
    EXPECT_EQ(u32At(bytes, 54), 8000u);
    // Three Microsoft ADPCM blocks: RIFF size 850.
    recordSamples(path, *findCodec(6), true, false, test::testSignal(1500));
    bytes = readBytes(path);
    EXPECT_EQ(bytes.size(), 90u + 768u);
    EXPECT_EQ(u32At(bytes, 4), 850u);
    // OKI ADPCM is raw only: 160 bytes per block, no header.
    recordSamples(path, *findCodec(3), false, false, test::testSignal(640));
    EXPECT_EQ(readBytes(path).size(), 320u);
    std::remove(path.c_str());
}

TEST(WavLayout, DecodedAudioMatchesWhatWasEncoded)
{
    initG711Tables();
    const auto input = test::testSignal(8000 * 2);
    struct Expectation {
        uint32_t codec;
        double minSnrDb; // 0: bit-exact
    };
    const Expectation expectations[] = {{0, 0}, {1, 0}, {2, 0}, {6, 20.0}, {7, 8.0}};
    for (const auto &e : expectations) {
        SCOPED_TRACE("codec " + std::to_string(e.codec));
        const CodecInfo &codec = *findCodec(e.codec);
        const std::string path = tempPath("decode.wav");
        const size_t usable = input.size() / codec.samplesPerBlock * codec.samplesPerBlock;
        recordSamples(path, codec, true, false, input);
        const SoundFile sound = readWithSndfile(path);
        ASSERT_TRUE(sound.opened);
        ASSERT_EQ(sound.samples.size(), usable);
        if (e.minSnrDb == 0) {
            for (size_t i = 0; i < usable; ++i) {
                int16_t expected = input[i];
                if (e.codec == 1) {
                    expected = alawToLinear(linearToAlaw(input[i]));
                } else if (e.codec == 2) {
                    expected = ulawToLinear(linearToUlaw(input[i]));
                }
                ASSERT_EQ(sound.samples[i], expected) << i;
            }
        } else {
            EXPECT_GT(test::snrDb(input, sound.samples, 320), e.minSnrDb);
        }
        std::remove(path.c_str());
    }
}

TEST(RecordFile, KilledWriterLeavesAPlayableFileMissingAtMostASecond)
{
    initG711Tables();
    const std::string path = tempPath("killed.wav");
    const CodecInfo &codec = *findCodec(1);
    constexpr int kBlocks = 130; // 5.2 s at 40 ms per block
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ChannelEncoder encoder;
        encoder.start();
        RecordFile file;
        if (!file.create(path, true, codec, false)) {
            ::_exit(3);
        }
        const auto input = test::testSignal(320);
        uint8_t block[kMaxBlockBytes];
        uint32_t tick = 1000;
        for (int i = 0; i < kBlocks; ++i) {
            encoder.encode(codec, input.data(), block);
            file.appendBlock(block, codec.bytesPerBlock, tick += 40);
        }
        ::raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    const SoundFile sound = readWithSndfile(path);
    ASSERT_TRUE(sound.opened);
    EXPECT_EQ(sound.info.format, SF_FORMAT_WAV | SF_FORMAT_ALAW);
    EXPECT_LE(sound.info.frames, kBlocks * 320);
    EXPECT_GE(sound.info.frames, kBlocks * 320 - 8000);
    EXPECT_EQ(sound.info.frames % 320, 0);
    std::remove(path.c_str());
}

TEST(RecordFile, WriteErrorStopsCountingAndCloseLeavesAValidHeader)
{
    initG711Tables();
    const std::string path = tempPath("full.wav");
    const CodecInfo &codec = *findCodec(1);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 58 + 10 * 320 + 100; // room for ten blocks and a part of the next
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);

    ChannelEncoder encoder;
    encoder.start();
    RecordFile file;
    ASSERT_TRUE(file.create(path, true, codec, false));
    const auto input = test::testSignal(320);
    uint8_t block[kMaxBlockBytes];
    int written = 0;
    bool failed = false;
    for (int i = 0; i < 20 && !failed; ++i) {
        encoder.encode(codec, input.data(), block);
        if (file.appendBlock(block, codec.bytesPerBlock, 40u * static_cast<uint32_t>(i))) {
            ++written;
        } else {
            failed = true;
        }
    }
    const bool closed = file.close();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_TRUE(failed);
    EXPECT_EQ(written, 10);
    EXPECT_TRUE(closed);
    const SoundFile sound = readWithSndfile(path);
    ASSERT_TRUE(sound.opened);
    EXPECT_EQ(sound.info.frames, 10 * 320);
    std::remove(path.c_str());
}

TEST(RecordFile, CreateFailsForAnUnwritablePath)
{
    RecordFile file;
    EXPECT_FALSE(file.create(tempPath("missing-dir/x.wav"), true, *findCodec(1), false));
    EXPECT_FALSE(file.isOpen());
}

} // namespace
} // namespace vbx::media
