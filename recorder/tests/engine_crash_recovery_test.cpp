// Recovery of the recordings a process left behind when it died.
#include "engine_fixture.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace ls;
using namespace ls::testing;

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
