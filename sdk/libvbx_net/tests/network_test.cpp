// The transport over real UDP on 127.0.0.1, with a bare socket as the box.
#include "net/network.h"
#include "test_support.h"
#include "udp_peer.h"
#include "vbx_net.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

namespace vbx {
namespace {

using testing::ScratchDir;
using testing::UdpPeer;
using Clock = std::chrono::steady_clock;

// Polls every 10 ms, draining the queue and discarding events with other codes, until an event
// matches or the deadline passes.
std::optional<VBX_EVENT> waitForEvent(int code, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
        VBX_EVENT event;
        while (vbx_get_event_async(&event) == 0) {
            if (event.code == code)
                return event;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

// Writes the INI into the scratch directory, points the library at it and returns vbx_init's
// result.
int initWith(const ScratchDir &dir, const std::string &ini)
{
    vbx_set_cfgfile(dir.write("libvbx.ini", ini).c_str());
    return vbx_init(0, 1001);
}

TEST(Network, LogsInOverUdpAndLogsOutOnRelease)
{
    ScratchDir dir;
    UdpPeer box;
    // The box answers the login while vbx_init waits for it.
    auto boxSide = std::async(std::launch::async, [&] {
        const auto login = box.expect(wire::command::kLogin, 3000);
        if (!login)
            return std::string("no login");
        const wire::LoginRequest request = wire::parseLogin(*login);
        box.send(wire::makeLoginAccepted(2, "SN-42", 0x12, 0x23));
        return request.user + "/" + request.password;
    });
    const auto started = Clock::now();
    ASSERT_EQ(initWith(dir, "[LocalIP]\nIP=127.0.0.1\nPort=0\n[Network]\nCount=1\nIP1=127.0.0.1\n"
                            "Port1=" +
                                std::to_string(box.port()) +
                                "\nBoard1ChanCount=2\nUser1=admin\nPassword1=secret\n"),
              0);
    EXPECT_EQ(boxSide.get(), "admin/secret");
    // Returning well under 900 ms shows init was released by the answer, not by a timeout.
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(900)) << "released by the login";
    ASSERT_TRUE(waitForEvent(VBXEV_NETDEV_CONNECTED, 5000));
    EXPECT_EQ(box.lastSenderPort(), boundLocalPort(0)) << "commands leave the board's socket";

    ASSERT_TRUE(box.expect(wire::command::kStateQuery, 5000));
    const wire::LineStateEntry states[2] = {{2, 0, 0}, {1, 0, 0}};
    box.send(wire::makeLinesState(states));
    const auto offHook = waitForEvent(VBXEV_MONITOR_OFFHOOK, 5000);
    ASSERT_TRUE(offHook);
    EXPECT_EQ(offHook->channel, 1);
    ASSERT_TRUE(box.expect(wire::command::kHeartbeat, 5000));

    vbx_open(0);
    char serial[32];
    ASSERT_EQ(vbx_get_bd_sernum(0, serial), 0);
    EXPECT_STREQ(serial, "SN-42");

    // Started before release so the logout packet sent during release is caught.
    auto logout = std::async(std::launch::async,
                             [&] { return box.expect(wire::command::kLogout, 5000).has_value(); });
    const auto releasing = Clock::now();
    EXPECT_EQ(vbx_release(), 0);
    EXPECT_LT(Clock::now() - releasing, std::chrono::milliseconds(1000)) << "threads stop promptly";
    EXPECT_TRUE(logout.get());
}

TEST(Network, ProbesPortsPastTakenOnes)
{
    // Ports of this developer's range: 21100 free, 21101 taken.
    UdpPeer taken(21101);
    ASSERT_TRUE(taken.bound());
    ScratchDir dir;
    std::string boards = "Count=3\n";
    for (int b = 1; b <= 3; ++b)
        boards += "IP" + std::to_string(b) + "=127.0.0.1\nPort" + std::to_string(b) + "=9\n";
    ASSERT_EQ(initWith(dir, "[LocalIP]\nIP=127.0.0.1\nPort=21100\n[Network]\n" + boards), 0);
    // 21100 is free; 21101 is taken, so board 1 skips to 21102 and board 2 takes 21103.
    EXPECT_EQ(boundLocalPort(0), 21100);
    EXPECT_EQ(boundLocalPort(1), 21102);
    EXPECT_EQ(boundLocalPort(2), 21103);
    EXPECT_EQ(vbx_release(), 0);
}

TEST(Network, NoFreePortOrBadAddressGivesMinusTwo)
{
    std::vector<std::unique_ptr<UdpPeer>> taken;
    // Ports 21200..21229 are all held, leaving board 0 no port to bind from 21200.
    for (int port = 21200; port < 21230; ++port) {
        taken.push_back(std::make_unique<UdpPeer>(port));
        ASSERT_TRUE(taken.back()->bound()) << port;
    }
    ScratchDir dir;
    // Log files go into this directory beside the INI.
    std::filesystem::create_directory(dir.path() / "LibLogs");
    const std::string board = "[Network]\nCount=1\nIP1=127.0.0.1\n[LogInfo]\nLogLevel=error\n";
    EXPECT_EQ(initWith(dir, "[LocalIP]\nIP=127.0.0.1\nPort=21200\n" + board), -2);
    // Release after a failed init still returns 0.
    EXPECT_EQ(vbx_release(), 0);
    EXPECT_EQ(initWith(dir, "[LocalIP]\nIP=not-an-address\nPort=0\n" + board), -2);
    EXPECT_EQ(vbx_release(), 0);
    std::string log;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path() / "LibLogs"))
        log += testing::readFile(entry.path().string());
    // The log names 21230, the port just past the held range.
    EXPECT_NE(log.find("[error] create udp socket(127.0.0.1:21230) fail!"), std::string::npos)
        << log;
}

TEST(Network, SharedSocketLogsInABoxThatAnnouncesItself)
{
    ScratchDir dir;
    // The board has a serial but no address; its destination comes from the box's announcement.
    ASSERT_EQ(initWith(dir, "[LocalIP]\nIP=127.0.0.1\nPort=0\n[Network]\nConnMode=2\nCount=1\n"
                            "Serial1=BOX-7\nBoard1ChanCount=4\n"),
              0);
    const int libraryPort = boundLocalPort(0);
    ASSERT_GT(libraryPort, 0);
    UdpPeer box;
    // The box announces itself from its own socket, and the library logs in back to that sender.
    box.send(wire::makeConnectionRequest("BOX-7"), libraryPort);
    ASSERT_TRUE(box.expect(wire::command::kLogin, 5000));
    box.send(wire::makeLoginAccepted(4, "BOX-7", 1, 1));
    ASSERT_TRUE(waitForEvent(VBXEV_NETDEV_CONNECTED, 5000));
    char address[20];
    ASSERT_EQ(vbx_get_bd_param(0, VBX_BDPARAM_ADDRESS, address), 0);
    EXPECT_STREQ(address, "127.0.0.1");

    UdpPeer stranger;
    // An unknown serial is not matched to any board; it is stored and posts a connection-request
    // event.
    stranger.send(wire::makeConnectionRequest("WHO-AM-I"), libraryPort);
    ASSERT_TRUE(waitForEvent(VBXEV_NETDEV_CONNREQ, 5000));
    char record[VBX_CONNREQ_RECORD_SIZE];
    ASSERT_EQ(vbx_get_connreqinfo(record), 0);
    EXPECT_STREQ(record, "WHO-AM-I");
    EXPECT_EQ(vbx_release(), 0);
}

TEST(Network, HostAddressIsNeverLoopback)
{
    const std::string address = hostFirstAddress();
    EXPECT_NE(address.rfind("127.", 0), 0u) << address;
}

} // namespace
} // namespace vbx
