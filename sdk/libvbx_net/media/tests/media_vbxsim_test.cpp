// The library against the box emulator vbxsim over UDP: recordings of what the
// emulator plays from a sound file, and caller numbers it sends before calls.
#include "g711.h"
#include "gain_stage.h"
#include "media_fixture.h"
#include "media_test_util.h"
#include "sndfile_reader.h"
#include "vbxsim_process.h"
#include "wav_layout_check.h"

#include <algorithm>
#include <map>

namespace vbx::media::test {
namespace {

class VbxsimTest : public MediaLibraryTest {
protected:
    void startWithSim(const std::string &extraIni = "")
    {
        ASSERT_TRUE(sim_.start({"--box", "channels=8"})) << sim_.error();
        boxPort_ = sim_.port(1);
        writeIni(extraIni);
        initLibrary();
        ASSERT_TRUE(sim_.waitFor("login box=1", 10000));
        ASSERT_TRUE(waitFor(
            [] {
                int state = 0;
                return vbx_get_ch_state(7, &state) == 0 && state == 2;
            },
            10000));
    }
    void TearDown() override
    {
        vbx_release();
        sim_.stop();
        MediaLibraryTest::TearDown();
    }
    std::string callerId(int channel)
    {
        char text[64] = {};
        EXPECT_EQ(vbx_get_callerid(channel, text), 0);
        return text;
    }

    vbxsim::testing::VbxSimProcess sim_;
};

TEST_F(VbxsimTest, RecordsEveryWavCodecFromASoundFileTheEmulatorPlays)
{
    initG711Tables();
    const auto speech = testSignal(8000 * 4);
    const std::string sound = path("speech.wav");
    {
        SF_INFO info{};
        info.samplerate = 8000;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE *file = sf_open(sound.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        sf_write_short(file, speech.data(), static_cast<sf_count_t>(speech.size()));
        sf_close(file);
    }
    startWithSim();
    struct Case {
        int channel;
        int mode;
        int subtype;
        double minSnrDb; // 0: exact
    };
    const Case cases[] = {
        {0, VBX_CODEC_PCM16, SF_FORMAT_PCM_16, 0},
        {1, VBX_CODEC_ALAW, SF_FORMAT_ALAW, 0},
        {2, VBX_CODEC_ULAW, SF_FORMAT_ULAW, 0},
        {3, VBX_CODEC_MS_ADPCM, SF_FORMAT_MS_ADPCM, 24.0},
        {4, VBX_CODEC_GSM610, SF_FORMAT_GSM610, 15.0},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(sim_.sendAndSync("1:" + std::to_string(c.channel) + " play " + sound));
        ASSERT_EQ(vbx_record_file_async(
                      c.channel, path("sim" + std::to_string(c.channel) + ".wav").c_str(), c.mode),
                  0);
    }
    // A second and a half in every file (the sound lasts four).
    ASSERT_TRUE(waitFor(
        [&] {
            return std::all_of(std::begin(cases), std::end(cases), [&](const Case &c) {
                const WavLayout &layout = wavLayoutOf(static_cast<uint32_t>(c.mode));
                const size_t blocks = (12000 + layout.samplesPerBlock - 1) / layout.samplesPerBlock;
                return fileSize(path("sim" + std::to_string(c.channel) + ".wav")) >=
                       layout.headerBytes + blocks * layout.blockBytes;
            });
        },
        20000));
    for (const auto &c : cases) {
        ASSERT_EQ(vbx_record_terminate_sync(c.channel), 0);
    }
    for (const auto &c : cases) {
        SCOPED_TRACE("channel " + std::to_string(c.channel));
        const std::string file = path("sim" + std::to_string(c.channel) + ".wav");
        const size_t dataBytes =
            expectWavLayout(readBytes(file), static_cast<uint32_t>(c.mode), false);
        const WavLayout &layout = wavLayoutOf(static_cast<uint32_t>(c.mode));
        SoundFile recorded = readWithSndfile(file);
        ASSERT_TRUE(recorded.opened);
        // libsndfile counts one GSM block too many when their number is odd.
        recorded.samples.resize(std::min(recorded.samples.size(),
                                         dataBytes / layout.blockBytes * layout.samplesPerBlock));
        EXPECT_EQ(recorded.info.format, SF_FORMAT_WAV | c.subtype);
        ASSERT_GE(recorded.samples.size(), 8000u);
        ASSERT_LE(recorded.samples.size(), speech.size());
        // What the emulator sent (the file in A-law) after expansion and the filter.
        std::vector<int16_t> expected(recorded.samples.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            expected[i] = alawToLinear(linearToAlaw(speech[i]));
        }
        ThreeTapFilter filter;
        filter.process(expected.data(), expected.size());
        if (c.minSnrDb == 0) {
            for (size_t i = 2; i < expected.size(); ++i) {
                int16_t want = expected[i];
                if (c.subtype == SF_FORMAT_ALAW) {
                    want = alawToLinear(linearToAlaw(want));
                } else if (c.subtype == SF_FORMAT_ULAW) {
                    want = ulawToLinear(linearToUlaw(want));
                }
                ASSERT_EQ(recorded.samples[i], want) << "sample " << i;
            }
        } else {
            EXPECT_GT(snrDb(expected, recorded.samples, 500), c.minSnrDb);
        }
    }
}

TEST_F(VbxsimTest, CallerNumbersFromTheEmulator)
{
    startWithSim("[DTMFCID]\nMinLen=3\nTimeout=400\n");
    const struct {
        int line;
        std::string command;
        std::string number; // empty: no caller ID event
    } cases[] = {
        {1, "fsk 5551", "5551"},
        {2, "fsk 5551 split", "5551"},
        {3, "fsk 5551 badsum", ""},
        {4, "fsk 5551 nonumber", ""},
        {5, "fsk 13800138000 mdmf", "13800138000"},
        {6, "dtmfcid 000123", "123"},
        {7, "dtmfcid 12", ""},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(sim_.sendAndSync("1:" + std::to_string(c.line) + " " + c.command));
    }
    // First the numbers that come; by then the lines without one have had their
    // time too (line 7's two digits time out before line 6's six).
    std::map<int, VBX_EVENT> posted;
    for (const auto &c : cases) {
        VBX_EVENT event{};
        if (!c.number.empty() && waitForEvent(VBXEV_MONITOR_CID, c.line, event, 10000)) {
            posted[c.line] = event;
        }
    }
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        VBX_EVENT event{};
        if (c.number.empty() && waitForEvent(VBXEV_MONITOR_CID, c.line, event, 10)) {
            posted[c.line] = event;
        }
        EXPECT_EQ(posted.count(c.line) == 1, !c.number.empty());
        EXPECT_EQ(callerId(c.line), c.number);
        if (posted.count(c.line) == 1) {
            EXPECT_EQ(posted[c.line].param1,
                      c.command.starts_with("fsk") ? VBX_CID_FSK : VBX_CID_DTMF);
            EXPECT_EQ(posted[c.line].param2, 0);
        }
    }
    const std::string log = logText();
    EXPECT_EQ(occurrences(log, "dev2: fsk callerid checksum failed"), 1u)
        << "one warning for the first part";
    EXPECT_EQ(occurrences(log, "dev3: fsk callerid checksum failed"), 1u);
}

} // namespace
} // namespace vbx::media::test
