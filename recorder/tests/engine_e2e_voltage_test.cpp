// Voltage-controlled lines end to end: box emulator, device library, engine,
// SQLite call log, WAV files read back with libsndfile.
#include "engine_e2e.h"

#include "store/call_log_sql.h"

using namespace ls;
using namespace ls::testing;

TEST_F(EndToEnd, AnsweredOutgoingShortAndMissedCalls)
{
    start({"channels=4"});

    // Answered incoming call with an FSK caller number.
    send("1:0 tone 440");
    send("1:0 ring 1");
    send("1:0 fsk 8001");
    send("1:0 ring 2");
    ASSERT_TRUE(pumpUntil([&] { return chan(0).Rings == 2; }, 10000));
    ASSERT_TRUE(pumpUntil([&] { return chan(0).CidSource == 1; }, 10000));
    EXPECT_TRUE(log.contains(QString::fromUtf8("[通道1] 主叫: 8001 [FSK]"), 2));
    send("1:0 offhook");
    ASSERT_TRUE(pumpUntil([&] { return recording(0); }, 10000));
    // Outgoing call with dialled digits on another line meanwhile.
    send("1:1 offhook");
    ASSERT_TRUE(pumpUntil([&] { return recording(1); }, 10000));
    send("1:1 digits *12345678901234567890123 20");
    pumpFor(3500);
    send("1:0 onhook");
    send("1:1 onhook");
    ASSERT_TRUE(pumpUntil([&] { return !recording(0) && !recording(1); }, 10000));

    // A 2-second call is dropped with its file.
    send("1:2 offhook");
    ASSERT_TRUE(pumpUntil([&] { return recording(2); }, 10000));
    const QString shortFile = chan(2).FilePath;
    pumpFor(1500);
    send("1:2 onhook");
    ASSERT_TRUE(pumpUntil([&] { return !recording(2); }, 10000));
    EXPECT_FALSE(QFile::exists(shortFile));

    // An unanswered call is stored as missed 6 to 7 s after its last ring.
    send("1:3 ring 1");
    ASSERT_TRUE(pumpUntil([&] { return chan(3).Rings == 1; }, 10000));
    const auto lastRing = std::chrono::steady_clock::now();
    send("1:3 ringgone");
    ASSERT_TRUE(pumpUntil([&] { return records().size() == 3; }, 9000));
    const double after =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - lastRing).count();
    EXPECT_GE(after, 5.9);
    EXPECT_LE(after, 8.0);

    const std::vector<ACallLogInfo> rs = records();
    ASSERT_EQ(rs.size(), 3U);
    const ACallLogInfo &in = rs[0].Chan == 1 ? rs[0] : rs[1];
    const ACallLogInfo &out = rs[0].Chan == 1 ? rs[1] : rs[0];
    EXPECT_EQ(in.CallType, kCallInbound);
    EXPECT_EQ(in.CallerID, QStringLiteral("8001"));
    EXPECT_EQ(in.Rings, 2);
    EXPECT_TRUE(in.WaveFilePath.endsWith(QStringLiteral("_I_8001.WAV")))
        << in.WaveFilePath.toStdString();
    EXPECT_FALSE(in.SeqID.isEmpty());
    EXPECT_EQ(out.CallType, kCallOutbound);
    EXPECT_EQ(out.DTMF, QStringLiteral("*12345678901234567890123"));
    EXPECT_TRUE(out.WaveFilePath.endsWith(QStringLiteral("_O_x1234567890123456789.WAV")))
        << out.WaveFilePath.toStdString();
    for (const ACallLogInfo *r : {&in, &out}) {
        EXPECT_GE(secondsOfTimeText(r->DuringTime).value_or(-1), 3);
        expectRecordingMatches(fileOf(*r), *r);
    }
    const ACallLogInfo &missed = rs[2];
    EXPECT_EQ(missed.CallType, kCallMissed);
    EXPECT_EQ(missed.Chan, 4);
    EXPECT_EQ(missed.Rings, 1);
    EXPECT_EQ(missed.DuringTime, QStringLiteral("00:00:00"));
}

TEST_F(EndToEnd, BoxLostMidCallKeepsAValidFileAndRecord)
{
    start({"channels=2"});
    send("1:0 offhook");
    ASSERT_TRUE(pumpUntil([&] { return recording(0); }, 10000));
    pumpFor(3500);
    send("1 disconnect");
    ASSERT_TRUE(pumpUntil([&] { return !recording(0); }, 20000));
    const std::vector<ACallLogInfo> rs = records();
    ASSERT_EQ(rs.size(), 1U);
    EXPECT_GE(secondsOfTimeText(rs[0].DuringTime).value_or(-1), 3);
    expectRecordingMatches(fileOf(rs[0]), rs[0]);
}

TEST_F(EndToEnd, MaximumLengthSplitKeepsOrRenewsTheSequenceNumber)
{
    start({"channels=2"}, QString(),
          QStringLiteral("[Line1]\nMinRecfileLen=00:00:01\nMaxRecfileLen=00:00:04\n"
                         "[Line2]\nRecordStartMode=2\nMinRecfileLen=00:00:01\n"
                         "MaxRecfileLen=00:00:04\n"));
    send("1:0 offhook");
    send("1:1 voice on");
    ASSERT_TRUE(pumpUntil([&] { return recording(0) && recording(1); }, 10000));
    // Two pieces of each line are stored after about 8 s; the third then runs
    // two more seconds, past the one-second minimum however late the splits came.
    ASSERT_TRUE(pumpUntil([&] { return records().size() >= 4; }, 20000));
    pumpFor(2000);
    send("1:0 onhook");
    send("1:1 voice off");
    ASSERT_TRUE(pumpUntil([&] { return !recording(0) && !recording(1); }, 10000));

    std::map<int, std::vector<ACallLogInfo>> byChan;
    for (const ACallLogInfo &r : records())
        byChan[r.Chan].push_back(r);
    ASSERT_EQ(byChan[1].size(), 3U);
    ASSERT_EQ(byChan[2].size(), 3U);
    for (int i = 0; i < 2; ++i) {
        // The split comes when the whole seconds since the start reach 4; the
        // duration counts the time itself, so a piece lasts from 3 to 4 s.
        const int piece =
            secondsOfTimeText(byChan[1][static_cast<size_t>(i)].DuringTime).value_or(-1);
        EXPECT_TRUE(piece == 3 || piece == 4) << piece;
        EXPECT_EQ(byChan[1][static_cast<size_t>(i)].SeqID, byChan[1][2].SeqID);
        EXPECT_NE(byChan[2][static_cast<size_t>(i)].SeqID, byChan[2][2].SeqID);
    }
    EXPECT_NE(byChan[2][0].SeqID, byChan[2][1].SeqID);
    for (const auto &[chanNo, rs] : byChan) {
        for (const ACallLogInfo &r : rs)
            expectRecordingMatches(fileOf(r), r);
    }
}
