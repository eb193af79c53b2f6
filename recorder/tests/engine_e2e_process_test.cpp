// The program itself: linescribe --headless on a fresh program folder against
// vbxsim. SIGTERM mid-call closes and stores every recording; after SIGKILL
// mid-call the next start repairs the file and stores its record; a second
// recorder on this machine is refused, whatever its folder.
#include "engine_e2e.h"

#include <QCoreApplication>
#include <QProcess>

#include <csignal>

using namespace ls;
using namespace ls::testing;

namespace {

// Runs the linescribe program itself on a fresh home. The emulator stays up while the program is
// restarted within a test.
class ProgramRun : public ::testing::Test {
protected:
    void TearDown() override
    {
        // A program still running at the end is killed, so a failed test leaves no recorder
        // behind.
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(5000);
        }
        sim.stop();
    }

    // Starts the emulator with one box of the given channel count and writes a libvbx.ini that
    // points at it.
    void startSim(int channels)
    {
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(sim.start({"--box", "channels=" + std::to_string(channels)})) << sim.error();
        const auto &b = sim.boxes().at(0);
        writeFile(home.filePath(QStringLiteral("libvbx.ini")),
                  QStringLiteral("[LocalIP]\nIP=127.0.0.1\nPort=%1\n[Network]\nConnMode=1\n"
                                 "Count=1\nIP1=127.0.0.1\nPort1=%2\nBoard1ChanCount=%3\n")
                      .arg(localPortBase())
                      .arg(b.port)
                      .arg(b.channels));
    }
    QString program() const
    {
        // LS_BIN_DIR names the folder of the built programs. If it is unset, the path becomes just
        // /linescribe.
        return qEnvironmentVariable("LS_BIN_DIR") + QStringLiteral("/linescribe");
    }
    // The test's own recorder instance, so recorders of other tests running at
    // the same time on this machine do not refuse it.
    static QProcessEnvironment instanceEnvironment()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With the process id appended, pid 4321 gives e2e-process-4321, so each test process has
        // its own instance name.
        env.insert(QStringLiteral("LINESCRIBE_INSTANCE"),
                   QStringLiteral("e2e-process-%1").arg(QCoreApplication::applicationPid()));
        return env;
    }
    void startProgram()
    {
        // errors is cleared so that log waits count only this run's output.
        errors.clear();
        app.setProcessEnvironment(instanceEnvironment());
        app.setProgram(program());
        app.setArguments({QStringLiteral("--headless"), QStringLiteral("--home"), home.path()});
        app.start();
        ASSERT_TRUE(app.waitForStarted(5000));
        ASSERT_TRUE(waitForLog(QString::fromUtf8("登录成功"), 15000)) << errors.toStdString();
    }
    // Each pass appends the new stderr to errors and counts occurrences, so a count of 2 waits for
    // a second matching line. Each wait for output is capped at 100 ms.
    bool waitForLog(const QString &text, int timeoutMs, int count = 1)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            errors += QString::fromUtf8(app.readAllStandardError());
            if (errors.count(text) >= count)
                return true;
            app.waitForReadyRead(100);
        }
        return false;
    }
    void send(const std::string &command) { ASSERT_TRUE(sim.sendAndSync(command)) << command; }
    QString fileOf(const ACallLogInfo &r) const
    {
        return home.filePath(QStringLiteral("data/") +
                             QString(r.WaveFilePath).replace(QLatin1Char('\\'), QLatin1Char('/')));
    }
    std::vector<ACallLogInfo> records() const
    {
        // The program keeps its call log at system/CallLog.dat under the home.
        return callRecords(home.filePath(QStringLiteral("system/CallLog.dat")));
    }

    vbxsim::testing::VbxSimProcess sim;
    QTemporaryDir home;
    QProcess app;
    QString errors;
};

} // namespace

TEST_F(ProgramRun, SigtermMidCallStoresEveryRecording)
{
    startSim(2);
    startProgram();

    // One recorder per machine, on this folder or any other, whatever its TMPDIR.
    QTemporaryDir otherHome;
    QTemporaryDir otherTemp;
    // The attempt is made on the running recorder's own folder and on an empty other folder. Both
    // use a different TMPDIR but the same instance name.
    for (const QString &folder : {home.path(), otherHome.path()}) {
        QProcess second;
        QProcessEnvironment env = instanceEnvironment();
        env.insert(QStringLiteral("TMPDIR"), otherTemp.path());
        second.setProcessEnvironment(env);
        second.start(program(), {QStringLiteral("--headless"), QStringLiteral("--home"), folder});
        ASSERT_TRUE(second.waitForFinished(15000));
        // A refused start exits with code 1, and its stderr names the home of the recorder already
        // running.
        EXPECT_EQ(second.exitCode(), 1);
        const QString said = QString::fromUtf8(second.readAllStandardError());
        EXPECT_TRUE(said.contains(QStringLiteral("already running on this machine")))
            << said.toStdString();
        EXPECT_TRUE(said.contains(home.path())) << said.toStdString();
    }
    // The refused recorder left the other folder alone.
    EXPECT_TRUE(QDir(otherHome.path()).isEmpty());

    send("1:0 offhook");
    send("1:1 offhook");
    // Two recording messages, one per line, show that both calls are being recorded.
    ASSERT_TRUE(waitForLog(QString::fromUtf8("正在录音"), 5000, 2)) << errors.toStdString();
    // After 3.5 s of recording, each stored duration should be at least 3 s.
    QThread::msleep(3500);
    // terminate sends SIGTERM. The program must then exit normally with code 0, with both records
    // stored.
    app.terminate();
    ASSERT_TRUE(app.waitForFinished(15000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);

    const std::vector<ACallLogInfo> rs = records();
    ASSERT_EQ(rs.size(), 2U);
    for (const ACallLogInfo &r : rs) {
        EXPECT_GE(secondsOfTimeText(r.DuringTime).value_or(-1), 3);
        expectRecordingMatches(fileOf(r), r);
    }
}

TEST(ProgramHelp, NamesTheOptionsAndTheEnvironment)
{
    QProcess help;
    help.start(qEnvironmentVariable("LS_BIN_DIR") + QStringLiteral("/linescribe"),
               {QStringLiteral("--help")});
    ASSERT_TRUE(help.waitForFinished(10000));
    EXPECT_EQ(help.exitCode(), 0);
    const QString text = QString::fromUtf8(help.readAllStandardOutput());
    // --help must exit with 0 and name each of these options and environment variables.
    for (const char *word :
         {"--home", "--headless", "-logon", "--instance", "LINESCRIBE_HOME", "LINESCRIBE_INSTANCE"})
        EXPECT_TRUE(text.contains(QLatin1String(word))) << word << "\n" << text.toStdString();
}

TEST_F(ProgramRun, SigkillMidCallIsRecoveredAtTheNextStart)
{
    startSim(1);
    startProgram();
    send("1:0 ring 1");
    send("1:0 offhook");
    ASSERT_TRUE(waitForLog(QString::fromUtf8("正在录音"), 5000)) << errors.toStdString();
    // 4 s of audio come before the kill, so the repaired file should hold at least 3 s.
    QThread::msleep(4000);
    ::kill(static_cast<pid_t>(app.processId()), SIGKILL);
    ASSERT_TRUE(app.waitForFinished(5000));
    // After SIGKILL, no record exists yet for the call that was in progress.
    EXPECT_TRUE(records().empty());

    startProgram();
    // The second start reports the interrupted recording on stderr. After SIGTERM, its record is
    // stored.
    EXPECT_TRUE(errors.contains(QStringLiteral("interrupted"))) << errors.toStdString();
    app.terminate();
    ASSERT_TRUE(app.waitForFinished(15000));

    const std::vector<ACallLogInfo> rs = records();
    ASSERT_EQ(rs.size(), 1U);
    // The stored record keeps the call's inbound type and its single ring.
    EXPECT_EQ(rs[0].CallType, kCallInbound);
    EXPECT_EQ(rs[0].Rings, 1);
    const WavInfo w = readWav(fileOf(rs[0]));
    ASSERT_TRUE(w.opened) << fileOf(rs[0]).toStdString();
    EXPECT_EQ(w.format & SF_FORMAT_SUBMASK, SF_FORMAT_ALAW);
    EXPECT_GE(w.seconds, 3.0);
    EXPECT_NEAR(w.seconds, secondsOfTimeText(rs[0].DuringTime).value_or(-1), 1.0);
}
