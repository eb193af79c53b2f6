/*
 * Tests the recording file writer by encoding test signals block by block through ChannelEncoder
 * into RecordFile, then checking the written bytes. The checks compare whole files against fixed
 * checksums, read WAV headers field by field, decode the files with libsndfile, and set GSM
 * framing against a file libsndfile writes itself. Further cases kill the writer mid-recording,
 * hit a file-size limit mid-write and create under a missing directory. recordSamples drives the
 * create, appendBlock, close order that every test relies on, and the local helpers read results
 * back as raw bytes or as libsndfile samples.
 */
#include "codec.h"
#include "g711.h"
#include "gain_stage.h"
#include "media_test_util.h"
#include "record_file.h"
#include "wav_header.h"
#include "wav_layout_check.h"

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

// Paths sit under the gtest temp directory with the process id in the name, so runs in parallel
// processes do not overwrite each other's files.
std::string tempPath(const std::string &name)
{
    return (testing::TempDir() + "media_" + std::to_string(::getpid()) + "_" + name);
}

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector.
std::vector<uint8_t> readBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Little-endian 32-bit read with no bounds check, so at + 3 must be inside b; bytes 72 1F 00 00
// give 0x1F72 = 8050.
uint32_t u32At(const std::vector<uint8_t> &b, size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// opened stays false when libsndfile could not open the file, and samples then stay empty.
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
    // Sized for the frame count first, then shrunk to what sf_read_short actually returned; for
    // these mono files one frame is one sample.
    result.samples.resize(static_cast<size_t>(result.info.frames));
    result.samples.resize(
        static_cast<size_t>(sf_read_short(file, result.samples.data(), result.info.frames)));
    sf_close(file);
    return result;
}

// Records `samples` (a whole number of blocks) through the encoder into a file.
void recordSamples(const std::string &path, const Codec &codec, bool wav, bool annotation,
                   const std::vector<int16_t> &samples)
{
    // The encoder is started before its first encode call.
    ChannelEncoder encoder;
    encoder.start();
    RecordFile file;
    ASSERT_TRUE(file.create(path, wav, codec, annotation));
    uint8_t block[kMaxBlockBytes];
    // Each block is stamped 40 ms after the previous one, the first at 40.
    uint32_t tick = 0;
    // Only whole blocks are written; a trailing partial block of samples is dropped.
    for (size_t at = 0; at + codec.samplesPerBlock() <= samples.size();
         at += codec.samplesPerBlock()) {
        encoder.encode(codec, samples.data() + at, block);
        ASSERT_TRUE(file.appendBlock(block, codec.bytesPerBlock(), tick += 40));
    }
    ASSERT_TRUE(file.close());
}

// 64-bit FNV-1a: XOR each byte into the hash, then multiply by the FNV prime, so both byte values
// and their order change the result.
uint64_t fnv1a(const std::vector<uint8_t> &bytes)
{
    uint64_t hash = 0xcbf29ce484222325u;
    for (const uint8_t byte : bytes) {
        hash = (hash ^ byte) * 0x100000001b3u;
    }
    return hash;
}

// The exact bytes each format writes for a fixed signal, as checksums: any
// change to a header field, the encoders or the block framing shows here.
TEST(RecordFile, BytesOfEveryFormatStayAsTheyWere)
{
    // The G.711 tables are set up before any A-law or µ-law encoding.
    initG711Tables();
    struct Row {
        uint32_t codec;
        bool wav;
        bool annotation;
        uint64_t checksum;
    };
    // GSM's five blocks are followed by the pad byte.
    const Row rows[] = {
        {0, true, false, 18308041489652163763u},  {1, true, false, 993365564868697894u},
        {2, true, false, 16174016957638809864u},  {6, true, false, 7206849780894191330u},
        {7, true, false, 3421638084175697729u},   {0, true, true, 6264625053084543082u},
        {1, true, true, 9239500904596056832u},    {2, true, true, 14752179655133168718u},
        {0, false, false, 3329913912933690499u},  {1, false, false, 3340846172761188401u},
        {2, false, false, 12855649960418958314u}, {3, false, false, 5756183512141848993u},
        {6, false, false, 3418911651194032487u},  {7, false, false, 1612810730810463115u},
    };
    const std::string path = tempPath("checksum.wav");
    for (const auto &row : rows) {
        const Codec &codec = *findCodec(row.codec);
        // An odd number of blocks: an odd-sized GSM data chunk is the case to keep.
        recordSamples(path, codec, row.wav, row.annotation,
                      test::testSignal(codec.samplesPerBlock() * 5));
        // Any intended change to the written bytes makes the matching row fail, and its checksum
        // then has to be replaced with the new value.
        EXPECT_EQ(fnv1a(readBytes(path)), row.checksum)
            << "codec " << row.codec << (row.wav ? " wav" : " raw")
            << (row.annotation ? " vlog" : "");
    }
    std::remove(path.c_str());
}

TEST(WavLayout, HeadersFieldByFieldAndReadableByLibsndfile)
{
    initG711Tables();
    for (const auto &layout : test::kWavLayouts) {
        for (const bool annotation : {false, true}) {
            if (annotation && layout.codec > 2) {
                continue; // the annotation chunk is only written for codecs 0, 1, 2
            }
            SCOPED_TRACE("codec " + std::to_string(layout.codec) + (annotation ? " vlog" : ""));
            const Codec &codec = *findCodec(layout.codec);
            // An even block count: libsndfile rounds an odd data chunk up to even
            // and then counts one GSM block too many.
            const size_t blocks = 4;
            const auto input = test::testSignal(codec.samplesPerBlock() * blocks);
            const std::string path = tempPath("layout.wav");
            recordSamples(path, codec, true, annotation, input);
            const auto bytes = readBytes(path);
            // expectWavLayout returns the data chunk size, which must be exactly four blocks'
            // worth of bytes.
            EXPECT_EQ(test::expectWavLayout(bytes, layout.codec, annotation),
                      codec.bytesPerBlock() * blocks);

            const SoundFile sound = readWithSndfile(path);
            ASSERT_TRUE(sound.opened) << sf_strerror(nullptr);
            EXPECT_EQ(sound.info.format, SF_FORMAT_WAV | layout.sndfileSubtype);
            EXPECT_EQ(sound.info.samplerate, 8000);
            EXPECT_EQ(sound.info.channels, 1);
            // The frame count must equal the input length, so libsndfile sees no lost or extra
            // samples.
            EXPECT_EQ(sound.info.frames, static_cast<sf_count_t>(input.size()));
            std::remove(path.c_str());
        }
    }
    // Mode bit 14 on codec 6 or 7 writes no annotation chunk.
    const std::string path = tempPath("noannotation.wav");
    recordSamples(path, *findCodec(7), true, true, test::testSignal(640));
    test::expectWavLayout(readBytes(path), 7, false);
    std::remove(path.c_str());
}

TEST(WavLayout, BoundaryFiguresOfTheFormats)
{
    initG711Tables();
    const std::string path = tempPath("figures.wav");
    // One second of A-law: 58 + 8000 bytes.
    recordSamples(path, *findCodec(1), true, false, test::testSignal(8000));
    auto bytes = readBytes(path);
    // 58 header bytes plus 8000 data bytes.
    EXPECT_EQ(bytes.size(), 8058u);
    // The RIFF size counts everything after its own 8-byte header: 8058 - 8 = 8050.
    EXPECT_EQ(u32At(bytes, 4), 8050u);
    EXPECT_EQ(u32At(bytes, 46), 8000u);
    // Offset 54 is the data chunk size, the last header field before the data at 58; the field at
    // 46 must hold the same 8000, since one A-law byte is one sample.
    EXPECT_EQ(u32At(bytes, 54), 8000u);
    // Three Microsoft ADPCM blocks: RIFF size 850.
    recordSamples(path, *findCodec(6), true, false, test::testSignal(1500));
    bytes = readBytes(path);
    // 1500 samples make three blocks of 500, at 256 bytes each (768), behind a 90-byte header; 858
    // - 8 = 850.
    EXPECT_EQ(bytes.size(), 90u + 768u);
    EXPECT_EQ(u32At(bytes, 4), 850u);
    // OKI ADPCM is raw only: 160 bytes per block, no header.
    recordSamples(path, *findCodec(3), false, false, test::testSignal(640));
    // 640 samples make two blocks of 160 bytes, so 320 bytes with no header at all.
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
    const Expectation expectations[] = {{0, 0}, {1, 0}, {2, 0}, {6, 26.0}, {7, 18.0}};
    for (const auto &e : expectations) {
        SCOPED_TRACE("codec " + std::to_string(e.codec));
        const Codec &codec = *findCodec(e.codec);
        const std::string path = tempPath("decode.wav");
        // Rounded down to whole blocks, the same way recordSamples drops a partial tail.
        const size_t usable = input.size() / codec.samplesPerBlock() * codec.samplesPerBlock();
        recordSamples(path, codec, true, false, input);
        const SoundFile sound = readWithSndfile(path);
        ASSERT_TRUE(sound.opened);
        ASSERT_EQ(sound.samples.size(), usable);
        // The two G.711 codecs must match the input after their own round trip, and codec 0 must
        // match it unchanged; the lossy codecs only have to reach their SNR floor.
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

// libsndfile's own GSM file of the same samples is the reference for the RIFF
// framing: an odd data chunk is followed by a zero pad byte that the RIFF size
// counts and the data size does not.
TEST(RecordFile, OddGsmDataEndsWithThePadByteLikeLibsndfilesOwnFile)
{
    const Codec &gsm = *findCodec(7);
    // Both odd and even block counts are covered, since only an odd count needs the pad byte.
    for (const size_t blocks : {1u, 5u, 6u}) {
        SCOPED_TRACE(std::to_string(blocks) + " blocks");
        const auto input = test::testSignal(gsm.samplesPerBlock() * blocks);
        const std::string ours = tempPath("gsm_ours.wav");
        recordSamples(ours, gsm, true, false, input);
        const std::string theirs = tempPath("gsm_sndfile.wav");
        SF_INFO format{};
        format.samplerate = 8000;
        format.channels = 1;
        format.format = SF_FORMAT_WAV | SF_FORMAT_GSM610;
        SNDFILE *writer = sf_open(theirs.c_str(), SFM_WRITE, &format);
        ASSERT_NE(writer, nullptr) << sf_strerror(nullptr);
        // The file is mono, so the frame count passed is the sample count.
        sf_writef_short(writer, input.data(), static_cast<sf_count_t>(input.size()));
        sf_close(writer);

        const auto bytes = readBytes(ours);
        const auto reference = readBytes(theirs);
        // Equal sizes mean our file also carries the pad byte that libsndfile adds.
        ASSERT_EQ(bytes.size(), reference.size());
        EXPECT_EQ(u32At(bytes, 4), u32At(reference, 4)) << "RIFF size";
        EXPECT_EQ(u32At(bytes, 56), u32At(reference, 56)) << "data size";
        // The data size counts 65 bytes per block and leaves out the pad.
        EXPECT_EQ(u32At(bytes, 56), 65 * blocks);
        if (blocks % 2 == 1) {
            EXPECT_EQ(bytes.back(), 0) << "pad byte";
        }
        EXPECT_EQ(test::expectWavLayout(bytes, 7, false), 65 * blocks);
        // libsndfile counts an odd GSM data chunk one block long, its own too.
        EXPECT_EQ(readWithSndfile(ours).info.frames, readWithSndfile(theirs).info.frames);
        std::remove(ours.c_str());
        std::remove(theirs.c_str());
    }
}

TEST(RecordFile, KilledWriterLeavesAPlayableFileMissingAtMostASecond)
{
    initG711Tables();
    const std::string path = tempPath("killed.wav");
    const Codec &codec = *findCodec(1);
    constexpr int kBlocks = 130; // 5.2 s at 40 ms per block
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child records and is then killed, so the file is never closed and close never finalizes
    // it.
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
            file.appendBlock(block, codec.bytesPerBlock(), tick += 40);
        }
        ::raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Only a child that wrote every block and then killed itself passes this check.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    const SoundFile sound = readWithSndfile(path);
    ASSERT_TRUE(sound.opened);
    EXPECT_EQ(sound.info.format, SF_FORMAT_WAV | SF_FORMAT_ALAW);
    // 130 blocks of 320 samples come to 41600; the file may lack up to 8000 samples (one second at
    // 8000 Hz) but must end on a block boundary.
    EXPECT_LE(sound.info.frames, kBlocks * 320);
    EXPECT_GE(sound.info.frames, kBlocks * 320 - 8000);
    EXPECT_EQ(sound.info.frames % 320, 0);
    std::remove(path.c_str());
}

TEST(RecordFile, WriteErrorStopsCountingAndCloseLeavesAValidHeader)
{
    initG711Tables();
    const std::string path = tempPath("full.wav");
    const Codec &codec = *findCodec(1);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // process.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // 58 + 3200 + 100 = 3358 bytes: ten 320-byte blocks fit (3258), and the eleventh only partly.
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
        if (file.appendBlock(block, codec.bytesPerBlock(), 40u * static_cast<uint32_t>(i))) {
            ++written;
        } else {
            failed = true;
        }
    }
    // close runs while the limit still holds; the limit and the signal handler are restored only
    // after it.
    const bool closed = file.close();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_TRUE(failed);
    // The partly written eleventh block must not be counted as written.
    EXPECT_EQ(written, 10);
    EXPECT_TRUE(closed);
    const SoundFile sound = readWithSndfile(path);
    ASSERT_TRUE(sound.opened);
    // The header written by close reports exactly the ten whole blocks.
    EXPECT_EQ(sound.info.frames, 10 * 320);
    std::remove(path.c_str());
}

TEST(RecordFile, CreateFailsForAnUnwritablePath)
{
    RecordFile file;
    // The directory "missing-dir" is never created, so create must fail and leave the file not
    // open.
    EXPECT_FALSE(file.create(tempPath("missing-dir/x.wav"), true, *findCodec(1), false));
    EXPECT_FALSE(file.isOpen());
}

} // namespace
} // namespace vbx::media
