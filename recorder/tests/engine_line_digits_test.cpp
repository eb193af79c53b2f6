// Digits on a line: key control's start and stop keys and lock-out, the stop key
// of voice-and-remote control, and no-record numbers dialled during a call.
#include "engine_fixture.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace ls;
using namespace ls::testing;

TEST_F(EngineTest, KeyControlStartsStopsAndLocksOut)
{
    setMode(0, 1);
    chan(0).LinePro.RecStartKey = QStringLiteral("*1");
    chan(0).LinePro.RecStopKey = QStringLiteral("#");
    after(1); // digits right after start-up count as following a stop by key
    event(50, 0);
    EXPECT_EQ(chan(0).RecState, kRecIdle);
    digits(0, "2*1");
    ASSERT_EQ(chan(0).RecState, kRecRecording);
    after(5);
    digits(0, "#");
    ASSERT_EQ(callLog.records.size(), 1U);
    EXPECT_EQ(chan(0).RecState, kRecIdle);
    // Within 1 s of the stop: the digit is dropped and the tick's other events wait.
    device.push(8, 0, '*');
    device.push(52, 1);
    tick();
    EXPECT_EQ(chan(1).Rings, 0);
    tick();
    EXPECT_EQ(chan(1).Rings, 1);
    // Hanging up leaves a key-controlled recording running.
    clock.advanceSeconds(2);
    digits(0, "*1");
    ASSERT_EQ(chan(0).RecState, kRecRecording);
    event(51, 0);
    EXPECT_EQ(chan(0).RecState, kRecRecording);
}

TEST_F(EngineTest, WildcardStartKeyTakesAnyDigits)
{
    setMode(0, 1);
    chan(0).LinePro.RecStartKey = QStringLiteral("XXX");
    after(1);
    event(50, 0);
    digits(0, "98");
    EXPECT_EQ(chan(0).RecState, kRecIdle);
    digits(0, "7");
    EXPECT_EQ(chan(0).RecState, kRecRecording);
}

TEST_F(EngineTest, RemoteModeStopKeyHoldsThenSendsCommand18Twice)
{
    setMode(0, 4);
    chan(0).LinePro.WPRecStopKey = QStringLiteral("##");
    event(4, 0);
    ASSERT_EQ(chan(0).RecState, kRecRecording);
    after(3);
    digits(0, "##");
    EXPECT_EQ(chan(0).RecState, kRecIdle);
    EXPECT_TRUE(chan(0).WPStopped);
    after(3);
    EXPECT_TRUE(device.boardParams.empty());
    after(1);
    EXPECT_FALSE(chan(0).WPStopped);
    const std::vector<std::tuple<int, int, int>> cmd18{{0, 1108, 0}, {0, 1108, 0}};
    EXPECT_EQ(device.boardParams, cmd18);
}

TEST_F(EngineTest, NoRecordNumberAbandonsAnOutgoingRecording)
{
    settings.NoRecordCallees.set({QStringLiteral("0755")});
    event(50, 0);
    const QString path = recordedPath();
    digits(0, "075");
    EXPECT_EQ(chan(0).RecState, kRecRecording);
    digits(0, "5");
    EXPECT_EQ(chan(0).RecState, kRecIdle);
    EXPECT_FALSE(QFileInfo::exists(path));
    after(5);
    event(51, 0);
    EXPECT_TRUE(callLog.records.empty());
    EXPECT_TRUE(log.contains(q("禁止录音")));
}
