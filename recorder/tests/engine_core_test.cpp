// The engine's start-up and shutdown: every channel the library reports, times
// written by hand in the property files, and the recordings closed at the end.
#include "engine_fixture.h"

#include "clock.h"
#include "config/system_settings.h"
#include "engine/recording_engine.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ls;
using namespace ls::testing;

TEST(EngineStartUp, AllTwoHundredFortyChannelsAreRecorded)
{
    QTemporaryDir home;
    SystemSettings settings;
    auto tables = std::make_unique<ChannelTables>();
    FakeDevice device;
    device.channels = 240;
    device.boards = 30;
    device.boardChans.assign(30, 8);
    FakeClients clients;
    FakeCallLog callLog;
    FakeDisk disk;
    CountingAlerts alerts;
    RecordingEngine engine(*tables, settings, device, clients, callLog, disk, alerts, home.path());
    ASSERT_TRUE(engine.initDevice({home.filePath(QStringLiteral("libvbx.ini")),
                                   home.filePath(QStringLiteral("linepro.ini")),
                                   home.filePath(QStringLiteral("devpro.ini"))}));
    EXPECT_EQ(tables->chanCount, 240);
    device.push(50, 239);
    engine.RunEngineTick();
    EXPECT_EQ(tables->chans[239].RecState, kRecRecording);

    device.initResult = -3;
    LogCapture log;
    EXPECT_FALSE(engine.initDevice({}));
    EXPECT_TRUE(log.contains(q("系统初始化失败(-3)!"), 4));
}

TEST_F(EngineTest, ShutdownClosesAndStoresEveryRecording)
{
    event(50, 0);
    event(50, 5);
    after(4);
    engine->shutdown();
    EXPECT_EQ(callLog.records.size(), 2U);
    EXPECT_TRUE(device.released);
    EXPECT_TRUE(QDir(engine->journalFolder()).isEmpty());
}

TEST_F(EngineTest, HandWrittenShortTimeTextsAreTimes)
{
    // "0:0:3" and "8:00:00" mean 00:00:03 and 08:00:00; compared as written they
    // would drop every recording as too short and keep line 2 out of its hours.
    QFile f(home.filePath(QStringLiteral("system/linepro.ini")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Line1]\nMinRecfileLen=0:0:3\n"
            "[Line2]\n24hoursEnable=0\nTimeSec1Enable=1\nTimeSec1From=8:00:00\n"
            "TimeSec1To=17:0:0\n");
    f.close();
    tables = std::make_unique<ChannelTables>();
    makeEngine();

    event(50, 0);
    after(5);
    event(51, 0);
    ASSERT_EQ(callLog.records.size(), 1U);
    EXPECT_EQ(callLog.records[0].DuringTime, q("00:00:05"));
    event(50, 1); // 10:00:05
    EXPECT_EQ(chan(1).RecState, kRecRecording);
}
