// Pausing a box (board parameter 1109 = 0) while its login is under way: the
// login is abandoned, a login answer that still comes does not connect it,
// and the board stays idle until it is enabled again.
#include "library_fixture.h"
#include "net/message_handler.h"
#include "net/network.h"
#include "net/supervisor.h"
#include "test_support.h"
#include "udp_peer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace vbx {
namespace {

using Events = std::vector<VBX_EVENT>;

constexpr int kOff = 0;
constexpr int kOn = 1;

class BoardPause : public testing::LibraryFixture {
protected:
    void SetUp() override
    {
        install("[Network]\nCount=1\nIP1=127.0.0.1\nPort1=7000\nBoard1ChanCount=2\n");
    }
    Board &board() { return lib().boards[0]; }
    std::vector<uint8_t> commandTypes()
    {
        std::vector<uint8_t> types;
        for (const wire::Command &command : takeCommands(0))
            types.push_back(command.type);
        return types;
    }
    void answerLogin(uint32_t now)
    {
        handleControlMessage(0, wire::makeLoginAccepted(2, "S1", 1, 1), now);
    }
    // Passes every 100 ms up to `until`: the board must stay out of use.
    void expectIdleUntil(uint32_t from, uint32_t until)
    {
        for (uint32_t now = from; now <= until; now += 100) {
            supervisorPass(now);
            ASSERT_NE(board().state.load(), kBoardResolving) << now;
            ASSERT_NE(board().state.load(), kBoardAwaitingLogin) << now;
            ASSERT_NE(board().state.load(), kBoardConnected) << now;
        }
        EXPECT_EQ(board().state.load(), kBoardIdle);
        for (uint8_t type : commandTypes())
            EXPECT_NE(type, wire::command::kLogin);
    }
};

TEST_F(BoardPause, WhileResolvingNoLoginGoesOut)
{
    board().state.store(kBoardResolving);
    ASSERT_EQ(vbx_set_bd_param(0, VBX_BDPARAM_ENABLE, &kOff), 0);
    supervisorPass(1000);
    EXPECT_TRUE(commandTypes().empty()) << "no login";
    expectIdleUntil(1100, 20000);
    EXPECT_TRUE(takeEvents().empty());

    ASSERT_EQ(vbx_set_bd_param(0, VBX_BDPARAM_ENABLE, &kOn), 0);
    supervisorPass(20100);
    supervisorPass(20200);
    EXPECT_EQ(commandTypes(), std::vector<uint8_t>{wire::command::kLogin}) << "enabled again";
}

// The login went out; the box's acceptance arrives after the pause.
TEST_F(BoardPause, WhileAwaitingTheAnswerTheLateAcceptanceDoesNotConnect)
{
    board().state.store(kBoardResolving);
    supervisorPass(1000);
    ASSERT_EQ(commandTypes(), std::vector<uint8_t>{wire::command::kLogin});
    ASSERT_EQ(board().state.load(), kBoardAwaitingLogin);

    ASSERT_EQ(vbx_set_bd_param(0, VBX_BDPARAM_ENABLE, &kOff), 0);
    answerLogin(1050);
    EXPECT_NE(board().state.load(), kBoardConnected);
    EXPECT_TRUE(takeEvents().empty()) << "no connected event";
    supervisorPass(1100);
    // The box may have taken the login: it is told to forget it.
    EXPECT_EQ(commandTypes(), std::vector<uint8_t>{wire::command::kLogout});
    expectIdleUntil(1200, 30000);
}

// The answer is taken in the receive thread just before the pause reaches the
// board: the next pass logs the box out again.
TEST_F(BoardPause, AcceptanceRacingThePauseIsLoggedOut)
{
    board().state.store(kBoardResolving);
    supervisorPass(1000);
    takeCommands(0);
    board().enabled.store(0);
    answerLogin(1050);
    takeEvents();
    takeCommands(0); // the state query that follows a login
    supervisorPass(1100);
    EXPECT_EQ(commandTypes(), std::vector<uint8_t>{wire::command::kLogout});
    expectIdleUntil(1200, 30000);
}

// Over UDP: the box answers the login only after the pause.
TEST(BoardPauseOverUdp, LateAcceptanceIsAnsweredWithALogout)
{
    testing::ScratchDir dir;
    testing::UdpPeer box;
    // A long heart time-out: a logout within seconds is the pause's, not a lost box's.
    vbx_set_cfgfile(dir.write("libvbx.ini", "[General]\nHeartTimeoutMs=30000\n"
                                            "[LocalIP]\nIP=127.0.0.1\nPort=0\n[Network]\nCount=1\n"
                                            "IP1=127.0.0.1\nBoard1ChanCount=2\nPort1=" +
                                                std::to_string(box.port()) + "\n")
                        .c_str());
    ASSERT_EQ(vbx_init(0, VBX_INIT_MODE_RECORDER), 0);
    ASSERT_TRUE(box.expect(wire::command::kLogin, 5000));
    ASSERT_EQ(vbx_set_bd_param(0, VBX_BDPARAM_ENABLE, &kOff), 0);
    box.send(wire::makeLoginAccepted(2, "S1", 1, 1));
    ASSERT_TRUE(box.expect(wire::command::kLogout, 5000));
    box.send([] {
        wire::Message answer;
        answer.type = wire::message::kLogoutAnswer;
        return answer;
    }());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (lib().boards[0].state.load() != kBoardIdle &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(lib().boards[0].state.load(), kBoardIdle);
    VBX_EVENT event;
    while (vbx_get_event_async(&event) == 0)
        EXPECT_NE(event.code, VBXEV_NETDEV_CONNECTED);
    EXPECT_EQ(vbx_release(), 0);
}

} // namespace
} // namespace vbx
