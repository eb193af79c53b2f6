// The engine's decisions with a stepped clock and stand-in ports: call life
// cycles per start mode, completion records field by field, names and folders,
// client commands, the disk watch and recovery after a crash.
#include "engine_fixture.h"

#include "clock.h"
#include "config/system_settings.h"
#include "engine/library_ports.h"
#include "engine/recording_engine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

using namespace ls;
using namespace ls::testing;

TEST_F(EngineTest, AnsweredIncomingCallIsRecordedRenamedAndStored)
{
    device.callerIds[0] = QStringLiteral("*8001#");
    event(52, 0);
    after(2);
    event(52, 0);
    event(57, 0, 1);
    EXPECT_TRUE(log.contains(q("[通道1] 主叫: 8001 [FSK]"), 2));
    after(1);
    event(50, 0);
    ASSERT_EQ(chan(0).RecState, kRecRecording);
    const QString path = recordedPath();
    EXPECT_TRUE(path.endsWith(QStringLiteral("/data/20240506/1_20240506_100003_I.wav")))
        << path.toStdString();
    EXPECT_TRUE(log.contains(q("[通道1] 正在录音 [") + path + q("]"), 2));
    after(5);
    event(51, 0);

    ASSERT_EQ(callLog.records.size(), 1U);
    const ACallLogInfo &r = callLog.records[0];
    EXPECT_EQ(r.Chan, 1);
    EXPECT_EQ(r.CallType, kCallInbound);
    EXPECT_EQ(r.CallerID, q("8001"));
    EXPECT_EQ(r.Rings, 2);
    EXPECT_EQ(r.StartDate, q("2024-05-06"));
    EXPECT_EQ(r.StartTime, q("10:00:03"));
    EXPECT_EQ(r.DuringTime, q("00:00:05"));
    EXPECT_EQ(r.WaveFilePath, q("20240506\\1_20240506_100003_I_8001.WAV"));
    EXPECT_EQ(r.RingSecs, 5);
    EXPECT_EQ(r.VerID, 1);
    EXPECT_TRUE(r.SeqID.endsWith(QStringLiteral("-0001"))) << r.SeqID.toStdString();
    EXPECT_TRUE(QFileInfo::exists(stored(r)));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(chan(0).RecState, kRecIdle);
    EXPECT_TRUE(chan(0).SeqID.isEmpty());
    EXPECT_EQ(chan(0).Rings, 0);
}

TEST_F(EngineTest, OutgoingCallKeepsTwentyDigitsInTheNameAndThirtyTwoInTheRecord)
{
    event(50, 1);
    digits(1, "*123456789012345678901234");
    after(4);
    event(51, 1);
    ASSERT_EQ(callLog.records.size(), 1U);
    const ACallLogInfo &r = callLog.records[0];
    EXPECT_EQ(r.CallType, kCallOutbound);
    EXPECT_EQ(r.DTMF, q("*123456789012345678901234"));
    EXPECT_TRUE(r.WaveFilePath.endsWith(q("_O_x1234567890123456789.WAV")))
        << r.WaveFilePath.toStdString();
}

TEST_F(EngineTest, ShortRecordingsAreDroppedWithTheirFile)
{
    for (const int seconds : {2, 3}) {
        event(50, 0);
        const QString path = recordedPath();
        after(seconds);
        event(51, 0);
        EXPECT_EQ(QFileInfo::exists(path), seconds == 3) << seconds;
        after(1);
    }
    ASSERT_EQ(callLog.records.size(), 1U);
    EXPECT_EQ(callLog.records[0].DuringTime, q("00:00:03"));
    EXPECT_TRUE(log.contains(q("录音文件长度小于最小时间"), 2));
}

TEST_F(EngineTest, UnansweredCallIsStoredAsMissedAfterSixSeconds)
{
    event(52, 2);
    after(4);
    event(52, 2);
    after(4);
    event(52, 2);
    after(6);
    EXPECT_TRUE(callLog.records.empty());
    after(1);
    ASSERT_EQ(callLog.records.size(), 1U);
    const ACallLogInfo &r = callLog.records[0];
    EXPECT_EQ(r.CallType, kCallMissed);
    EXPECT_EQ(r.Rings, 3);
    EXPECT_EQ(r.DuringTime, q("00:00:00"));
    EXPECT_EQ(r.StartTime, q("10:00:00"));
    EXPECT_EQ(r.WaveFilePath, q("3_20240506_100000"));
    EXPECT_EQ(r.RingSecs, 15);
    EXPECT_TRUE(device.started.empty());
}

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
    // A caller number on a voice line that has not rung is ignored; the tick's
    // other events are handled all the same.
    device.push(57, 0, 1);
    device.push(52, 1);
    tick();
    EXPECT_TRUE(chan(0).CallerID.isEmpty());
    EXPECT_EQ(chan(1).Rings, 1);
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

TEST_F(EngineTest, NamesFromHostileLineNamesAndNumbersStayInTheirFolder)
{
    settings.values.FileNameRule = 1;
    const char *names[] = {"../x", "a/b", "*#", "销售.1"};
    for (int n = 0; n < 4; ++n) {
        chan(n).LinePro.LineName = q(names[n]);
        device.callerIds[n] = q(names[3 - n]);
        event(52, n);
        event(57, n, 1);
        event(50, n);
        after(3);
        event(51, n);
    }
    ASSERT_EQ(callLog.records.size(), 4U);
    const QString day = home.filePath(QStringLiteral("data/20240506"));
    for (const ACallLogInfo &r : callLog.records) {
        const QFileInfo f(stored(r));
        EXPECT_TRUE(f.exists()) << r.WaveFilePath.toStdString();
        EXPECT_EQ(f.absolutePath(), day);
        EXPECT_EQ(r.WaveFilePath.count(QLatin1Char('\\')), 1);
    }
    EXPECT_EQ(callLog.records[3].WaveFilePath, q("20240506\\销售_1_20240506_100009_I____x.WAV"));
    EXPECT_EQ(callLog.records[0].WaveFilePath, q("20240506\\___x_20240506_100000_I_销售_1.WAV"));
}

TEST_F(EngineTest, RenameNeverReplacesAndCollisionNamesAreFree)
{
    event(52, 0);
    device.callerIds[0] = QStringLiteral("555");
    event(57, 0, 1);
    event(50, 0);
    const QString first = recordedPath();
    // Another recording already holds the name the call would get.
    const QString taken = QFileInfo(first).path() + QStringLiteral("/1_20240506_100000_I_555.WAV");
    QFile blocker(taken);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.write("keep");
    blocker.close();
    after(3);
    event(51, 0);
    ASSERT_EQ(callLog.records.size(), 1U);
    EXPECT_EQ(callLog.records[0].WaveFilePath, q("20240506\\1_20240506_100000_I.wav"));
    EXPECT_TRUE(log.contains(QStringLiteral("rename fail")));
    QFile check(taken);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("keep"));

    // A recording starting in a second whose name is taken gets a free "_t" name.
    clock.set(encodeDate(2024, 5, 6) + encodeTime(10, 0, 0));
    event(52, 0);
    event(50, 0);
    const QString second = recordedPath();
    EXPECT_NE(second, first);
    EXPECT_TRUE(QFileInfo(second).fileName().contains(QStringLiteral("_I_t")));
}

TEST_F(EngineTest, RefusedInsertIsLoggedAtErrorLevelWithThePath)
{
    callLog.refuse = true;
    event(50, 0);
    after(4);
    event(51, 0);
    EXPECT_TRUE(log.contains(QStringLiteral("20240506/1_20240506_100000_O.wav"), 4));
}

TEST_F(EngineTest, RecordingFolderChoiceAndRecordableSpace)
{
    const QString a = home.filePath(QStringLiteral("a"));
    const QString b = home.filePath(QStringLiteral("b"));
    ASSERT_TRUE(QDir().mkpath(a) && QDir().mkpath(b));
    const QString data = home.path() + QStringLiteral("/data");
    // The data folder needs more than the minimum, a configured folder as much.
    disk.freeByFolder[data] = 50;
    EXPECT_TRUE(engine->ChooseRecordFolder().isEmpty());
    disk.freeByFolder[data] = 51;
    EXPECT_EQ(engine->ChooseRecordFolder(), data);
    settings.RecordFolders.set({a, b});
    disk.freeByFolder[a] = 49;
    disk.freeByFolder[b] = 50;
    EXPECT_EQ(engine->ChooseRecordFolder(), b);
    disk.freeByFolder[a] = -1; // cannot be asked
    EXPECT_EQ(engine->ChooseRecordFolder(), b);
    disk.freeByFolder[a] = 80;
    EXPECT_EQ(engine->ChooseRecordFolder(), a);
    disk.stateByFolder[a] = FolderState::DiskNotMounted;
    EXPECT_EQ(engine->ChooseRecordFolder(), b);
    EXPECT_EQ(engine->FreeRecordSpace(), 0);
    EXPECT_TRUE(log.contains(a + QStringLiteral(" is not mounted"), 4));
    disk.stateByFolder.erase(a);

    disk.freeByFolder[a] = 1000;
    disk.freeByFolder[b] = 1000;
    EXPECT_EQ(engine->FreeRecordSpace(), 1900);
    disk.freeByFolder[b] = 40;
    EXPECT_EQ(engine->FreeRecordSpace(), 950);

    disk.freeByFolder[a] = 10;
    disk.freeByFolder[b] = 10;
    event(50, 0);
    EXPECT_TRUE(log.contains(q("录音空间已满"), 4));
}

TEST_F(EngineTest, CleanupRunsEveryTenSecondsAndPausesWhenNothingCanBeDeleted)
{
    settings.RecordFolders.set({home.path()});
    disk.defaultFree = 80; // 30 MB recordable
    EXPECT_EQ(engine->lastRecordableSpace(), 10000);
    engine->RunLowSpaceCheck();
    EXPECT_EQ(alerts.beeps, 0);
    callLog.filesToDelete = 20;
    engine->RunSecondsTick();
    EXPECT_EQ(callLog.deleteRuns, 0);
    engine->RunSecondsTick();
    EXPECT_EQ(callLog.deleteRuns, 1);
    EXPECT_TRUE(log.contains(q("清理结束! 共删除了 20 条录音记录 \\ 20 个录音文件"), 2));
    engine->RunLowSpaceCheck();
    EXPECT_EQ(alerts.beeps, 1);

    callLog.filesToDelete = 0;
    engine->RunSecondsTick();
    engine->RunSecondsTick();
    EXPECT_EQ(callLog.deleteRuns, 2);
    EXPECT_TRUE(engine->cleanupPaused());
    EXPECT_TRUE(log.contains(QStringLiteral("could free no space"), 4));
    for (int i = 0; i < 4; ++i)
        engine->RunSecondsTick();
    EXPECT_EQ(callLog.deleteRuns, 2);
    disk.defaultFree = 79;
    engine->RunSecondsTick();
    engine->RunSecondsTick();
    EXPECT_EQ(callLog.deleteRuns, 3);

    settings.values.FileNumToDel = 0;
    engine->RunSecondsTick();
    engine->RunSecondsTick();
    EXPECT_EQ(callLog.deleteRuns, 3);
}

TEST_F(EngineTest, DesktopClientStartsDetailsAndStopsModeFourRecording)
{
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
    tick();
    EXPECT_EQ(clients.events.size(), 2U);
    settings.values.MsgServer.RunEnable = false;
    tick();
    EXPECT_EQ(clients.events.size(), 2U);
}

TEST_F(EngineTest, BoxEventsUpdateTheBoardsAndLogTheirCause)
{
    event(107, 0);
    EXPECT_TRUE(tables->boards[0].Connected);
    EXPECT_TRUE(chan(7).BoardOnline);
    EXPECT_TRUE(log.contains(q("设备1- 登录成功(127.0.0.1), 连接已建立"), 2));
    event(109, 0, 4);
    EXPECT_TRUE(
        log.contains(q("登录失败(127.0.0.1), 原因: 设备已被其它地方( 10.0.0.9:4242 )登录"), 3));
    event(108, 0);
    EXPECT_FALSE(tables->boards[0].Connected);
    EXPECT_FALSE(chan(0).BoardOnline);
}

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

TEST_F(EngineTest, StopDoesNotWaitForTheFileButItsJournalEntryDoes)
{
    const QDir journal(engine->journalFolder());
    device.holdRecordEnds = true;
    event(50, 0);
    after(5);
    event(51, 0);
    // The record is stored while the library is still closing the file: a crash
    // now must still find the entry that repairs the file's header.
    ASSERT_EQ(callLog.records.size(), 1U);
    EXPECT_EQ(device.terminated, std::vector<int>{0});
    const QStringList first = journal.entryList(QDir::Files);
    ASSERT_EQ(first.size(), 1);

    // A new call on the line waits for the old file before the library takes
    // the new one.
    event(50, 0);
    EXPECT_EQ(device.terminated, (std::vector<int>{0, 0}));
    ASSERT_EQ(device.started.size(), 2U);
    EXPECT_EQ(journal.entryList(QDir::Files).size(), 2);

    device.endHeldRecordings();
    tick();
    const QStringList left = journal.entryList(QDir::Files);
    ASSERT_EQ(left.size(), 1);
    EXPECT_NE(left[0], first[0]) << "the closed recording's entry went";
    after(5);
    event(51, 0);
    device.endHeldRecordings();
    tick();
    EXPECT_EQ(callLog.records.size(), 2U);
    EXPECT_TRUE(journal.isEmpty());
}

TEST_F(EngineTest, RecordingEndedByTheLibraryIsLoggedAndTheCallStillStored)
{
    event(50, 2);
    after(5);
    event(101, 2); // a write error closed the file
    EXPECT_TRUE(log.contains(QStringLiteral("ended before the call"), 4));
    event(51, 2);
    ASSERT_EQ(callLog.records.size(), 1U);
    tick();
    EXPECT_TRUE(QDir(engine->journalFolder()).isEmpty());
}

TEST_F(EngineTest, RecordingLeftByADeadProcessIsRepairedAndStored)
{
    event(52, 1);
    device.callerIds[1] = QStringLiteral("8002");
    event(57, 1, 1);
    event(50, 1);
    const QString path = recordedPath();
    // What a killed recording leaves: a header saying "no data", 3 s of A-law.
    QByteArray wav(
        "RIFF\0\0\0\0WAVEfmt \x12\0\0\0\x06\0\x01\0\x40\x1f\0\0\x40\x1f\0\0\x01\0\x08\0\0\0"
        "data\0\0\0\0",
        46);
    wav.append(QByteArray(24000, '\x55'));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(wav);
    f.close();

    // The process dies here; a new one starts on the same folder.
    auto fresh = std::make_unique<ChannelTables>();
    RecordingEngine restarted(*fresh, settings, device, clients, callLog, disk, alerts,
                              home.path());
    EXPECT_EQ(restarted.recoverInterruptedRecordings(), 1);
    ASSERT_EQ(callLog.records.size(), 1U);
    const ACallLogInfo &r = callLog.records[0];
    EXPECT_EQ(r.DuringTime, QStringLiteral("00:00:03"));
    EXPECT_EQ(r.CallerID, QStringLiteral("8002"));
    EXPECT_EQ(r.CallType, kCallInbound);
    EXPECT_EQ(r.Chan, 2);
    EXPECT_TRUE(log.contains(path, 3));
    QFile repaired(path);
    ASSERT_TRUE(repaired.open(QIODevice::ReadOnly));
    const QByteArray head = repaired.read(46);
    EXPECT_EQ(head.mid(42, 4), QByteArray("\xc0\x5d\0\0", 4)); // 24000 data bytes
    EXPECT_EQ(restarted.recoverInterruptedRecordings(), 0);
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

TEST(DiskSpace, FreeSpaceOfAnExistingFolderOnly)
{
    QTemporaryDir dir;
    StatvfsDiskSpace disk;
    EXPECT_TRUE(disk.freeMegabytes(dir.path()).has_value());
    EXPECT_FALSE(disk.freeMegabytes(dir.filePath(QStringLiteral("not/yet/made"))).has_value());
    EXPECT_FALSE(disk.freeMegabytes(QStringLiteral("D:\\rec")).has_value());
    EXPECT_FALSE(disk.freeMegabytes(QStringLiteral("rec")).has_value());
}

// The mount table (fstab) and the mount list (mountinfo) are files the test
// writes: a folder whose disk is meant to be mounted, or was seen mounted, and
// is not, is no place for recordings.
TEST(DiskSpace, FolderOfADiskThatIsNotMounted)
{
    QTemporaryDir dir;
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    const QString disk1 = root + QStringLiteral("/disk1");
    const QString spaced = root + QStringLiteral("/my disk");
    const QString disk2 = root + QStringLiteral("/disk2");
    for (const QString &f : QStringList{disk1 + QStringLiteral("/rec"), spaced, disk2})
        ASSERT_TRUE(QDir().mkpath(f));
    const auto write = [](const QString &path, const QString &text) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    };
    const QString fstab = dir.filePath(QStringLiteral("fstab"));
    const QString mountinfo = dir.filePath(QStringLiteral("mountinfo"));
    write(fstab, QStringLiteral("# comment\nUUID=1 / ext4 defaults 0 1\n/dev/sdb1 %1 ext4 "
                                "defaults 0 2\n/dev/sdc1 %2 ext4 noauto 0 2\n"
                                "/swapfile none swap sw 0 0\n")
                     .arg(disk1, root + QStringLiteral("/my\\040disk")));
    const QString rootLine = QStringLiteral("22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n");
    write(mountinfo, rootLine + QStringLiteral("40 22 0:50 / %1 rw - tmpfs tmpfs rw\n").arg(disk2));

    StatvfsDiskSpace disk(fstab, mountinfo);
    EXPECT_EQ(disk.folderState(disk1), FolderState::DiskNotMounted);
    EXPECT_EQ(disk.folderState(disk1 + QStringLiteral("/rec")), FolderState::DiskNotMounted);
    EXPECT_EQ(disk.folderState(spaced), FolderState::DiskNotMounted);
    EXPECT_EQ(disk.folderState(disk2), FolderState::Ready);
    EXPECT_EQ(disk.folderState(root), FolderState::Ready);
    EXPECT_EQ(disk.folderState(root + QStringLiteral("/gone")), FolderState::Missing);
    EXPECT_EQ(disk.folderState(QStringLiteral("D:\\rec")), FolderState::Missing);

    // disk2 was seen mounted; the system's table does not name it.
    write(mountinfo, rootLine);
    EXPECT_EQ(disk.folderState(disk2), FolderState::DiskNotMounted);
    write(mountinfo, rootLine + QStringLiteral("41 22 0:51 / %1 rw - tmpfs tmpfs rw\n").arg(disk1));
    EXPECT_EQ(disk.folderState(disk1 + QStringLiteral("/rec")), FolderState::Ready);
}
