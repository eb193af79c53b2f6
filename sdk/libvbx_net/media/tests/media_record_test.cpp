// Recording end to end: the library records what a box streams over UDP, and
// libsndfile reads the files back.
#include "g711.h"
#include "gain_stage.h"
#include "media_fixture.h"
#include "media_seam.h"
#include "media_test_util.h"
#include "net/network.h"
#include "oki_adpcm.h"
#include "sndfile_reader.h"
#include "wav_layout_check.h"

#include <algorithm>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>

namespace vbx::media::test {
namespace {

// Builds the A-law bytes the box streams, one byte a sample, from the shared two-tone test signal.
// For example, alawSignal(8000) is one second at 8 kHz.
std::vector<uint8_t> alawSignal(size_t count, double amplitude = 6000)
{
    initG711Tables();
    const auto linear = testSignal(count, amplitude);
    std::vector<uint8_t> alaw(count);
    for (size_t i = 0; i < count; ++i) {
        alaw[i] = linearToAlaw(linear[i]);
    }
    return alaw;
}

// What the recording path makes of the first `count` streamed samples:
// expansion, automatic gain control (fresh at each start), gain, the
// three-tap filter.
std::vector<int16_t> processed(const std::vector<uint8_t> &stream, size_t count,
                               float gainDb = 0.0f, bool agc = false)
{
    // The index wraps with i % stream.size(), so a count longer than the stream reads it again
    // from the start: with 8000 bytes, sample 8000 reads stream[0]. The stream must not be empty.
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i) {
        samples[i] = alawToLinear(stream[i % stream.size()]);
    }
    if (agc) {
        AgcState state;
        applyAgc(state, samples.data(), count);
    }
    // Gain comes after the automatic gain control and before the filter. The expected values rely
    // on this order.
    applyGain(gainFactorFromDb(gainDb), samples.data(), count);
    // A new filter starts without earlier inputs, so its first two outputs can differ from a
    // recording whose filter still holds the channel's previous samples. The comparisons below
    // start at index 2 for this reason.
    ThreeTapFilter filter;
    filter.process(samples.data(), count);
    return samples;
}

class RecordTest : public MediaLibraryTest {};

TEST_F(RecordTest, EveryCodecRecordsWhatTheBoxStreamed)
{
    // One recording per case, each on its own channel. Bytes per block and samples per block tie a
    // file's length to its sample count. For example, PCM16 is 640 bytes for 320 samples, MS ADPCM
    // is 256 for 500, GSM 6.10 is 65 for 320, and OKI is 160 for 320.
    struct Case {
        int channel;
        int mode;
        bool wav;
        int subtype;
        size_t headerBytes;
        size_t blockBytes;
        size_t blockSamples;
        double minSnrDb; // 0: exact
    };
    // The annotation flag on channel 2 raises the expected header from 58 to 678 bytes. The OKI
    // case writes a headerless .vox file, so its header size is 0.
    const Case cases[] = {
        {0, VBX_CODEC_PCM16, true, SF_FORMAT_PCM_16, 46, 640, 320, 0},
        {1, VBX_CODEC_ALAW, true, SF_FORMAT_ALAW, 58, 320, 320, 0},
        {2, VBX_CODEC_ULAW | VBX_RECMODE_ANNOTATION, true, SF_FORMAT_ULAW, 678, 320, 320, 0},
        {3, VBX_CODEC_MS_ADPCM, true, SF_FORMAT_MS_ADPCM, 90, 256, 500, 24.0},
        {4, VBX_CODEC_GSM610, true, SF_FORMAT_GSM610, 60, 65, 320, 15.0},
        {5, VBX_CODEC_OKI_ADPCM, false, 0, 0, 160, 320, 18.0},
        {6, VBX_CODEC_PCM16 | VBX_RECMODE_AGC, true, SF_FORMAT_PCM_16, 46, 640, 320, 0},
    };
    const auto stream = alawSignal(8000 * 4);
    startLibrary();
    for (const auto &c : cases) {
        box_.setSource(c.channel, stream);
        // Each channel is set to 0 dB because the expected samples below are computed at 0 dB.
        ASSERT_EQ(vbx_record_set_gain(c.channel, 0.0f), 0);
        const std::string file =
            path("codec" + std::to_string(c.channel) + (c.wav ? ".wav" : ".vox"));
        const int result = c.wav ? vbx_record_file_async(c.channel, file.c_str(), c.mode)
                                 : vbx_record_voxfile_async(c.channel, file.c_str(), c.mode);
        ASSERT_EQ(result, 0) << "channel " << c.channel;
        // State 2 is what the test expects right after an accepted asynchronous start. State 0 is
        // expected after a terminate.
        EXPECT_EQ(vbx_record_state(c.channel), 2);
    }
    // Every file holds at least a second of audio before the recordings end.
    ASSERT_TRUE(waitFor(
        [&] {
            return std::all_of(std::begin(cases), std::end(cases), [&](const Case &c) {
                const std::string file =
                    path("codec" + std::to_string(c.channel) + (c.wav ? ".wav" : ".vox"));
                // Rounds up to whole blocks for one second. For PCM16 that is 25 blocks × 640 + 46
                // = 16046 bytes. For MS ADPCM it is ceil(8000/500) = 16 blocks × 256 + 90 = 4186
                // bytes.
                const size_t blocks = (8000 + c.blockSamples - 1) / c.blockSamples;
                return fileSize(file) >= c.headerBytes + blocks * c.blockBytes;
            });
        },
        20000));
    // The box streams to the port a stream command names: the library names the
    // port of its own socket for the board, the one its commands come from.
    const int localPort = vbx::boundLocalPort(0);
    ASSERT_GT(localPort, 0);
    // One start command per case, so seven in all.
    ASSERT_EQ(box_.streamCommands().size(), std::size(cases));
    for (const auto &command : box_.streamCommands()) {
        EXPECT_TRUE(command.start);
        EXPECT_EQ(command.port, localPort) << "line " << command.line;
        EXPECT_EQ(command.senderPort, localPort) << "line " << command.line;
    }
    // Cleared so that only the stop commands sent by the terminations below are counted.
    box_.clearStreamCommands();
    for (const auto &c : cases) {
        // A synchronous terminate returns with state 0, yet a RECORDEND event still follows. Its
        // param1 is 0 for an ended call, which differs from the maximum-length code checked in a
        // later test.
        ASSERT_EQ(vbx_record_terminate_sync(c.channel), 0);
        EXPECT_EQ(vbx_record_state(c.channel), 0);
        VBX_EVENT end{};
        ASSERT_TRUE(waitForEvent(VBXEV_RECORDEND, c.channel, end, 5000)) << "channel " << c.channel;
        EXPECT_EQ(end.param1, 0);
    }
    // Stop commands can reach the box after the terminate calls return, so this waits until all
    // seven have arrived.
    ASSERT_TRUE(waitFor([&] { return box_.streamCommands().size() >= std::size(cases); }, 10000));
    for (const auto &command : box_.streamCommands()) {
        EXPECT_FALSE(command.start) << "the end of a recording stops its stream";
        EXPECT_EQ(command.port, localPort) << "line " << command.line;
    }

    for (const auto &c : cases) {
        SCOPED_TRACE("channel " + std::to_string(c.channel));
        const std::string file =
            path("codec" + std::to_string(c.channel) + (c.wav ? ".wav" : ".vox"));
        const auto bytes = readBytes(file);
        // The file must hold at least the header and one whole block.
        ASSERT_GE(bytes.size(), c.headerBytes + c.blockBytes);
        // mode & 0x0fff drops the recording-mode flags, so only the codec is passed to the layout
        // check. A .vox file is all data.
        const size_t dataBytes =
            c.wav ? expectWavLayout(bytes, static_cast<uint32_t>(c.mode & 0x0fff),
                                    (c.mode & VBX_RECMODE_ANNOTATION) != 0)
                  : bytes.size();
        // Recordings are written in whole blocks only.
        EXPECT_EQ(dataBytes % c.blockBytes, 0u);
        // For example, 16000 PCM16 data bytes are 25 blocks of 320, which gives 8000 frames.
        const size_t frames = dataBytes / c.blockBytes * c.blockSamples;
        EXPECT_GE(frames, 8000u) << "at least a second was recorded";
        std::vector<int16_t> decoded;
        if (c.wav) {
            const SoundFile sound = readWithSndfile(file);
            ASSERT_TRUE(sound.opened);
            EXPECT_EQ(sound.info.format, SF_FORMAT_WAV | c.subtype);
            // libsndfile counts an odd GSM data chunk one block long, its own files too.
            if (c.mode != VBX_CODEC_GSM610 || (dataBytes / c.blockBytes) % 2 == 0) {
                EXPECT_EQ(static_cast<size_t>(sound.info.frames), frames);
            }
            decoded = sound.samples;
            // Trims any extra frames libsndfile reports so that both paths compare the same
            // length.
            decoded.resize(frames);
        } else {
            decoded.resize(frames);
            OkiAdpcmState state;
            // The whole file is decoded, at two samples a byte, which matches the case's 160 bytes
            // per 320 samples.
            okiDecode(state, bytes.data(), bytes.size(), decoded.data());
        }
        // The AGC flag is set only on channel 6, so only that case expects gain-controlled
        // samples.
        const auto expected = processed(stream, frames, 0.0f, (c.mode & VBX_RECMODE_AGC) != 0);
        if (c.minSnrDb == 0) {
            // The filter keeps two inputs of the channel's previous recording.
            for (size_t i = 2; i < frames; ++i) {
                int16_t want = expected[i];
                // A-law and µ-law files store compressed samples, so the expected value goes
                // through the same encode and decode round trip. PCM16 is compared as it is.
                if (c.subtype == SF_FORMAT_ALAW) {
                    want = alawToLinear(linearToAlaw(want));
                } else if (c.subtype == SF_FORMAT_ULAW) {
                    want = ulawToLinear(linearToUlaw(want));
                }
                ASSERT_EQ(decoded[i], want) << "sample " << i;
            }
        } else {
            // The first 500 samples are left out as codec start-up.
            EXPECT_GT(snrDb(expected, decoded, 500), c.minSnrDb);
        }
    }
}

TEST_F(RecordTest, GainAppliesToTheRecordingAndIsReadBack)
{
    // At amplitude 3000 the signal's peak is at most 3000. The 6 dB gain roughly doubles it to
    // about 6000, far below the 16-bit limit.
    const auto stream = alawSignal(8000 * 2, 3000);
    startLibrary();
    box_.setSource(6, stream);
    ASSERT_EQ(vbx_record_set_gain(6, 6.0f), 0);
    float gain = 0;
    ASSERT_EQ(vbx_record_get_gain(6, &gain), 0);
    EXPECT_FLOAT_EQ(gain, 6.0f);
    // A null output pointer is refused with -2.
    EXPECT_EQ(vbx_record_get_gain(6, nullptr), -2);
    ASSERT_EQ(vbx_record_file_async(6, path("gain.wav").c_str(), VBX_CODEC_PCM16), 0);
    ASSERT_TRUE(waitFor([&] { return box_.packetsSent(6) >= 30; }, 10000));
    // Header plus one 640-byte block means at least 320 samples are on disk.
    ASSERT_TRUE(waitFor([&] { return fileSize(path("gain.wav")) >= 46 + 640; }, 10000));
    ASSERT_EQ(vbx_record_terminate_sync(6), 0);
    // Sets channel 6 back to 0 dB once this recording has ended.
    ASSERT_EQ(vbx_record_set_gain(6, 0.0f), 0);
    const SoundFile sound = readWithSndfile(path("gain.wav"));
    ASSERT_TRUE(sound.opened);
    ASSERT_GE(sound.samples.size(), 320u);
    // The expected samples use the same 6 dB gain and no AGC.
    const auto expected = processed(stream, sound.samples.size(), 6.0f);
    for (size_t i = 2; i < sound.samples.size(); ++i) {
        ASSERT_EQ(sound.samples[i], expected[i]) << i;
    }
}

TEST_F(RecordTest, StopKeepsTheAudioAlreadyReceived)
{
    startLibrary();
    box_.setSource(1, alawSignal(8000));
    ASSERT_EQ(vbx_record_file_async(1, path("stop.wav").c_str(), VBX_CODEC_ALAW), 0);
    ASSERT_TRUE(waitFor([&] { return box_.packetsSent(1) >= 40; }, 10000));
    box_.pause(true);
    syncWithLibrary(); // the last packets have arrived
    // Read after the pause and sync, so this is the final number of packets sent.
    const size_t sent = box_.packetsSent(1);
    ASSERT_EQ(vbx_record_terminate_sync(1), 0);
    const SoundFile sound = readWithSndfile(path("stop.wav"));
    ASSERT_TRUE(sound.opened);
    // Whole blocks of 320 samples: at most one packet of the last block is missing.
    EXPECT_GE(static_cast<size_t>(sound.info.frames), (sent - 1) * 160);
    EXPECT_LE(static_cast<size_t>(sound.info.frames), sent * 160);
}

TEST_F(RecordTest, ABoardLoggingInAgainResumesTheStreamsOfItsRecordings)
{
    startLibrary();
    ASSERT_EQ(vbx_record_file_async(4, path("resume.wav").c_str(), VBX_CODEC_ALAW), 0);
    ASSERT_EQ(vbx_aud_monitor_async(6, 0), 0);
    // Both a recording and a monitor stream must be running, so the login has two streams to
    // resume.
    ASSERT_TRUE(waitFor([&] { return box_.streaming(4) && box_.streaming(6); }, 10000));
    // Cleared so that only the commands the login produces are counted.
    box_.clearStreamCommands();
    // What the frame does after an accepted login of board 0.
    vbx::mediaHooks().onBoardLoggedIn(0);
    ASSERT_TRUE(waitFor([&] { return box_.streamCommands().size() >= 2; }, 10000));
    // The extra 100 ms window catches a third, duplicate start command.
    EXPECT_FALSE(waitFor([&] { return box_.streamCommands().size() > 2; }, 100))
        << "one start per stream";
    std::vector<std::pair<int, bool>> commands;
    for (const auto &command : box_.streamCommands()) {
        commands.emplace_back(command.line, command.start);
    }
    EXPECT_EQ(commands, (std::vector<std::pair<int, bool>>{{6, true}, {4, true}}));
    ASSERT_EQ(vbx_aud_monitor_terminate(0), 0);
    ASSERT_EQ(vbx_record_terminate_sync(4), 0);
}

TEST_F(RecordTest, MaximumLengthEndsTheFileWithParam1Two)
{
    startLibrary();
    box_.setSource(7, alawSignal(8000));
    const VBX_RECORD_PARAMS params{"12#", 1000, 5000};
    ASSERT_EQ(vbx_record_set(7, &params), 0);
    ASSERT_EQ(vbx_record_file_async(7, path("max.wav").c_str(), VBX_CODEC_ALAW), 0);
    VBX_EVENT end{};
    // With the limit set above, the recording ends by itself, without a terminate call.
    ASSERT_TRUE(waitForEvent(VBXEV_RECORDEND, 7, end, 4000));
    EXPECT_EQ(end.param1, VBX_RECEND_MAXLENGTH);
    EXPECT_EQ(vbx_record_state(7), 0);
    // Clears channel 7's limits once this recording is over.
    const VBX_RECORD_PARAMS unlimited{nullptr, 0, 0};
    ASSERT_EQ(vbx_record_set(7, &unlimited), 0);
    const SoundFile sound = readWithSndfile(path("max.wav"));
    ASSERT_TRUE(sound.opened);
    EXPECT_LE(sound.info.frames, 8000);
    // Allows 2560 samples, which is eight 320-sample blocks, of late start.
    EXPECT_GE(sound.info.frames, 8000 - 2560); // the stream takes a moment to start
}

TEST_F(RecordTest, RefusalsLeaveRunningRecordingsAndExistingFilesAlone)
{
    startLibrary();
    box_.setSource(0, alawSignal(8000));
    const std::string existing = path("existing.wav");
    // Every refused call below must leave this file's text untouched, as checked after the
    // refusals.
    std::ofstream(existing) << "an earlier recording";
    EXPECT_EQ(vbx_record_file_async(0, existing.c_str(), VBX_CODEC_OKI_ADPCM), -1)
        << "no WAV layout";
    // Bit 15 set on an otherwise valid codec is refused.
    EXPECT_EQ(vbx_record_file_async(0, existing.c_str(), VBX_CODEC_ALAW | 0x8000), -1) << "bit 15";
    EXPECT_EQ(vbx_record_file_async(0, existing.c_str(), 5), -1) << "no such codec";
    EXPECT_EQ(vbx_record_file_async(0, nullptr, VBX_CODEC_ALAW), -1);
    EXPECT_EQ(vbx_record_file_async(0, path("no/such/folder.wav").c_str(), VBX_CODEC_ALAW), -1);
    // Channel 8 is refused as a channel that does not exist.
    EXPECT_EQ(vbx_record_file_async(8, path("x.wav").c_str(), VBX_CODEC_ALAW), -1)
        << "no such channel";
    std::ifstream in(existing);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "an earlier recording");

    ASSERT_EQ(vbx_record_file_async(0, path("busy.wav").c_str(), VBX_CODEC_ALAW), 0);
    // A second file start on a busy channel returns -1, while a buffer start returns -3. Neither
    // call stops the running recording.
    EXPECT_EQ(vbx_record_file_async(0, existing.c_str(), VBX_CODEC_ALAW), -1);
    EXPECT_EQ(vbx_record_buf_start(0, VBX_CODEC_ALAW), -3);
    EXPECT_EQ(vbx_record_state(0), 2);
    // 58 header bytes plus 8000 A-law bytes is one second at one byte a sample.
    ASSERT_TRUE(waitFor([&] { return fileSize(path("busy.wav")) >= 58 + 8000; }, 10000));
    ASSERT_EQ(vbx_record_terminate_sync(0), 0);
    EXPECT_GE(readWithSndfile(path("busy.wav")).info.frames, 8000);

    const VBX_RECORD_PARAMS badDigit{"12X", 0, 0};
    // This string of 34 characters is refused as too long.
    const VBX_RECORD_PARAMS tooLong{"0123456789012345678901234567890123", 0, 0};
    EXPECT_EQ(vbx_record_set(0, &badDigit), -3);
    EXPECT_EQ(vbx_record_set(0, &tooLong), -3);
    // A null parameter pointer returns -2, unlike the -3 for bad content.
    EXPECT_EQ(vbx_record_set(0, nullptr), -2);
    const std::string log = logText();
    EXPECT_NE(log.find("Validate digits fail: Invalid term digits"), std::string::npos);
    EXPECT_NE(log.find("Validate digits fail: Term digits string too long"), std::string::npos);

    // Nothing to end: the call returns at once. The fastest of three calls, so a
    // moment without the processor does not count.
    auto fastest = std::chrono::steady_clock::duration::max();
    for (int round = 0; round < 3; ++round) {
        const auto before = std::chrono::steady_clock::now();
        // Channel 1 has no recording, so this returns at once.
        EXPECT_EQ(vbx_record_terminate_sync(1), 0);
        fastest = std::min(fastest, std::chrono::steady_clock::now() - before);
    }
    EXPECT_LT(fastest, std::chrono::milliseconds(100));
    // Once the channel is closed, a start is refused and the state query returns -1.
    ASSERT_EQ(vbx_close(1), 0);
    EXPECT_EQ(vbx_record_file_async(1, path("closed.wav").c_str(), VBX_CODEC_ALAW), -1);
    EXPECT_EQ(vbx_record_state(1), -1);
}

TEST_F(RecordTest, SynchronousRecordingReturnsAfterTheEndWithoutAnEvent)
{
    startLibrary();
    box_.setSource(2, alawSignal(8000));
    std::thread stopper([&] {
        // Waits for 58 + 3200 bytes, which is ten 320-sample A-law blocks, then ends the recording
        // from another thread. That ending is what lets the synchronous call below return.
        waitFor([&] { return fileSize(path("sync.wav")) >= 58 + 320 * 10; }, 10000);
        vbx_record_terminate(2);
    });
    EXPECT_EQ(vbx_record_file_sync(2, path("sync.wav").c_str(), VBX_CODEC_ALAW), 0);
    stopper.join();
    EXPECT_EQ(vbx_record_state(2), 0);
    EXPECT_GE(readWithSndfile(path("sync.wav")).info.frames, 320 * 10);
    // A synchronous recording sends no RECORDEND event. The 100 ms window gives a late event time
    // to arrive.
    EXPECT_FALSE(waitFor([&] { return countEvents(VBXEV_RECORDEND) > 0; }, 100));
}

TEST_F(RecordTest, BufferRecordingHandsOutEncodedBytes)
{
    const auto stream = alawSignal(8000);
    startLibrary();
    box_.setSource(3, stream);
    ASSERT_EQ(vbx_record_buf_start(3, VBX_CODEC_ALAW), 0);
    std::vector<uint8_t> buffer(1000);
    EXPECT_EQ(vbx_record_buf_async(3, buffer.data(), 4000), VBX_ERR_NOT_READY);
    // Each synchronous call fills the next 500 bytes, and A-law is one byte a sample. Together the
    // two calls hold samples 0 to 999 in order.
    ASSERT_EQ(vbx_record_buf_sync(3, buffer.data(), 500), 0);
    ASSERT_EQ(vbx_record_buf_sync(3, buffer.data() + 500, 500), 0);
    const auto expected = processed(stream, 1000);
    for (size_t i = 2; i < 1000; ++i) {
        // The buffer holds encoded bytes, so each expected sample is compressed before the
        // comparison.
        ASSERT_EQ(buffer[i], linearToAlaw(expected[i])) << i;
    }
    ASSERT_EQ(vbx_record_buf_finish(3), 0);
    EXPECT_EQ(vbx_record_state(3), 0);
    // After finish, a read returns 1 instead of data.
    EXPECT_EQ(vbx_record_buf_sync(3, buffer.data(), 100), 1);

    ASSERT_EQ(vbx_record_buf_start(3, VBX_CODEC_GSM610), 0);
    // With GSM 6.10, an asynchronous read of one 65-byte block returns 1.
    EXPECT_EQ(vbx_record_buf_async(3, buffer.data(), 65), 1) << "not encoded asynchronously";
    // A synchronous terminate also ends a buffer recording.
    ASSERT_EQ(vbx_record_terminate_sync(3), 0);
    EXPECT_EQ(vbx_record_state(3), 0);
}

// Used only inside forked children. Returns 1 when the configuration or initialisation fails, and
// opens channels 0 to 7 without checking each result.
int startChildLibrary(const std::string &ini)
{
    if (vbx_set_cfgfile(ini.c_str()) != 0 || vbx_init(0, VBX_INIT_MODE_RECORDER) != 0) {
        return 1;
    }
    for (int channel = 0; channel < 8; ++channel) {
        vbx_open(channel);
    }
    return 0;
}

TEST_F(RecordTest, RecordingKilledMidCallLeavesAPlayableFile)
{
    writeIni();
    box_.setSource(0, alawSignal(8000 * 3));
    const std::string file = path("killed.wav");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child starts its own library and recording, then sleeps until it is killed, so it never
    // closes the file.
    if (child == 0) {
        if (startChildLibrary(path("libvbx.ini")) != 0 ||
            vbx_record_file_async(0, file.c_str(), VBX_CODEC_ALAW) != 0) {
            ::_exit(1);
        }
        for (;;) {
            ::pause();
        }
    }
    box_.start();
    // 175 packets × 160 = 28000 samples, which is 3.5 s at 8 kHz.
    const bool streamed = waitFor([&] { return box_.packetsSent(0) >= 175; }, 8000);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(streamed);
    // Confirms the child died by the signal, not by an exit of its own.
    ASSERT_TRUE(WIFSIGNALED(status));
    const size_t sentSamples = box_.packetsSent(0) * 160;
    const SoundFile sound = readWithSndfile(file);
    ASSERT_TRUE(sound.opened);
    EXPECT_EQ(sound.info.format, SF_FORMAT_WAV | SF_FORMAT_ALAW);
    // The file cannot hold more than the box sent.
    EXPECT_LE(static_cast<size_t>(sound.info.frames), sentSamples);
    // The header follows the data about once a second, and audio waits in the
    // ring up to 200 ms before it is written: at most about 1.2 s is lost.
    EXPECT_GE(static_cast<size_t>(sound.info.frames) + 12000, sentSamples);
    // Even after a kill, the file holds whole 320-sample blocks.
    EXPECT_EQ(sound.info.frames % 320, 0);
}

TEST_F(RecordTest, WriteErrorEndsTheRecordingWithAValidFileAndTheEndEvent)
{
    writeIni("", "null", "error");
    box_.setSource(0, alawSignal(8000));
    const std::string file = path("full.wav");
    // The limit is exactly a 58-byte header plus one second of A-law.
    constexpr rlim_t kFileLimit = 58 + 8000; // room for one second of A-law
    // The child forks before any thread of this process runs.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
        // process, so the library's write-failure path runs.
        std::signal(SIGXFSZ, SIG_IGN);
        if (startChildLibrary(path("libvbx.ini")) != 0) {
            ::_exit(1);
        }
        // The limit covers every file the child writes after this call.
        rlimit limit{kFileLimit, kFileLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        if (vbx_record_file_async(0, file.c_str(), VBX_CODEC_ALAW) != 0) {
            ::_exit(2);
        }
        int result = 3;
        VBX_EVENT event{};
        // Polls for up to 30 s in 10 ms steps. Result 3 stays if no end event arrives.
        for (int waited = 0; waited < 30000 && result == 3; waited += 10) {
            if (vbx_get_event_async(&event) == 0 && event.code == VBXEV_RECORDEND) {
                // Result 0 means the end event came and the state had returned to 0. Result 4
                // means the channel still reported recording.
                result = vbx_record_state(0) == 0 ? 0 : 4;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        vbx_release();
        ::_exit(result);
    }
    box_.start();
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "1 init, 2 start, 3 no end event, 4 still recording";
    const SoundFile sound = readWithSndfile(file);
    ASSERT_TRUE(sound.opened);
    // 8000 / 320 × 320 = 25 blocks = 8000 frames, which is the full second the limit leaves room
    // for.
    EXPECT_EQ(sound.info.frames, 8000 / 320 * 320);
    EXPECT_NE(logText().find("Write record file fail"), std::string::npos);
}

} // namespace
} // namespace vbx::media::test
