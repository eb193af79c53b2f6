/*
 * Drives the control-message handler directly on a two-board library installed by the fixture,
 * then checks the queued events, channel and board fields, API getters and the commands queued
 * back to boards. Each test feeds wire messages through handleControlMessage, handleBoardDatagram
 * or handleSharedDatagram with a fixed tick of 1000, then drains events with takeEvents and
 * commands with takeCommands. The send helper stamps a rising sequence number on every message, so
 * the handler's repeat and gap checks stay quiet unless a test sets sequences by hand. One test
 * swaps the media hooks for recorders and restores them before checking.
 */
#include "lib_log.h"
#include "library_fixture.h"
#include "media_seam.h"
#include "net/message_handler.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace vbx {
namespace {

using Events = std::vector<VBX_EVENT>;
namespace msg = wire::message;

// Sequence is left at its default; send or the test sets it.
wire::Message control(uint8_t type, uint8_t line = 0, int32_t param = 0)
{
    wire::Message m;
    m.type = type;
    m.line = line;
    m.param = param;
    return m;
}

wire::Message linesState(int8_t state, int8_t rings, int8_t voice)
{
    const wire::LineStateEntry entry{state, rings, voice};
    return wire::makeLinesState(std::span<const wire::LineStateEntry>(&entry, 1));
}

wire::Message text(uint8_t type, int32_t param, const char *payload)
{
    return wire::makeTextMessage(type, 0, param, payload);
}

// Board 0 has four lines (channels 0..3), board 1 eight (channels 4..11).
class MessageHandler : public testing::LibraryFixture {
protected:
    // Board 1 gets four lines from Board1ChanCount; board 2 has no count and ends up with eight.
    // Both are marked connected, the state most cases start from.
    void SetUp() override
    {
        install("[Network]\nCount=2\nIP1=127.0.0.1\nBoard1ChanCount=4\nIP2=127.0.0.1\n");
        lib().boards[0].state.store(kBoardConnected);
        lib().boards[1].state.store(kBoardConnected);
    }
    // Sends messages to board 0 with running sequence numbers.
    void send(std::initializer_list<wire::Message> messages, int board = 0)
    {
        // Each message is copied, so stamping the sequence leaves the caller's list untouched;
        // with sequence_ at 100 the first sent message carries 101.
        for (wire::Message m : messages) {
            m.sequence = ++sequence_;
            handleControlMessage(board, m, 1000);
        }
    }
    // A nonzero return is recorded as a failure but the buffer is still returned.
    std::string verifyInfo(int channel, int kind)
    {
        char out[128];
        EXPECT_EQ(vbx_get_ch_verifyinfo(channel, kind, out), 0);
        return out;
    }
    std::string callerId(int channel, int slot)
    {
        char out[64];
        EXPECT_EQ(vbx_get_callerid2(channel, out, slot), 0);
        return out;
    }
    int lineState(int channel) { return lib().channels[channel].lineState.load(); }

    int sequence_ = 100;
};

TEST_F(MessageHandler, LineMessagesPostEventsOnlyOnChange)
{
    struct Case {
        const char *name;
        std::vector<wire::Message> messages;
        Events events;
        int finalState;
    } cases[] = {
        {"report ring on an idle line, then the same again",
         {linesState(2, 0, 0), linesState(2, 3, 0), linesState(2, 3, 0)},
         {{51, 0, 0, 0}, {52, 0, 0, 0}},
         kLineRinging},
        {"report off-hook while ringing, then on-hook",
         {linesState(2, 2, 0), linesState(1, 0, 0), linesState(2, 0, 0)},
         {{52, 0, 0, 0}, {50, 0, 0, 0}, {51, 0, 0, 0}},
         kLineOnHook},
        {"report ringing on an off-hook line ends the call first",
         {linesState(1, 0, 0), linesState(3, 0, 0)},
         {{50, 0, 0, 0}, {51, 0, 0, 0}, {52, 0, 0, 0}},
         kLineRinging},
        {"report voice change with an unchanged state",
         {linesState(4, 0, 1), linesState(4, 0, 0)},
         {{4, 0, 0, 0}, {5, 0, 0, 0}},
         kLineOffline},
        {"report with an unknown state", {linesState(9, 0, 0)}, {}, kLineOffline},
        {"rings 1, 2, 2, 3",
         {control(msg::kRing, 0, 1), control(msg::kRing, 0, 2), control(msg::kRing, 0, 2),
          control(msg::kRing, 0, 3)},
         {{52, 0, 0, 0}, {52, 0, 0, 0}, {52, 0, 0, 0}},
         kLineRinging},
        {"ring off keeps the state, ring disappeared goes on-hook",
         {control(msg::kRing, 0, 1), control(msg::kRingOff), control(msg::kRingDisappeared)},
         {{52, 0, 0, 0}, {53, 0, 0, 0}, {58, 0, 0, 0}},
         kLineOnHook},
        {"repeated hook messages",
         {control(msg::kLineOffline), control(msg::kLineOnHook), control(msg::kLineOnHook),
          control(msg::kLineOffHook), control(msg::kLineOffHook), control(msg::kLineOffline)},
         {{51, 0, 0, 0}, {50, 0, 0, 0}, {55, 0, 0, 0}},
         kLineOffline},
        {"voice on twice, off twice",
         {control(msg::kVoiceOn), control(msg::kVoiceOn), control(msg::kVoiceOff),
          control(msg::kVoiceOff)},
         {{4, 0, 0, 0}, {5, 0, 0, 0}},
         kLineOffline},
        {"lines beyond the board and unknown types are dropped",
         {control(msg::kLineOffHook, 4), control(msg::kLineOffHook, 200), control(99),
          control(msg::kRing, 3, 1)},
         {{52, 3, 0, 0}},
         kLineOffline},
    };
    // Every case starts from the same baseline, channels 0..11 offline with voice off and call
    // data reset, so the events depend only on the case's own messages.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int channel = 0; channel < 12; ++channel) {
            lib().channels[channel].lineState.store(kLineOffline);
            lib().channels[channel].voice.store(0);
            resetCallData(lib().channels[channel], 0);
        }
        // Each message goes in its own send, so each gets the next sequence number.
        for (const wire::Message &m : c.messages)
            send({m});
        EXPECT_EQ(takeEvents(), c.events);
        EXPECT_EQ(lineState(0), c.finalState);
        // Board 0's line numbers must never reach channel 4, the first channel of board 1.
        EXPECT_EQ(lineState(4), kLineOffline) << "board 1 untouched";
    }
}

TEST_F(MessageHandler, RingCountAndCallDataFollowTheCall)
{
    // The second report carries three rings, which becomes the channel's ring count.
    send({linesState(2, 0, 0), linesState(2, 3, 0)});
    EXPECT_EQ(lib().channels[0].ringCount.load(), 3);
    send({text(msg::kCallerIdVerify, 1, "5551234")});
    // State 1 answers the call; the caller ID stored in slot 0 survives it.
    send({linesState(1, 0, 0)});
    EXPECT_EQ(callerId(0, 0), "5551234") << "answering keeps the caller ID";
    // Returning to state 2 ends the call, clearing both the caller ID and the ring count.
    send({linesState(2, 0, 0)});
    EXPECT_EQ(callerId(0, 0), "") << "hanging up clears it";
    EXPECT_EQ(lib().channels[0].ringCount.load(), 0);
}

TEST_F(MessageHandler, DigitsAndVerification)
{
    // Off-hook digits build the DTMF verification string one character at a time and each also
    // posts its own event.
    send({control(msg::kLineOffHook), control(msg::kDtmfDigit, 0, '1'),
          control(msg::kDtmfDigit, 0, '2'), control(msg::kDtmfDigit, 0, '3'),
          control(msg::kDtmfDigit, 0, '4')});
    EXPECT_EQ(verifyInfo(0, 2), "1234");
    send({text(msg::kDtmfVerify, 0, "123")});
    EXPECT_EQ(verifyInfo(0, 2), "1234") << "a shorter verification is ignored";
    // The first "12345" is longer and replaces "1234", posting one event; the identical second
    // posts none, as the event list shows.
    send({text(msg::kDtmfVerify, 0, "12345"), text(msg::kDtmfVerify, 0, "12345")});
    EXPECT_EQ(verifyInfo(0, 2), "12345");
    EXPECT_EQ(takeEvents(), (Events{{50, 0, 0, 0},
                                    {8, 0, '1', 0},
                                    {8, 0, '2', 0},
                                    {8, 0, '3', 0},
                                    {8, 0, '4', 0},
                                    {27, 0, 0, 0}}));

    // On-hook digits feed the DTMF caller ID; offline digits only post the event.
    send({control(msg::kLineOnHook), control(msg::kDtmfDigit, 0, '7'),
          text(msg::kDtmfVerify, 0, "999999")});
    // Going on-hook cleared the off-hook digits, so only the new '7' is held and the verification
    // text is refused.
    EXPECT_STREQ(lib().channels[0].cidDigits, "7");
    EXPECT_EQ(verifyInfo(0, 2), "") << "verification only while off-hook";
    // Going offline clears the on-hook digits as well, and the '8' is not stored.
    send({control(msg::kLineOffline), control(msg::kDtmfDigit, 0, '8')});
    EXPECT_STREQ(lib().channels[0].cidDigits, "");
    EXPECT_EQ(takeEvents(), (Events{{51, 0, 0, 0}, {8, 0, '7', 0}, {55, 0, 0, 0}, {8, 0, '8', 0}}));

    // 200 digits off-hook keep 127.
    send({control(msg::kLineOffHook)});
    // The buffer starts empty here, because the earlier digits were cleared on the way on-hook, so
    // the expected value is exactly 127 fives.
    for (int i = 0; i < 200; ++i)
        send({control(msg::kDtmfDigit, 0, '5')});
    EXPECT_EQ(verifyInfo(0, 2), std::string(127, '5'));
}

TEST_F(MessageHandler, OnboardRecordingCarriesTheSequenceValue)
{
    wire::Message start = control(msg::kOnboardRecord, 2);
    start.sequence = 4242;
    handleControlMessage(0, start, 1000);
    EXPECT_EQ(lib().channels[2].onboardRecording.load(), 1);
    send({control(msg::kOnboardRecordTerminate, 2)});
    EXPECT_EQ(lib().channels[2].onboardRecording.load(), 0);
    EXPECT_EQ(takeEvents(), (Events{{85, 2, 4242, 0}, {86, 2, 0, 0}}));
}

TEST_F(MessageHandler, CallerIdVerificationChoosesTheSlot)
{
    // Param 1 fills slot 0 and param 2 fills slot 1. The repeated "111" and the empty text post
    // nothing, leaving one event per filled slot, with the slot in the second parameter.
    send({text(msg::kCallerIdVerify, 1, "111"), text(msg::kCallerIdVerify, 1, "111"),
          text(msg::kCallerIdVerify, 2, "222"), text(msg::kCallerIdVerify, 1, "")});
    EXPECT_EQ(takeEvents(), (Events{{28, 0, 1, 0}, {28, 0, 1, 1}}));
    EXPECT_EQ(callerId(0, 0), "111");
    EXPECT_EQ(callerId(0, 1), "222");
    EXPECT_EQ(verifyInfo(0, 1), "222") << "count 0 and slot 1 filled: slot 1";
    // cidCount is a plain field written directly; at 1 the same read returns slot 0.
    lib().channels[0].cidCount = 1;
    EXPECT_EQ(verifyInfo(0, 1), "111");

    // A number as long as the whole payload is cut to the 64-byte slot, terminated.
    send({text(msg::kCallerIdVerify, 1, std::string(152, '9').c_str())});
    // 152 characters are cut to 63 plus the terminator.
    EXPECT_EQ(callerId(0, 0), std::string(63, '9'));
}

TEST_F(MessageHandler, SequenceRepeatsAreDroppedAndGapsQueryTheState)
{
    testing::ScratchDir dir;
    // Errors are logged into the scratch directory so the gap message can be read back below.
    setLogTarget(dir.path().string(), kLogError);
    auto at = [&](int sequence, wire::Message m) {
        m.sequence = sequence;
        handleControlMessage(0, m, 1000);
    };
    at(10, control(msg::kLineOnHook));
    // Dropped before its type is looked at: no off-hook event follows it.
    at(10, control(msg::kLineOffHook)); // a repeat, whatever its type
    // Discards whatever the first message queued, so the count below sees only what the gap
    // queues.
    takeCommands(0);
    // 13 after 10 is a gap. The message is still handled, posting its event, and one state query
    // is queued for the board.
    at(13, control(msg::kLineOffHook));
    // Logging is switched back off before the files are read.
    setLogTarget("", kLogOff);
    EXPECT_EQ(takeEvents(), (Events{{51, 0, 0, 0}, {50, 0, 0, 0}}));
    const auto commands = takeCommands(0);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].type, wire::command::kStateQuery);
    std::string log;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
        log += testing::readFile(entry.path().string());
    EXPECT_NE(log.find("[error] seq error: seq= 10, curseq= 13\n"), std::string::npos) << log;

    // The counter wraps: the smallest number follows the largest without a gap.
    at(std::numeric_limits<int32_t>::max(), control(msg::kLineOnHook));
    // Clears the query queued for the jump from 13 to the maximum.
    takeCommands(0);
    at(std::numeric_limits<int32_t>::min(), control(msg::kLineOffHook));
    EXPECT_TRUE(takeCommands(0).empty());
}

TEST_F(MessageHandler, HeartbeatStatusStaysWithinTheBoard)
{
    // With eight entries and four configured lines, only entries 0..3 may land, in channels 0..3.
    lib().boards[0].boxChanCount.store(8); // the box claims more lines than configured
    std::vector<wire::StatusEntry> entries;
    for (int8_t line = 0; line < 8; ++line)
        entries.push_back({line, static_cast<int8_t>(10 + line)});
    send({wire::makeHeartbeatAnswer(entries)});
    for (int channel = 0; channel < 4; ++channel)
        EXPECT_EQ(lib().channels[channel].statusByte.load(), 10 + channel);
    for (int channel = 4; channel < 12; ++channel)
        EXPECT_EQ(lib().channels[channel].statusByte.load(), 0) << "board 1 untouched";

    // The report ends at its first entry naming no line of the board.
    for (auto &entry : entries)
        entry.status = static_cast<int8_t>(entry.status + 10);
    entries[2].line = -1;
    send({wire::makeHeartbeatAnswer(entries)});
    EXPECT_EQ(lib().channels[1].statusByte.load(), 21);
    EXPECT_EQ(lib().channels[2].statusByte.load(), 12) << "the negative line ends the report";
    EXPECT_EQ(lib().channels[3].statusByte.load(), 13);
    int status = -1;
    // Closing channel 2 does not hide its status from vbx_get_ch_param.
    lib().channels[2].opened.store(0);
    EXPECT_EQ(vbx_get_ch_param(2, VBX_CHPARAM_STATUS, &status), 0) << "no opened check";
    EXPECT_EQ(status, 12);
}

TEST_F(MessageHandler, LoginAnswersAndConnectionMessages)
{
    Board &board = lib().boards[0];
    // The same refusal twice (the port sits in the sequence field) is no repeat.
    for (int attempt = 0; attempt < 2; ++attempt) {
        board.state.store(kBoardAwaitingLogin);
        // Each refusal is handled, posts an event with 4 as its first parameter and moves the
        // board to failed.
        handleControlMessage(0, wire::makeLoginRefused(4, "10.0.0.9", 7001), 1000);
        EXPECT_EQ(board.state.load(), kBoardFailed);
    }
    EXPECT_EQ(takeEvents(), (Events{{109, 0, 4, 0}, {109, 0, 4, 0}}));
    // The board is now failed, not awaiting login, so this refusal is ignored.
    handleControlMessage(0, wire::makeLoginRefused(2), 1000);
    EXPECT_TRUE(takeEvents().empty()) << "answers only count while awaiting one";
    // Prefilled with "junk" so the second read shows the getter writes an empty string.
    char address[30] = "junk";
    int port = -1;
    EXPECT_EQ(vbx_get_bd_param(0, VBX_BDPARAM_OTHER_CLIENT, address), 0);
    EXPECT_STREQ(address, "10.0.0.9");
    EXPECT_EQ(vbx_get_bd_param(0, VBX_BDPARAM_OTHER_CLIENT, address), 0);
    EXPECT_STREQ(address, "") << "read once";
    // The port behaves the same way: 7001 on the first read, 0 afterwards.
    EXPECT_EQ(vbx_get_bd_param(0, VBX_BDPARAM_OTHER_CLIENT_PORT, &port), 0);
    EXPECT_EQ(port, 7001);
    EXPECT_EQ(vbx_get_bd_param(0, VBX_BDPARAM_OTHER_CLIENT_PORT, &port), 0);
    EXPECT_EQ(port, 0);

    board.state.store(kBoardAwaitingLogin);
    // Acceptance moves the board to connected and resets lastSeq to -1, so the next sequence is
    // not taken as a gap.
    send({wire::makeLoginAccepted(4, "SN-000123456789012345678", 0x12, 0x23)});
    EXPECT_EQ(board.state.load(), kBoardConnected);
    EXPECT_EQ(board.lastSeq.load(), -1);
    char serial[32];
    ASSERT_EQ(vbx_get_bd_sernum(0, serial), 0);
    EXPECT_STREQ(serial, "SN-00012345678901234") << "20 characters";
    char version[16];
    ASSERT_EQ(vbx_get_bd_verinfo(0, 1, 0, version), 0);
    EXPECT_STREQ(version, "B.3");
    ASSERT_EQ(vbx_get_bd_verinfo(0, 2, 0, version), 0);
    EXPECT_STREQ(version, "1.2");
    ASSERT_EQ(vbx_get_bd_verinfo(0, 1, 1, version), 0);
    EXPECT_EQ(std::string(version, 3), std::string("\x02\x03\x00", 3));
    // Kind 3 is out of range and returns -3.
    EXPECT_EQ(vbx_get_bd_verinfo(0, 3, 0, version), -3);
    // Acceptance queues exactly one state query for the board.
    const auto commands = takeCommands(0);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].type, wire::command::kStateQuery);

    send({wire::makeDeviceInfo("NEWSERIAL", 0x31, 0x41)});
    ASSERT_EQ(vbx_get_bd_sernum(0, serial), 0);
    EXPECT_STREQ(serial, "NEWSERIAL");

    // Channel 0 off-hook with voice on, channel 1 on-hook; channels 2 and 3 stay offline.
    // Disconnect then posts one board event followed by per-channel events: channel 0 a state and
    // a voice event, channel 1 a state event, and channels 2 and 3 nothing.
    send({control(msg::kLineOffHook), control(msg::kVoiceOn), control(msg::kLineOnHook, 1)});
    takeEvents();
    send({control(msg::kDisconnect)});
    EXPECT_EQ(board.state.load(), kBoardLost);
    EXPECT_EQ(takeEvents(), (Events{{108, 0, 0, 0}, {55, 0, 0, 0}, {5, 0, 0, 0}, {55, 1, 0, 0}}));

    send({control(msg::kLogoutAnswer)});
    EXPECT_EQ(board.state.load(), kBoardIdle);
    EXPECT_EQ(takeEvents(), (Events{{111, 0, 0, 0}}));
}

TEST_F(MessageHandler, ConnectionRequestsOfKnownAndUnknownBoxes)
{
    // Connection mode 2 matches announced serials against the configured boards.
    lib().config.connMode = 2;
    lib().boards[0].config.serial = "BOX-A";
    lib().boards[1].config.serial = "BOX-B";
    lib().boards[0].state.store(kBoardAwaitingRequest);

    uint8_t datagram[wire::kRecordSize];
    // Packs one connection request into a single record and feeds it to the shared handler as if
    // it came from address and port.
    auto request = [&](const char *serial, const char *address, int port) {
        wire::packMessage(wire::makeConnectionRequest(serial), datagram);
        handleSharedDatagram(datagram, sizeof datagram, address, port, 1000);
    };
    request("BOX-A", "127.0.0.1", 7100);
    // BOX-A matches board 0, which awaits a request: the sender's address and port become its
    // destination and the board moves to resolving.
    EXPECT_EQ(lib().boards[0].state.load(), kBoardResolving);
    EXPECT_STREQ(lib().boards[0].destAddr, "127.0.0.1");
    EXPECT_EQ(lib().boards[0].destPort.load(), 7100);
    request("BOX-B", "127.0.0.1", 7200); // board 1 is connected: ignored
    // Board 1's destination keeps its configured 6000.
    EXPECT_EQ(lib().boards[1].destPort.load(), 6000);
    request("box-a", "10.1.2.3", 7300); // serials compare case-sensitively
    // The unmatched request is stored and posts one event with -1 as its first parameter.
    EXPECT_EQ(takeEvents(), (Events{{110, 0, -1, 0}}));

    char record[VBX_CONNREQ_RECORD_SIZE];
    // The record holds the serial at offset 0, the address at 32 and the port as a 32-bit integer
    // at 64; a second read finds the store empty and returns -1.
    ASSERT_EQ(vbx_get_connreqinfo(record), 0);
    EXPECT_STREQ(record, "box-a");
    EXPECT_STREQ(record + 32, "10.1.2.3");
    int32_t port = 0;
    std::memcpy(&port, record + 64, sizeof port);
    EXPECT_EQ(port, 7300);
    EXPECT_EQ(vbx_get_connreqinfo(record), -1);

    for (int i = 0; i < 70; ++i)
        request(("U" + std::to_string(i)).c_str(), "10.0.0.1", 1);
    // The store had been emptied, and only 63 of the 70 requests are stored.
    EXPECT_EQ(takeEvents().size(), 63u) << "an event only for each stored request";

    // Records from the box's address and port reach its board; others are dropped.
    wire::Message offHook = control(msg::kLineOffHook);
    offHook.sequence = 5;
    wire::packMessage(offHook, datagram);
    // Same address, wrong port: dropped. The next call has the right port and the wrong address:
    // also dropped.
    handleSharedDatagram(datagram, sizeof datagram, "127.0.0.1", 7101, 1000);
    handleSharedDatagram(datagram, sizeof datagram, "127.0.0.2", 7100, 1000);
    EXPECT_TRUE(takeEvents().empty());
    // Only the exact address and port of board 0's destination reach board 0.
    handleSharedDatagram(datagram, sizeof datagram, "127.0.0.1", 7100, 1000);
    EXPECT_EQ(takeEvents(), (Events{{50, 0, 0, 0}}));
}

TEST_F(MessageHandler, MalformedDatagramsAreDropped)
{
    uint8_t datagram[9 * wire::kRecordSize] = {};
    // Nine records: ring counts 1..9 with sequences 1..9.
    for (size_t i = 0; i < 9; ++i) {
        wire::Message m = control(msg::kRing, 0, static_cast<int32_t>(i + 1));
        m.sequence = static_cast<int32_t>(i + 1);
        wire::packMessage(m, std::span<uint8_t, wire::kRecordSize>(datagram + i * wire::kRecordSize,
                                                                   wire::kRecordSize));
    }
    // One byte short of a record: nothing is handled.
    handleBoardDatagram(0, datagram, wire::kRecordSize - 1, 1000);
    EXPECT_TRUE(takeEvents().empty()) << "short datagram";
    handleBoardDatagram(0, datagram, sizeof datagram, 1000);
    // Only records 1..8 are handled, so the ring count ends at 8, the last handled count.
    EXPECT_EQ(takeEvents().size(), 8u) << "eight records at most";
    EXPECT_EQ(lib().channels[0].ringCount.load(), 8);

    uint8_t unknown[wire::kRecordSize] = {0xde, 0xad, 0xbe, 0xef};
    handleBoardDatagram(0, unknown, sizeof unknown, 1000);
    EXPECT_TRUE(takeEvents().empty()) << "unknown magic";

    // A flood fills the queue to its 1023 events and no further.
    for (int i = 0; i < 3000; ++i)
        send({control(msg::kRingOff)});
    EXPECT_EQ(takeEvents().size(), 1023u);
}

// The hook lambdas capture nothing and record into this global instead; it is never cleared, and
// this is the only test that fills it.
struct MediaCalls {
    std::vector<std::pair<int, size_t>> audio;
    std::vector<std::pair<int, size_t>> fsk;
};
MediaCalls mediaCalls;

TEST_F(MessageHandler, AudioAndCallerIdBytesGoToMedia)
{
    // The hooks are restored before the checks, so later tests see the original hooks whatever the
    // results.
    const MediaHooks saved = mediaHooks();
    MediaHooks hooks;
    hooks.onAudioPacket = [](int channel, const uint8_t *, size_t bytes) {
        mediaCalls.audio.emplace_back(channel, bytes);
    };
    hooks.onFskBytes = [](int channel, const uint8_t *, size_t count) {
        mediaCalls.fsk.emplace_back(channel, count);
    };
    setMediaHooks(&hooks);

    uint8_t datagram[3 * wire::kRecordSize];
    const int32_t lines[3] = {7, 8, -1}; // board 1 has eight lines
    for (size_t i = 0; i < 3; ++i) {
        wire::AudioPacket packet;
        packet.line = lines[i];
        wire::packAudio(packet, std::span<uint8_t, wire::kRecordSize>(
                                    datagram + i * wire::kRecordSize, wire::kRecordSize));
    }
    lib().boards[1].state.store(kBoardIdle); // audio is taken in every state
    handleBoardDatagram(1, datagram, sizeof datagram, 1000);

    wire::Message fsk = control(msg::kFskCallerIdBytes, 1, 100000);
    send({fsk});
    setMediaHooks(&saved);
    EXPECT_EQ(mediaCalls.audio, (std::vector<std::pair<int, size_t>>{{11, 160}}));
    EXPECT_EQ(mediaCalls.fsk, (std::vector<std::pair<int, size_t>>{{1, 152}}))
        << "the count is bounded by the payload";
}

TEST_F(MessageHandler, ClientMessagesAndBoardCommands)
{
    // Types 99 and 256 and a negative length return -3; a null buffer returns -2. Nothing is
    // queued by any of them.
    EXPECT_EQ(vbx_send_ch_client_msg(5, 99, "x", 1), -3);
    EXPECT_EQ(vbx_send_ch_client_msg(5, 256, "x", 1), -3);
    EXPECT_EQ(vbx_send_ch_client_msg(5, 100, "x", -1), -3);
    EXPECT_EQ(vbx_send_ch_client_msg(5, 100, nullptr, 1), -2);
    EXPECT_TRUE(takeCommands(1).empty());
    const std::string data(40, 'd');
    EXPECT_EQ(vbx_send_ch_client_msg(5, 200, data.c_str(), 40), 0);
    const int on = 1;
    const int channel = 6;
    EXPECT_EQ(vbx_set_bd_param(1, VBX_BDPARAM_WEBSERVER, &on), 0);
    EXPECT_EQ(vbx_set_bd_param(7, VBX_BDPARAM_CHANCMD18, &channel), 0) << "no board check";
    const auto commands = takeCommands(1);
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0].type, wire::command::kClientMessage);
    EXPECT_EQ(commands[0].channel, 1);
    EXPECT_EQ(commands[0].param, 200);
    EXPECT_EQ(commands[0].value, 31);
    EXPECT_EQ(commands[1].type, wire::command::kWebServerSwitch);
    EXPECT_EQ(commands[1].param, 1);
    EXPECT_EQ(commands[2].type, wire::command::kChannelCommand18);
    EXPECT_EQ(commands[2].channel, 2);

    // With the ring drained, 127 more commands fit and the 128th returns -4.
    for (int i = 0; i < 127; ++i)
        ASSERT_EQ(vbx_send_ch_client_msg(5, 100, "x", 1), 0);
    EXPECT_EQ(vbx_send_ch_client_msg(5, 100, "x", 1), -4) << "the 128th does not fit";

    int value = 0;
    // Each failing call below returns its own code for a bad parameter, board, null pointer or
    // channel.
    EXPECT_EQ(vbx_get_bd_param(0, 12, &value), -3);
    EXPECT_EQ(vbx_get_bd_param(2, VBX_BDPARAM_CHANCOUNT, &value), -1);
    EXPECT_EQ(vbx_get_bd_param(0, VBX_BDPARAM_CHANCOUNT, nullptr), -2);
    EXPECT_EQ(vbx_set_bd_param(0, 1110, &value), -2);
    EXPECT_EQ(vbx_set_bd_param(0, VBX_BDPARAM_ENABLE, nullptr), -1);
    EXPECT_EQ(vbx_set_bd_param(2, VBX_BDPARAM_ENABLE, &value), -1);
    EXPECT_EQ(vbx_get_ch_param(0, 2102, &value), -3);
    EXPECT_EQ(vbx_get_ch_param(12, VBX_CHPARAM_STATUS, &value), -2);
}

} // namespace
} // namespace vbx
