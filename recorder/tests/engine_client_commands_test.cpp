// The desktop clients' commands on a line in voice-and-remote control.
#include "engine_fixture.h"

#include "engine/line_call.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace ls;
using namespace ls::testing;

TEST_F(EngineTest, DesktopClientStartsDetailsAndStopsModeFourRecording)
{
    // Channel 2 is in mode 4 and channel 3 in mode 2. A start command (type 1) to each starts
    // recording only on channel 2.
    settings.values.MsgServer.RunEnable = true;
    setMode(2, 4);
    setMode(3, 2);
    clients.events.push_back({1, 2, 0});
    clients.events.push_back({3, 2, 1});
    clients.messages.push_back(command(2, 1, nullptr, nullptr));
    clients.events.push_back({3, 3, 1});
    clients.messages.push_back(command(3, 1, nullptr, nullptr));
    tick();
    EXPECT_EQ(chan(2).ClientIP, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(chan(2).RecState, kRecRecording);
    EXPECT_EQ(chan(3).RecState, kRecIdle);
    EXPECT_TRUE(log.contains(QStringLiteral("msgclt data, ch=4")));

    after(5);
    clients.events.push_back({3, 2, 1});
    // Command 3 with details stores the record. The caller ID is trimmed to 8001 in the record,
    // while the log line keeps the spaces.
    clients.messages.push_back(command(2, 3, " 8001 ", "VIP"));
    tick();
    ASSERT_EQ(callLog.records.size(), 1U);
    EXPECT_EQ(callLog.records[0].CallerID, QStringLiteral("8001"));
    EXPECT_EQ(callLog.records[0].CNote, QStringLiteral("VIP"));
    EXPECT_EQ(chan(2).RecState, kRecIdle);
    EXPECT_EQ(device.boardParams.size(), 2U);
    EXPECT_TRUE(log.contains(QStringLiteral(" callerid:  8001 , comment: VIP,")));

    // Ten events per tick; the rest wait.
    for (int i = 0; i < 12; ++i)
        clients.events.push_back({2, 2, 1});
    // One tick handles ten of the twelve events and leaves two. With the message server off, a
    // tick leaves the queue untouched.
    tick();
    EXPECT_EQ(clients.events.size(), 2U);
    settings.values.MsgServer.RunEnable = false;
    tick();
    EXPECT_EQ(clients.events.size(), 2U);
}

namespace {

// A client's command to a line in one start mode, recording or not, and what
// follows.
struct CommandCase {
    const char *name;
    // The start mode set on the line before the command.
    StartMode mode;
    // Whether event 4 (voice on) starts a recording before the command.
    bool recording;
    int command;
    // Whether the line must be recording after the command.
    bool recordingAfter;
    // What doneSince must report after the command. An empty string means nothing was done.
    const char *done;
};

// Lets gtest print a case by its name.
void PrintTo(const CommandCase &c, std::ostream *out)
{
    *out << c.name;
}

class ClientCommandTable : public EngineTest, public ::testing::WithParamInterface<CommandCase> {};

// Command types: 1 start, 2 details, 3 details then stop, 4 stop.
constexpr CommandCase kCommandCases[] = {
    {"StartWhileIdleStarts", StartMode::VoiceRemote, false, 1, true, "start"},
    {"StartWhileRecordingDoesNothing", StartMode::VoiceRemote, true, 1, true, ""},
    {"DetailsKeepRecording", StartMode::VoiceRemote, true, 2, true, ""},
    {"DetailsWhileIdleDoNothing", StartMode::VoiceRemote, false, 2, false, ""},
    {"DetailsThenStopStore", StartMode::VoiceRemote, true, 3, false, "stop+store"},
    {"StopStores", StartMode::VoiceRemote, true, 4, false, "stop+store"},
    {"StopWhileIdleDoesNothing", StartMode::VoiceRemote, false, 4, false, ""},
    {"UnknownCommandDoesNothing", StartMode::VoiceRemote, true, 9, true, ""},
    {"VoiceLineTakesNoStart", StartMode::Voice, false, 1, false, ""},
    {"VoiceLineTakesNoStop", StartMode::Voice, true, 4, true, ""},
};

} // namespace

TEST_P(ClientCommandTable, ActsOnlyOnRemoteControlledLines)
{
    const CommandCase &t = GetParam();
    settings.values.MsgServer.RunEnable = true;
    setMode(0, static_cast<int>(t.mode));
    if (t.recording)
        event(4, 0); // voice on
    // The 5 s wait gives a stopped recording a length to store.
    after(5);
    const Done before = done();
    clients.events.push_back({3, 0, 1});
    clients.messages.push_back(command(0, t.command, "8001", "VIP"));
    tick();
    EXPECT_EQ(chan(0).RecState == kRecRecording, t.recordingAfter);
    EXPECT_EQ(doneSince(before), t.done);
    if (t.command == 3) { // the details go into the stored record
        ASSERT_FALSE(callLog.records.empty());
        EXPECT_EQ(callLog.records.back().CallerID, QStringLiteral("8001"));
        EXPECT_EQ(callLog.records.back().CNote, QStringLiteral("VIP"));
    }
}

INSTANTIATE_TEST_SUITE_P(Engine, ClientCommandTable, ::testing::ValuesIn(kCommandCases),
                         [](const auto &info) { return std::string(info.param.name); });
