// The protocol rules on the core alone: endpoints and ticks are given, so every
// case is exact and fast. Socket behaviour is covered in udp_server_test.
#include "core.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace chanpub {
namespace {

using test::Reply;

constexpr const char *kHostA = "10.0.0.5";
constexpr const char *kHostB = "10.0.0.6";

struct Sent {
    Reply reply;
    std::string address;
    int32_t port;
};

// Channels 1 and 3 get no code, so they accept only an empty code, as LoginResults checks; channel
// 0 takes "1234" and channel 2 takes "abc".
class CoreTest : public ::testing::Test {
protected:
    CoreTest()
    {
        core->setChannelCount(4);
        core->setAuthCode(0, "1234");
        core->setAuthCode(2, "abc");
    }

    // Defaults to endpoint kHostA:5000 at tick 1000; the timing tests pass their own ticks, and a
    // datagram's size is always its full wire size.
    void send(const wire::Datagram &d, const char *address = kHostA, int32_t port = 5000,
              uint32_t now = 1000)
    {
        core->dispatch(d.data(), d.size(), address, port, now);
    }

    // Drains the whole outgoing queue. A datagram that fails to parse is a test failure but is
    // still kept. Calling it just to discard replies is how tests empty the queue before the step
    // they check.
    std::vector<Sent> outgoing()
    {
        std::vector<Sent> all;
        OutgoingDatagram out;
        while (core->popOutgoing(out)) {
            Sent s{{}, out.address, out.port};
            EXPECT_TRUE(test::parseReply(out.datagram.data(), out.datagram.size(), s.reply));
            all.push_back(s);
        }
        return all;
    }

    // The result of the single reply queued since the last look.
    int32_t onlyResult()
    {
        // Returns 0 when nothing was queued, a value none of the login, logout or command
        // comparisons expect, so a missing reply fails twice over.
        const auto sent = outgoing();
        EXPECT_EQ(sent.size(), 1u);
        return sent.empty() ? 0 : sent[0].reply.result;
    }

    std::vector<chanpub_event> events()
    {
        std::vector<chanpub_event> all;
        chanpub_event ev;
        // Stops at the first non-zero return, which an empty queue gives (-1, as
        // EventQueueHolds255AndRecoversAfterOneRead shows).
        while (core->takeEvent(&ev) == 0) {
            all.push_back(ev);
        }
        return all;
    }

    // A pointer so that LoginResults can replace the core with a fresh one per case.
    std::unique_ptr<Core> core = std::make_unique<Core>();
};

struct LoginCase {
    const char *name;
    int32_t chan;
    std::string code;
    int32_t result;
};

TEST_F(CoreTest, LoginResults)
{
    // Results: 1 accepted, -1 index outside [0, 4), -2 code mismatch. The code must match in
    // length as well as bytes, so "123" and "12345" fail against "1234", and a 256-byte code with
    // no terminator is refused.
    const std::vector<LoginCase> cases = {
        {"right code", 0, "1234", 1},
        {"channel without a code takes an empty code", 1, "", 1},
        {"channel without a code refuses a code", 1, "1234", -2},
        {"shorter code", 0, "123", -2},
        {"longer code", 0, "12345", -2},
        {"empty code on a coded channel", 0, "", -2},
        {"index equal to the count", 4, "", -1},
        {"negative index", -1, "", -1},
        {"unterminated 256-byte code", 1, std::string(256, 'x'), -2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh core, so a login from an earlier case cannot hold the channel and
        // turn the result into -3. Channel 2's code is not needed here.
        core = std::make_unique<Core>();
        core->setChannelCount(4);
        core->setAuthCode(0, "1234");
        send(test::login(c.chan, c.code));
        EXPECT_EQ(onlyResult(), c.result);
        const auto evs = events();
        // Only an accepted login queues an event: LOGIN with the channel and param 0.
        if (c.result == 1) {
            ASSERT_EQ(evs.size(), 1u);
            EXPECT_EQ(evs[0].type, CHANPUB_EV_LOGIN);
            EXPECT_EQ(evs[0].channel, c.chan);
            EXPECT_EQ(evs[0].param, 0);
        } else {
            EXPECT_TRUE(evs.empty());
        }
    }
}

TEST_F(CoreTest, ReplyGoesToTheRequestingEndpoint)
{
    send(test::login(0, "1234"), kHostB, 6001);
    const auto sent = outgoing();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].reply.type, wire::kLoginReply);
    // Login replies carry seq 0; only command acks echo a seq.
    EXPECT_EQ(sent[0].reply.seq, 0);
    EXPECT_EQ(sent[0].address, kHostB);
    EXPECT_EQ(sent[0].port, 6001);

    char address[kAddressSize];
    int32_t port = 0;
    ASSERT_EQ(core->clientInfo(0, address, &port), 0);
    EXPECT_STREQ(address, kHostB);
    EXPECT_EQ(port, 6001);
}

// An endpoint is address plus port, so the same address on port 5001 counts as another endpoint
// and gets -3. The holder itself sending a wrong code gets -2. None of these refusals queues an
// event or moves the channel.
TEST_F(CoreTest, ChannelHeldByAnotherEndpointIsRefused)
{
    send(test::login(0, "1234"), kHostA, 5000);
    outgoing();
    events();
    send(test::login(0, "1234"), kHostA, 5001); // same address, other port
    EXPECT_EQ(onlyResult(), -3);
    send(test::login(0, "1234"), kHostB, 5000);
    EXPECT_EQ(onlyResult(), -3);
    send(test::login(0, "wrong"), kHostA, 5000);
    EXPECT_EQ(onlyResult(), -2);
    EXPECT_TRUE(events().empty());

    char address[kAddressSize];
    int32_t port = 0;
    core->clientInfo(0, address, &port);
    EXPECT_STREQ(address, kHostA);
    EXPECT_EQ(port, 5000);
}

// The second login, 4500 ms after the first, still succeeds and queues a second event. But at the
// scan at 6001 it is 5001 ms since the first login and only 501 ms since the second, and the
// time-out fires, so a repeated login does not renew the heartbeat clock.
TEST_F(CoreTest, RepeatedLoginQueuesEventsButIsNoHeartbeat)
{
    send(test::login(0, "1234"), kHostA, 5000, 1000);
    send(test::login(0, "1234"), kHostA, 5000, 5500);
    const auto sent = outgoing();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].reply.result, 1);
    EXPECT_EQ(sent[1].reply.result, 1);
    EXPECT_EQ(events().size(), 2u);

    core->timeoutScan(6001); // 5001 ms after the first login
    const auto notices = outgoing();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].reply.type, wire::kHeartbeatTimeout);
}

TEST_F(CoreTest, HeartbeatTimeout)
{
    send(test::login(0, "1234"), kHostA, 5000, 1000);
    send(test::request(wire::kHeartbeat), kHostA, 5000, 4000);
    EXPECT_EQ(onlyResult(), 1); // the login reply; heartbeats get none
    events();

    // The heartbeat at 4000 renewed the clock: 9000 - 4000 = 5000 ms is not yet over the limit;
    // 9001 gives 5001 ms, which is.
    core->timeoutScan(9000); // exactly 5000 ms: still attached
    EXPECT_TRUE(outgoing().empty());

    core->timeoutScan(9001);
    const auto sent = outgoing();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].reply.type, wire::kHeartbeatTimeout);
    // The time-out notice goes to the endpoint that held the channel. Its LOGOUT event has param
    // -1, where a client's own logout gives 1.
    EXPECT_EQ(sent[0].reply.result, 0);
    EXPECT_EQ(sent[0].address, kHostA);
    EXPECT_EQ(sent[0].port, 5000);
    const auto evs = events();
    ASSERT_EQ(evs.size(), 1u);
    EXPECT_EQ(evs[0].type, CHANPUB_EV_LOGOUT);
    EXPECT_EQ(evs[0].channel, 0);
    EXPECT_EQ(evs[0].param, -1);

    char address[kAddressSize];
    // Preset to -1 so that the check shows clientInfo writes 0 for a freed channel.
    int32_t port = -1;
    core->clientInfo(0, address, &port);
    EXPECT_STREQ(address, "");
    EXPECT_EQ(port, 0);

    core->timeoutScan(20000); // sent once
    EXPECT_TRUE(outgoing().empty());
    EXPECT_TRUE(events().empty());
}

TEST_F(CoreTest, TickWrapRestartsTheHeartbeatClock)
{
    // Plain unsigned subtraction would give 0x100 - 0xFFFFF000 = 0x1100 = 4352 ms at the first
    // scan and 9352 ms at the second, which would time out; the test expects nothing until 5001 ms
    // after 0x100.
    send(test::login(1, ""), kHostA, 5000, 0xFFFFF000u);
    outgoing();
    core->timeoutScan(0x00000100u); // wrapped: counts from here
    core->timeoutScan(0x00000100u + 5000);
    EXPECT_TRUE(outgoing().empty());
    core->timeoutScan(0x00000100u + 5001);
    EXPECT_EQ(outgoing().size(), 1u);
}

TEST_F(CoreTest, HeartbeatRenewsEveryChannelOfTheEndpoint)
{
    // Both logins stamp tick 1000, so by the scan at 9000 that is 8000 ms. Only the heartbeat at
    // 5000 (4000 ms before the scan) keeps both channels. The heartbeat from kHostB holds no
    // channel and queues neither reply nor event.
    send(test::login(1, ""), kHostA, 5000, 1000);
    send(test::login(3, ""), kHostA, 5000, 1000);
    send(test::request(wire::kHeartbeat), kHostA, 5000, 5000);
    send(test::request(wire::kHeartbeat), kHostB, 5000, 5000); // unknown: ignored
    outgoing();
    events();
    core->timeoutScan(9000);
    EXPECT_TRUE(outgoing().empty());
    EXPECT_TRUE(events().empty());
}

TEST_F(CoreTest, LogoutReleasesTheFirstChannelOfTheEndpoint)
{
    // With no channel held, logout answers -1 and queues no event.
    send(test::request(wire::kLogout), kHostA, 5000);
    EXPECT_EQ(onlyResult(), -1);
    EXPECT_TRUE(events().empty());

    send(test::login(3, ""), kHostA, 5000);
    send(test::login(1, ""), kHostA, 5000);
    send(test::login(2, "abc"), kHostA, 5001);
    outgoing();
    events();

    // The request's chan is not used: the endpoint's first channel goes.
    send(test::request(wire::kLogout, 3), kHostA, 5000);
    // Channel 3 was logged in first, yet channel 1 goes first: "first" means the lowest index held
    // by this endpoint, not the earliest login. The third logout finds nothing left and gets -1.
    EXPECT_EQ(onlyResult(), 1);
    send(test::request(wire::kLogout, 3), kHostA, 5000);
    EXPECT_EQ(onlyResult(), 1);
    send(test::request(wire::kLogout, 3), kHostA, 5000);
    EXPECT_EQ(onlyResult(), -1);
    const auto evs = events();
    ASSERT_EQ(evs.size(), 2u);
    EXPECT_EQ(evs[0].channel, 1);
    EXPECT_EQ(evs[1].channel, 3);
    for (const auto &ev : evs) {
        EXPECT_EQ(ev.type, CHANPUB_EV_LOGOUT);
        EXPECT_EQ(ev.param, 1);
    }

    char address[kAddressSize];
    int32_t port = 0;
    core->clientInfo(2, address, &port);
    EXPECT_EQ(port, 5001); // the other port keeps its channel
}

TEST_F(CoreTest, CommandIsPassedOnAndAcknowledged)
{
    send(test::login(2, "abc"), kHostA, 5000);
    outgoing();
    events();

    std::string payload(wire::kDataSize, '\0');
    for (std::size_t i = 0; i < payload.size(); ++i) {
        // A non-repeating byte pattern, so a shifted or truncated copy of the payload fails the
        // memcmp.
        payload[i] = char(i * 7 + 1);
    }
    // A negative len is passed through to msg.len unchanged, and the full kDataSize payload is
    // still delivered; the ack echoes the seq.
    send(test::command(2, 0x7A5A1234, payload, -77), kHostA, 5000);
    auto sent = outgoing();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].reply.type, wire::kCommandAck);
    EXPECT_EQ(sent[0].reply.result, 1);
    EXPECT_EQ(sent[0].reply.seq, 0x7A5A1234);

    const auto evs = events();
    ASSERT_EQ(evs.size(), 1u);
    EXPECT_EQ(evs[0].type, CHANPUB_EV_MSG);
    EXPECT_EQ(evs[0].channel, 2);
    EXPECT_EQ(evs[0].param, 1);
    chanpub_msg msg;
    ASSERT_EQ(core->takeMessage(&msg), 0);
    EXPECT_EQ(msg.channel, 2);
    EXPECT_EQ(msg.len, -77);
    EXPECT_EQ(std::memcmp(msg.data, payload.data(), wire::kDataSize), 0);
    EXPECT_EQ(core->takeMessage(&msg), -1);
    EXPECT_EQ(core->takeMessage(nullptr), -1);

    // Not held by this endpoint: refused, seq echoed, nothing queued.
    for (const auto &[chan, port] : {std::pair{1, 5000}, std::pair{2, 5001}, std::pair{9, 5000}}) {
        send(test::command(chan, 42), kHostA, port);
        sent = outgoing();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].reply.result, -1);
        EXPECT_EQ(sent[0].reply.seq, 42);
    }
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(core->takeMessage(&msg), -1);
}

TEST_F(CoreTest, CommandIsRefusedWhenItsMessageOrEventCannotBeQueued)
{
    send(test::login(1, ""), kHostA, 5000);
    outgoing();
    events();
    // Fill the message queue; the host reads the events but not the messages.
    for (int i = 0; i < 255; ++i) {
        send(test::command(1, i), kHostA, 5000);
        EXPECT_EQ(onlyResult(), 1);
        events();
    }
    // The 256th command finds no room for its message and gets -1 and no event.
    send(test::command(1, 255), kHostA, 5000);
    EXPECT_EQ(onlyResult(), -1);
    EXPECT_TRUE(events().empty());

    chanpub_msg msg;
    // Reading one message frees one slot, so the next command is accepted again.
    ASSERT_EQ(core->takeMessage(&msg), 0);
    send(test::command(1, 256), kHostA, 5000);
    EXPECT_EQ(onlyResult(), 1);
    while (core->takeMessage(&msg) == 0) {
    }
    events();

    // Fill the event queue with repeated logins; a command must not leave a
    // message behind without its event.
    for (int i = 0; i < 255; ++i) {
        send(test::login(1, ""), kHostA, 5000);
    }
    outgoing();
    send(test::command(1, 7), kHostA, 5000);
    EXPECT_EQ(onlyResult(), -1);
    // The command was refused for lack of event room, and its message was not queued either.
    EXPECT_EQ(core->messageCount(), 0u);
}

TEST_F(CoreTest, EventQueueHolds255AndRecoversAfterOneRead)
{
    // Preset to 7s to show that an empty queue writes type -1. A null pointer gives -2, unlike
    // takeMessage, which answers -1 for null.
    chanpub_event ev{7, 7, 7, 7};
    EXPECT_EQ(core->takeEvent(&ev), -1);
    EXPECT_EQ(ev.type, -1);
    EXPECT_EQ(core->takeEvent(nullptr), -2);

    // 256 login events: 255 stay queued and 1 is dropped and counted.
    for (int i = 0; i < 256; ++i) {
        send(test::login(1, ""), kHostA, 5000);
    }
    EXPECT_EQ(core->eventCount(), 255u);
    EXPECT_EQ(core->droppedEvents(), 1u);
    // After one read, 254 remain, so the logout's event fits and the queue is back at 255, the
    // last being LOGOUT.
    ASSERT_EQ(core->takeEvent(&ev), 0);
    send(test::request(wire::kLogout), kHostA, 5000);
    const auto evs = events();
    ASSERT_EQ(evs.size(), 255u);
    EXPECT_EQ(evs.back().type, CHANPUB_EV_LOGOUT);
}

TEST_F(CoreTest, StatusCarriesTheLowBytesOfTheStateValues)
{
    // Channel index must be in [0, 4).
    EXPECT_EQ(core->setState(4, 1, 1), -1);
    EXPECT_EQ(core->setState(-1, 1, 1), -1);
    // Only the low byte of each value is sent: 0x1205 gives 0x05 and 0x7FF01 gives 0x01.
    ASSERT_EQ(core->setState(0, 0x1205, 0x7FF01), 0);
    core->statusBroadcast();
    EXPECT_TRUE(outgoing().empty()); // nobody attached

    send(test::login(0, "1234"), kHostA, 5000);
    send(test::login(1, ""), kHostB, 5001);
    outgoing();
    // One status per attached channel, result 0, listed in channel order: channel 0 first.
    core->statusBroadcast();
    auto sent = outgoing();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].reply.type, wire::kStatus);
    EXPECT_EQ(sent[0].reply.result, 0);
    EXPECT_EQ(sent[0].reply.data0, 0x05);
    EXPECT_EQ(sent[0].reply.data1, 0x01);
    EXPECT_EQ(sent[0].port, 5000);
    EXPECT_EQ(sent[1].reply.data0, 0); // never set by the host
    EXPECT_EQ(sent[1].reply.data1, 0);
    EXPECT_EQ(sent[1].address, kHostB);

    // The values belong to the host and outlive the client.
    send(test::request(wire::kLogout), kHostA, 5000);
    // Channel 1 (kHostB:5001) was logged in before this one takes channel 0, yet channel 0's
    // status comes first, so the order follows the index, not the login.
    send(test::login(0, "1234"), kHostB, 5002);
    outgoing();
    core->statusBroadcast();
    sent = outgoing();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].port, 5002);
    EXPECT_EQ(sent[0].reply.data0, 0x05);
}

TEST_F(CoreTest, AccessCodeChanges)
{
    // -1 for an index outside [0, 4), -2 for a null code.
    EXPECT_EQ(core->setAuthCode(4, "x"), -1);
    EXPECT_EQ(core->setAuthCode(-1, "x"), -1);
    EXPECT_EQ(core->setAuthCode(0, nullptr), -2);

    core->setAuthCode(1, "9999"); // nobody attached: no notice
    EXPECT_TRUE(outgoing().empty());

    send(test::login(0, "1234"), kHostA, 5000);
    outgoing();
    events();
    EXPECT_EQ(core->setAuthCode(0, "1234"), 0); // unchanged: no notice
    EXPECT_TRUE(outgoing().empty());

    // A real change sends kCodeChanged (result 0) to the holder only, queues no event, and leaves
    // the holder attached.
    EXPECT_EQ(core->setAuthCode(0, "5678"), 0);
    auto sent = outgoing();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].reply.type, wire::kCodeChanged);
    EXPECT_EQ(sent[0].reply.result, 0);
    EXPECT_EQ(sent[0].address, kHostA);
    EXPECT_EQ(sent[0].port, 5000);
    EXPECT_TRUE(events().empty());
    send(test::command(0, 1), kHostA, 5000); // still attached
    EXPECT_EQ(onlyResult(), 1);

    // 40 characters, of which 31 are kept: logging in with the 31-character prefix succeeds and
    // the full code is refused. Setting the same long code twice compares only the kept part, so
    // the second call sends no notice.
    const std::string longCode = "0123456789012345678901234567890123456789";
    EXPECT_EQ(core->setAuthCode(0, longCode.c_str()), 0);
    EXPECT_EQ(outgoing().size(), 1u);
    EXPECT_EQ(core->setAuthCode(0, longCode.c_str()), 0); // same kept part
    EXPECT_TRUE(outgoing().empty());
    send(test::login(0, longCode.substr(0, 31)), kHostA, 5000);
    EXPECT_EQ(onlyResult(), 1);
    send(test::login(0, longCode), kHostA, 5000);
    EXPECT_EQ(onlyResult(), -2);
}

TEST(CoreChannelCount, IsClamped)
{
    Core core;
    // The count is clamped to [0, 200].
    for (const auto &[given, kept] : {std::pair{-5, 0}, std::pair{500, 200}, std::pair{200, 200},
                                      std::pair{0, 0}, std::pair{7, 7}}) {
        core.setChannelCount(given);
        EXPECT_EQ(core.channelCount(), kept) << given;
    }
    core.setChannelCount(0);
    char address[kAddressSize];
    int32_t port = 0;
    // With no channels, index 0 is out of range (-1). Null output pointers give -2 before anything
    // is written.
    EXPECT_EQ(core.clientInfo(0, address, &port), -1);
    core.setChannelCount(1);
    EXPECT_EQ(core.clientInfo(0, nullptr, &port), -2);
    EXPECT_EQ(core.clientInfo(0, address, nullptr), -2);
    ASSERT_EQ(core.clientInfo(0, address, &port), 0);
    // A free channel fills the whole address buffer with zero bytes, not just a terminator.
    EXPECT_EQ(std::string(address, kAddressSize), std::string(kAddressSize, '\0'));
    EXPECT_EQ(port, 0);
}

TEST_F(CoreTest, OutgoingQueueHolds1023)
{
    // Each logout from an endpoint holding nothing queues a -1 reply. Of 1100 replies 1023 fit,
    // and the other 77 are counted as dropped.
    for (int i = 0; i < 1100; ++i) {
        send(test::request(wire::kLogout), kHostA, 5000);
    }
    EXPECT_EQ(core->outgoingCount(), 1023u);
    EXPECT_EQ(core->droppedOutgoing(), 1100u - 1023u);
}

} // namespace
} // namespace chanpub
