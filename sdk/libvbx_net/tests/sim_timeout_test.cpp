// The slow time-outs against the box emulator: a box that goes silent, a box
// that reboots, a box that ends the connection, and a board paused and resumed
// by parameter 1109.
#include "lib_state.h"
#include "net/network.h"
#include "sim_session.h"

#include <gtest/gtest.h>

#include <cstring>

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
    // The loss may come no earlier than about the 5 s heart time-out after the box went silent.
    EXPECT_GT(lost - silent, milliseconds(4500)) << "HeartTimeoutMs 5000";
    for (int channel = 0; channel < 3; ++channel)
        EXPECT_TRUE(s.waitFor(VBXEV_MONITOR_OFFLINE, channel, 2000)) << channel;
    EXPECT_TRUE(s.waitFor(VBXEV_VOXOFF, 0, 2000));
    EXPECT_NE(s.log().find("[alert] board1 disconnected - heart timeout (5000)"),
              std::string::npos);
    // Polls board 0's atomic state every 10 ms until the condition holds or the time runs out. The
    // final check gives the result.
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
    // About 16 s after the loss: 8 s of waiting for the logout's answer, then 8 s before the next
    // login.
    EXPECT_LT(back, milliseconds(18500));
    EXPECT_TRUE(s.waitFor(VBXEV_MONITOR_OFFHOOK, 0, 10000)) << "line states reported again";
}

size_t fileSize(const std::string &path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    // The error_code overload reports a missing file without throwing, so the size counts as 0.
    return error ? 0 : static_cast<size_t>(size);
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    const auto deadline = SteadyClock::now() + milliseconds(timeoutMs);
    while (!condition() && SteadyClock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(20));
    return condition();
}

int statusOf(int channel)
{
    int status = -1;
    // The return code is ignored; if the read does not set the value, -1 is returned.
    vbx_get_ch_param(channel, VBX_CHPARAM_STATUS, &status);
    return status;
}

TEST(EmulatorTimeouts, RebootedBoxIsLoggedInAgainAndItsRecordingGoesOn)
{
    SimSession s;
    ASSERT_TRUE(s.sim.start({"--box", "channels=8"})) << s.sim.error();
    ASSERT_EQ(s.init(s.boardsIni()), 0);
    ASSERT_TRUE(s.waitFor(VBXEV_MONITOR_ONHOOK, 7, 10000));
    for (const char *command : {"1:0 tone 1000", "1:2 offhook", "1:0 status 3"})
        ASSERT_TRUE(s.sim.sendAndSync(command)) << command;
    ASSERT_TRUE(s.waitFor(VBXEV_MONITOR_OFFHOOK, 2, 5000));
    ASSERT_TRUE(waitUntil([] { return statusOf(0) == 3; }, 5000));
    const std::string file = s.dir.file("call.wav");
    ASSERT_EQ(vbx_record_file_async(0, file.c_str(), VBX_CODEC_ALAW), 0);
    // The box is asked to stream to the library's bound port.
    const std::string stream =
        "stream box=1 line=0 state=on port=" + std::to_string(boundLocalPort(0));
    ASSERT_TRUE(s.sim.waitFor(stream, 5000));
    // 58 header bytes plus 8000 bytes, one second of 8 kHz A-law at one byte per sample.
    ASSERT_TRUE(waitUntil([&] { return fileSize(file) >= 58 + 8000; }, 10000)) << "a second";
    s.setMark();

    // The box forgets the login: heartbeats go unanswered until the library
    // gives the board up, logs out (the box answers) and logs in 8 s later.
    ASSERT_TRUE(s.sim.sendAndSync("1 reboot"));
    const auto rebooted = SteadyClock::now();
    ASSERT_TRUE(s.waitFor(VBXEV_NETDEV_DISCONN, 0, 10000));
    EXPECT_TRUE(s.waitFor(VBXEV_MONITOR_OFFLINE, 2, 2000));
    EXPECT_TRUE(s.waitFor(VBXEV_NETDEV_LOGOUT, 0, 5000)) << "the rebooted box answers the logout";
    ASSERT_TRUE(s.waitFor(VBXEV_NETDEV_CONNECTED, 0, 15000));
    const auto back = SteadyClock::now() - rebooted;
    EXPECT_GT(back, milliseconds(12000)) << "HeartTimeoutMs 5000, then 8 s idle";
    // 5 s heart time-out plus 8 s idle gives about 13 s; the bounds allow 12 to 16 s.
    EXPECT_LT(back, milliseconds(16000));
    EXPECT_TRUE(s.sim.waitFor(stream, 5000)) << "the recording's stream is asked for again";
    EXPECT_TRUE(s.waitFor(VBXEV_MONITOR_OFFHOOK, 2, 5000)) << "line states reported again";

    // Numbered from 1 again, the box's status reports grow line by line.
    ASSERT_TRUE(s.sim.sendAndSync("1:7 status 9"));
    EXPECT_TRUE(waitUntil([] { return statusOf(7) == 9; }, 10000));
    EXPECT_EQ(statusOf(0), 3);
    const size_t resumed = fileSize(file);
    EXPECT_TRUE(waitUntil([&] { return fileSize(file) >= resumed + 8000; }, 10000))
        << "the recording grows again";
    ASSERT_TRUE(s.sim.sendAndSync("1:5 ring 1"));
    EXPECT_TRUE(s.waitFor(VBXEV_MONITOR_RING, 5, 5000));
    ASSERT_EQ(vbx_record_terminate_sync(0), 0);
    // The box's sequence restarting after the reboot was not logged as an error.
    EXPECT_EQ(s.log().find("seq error"), std::string::npos);

    // A whole A-law file: every size field agrees with the bytes on disk.
    const std::string bytes = testing::readFile(file);
    // At least two seconds of audio, one before the reboot and one after.
    ASSERT_GE(bytes.size(), 58u + 16000u);
    auto field = [&](size_t at) {
        uint32_t value = 0;
        std::memcpy(&value, bytes.data() + at, sizeof value);
        return value;
    };
    // The RIFF size counts everything after its first 8 bytes.
    EXPECT_EQ(field(4), bytes.size() - 8);
    EXPECT_EQ(field(46), bytes.size() - 58) << "fact sample count";
    // With one byte per sample, the fact sample count and the data size both equal the bytes after
    // the 58-byte header.
    EXPECT_EQ(field(54), bytes.size() - 58) << "data size";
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
    // The library logs out after the loss, and the box answers.
    EXPECT_TRUE(s.waitFor(VBXEV_NETDEV_LOGOUT, 0, 5000)) << "the box answers the logout";
    EXPECT_NE(s.log().find("[alert] board1 disconnected - recv disconn from device"),
              std::string::npos);
    ASSERT_TRUE(s.waitFor(VBXEV_NETDEV_CONNECTED, 0, 20000)) << "logged in again";
    ASSERT_TRUE(s.sim.waitFor("login box=1 result=accepted", 5000));

    const int off = 0;
    const int on = 1;
    // Disabling board 0 logs it out within about 2 s.
    ASSERT_EQ(vbx_set_bd_param(0, VBX_BDPARAM_ENABLE, &off), 0);
    const auto disabled = SteadyClock::now();
    // Within a few supervisor passes (100 ms each), not at the next login retry
    // (8 s): the bounds leave a loaded machine room.
    ASSERT_TRUE(s.sim.waitFor("logout box=1", 5000));
    EXPECT_LT(SteadyClock::now() - disabled, milliseconds(2000));
    ASSERT_TRUE(s.waitFor(VBXEV_NETDEV_LOGOUT, 0, 5000));
    EXPECT_FALSE(s.sim.waitFor("login box=1", 8500))
        << "a disabled board stays idle past the login retry (8 s)";
    // The board rests idle while disabled.
    EXPECT_EQ(lib().boards[0].state.load(), kBoardIdle);

    // Enabling it again brings a login within about 2 s.
    ASSERT_EQ(vbx_set_bd_param(0, VBX_BDPARAM_ENABLE, &on), 0);
    const auto enabled = SteadyClock::now();
    ASSERT_TRUE(s.sim.waitFor("login box=1 result=accepted", 5000));
    EXPECT_LT(SteadyClock::now() - enabled, milliseconds(2000)) << "within a supervisor pass";
    EXPECT_TRUE(s.waitFor(VBXEV_NETDEV_CONNECTED, 0, 5000));
}

} // namespace
} // namespace vbx
