// The emulator's box side of the protocol, driven over UDP on 127.0.0.1 by a raw
// socket that plays the PC.
#include "vbxsim_process.h"
#include "wire_format.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

using namespace vbx::wire;
using vbxsim::testing::VbxSimProcess;

namespace {

// This Pc works like the one in the media tests. It adds raw sends, a per-datagram receive that
// can report length, audio and sender port, and a record queue for reading one message at a time.
class Pc {
public:
    Pc()
    {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr *>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~Pc() { close(fd_); }

    int port() const { return port_; }

    void send(int boxPort, const Command &cmd)
    {
        std::array<uint8_t, kCommandSize> buf;
        packCommand(cmd, buf);
        sendRaw(boxPort, buf.data(), buf.size());
    }
    // Arbitrary bytes go out unpacked, which lets tests send garbage datagrams of any length.
    void sendRaw(int boxPort, const uint8_t *data, size_t n)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(static_cast<uint16_t>(boxPort));
        sendto(fd_, data, n, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }
    // The box forgets a client silent for timeoutMs: the default outlasts a test
    // on a slow machine.
    void login(int boxPort, const char *user = "quorv", const char *password = "quorv",
               int timeoutMs = 30000)
    {
        send(boxPort, makeLogin({1, 500, timeoutMs, user, password}));
    }

    // The control messages of the next datagram; empty after the time-out.
    std::vector<Message> receive(int timeoutMs = 10000, size_t *length = nullptr,
                                 std::vector<AudioPacket> *audio = nullptr, int *fromPort = nullptr)
    {
        pollfd p{fd_, POLLIN, 0};
        std::vector<Message> records;
        // On a time-out or poll error, the function returns before touching length or fromPort.
        // Callers that loop on length must reset it themselves, as drain does.
        if (poll(&p, 1, timeoutMs) != 1) {
            return records;
        }
        std::array<uint8_t, 4096> buf;
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = recvfrom(fd_, buf.data(), buf.size(), 0,
                                   reinterpret_cast<sockaddr *>(&from), &fromLength);
        if (length != nullptr) {
            *length = static_cast<size_t>(std::max<ssize_t>(n, 0));
        }
        if (fromPort != nullptr) {
            *fromPort = ntohs(from.sin_port);
        }
        // Audio and control records are unpacked in two separate passes over the same datagram. A
        // datagram of audio alone therefore returns no messages, which the tests use to tell audio
        // from control traffic.
        for (size_t i = 0; audio != nullptr && i < recordCount(static_cast<size_t>(n)); ++i) {
            AudioPacket packet;
            if (unpackAudio(std::span<const uint8_t>(buf.data() + i * kRecordSize, kRecordSize),
                            packet)) {
                audio->push_back(packet);
            }
        }
        for (size_t i = 0; i < recordCount(static_cast<size_t>(n)); ++i) {
            Message msg;
            if (unpackMessage(std::span<const uint8_t>(buf.data() + i * kRecordSize, kRecordSize),
                              msg)) {
                records.push_back(msg);
            }
        }
        return records;
    }
    // The next record, across datagrams.
    std::optional<Message> next(int timeoutMs = 10000)
    {
        // The queue is refilled only once empty, so the records of one datagram are handed out in
        // order before another datagram is read.
        if (pending_.empty()) {
            pending_ = receive(timeoutMs);
        }
        if (pending_.empty()) {
            return std::nullopt;
        }
        Message msg = pending_.front();
        pending_.erase(pending_.begin());
        return msg;
    }
    // An audio-only datagram also counts as quiet, because receive returns only control messages.
    bool quiet(int ms) { return pending_.empty() && receive(ms).empty(); }

private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<Message> pending_;
};

// Reads until nothing has come for 150 ms.
void drain(Pc &pc)
{
    // The loop repeats while datagrams keep arriving. It stops after the first 150 ms without one.
    // Records already in the Pc's queue are left there.
    size_t length = 0;
    do {
        length = 0;
        pc.receive(150, &length);
    } while (length > 0);
}

Message expectNext(Pc &pc, uint8_t type)
{
    // On a time-out the failure is recorded and a default Message is returned, so callers can keep
    // reading fields without a crash.
    std::optional<Message> msg = pc.next();
    EXPECT_TRUE(msg.has_value()) << "no message, expected type " << int(type);
    if (!msg) {
        return {};
    }
    EXPECT_EQ(type, msg->type);
    return *msg;
}

// Starts the emulator with `args` and logs `pc` in to its first box; `login`
// takes the number of the login answer.
void startLoggedIn(VbxSimProcess &sim, Pc &pc, const std::vector<std::string> &args,
                   int32_t *login = nullptr)
{
    // ASSERT only leaves this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the
    // test as well.
    ASSERT_TRUE(sim.start(args)) << sim.error();
    pc.login(sim.port(1));
    const int32_t seq = expectNext(pc, message::kLoginAnswer).sequence;
    if (login != nullptr) {
        *login = seq;
    }
}

} // namespace

TEST(VbxSimProtocol, LoginHeartbeatStateQueryAndLogout)
{
    VbxSimProcess sim;
    // The checks below read version1 as 0x12 and version2 as 0x23 from this setting.
    ASSERT_TRUE(sim.start({"--box", "serial=SN-0042,channels=4,version=0x12.0x23"})) << sim.error();
    ASSERT_EQ(1u, sim.boxes().size());
    EXPECT_EQ("SN-0042", sim.boxes()[0].serial);
    EXPECT_EQ("127.0.0.1", sim.boxes()[0].address);
    const int port = sim.port(1);
    ASSERT_GT(port, 0);

    Pc pc;
    pc.login(port);
    Message answer = expectNext(pc, message::kLoginAnswer);
    LoginAnswer login = parseLoginAnswer(answer);
    EXPECT_TRUE(login.accepted);
    EXPECT_EQ(4, login.boxChannelCount);
    EXPECT_EQ("SN-0042", login.serial);
    EXPECT_EQ(0x12, login.version1);
    EXPECT_EQ(0x23, login.version2);
    ASSERT_TRUE(sim.waitFor("login box=1 result=accepted", 2000));

    ASSERT_TRUE(sim.sendAndSync("1:2 status 1"));
    pc.send(port, makeBareCommand(command::kHeartbeat));
    Message hb = expectNext(pc, message::kHeartbeatAnswer);
    // Every message to the client takes the next number, so the first heartbeat answer after the
    // login carries the login's number plus one.
    EXPECT_EQ(answer.sequence + 1, hb.sequence);
    StatusReport report = parseStatusReport(hb, 4);
    ASSERT_EQ(4u, report.count); // the sequence field never limits a report
    EXPECT_EQ(2, report.entries[2].line);
    EXPECT_EQ(1, report.entries[2].status);
    EXPECT_EQ(0, report.entries[1].status);

    ASSERT_TRUE(sim.sendAndSync("1:1 ring 3"));
    ASSERT_TRUE(sim.sendAndSync("1:3 offline"));
    // The ring and offline commands were both synced before reading, so their messages come out
    // queued in command order.
    EXPECT_EQ(message::kRing, expectNext(pc, message::kRing).type);
    expectNext(pc, message::kLineOffline);
    pc.send(port, makeBareCommand(command::kStateQuery));
    Message state = expectNext(pc, message::kLinesState);
    LineStates lines = parseLinesState(state, 8);
    ASSERT_EQ(4u, lines.count);
    EXPECT_EQ(12, state.param);
    EXPECT_EQ(2, lines.entries[0].state);
    EXPECT_EQ(0, lines.entries[0].ringCount);
    EXPECT_EQ(2, lines.entries[1].state); // ringing: on-hook with its ring count
    EXPECT_EQ(3, lines.entries[1].ringCount);
    EXPECT_EQ(4, lines.entries[3].state);

    pc.send(port, makeBareCommand(command::kLogout));
    expectNext(pc, message::kLogoutAnswer);
    ASSERT_TRUE(sim.waitFor("logout box=1", 2000));
    pc.send(port, makeBareCommand(command::kHeartbeat));
    // After the logout the box drops the client, so a heartbeat gets no answer within 300 ms.
    EXPECT_TRUE(pc.quiet(300)) << "a logged-out client is not answered";

    EXPECT_EQ(0, sim.stop());
}

TEST(VbxSimProtocol, LoginRefusals)
{
    VbxSimProcess sim;
    // The configured password is 19 characters long, so a login with the full password cannot
    // match.
    ASSERT_TRUE(sim.start({"--box", "user=admin,password=0123456789abcdefXYZ"})) << sim.error();
    const int port = sim.port(1);
    Pc first;
    Pc second;

    first.login(port, "nobody", "0123456789abcdef");
    // An unknown user is refused with cause 2, and a known user with a wrong password with cause
    // 3.
    EXPECT_EQ(2, parseLoginAnswer(expectNext(first, message::kLoginAnswer)).cause);
    first.login(port, "admin", "wrong");
    EXPECT_EQ(3, parseLoginAnswer(expectNext(first, message::kLoginAnswer)).cause);

    // Only 15 characters of a password travel; those are what counts.
    first.login(port, "admin", "0123456789abcde");
    EXPECT_TRUE(parseLoginAnswer(expectNext(first, message::kLoginAnswer)).accepted);

    // The second socket has a different port, so it counts as another client. The refusal names
    // the first client's address and port.
    second.login(port, "admin", "0123456789abcde");
    LoginAnswer held = parseLoginAnswer(expectNext(second, message::kLoginAnswer));
    EXPECT_EQ(4, held.cause);
    EXPECT_EQ("127.0.0.1", held.otherAddress);
    EXPECT_EQ(first.port(), held.otherPort);

    // The holder itself may log in again.
    first.login(port, "admin", "0123456789abcde");
    EXPECT_TRUE(parseLoginAnswer(expectNext(first, message::kLoginAnswer)).accepted);

    struct Case {
        const char *command;
        int cause; // 0: no answer at all
        const char *otherAddress;
        int otherPort;
    } cases[] = {
        {"1 login refuse 7", 7, "", 0},
        {"1 login held 192.168.3.40 8123", 4, "192.168.3.40", 8123},
        {"1 login ignore", 0, "", 0},
    };
    for (const Case &c : cases) {
        // Each command is synced before the second client logs in. The case with cause 0 expects
        // 400 ms of silence instead of an answer.
        ASSERT_TRUE(sim.sendAndSync(c.command));
        second.login(port, "admin", "0123456789abcde");
        if (c.cause == 0) {
            EXPECT_TRUE(second.quiet(400)) << c.command;
            continue;
        }
        LoginAnswer a = parseLoginAnswer(expectNext(second, message::kLoginAnswer));
        EXPECT_EQ(c.cause, a.cause) << c.command;
        EXPECT_EQ(c.otherAddress, a.otherAddress) << c.command;
        if (c.cause == 4) { // other refusals carry the running sequence number there
            EXPECT_EQ(c.otherPort, a.otherPort) << c.command;
        }
    }
}

TEST(VbxSimProtocol, LineActionsBecomeNumberedMessages)
{
    VbxSimProcess sim;
    Pc pc;
    int32_t seq = 0;
    // seq starts at the login answer's number, and each case's message must take exactly the next
    // one.
    ASSERT_NO_FATAL_FAILURE(startLoggedIn(sim, pc, {"--box", "channels=4"}, &seq));

    struct Case {
        const char *command;
        uint8_t type;
        uint8_t line;
        int32_t param;
        const char *text;
    } cases[] = {
        {"1:2 ring", message::kRing, 2, 1, ""},
        {"1:2 ring", message::kRing, 2, 2, ""},
        {"1:2 ring 5", message::kRing, 2, 5, ""},
        {"1:2 ringoff", message::kRingOff, 2, 0, ""},
        {"1:2 offhook", message::kLineOffHook, 2, 0, ""},
        {"1:2 digits 7", message::kDtmfDigit, 2, '7', ""},
        {"1:2 voice on", message::kVoiceOn, 2, 0, ""},
        {"1:2 voice off", message::kVoiceOff, 2, 0, ""},
        {"1:2 dtmfverify 12345", message::kDtmfVerify, 2, 0, "12345"},
        {"1:2 cidverify 1 5551234", message::kCallerIdVerify, 2, 2, "5551234"},
        {"1:2 onhook", message::kLineOnHook, 2, 0, ""},
        {"1:1 ringgone", message::kRingDisappeared, 1, 0, ""},
        {"1:0 offline", message::kLineOffline, 0, 0, ""},
        {"1:0 online", message::kLineOnHook, 0, 0, ""},
        {"1:3 onboardend", message::kOnboardRecordTerminate, 3, 0, ""},
    };
    // The two plain rings yield counts 1 and 2, so a ring without a count continues from the
    // previous one. "ring 5" sets the count directly.
    for (const Case &c : cases) {
        ASSERT_TRUE(sim.send(c.command));
        Message msg = expectNext(pc, c.type);
        EXPECT_EQ(c.line, msg.line) << c.command;
        EXPECT_EQ(c.param, msg.param) << c.command;
        EXPECT_EQ(c.text, payloadText(msg)) << c.command;
        EXPECT_EQ(++seq, msg.sequence) << c.command;
    }

    // An on-board recording's value rides in the sequence field.
    ASSERT_TRUE(sim.send("1:3 onboard 77"));
    EXPECT_EQ(77, expectNext(pc, message::kOnboardRecord).sequence);

    // Digits leave one by one, the given gap apart.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(sim.send("1:1 digits 12# 150"));
    for (char digit : std::string("12#")) {
        EXPECT_EQ(digit, expectNext(pc, message::kDtmfDigit).param);
    }
    // Three digits 150 ms apart span two gaps, which is 300 ms. The 280 ms bound leaves slack for
    // timer rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(280));

    // Actions of one moment share a datagram.
    ASSERT_TRUE(sim.send("1:* offhook"));
    size_t length = 0;
    std::vector<Message> batch = pc.receive(2000, &length);
    // The four lines of the box produce one datagram of four records, in line order.
    EXPECT_EQ(4 * kRecordSize, length);
    ASSERT_EQ(4u, batch.size());
    for (uint8_t i = 0; i < 4; ++i) {
        EXPECT_EQ(i, batch[i].line);
        EXPECT_EQ(message::kLineOffHook, batch[i].type);
    }
}

TEST(VbxSimProtocol, ReportsThePcsLineCommands)
{
    VbxSimProcess sim;
    Pc pc;
    ASSERT_NO_FATAL_FAILURE(startLoggedIn(sim, pc, {"--box", "channels=2"}));
    const int port = sim.port(1);

    // These four bytes reappear in hex in the expected log line's data field.
    const uint8_t data[] = {0x01, 0xab, 0x00, 0x7f};
    pc.send(port, makeClientMessage(1, 200, data));
    pc.send(port, makeBareCommand(command::kWebServerSwitch, 0, 1));
    pc.send(port, makeBareCommand(command::kChannelCommand18, 0));
    pc.send(port, makeBareCommand(command::kChannelCommand18, 5)); // beyond the box: ignored
    pc.send(port, makeStreamCommand(true, 1, 0));
    EXPECT_TRUE(sim.waitFor("clientmsg box=1 line=1 code=200 length=4 data=01ab007f", 2000));
    EXPECT_TRUE(sim.waitFor("webserver box=1 enable=1", 2000));
    EXPECT_TRUE(sim.waitFor("command18 box=1 line=0", 2000));
    // Port 0 is no port: no audio at all, not even to where the commands come from.
    EXPECT_TRUE(sim.waitFor("stream box=1 line=1 state=on port=0", 2000));
    // A port of 0 sends nothing anywhere, including the commands' own socket.
    EXPECT_TRUE(pc.quiet(300));

    // The audio goes to the port the command names, from the box's port.
    Pc listener;
    pc.send(port, makeStreamCommand(true, 1, listener.port()));
    EXPECT_TRUE(
        sim.waitFor("stream box=1 line=1 state=on port=" + std::to_string(listener.port()), 2000));
    size_t length = 0;
    std::vector<AudioPacket> audio;
    int from = 0;
    // The listener gets a single-record audio datagram with no control message, sent from the
    // box's port.
    EXPECT_TRUE(listener.receive(10000, &length, &audio, &from).empty());
    EXPECT_EQ(kRecordSize, length);
    ASSERT_EQ(1u, audio.size());
    EXPECT_EQ(1, audio[0].line);
    EXPECT_EQ(port, from);
    EXPECT_TRUE(pc.quiet(100)) << "nothing to the commands' own port";
    for (const std::string &line : sim.lines()) {
        EXPECT_EQ(std::string::npos, line.find("command18 box=1 line=5")) << line;
    }
}

TEST(VbxSimProtocol, SequenceTricksSilenceAndDisconnect)
{
    VbxSimProcess sim;
    ASSERT_TRUE(sim.start({"--boxes", "2"})) << sim.error();
    Pc pc;
    // Only box 2 is logged in to, so the actions below that name box 2 reach this client.
    pc.login(sim.port(2));
    const int32_t login = expectNext(pc, message::kLoginAnswer).sequence;

    ASSERT_TRUE(sim.sendAndSync("2 seq repeat"));
    ASSERT_TRUE(sim.send("2:0 ring"));
    EXPECT_EQ(login, expectNext(pc, message::kRing).sequence);
    ASSERT_TRUE(sim.sendAndSync("2 seq skip 2"));
    ASSERT_TRUE(sim.send("2:0 ring"));
    // The ring after "seq repeat" reused the login's number. "seq skip 2" passed over login+1 and
    // login+2, so the next ring has login+3.
    EXPECT_EQ(login + 3, expectNext(pc, message::kRing).sequence);

    ASSERT_TRUE(sim.sendAndSync("2 boxlost"));
    pc.send(sim.port(2), makeBareCommand(command::kHeartbeat));
    ASSERT_TRUE(sim.send("2:0 offhook"));
    // Both the heartbeat and the off-hook report are lost.
    EXPECT_TRUE(pc.quiet(400)) << "a lost box neither answers nor reports";
    ASSERT_TRUE(sim.sendAndSync("2 boxback"));
    pc.send(sim.port(2), makeBareCommand(command::kHeartbeat));
    // login+4 follows the last ring directly, so nothing produced while the box was lost used a
    // number.
    EXPECT_EQ(login + 4, expectNext(pc, message::kHeartbeatAnswer).sequence);

    ASSERT_TRUE(sim.send("2 devinfo NEW-SN 3 4"));
    DeviceInfo info = parseDeviceInfo(expectNext(pc, message::kDeviceInfo));
    EXPECT_EQ("NEW-SN", info.serial);
    EXPECT_EQ(3, info.version1);
    EXPECT_EQ(4, info.version2);

    ASSERT_TRUE(sim.send("2 disconnect"));
    expectNext(pc, message::kDisconnect);
    ASSERT_TRUE(sim.waitFor("disconnect box=2", 2000));
    pc.send(sim.port(2), makeBareCommand(command::kHeartbeat));
    // After the box's disconnect the client is forgotten, and heartbeats get no answer.
    EXPECT_TRUE(pc.quiet(300));
}

TEST(VbxSimProtocol, SendsMalformedAndExcessiveTrafficOnCommand)
{
    VbxSimProcess sim;
    Pc pc;
    int32_t login = 0;
    ASSERT_NO_FATAL_FAILURE(startLoggedIn(sim, pc, {"--box", "channels=2"}, &login));

    size_t length = 0;
    ASSERT_TRUE(sim.send("1 junk short"));
    EXPECT_TRUE(pc.receive(2000, &length).empty());
    // The short junk is a 100-byte datagram from which no record unpacks.
    EXPECT_EQ(100u, length);

    ASSERT_TRUE(sim.send("1 junk line 9"));
    Message beyond = expectNext(pc, message::kLineOnHook);
    EXPECT_EQ(9, beyond.line);

    ASSERT_TRUE(sim.send("1 junk records 12"));
    // The datagram's length shows all 12 records were sent, even though only eight are parsed.
    std::vector<Message> batch = pc.receive(2000, &length);
    EXPECT_EQ(12 * kRecordSize, length);
    ASSERT_EQ(8u, batch.size()); // a receiver handles the first eight
    EXPECT_EQ(8, batch[7].param);
    EXPECT_EQ(login + 10, batch[7].sequence);

    ASSERT_TRUE(sim.send("1 junk magic"));
    EXPECT_TRUE(pc.receive(2000, &length).empty()); // no known magic, no record
    // A magic-less record still takes a full kRecordSize datagram.
    EXPECT_EQ(kRecordSize, length);

    ASSERT_TRUE(sim.send("1 junk flood 200"));
    size_t flood = 0;
    // The loop ends at the first 500 ms with nothing new. 200 messages at eight per datagram
    // arrive in 25 datagrams.
    while (std::optional<Message> m = pc.next(500)) {
        EXPECT_EQ(message::kRingOff, m->type);
        ++flood;
    }
    EXPECT_EQ(200u, flood); // 25 datagrams: within a default receive buffer
}

TEST(VbxSimProtocol, ForgetsAClientThatStopsSendingAndDropsGarbage)
{
    VbxSimProcess sim;
    ASSERT_TRUE(sim.start({})) << sim.error();
    Pc pc;
    Pc other;
    const uint8_t junk[60] = {1, 2, 3};
    // A 60-byte datagram, mostly zeros, and a 3-byte one precede the login. The login must still
    // be accepted afterwards.
    pc.sendRaw(sim.port(1), junk, sizeof junk);
    pc.sendRaw(sim.port(1), junk, 3);
    // A 300 ms idle time-out makes the box forget this client soon after the answer.
    pc.login(sim.port(1), "quorv", "quorv", 300);
    EXPECT_TRUE(parseLoginAnswer(expectNext(pc, message::kLoginAnswer)).accepted);
    ASSERT_TRUE(sim.waitFor("timeout box=1", 10000));
    // Once the first client is forgotten, a second one is accepted rather than refused as held.
    other.login(sim.port(1));
    EXPECT_TRUE(parseLoginAnswer(expectNext(other, message::kLoginAnswer)).accepted);
}

TEST(VbxSimProtocol, ModeTwoAnnouncesUntilLoggedIn)
{
    Pc pc;
    VbxSimProcess sim;
    // The Pc is created first so that its port can be named with --pc. Announcements then come
    // every 100 ms.
    ASSERT_TRUE(sim.start({"--mode", "2", "--pc", "127.0.0.1:" + std::to_string(pc.port()),
                           "--announce-ms", "100", "--box", "serial=BOX-A"}))
        << sim.error();
    Message request = expectNext(pc, message::kConnectionRequest);
    EXPECT_EQ("BOX-A", parseConnectionRequest(request));
    // A second request shows the announcement repeats.
    expectNext(pc, message::kConnectionRequest);

    pc.login(sim.port(1));
    std::optional<Message> msg;
    // Requests sent before the login took effect may still be queued. They are skipped until the
    // first other message, which must be the login answer.
    while ((msg = pc.next()) && msg->type == message::kConnectionRequest) {
    }
    ASSERT_TRUE(msg);
    EXPECT_TRUE(parseLoginAnswer(*msg).accepted);
    // 350 ms spans several 100 ms announce periods, and none may arrive.
    EXPECT_TRUE(pc.quiet(350)) << "no requests while logged in";

    ASSERT_TRUE(sim.send("1 announce"));
    EXPECT_EQ("BOX-A", parseConnectionRequest(expectNext(pc, message::kConnectionRequest)));

    pc.send(sim.port(1), makeBareCommand(command::kLogout));
    expectNext(pc, message::kLogoutAnswer);
    // After a logout the box starts announcing itself again.
    expectNext(pc, message::kConnectionRequest);

    // A rebooted box announces itself again at once.
    pc.login(sim.port(1));
    while ((msg = pc.next()) && msg->type == message::kConnectionRequest) {
    }
    ASSERT_TRUE(msg);
    EXPECT_TRUE(parseLoginAnswer(*msg).accepted);
    ASSERT_TRUE(sim.send("1 reboot"));
    // The announcement right after a reboot carries sequence number 1.
    EXPECT_EQ(1, expectNext(pc, message::kConnectionRequest).sequence);
}

TEST(VbxSimProtocol, SilenceForAWhileKeepsTheLoginARebootForgetsIt)
{
    VbxSimProcess sim;
    Pc pc;
    ASSERT_NO_FATAL_FAILURE(startLoggedIn(sim, pc, {"--box", "channels=4"}));
    const int port = sim.port(1);
    ASSERT_TRUE(sim.sendAndSync("1:0 status 5"));
    ASSERT_TRUE(sim.sendAndSync("1:3 status 7"));

    // For 0.4 s the box stays silent: a heartbeat gets no answer within 100 ms. After the box logs
    // that the silence has ended, heartbeats are answered again.
    ASSERT_TRUE(sim.sendAndSync("1 silent 0.4"));
    pc.send(port, makeBareCommand(command::kHeartbeat));
    EXPECT_TRUE(pc.quiet(100));
    ASSERT_TRUE(sim.waitFor("silent box=1 state=off", 5000));
    pc.send(port, makeBareCommand(command::kHeartbeat));
    const int32_t before = expectNext(pc, message::kHeartbeatAnswer).sequence;

    // The stream is aimed at the client's own port, so its audio lands in this socket. drain below
    // clears it out.
    pc.send(port, makeStreamCommand(true, 0, pc.port()));
    ASSERT_TRUE(sim.waitFor("stream box=1 line=0 state=on", 2000));
    ASSERT_TRUE(sim.send("1 reboot 60"));
    // The reboot's downtime is given in seconds and logged in milliseconds.
    ASSERT_TRUE(sim.waitFor("reboot box=1 down=60000", 2000));
    drain(pc); // the audio sent before; a rebooted box streams nothing
    // This login arrives while the box is down, so it is lost. "silent off" below brings the box
    // up well before the 60 s.
    pc.login(port);
    EXPECT_TRUE(pc.quiet(300)) << "a box that is down answers nothing";
    ASSERT_TRUE(sim.sendAndSync("1 silent off")); // up early
    pc.send(port, makeBareCommand(command::kHeartbeat));
    EXPECT_TRUE(pc.quiet(300)) << "the login was forgotten";

    // Numbers start at 1 again, and a status report holds as many entries as
    // its number says, up to the line count.
    pc.login(port);
    const Message login = expectNext(pc, message::kLoginAnswer);
    EXPECT_TRUE(parseLoginAnswer(login).accepted);
    EXPECT_EQ(1, login.sequence);
    // The earlier number must differ from 1 for the restart to be visible.
    EXPECT_GT(before, 100);
    for (int32_t seq = 2; seq <= 5; ++seq) {
        pc.send(port, makeBareCommand(command::kHeartbeat));
        const Message hb = expectNext(pc, message::kHeartbeatAnswer);
        ASSERT_EQ(seq, hb.sequence);
        // Heartbeat number 2 holds 2 entries and number 3 holds 3; numbers 4 and 5 are capped at
        // the box's 4 lines. Entry 3's status of 7 shows only once it is included, and every
        // payload byte after the last entry must be zero.
        const size_t entries = std::min<size_t>(seq, 4);
        const StatusReport report = parseStatusReport(hb, 4);
        ASSERT_EQ(entries, report.count);
        EXPECT_EQ(5, report.entries[0].status);
        EXPECT_EQ(entries == 4 ? 7 : 0, report.entries[3].status);
        for (size_t i = entries * kStatusEntrySize; i < hb.payload.size(); ++i) {
            ASSERT_EQ(0, hb.payload[i]) << "seq " << seq << " byte " << i;
        }
    }
    EXPECT_TRUE(pc.quiet(300)) << "the stream ended with the reboot";

    // The counter wraps; a negative number reports no status.
    ASSERT_TRUE(sim.sendAndSync("1 seq set 2147483647"));
    pc.send(port, makeBareCommand(command::kHeartbeat));
    const Message last = expectNext(pc, message::kHeartbeatAnswer);
    EXPECT_EQ(2147483647, last.sequence);
    EXPECT_EQ(4u, parseStatusReport(last, 4).count);
    pc.send(port, makeBareCommand(command::kHeartbeat));
    const Message wrapped = expectNext(pc, message::kHeartbeatAnswer);
    EXPECT_EQ(-2147483647 - 1, wrapped.sequence);
    EXPECT_EQ(1, wrapped.param);
    EXPECT_EQ(std::vector<uint8_t>(kMessagePayloadSize, 0),
              std::vector<uint8_t>(wrapped.payload.begin(), wrapped.payload.end()));
    pc.send(port, makeBareCommand(command::kStateQuery));
    EXPECT_EQ(-2147483647, expectNext(pc, message::kLinesState).sequence);
}

TEST(VbxSimProtocol, OddLineStatesAndHeartbeatAnswersOnCommand)
{
    VbxSimProcess sim;
    Pc pc;
    ASSERT_NO_FATAL_FAILURE(startLoggedIn(sim, pc, {"--box", "channels=4"}));
    const int port = sim.port(1);

    // Slash-separated fields give, in the checks, state then ring count then voice. The three
    // groups produce three entries.
    ASSERT_TRUE(sim.send("1 state 3/2 9/0/1 -1"));
    const Message state = expectNext(pc, message::kLinesState);
    EXPECT_EQ(9, state.param);
    const LineStates lines = parseLinesState(state, 8);
    ASSERT_EQ(3u, lines.count);
    EXPECT_EQ(3, lines.entries[0].state);
    EXPECT_EQ(2, lines.entries[0].ringCount);
    EXPECT_EQ(9, lines.entries[1].state);
    EXPECT_EQ(1, lines.entries[1].voice);
    EXPECT_EQ(-1, lines.entries[2].state);

    struct Case {
        const char *command;
        int32_t param;
        std::vector<int> lines; // of the status entries
    } cases[] = {
        {"1 hbanswer 0", 0, {}},
        {"1 hbanswer 2 0/1", 2, {}},
        {"1 hbanswer 1 0/1 9/2 -1/3 2/4", 1, {0, 9, -1, 2}},
        {"1 hbanswer normal", 1, {0, 1, 2, 3}},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(sim.sendAndSync(c.command));
        pc.send(port, makeBareCommand(command::kHeartbeat));
        const Message hb = expectNext(pc, message::kHeartbeatAnswer);
        EXPECT_EQ(c.param, hb.param) << c.command;
        const StatusReport report = parseStatusReport(hb, 4);
        std::vector<int> lines;
        for (size_t i = 0; i < report.count; ++i) {
            lines.push_back(report.entries[i].line);
        }
        EXPECT_EQ(c.lines, lines) << c.command;
    }
}

TEST(VbxSimProtocol, NetworkFaultsAndAudioOnCommand)
{
    VbxSimProcess sim;
    Pc pc;
    int32_t login = 0;
    ASSERT_NO_FATAL_FAILURE(startLoggedIn(sim, pc, {"--box", "channels=2"}, &login));
    const int port = sim.port(1);

    // With dup at 100, every datagram is sent twice with the same number.
    ASSERT_TRUE(sim.sendAndSync("1 dup 100"));
    ASSERT_TRUE(sim.send("1:0 ring 1"));
    EXPECT_EQ(login + 1, expectNext(pc, message::kRing).sequence);
    EXPECT_EQ(login + 1, expectNext(pc, message::kRing).sequence) << "sent twice";
    ASSERT_TRUE(sim.sendAndSync("1 dup 0"));
    // The ring sent under reorder is held back until the next datagram goes out, and is then
    // delivered after it.
    ASSERT_TRUE(sim.sendAndSync("1 reorder 100"));
    ASSERT_TRUE(sim.sendAndSync("1:0 ring 2")); // held back
    ASSERT_TRUE(sim.sendAndSync("1 reorder 0"));
    ASSERT_TRUE(sim.send("1:0 ring 3"));
    EXPECT_EQ(3, expectNext(pc, message::kRing).param);
    EXPECT_EQ(2, expectNext(pc, message::kRing).param) << "after the next one";
    ASSERT_TRUE(sim.sendAndSync("1 loss 100"));
    ASSERT_TRUE(sim.sendAndSync("1:0 ring 4"));
    EXPECT_TRUE(pc.quiet(300));
    ASSERT_TRUE(sim.sendAndSync("1 loss 0"));
    // "loss 100" drops the box's outgoing ring, "in" drops the incoming heartbeat, and "both"
    // clears the loss in both directions.
    ASSERT_TRUE(sim.sendAndSync("1 loss 100 in"));
    pc.send(port, makeBareCommand(command::kHeartbeat));
    EXPECT_TRUE(pc.quiet(300));
    ASSERT_TRUE(sim.sendAndSync("1 loss 0 both"));
    pc.send(port, makeBareCommand(command::kHeartbeat));
    // The duplicated ring 1 took login+1 once. Rings 2, 3 and the lost ring 4 took login+2 to
    // login+4. The heartbeat dropped on the way in was never answered and took no number.
    EXPECT_EQ(login + 5, expectNext(pc, message::kHeartbeatAnswer).sequence)
        << "the lost ring used its number";

    // Loud packets naming a line beyond the box, and from another port.
    for (const char *command : {"1 junk audio -7", "1 junk foreign 1"}) {
        ASSERT_TRUE(sim.send(command));
        std::vector<AudioPacket> audio;
        int from = 0;
        EXPECT_TRUE(pc.receive(5000, nullptr, &audio, &from).empty()) << command;
        ASSERT_EQ(1u, audio.size()) << command;
        EXPECT_EQ(std::string(command).ends_with("-7") ? -7 : 1, audio[0].line) << command;
        EXPECT_EQ(std::string(command).ends_with("-7"), from == port) << command;
        // Sample 0 and sample 4 differ, as the message says of a loud square wave.
        EXPECT_NE(audio[0].samples[0], audio[0].samples[4]) << "a loud square wave";
    }

    // A burst: a second of audio at once, eight packets a datagram, beside the
    // stream's own packets one by one.
    Pc listener;
    pc.send(port, makeStreamCommand(true, 0, listener.port()));
    ASSERT_TRUE(sim.waitFor("stream box=1 line=0 state=on", 2000));
    ASSERT_TRUE(sim.send("1:0 burst 1"));
    ASSERT_TRUE(sim.waitFor("burst box=1 line=0 packets=50", 2000));
    size_t burstPackets = 0;
    size_t burstDatagrams = 0;
    // Single-packet datagrams are the stream's regular audio and are skipped. 50 burst packets at
    // eight per datagram fill six datagrams plus one of two, giving seven.
    for (int i = 0; i < 400 && burstPackets < 50; ++i) {
        size_t length = 0;
        std::vector<AudioPacket> audio;
        listener.receive(2000, &length, &audio);
        ASSERT_GT(length, 0u) << "no audio";
        if (audio.size() > 1) {
            burstPackets += audio.size();
            ++burstDatagrams;
        }
    }
    EXPECT_EQ(50u, burstPackets);
    EXPECT_EQ(7u, burstDatagrams);
}

TEST(VbxSimProtocol, ScriptDrivesACallAndTheEmulatorEndsCleanly)
{
    VbxSimProcess sim;
    // Script times count from the ready line; the test logs in after it, and a
    // slow machine may take a while to get there.
    ASSERT_TRUE(sim.startWithScript("# one call\n"
                                    "1.0 1:0 ring 1\n"
                                    "+0.1 1:0 offhook\n"
                                    "+0.1 1:0 digits 42 20\n"
                                    "+0.2 1:0 onhook\n",
                                    {"--exit-on-eof"}))
        << sim.error();
    Pc pc;
    pc.login(sim.port(1));
    expectNext(pc, message::kLoginAnswer);
    EXPECT_EQ(1, expectNext(pc, message::kRing).param);
    expectNext(pc, message::kLineOffHook);
    EXPECT_EQ('4', expectNext(pc, message::kDtmfDigit).param);
    EXPECT_EQ('2', expectNext(pc, message::kDtmfDigit).param);
    expectNext(pc, message::kLineOnHook);
    ASSERT_TRUE(sim.waitFor("script end", 2000));

    // A script started from standard input.
    std::string path = ::testing::TempDir() + "vbxsim_more_XXXXXX";
    const int fd = mkstemp(path.data());
    ASSERT_GE(fd, 0);
    const std::string more = "0.1 1:1 offhook\n";
    ASSERT_EQ(static_cast<ssize_t>(more.size()), write(fd, more.data(), more.size()));
    close(fd);
    // The script command is typed into the emulator's standard input while it runs.
    ASSERT_TRUE(sim.send("script " + path));
    EXPECT_EQ(1, expectNext(pc, message::kLineOffHook).line);
    ASSERT_TRUE(sim.waitFor("script end", 2000));
    unlink(path.c_str());

    sim.closeInput();
    // With --exit-on-eof, closing standard input ends the emulator with status 0.
    EXPECT_EQ(std::optional<int>(0), sim.waitForExit(10000));
}

TEST(VbxSimProtocol, LoopedScriptStartsAgainAndDurationEndsTheEmulator)
{
    VbxSimProcess sim;
    // Rounds at 1 s and 3.2 s (the second 1 s after the first ends), the end at
    // 4.5 s; the first second leaves the test time to log in.
    ASSERT_TRUE(
        sim.startWithScript("1.0 1:0 ring 1\n+0.2 1:0 ringgone\n", {"--loop", "--duration", "4.5"}))
        << sim.error();
    Pc pc;
    pc.login(sim.port(1));
    expectNext(pc, message::kLoginAnswer);
    // Both scripted rounds must reach the client before the 4.5 s duration ends the emulator with
    // status 0.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(1, expectNext(pc, message::kRing).param) << round;
        expectNext(pc, message::kRingDisappeared);
    }
    EXPECT_EQ(std::optional<int>(0), sim.waitForExit(10000));
}

TEST(VbxSimProtocol, RefusesBadArgumentsAndEndsOnSignal)
{
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"--box", "channels=9"},
             {"--loss", "150"},
             {"--dup", "x"},
             {"--mode", "2"}, // without --pc
             {"--bogus"},
         }) {
        VbxSimProcess sim;
        // Each bad argument list fails to start, and the emulator exits with status 2.
        EXPECT_FALSE(sim.start(args)) << args[0];
        EXPECT_EQ(2, sim.stop()) << args[0];
    }
    VbxSimProcess bad;
    // The script names box 5, which this single-box emulator does not have.
    EXPECT_FALSE(bad.startWithScript("1 5:0 ring\n")); // no box 5
    EXPECT_EQ(2, bad.stop());
    VbxSimProcess noScript;
    EXPECT_FALSE(noScript.start({"--script", "/nonexistent/calls.txt"}));
    EXPECT_EQ(2, noScript.stop());
    Pc taken; // its port is in use
    VbxSimProcess busy;
    // The port is already bound by taken, so the emulator cannot bind it and exits with status 1
    // rather than 2.
    EXPECT_FALSE(busy.start({"--box", "port=" + std::to_string(taken.port())}));
    EXPECT_EQ(1, busy.stop());

    VbxSimProcess help;
    EXPECT_FALSE(help.start({"--help"})); // prints its usage and ends
    EXPECT_EQ(0, help.stop());

    VbxSimProcess sim;
    ASSERT_TRUE(sim.start({})) << sim.error();
    EXPECT_EQ(0, sim.stop()); // SIGTERM
    ASSERT_TRUE(sim.start({})) << sim.error();
    // SIGINT, like SIGTERM above, ends the emulator with status 0.
    kill(sim.pid(), SIGINT);
    EXPECT_EQ(std::optional<int>(0), sim.waitForExit(10000));
}
