// Listening in, caller IDs, timers and the web monitor link end to end: the
// library against a box on 127.0.0.1, and a web client on its own socket.
#include "media_fixture.h"
#include "sound_output.h"
#include "webmon.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vbx::media::test {
namespace {

class LinkTest : public MediaLibraryTest {
protected:
    // State 2 on channel 7 is what the fixture treats as the lines being on-hook after login.
    // Tests that need idle lines wait for it before sending anything.
    void waitUntilOnHook()
    {
        ASSERT_TRUE(waitFor(
            [] {
                int state = 0;
                return vbx_get_ch_state(7, &state) == 0 && state == 2;
            },
            3000));
    }
    // Each character becomes its own digit message, sent in order on one line.
    void sendDigits(int line, const std::string &digits)
    {
        for (char digit : digits) {
            wire::Message message;
            message.type = wire::message::kDtmfDigit;
            message.line = static_cast<uint8_t>(line);
            message.param = digit;
            box_.sendMessage(message);
        }
    }
    // The buffer starts zeroed, so a channel or slot with no stored number reads as an empty
    // string.
    std::string callerId(int channel, int slot = 0)
    {
        char text[64] = {};
        EXPECT_EQ(vbx_get_callerid2(channel, text, slot), 0);
        return text;
    }
};

// Appends a byte that makes the sum of all bytes a multiple of 256, and adjust shifts that byte to
// spoil the checksum. For bytes summing to 300, 300 % 256 = 44 and the byte is 212, for a total of
// 512. A sum that is already a multiple of 256 gives 0 through the outer % 256.
std::vector<uint8_t> withChecksum(std::vector<uint8_t> message, int adjust = 0)
{
    unsigned sum = 0;
    for (uint8_t byte : message) {
        sum += byte;
    }
    message.push_back(static_cast<uint8_t>((256 - sum % 256) % 256 + adjust));
    return message;
}

std::vector<uint8_t> singleDataMessage(const std::string &number, int adjust = 0)
{
    // The length byte counts the eight fixed characters plus the number, so "5551" gives 12.
    std::vector<uint8_t> message = {0x04, static_cast<uint8_t>(8 + number.size())};
    for (char c : std::string("03121530") + number) {
        message.push_back(static_cast<uint8_t>(c));
    }
    return withChecksum(message, adjust);
}

TEST_F(LinkTest, MonitorMovesBetweenChannelsWithoutCuttingARecording)
{
    startLibrary();
    ASSERT_EQ(vbx_aud_monitor_async(3, 0), 0);
    ASSERT_EQ(vbx_aud_monitor_async(3, 0), 0);
    ASSERT_EQ(vbx_record_file_async(5, path("five.wav").c_str(), VBX_CODEC_ALAW), 0);
    ASSERT_EQ(vbx_aud_monitor_async(5, 0), 0);
    ASSERT_EQ(vbx_aud_monitor_terminate(0), 0);
    // Ending the recording after the monitor has left channel 5 is what sends the {5, false} stop.
    ASSERT_EQ(vbx_record_terminate_sync(5), 0);
    ASSERT_EQ(vbx_aud_monitor_async(4, 0), 0);
    ASSERT_EQ(vbx_aud_monitor_terminate(0), 0);
    EXPECT_EQ(vbx_aud_monitor_async(9, 0), -1);

    // The short second wait must time out, which shows that nothing follows the seventh command
    // and that the refused channel 9 sent no command.
    ASSERT_TRUE(waitFor([&] { return box_.streamCommands().size() >= 7; }, 10000));
    EXPECT_FALSE(waitFor([&] { return box_.streamCommands().size() > 7; }, 100));
    std::vector<std::pair<int, bool>> commands;
    for (const auto &command : box_.streamCommands()) {
        commands.emplace_back(command.line, command.start);
    }
    const std::vector<std::pair<int, bool>> expected = {
        {3, true},  // monitor 3, once although asked twice
        {5, true},  // recording 5
        {3, false}, // the monitor moves to 5: 3 neither records nor is listened to
        {5, true},  // the monitor's start for 5
        // ending the monitor leaves 5 streaming for its recording
        {5, false}, // the recording's end
        {4, true},
        {4, false},
    };
    EXPECT_EQ(commands, expected);
    EXPECT_EQ(logText().find("waveOutOpen fail"), std::string::npos) << "the null device opens";
}

TEST_F(LinkTest, MonitorWithoutASoundDeviceRunsSilentlyAndLogsOnce)
{
    startLibrary("", "no_such_sound_device");
    ASSERT_EQ(vbx_aud_monitor_async(1, 0), 0);
    ASSERT_EQ(vbx_aud_monitor_terminate(0), 0);
    ASSERT_EQ(vbx_aud_monitor_async(2, 0), 0);
    ASSERT_TRUE(waitFor([&] { return box_.streaming(2); }, 10000));
    ASSERT_EQ(vbx_aud_monitor_terminate(0), 0);
    EXPECT_EQ(occurrences(logText(), "waveOutOpen fail ("), 1u);
}

TEST(SoundOutput, PlaysSilenceInRealTimeWhenNoAudioArrives)
{
    SoundOutput output;
    std::atomic<int> buffers{0};
    const auto opened = std::chrono::steady_clock::now();
    // The callback runs once for each buffer the output requests, so counting its calls measures
    // the request rate.
    ASSERT_EQ(output.open("null",
                          [&](uint8_t(&alaw)[SoundOutput::kBufferBytes]) {
                              std::memset(alaw, 0x55, sizeof alaw);
                              ++buffers;
                          }),
              0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    output.close();
    const auto open = std::chrono::steady_clock::now() - opened;
    // Two buffers at once, then one every 512 ms of the time it was open (on a
    // busy machine longer than the sleep asked for).
    EXPECT_GE(buffers.load(), 2);
    EXPECT_LE(buffers.load(), 3 + static_cast<int>(open / std::chrono::milliseconds(512)));
    EXPECT_LT(output.open("no_such_sound_device", [](uint8_t(&)[SoundOutput::kBufferBytes]) {}), 0);
}

TEST_F(LinkTest, FskCallerIds)
{
    startLibrary();
    waitUntilOnHook();
    const auto good = singleDataMessage("5551");
    box_.sendMessage(wire::makeFskBytes(1, good));
    VBX_EVENT event{};
    // param2 is the caller ID slot, here 0, which callerId reads by default.
    ASSERT_TRUE(waitForEvent(VBXEV_MONITOR_CID, 1, event, 10000));
    EXPECT_EQ(event.param1, VBX_CID_FSK);
    EXPECT_EQ(event.param2, 0);
    EXPECT_EQ(callerId(1), "5551");
    box_.sendMessage(wire::makeFskBytes(1, singleDataMessage("999")));
    sendDigits(1, "4567");

    // Split over two box messages: one warning, then the number.
    box_.sendMessage(wire::makeFskBytes(2, std::span(good).first(6)));
    box_.sendMessage(wire::makeFskBytes(2, std::span(good).subspan(6)));
    // On its own, the first six-byte part fails the checksum and is logged once for dev2, yet the
    // rest still completes the number.
    ASSERT_TRUE(waitForEvent(VBXEV_MONITOR_CID, 2, event, 10000));
    EXPECT_EQ(callerId(2), "5551");

    box_.sendMessage(wire::makeFskBytes(3, singleDataMessage("5551", 1)));
    box_.sendMessage(wire::makeFskBytes(
        4, withChecksum({0x80, 10, 1, 8, '0', '3', '1', '2', '1', '5', '3', '0'})));
    // Length 14 covers the first parameter (type, length and 8 characters) and a second parameter
    // of type 2 and length 2 holding "77", which becomes the caller ID.
    const auto mdmf =
        withChecksum({0x80, 14, 1, 8, '0', '3', '1', '2', '1', '5', '3', '0', 2, 2, '7', '7'});
    box_.sendMessage(wire::makeFskBytes(6, mdmf));
    ASSERT_TRUE(waitForEvent(VBXEV_MONITOR_CID, 6, event, 10000));
    EXPECT_EQ(callerId(6), "77");

    // Nothing more, not even once the DTMF time-out has passed.
    EXPECT_FALSE(waitForEvent(VBXEV_MONITOR_CID, -1, event, 700))
        << "checksum off by one, no number, or after FSK";
    EXPECT_EQ(callerId(1), "5551");
    EXPECT_EQ(callerId(3), "");
    const std::string log = logText();
    EXPECT_EQ(occurrences(log, "dev2: fsk callerid checksum failed"), 1u);
    EXPECT_EQ(occurrences(log, "dev3: fsk callerid checksum failed"), 1u);
    EXPECT_NE(log.find("dev1: Event VBXEV_MONITOR_CID generated, cid=5551, type=VBX_CID_FSK"),
              std::string::npos);
}

TEST_F(LinkTest, DtmfCallerIds)
{
    // The settings turn on DTMF caller IDs with at least three digits and a 400 ms time-out.
    startLibrary("[DTMFCID]\nEnable=yes\nMinLen=3\nTimeout=400\n");
    waitUntilOnHook();
    sendDigits(5, "000123");
    sendDigits(6, "12");
    const auto sent = std::chrono::steady_clock::now();
    VBX_EVENT event{};
    ASSERT_TRUE(waitForEvent(VBXEV_MONITOR_CID, 5, event, 10000));
    EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(400));
    EXPECT_EQ(event.param1, VBX_CID_DTMF);
    EXPECT_EQ(event.param2, 0);
    // Six digits were sent but the caller ID is "123", so the leading zeros are left out of it.
    EXPECT_EQ(callerId(5), "123");
    EXPECT_FALSE(waitForEvent(VBXEV_MONITOR_CID, 6, event, 700)) << "two digits never complete";
    sendDigits(6, "3");
    ASSERT_TRUE(waitForEvent(VBXEV_MONITOR_CID, 6, event, 10000));
    EXPECT_EQ(callerId(6), "123");

    sendDigits(5, "456");
    ASSERT_TRUE(waitForEvent(VBXEV_MONITOR_CID, 5, event, 10000));
    // A second number on channel 5 is reported with param2 1 and is read back from slot 1.
    EXPECT_EQ(event.param2, 1);
    EXPECT_EQ(callerId(5, 1), "456");
    EXPECT_NE(logText().find("dev5: Event VBXEV_MONITOR_CID generated, cid=123, type=VBX_CID_DTMF"),
              std::string::npos);
}

TEST_F(LinkTest, VoxSettingsRoundTrip)
{
    // Channel 0 reports the ini values. The off level is checked with a wider tolerance than the
    // on level.
    startLibrary("[VOX]\nOnLevel=-30\nOffLevel=-45\nRunOn=1000\n");
    VBX_VOX_PARAMS vox{};
    ASSERT_EQ(vbx_getvox(0, &vox), 0);
    EXPECT_NEAR(vox.on_level_db, -30.0, 0.01);
    EXPECT_NEAR(vox.off_level_db, -45.0, 0.05);
    EXPECT_EQ(vox.run_on_ms, 1000);
    const VBX_VOX_PARAMS set{-20.0f, -40.0f, 2000};
    ASSERT_EQ(vbx_setvox(1, &set), 0);
    ASSERT_EQ(vbx_getvox(1, &vox), 0);
    EXPECT_NEAR(vox.on_level_db, -20.0, 0.01);
    EXPECT_EQ(vox.run_on_ms, 2000);
    // Channel 8 is past the eight opened channels 0..7 and gives -1, while a null output pointer
    // gives -2.
    EXPECT_EQ(vbx_setvox(8, &set), -1);
    EXPECT_EQ(vbx_getvox(1, nullptr), -2);
}

TEST_F(LinkTest, TimersPostTheirEventAndRefuseNullHandles)
{
    startLibrary();
    VBX_TIMER *timer = nullptr;
    // The timer is on channel 2, 42 comes back as the event's param1, and the event arrives no
    // sooner than 100 ms.
    ASSERT_EQ(vbx_timer_open(&timer, 2, 42, 100), 0);
    ASSERT_EQ(vbx_timer_start(timer), 0);
    const auto started = std::chrono::steady_clock::now();
    VBX_EVENT event{};
    ASSERT_TRUE(waitForEvent(VBXEV_TIMEREXP, 2, event, 1000));
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_GE(elapsed, std::chrono::milliseconds(100));
    EXPECT_LT(elapsed, std::chrono::milliseconds(1000)); // bounded, with room for a loaded machine
    EXPECT_EQ(event.param1, 42);
    EXPECT_EQ(vbx_timer_close(timer), 0);

    // Channel 8 is refused, and every timer call given a null handle, or a null pointer for the
    // handle, returns -1.
    EXPECT_EQ(vbx_timer_open(&timer, 8, 0, 100), -1);
    EXPECT_EQ(vbx_timer_open(nullptr, 2, 0, 100), -1);
    EXPECT_EQ(vbx_timer_start(nullptr), -1);
    EXPECT_EQ(vbx_timer_restart(nullptr), -1);
    EXPECT_EQ(vbx_timer_stop(nullptr), -1);
    EXPECT_EQ(vbx_timer_change_period(nullptr, 5), -1);
    EXPECT_EQ(vbx_timer_close(nullptr), -1);
    const int id = vbx_timer_get_unique_timer_id();
    EXPECT_EQ(vbx_timer_get_unique_timer_id(), id + 1);
}

TEST_F(LinkTest, PlaybackCallsKeepTheirResults)
{
    startLibrary();
    EXPECT_EQ(vbx_play_file_async(0, "x.wav", 1), -1);
    EXPECT_EQ(vbx_play_voxfile_sync(0, "x.vox", 1), -1);
    const VBX_PLAY_PARAMS digits{"12*#abcd"};
    const VBX_PLAY_PARAMS badDigits{"12E"};
    const VBX_PLAY_PARAMS none{nullptr};
    EXPECT_EQ(vbx_play_set(0, &digits), 0);
    // Digits, '*', '#' and a to d are accepted, as is a null string, but an 'E' gives -3.
    EXPECT_EQ(vbx_play_set(0, &badDigits), -3);
    EXPECT_EQ(vbx_play_set(0, &none), 0);
    EXPECT_EQ(vbx_play_set_gain(0, -6.0f), 0);
    float gain = 0;
    EXPECT_EQ(vbx_play_get_gain(0, &gain), 0);
    EXPECT_FLOAT_EQ(gain, -6.0f);

    ASSERT_EQ(vbx_play_buf_start(0, VBX_CODEC_ALAW), 0);
    EXPECT_EQ(vbx_play_state(0), 1);
    // While channel 0 plays a buffer, channel 1 cannot listen to it (-3). After
    // vbx_play_buf_finish, the same call gives 0.
    EXPECT_EQ(vbx_listen(1, 0, 0), -3) << "channel 0 plays";
    const std::vector<uint8_t> twoSeconds(16000, 0xd5);
    // 16000 A-law bytes are two seconds at 8000 bytes a second and are refused, while 640 bytes
    // (80 ms) are taken.
    EXPECT_EQ(vbx_play_buf_async(0, twoSeconds.data(), 16000), VBX_ERR_NOT_READY);
    const std::vector<uint8_t> piece(640, 0xd5);
    EXPECT_EQ(vbx_play_buf_async(0, piece.data(), 640), 0);
    // Nothing drains the play ring: a synchronous playback waits until it is
    // terminated, here after 100 ms.
    const auto syncStart = std::chrono::steady_clock::now();
    std::thread stopper([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        vbx_play_terminate(0);
    });
    // The sync call returns 1, not 0, when vbx_play_terminate from the other thread ends it.
    EXPECT_EQ(vbx_play_buf_sync(0, piece.data(), 640), 1);
    EXPECT_GE(std::chrono::steady_clock::now() - syncStart, std::chrono::milliseconds(100));
    stopper.join();
    EXPECT_EQ(vbx_play_buf_finish(0), 0);
    EXPECT_EQ(vbx_play_state(0), 0);
    EXPECT_EQ(vbx_listen(1, 0, 0), 0);
    EXPECT_EQ(vbx_unlisten(0), 0);
    // A second argument of 8, past channel 7, gives -1.
    EXPECT_EQ(vbx_listen(1, 8, 0), -1);
}

// A web client on its own socket.
class WebClient {
public:
    // Binds to loopback with port 0 so the system picks the port, then reads that port back with
    // getsockname for use in login.
    WebClient()
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr *>(&local), sizeof local);
        socklen_t length = sizeof local;
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&local), &length);
        port_ = ntohs(local.sin_port);
    }
    ~WebClient() { ::close(fd_); }

    // The datagram is 48 bytes: the fixed first word, type at byte 4, byte5 at byte 5, value at
    // bytes 8..11, and up to 32 text bytes from byte 16. A text of 32 bytes or more carries no
    // terminating zero.
    void send(int serverPort, uint8_t type, uint8_t byte5 = 0, int32_t value = 0,
              const std::string &text = "")
    {
        uint8_t datagram[48] = {};
        wire::writeU32(datagram, 0x18186666u);
        datagram[4] = type;
        datagram[5] = byte5;
        wire::writeI32(datagram + 8, value);
        std::memcpy(datagram + 16, text.data(), std::min<size_t>(text.size(), 32));
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(static_cast<uint16_t>(serverPort));
        ::sendto(fd_, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }
    // The login's value and text are the port and address this client receives on.
    void login(int serverPort) { send(serverPort, 1, 0, port_, "127.0.0.1"); }

    // The next datagram whose first word is `magic` and type byte `type` (any
    // type when -1), within the time-out.
    std::optional<std::vector<uint8_t>> waitFor(uint32_t magic, int type, int timeoutMs)
    {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // Datagrams shorter than 8 bytes or of another kind are read and dropped, so waiting for
        // one type discards any others that arrive first.
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd pfd{fd_, POLLIN, 0};
            if (::poll(&pfd, 1, 10) <= 0) {
                continue;
            }
            std::vector<uint8_t> datagram(256);
            const ssize_t received = ::recv(fd_, datagram.data(), datagram.size(), 0);
            if (received < 8) {
                continue;
            }
            datagram.resize(static_cast<size_t>(received));
            if (wire::readU32(datagram.data()) == magic && (type < 0 || datagram[4] == type)) {
                return datagram;
            }
        }
        return std::nullopt;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

constexpr uint32_t kReplyMagic = 0x66661818u;
constexpr uint32_t kForwardedAudioMagic = 0x88881616u;

TEST_F(LinkTest, WebMonitorLoginListenUserLogAndTimeOut)
{
    startLibrary();
    // Any start code other than kWebMonStartCode gives -100.
    EXPECT_EQ(vbx_start_webmon(1234), -100);
    // A count of 20 is kept as 15, as the titles reply shows. Columns 0..14 each get 40 copies of
    // one letter.
    ASSERT_EQ(vbx_set_webmon_colcount(20), 0);
    for (int column = 0; column < 15; ++column) {
        ASSERT_EQ(vbx_set_webmon_colinfo(-1, column,
                                         std::string(40, static_cast<char>('a' + column)).c_str()),
                  0);
    }
    // Column 15 is past the 15 kept (-1). Channel 240 gives -3, a null title -2 and a 59-character
    // user name -3.
    EXPECT_EQ(vbx_set_webmon_colinfo(-1, 15, "x"), -1);
    EXPECT_EQ(vbx_set_webmon_colinfo(240, 0, "x"), -3);
    EXPECT_EQ(vbx_set_webmon_colinfo(0, 0, nullptr), -2);
    EXPECT_EQ(vbx_set_webmon_username(0, std::string(59, 'n').c_str(), 0, 0, 0, 0), -3);
    ASSERT_EQ(vbx_set_webmon_usercount(1), 0);
    // The 9 and 7 given here land at payload bytes 60 and 61 of the user reply.
    ASSERT_EQ(vbx_set_webmon_username(0, "operator", 2, 7, 9, 0), 0);
    ASSERT_EQ(vbx_start_webmon(kWebMonStartCode), 0);
    const int port = webmonBoundPort();
    ASSERT_GT(port, 0);

    WebClient first;
    first.login(port);
    auto answer = first.waitFor(kReplyMagic, 1, 10000);
    ASSERT_TRUE(answer);
    // The login reply holds 1, while a second client gets -1, followed by 8, the channel count
    // from the ini.
    EXPECT_EQ(wire::readI32(answer->data() + 8), 1);
    EXPECT_EQ(wire::readI32(answer->data() + 12), 8);
    auto titles = first.waitFor(kReplyMagic, 7, 10000);
    ASSERT_TRUE(titles);
    EXPECT_EQ(wire::readI32(titles->data() + 8), 15) << "column count kept at 15";
    // Titles are stored with 31 characters; four fit in the 150 bytes.
    const uint8_t *payload = titles->data() + 16;
    for (int i = 0; i < 4; ++i) {
        // Each title takes 32 bytes: a length byte, 31 after truncation from 40, then the
        // characters. A fifth title would need bytes 128..159, which exceeds the 150, so byte 128
        // is 0.
        EXPECT_EQ(payload[32 * i], 31);
        EXPECT_EQ(payload[32 * i + 1], 'a' + i);
    }
    EXPECT_EQ(payload[128], 0);
    auto user = first.waitFor(kReplyMagic, 11, 10000);
    ASSERT_TRUE(user);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(user->data() + 16)), "operator");
    EXPECT_EQ(user->at(16 + 60), 9);
    EXPECT_EQ(user->at(16 + 61), 7);

    WebClient second;
    second.login(port);
    answer = second.waitFor(kReplyMagic, 1, 10000);
    ASSERT_TRUE(answer);
    EXPECT_EQ(wire::readI32(answer->data() + 8), -1) << "one client at a time";

    // With every source byte 0x42, the forwarded audio can be checked by its first sample byte.
    box_.setSource(2, std::vector<uint8_t>(1600, 0x42));
    first.send(port, 4, 2);
    ASSERT_TRUE(waitFor([&] { return box_.streaming(2); }, 10000));
    auto audio = first.waitFor(kForwardedAudioMagic, -1, 10000);
    ASSERT_TRUE(audio);
    EXPECT_EQ(wire::readI32(audio->data() + 4), 2);
    EXPECT_EQ(audio->at(8), 0x42);
    first.send(port, 5, 2);
    ASSERT_TRUE(waitFor([&] { return !box_.streaming(2); }, 10000));

    // The 40-character text is cut to 32 bytes by send and to 31 characters in the record, and
    // byte5 17 comes back as record.value.
    first.send(port, 6, 17, 5, std::string(40, 'u'));
    VBX_WEBMON_USERLOG record{};
    ASSERT_TRUE(waitFor([&] { return vbx_get_webmon_userlog(&record) == 0; }, 10000));
    EXPECT_EQ(std::string(record.text), std::string(31, 'u'));
    EXPECT_EQ(record.flag, 1);
    EXPECT_EQ(record.value, 17);
    // The only record has been taken, so a second read gives -1, and a null record gives -2.
    EXPECT_EQ(vbx_get_webmon_userlog(&record), -1);
    EXPECT_EQ(vbx_get_webmon_userlog(nullptr), -2);

    EXPECT_TRUE(first.waitFor(kReplyMagic, 3, 5000)) << "heartbeat";
    // No keep-alives from the first client: the link times out after 5 s.
    auto timeout = first.waitFor(kReplyMagic, 4, 15000);
    ASSERT_TRUE(timeout);
    // Once the type 4 time-out reply has ended the first link, the second client's new login is
    // accepted with 1.
    second.login(port);
    answer = second.waitFor(kReplyMagic, 1, 10000);
    ASSERT_TRUE(answer);
    EXPECT_EQ(wire::readI32(answer->data() + 8), 1);
}

TEST_F(LinkTest, WebMonitorKeepAlivesHoldTheLinkAndTablesComeAgainAfterFiveSeconds)
{
    startLibrary();
    // Two columns, with column 1 of channel 3 set to "ringing" before the start.
    ASSERT_EQ(vbx_set_webmon_colcount(2), 0);
    ASSERT_EQ(vbx_set_webmon_colinfo(3, 1, "ringing"), 0);
    ASSERT_EQ(vbx_start_webmon(kWebMonStartCode), 0);
    const int port = webmonBoundPort();
    WebClient client;
    client.login(port);
    ASSERT_TRUE(client.waitFor(kReplyMagic, 1, 10000));
    ASSERT_TRUE(client.waitFor(kReplyMagic, 7, 10000)) << "the titles after the login";

    std::vector<int> types;
    std::optional<std::vector<uint8_t>> row;
    const auto start = std::chrono::steady_clock::now();
    auto nextKeepAlive = start;
    // Seven seconds: the second tables are due 5 s after the login, the third
    // not before 10 s.
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(7000)) {
        // A type 3 keep-alive goes out every 500 ms, and each 20 ms wait records at most one
        // reply's type, keeping the type 8 datagram for channel 3.
        if (std::chrono::steady_clock::now() >= nextKeepAlive) {
            client.send(port, 3);
            nextKeepAlive += std::chrono::milliseconds(500);
        }
        if (auto datagram = client.waitFor(kReplyMagic, -1, 20)) {
            types.push_back(datagram->at(4));
            if (datagram->at(4) == 8 && datagram->at(5) == 3) {
                row = datagram;
            }
        }
    }
    EXPECT_EQ(std::count(types.begin(), types.end(), 4), 0) << "keep-alives hold the link";
    EXPECT_EQ(std::count(types.begin(), types.end(), 7), 1)
        << "the tables once more, 5 s after the login";
    // Fourteen 500 ms heartbeats fit in 7 s, and at least eight are required.
    EXPECT_GE(std::count(types.begin(), types.end(), 3), 8) << "a heartbeat every 500 ms";
    ASSERT_TRUE(row);
    // The row carries the column count at byte 8 and length-prefixed cells from byte 16.
    EXPECT_EQ(wire::readI32(row->data() + 8), 2);
    // Channel 3's cells: an empty first column, then "ringing".
    EXPECT_EQ(row->at(16), 0);
    EXPECT_EQ(row->at(17), 7);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(row->data() + 18), 7), "ringing");
}

} // namespace
} // namespace vbx::media::test
