// The life cycle and the calls of the frame, through the C interface.
#include "test_support.h"
#include "vbx_net.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using vbx::testing::ScratchDir;

// Builds a config text with a loopback local address, port 0 and connection mode 1. The caller's
// `boards` text comes after the [Network] header, so it must supply Count and the per-board keys.
std::string networkIni(const std::string &boards)
{
    return "[LocalIP]\nIP=127.0.0.1\nPort=0\n[Network]\nConnMode=1\n" + boards;
}

// Writes `ini` to libvbx.ini in the scratch folder, points the library at it and runs vbx_init. A
// failing vbx_set_cfgfile is only an EXPECT, so vbx_init still runs, and its result is returned
// for the caller to assert.
int initWith(const ScratchDir &dir, const std::string &ini, int mode = 1001)
{
    EXPECT_EQ(vbx_set_cfgfile(dir.write("libvbx.ini", ini).c_str()), 0);
    return vbx_init(0, mode);
}

// No init has been done, so every call in the table must refuse with its listed code.
// vbx_get_ch_param gives -2 rather than -1, vbx_release gives 0, and the last four pass null and
// get -1.
TEST(LibraryFrame, CallsBeforeInitAreRefused)
{
    char text[300];
    int value = 0;
    short voltage = 0;
    // The event starts with code 50, so the check after the loop can tell whether
    // vbx_get_event_async wrote into it.
    VBX_EVENT event{50, 0, 0, 0};
    const struct {
        const char *name;
        std::function<int()> call;
        int expected;
    } cases[] = {
        {"open", [] { return vbx_open(0); }, -1},
        {"close", [] { return vbx_close(0); }, -1},
        {"bd_num", [] { return vbx_get_bd_num(); }, -1},
        {"ch_num", [] { return vbx_get_ch_num(); }, -1},
        {"ch_type", [&] { return vbx_get_ch_type(0, &value); }, -1},
        {"ch_index", [] { return vbx_get_ch_index(0); }, -1},
        {"errmsg", [&] { return vbx_get_errmsg(0, text); }, -1},
        {"get_event", [&] { return vbx_get_event_async(&event); }, -1},
        {"put_event", [&] { return vbx_put_event(&event); }, -1},
        {"sernum", [&] { return vbx_get_bd_sernum(0, text); }, -1},
        {"verinfo", [&] { return vbx_get_bd_verinfo(0, 1, 0, text); }, -1},
        {"bd_param", [&] { return vbx_get_bd_param(0, 15, &value); }, -1},
        {"ch_param", [&] { return vbx_get_ch_param(0, 2101, &value); }, -2},
        {"connreq", [&] { return vbx_get_connreqinfo(text); }, -1},
        {"client_msg", [&] { return vbx_send_ch_client_msg(0, 100, "x", 1); }, -1},
        {"callerid", [&] { return vbx_get_callerid(0, text); }, -1},
        {"ch_state", [&] { return vbx_get_ch_state(0, &value); }, -1},
        {"voltage", [&] { return vbx_get_ch_voltage(0, &voltage); }, -1},
        {"release", [] { return vbx_release(); }, 0},
        {"cfgfile null", [] { return vbx_set_cfgfile(nullptr); }, -1},
        {"drivername null", [] { return vbx_get_drivername(nullptr); }, -1},
        {"sdk_verinfo null", [] { return vbx_get_sdk_verinfo(0, nullptr); }, -1},
        {"system_errmsg null", [] { return vbx_get_system_errmsg(nullptr); }, -1},
    };
    // std::function lets capturing and non-capturing lambdas share one table. Each case's name is
    // streamed on failure to show which entry broke.
    for (const auto &c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.name;
    EXPECT_EQ(event.code, 50) << "an empty queue leaves the event untouched";
}

TEST(LibraryFrame, InformationCalls)
{
    // The buffer starts as "junk", so each call must overwrite it. Selector 2 gives the version as
    // text, while selector 1 gives four raw bytes, compared with memcmp rather than as a string.
    char text[300] = "junk";
    ASSERT_EQ(vbx_get_drivername(text), 0);
    EXPECT_STREQ(text, "vbxboard");
    ASSERT_EQ(vbx_get_sdk_verinfo(2, text), 0);
    EXPECT_STREQ(text, "1.0.7");
    ASSERT_EQ(vbx_get_sdk_verinfo(1, text), 0);
    EXPECT_EQ(std::memcmp(text, "\x01\x00\x07\x00", 4), 0);
    ASSERT_EQ(vbx_get_system_errmsg(text), 0);
    EXPECT_STREQ(text, "");
}

// Each case reaches vbx_init with no usable channels and must get -3. The library must then stay
// not ready: ch_num reads 0 (not the -1 seen before any init) and open refuses. Release still
// returns 0, so the next case starts clean.
TEST(LibraryFrame, ConfigurationWithoutChannelsGivesMinusThree)
{
    static const char kJunk[] = "\x00\xff\x01[Network]\x00\nCount\x02=3\n\x00";
    ScratchDir dir;
    const struct {
        const char *name;
        std::string text;
    } cases[] = {
        {"missing file", ""},
        {"unreadable file", "unreadable"},
        {"no boards", networkIni("Count=0\n")},
        {"boards without channels", networkIni("Count=2\nBoard1ChanCount=0\nBoard2ChanCount=0\n")},
        {"binary junk", std::string(kJunk, sizeof kJunk - 1)},
    };
    // A folder named like an ini file gives a path that exists but cannot be read as a file.
    std::filesystem::create_directory(dir.path() / "a-folder.ini");
    for (const auto &c : cases) {
        // The case text picks the path: "unreadable" uses the folder, empty uses a name that is
        // never created, and any other text is written to libvbx.ini first. That last
        // vbx_set_cfgfile result is not checked.
        if (c.text == "unreadable")
            ASSERT_EQ(vbx_set_cfgfile(dir.file("a-folder.ini").c_str()), 0);
        else if (c.text.empty())
            ASSERT_EQ(vbx_set_cfgfile(dir.file("absent.ini").c_str()), 0);
        else
            dir.write("libvbx.ini", c.text), vbx_set_cfgfile(dir.file("libvbx.ini").c_str());
        EXPECT_EQ(vbx_init(0, 1001), -3) << c.name;
        EXPECT_EQ(vbx_get_ch_num(), 0) << "not ready after a failed init";
        EXPECT_EQ(vbx_open(0), -1);
        EXPECT_EQ(vbx_release(), 0);
    }
}

// Board 2's ChanCount of 12 is cut to 8, so 8+8+4 gives channels 0..19. Init mode 1005 makes the
// app-kind board parameter read 5. Each channel call is then tried on the opened channel 5, the
// unopened channel 6 and a negative number.
TEST(LibraryFrame, NumbersChannelsAndChecksEveryChannelCall)
{
    ScratchDir dir;
    // The LibLogs folder is created before init, so the info line checked at the end has somewhere
    // to go.
    std::filesystem::create_directory(dir.path() / "LibLogs");
    ASSERT_EQ(initWith(dir,
                       "[LogInfo]\nLogLevel=info\n" +
                           networkIni("Count=3\nIP1=127.0.0.1\nPort1=9\nBoard1ChanCount=8\n"
                                      "IP2=127.0.0.1\nPort2=9\nBoard2ChanCount=12\n"
                                      "IP3=127.0.0.1\nPort3=9\nBoard3ChanCount=4\n"),
                       1005),
              0);
    // The second init returns 0 with another mode, yet the kind below still reads 5, so the first
    // init's settings stay.
    EXPECT_EQ(vbx_init(0, 1001), 0) << "a second init changes nothing";
    EXPECT_EQ(vbx_get_bd_num(), 3);
    EXPECT_EQ(vbx_get_ch_num(), 20);
    int kind = 0;
    EXPECT_EQ(vbx_get_bd_param(0, VBX_BDPARAM_APPKIND, &kind), 0);
    EXPECT_EQ(kind, 5);
    int count = 0;
    // Board number 1 reads 8, Board1's value; board 2 would read 8 too after its cut from 12, so
    // this query alone does not fix the numbering base.
    EXPECT_EQ(vbx_get_bd_param(1, VBX_BDPARAM_CHANCOUNT, &count), 0);
    EXPECT_EQ(count, 8);

    // Channels run 0..19, so both -1 and 20 are outside.
    EXPECT_EQ(vbx_open(-1), -1);
    EXPECT_EQ(vbx_open(20), -1);
    int type = 0;
    EXPECT_EQ(vbx_get_ch_type(5, &type), -1) << "not opened";
    EXPECT_EQ(vbx_open(5), 5);
    EXPECT_EQ(vbx_get_ch_type(5, &type), 0);
    EXPECT_EQ(type, 3);
    // A null output pointer gives -2, distinct from the -1 for a bad or unopened channel.
    EXPECT_EQ(vbx_get_ch_type(5, nullptr), -2);
    EXPECT_EQ(vbx_get_ch_index(5), 5);
    // Channel 6 is in range but not opened, so it has no index.
    EXPECT_EQ(vbx_get_ch_index(6), -1);
    int state = 0;
    EXPECT_EQ(vbx_get_ch_state(5, &state), 0);
    EXPECT_EQ(state, VBX_LINE_OFFLINE);

    char text[128];
    short voltage = 7;
    // onOpened is the result on opened channel 5. makecall, dial and scroute still give -1 there.
    // Hook thresholds 0 and 65536 give -2, while 20 and 1 give -3.
    const struct {
        const char *name;
        std::function<int(int)> call;
        int onOpened;
    } fixed[] = {
        {"makecall", [](int ch) { return vbx_makecall_async(ch, 0, 0, 0); }, -1},
        {"dial", [](int ch) { return vbx_dial_async(ch, "1"); }, -1},
        {"scroute", [](int ch) { return vbx_scroute(ch, 0); }, -1},
        {"sethook", [](int ch) { return vbx_sethook_async(ch, 1); }, -2},
        {"flush", [](int ch) { return vbx_flush_digits(ch); }, 0},
        {"allocat", [](int ch) { return vbx_allocat_voicedevice(ch); }, 0},
        {"free", [](int ch) { return vbx_free_voicedevice(ch); }, 0},
        {"calleeid", [&](int ch) { return vbx_get_calleeid(ch, text); }, 0},
        {"set_hookthreshold 0", [](int ch) { return vbx_set_hookthreshold(ch, 0, 0); }, -2},
        {"set_hookthreshold 65536", [](int ch) { return vbx_set_hookthreshold(ch, 0, 65536); }, -2},
        {"set_hookthreshold 20", [](int ch) { return vbx_set_hookthreshold(ch, 0, 20); }, -3},
        {"get_hookthreshold 0", [](int ch) { return vbx_get_hookthreshold(ch, 0, 0); }, -2},
        {"get_hookthreshold 1", [](int ch) { return vbx_get_hookthreshold(ch, 0, 1); }, -3},
        {"voltage", [&](int ch) { return vbx_get_ch_voltage(ch, &voltage); }, 0},
        {"errmsg", [&](int ch) { return vbx_get_errmsg(ch, text); }, 0},
    };
    for (const auto &c : fixed) {
        EXPECT_EQ(c.call(5), c.onOpened) << c.name;
        EXPECT_EQ(c.call(6), -1) << c.name << " on an unopened channel";
        EXPECT_EQ(c.call(-3), -1) << c.name << " on a negative channel";
    }
    // Voltage started at 7 and now reads 0, so the call on channel 5 wrote it.
    EXPECT_EQ(voltage, 0);

    // Code 1000 for opened channel 5 is queued; the same event for unopened channel 6 is refused.
    VBX_EVENT mine{1000, 5, 1, 2};
    EXPECT_EQ(vbx_put_event(&mine), 0);
    mine.channel = 6;
    EXPECT_EQ(vbx_put_event(&mine), -1);
    // A full queue: the dropped event is reported, not claimed as queued.
    VBX_EVENT taken;
    // Drains the queue so the count below starts from empty.
    while (vbx_get_event_async(&taken) == 0) {
    }
    mine.channel = 5;
    int queued = 0;
    while (vbx_put_event(&mine) == 0)
        ++queued;
    // The queue holds 1023 events; the 1024th put gives -3.
    EXPECT_EQ(queued, 1023);
    EXPECT_EQ(vbx_put_event(&mine), -3);
    // A second close of the same channel also gives 0; only the out-of-range 20 is refused.
    EXPECT_EQ(vbx_close(5), 0);
    EXPECT_EQ(vbx_close(5), 0);
    EXPECT_EQ(vbx_close(20), -1);

    EXPECT_EQ(vbx_release(), 0);
    // After release, the board count is back to the not-initialised -1.
    EXPECT_EQ(vbx_get_bd_num(), -1);
    std::string log;
    // Log file names carry the date, so every file in the folder is read.
    for (const auto &entry : std::filesystem::directory_iterator(dir.path() / "LibLogs"))
        log += vbx::testing::readFile(entry.path().string());
    EXPECT_NE(log.find("[info] ------------------------------ Init network device"),
              std::string::npos);
}

// 31 boards with no ChanCount get 8 channels each, but numbering stops at 240. Board 31's channels
// would start at 240, so all of them are refused.
TEST(LibraryFrame, ChannelsBeyond240AreRefused)
{
    ScratchDir dir;
    std::string boards = "Count=31\n";
    for (int b = 1; b <= 31; ++b)
        boards += "IP" + std::to_string(b) + "=127.0.0.1\nPort" + std::to_string(b) + "=9\n";
    ASSERT_EQ(initWith(dir, networkIni(boards)), 0);
    EXPECT_EQ(vbx_get_bd_num(), 31);
    EXPECT_EQ(vbx_get_ch_num(), 240);
    EXPECT_EQ(vbx_open(239), 239);
    for (int channel : {240, 247}) {
        int value = 0;
        EXPECT_EQ(vbx_open(channel), -1);
        // For these channels the parameter call gives -2, not -1.
        EXPECT_EQ(vbx_get_ch_param(channel, VBX_CHPARAM_STATUS, &value), -2);
        EXPECT_EQ(vbx_get_ch_state(channel, &value), -1);
    }
    int count = 0;
    // The board query still succeeds for board 30 even though channels past 239 are refused.
    EXPECT_EQ(vbx_get_bd_param(30, VBX_BDPARAM_CHANCOUNT, &count), 0) << "the board exists";
    EXPECT_EQ(vbx_release(), 0);
}

} // namespace
