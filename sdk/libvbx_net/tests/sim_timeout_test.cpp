// The slow time-outs against the box emulator: a box that goes silent, a box
// that ends the connection, and a board paused and resumed by parameter 1109.
#include "lib_state.h"
#include "sim_session.h"

#include <gtest/gtest.h>

namespace vbx {
namespace {

using std::chrono::milliseconds;
using testing::SimSession;
using testing::SteadyClock;

TEST(EmulatorTimeouts, SilentBoxIsLostThenLoggedInAgainAbout16SecondsLater)
{
    SimSession s;
    ASSERT_TRUE(s.sim.start({"--box", "channels=3"})) << s.sim.error();
    ASSERT_EQ(s.init(s.boardsIni()), 0);
    ASSERT_TRUE(s.waitFor(VBXEV_MONITOR_ONHOOK, 2, 10000));
    ASSERT_TRUE(s.sim.sendAndSync("1:0 offhook"));
    ASSERT_TRUE(s.sim.sendAndSync("1:0 voice on"));
    ASSERT_TRUE(s.waitFor(VBXEV_VOXON, 0, 5000));
    s.setMark();

    ASSERT_TRUE(s.sim.sendAndSync("1 silent on"));
    const auto silent = SteadyClock::now();
    ASSERT_TRUE(s.waitFor(VBXEV_NETDEV_DISCONN, 0, 10000));
    const auto lost = SteadyClock::now();
    EXPECT_GT(lost - silent, milliseconds(4500)) << "HeartTimeoutMs 5000";
    for (int channel = 0; channel < 3; ++channel)
        EXPECT_TRUE(s.waitFor(VBXEV_MONITOR_OFFLINE, channel, 2000)) << channel;
    EXPECT_TRUE(s.waitFor(VBXEV_VOXOFF, 0, 2000));
    EXPECT_NE(s.log().find("[alert] board1 disconnected - heart timeout (5000)"),
              std::string::npos);
    auto waitForState = [](auto condition, int timeoutMs) {
        const auto deadline = SteadyClock::now() + milliseconds(timeoutMs);
        while (!condition(lib().boards[0].state.load()) && SteadyClock::now() < deadline)
            std::this_thread::sleep_for(milliseconds(10));
        return condition(lib().boards[0].state.load());
    };
    EXPECT_TRUE(waitForState([](int state) { return state == kBoardLoggedOut; }, 3000))
        << "a logout went out";
    // The box stays silent until the library stops waiting for the logout's
    // answer (8 s): a box back earlier would answer it, and the next login would
    // come 8 s sooner.
    ASSERT_TRUE(waitForState([](int state) { return state != kBoardLoggedOut; }, 12000));

    ASSERT_TRUE(s.sim.sendAndSync("1 silent off"));
    ASSERT_TRUE(s.waitFor(VBXEV_NETDEV_CONNECTED, 0, 20000));
    const auto back = SteadyClock::now() - lost;
    EXPECT_GT(back, milliseconds(15500));
    EXPECT_LT(back, milliseconds(18500));
    EXPECT_TRUE(s.waitFor(VBXEV_MONITOR_OFFHOOK, 0, 10000)) << "line states reported again";
}

TEST(EmulatorTimeouts, DisconnectAndParameter1109LogTheBoardOut)
{
    SimSession s;
    ASSERT_TRUE(s.sim.start({"--box", "channels=2"})) << s.sim.error();
    ASSERT_EQ(s.init(s.boardsIni()), 0);
    ASSERT_TRUE(s.waitFor(VBXEV_MONITOR_ONHOOK, 1, 10000));

    s.setMark();
    ASSERT_TRUE(s.sim.sendAndSync("1 disconnect"));
    ASSERT_TRUE(s.waitFor(VBXEV_NETDEV_DISCONN, 0, 5000));
    EXPECT_TRUE(s.waitFor(VBXEV_MONITOR_OFFLINE, 1, 2000));
    EXPECT_TRUE(s.waitFor(VBXEV_NETDEV_LOGOUT, 0, 5000)) << "the box answers the logout";
    EXPECT_NE(s.log().find("[alert] board1 disconnected - recv disconn from device"),
              std::string::npos);
    ASSERT_TRUE(s.waitFor(VBXEV_NETDEV_CONNECTED, 0, 20000)) << "logged in again";
    ASSERT_TRUE(s.sim.waitFor("login box=1 result=accepted", 5000));

    const int off = 0;
    const int on = 1;
    ASSERT_EQ(vbx_set_bd_param(0, VBX_BDPARAM_ENABLE, &off), 0);
    const auto disabled = SteadyClock::now();
    // Within a few supervisor passes (100 ms each), not at the next login retry
    // (8 s): the bounds leave a loaded machine room.
    ASSERT_TRUE(s.sim.waitFor("logout box=1", 5000));
    EXPECT_LT(SteadyClock::now() - disabled, milliseconds(2000));
    ASSERT_TRUE(s.waitFor(VBXEV_NETDEV_LOGOUT, 0, 5000));
    std::this_thread::sleep_for(milliseconds(8500));
    EXPECT_FALSE(s.sim.waitFor("login box=1", 0)) << "a disabled board stays idle";
    EXPECT_EQ(lib().boards[0].state.load(), kBoardIdle);

    ASSERT_EQ(vbx_set_bd_param(0, VBX_BDPARAM_ENABLE, &on), 0);
    const auto enabled = SteadyClock::now();
    ASSERT_TRUE(s.sim.waitFor("login box=1 result=accepted", 5000));
    EXPECT_LT(SteadyClock::now() - enabled, milliseconds(2000)) << "within a supervisor pass";
    EXPECT_TRUE(s.waitFor(VBXEV_NETDEV_CONNECTED, 0, 5000));
}

} // namespace
} // namespace vbx
