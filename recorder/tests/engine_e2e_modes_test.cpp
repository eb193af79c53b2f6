// Start modes end to end: key control ("*1"/"#" and "XXX"), voice control,
// manual start and stop, voice-and-remote control driven by a desktop client
// (chanpub-client), and a no-record number ending an outgoing recording.
#include "engine_e2e.h"

#include <QProcess>

using namespace ls;
using namespace ls::testing;

namespace {

// A desktop client on the command line; QProcess hands standard input over only
// from an event loop, so each command is flushed at once.
void tell(QProcess &client, const char *command)
{
    client.write(command);
    client.waitForBytesWritten(2000);
}

int clientServerPort()
{
    return 25900 + static_cast<int>(::getpid() % 90);
}

} // namespace

TEST_F(EndToEnd, KeyVoiceManualRemoteAndNoRecordNumber)
{
    const QString systemIni = QStringLiteral("[MsgServer]\nRunEnable=1\nLocalIP=127.0.0.1\n"
                                             "LocalPort=%1\n[DisableRecCalleesInfo]\nCount=1\n"
                                             "Callee1=0755\n")
                                  .arg(clientServerPort());
    const QString linePro =
        QStringLiteral("[Line1]\nRecordStartMode=4\nAuthCode=1234\nWPRecStopKey=##\n"
                       "[Line2]\nRecordStartMode=1\nRecStartKey=*1\nRecStopKey=#\n"
                       "[Line3]\nRecordStartMode=1\nRecStartKey=XXX\nRecStopKey=#\n"
                       "[Line4]\nRecordStartMode=2\n"
                       "[Line5]\nRecordStartMode=3\n");
    start({"channels=6"}, systemIni, linePro);

    QProcess client;
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.start(qEnvironmentVariable("LS_BIN_DIR") + QStringLiteral("/chanpub-client"),
                 {QStringLiteral("127.0.0.1:%1").arg(clientServerPort())});
    ASSERT_TRUE(client.waitForStarted(5000));
    tell(client, "login 0 1234\n");
    ASSERT_TRUE(pumpUntil([&] { return !chan(0).ClientIP.isEmpty(); }, 5000))
        << client.readAllStandardOutput().toStdString();

    // Key control: "2*1" starts, "#" stops; any three digits start "XXX".
    // (Digits in the first second after start-up count as following a stop by key.)
    pumpFor(1100);
    send("1:1 offhook");
    send("1:1 digits 2*1 100");
    send("1:2 offhook");
    send("1:2 digits 987 100");
    ASSERT_TRUE(pumpUntil([&] { return recording(1) && recording(2); }, 10000));
    // Voice control; a manual start; the desktop client starts line 1.
    send("1:3 voice on");
    engine->ManualStart(4);
    tell(client, "start 0\n");
    ASSERT_TRUE(pumpUntil([&] { return recording(3) && recording(4) && recording(0); }, 10000));
    EXPECT_TRUE(chan(3).FilePath.endsWith(QStringLiteral("_U.wav")));
    // The desktop client sees its line recording.
    engine->PushClientStates();
    QByteArray clientOutput;
    EXPECT_TRUE(pumpUntil(
        [&] {
            client.waitForReadyRead(10);
            clientOutput += client.readAllStandardOutput();
            return clientOutput.contains("status: state1=5 state2=1");
        },
        10000))
        << clientOutput.toStdString();
    // A no-record number on a voltage line ends its recording without a record.
    send("1:5 offhook");
    ASSERT_TRUE(pumpUntil([&] { return recording(5); }, 10000));
    const QString forbiddenFile = chan(5).FilePath;
    send("1:5 digits 07551234 50");
    ASSERT_TRUE(pumpUntil([&] { return !recording(5); }, 10000));
    EXPECT_FALSE(QFile::exists(forbiddenFile));

    pumpFor(3000);
    // The stop key follows a stray digit, which the key buffer drops.
    send("1:1 digits 5# 100");
    send("1:2 digits 5# 100");
    send("1:3 voice off");
    engine->ManualStop(4);
    tell(client, "details-stop 0 caller=8001 callee=555 note=VIP\n");
    ASSERT_TRUE(pumpUntil(
        [&] {
            return !recording(0) && !recording(1) && !recording(2) && !recording(3) &&
                   !recording(4);
        },
        5000));
    send("1:5 onhook");
    pumpFor(300);
    tell(client, "quit\n");
    client.waitForFinished(3000);

    std::map<int, ACallLogInfo> byChan;
    for (const ACallLogInfo &r : records())
        byChan[r.Chan] = r;
    ASSERT_EQ(byChan.size(), 5U);
    EXPECT_EQ(byChan.count(6), 0U);
    EXPECT_EQ(byChan[1].CallerID, QStringLiteral("8001"));
    EXPECT_EQ(byChan[1].DTMF, QStringLiteral("555"));
    EXPECT_EQ(byChan[1].CNote, QStringLiteral("VIP"));
    EXPECT_EQ(byChan[2].CallType, kCallOutbound);
    EXPECT_EQ(byChan[4].CallType, kCallUnknown);
    for (const auto &[chanNo, r] : byChan) {
        EXPECT_GE(secondsOfTimeText(r.DuringTime).value_or(-1), 3) << chanNo;
        expectRecordingMatches(fileOf(r), r);
    }
}

TEST_F(EndToEnd, HostileNumbersAndLineNamesStayInsideTheDayFolder)
{
    const QString systemIni = QStringLiteral("[RecInfo]\nFileNameRule=1\n[MsgServer]\nRunEnable=1\n"
                                             "LocalIP=127.0.0.1\nLocalPort=%1\n")
                                  .arg(clientServerPort() + 1);
    const QString linePro = QString::fromUtf8("[Line1]\nLineName=../x\nRecordStartMode=4\n"
                                              "AuthCode=77\n"
                                              "[Line2]\nLineName=a/b\n"
                                              "[Line3]\nLineName=销售.1\n");
    start({"channels=3"}, systemIni, linePro);
    QProcess client;
    client.start(qEnvironmentVariable("LS_BIN_DIR") + QStringLiteral("/chanpub-client"),
                 {QStringLiteral("127.0.0.1:%1").arg(clientServerPort() + 1)});
    ASSERT_TRUE(client.waitForStarted(5000));
    tell(client, "login 0 77\n");
    ASSERT_TRUE(pumpUntil([&] { return !chan(0).ClientIP.isEmpty(); }, 10000));
    tell(client, "start 0\n");
    send("1:1 offhook");
    send("1:1 digits *#9 50");
    send("1:2 ring 1");
    send("1:2 fsk 13800138000");
    send("1:2 offhook");
    ASSERT_TRUE(pumpUntil([&] { return recording(0) && recording(1) && recording(2); }, 10000));
    pumpFor(3200);
    tell(client, "details-stop 0 callee=../x note=电话\n");
    send("1:1 onhook");
    send("1:2 onhook");
    ASSERT_TRUE(pumpUntil([&] { return !recording(0) && !recording(1) && !recording(2); }, 10000));
    tell(client, "quit\n");
    client.waitForFinished(3000);

    std::map<int, QString> names;
    for (const ACallLogInfo &r : records()) {
        EXPECT_EQ(r.WaveFilePath.count(QLatin1Char('\\')), 1) << r.WaveFilePath.toStdString();
        const QFileInfo f(fileOf(r));
        EXPECT_TRUE(f.exists()) << r.WaveFilePath.toStdString();
        // The folder of the recording's start day (a run may pass midnight).
        const QString day =
            QDir::cleanPath(home.filePath(QStringLiteral("data")) + QLatin1Char('/') +
                            QString(r.StartDate).remove(QLatin1Char('-')));
        EXPECT_EQ(QDir::cleanPath(f.absolutePath()), day);
        expectRecordingMatches(fileOf(r), r);
        names[r.Chan] = f.fileName();
    }
    ASSERT_EQ(names.size(), 3U);
    EXPECT_TRUE(names[1].startsWith(QStringLiteral("___x_"))) << names[1].toStdString();
    EXPECT_TRUE(names[1].endsWith(QStringLiteral("_O____x.WAV"))) << names[1].toStdString();
    EXPECT_TRUE(names[2].startsWith(QStringLiteral("a_b_"))) << names[2].toStdString();
    EXPECT_TRUE(names[2].endsWith(QStringLiteral("_O_x#9.WAV"))) << names[2].toStdString();
    EXPECT_TRUE(names[3].startsWith(QString::fromUtf8("销售_1_"))) << names[3].toStdString();
    EXPECT_TRUE(names[3].endsWith(QStringLiteral("_I_13800138000.WAV"))) << names[3].toStdString();
}
