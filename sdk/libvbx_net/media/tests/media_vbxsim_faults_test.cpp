// The audio path against the box emulator's faults, over UDP on 127.0.0.1:
// audio records naming no line of the board, audio from a sender that is not the
// box, lost, repeated and reordered datagrams, and a burst longer than the record
// ring. Recordings are read back with libsndfile.
#include "g711.h"
#include "gain_stage.h"
#include "media_fixture.h"
#include "net/network.h"
#include "sndfile_reader.h"
#include "vbxsim_process.h"
#include "wav_layout_check.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>

namespace vbx::media::test {
namespace {

constexpr size_t kPacketSamples = 160;
constexpr size_t kPcmHeader = 46;
constexpr size_t kPacketBytesPcm = 2 * kPacketSamples; // one packet recorded as 16-bit PCM

// A sound in which every 20 ms packet holds one constant A-law level of its own,
// so the order of the packets in a recording can be read back: packet k of the
// sound has level k modulo count().
class PacketLevels {
public:
    PacketLevels()
    {
        initG711Tables();
        for (int code = 0; code < 256; ++code) {
            const int16_t level = alawToLinear(static_cast<uint8_t>(code));
            // Well above silence, and below the filter's clipping.
            if (std::abs(level) >= 64 && std::abs(level) <= 30000) {
                levels_.push_back(level);
            }
        }
        std::sort(levels_.begin(), levels_.end());
        for (int16_t level : levels_) {
            // What the recording makes of a steady level: the filter settles after
            // two samples.
            int16_t samples[3] = {level, level, level};
            ThreeTapFilter filter;
            filter.process(samples, 3);
            recorded_.push_back(samples[2]);
        }
    }

    int count() const { return static_cast<int>(levels_.size()); }

    // One whole cycle of the levels as an 8 kHz 16-bit WAV file, to be looped.
    void writeSound(const std::string &file) const
    {
        std::vector<int16_t> samples;
        for (int16_t level : levels_) {
            samples.insert(samples.end(), kPacketSamples, level);
        }
        SF_INFO info{};
        info.samplerate = 8000;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE *out = sf_open(file.c_str(), SFM_WRITE, &info);
        ASSERT_NE(out, nullptr) << file;
        sf_write_short(out, samples.data(), static_cast<sf_count_t>(samples.size()));
        sf_close(out);
    }

    // The packet number (modulo count()) of one recorded packet; -1 when it is
    // not one whole packet of the sound.
    int identify(const int16_t *packet) const
    {
        const int16_t value = packet[2];
        if (!std::all_of(packet + 2, packet + kPacketSamples,
                         [&](int16_t s) { return s == value; })) {
            return -1;
        }
        const auto it = std::find(recorded_.begin(), recorded_.end(), value);
        return it == recorded_.end() ? -1 : static_cast<int>(it - recorded_.begin());
    }

    // The packet numbers of a recording, unwrapped: each number follows the one
    // before by the shortest step modulo count(). Empty (and a failure) when a
    // packet is not one of the sound's.
    std::vector<long> positions(const std::vector<int16_t> &samples) const
    {
        std::vector<long> result;
        for (size_t at = 0; at + kPacketSamples <= samples.size(); at += kPacketSamples) {
            const int id = identify(samples.data() + at);
            if (id < 0) {
                ADD_FAILURE() << "packet " << at / kPacketSamples << " is not one of the sound's";
                return {};
            }
            if (result.empty()) {
                result.push_back(id);
                continue;
            }
            long step = (id - result.back() % count() + count()) % count();
            if (step > count() / 2) {
                step -= count();
            }
            result.push_back(result.back() + step);
        }
        return result;
    }

private:
    std::vector<int16_t> levels_;
    std::vector<int16_t> recorded_;
};

// Recorded packets that hold the emulator's loud junk (a ±16000 square wave);
// the two samples the filter carries into the next packet are not counted.
int loudPackets(const std::vector<int16_t> &samples)
{
    int loud = 0;
    for (size_t at = 0; at + kPacketSamples <= samples.size(); at += kPacketSamples) {
        loud += std::any_of(samples.begin() + static_cast<long>(at + 2),
                            samples.begin() + static_cast<long>(at + kPacketSamples),
                            [](int16_t s) { return std::abs(s) > 4000; })
                    ? 1
                    : 0;
    }
    return loud;
}

class AudioFaultsTest : public MediaLibraryTest {
protected:
    void TearDown() override
    {
        vbx_release();
        sim_.stop();
        MediaLibraryTest::TearDown();
    }

    // ConnMode 1 with the emulator's boxes; `chanCounts` are the configured
    // channel counts (the boxes' own by default).
    std::string modeOneIni(const std::vector<int> &chanCounts = {}) const
    {
        std::string ini = "[General]\nHeartTimeoutMs=5000\n[LogInfo]\nLogLevel=debug\n"
                          "[LocalIP]\nIP=127.0.0.1\nPort=0\n[WebMon]\nIP=127.0.0.1\nPort=0\n"
                          "[Monitor]\nSoundDevice=null\n[Network]\nConnMode=1\nCount=" +
                          std::to_string(sim_.boxes().size()) + "\n";
        for (const auto &box : sim_.boxes()) {
            const std::string n = std::to_string(box.index);
            const int channels = chanCounts.empty()
                                     ? box.channels
                                     : chanCounts.at(static_cast<size_t>(box.index - 1));
            ini += "IP" + n + "=" + box.address + "\nPort" + n + "=" + std::to_string(box.port) +
                   "\nBoard" + n + "ChanCount=" + std::to_string(channels) + "\n";
        }
        return ini;
    }

    // Starts the library and waits until the last channel is reported on-hook.
    void startLibrary(const std::string &ini, int channels)
    {
        std::ofstream(path("libvbx.ini")) << ini;
        ASSERT_EQ(vbx_set_cfgfile(path("libvbx.ini").c_str()), 0);
        ASSERT_EQ(vbx_init(0, VBX_INIT_MODE_RECORDER), 0);
        ASSERT_EQ(vbx_get_ch_num(), channels);
        for (int channel = 0; channel < channels; ++channel) {
            ASSERT_EQ(vbx_open(channel), channel);
        }
    }
    void waitForOnHook(int channel)
    {
        ASSERT_TRUE(waitFor(
            [&] {
                int state = 0;
                return vbx_get_ch_state(channel, &state) == 0 && state == VBX_LINE_ONHOOK;
            },
            10000))
            << "channel " << channel;
    }

    // Everything the box sent before this has been handled by the library: a
    // digit on `line` of `box` follows it through the same socket.
    void syncBox(int box, int line, int channel)
    {
        ASSERT_TRUE(sim_.sendAndSync(std::to_string(box) + ":" + std::to_string(line) + " digits " +
                                     std::to_string(++digit_ % 10)));
        VBX_EVENT event{};
        ASSERT_TRUE(waitForEvent(VBXEV_DTMF, channel, event, 10000)) << "box " << box;
    }

    std::string recording(int channel) const
    {
        return path("ch" + std::to_string(channel) + ".wav");
    }
    void startRecording(int channel)
    {
        ASSERT_EQ(vbx_record_file_async(channel, recording(channel).c_str(), VBX_CODEC_PCM16), 0);
    }
    // Waits until the recording holds `packets` more packets than now.
    void waitForGrowth(const std::vector<int> &channels, size_t packets, int timeoutMs = 15000)
    {
        std::map<int, size_t> from;
        for (int channel : channels) {
            from[channel] = std::max(fileSize(recording(channel)), kPcmHeader);
        }
        ASSERT_TRUE(waitFor(
            [&] {
                return std::all_of(channels.begin(), channels.end(), [&](int channel) {
                    return fileSize(recording(channel)) >=
                           from[channel] + packets * kPacketBytesPcm;
                });
            },
            timeoutMs))
            << packets << " packets more";
    }
    // Stops the recording and reads it back: its header checked field by field
    // and its samples read with libsndfile, which must agree on their number.
    std::vector<int16_t> finish(int channel)
    {
        EXPECT_EQ(vbx_record_terminate_sync(channel), 0);
        const size_t dataBytes = expectWavLayout(readBytes(recording(channel)), 0, false);
        const SoundFile sound = readWithSndfile(recording(channel));
        EXPECT_TRUE(sound.opened) << recording(channel);
        EXPECT_EQ(sound.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        EXPECT_EQ(sound.samples.size(), dataBytes / 2) << "every byte written is audio";
        return sound.samples;
    }

    vbxsim::testing::VbxSimProcess sim_;
    int digit_ = 0;
};

TEST_F(AudioFaultsTest, AudioNamingNoLineOfTheBoardIsDroppedWithoutTouchingAnyRecording)
{
    // Box 1 has eight lines of which four are configured; box 2's four lines
    // follow them as channels 4 .. 7.
    ASSERT_TRUE(sim_.start({"--box", "channels=8", "--box", "channels=4"})) << sim_.error();
    boxPort_ = sim_.port(1);
    startLibrary(modeOneIni({4, 4}), 8);
    waitForOnHook(7);
    for (int channel = 0; channel < 8; ++channel) {
        startRecording(channel);
    }
    waitForGrowth({0, 1, 2, 3, 4, 5, 6, 7}, 4);

    // Line numbers as the box's 32-bit field: beyond the configured lines (4, 7:
    // not the next board's), beyond the box, negative, and numbers whose low
    // byte names a line (259, -253).
    for (const char *line : {"4", "7", "8", "-1", "259", "-253", "2147483647", "-2147483648"}) {
        ASSERT_TRUE(sim_.sendAndSync(std::string("1 junk audio ") + line)) << line;
    }
    ASSERT_TRUE(sim_.sendAndSync("2 junk audio 4"));
    syncBox(1, 0, 0);
    syncBox(2, 0, 4);
    // The same packet naming line 3 is taken: the junk itself reaches recordings.
    ASSERT_TRUE(sim_.sendAndSync("1 junk audio 3"));
    syncBox(1, 0, 0);
    waitForGrowth({0, 1, 2, 3, 4, 5, 6, 7}, 8);

    for (int channel = 0; channel < 8; ++channel) {
        SCOPED_TRACE("channel " + std::to_string(channel));
        EXPECT_EQ(loudPackets(finish(channel)), channel == 3 ? 1 : 0);
    }
}

TEST_F(AudioFaultsTest, SharedSocketRecordsAudioOnlyFromTheBoxItself)
{
    startLibrary("[General]\nHeartTimeoutMs=5000\n[LogInfo]\nLogLevel=debug\n"
                 "[LocalIP]\nIP=127.0.0.1\nPort=0\n[WebMon]\nIP=127.0.0.1\nPort=0\n"
                 "[Monitor]\nSoundDevice=null\n"
                 "[Network]\nConnMode=2\nCount=1\nSerial1=SHARED-1\nBoard1ChanCount=2\n",
                 2);
    const int libraryPort = boundLocalPort(0);
    ASSERT_GT(libraryPort, 0);
    ASSERT_TRUE(sim_.start({"--mode", "2", "--pc", "127.0.0.1:" + std::to_string(libraryPort),
                            "--box", "serial=SHARED-1,channels=2"}))
        << sim_.error();
    waitForOnHook(1);
    startRecording(0);
    startRecording(1);
    waitForGrowth({0, 1}, 4);

    // The box's address from another port: not the box.
    ASSERT_TRUE(sim_.sendAndSync("1 junk foreign 0"));
    ASSERT_TRUE(sim_.sendAndSync("1 junk foreign 1"));
    syncBox(1, 0, 0);
    // The same packet from the box's own port is recorded.
    ASSERT_TRUE(sim_.sendAndSync("1 junk audio 0"));
    syncBox(1, 0, 0);
    waitForGrowth({0, 1}, 8);

    EXPECT_EQ(loudPackets(finish(0)), 1);
    EXPECT_EQ(loudPackets(finish(1)), 0);
}

// Audio packets carry no sequence number: whatever arrives is recorded in the
// order it arrives, repeats included, and a lost packet is simply missing.
TEST_F(AudioFaultsTest, LostRepeatedAndReorderedPacketsAreRecordedAsTheyArrive)
{
    const PacketLevels sound;
    sound.writeSound(path("levels.wav"));
    ASSERT_TRUE(sim_.start({"--box", "channels=1", "--box", "channels=1", "--box", "channels=1"}))
        << sim_.error();
    boxPort_ = sim_.port(1);
    startLibrary(modeOneIni(), 3);
    waitForOnHook(2);
    for (int box = 1; box <= 3; ++box) {
        ASSERT_TRUE(
            sim_.sendAndSync(std::to_string(box) + ":0 play " + path("levels.wav") + " loop"));
    }
    ASSERT_TRUE(sim_.sendAndSync("1 loss 20"));
    ASSERT_TRUE(sim_.sendAndSync("2 dup 20"));
    ASSERT_TRUE(sim_.sendAndSync("3 reorder 20"));
    for (int channel = 0; channel < 3; ++channel) {
        startRecording(channel);
    }
    waitForGrowth({0, 1, 2}, 150, 20000); // three seconds of what arrives

    // How often each packet of the sound was recorded, and how often one came
    // before the packet it follows in the sound.
    struct Kept {
        std::map<long, int> times;
        int backwards = 0;
        size_t packets = 0;
    };
    auto kept = [&](int channel) {
        Kept k;
        const std::vector<long> positions = sound.positions(finish(channel));
        k.packets = positions.size();
        for (size_t i = 0; i < positions.size(); ++i) {
            ++k.times[positions[i]];
            k.backwards += i > 0 && positions[i] < positions[i - 1] ? 1 : 0;
        }
        return k;
    };
    // Packets missing between the first and the last recorded one, leaving out
    // the edges, where a packet held back or repeated may fall outside the file.
    auto missing = [](const Kept &k) {
        int count = 0;
        for (long p = k.times.begin()->first + 4; p < k.times.rbegin()->first - 4; ++p) {
            count += k.times.count(p) == 0 ? 1 : 0;
        }
        return count;
    };
    auto mostTimes = [](const Kept &k) {
        int most = 0;
        for (const auto &[position, times] : k.times) {
            most = std::max(most, times);
        }
        return most;
    };

    const Kept lossy = kept(0);
    ASSERT_GE(lossy.packets, 150u);
    EXPECT_EQ(lossy.backwards, 0);
    EXPECT_EQ(mostTimes(lossy), 1);
    EXPECT_GT(missing(lossy), 0) << "a fifth of the packets is lost";

    const Kept repeated = kept(1);
    ASSERT_GE(repeated.packets, 150u);
    EXPECT_EQ(missing(repeated), 0);
    EXPECT_EQ(mostTimes(repeated), 2) << "a repeated packet is recorded again";
    EXPECT_GT(repeated.packets, repeated.times.size());

    const Kept reordered = kept(2);
    ASSERT_GE(reordered.packets, 150u);
    EXPECT_EQ(missing(reordered), 0);
    EXPECT_EQ(mostTimes(reordered), 1);
    EXPECT_GT(reordered.backwards, 0) << "recorded in the order of arrival";
}

// The stream request travels in one datagram: when the box never gets it, the
// recording would stay empty for the whole call. A recording that hears nothing
// for half a second asks for its stream again.
TEST_F(AudioFaultsTest, StreamRequestLostOnTheWayIsSentAgain)
{
    ASSERT_TRUE(sim_.start({"--box", "channels=2"})) << sim_.error();
    boxPort_ = sim_.port(1);
    startLibrary(modeOneIni(), 2);
    waitForOnHook(1);
    startRecording(0);
    waitForGrowth({0}, 10);

    // Everything the box receives is lost while channel 1 starts recording.
    ASSERT_TRUE(sim_.sendAndSync("1 loss 100 in"));
    startRecording(1);
    // The sender thread sends within 30 ms; ten times that for a loaded machine.
    // (Too short a wait could only let the request through, never fail the test.)
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(sim_.sendAndSync("1 loss 0 in"));

    waitForGrowth({1}, 25, 10000);
    ASSERT_TRUE(sim_.waitFor("stream box=1 line=1 state=on", 1000));
    const size_t asked = finish(1).size();
    EXPECT_GE(asked, 25 * kPacketSamples);
    EXPECT_GT(finish(0).size(), asked) << "the other line recorded all along";
}

TEST_F(AudioFaultsTest, BurstBeyondTheRecordRingIsDroppedAndLoggedAndTheRecordingGoesOn)
{
    const PacketLevels sound;
    sound.writeSound(path("levels.wav"));
    ASSERT_TRUE(sim_.start({"--box", "channels=1"})) << sim_.error();
    boxPort_ = sim_.port(1);
    startLibrary(modeOneIni(), 1);
    waitForOnHook(0);
    ASSERT_TRUE(sim_.sendAndSync("1:0 play " + path("levels.wav") + " loop"));
    startRecording(0);
    waitForGrowth({0}, 25);

    // Three seconds at once into a ring of two: what does not fit is dropped.
    ASSERT_TRUE(sim_.send("1:0 burst 3"));
    ASSERT_TRUE(sim_.waitFor("burst box=1 line=0 packets=150", 5000));
    syncBox(1, 0, 0);
    waitForGrowth({0}, 175); // what the ring held, then what came after

    const std::vector<long> positions = sound.positions(finish(0));
    ASSERT_GE(positions.size(), 175u);
    long lost = 0;
    size_t afterLastGap = 0;
    for (size_t i = 1; i < positions.size(); ++i) {
        const long step = positions[i] - positions[i - 1];
        EXPECT_GE(step, 1) << "packet " << i << ": in order, each once";
        if (step > 1) {
            lost += step - 1;
            afterLastGap = positions.size() - i;
        }
    }
    const size_t logged = occurrences(logText(), "dev0: Record fifo is full when writing, data "
                                                 "(160) will miss.");
    EXPECT_GT(logged, 0u);
    // The ring takes 99 packets, less the few it still held (the recording
    // thread looks every 200 ms).
    EXPECT_LE(logged, 80u) << "only what does not fit is dropped";
    EXPECT_EQ(static_cast<size_t>(lost), logged) << "every packet missing was logged";
    EXPECT_GE(afterLastGap, 50u) << "the recording goes on after the burst";
}

} // namespace
} // namespace vbx::media::test
