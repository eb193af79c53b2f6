// The library against the box emulator over real UDP on 127.0.0.1.
#include "net/network.h"
#include "sim_session.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vbx {
namespace {

using testing::SimSession;
using Events = std::vector<VBX_EVENT>;

// Two emulated boxes of 4 and 8 lines become boards 0 and 1, and the library numbers their
// channels across both: 0–3 on board 0, 4–11 on board 1. The library counts boards from 0; the
// emulator names the same boxes box=1 and box=2.
TEST(AgainstEmulator, LogsInAndReportsTheFirstLineStates)
{
    SimSession s;
    // Only the second box is given a version. The first box sets none, yet its kind-2 version
    // query below still has to give "1.2".
    ASSERT_TRUE(s.sim.start({"--box", "serial=FIRST,channels=4", "--box",
                             "serial=SECOND,channels=8,version=0x31.0x45"}))
        << s.sim.error();
    ASSERT_EQ(s.init(s.boardsIni()), 0);
    EXPECT_EQ(vbx_get_bd_num(), 2);
    // 4 + 8 lines of the two boxes.
    EXPECT_EQ(vbx_get_ch_num(), 12);
    // Board events carry the board index in their channel field, so channel 0 here means board 0.
    ASSERT_TRUE(s.waitFor(VBXEV_NETDEV_CONNECTED, 0, 10000));
    ASSERT_TRUE(s.waitFor(VBXEV_NETDEV_CONNECTED, 1, 10000));
    // Every channel on both boards must report on-hook once its board has logged in.
    for (int channel = 0; channel < 12; ++channel)
        EXPECT_TRUE(s.waitFor(VBXEV_MONITOR_ONHOOK, channel, 10000)) << channel;
    int state = 0;
    // Channel 11 is the last line of the second board.
    ASSERT_EQ(vbx_get_ch_state(11, &state), 0);
    EXPECT_EQ(state, VBX_LINE_ONHOOK);
    EXPECT_TRUE(s.sim.waitFor("login box=1 result=accepted", 5000)) << "application kind 1";

    char text[32];
    ASSERT_EQ(vbx_get_bd_sernum(1, text), 0);
    EXPECT_STREQ(text, "SECOND");
    ASSERT_EQ(vbx_get_bd_verinfo(1, 1, 0, text), 0);
    EXPECT_STREQ(text, "D.5");
    ASSERT_EQ(vbx_get_bd_verinfo(0, 2, 0, text), 0);
    EXPECT_STREQ(text, "1.2");
    ASSERT_EQ(vbx_get_bd_param(1, VBX_BDPARAM_ADDRESS, text), 0);
    EXPECT_STREQ(text, "127.0.0.1");
    // The receive trace appears only because boardsIni sets LogLevel=debug.
    EXPECT_NE(s.log().find("[debug] recv EVT_LINES_STATE"), std::string::npos);
}

TEST(AgainstEmulator, FullCallGivesItsEventsInOrder)
{
    SimSession s;
    ASSERT_TRUE(s.sim.start({"--box", "serial=CALLS,channels=4"})) << s.sim.error();
    ASSERT_EQ(s.init(s.boardsIni()), 0);
    ASSERT_TRUE(s.waitFor(VBXEV_MONITOR_ONHOOK, 3, 10000));
    s.setMark();

    // Three rings, with the caller ID after the first and a ring-off after each of the first two.
    // The third ring is answered directly, then three digits come in.
    for (const char *command :
         {"1:1 ring 1", "1:1 cidverify 0 5551234", "1:1 ringoff", "1:1 ring 2", "1:1 ringoff",
          "1:1 ring 3", "1:1 offhook", "1:1 digits 123 20"})
        ASSERT_TRUE(s.sim.sendAndSync(command)) << command;
    ASSERT_TRUE(s.waitFor(VBXEV_DTMF, 1, 10000));
    // Code 8 with '3' is the last digit's event. Waiting for it, and not just any digit, means all
    // three digits are in before the verify info is read.
    ASSERT_TRUE(
        s.waitFor([](const VBX_EVENT &e) { return e.code == 8 && e.param1 == '3'; }, 10000));
    char text[128];
    // Kind 2 of the verify info holds the digits received on the call.
    ASSERT_EQ(vbx_get_ch_verifyinfo(1, 2, text), 0);
    EXPECT_STREQ(text, "123");
    ASSERT_EQ(vbx_get_callerid(1, text), 0);
    EXPECT_STREQ(text, "5551234");
    ASSERT_TRUE(s.sim.sendAndSync("1:1 onhook"));
    ASSERT_TRUE(s.waitFor(VBXEV_MONITOR_ONHOOK, 1, 10000));
    ASSERT_EQ(vbx_get_callerid(1, text), 0);
    // After the hang-up the same query gives an empty caller ID.
    EXPECT_STREQ(text, "") << "the call data ends with the call";

    // Each entry is {code, channel, param1, param2}, and their order is compared exactly. Codes 52
    // and 53 alternate for ring and ring-off, and 28 carries the caller ID after the first ring.
    // The third ring has no 53 because the off-hook 50 follows it. The three 8s carry the digits,
    // and 51 is the hang-up.
    const Events expected = {{52, 1, 0, 0},  {28, 1, 1, 0},  {53, 1, 0, 0}, {52, 1, 0, 0},
                             {53, 1, 0, 0},  {52, 1, 0, 0},  {50, 1, 0, 0}, {8, 1, '1', 0},
                             {8, 1, '2', 0}, {8, 1, '3', 0}, {51, 1, 0, 0}};
    // A quiet time of 0 returns at once; every event is already collected, because waitFor polled
    // up to the on-hook. Only codes below 100 are kept, so board events stay out.
    EXPECT_EQ(s.channelEvents(1, 0), expected);
}

TEST(AgainstEmulator, CommandsReachTheBox)
{
    SimSession s;
    ASSERT_TRUE(s.sim.start({"--box", "serial=CMDS,channels=4"})) << s.sim.error();
    ASSERT_EQ(s.init(s.boardsIni()), 0);
    ASSERT_EQ(vbx_send_ch_client_msg(2, 200, "abc", 3), 0);
    EXPECT_TRUE(s.sim.waitFor("clientmsg box=1 line=2 code=200 length=3 data=616263", 10000));
    const int on = 1;
    const int channel = 3;
    // Board 0 is the box the emulator calls box=1.
    ASSERT_EQ(vbx_set_bd_param(0, VBX_BDPARAM_WEBSERVER, &on), 0);
    EXPECT_TRUE(s.sim.waitFor("webserver box=1 enable=1", 10000));
    // This parameter takes a channel number as its value, and the box receives it as line=3.
    ASSERT_EQ(vbx_set_bd_param(0, VBX_BDPARAM_CHANCMD18, &channel), 0);
    EXPECT_TRUE(s.sim.waitFor("command18 box=1 line=3", 10000));

    // The heartbeat answer's status bytes arrive within a heartbeat or two.
    ASSERT_TRUE(s.sim.sendAndSync("1:2 status 2"));
    int status = 0;
    const auto deadline = testing::SteadyClock::now() + std::chrono::seconds(10);
    // Polls every 50 ms for up to 10 s. A failed read ends the test through the ASSERT, and a
    // timeout shows up in the EXPECT after the loop.
    while (status != 2 && testing::SteadyClock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(vbx_get_ch_param(2, VBX_CHPARAM_STATUS, &status), 0);
    }
    EXPECT_EQ(status, 2);
}

TEST(AgainstEmulator, RefusedLoginsTellTheirCause)
{
    SimSession s;
    // Boxes 1 and 2 require credentials, while boxes 3 and 4 are plain two-line boxes that get
    // scripted login replies below.
    ASSERT_TRUE(s.sim.start({"--box", "user=alice,password=one", "--box", "user=bob,password=two",
                             "--box", "channels=2", "--box", "channels=2"}))
        << s.sim.error();
    ASSERT_TRUE(s.sim.sendAndSync("3 login held 10.9.8.7 4321"));
    ASSERT_TRUE(s.sim.sendAndSync("4 login ignore"));
    // Board 1 gets a wrong user, board 2 the right user with a wrong password, and the others no
    // credentials.
    std::string ini = s.boardsIni([](int board) {
        switch (board) {
        case 1:
            return std::string("User1=mallory\nPassword1=one\n");
        case 2:
            return std::string("User2=bob\nPassword2=wrong\n");
        default:
            return std::string();
        }
    });
    // A fifth board whose host name does not resolve.
    ini.replace(ini.find("Count=4"), 7, "Count=5");
    ini += "IP5=no-such-host.invalid\nBoard5ChanCount=1\n";
    // Taken before vbx_init so that the time until box 4's unanswered login gives up can be
    // measured.
    const auto started = testing::SteadyClock::now();
    ASSERT_EQ(s.init(ini), 0);

    // Each failure is found by its code and board, then compared whole, so param1 (the cause) must
    // match as well. Board 3, whose box never answers, fails later and is checked on its own.
    for (const VBX_EVENT expected : {VBX_EVENT{109, 0, 2, 0}, VBX_EVENT{109, 1, 3, 0},
                                     VBX_EVENT{109, 2, 4, 0}, VBX_EVENT{109, 4, 7, 0}}) {
        const auto event = s.waitFor(
            [&](const VBX_EVENT &e) { return e.code == 109 && e.channel == expected.channel; },
            10000);
        ASSERT_TRUE(event) << expected.channel;
        EXPECT_EQ(*event, expected);
    }
    char address[30];
    int port = -1;
    ASSERT_EQ(vbx_get_bd_param(2, VBX_BDPARAM_OTHER_CLIENT, address), 0);
    EXPECT_STREQ(address, "10.9.8.7");
    // The holder's address is given once: a second read returns it empty.
    ASSERT_EQ(vbx_get_bd_param(2, VBX_BDPARAM_OTHER_CLIENT, address), 0);
    EXPECT_STREQ(address, "");
    ASSERT_EQ(vbx_get_bd_param(2, VBX_BDPARAM_OTHER_CLIENT_PORT, &port), 0);
    EXPECT_EQ(port, 4321);
    // The port likewise reads as 0 the second time.
    ASSERT_EQ(vbx_get_bd_param(2, VBX_BDPARAM_OTHER_CLIENT_PORT, &port), 0);
    EXPECT_EQ(port, 0);

    const auto noAnswer = s.waitFor(VBXEV_NETDEV_LOGINFAIL, 3, 10000);
    ASSERT_TRUE(noAnswer);
    // The parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(*noAnswer, (VBX_EVENT{109, 3, 5, 8000}));
    const auto waited = testing::SteadyClock::now() - started;
    // The failure comes about 8 s after vbx_init, in line with the 8000 in param2.
    EXPECT_GT(waited, std::chrono::milliseconds(7900));
    EXPECT_LT(waited, std::chrono::milliseconds(9500));
}

TEST(AgainstEmulator, SequenceRepeatIsDroppedAndAGapQueriesTheState)
{
    SimSession s;
    ASSERT_TRUE(s.sim.start({"--box", "channels=2"})) << s.sim.error();
    ASSERT_EQ(s.init(s.boardsIni()), 0);
    ASSERT_TRUE(s.waitFor(VBXEV_MONITOR_ONHOOK, 1, 10000));
    s.setMark();

    ASSERT_TRUE(s.sim.sendAndSync("1 seq repeat"));
    ASSERT_TRUE(s.sim.sendAndSync("1:0 offhook"));
    // With no line event for channel 0 within 300 ms, nothing got through.
    EXPECT_TRUE(s.channelEvents(0, 300).empty()) << "a repeated number is dropped";

    // A jump in the sequence numbers leaves a gap.
    ASSERT_TRUE(s.sim.sendAndSync("1 seq skip 2"));
    ASSERT_TRUE(s.sim.sendAndSync("1:1 offhook"));
    EXPECT_TRUE(s.waitFor(VBXEV_MONITOR_OFFHOOK, 1, 5000));
    // The state query sent for the gap brings line 0's lost off-hook at once,
    // not with the periodic query (every 5 s).
    EXPECT_TRUE(s.waitFor(VBXEV_MONITOR_OFFHOOK, 0, 2000));
    // The gap is logged as a sequence error.
    EXPECT_NE(s.log().find("[error] seq error: seq= "), std::string::npos);
}

// Waits until channel parameter 2101 (the status byte) of `channel` is `value`.
bool waitForStatus(int channel, int value, int timeoutMs)
{
    const auto deadline = testing::SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    // Also stops at once if a read fails; the result then rests on the last value read.
    while (vbx_get_ch_param(channel, VBX_CHPARAM_STATUS, &status) == 0 && status != value &&
           testing::SteadyClock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return status == value;
}

int statusOf(int channel)
{
    int status = -1;
    // A failed read is recorded without ending the test.
    EXPECT_EQ(vbx_get_ch_param(channel, VBX_CHPARAM_STATUS, &status), 0);
    return status;
}

TEST(AgainstEmulator, OddLineStatesAndHeartbeatAnswersChangeOnlyWhatThePartsSay)
{
    SimSession s;
    // Channels 4–7 belong to the second box.
    ASSERT_TRUE(s.sim.start({"--box", "channels=4", "--box", "channels=4"})) << s.sim.error();
    ASSERT_EQ(s.init(s.boardsIni()), 0);
    ASSERT_TRUE(s.waitFor(VBXEV_MONITOR_ONHOOK, 7, 10000));
    ASSERT_TRUE(s.sim.sendAndSync("1:0 status 3"));
    ASSERT_TRUE(s.sim.sendAndSync("1:2 status 7"));
    ASSERT_TRUE(s.sim.sendAndSync("2:0 status 5"));
    ASSERT_TRUE(waitForStatus(0, 3, 5000));
    ASSERT_TRUE(waitForStatus(2, 7, 5000));
    ASSERT_TRUE(waitForStatus(4, 5, 5000));
    // Every message before a digit has been handled once the digit's event is out.
    int marks = 0;
    // Sends one digit to a line of box 1 and waits for its code-8 event. The digits run '1', '2',
    // … and back to '0' after ten calls, so each wait matches only its own digit. Box messages are
    // handled in order, so everything sent before is handled too.
    auto handled = [&](int channel) {
        const char digit = static_cast<char>('0' + ++marks % 10);
        return s.sim.sendAndSync("1:" + std::to_string(channel) + " digits " + digit) &&
               s.waitFor([&](const VBX_EVENT &e) { return e.code == 8 && e.param1 == digit; },
                         5000);
    };

    // Ringing reported as state 3 keeps no ring count; unknown states change
    // nothing but the voice byte still counts.
    // The box's own lines follow at once, so its periodic reports agree. A ring
    // 1 after the report is news only because the report kept no ring count.
    s.setMark();
    // Sent without a sync. The handled(1) call below is what waits for these three messages.
    ASSERT_TRUE(s.sim.send("1 state 3/2 2 9/0/1 -1/5"));
    ASSERT_TRUE(s.sim.send("1:0 ring 1"));
    ASSERT_TRUE(s.sim.send("1:2 voice on"));
    ASSERT_TRUE(handled(1));
    int state = 0;
    ASSERT_EQ(vbx_get_ch_state(0, &state), 0);
    EXPECT_EQ(state, VBX_LINE_RINGING);
    for (int channel : {1, 2, 3}) {
        ASSERT_EQ(vbx_get_ch_state(channel, &state), 0);
        EXPECT_EQ(state, VBX_LINE_ONHOOK) << channel;
    }
    // The exact match means no other event, of any board or code, came after the mark.
    std::vector<VBX_EVENT> events(s.events.begin() + static_cast<long>(s.mark), s.events.end());
    // The report gives ring 52 on channel 0, and voice-on gives 4 on channel 2. The ring 1 after
    // the report gives another 52, and the digit sync gives 8 on channel 1.
    EXPECT_EQ(events, (Events{{52, 0, 0, 0}, {4, 2, 0, 0}, {52, 0, 0, 0}, {8, 1, '1', 0}}));

    // Answers with another param keep the board connected and leave the status
    // bytes alone.
    ASSERT_TRUE(s.sim.sendAndSync("1 hbanswer 0 0/9 1/9 2/9 3/9"));
    s.setMark();
    // Six seconds is longer than the 5 s heart time-out, so the board would have been dropped if
    // these answers did not count.
    EXPECT_FALSE(s.waitFor(VBXEV_NETDEV_DISCONN, 0, 6000)) << "HeartTimeoutMs 5000";
    EXPECT_EQ(statusOf(0), 3);
    EXPECT_EQ(statusOf(2), 7);

    // A report reads no further than its first entry naming no line of the board.
    ASSERT_TRUE(s.sim.sendAndSync("1 hbanswer 1 0/1 9/2 2/6 1/8"));
    ASSERT_TRUE(waitForStatus(0, 1, 5000));
    ASSERT_TRUE(handled(1));
    EXPECT_EQ(statusOf(2), 7);
    EXPECT_EQ(statusOf(1), 0);
    ASSERT_TRUE(s.sim.sendAndSync("1 hbanswer 1 0/2 -1/2 2/6"));
    ASSERT_TRUE(waitForStatus(0, 2, 5000));
    ASSERT_TRUE(handled(1));
    EXPECT_EQ(statusOf(2), 7);
    EXPECT_EQ(statusOf(4), 5) << "the next board's lines are its own";
    ASSERT_TRUE(s.sim.sendAndSync("1 hbanswer normal"));
    EXPECT_TRUE(waitForStatus(0, 3, 5000));
}

TEST(AgainstEmulator, TheBoxCounterWrapsWithoutASequenceError)
{
    SimSession s;
    ASSERT_TRUE(s.sim.start({"--box", "channels=2"})) << s.sim.error();
    ASSERT_EQ(s.init(s.boardsIni()), 0);
    ASSERT_TRUE(s.waitFor(VBXEV_MONITOR_ONHOOK, 1, 10000));
    // Two below the largest signed 32-bit value, so the messages that follow pass that value and
    // wrap.
    ASSERT_TRUE(s.sim.sendAndSync("1 seq set 2147483645")); // one gap, then the wrap
    ASSERT_TRUE(s.sim.sendAndSync("1:0 offhook"));
    ASSERT_TRUE(s.sim.sendAndSync("1:0 digits 1234567 20"));
    // The seventh digit is the last message sent.
    ASSERT_TRUE(s.waitFor([](const VBX_EVENT &e) { return e.code == 8 && e.param1 == '7'; }, 5000));
    char digits[128];
    // All seven digits arrived across the wrap.
    ASSERT_EQ(vbx_get_ch_verifyinfo(0, 2, digits), 0);
    EXPECT_STREQ(digits, "1234567");
    const std::string log = s.log();
    // No sequence error was logged at the top value, and no negative current sequence appears.
    EXPECT_EQ(log.find("seq= 2147483647"), std::string::npos) << log;
    EXPECT_EQ(log.find("curseq= -"), std::string::npos) << log;
}

TEST(AgainstEmulator, SharedSocketKnownAndUnknownBoxes)
{
    SimSession s;
    // ConnMode 2 with Port=0 lets the system choose the port. The library starts first because the
    // emulator must be given that port.
    ASSERT_EQ(s.init("[LocalIP]\nIP=127.0.0.1\nPort=0\n[Network]\nConnMode=2\nCount=1\n"
                     "Serial1=KNOWN-1\nBoard1ChanCount=4\n"),
              0);
    const int libraryPort = boundLocalPort(0);
    ASSERT_GT(libraryPort, 0);
    ASSERT_TRUE(s.sim.start({"--mode", "2", "--pc", "127.0.0.1:" + std::to_string(libraryPort),
                             "--announce-ms", "60000", "--box", "serial=KNOWN-1,channels=4",
                             "--box", "serial=STRANGER,channels=2"}))
        << s.sim.error();
    ASSERT_TRUE(s.waitFor(VBXEV_NETDEV_CONNECTED, 0, 10000));
    ASSERT_TRUE(s.waitFor(VBXEV_MONITOR_ONHOOK, 3, 10000));
    // STRANGER's serial matches no configured board, so param1 is -1.
    const auto request = s.waitFor(VBXEV_NETDEV_CONNREQ, 0, 10000);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->param1, -1);
    // The record holds the serial at offset 0, the address at 32 and a 32-bit port at 64. memcpy
    // avoids an unaligned read.
    char record[VBX_CONNREQ_RECORD_SIZE];
    ASSERT_EQ(vbx_get_connreqinfo(record), 0);
    EXPECT_STREQ(record, "STRANGER");
    EXPECT_STREQ(record + 32, "127.0.0.1");
    int32_t port = 0;
    std::memcpy(&port, record + 64, sizeof port);
    EXPECT_EQ(port, s.sim.port(2));
    // The request is taken by the first read; a second read finds none and returns -1.
    EXPECT_EQ(vbx_get_connreqinfo(record), -1);

    // A request of the board already connected is ignored: no second login.
    ASSERT_TRUE(s.sim.waitFor("login box=1 result=accepted", 5000));
    ASSERT_TRUE(s.sim.sendAndSync("1 announce"));
    // No second login appears within 500 ms.
    EXPECT_FALSE(s.sim.waitFor("login box=1", 500));

    ASSERT_TRUE(s.sim.sendAndSync("1:0 offhook"));
    // The shared-socket board still delivers its line events.
    EXPECT_TRUE(s.waitFor(VBXEV_MONITOR_OFFHOOK, 0, 5000));
}

} // namespace
} // namespace vbx
