// The line events of the device pump: what each event does to a line's call in
// each state, and which events of a tick wait for the next one.
#include "engine_fixture.h"

#include <gtest/gtest.h>

using namespace ls;
using namespace ls::testing;

namespace {

using LineEvents = EngineTest;

} // namespace

// A caller number on a voice-controlled line that has not rung is ignored on
// its own: the events queued behind it are still handled in the same tick.
TEST_F(LineEvents, IgnoredCallerNumberDelaysNoOtherEvent)
{
    setMode(0, 2);
    device.push(57, 0, 1);
    device.push(52, 1);
    device.push(50, 2);
    tick();
    EXPECT_TRUE(chan(0).CallerID.isEmpty());
    EXPECT_EQ(chan(1).Rings, 1);
    EXPECT_EQ(chan(2).RecState, kRecRecording);
    EXPECT_TRUE(device.events.empty());
}
