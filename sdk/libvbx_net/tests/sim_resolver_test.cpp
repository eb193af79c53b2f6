// A box configured by host name whose lookup hangs, against the box emulator:
// the other boxes log in and keep their heartbeats meanwhile.
#include "hanging_lookup.h"
#include "sim_session.h"

#include <gtest/gtest.h>

namespace vbx {
namespace {

using testing::HangingLookupScope;
using testing::SimSession;

constexpr const char *kHangingName = "hanging-box.test";

TEST(SlowHostName, OtherBoxesLogInAndKeepTheirHeartbeats)
{
    SimSession s;
    HangingLookupScope hanging; // let go before the session releases the library
    hanging->name = kHangingName;
    ASSERT_TRUE(s.sim.start({"--boxes", "3"})) << s.sim.error();
    // Box 2 is named; the boards before and after it in the supervisor's pass
    // are given by address.
    std::string ini = "[General]\nHeartTimeoutMs=5000\n[LogInfo]\nLogLevel=debug\n"
                      "[LocalIP]\nIP=127.0.0.1\nPort=0\n[Network]\nConnMode=1\nCount=3\n";
    for (const auto &box : s.sim.boxes()) {
        const std::string n = std::to_string(box.index);
        ini += "IP" + n + "=" + (box.index == 2 ? kHangingName : box.address) + "\nPort" + n + "=" +
               std::to_string(box.port) + "\nBoard" + n + "ChanCount=2\n";
    }
    ASSERT_EQ(s.init(ini), 0);
    ASSERT_TRUE(hanging->waitAsked(1, 5000));

    EXPECT_TRUE(s.waitFor(VBXEV_NETDEV_CONNECTED, 0, 5000));
    EXPECT_TRUE(s.waitFor(VBXEV_NETDEV_CONNECTED, 2, 3000)) << "the board after the named one";
    // Longer than HeartTimeoutMs: the box drops a PC whose heartbeats stop.
    EXPECT_FALSE(s.sim.waitFor("timeout box=1", 6500)) << "heartbeats went on";
    EXPECT_FALSE(s.sim.waitFor("timeout box=3", 0)) << "heartbeats went on";
    EXPECT_FALSE(s.waitFor(VBXEV_NETDEV_DISCONN, 0, 0));
    EXPECT_FALSE(s.waitFor(VBXEV_NETDEV_DISCONN, 2, 0));
    EXPECT_TRUE(hanging->stillHanging());

    hanging->release();
    EXPECT_TRUE(s.waitFor(VBXEV_NETDEV_CONNECTED, 1, 5000)) << "the answer, once it came, is used";
    char address[20] = {};
    ASSERT_EQ(vbx_get_bd_param(1, VBX_BDPARAM_ADDRESS, address), 0);
    EXPECT_STREQ(address, "127.0.0.1");
}

} // namespace
} // namespace vbx
