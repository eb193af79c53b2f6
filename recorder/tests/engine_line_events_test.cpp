// The line events of the device pump: what each event does to a line's call in
// each state, and which events of a tick wait for the next one.
#include "engine_fixture.h"

#include "engine/line_call.h"
#include "vbx_net.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace ls;
using namespace ls::testing;

namespace {

using LineEvents = EngineTest;

// A line's call in one state, one event, and what follows: the call's state
// and what the engine did, of "start" (a recording), "stop" (the library's
// recording ended) and "store" (a call record), in that order.
struct Transition {
    const char *name;
    StartMode mode;
    CallState from;
    int code;
    CallState to;
    const char *actions;
};

void PrintTo(const Transition &t, std::ostream *out)
{
    *out << t.name;
}

class LineEventTable : public EngineTest, public ::testing::WithParamInterface<Transition> {
protected:
    LineCall call() { return LineCall(&chan(0)); }
    // Brings line 1 into `state` the way the box would, and lets 5 s pass (a
    // recording is then long enough to be kept).
    void enter(StartMode mode, CallState state)
    {
        setMode(0, static_cast<int>(mode));
        if (state != CallState::Disconnected)
            event(VBXEV_MONITOR_ONHOOK, 0);
        if (state == CallState::Ringing)
            event(VBXEV_MONITOR_RING, 0);
        if (state == CallState::OffHook)
            event(VBXEV_MONITOR_OFFHOOK, 0);
        if (state == CallState::Recording) {
            if (mode == StartMode::Voltage)
                event(VBXEV_MONITOR_OFFHOOK, 0);
            else if (mode == StartMode::Voice || mode == StartMode::VoiceRemote)
                event(VBXEV_VOXON, 0);
            else
                engine->ManualStart(0);
        }
        after(5);
    }
};

constexpr Transition kTransitions[] = {
    {"VoltageIdleOffHookStarts", StartMode::Voltage, CallState::Idle, VBXEV_MONITOR_OFFHOOK,
     CallState::Recording, "start"},
    {"VoltageRingingOffHookStarts", StartMode::Voltage, CallState::Ringing, VBXEV_MONITOR_OFFHOOK,
     CallState::Recording, "start"},
    {"VoltageDisconnectedOffHookStarts", StartMode::Voltage, CallState::Disconnected,
     VBXEV_MONITOR_OFFHOOK, CallState::Recording, "start"},
    {"VoltageOnHookStopsAndStores", StartMode::Voltage, CallState::Recording, VBXEV_MONITOR_ONHOOK,
     CallState::Idle, "stop+store"},
    {"VoltageLineLostStopsAndStores", StartMode::Voltage, CallState::Recording,
     VBXEV_MONITOR_OFFLINE, CallState::Disconnected, "stop+store"},
    {"VoltageIdleRingRings", StartMode::Voltage, CallState::Idle, VBXEV_MONITOR_RING,
     CallState::Ringing, ""},
    {"VoltageRingingOnHookEndsQuietly", StartMode::Voltage, CallState::Ringing,
     VBXEV_MONITOR_ONHOOK, CallState::Idle, ""},
    {"VoltageVoiceOffKeepsRecording", StartMode::Voltage, CallState::Recording, VBXEV_VOXOFF,
     CallState::Recording, ""},
    {"VoltageVoiceOnStartsNothing", StartMode::Voltage, CallState::Idle, VBXEV_VOXON,
     CallState::Idle, ""},
    {"VoiceVoiceOnStarts", StartMode::Voice, CallState::Idle, VBXEV_VOXON, CallState::Recording,
     "start"},
    {"VoiceVoiceOffStopsAndStores", StartMode::Voice, CallState::Recording, VBXEV_VOXOFF,
     CallState::Idle, "stop+store"},
    {"VoiceOnHookKeepsRecording", StartMode::Voice, CallState::Recording, VBXEV_MONITOR_ONHOOK,
     CallState::Recording, ""},
    {"VoiceOffHookStartsNothing", StartMode::Voice, CallState::Idle, VBXEV_MONITOR_OFFHOOK,
     CallState::OffHook, ""},
    {"VoiceCallerNumberWithoutRingIgnored", StartMode::Voice, CallState::Idle, VBXEV_MONITOR_CID,
     CallState::Idle, ""},
    {"VoiceRemoteVoiceOnStarts", StartMode::VoiceRemote, CallState::OffHook, VBXEV_VOXON,
     CallState::Recording, "start"},
    {"VoiceRemoteVoiceOffStopsAndStores", StartMode::VoiceRemote, CallState::Recording,
     VBXEV_VOXOFF, CallState::Idle, "stop+store"},
    {"KeyOffHookStartsNothing", StartMode::Key, CallState::Idle, VBXEV_MONITOR_OFFHOOK,
     CallState::OffHook, ""},
    {"KeyVoiceOnStartsNothing", StartMode::Key, CallState::OffHook, VBXEV_VOXON, CallState::OffHook,
     ""},
    {"KeyOnHookKeepsRecording", StartMode::Key, CallState::Recording, VBXEV_MONITOR_ONHOOK,
     CallState::Recording, ""},
    {"ManualLineLostKeepsRecording", StartMode::Manual, CallState::Recording, VBXEV_MONITOR_OFFLINE,
     CallState::Recording, ""},
    {"ManualOnHookEndsTheCall", StartMode::Manual, CallState::OffHook, VBXEV_MONITOR_ONHOOK,
     CallState::Idle, ""},
    {"RecordEndLeavesTheCallRecording", StartMode::Voltage, CallState::Recording, VBXEV_RECORDEND,
     CallState::Recording, ""},
};

} // namespace

TEST_P(LineEventTable, MovesTheCallOn)
{
    const Transition &t = GetParam();
    enter(t.mode, t.from);
    ASSERT_STREQ(callStateName(call().state()), callStateName(t.from));
    const Done before = done();
    event(t.code, 0, VBX_CID_FSK);
    EXPECT_STREQ(callStateName(call().state()), callStateName(t.to));
    EXPECT_EQ(doneSince(before), t.actions);
}

INSTANTIATE_TEST_SUITE_P(Engine, LineEventTable, ::testing::ValuesIn(kTransitions),
                         [](const auto &info) { return std::string(info.param.name); });

// A caller number on a voice-controlled line that has not rung is ignored, and
// the events queued behind it wait one tick: they are handled on the next one,
// none lost.
TEST_F(LineEvents, IgnoredCallerNumberHoldsTheRestOfTheTickForOneTick)
{
    setMode(0, 2);
    device.push(57, 0, 1);
    device.push(52, 1);
    device.push(50, 2);
    tick();
    EXPECT_TRUE(chan(0).CallerID.isEmpty());
    EXPECT_EQ(chan(1).Rings, 0);
    EXPECT_EQ(device.events.size(), 2U);
    tick();
    EXPECT_EQ(chan(1).Rings, 1);
    EXPECT_EQ(chan(2).RecState, kRecRecording);
    EXPECT_TRUE(device.events.empty());
}

TEST_F(EngineTest, DiscardedEventsAreCappedAtTwentyPerTick)
{
    for (int i = 0; i < 25; ++i)
        device.push(52, 99); // no such channel
    device.push(52, 1);
    tick();
    EXPECT_EQ(chan(1).Rings, 0);
    EXPECT_EQ(device.events.size(), 6U);
    tick();
    EXPECT_EQ(chan(1).Rings, 1);
}

TEST_F(EngineTest, VerifiedDigitsAndCallerNumbers)
{
    device.verify[2] = QStringLiteral("12A34B");
    event(27, 0); // on-hook: not taken
    EXPECT_TRUE(chan(0).Dialed.isEmpty());
    event(50, 0);
    digits(0, "1");
    event(27, 0);
    EXPECT_EQ(chan(0).Dialed, QStringLiteral("1234"));
    device.verify[2] = QString(40, QLatin1Char('5'));
    event(27, 0);
    EXPECT_EQ(chan(0).Dialed, QStringLiteral("1234"));
    EXPECT_TRUE(log.contains(QStringLiteral("length of dtmf is greater than 36"), 3));

    device.verify[1] = QStringLiteral("*8003#");
    event(28, 1); // not ringing: not taken
    EXPECT_TRUE(chan(1).CallerID.isEmpty());
    event(52, 1);
    event(28, 1);
    EXPECT_EQ(chan(1).CallerID, QStringLiteral("8003"));
}
