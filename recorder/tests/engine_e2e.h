// End-to-end harness: the engine on the real device library and channel-state
// server, the box emulator (vbxsim) on 127.0.0.1, a real SQLite call log in a
// fresh program folder, and libsndfile to look at the recordings.
#pragma once

#include "config/system_settings.h"
#include "engine/library_ports.h"
#include "engine/recording_engine.h"
#include "engine_fakes.h"
#include "store/call_log_sql.h"
#include "store/call_log_store.h"
#include "vbxsim_process.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <functional>
#include <unistd.h>

namespace ls::testing {

// The device library's first local port: within this developer's range, spread
// by process so parallel test processes probe different ports first, and clear
// of the channel-state server's test ports (25900 and up).
inline int localPortBase()
{
    // pid % 40 gives 0 to 39, and each step is 20 ports, so bases run from 25000 to 25780. For
    // example, process id 12345 starts at 25000 + 25 × 20 = 25500.
    return 25000 + static_cast<int>(::getpid() % 40) * 20;
}

inline void writeFile(const QString &path, const QString &text)
{
    // The parent folder is made first, so files under system/ can be written into a fresh home. An
    // empty text leaves an empty file. ASSERT_TRUE here ends only this helper.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
}

// It stays at opened false with zeros when libsndfile cannot open the file.
struct WavInfo {
    bool opened = false;
    int format = 0;
    int sampleRate = 0;
    double seconds = 0;
};

inline WavInfo readWav(const QString &path)
{
    WavInfo w;
    SF_INFO info{};
    // QFile::encodeName gives the path in the file system's encoding for the C library.
    SNDFILE *f = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (f == nullptr)
        return w;
    w.opened = true;
    w.format = info.format;
    w.sampleRate = info.samplerate;
    // Length is frames over sample rate: 32000 frames at 8000 Hz is 4.0 s. A zero rate gives 0
    // rather than dividing by zero.
    w.seconds = info.samplerate > 0 ? static_cast<double>(info.frames) / info.samplerate : 0;
    sf_close(f);
    return w;
}

// Checks a recording against its call record: a WAV file libsndfile opens, A-law
// at 8 kHz, as long as the record says (within a second).
inline void expectRecordingMatches(const QString &path, const ACallLogInfo &r)
{
    const WavInfo w = readWav(path);
    // If the file does not open, the check stops here, so the format lines never read a zeroed
    // WavInfo.
    ASSERT_TRUE(w.opened) << path.toStdString();
    // SF_FORMAT_SUBMASK keeps only the encoding bits, so the container type plays no part in the
    // comparison.
    EXPECT_EQ(w.format & SF_FORMAT_SUBMASK, SF_FORMAT_ALAW) << path.toStdString();
    EXPECT_EQ(w.sampleRate, 8000);
    // An unreadable duration becomes -1, which is more than a second from any real length and so
    // fails.
    EXPECT_NEAR(w.seconds, secondsOfTimeText(r.DuringTime).value_or(-1), 1.0) << path.toStdString();
}

// Rows of the call log, oldest first.
inline std::vector<ACallLogInfo> callRecords(const QString &callLogPath)
{
    std::vector<ACallLogInfo> out;
    // The call log is opened read-only. If it cannot be opened, the result is empty, the same as a
    // log with no rows.
    DbConnection db(callLogPath, DbMode::ReadOnly, false);
    if (!db.isOpen())
        return out;
    QSqlQuery q(db.database());
    q.exec(QStringLiteral("Select ") + QString(sql::kColumns) +
           QStringLiteral(" from CallLogTable order by ID"));
    while (q.next())
        out.push_back(store_detail::recordFromRow(q, false));
    return out;
}

class EndToEnd : public ::testing::Test {
protected:
    // The engine shuts down before the emulator stops. The captured log lines are printed only
    // when the test has failed.
    void TearDown() override
    {
        if (engine)
            engine->shutdown();
        sim.stop();
        if (HasFailure()) {
            for (const ALogInfo &l : log.lines)
                std::fprintf(stderr, "log: %s %s\n", qPrintable(l.Time), qPrintable(l.Message));
        }
    }

    // Starts vbxsim with `boxes` (each a --box SPEC) and the engine on them.
    void start(const std::vector<std::string> &boxes, const QString &systemIni = QString(),
               const QString &linePro = QString())
    {
        ASSERT_TRUE(home.isValid());
        // Each spec becomes a --box flag followed by its value, so "channels=4" gives --box
        // channels=4.
        std::vector<std::string> args;
        for (const std::string &b : boxes) {
            args.push_back("--box");
            args.push_back(b);
        }
        ASSERT_TRUE(sim.start(args)) << sim.error();
        // libvbx.ini holds the local address and port base, then one numbered block per emulated
        // box with its port and channel count. Count is the number of boxes.
        QString lib = QStringLiteral("[LocalIP]\nIP=127.0.0.1\nPort=%1\n[Network]\nConnMode=1\n"
                                     "Count=%2\n")
                          .arg(localPortBase())
                          .arg(sim.boxes().size());
        for (const auto &b : sim.boxes())
            lib += QStringLiteral("IP%1=127.0.0.1\nPort%1=%2\nBoard%1ChanCount=%3\n")
                       .arg(b.index)
                       .arg(b.port)
                       .arg(b.channels);
        writeFile(home.filePath(QStringLiteral("libvbx.ini")), lib);
        writeFile(home.filePath(QStringLiteral("system/system.ini")), systemIni);
        writeFile(home.filePath(QStringLiteral("system/linepro.ini")), linePro);
        // The data folder is created under the home before the engine starts.
        QDir(home.path()).mkpath(QStringLiteral("data"));
        settings.setPaths(home.filePath(QStringLiteral("system/system.ini")), QString());
        settings.load();
        // store and callLog are owned here and handed to the engine. engine is declared last, so
        // it is destroyed before them.
        store = std::make_unique<CallLogStore>(home.path());
        callLog = std::make_unique<StoreCallLogPort>(*store);
        engine = std::make_unique<RecordingEngine>(*tables, settings, device, clients, *callLog,
                                                   disk, alerts, home.path());
        ASSERT_TRUE(engine->initDevice({home.filePath(QStringLiteral("libvbx.ini")),
                                        home.filePath(QStringLiteral("system/linepro.ini")),
                                        home.filePath(QStringLiteral("system/devpro.ini"))}));
        engine->setUpClientServer();
        // The engine's tick is pumped until every board reports Connected. Requiring boardCount
        // above 0 keeps an empty table from passing at once.
        ASSERT_TRUE(pumpUntil(
            [&] {
                for (int b = 0; b < tables->boardCount; ++b) {
                    if (!tables->boards[static_cast<size_t>(b)].Connected)
                        return false;
                }
                return tables->boardCount > 0;
            },
            10000))
            << "boxes did not log in";
    }

    // Runs the engine's tick every 50 ms until `done` or the time-out.
    bool pumpUntil(const std::function<bool()> &done, int timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            // The tick runs before each check, so done always sees the state after at least one
            // tick.
            engine->RunEngineTick();
            if (done())
                return true;
            QThread::msleep(50);
        }
        // False means the time-out passed while done never became true.
        return false;
    }
    void pumpFor(int ms)
    {
        // A condition that is never true keeps the tick running for the whole period.
        pumpUntil([] { return false; }, ms);
    }
    // A failed ASSERT ends only send. The test carries on, but gtest records the failure.
    void send(const std::string &command) { ASSERT_TRUE(sim.sendAndSync(command)) << command; }
    AChanInfo &chan(int n) { return tables->chans[static_cast<size_t>(n)]; }
    bool recording(int n) { return chan(n).RecState == kRecRecording; }
    std::vector<ACallLogInfo> records() { return callRecords(store->callLogPath()); }
    QString fileOf(const ACallLogInfo &r) const
    {
        // WaveFilePath is relative to data and uses backslashes, so day\name.WAV becomes
        // home/data/day/name.WAV.
        return home.filePath(QStringLiteral("data/") +
                             QString(r.WaveFilePath).replace(QLatin1Char('\\'), QLatin1Char('/')));
    }

    // Declared first, log outlives every other member of the fixture.
    LogCapture log;
    vbxsim::testing::VbxSimProcess sim;
    QTemporaryDir home;
    std::unique_ptr<ChannelTables> tables = std::make_unique<ChannelTables>();
    SystemSettings settings;
    VbxDevicePort device;
    ChanpubClientPort clients;
    StatvfsDiskSpace disk;
    AlertPort alerts;
    std::unique_ptr<CallLogStore> store;
    std::unique_ptr<StoreCallLogPort> callLog;
    std::unique_ptr<RecordingEngine> engine;
};

} // namespace ls::testing
