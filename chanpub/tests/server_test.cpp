// The library as the recorder runs it: a small host initialises it through the
// chanpub_ functions, sets codes and state values and drains the queues, while
// clients talk to it over real UDP on 127.0.0.1.
#include "chanpub.h"
#include "library.h"
#include "udp_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace chanpub {
namespace {

using namespace std::chrono_literals;
using test::UdpClient;

// The host side: the recorder's calling order.
class Host {
public:
    explicit Host(int channels = 8)
    {
        // Each test owns a whole library instance from init to release, so no state carries from
        // one test to the next. Port 0 lets the system pick a free port, which serverPort then
        // reports.
        EXPECT_EQ(chanpub_init(0), 0);
        EXPECT_EQ(chanpub_set_chancount(channels, 1), 0);
        for (int i = 0; i < channels; ++i) {
            chanpub_set_authcode(i, ("code" + std::to_string(i)).c_str());
        }
        EXPECT_EQ(chanpub_startudpserver("127.0.0.1", 0), 0);
        port = serverPort();
        EXPECT_NE(port, 0);
    }
    ~Host() { chanpub_release(); }

    // The next event within timeoutMs, polled like the recorder's timer does.
    std::optional<chanpub_event> event(int timeoutMs = 10000)
    {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        chanpub_event ev;
        // A non-zero return means the queue was empty; polling every 5 ms until the deadline, then
        // nullopt.
        while (chanpub_get_event_async(&ev) != 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                return std::nullopt;
            }
            std::this_thread::sleep_for(5ms);
        }
        return ev;
    }

    std::vector<chanpub_event> drain()
    {
        std::vector<chanpub_event> all;
        chanpub_event ev;
        while (chanpub_get_event_async(&ev) == 0) {
            all.push_back(ev);
        }
        return all;
    }

    uint16_t port = 0;
};

int32_t loginResult(UdpClient &client, int32_t chan, const std::string &code)
{
    client.send(test::login(chan, code));
    const auto reply = client.receive(wire::kLoginReply);
    // 0 stands for "no reply", a value that is never a login result, so a lost reply fails the
    // comparison.
    return reply ? reply->result : 0;
}

TEST(ServerTest, MalformedDatagramsGetNoReply)
{
    Host host;
    UdpClient client(host.port);
    const wire::Datagram good = test::login(1, "code1");

    // One byte short of the 276-byte datagram.
    client.sendBytes(good.data(), 275);
    std::vector<uint8_t> longer(good.begin(), good.end());
    longer.push_back(0);
    client.sendBytes(longer.data(), longer.size()); // 277: must not pass as 276
    wire::Datagram badMagic = good;
    // A changed first byte stands for a bad magic value.
    badMagic[0] = 0x21;
    client.send(badMagic);
    // Type values the server does not accept.
    for (uint8_t type : {uint8_t(0), uint8_t(5), uint8_t(255)}) {
        wire::Datagram d = good;
        d[wire::kOffType] = type;
        client.send(d);
    }
    // An empty datagram.
    client.sendBytes(good.data(), 0);

    const auto nothing = client.collect(300);
    EXPECT_TRUE(nothing.empty());
    EXPECT_TRUE(host.drain().empty());

    // After all the rejected input, a valid login is still answered.
    EXPECT_EQ(loginResult(client, 1, "code1"), 1); // still serving
}

TEST(ServerTest, LoginCommandStatusLogout)
{
    Host host;
    UdpClient client(host.port);
    EXPECT_EQ(loginResult(client, 3, "code3"), 1);
    auto ev = host.event();
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->type, CHANPUB_EV_LOGIN);
    EXPECT_EQ(ev->channel, 3);

    char address[50];
    // Filled with 'x' so that any write past the 20-byte address size shows.
    std::memset(address, 'x', sizeof address);
    int32_t port = 0;
    ASSERT_EQ(chanpub_get_ch_cltinfo(3, address, &port, 0, 0), 0);
    EXPECT_STREQ(address, "127.0.0.1");
    EXPECT_EQ(port, client.port());
    EXPECT_EQ(address[CHANPUB_ADDR_SIZE], 'x'); // 20 bytes written, no more

    // Call details then stop, as the recorder reads it.
    std::string payload(wire::kDataSize, '\0');
    payload[CHANPUB_CMD_OFF_TYPE] = CHANPUB_CMD_DETAILS_STOP;
    payload[CHANPUB_CMD_OFF_CALLER_FLAG] = 1;
    payload.replace(CHANPUB_CMD_OFF_CALLER, 4, "8001");
    payload[CHANPUB_CMD_OFF_COMMENT_FLAG] = 1;
    payload.replace(CHANPUB_CMD_OFF_COMMENT, 3, "VIP");
    client.send(test::command(3, 77, payload, 94));
    auto ack = client.receive(wire::kCommandAck);
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->result, 1);
    EXPECT_EQ(ack->seq, 77);
    ev = host.event();
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->type, CHANPUB_EV_MSG);
    chanpub_msg msg;
    ASSERT_EQ(chanpub_get_msg_data(&msg), 0);
    EXPECT_EQ(msg.channel, 3);
    EXPECT_EQ(msg.len, 94);
    EXPECT_EQ(std::memcmp(msg.data, payload.data(), wire::kDataSize), 0);
    EXPECT_EQ(chanpub_get_msg_data(&msg), -1);

    // Channel 4 is held by nobody, so the ack carries -1 with the seq echoed.
    client.send(test::command(4, 78));
    ack = client.receive(wire::kCommandAck);
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->result, -1);
    EXPECT_EQ(ack->seq, 78);

    ASSERT_EQ(chanpub_set_chanst(3, 0x105, 0x201), 0);
    // Status comes only with a broadcast, not on the set call, so the wait is long.
    auto status = client.receive(wire::kStatus, 5000);
    ASSERT_TRUE(status);
    // A broadcast already queued may carry the old values; the next one the new.
    if (status->data0 != 5) {
        status = client.receive(wire::kStatus, 5000);
        ASSERT_TRUE(status);
    }
    EXPECT_EQ(status->data0, 0x05);
    EXPECT_EQ(status->data1, 0x01);

    client.send(test::request(wire::kLogout));
    const auto bye = client.receive(wire::kLogoutReply);
    ASSERT_TRUE(bye);
    EXPECT_EQ(bye->result, 1);
    ev = host.event();
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->type, CHANPUB_EV_LOGOUT);
    EXPECT_EQ(ev->param, 1);
    ASSERT_EQ(chanpub_get_ch_cltinfo(3, address, &port, 0, 0), 0);
    EXPECT_STREQ(address, "");
    EXPECT_EQ(port, 0);
    EXPECT_TRUE(host.drain().empty()); // nothing else: no event for the refused command
}

TEST(ServerTest, OtherPortOfTheSameAddressIsRefused)
{
    Host host;
    UdpClient first(host.port);
    UdpClient second(host.port);
    EXPECT_EQ(loginResult(first, 0, "code0"), 1);
    EXPECT_EQ(loginResult(second, 0, "code0"), -3);
    // On a held channel another endpoint gets -3 even with a wrong code; on the free channel 1 the
    // wrong code gives -2; channel 8 is past the eight channels and gives -1.
    EXPECT_EQ(loginResult(second, 0, "nope"), -3);
    EXPECT_EQ(loginResult(second, 1, "nope"), -2);
    EXPECT_EQ(loginResult(second, 8, "code8"), -1);
}

TEST(ServerTest, SilentClientTimesOutWhileHeartbeatingClientStays)
{
    Host host;
    UdpClient silent(host.port);
    UdpClient alive(host.port);
    ASSERT_EQ(loginResult(silent, 0, "code0"), 1);
    ASSERT_EQ(loginResult(alive, 1, "code1"), 1);
    host.drain();

    std::optional<test::Reply> notice;
    std::vector<test::Reply> aliveSaw;
    const auto start = std::chrono::steady_clock::now();
    // The alive client heartbeats about once a second, each wait for the notice lasting up to 1000
    // ms, with 20 s as the overall limit.
    while (!notice && std::chrono::steady_clock::now() - start < 20s) {
        alive.send(test::request(wire::kHeartbeat));
        notice = silent.receive(wire::kHeartbeatTimeout, 1000);
        for (const auto &r : alive.collect(0)) {
            aliveSaw.push_back(r);
        }
    }
    ASSERT_TRUE(notice);
    // The silent client logged in before the clock started, so its notice needs more than 5000 ms
    // of silence; 4500 ms leaves margin for scan timing.
    EXPECT_GT(std::chrono::steady_clock::now() - start, 4500ms);
    EXPECT_EQ(notice->result, 0);

    const auto ev = host.event();
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->type, CHANPUB_EV_LOGOUT);
    EXPECT_EQ(ev->channel, 0);
    EXPECT_EQ(ev->param, -1);

    alive.send(test::request(wire::kHeartbeat));
    for (const auto &r : alive.collect(600)) {
        aliveSaw.push_back(r);
    }
    for (const auto &r : aliveSaw) {
        EXPECT_NE(r.type, wire::kHeartbeatTimeout);
    }
    EXPECT_TRUE(host.drain().empty());
    // No status goes to a client after its time-out notice.
    for (const auto &r : silent.collect(700)) {
        EXPECT_NE(r.type, wire::kStatus);
    }
}

TEST(ServerTest, CodeChangeNoticeKeepsTheClientAttached)
{
    Host host;
    UdpClient client(host.port);
    ASSERT_EQ(loginResult(client, 2, "code2"), 1);
    // The unchanged code sends no notice; only the change to "fresh" does.
    ASSERT_EQ(chanpub_set_authcode(2, "code2"), 0);
    ASSERT_EQ(chanpub_set_authcode(2, "fresh"), 0);
    // One notice, for the change only: the first comes, no second follows it.
    ASSERT_TRUE(client.receive(wire::kCodeChanged));
    // Starts at 1 to count the notice already received.
    int changed = 1;
    for (const auto &r : client.collect(400)) {
        changed += r.type == wire::kCodeChanged;
    }
    EXPECT_EQ(changed, 1);
    client.send(test::command(2, 5));
    const auto ack = client.receive(wire::kCommandAck);
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->result, 1);
}

TEST(ServerTest, StopAndRestartKeepAttachedClients)
{
    Host host;
    UdpClient client(host.port);
    ASSERT_EQ(loginResult(client, 4, "code4"), 1);
    // Starting while the server runs is refused.
    EXPECT_EQ(chanpub_startudpserver("127.0.0.1", host.port), -1); // already running

    // Stops once waiting and once not waiting; both must return within 500 ms.
    for (int32_t wait : {1, 0}) {
        const auto before = std::chrono::steady_clock::now();
        EXPECT_EQ(chanpub_stopudpserver(wait), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);
        EXPECT_EQ(serverPort(), 0);

        char address[CHANPUB_ADDR_SIZE];
        int32_t port = 0;
        ASSERT_EQ(chanpub_get_ch_cltinfo(4, address, &port, 0, 0), 0);
        // Attached clients survive a stop: channel 4 still names the client's port.
        EXPECT_EQ(port, client.port());

        client.send(test::command(4, 1)); // nobody listens now
        EXPECT_FALSE(client.receive(wire::kCommandAck, 200));

        // Restarts on the same port, so the client reaches it without learning a new one.
        ASSERT_EQ(chanpub_startudpserver("127.0.0.1", host.port), 0);
        client.send(test::request(wire::kHeartbeat));
        client.send(test::command(4, 2));
        const auto ack = client.receive(wire::kCommandAck);
        ASSERT_TRUE(ack);
        EXPECT_EQ(ack->result, 1);
        EXPECT_EQ(ack->seq, 2);
    }
    EXPECT_EQ(chanpub_stopudpserver(1), 0);
    EXPECT_EQ(chanpub_stopudpserver(1), 0); // not running: nothing to do
}

TEST(ServerTest, LifeCycleAndMisuse)
{
    chanpub_event ev{5, 5, 5, 5};
    char address[CHANPUB_ADDR_SIZE];
    int32_t port = 0;
    chanpub_msg msg;
    // Before init every call returns -1, and the event call still writes type -1.
    EXPECT_EQ(chanpub_release(), -1);
    EXPECT_EQ(chanpub_set_chancount(4, 1), -1);
    EXPECT_EQ(chanpub_startudpserver(nullptr, 0), -1);
    EXPECT_EQ(chanpub_stopudpserver(1), -1);
    EXPECT_EQ(chanpub_set_authcode(0, "x"), -1);
    EXPECT_EQ(chanpub_get_event_async(&ev), -1);
    EXPECT_EQ(ev.type, -1);
    EXPECT_EQ(chanpub_get_msg_data(&msg), -1);
    EXPECT_EQ(chanpub_set_chanst(0, 1, 1), -1);
    EXPECT_EQ(chanpub_get_ch_cltinfo(0, address, &port, 0, 0), -1);

    ASSERT_EQ(chanpub_init(0), 0);
    // A second init while initialised returns 0.
    EXPECT_EQ(chanpub_init(0), 0);
    // -5 is clamped to 0 channels, so channel 0 then has no code slot; 500 is clamped to 200, so
    // 199 is the last valid index.
    EXPECT_EQ(chanpub_set_chancount(-5, 1), 0);
    EXPECT_EQ(chanpub_set_authcode(0, "x"), -1);
    EXPECT_EQ(chanpub_set_chancount(500, 1), 0);
    EXPECT_EQ(chanpub_set_authcode(199, "x"), 0);
    EXPECT_EQ(chanpub_set_authcode(200, "x"), -1);
    // After init a null event pointer gives -2 instead of -1.
    EXPECT_EQ(chanpub_get_event_async(nullptr), -2);

    // Not a numeric address, and a port above 65535.
    EXPECT_EQ(chanpub_startudpserver("not an address", 0), -1);
    EXPECT_EQ(chanpub_startudpserver("127.0.0.1", 70000), -1);
    ASSERT_EQ(chanpub_startudpserver("", 0), 0); // empty: every interface
    const uint16_t taken = serverPort();
    EXPECT_EQ(chanpub_stopudpserver(1), 0);
    // After init a null address is accepted, as the empty one is.
    ASSERT_EQ(chanpub_startudpserver(nullptr, taken), 0); // the port is free again

    {
        // A port in use cannot be bound; nothing starts.
        ASSERT_EQ(chanpub_release(), 0); // a release without stop stops first
        ASSERT_EQ(chanpub_init(0), 0);
        // The holder socket keeps its port bound, so the server cannot bind it and serverPort
        // stays 0.
        test::UdpClient holder(0);
        ASSERT_EQ(chanpub_startudpserver("127.0.0.1", holder.port()), -1);
        EXPECT_EQ(serverPort(), 0);
    }
    EXPECT_EQ(chanpub_release(), 0);
    EXPECT_EQ(chanpub_release(), -1);
}

// A flood from many endpoints, valid and not, while the host drains as usual:
// the queues stay within their sizes and a new client is still served.
TEST(ServerTest, FloodLeavesTheServerResponsive)
{
    // 200 is the largest channel count, and empty codes let every flood login pass the code check.
    Host host(200);
    for (int i = 0; i < 200; ++i) {
        chanpub_set_authcode(i, "");
    }
    constexpr int kEndpoints = 50;
    constexpr int kPerEndpoint = 200;
    std::vector<std::unique_ptr<UdpClient>> clients;
    for (int i = 0; i < kEndpoints; ++i) {
        clients.push_back(std::make_unique<UdpClient>(host.port));
    }
    int events = 0;
    for (int round = 0; round < kPerEndpoint; ++round) {
        for (int i = 0; i < kEndpoints; ++i) {
            // Spreads each round over the channels; every fifth round is a login, the others a
            // command, a heartbeat, 276 bytes of one repeated value, or a logout.
            const int chan = (i * 4 + round) % 200;
            switch (round % 5) {
            case 0:
                clients[i]->send(test::login(chan, ""));
                break;
            case 1:
                clients[i]->send(test::command(chan, round));
                break;
            case 2:
                clients[i]->send(test::request(wire::kHeartbeat));
                break;
            case 3: {
                wire::Datagram junk{};
                junk.fill(uint8_t(round + i));
                clients[i]->send(junk);
                break;
            }
            default:
                clients[i]->send(test::request(wire::kLogout));
                break;
            }
        }
        // Every 20th round the host drains events and sets a state value and a code while the
        // server keeps receiving and sending.
        if (round % 20 == 0) {
            // The host works on as usual, racing the receiver and the sender.
            events += int(host.drain().size());
            chanpub_set_chanst(round % 200, 5, round & 1);
            chanpub_set_authcode(round % 200, "");
            char address[CHANPUB_ADDR_SIZE];
            int32_t port = 0;
            chanpub_get_ch_cltinfo(round % 200, address, &port, 0, 0);
        }
    }
    // A new client is still served. Its reply also shows that the server has
    // taken in the whole flood, which was ahead of its login on the socket. The
    // flood's replies may fill the outgoing queue, so it asks again as a client
    // does.
    UdpClient late(host.port);
    std::optional<test::Reply> reply;
    for (int attempt = 0; attempt < 10 && !reply; ++attempt) {
        late.send(test::login(199, ""));
        reply = late.receive(wire::kLoginReply, 1000);
    }
    ASSERT_TRUE(reply);
    // -3 is allowed because the flood logs into channel 199 too: client 1 at round 195 (1 * 4 +
    // 195 = 199), and it may still hold it.
    EXPECT_TRUE(reply->result == 1 || reply->result == -3);

    const auto rest = host.drain();
    // The event queue never holds more than 255, however large the flood.
    EXPECT_LE(rest.size(), 255u);
    events += int(rest.size());
    EXPECT_GT(events, 0);
    chanpub_msg msg;
    int messages = 0;
    while (chanpub_get_msg_data(&msg) == 0) {
        ++messages;
    }
    EXPECT_LE(messages, 255);
}

} // namespace
} // namespace chanpub
