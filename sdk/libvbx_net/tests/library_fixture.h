// A library with its tables, event queue and command rings set up from an INI
// text, but no sockets or threads: the message handler and the supervisor are
// driven directly, with the tick given by the test.
#pragma once

#include "ini_file.h"
#include "lib_state.h"
#include "net/command_queue.h"
#include "net/conn_requests.h"
#include "vbx_net.h"

#include <gtest/gtest.h>

#include <vector>

namespace vbx::testing {

class LibraryFixture : public ::testing::Test {
protected:
    // Builds the library from INI text in a fixed order: config read, channels numbered and
    // installed, then event queue, command rings and connection-request store, and only then the
    // initialised flag and every configured channel marked opened. ASSERT_TRUE returns from
    // install at the first failure, leaving the later steps undone; TearDown still runs.
    void install(const std::string &iniText)
    {
        ls::IniFile ini;
        ini.loadFromBytes(iniText);
        LibConfig config = readConfig(ini);
        numberChannels(config);
        installConfig(config);
        ASSERT_TRUE(lib().events.create());
        ASSERT_TRUE(createCommandRings());
        ASSERT_TRUE(createConnRequestStore());
        lib().initialised.store(true);
        for (int channel = 0; channel < config.totalChannels; ++channel)
            lib().channels[channel].opened.store(1);
    }
    // Undoes install, clearing the initialised flag first and zeroing the channel and board counts
    // so the next test starts from an empty library.
    void TearDown() override
    {
        lib().initialised.store(false);
        lib().events.destroy();
        freeCommandRings();
        freeConnRequestStore();
        lib().channelCount.store(0);
        lib().boardCount.store(0);
    }

    // Drains the queue until vbx_get_event_async returns nonzero, giving events in the order they
    // were posted.
    std::vector<VBX_EVENT> takeEvents()
    {
        std::vector<VBX_EVENT> events;
        VBX_EVENT event;
        while (vbx_get_event_async(&event) == 0)
            events.push_back(event);
        return events;
    }

    // Drains the board's command ring; a datagram that fails to unpack is recorded as a test
    // failure but still appended.
    std::vector<wire::Command> takeCommands(int board)
    {
        std::vector<wire::Command> commands;
        uint8_t datagram[wire::kCommandSize];
        while (takeCommand(board, datagram)) {
            wire::Command command;
            EXPECT_TRUE(wire::unpackCommand(datagram, command));
            commands.push_back(command);
        }
        return commands;
    }
};

} // namespace vbx::testing

// Compares all four event fields, which lets EXPECT_EQ compare event vectors; PrintTo shows the
// same fields when a comparison fails.
inline bool operator==(const VBX_EVENT &a, const VBX_EVENT &b)
{
    return a.code == b.code && a.channel == b.channel && a.param1 == b.param1 &&
           a.param2 == b.param2;
}

inline void PrintTo(const VBX_EVENT &e, std::ostream *os)
{
    *os << "{" << e.code << ", " << e.channel << ", " << e.param1 << ", " << e.param2 << "}";
}
