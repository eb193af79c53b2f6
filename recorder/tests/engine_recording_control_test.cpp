// Recording control: voice control, the split at the longest length and the
// time sections a line records in.
#include "engine_fixture.h"

#include <gtest/gtest.h>

using namespace ls;
using namespace ls::testing;

TEST_F(EngineTest, VoiceControlRecordsWithLetterUAndTypeThree)
{
    setMode(0, 2);
    event(4, 0);
    ASSERT_EQ(chan(0).RecState, kRecRecording);
    EXPECT_TRUE(recordedPath().endsWith(QStringLiteral("_U.wav")));
    after(4);
    event(5, 0);
    ASSERT_EQ(callLog.records.size(), 1U);
    EXPECT_EQ(callLog.records[0].CallType, kCallUnknown);
    // A caller number on a voice line that has not rung is ignored, and the rest
    // of the tick's events wait.
    device.push(57, 0, 1);
    device.push(52, 1);
    tick();
    EXPECT_EQ(chan(1).Rings, 0);
}

TEST_F(EngineTest, MaximumLengthSplitsKeepingOrRenewingTheSequenceNumber)
{
    setMode(2, 2);
    chan(0).LinePro.MaxRecSeconds = 10;
    chan(2).LinePro.MaxRecSeconds = 10;
    event(50, 0);
    event(4, 2);
    after(9);
    EXPECT_TRUE(callLog.records.empty());
    after(1);
    ASSERT_EQ(callLog.records.size(), 2U);
    EXPECT_EQ(device.started.size(), 4U);
    EXPECT_EQ(chan(0).RecState, kRecRecording);
    EXPECT_EQ(chan(2).RecState, kRecRecording);
    EXPECT_EQ(callLog.records[0].SeqID, chan(0).SeqID);
    EXPECT_NE(callLog.records[1].SeqID, chan(2).SeqID);
    EXPECT_EQ(callLog.records[1].DuringTime, q("00:00:10"));
}

TEST_F(EngineTest, ZeroMaximumLengthUsesTheDefault)
{
    chan(0).LinePro.MaxRecSeconds = 0;
    event(50, 0);
    after(60);
    EXPECT_EQ(device.started.size(), 1U);
    EXPECT_TRUE(log.contains(q("[通道1] the longest recording length"), 3));
}

TEST_F(EngineTest, TimeSectionsAtTheirBounds)
{
    AChanInfo &c = chan(0);
    c.LinePro.AllDayEnable = false;
    c.LinePro.TimeSec1Enable = true;
    c.LinePro.TimeSec1From = QStringLiteral("08:00:00");
    c.LinePro.TimeSec1To = QStringLiteral("18:00:00");
    clock.set(encodeDate(2024, 5, 6) + encodeTime(17, 59, 59));
    event(50, 0);
    EXPECT_EQ(c.RecState, kRecRecording);
    event(51, 0);
    clock.set(encodeDate(2024, 5, 6) + encodeTime(18, 0, 1));
    event(50, 0);
    EXPECT_EQ(c.RecState, kRecIdle);
}
