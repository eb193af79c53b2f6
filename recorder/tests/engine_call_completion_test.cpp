// Naming and completion of recordings: records field by field for each kind of
// call, file names and their collisions, records the call log refuses, and the
// journal entry that waits for the file to be closed.
#include "engine_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace ls;
using namespace ls::testing;

TEST_F(EngineTest, AnsweredIncomingCallIsRecordedRenamedAndStored)
{
    // The caller ID comes wrapped as "*8001#". It is logged and stored as 8001.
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
    // On completion the file is renamed with the caller ID appended and an upper-case extension.
    // The stored path is relative to the data folder, with a backslash separator, and the
    // recording-time path no longer exists.
    EXPECT_EQ(r.WaveFilePath, q("20240506\\1_20240506_100003_I_8001.WAV"));
    EXPECT_EQ(r.RingSecs, 5);
    EXPECT_EQ(r.VerID, 1);
    EXPECT_TRUE(r.SeqID.endsWith(QStringLiteral("-0001"))) << r.SeqID.toStdString();
    EXPECT_TRUE(QFileInfo::exists(stored(r)));
    EXPECT_FALSE(QFileInfo::exists(path));
    // The channel is reset so the next call starts without the old SeqID or ring count.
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
    // The record keeps all 25 dialled characters.
    EXPECT_EQ(r.DTMF, q("*123456789012345678901234"));
    // The name keeps the first 20 characters, with '*' written as 'x'.
    EXPECT_TRUE(r.WaveFilePath.endsWith(q("_O_x1234567890123456789.WAV")))
        << r.WaveFilePath.toStdString();
}

TEST_F(EngineTest, ShortRecordingsAreDroppedWithTheirFile)
{
    // The 2 s recording is below the minimum length, so its file is deleted. The 3 s one is kept.
    // after(1) makes the next start fall in a different second.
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
    // Rings come at 0, 4 and 8 s. At 14 s nothing is stored yet. At 15 s, more than 6 s after the
    // last ring, the call is stored as missed.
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
    // With no answer there is no recording, so the stored path is the base name without a day
    // folder or extension.
    EXPECT_EQ(r.WaveFilePath, q("3_20240506_100000"));
    EXPECT_EQ(r.RingSecs, 15);
    EXPECT_TRUE(device.started.empty());
}

TEST_F(EngineTest, NamesFromHostileLineNamesAndNumbersStayInTheirFolder)
{
    // Rule 1 puts the line name at the front of the file name.
    settings.values.FileNameRule = 1;
    const char *names[] = {"../x", "a/b", "*#", "销售.1"};
    for (int n = 0; n < 4; ++n) {
        chan(n).LinePro.LineName = q(names[n]);
        // Caller IDs are the line names in reverse order. Each of '/', '.', '*' and '#' must
        // become '_'. For example, "../x" gives "___x" and "销售.1" gives "销售_1".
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
    // The four calls start 3 s apart, so the last one starts at 10:00:09.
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
    // This file holds the final name the call would be renamed to. The rename must fail, leave
    // "keep" intact, and store the record under its recording-time name.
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
    // With no ring first, the answered call counts as outgoing, which is why the path has _O.
    event(50, 0);
    after(4);
    event(51, 0);
    EXPECT_TRUE(log.contains(QStringLiteral("20240506/1_20240506_100000_O.wav"), 4));
}

TEST_F(EngineTest, StopDoesNotWaitForTheFileButItsJournalEntryDoes)
{
    const QDir journal(engine->journalFolder());
    // The fake library holds back the end of each recording, so the file stays open after the
    // stop.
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
    // Once the library ends the held file, the next tick removes that file's journal entry only.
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
    // Event 101 makes the library end the recording early. This is logged at level 4, and the
    // later hang-up still stores the record and clears the journal.
    event(101, 2); // a write error closed the file
    EXPECT_TRUE(log.contains(QStringLiteral("ended before the call"), 4));
    event(51, 2);
    ASSERT_EQ(callLog.records.size(), 1U);
    tick();
    EXPECT_TRUE(QDir(engine->journalFolder()).isEmpty());
}
