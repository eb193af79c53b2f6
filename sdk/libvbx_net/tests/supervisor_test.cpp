/*
 * Drives the board supervisor by hand with explicit millisecond ticks: a test sets a board's
 * state, calls supervisorPass with a chosen tick, feeds box replies through handleControlMessage,
 * then drains and checks the queued commands and events. Board 0 has a loopback address, while
 * board 1 has an unresolvable host and stays disabled outside its own test.
 */
#include "library_fixture.h"
#include "net/host_resolver.h"
#include "net/message_handler.h"
#include "net/supervisor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace vbx {
namespace {

using Events = std::vector<VBX_EVENT>;

class Supervisor : public testing::LibraryFixture {
protected:
    void SetUp() override
    {
        // HeartTimeoutMs sets the 6000 ms loss time-out, and the long User1 checks that the login
        // request cuts the name to 15 characters.
        install("[General]\nHeartTimeoutMs=6000\n[Network]\nCount=2\nIP1=127.0.0.1\n"
                "Port1=7000\nBoard1ChanCount=2\nUser1=operator-with-a-long-name\nPassword1=pw\n"
                "IP2=no-such-host.invalid\n");
        lib().appKind.store(1);
        lib().boards[1].enabled.store(0); // only its own test moves it
    }
    std::vector<uint8_t> commandTypes(int board)
    {
        std::vector<uint8_t> types;
        for (const wire::Command &command : takeCommands(board))
            types.push_back(command.type);
        return types;
    }
    // Connects board 0 at tick now: the pass sends the login, the accepted answer arrives at the
    // same tick, and the leftover commands and events are drained so each test sees only what it
    // causes.
    void login(uint32_t now)
    {
        lib().boards[0].state.store(kBoardResolving);
        supervisorPass(now);
        handleControlMessage(0, wire::makeLoginAccepted(2, "S1", 1, 1), now);
        takeCommands(0);
        takeEvents();
    }
    Board &board() { return lib().boards[0]; }
};

TEST_F(Supervisor, LogsInAndRetriesABoxThatNeverAnswers)
{
    board().state.store(kBoardResolving);
    supervisorPass(1000);
    EXPECT_EQ(board().state.load(), kBoardAwaitingLogin);
    const auto commands = takeCommands(0);
    ASSERT_EQ(commands.size(), 1u);
    const wire::LoginRequest request = wire::parseLogin(commands[0]);
    EXPECT_EQ(commands[0].type, wire::command::kLogin);
    EXPECT_EQ(request.applicationKind, 1);
    EXPECT_EQ(request.heartbeatIntervalMs, 500);
    EXPECT_EQ(request.heartTimeoutMs, 6000);
    EXPECT_EQ(request.user, "operator-with-a");
    EXPECT_EQ(request.password, "pw");

    // The box never answers: nothing happens at exactly 8000 ms and the failure with cause 5 comes
    // at 8001, so the login wait must be strictly exceeded.
    supervisorPass(1000 + 8000);
    EXPECT_TRUE(takeEvents().empty());
    supervisorPass(1000 + 8001);
    EXPECT_EQ(takeEvents(), (Events{{109, 0, 5, 8000}}));
    EXPECT_EQ(board().state.load(), kBoardFailed);
    // A failed board turns idle on the next pass, then tries again only after more than another
    // 8000 ms: still idle at 17100, resolving at 17101.
    supervisorPass(9100);
    EXPECT_EQ(board().state.load(), kBoardIdle);
    supervisorPass(9100 + 8000);
    EXPECT_EQ(board().state.load(), kBoardIdle);
    supervisorPass(9100 + 8001);
    EXPECT_EQ(board().state.load(), kBoardResolving);
}

TEST_F(Supervisor, UnresolvableHostFailsWithCauseSeven)
{
    lib().boards[1].enabled.store(1);
    lib().boards[1].state.store(kBoardResolving);
    startResolver();
    // The lookup runs on the resolver thread; the passes go on meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The 10 s deadline only bounds the wait for the resolver thread to move board 1 out of
    // resolving.
    while (lib().boards[1].state.load() == kBoardResolving &&
           std::chrono::steady_clock::now() < deadline) {
        supervisorPass(500);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stopResolver();
    EXPECT_EQ(takeEvents(), (Events{{109, 1, 7, 0}}));
    EXPECT_EQ(lib().boards[1].state.load(), kBoardFailed);
    EXPECT_TRUE(takeCommands(1).empty());
}

TEST_F(Supervisor, HeartbeatsQueriesAndTheLossOfABoard)
{
    login(10000);
    // Heartbeats follow the login at 10000 every 500 ms: none at 10400, one at 10500.
    supervisorPass(10400);
    EXPECT_TRUE(commandTypes(0).empty());
    supervisorPass(10500);
    EXPECT_EQ(commandTypes(0), std::vector<uint8_t>{wire::command::kHeartbeat});
    supervisorPass(15000);
    EXPECT_EQ(commandTypes(0),
              (std::vector<uint8_t>{wire::command::kHeartbeat, wire::command::kStateQuery}));
    handleControlMessage(
        0,
        [] {
            wire::Message m;
            m.type = wire::message::kLineOffHook;
            m.sequence = 1;
            return m;
        }(),
        15000);
    takeEvents();

    // The board is lost 6000 ms after the login at 10000 but not at 5999, so unlike the login wait
    // the heart time-out fires on reaching its value.
    supervisorPass(10000 + 5999);
    EXPECT_EQ(board().state.load(), kBoardConnected);
    supervisorPass(10000 + 6000);
    EXPECT_EQ(board().state.load(), kBoardLost);
    EXPECT_EQ(takeEvents(), (Events{{108, 0, 0, 0}, {55, 0, 0, 0}}));
    takeCommands(0);
    supervisorPass(16100);
    EXPECT_EQ(commandTypes(0), std::vector<uint8_t>{wire::command::kLogout});
    EXPECT_EQ(board().state.load(), kBoardLoggedOut);
    supervisorPass(16100 + 8001);
    supervisorPass(24200);
    EXPECT_EQ(board().state.load(), kBoardIdle);
    supervisorPass(24200 + 8001);
    EXPECT_EQ(board().state.load(), kBoardResolving) << "logged in again about 16 s later";
}

TEST_F(Supervisor, AnswerNotedAfterThePassReadTheTickIsNoTimeout)
{
    login(10000);
    // As uint32, 20000 - 20050 would wrap to 4294967246, far past 6000; staying connected shows
    // that a lastHeard ahead of the tick counts as no time elapsed.
    board().lastHeard.store(20050); // the receive thread was a little ahead
    supervisorPass(20000);
    EXPECT_EQ(board().state.load(), kBoardConnected);
}

TEST_F(Supervisor, DisablingLogsOutAndKeepsTheBoardIdle)
{
    login(10000);
    const int off = 0;
    const int on = 1;
    ASSERT_EQ(vbx_set_bd_param(0, VBX_BDPARAM_ENABLE, &off), 0);
    supervisorPass(10100);
    EXPECT_EQ(commandTypes(0), std::vector<uint8_t>{wire::command::kLogout});
    handleControlMessage(
        0,
        [] {
            wire::Message m;
            m.type = wire::message::kLogoutAnswer;
            m.sequence = 7;
            return m;
        }(),
        10200);
    EXPECT_EQ(board().state.load(), kBoardIdle);
    supervisorPass(40000);
    EXPECT_EQ(board().state.load(), kBoardIdle) << "disabled";
    ASSERT_EQ(vbx_set_bd_param(0, VBX_BDPARAM_ENABLE, &on), 0);
    supervisorPass(40100);
    EXPECT_EQ(board().state.load(), kBoardResolving);
}

TEST_F(Supervisor, WrappedTickCountsAsElapsed)
{
    board().state.store(kBoardResolving);
    supervisorPass(0xFFFFFF00u);
    takeCommands(0);
    // Modulo 2^32, 0x10 - 0xFFFFFF00 is only 272 ms, yet the 8000 ms login failure follows, so a
    // tick below the login's start ends the wait.
    supervisorPass(0x10u);
    EXPECT_EQ(takeEvents(), (Events{{109, 0, 5, 8000}}));
}

} // namespace
} // namespace vbx
