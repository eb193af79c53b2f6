// The supervisor with host names looked up by the resolver thread: a login
// waits for the answer without holding up the pass, takes the name's last
// good address when a new lookup is slow, and gives up with cause 7 when no
// answer comes. (A name that resolves nowhere: Supervisor's tests.)
#include "hanging_lookup.h"
#include "library_fixture.h"
#include "net/supervisor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace vbx {
namespace {

using Events = std::vector<VBX_EVENT>;
using testing::HangingLookupScope;

constexpr const char *kName = "box.example.test";

class Resolver : public testing::LibraryFixture {
protected:
    void SetUp() override
    {
        hanging->name = kName;
        install(std::string("[Network]\nCount=2\nIP1=") + kName +
                "\nPort1=7000\nIP2=127.0.0.1\nPort2=7001\n");
        startResolver();
    }
    void TearDown() override
    {
        hanging->release();
        stopResolver();
        LibraryFixture::TearDown();
    }
    Board &board() { return lib().boards[0]; }
    std::string destination()
    {
        std::lock_guard<std::mutex> guard(board().lock);
        return board().destAddr;
    }
    // Sets the board to look its name up, then passes at `now` until it leaves
    // the resolving state (the resolver thread answers in its own time).
    bool resolve(uint32_t now)
    {
        board().state.store(kBoardResolving);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            supervisorPass(now);
            if (board().state.load() != kBoardResolving)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // The name server stops answering; with `forgetName` the name is unknown
    // from then on.
    void stopAnswering(bool forgetName = false)
    {
        std::lock_guard<std::mutex> guard(hanging->lock);
        hanging->quick.clear();
        if (forgetName)
            hanging->name.clear();
    }
    std::vector<uint8_t> commandTypes(int b)
    {
        std::vector<uint8_t> types;
        for (const wire::Command &command : takeCommands(b))
            types.push_back(command.type);
        return types;
    }

    HangingLookupScope hanging;
};

TEST_F(Resolver, LoginGoesToTheAddressTheNameGave)
{
    hanging->quick[kName] = "10.1.2.3";
    ASSERT_TRUE(resolve(1000));
    EXPECT_EQ(board().state.load(), kBoardAwaitingLogin);
    EXPECT_EQ(commandTypes(0), std::vector<uint8_t>{wire::command::kLogin});
    EXPECT_EQ(destination(), "10.1.2.3");
}

TEST_F(Resolver, HangingLookupHoldsUpOnlyItsOwnBoard)
{
    lib().boards[1].state.store(kBoardResolving);
    board().state.store(kBoardResolving);
    supervisorPass(1000);
    ASSERT_TRUE(hanging->waitAsked(1, 5000));
    supervisorPass(1100);
    EXPECT_TRUE(hanging->stillHanging()) << "the pass did not wait for the lookup";
    EXPECT_EQ(commandTypes(1), std::vector<uint8_t>{wire::command::kLogin});
    EXPECT_EQ(board().state.load(), kBoardResolving);
    lib().boards[1].enabled.store(0); // its login answer is not this test's business
    lib().boards[1].state.store(kBoardIdle);

    supervisorPass(1000 + kResolveGiveUpMs - 1);
    EXPECT_TRUE(takeEvents().empty());
    supervisorPass(1000 + kResolveGiveUpMs);
    EXPECT_EQ(takeEvents(), (Events{{109, 0, 7, 0}})) << "no answer and no address known";
    EXPECT_EQ(board().state.load(), kBoardFailed);
    EXPECT_TRUE(takeCommands(0).empty());
}

TEST_F(Resolver, SlowLookupFallsBackToTheLastGoodAddress)
{
    hanging->quick[kName] = "10.1.2.3";
    ASSERT_TRUE(resolve(1000));
    takeCommands(0);

    // The name server stops answering; the box must log in again.
    stopAnswering();
    board().state.store(kBoardResolving);
    supervisorPass(20000);
    ASSERT_TRUE(hanging->waitAsked(1, 5000));
    supervisorPass(20000 + kResolveWaitMs - 1);
    EXPECT_EQ(board().state.load(), kBoardResolving) << "a fresh answer is worth a short wait";
    supervisorPass(20000 + kResolveWaitMs);
    EXPECT_EQ(board().state.load(), kBoardAwaitingLogin);
    EXPECT_EQ(commandTypes(0), std::vector<uint8_t>{wire::command::kLogin});
    EXPECT_EQ(destination(), "10.1.2.3");
    EXPECT_TRUE(takeEvents().empty());

    // The late answer serves the next login.
    {
        std::lock_guard<std::mutex> guard(hanging->lock);
        hanging->address = "10.1.2.4";
    }
    hanging->release();
    ASSERT_TRUE(resolve(40000));
    EXPECT_EQ(destination(), "10.1.2.4");
}

TEST_F(Resolver, NameThatStopsResolvingKeepsItsLastGoodAddress)
{
    hanging->quick[kName] = "10.1.2.3";
    ASSERT_TRUE(resolve(1000));
    takeCommands(0);
    stopAnswering(true);
    ASSERT_TRUE(resolve(20000));
    EXPECT_EQ(board().state.load(), kBoardAwaitingLogin);
    EXPECT_EQ(destination(), "10.1.2.3");
    EXPECT_TRUE(takeEvents().empty());
}

} // namespace
} // namespace vbx
