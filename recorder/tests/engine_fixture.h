// The engine as a test sets it up: a program folder in a temporary directory, a
// stepped clock, the stand-in device and channel-state server, and either the
// in-memory call log or the real call log store. `Disk` is the free-space port:
// FakeDisk's chosen figures, or StatvfsDiskSpace measuring real disks.
#pragma once

#include "engine_fakes.h"

#include "clock.h"
#include "config/system_settings.h"
#include "engine/library_ports.h"
#include "engine/recording_engine.h"
#include "store/call_log_store.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace ls::testing {

inline QString q(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Captured lines holding `text`, at `level` (any level with 0).
inline int countLines(const LogCapture &log, const QString &text, int level = 0)
{
    int n = 0;
    for (const ALogInfo &l : log.lines)
        n += l.Message.contains(text) && (level == 0 || l.Level.toInt() == level) ? 1 : 0;
    return n;
}

template <class Disk = FakeDisk> class EngineFixture : public ::testing::Test {
protected:
    // The program folder with its system and data folders; no engine yet.
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        QDir(home.path()).mkpath(QStringLiteral("system"));
        QDir(home.path()).mkpath(QStringLiteral("data"));
        settings.setPaths(home.filePath(QStringLiteral("system/system.ini")), QString());
        operationLog().setLevelFilter(LogInformation);
        setClock(&clock);
    }
    void TearDown() override
    {
        engine.reset();
        setClock(nullptr);
    }

    TableFiles files() const
    {
        return {home.filePath(QStringLiteral("libvbx.ini")),
                home.filePath(QStringLiteral("system/linepro.ini")),
                home.filePath(QStringLiteral("system/devpro.ini"))};
    }
    // A new engine on `tables`, storing its records through `port`, its device
    // set up.
    void makeEngine(CallLogPort &port)
    {
        engine = std::make_unique<RecordingEngine>(*tables, settings, device, clients, port, disk,
                                                   alerts, home.path());
        ASSERT_TRUE(engine->initDevice(files()));
    }
    // The engine storing its records in the real call log store of the program
    // folder.
    void makeEngineWithStore()
    {
        store = std::make_unique<CallLogStore>(home.path());
        store->setBusyTimeoutMs(200);
        storePort = std::make_unique<StoreCallLogPort>(*store);
        makeEngine(*storePort);
    }
    // A stored record of a 10 s call on line 1 on 2024-01-01 at `time`.
    void addRecord(const char *time, int callType, const QString &wavePath, int lockFlag = 0)
    {
        ACallLogInfo r;
        r.Chan = 1;
        r.StartDate = QStringLiteral("2024-01-01");
        r.StartTime = QString::fromLatin1(time);
        r.DuringTime = QStringLiteral("00:00:10");
        r.CallType = callType;
        r.WaveFilePath = wavePath;
        r.VIFlag = lockFlag;
        ASSERT_EQ(store->InsertCallLog(r), 0);
    }
    // Rows in the store's call log.
    int rows() { return store->CountCallLogs(store->callLogPath(), true, true); }
    // A call of `seconds` on channel `n`; the path it was recorded to, or empty.
    QString call(int n, double seconds)
    {
        const size_t before = device.started.size();
        device.push(50, n);
        engine->RunEngineTick();
        clock.advanceSeconds(seconds);
        device.push(51, n);
        engine->RunEngineTick();
        return device.started.size() > before ? device.started.back().second : QString();
    }

    QTemporaryDir home;
    ManualClock clock{encodeDate(2024, 5, 6) + encodeTime(10, 0, 0)};
    SystemSettings settings;
    std::unique_ptr<ChannelTables> tables = std::make_unique<ChannelTables>();
    FakeDevice device;
    FakeClients clients;
    FakeCallLog callLog;
    Disk disk;
    CountingAlerts alerts;
    std::unique_ptr<CallLogStore> store;
    std::unique_ptr<StoreCallLogPort> storePort;
    std::unique_ptr<RecordingEngine> engine;
    LogCapture log;
};

// The engine on the in-memory call log, with the steps a test takes: ticks, the
// stepped clock, device events and digits.
class EngineTest : public EngineFixture<> {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        if (!HasFatalFailure())
            makeEngine();
    }

    void makeEngine() { EngineFixture::makeEngine(callLog); }
    AChanInfo &chan(int n) { return tables->chans[static_cast<size_t>(n)]; }
    void setMode(int n, int mode)
    {
        chan(n).LinePro.RecordStartMode = mode;
        chan(n).StartMode = mode;
    }
    void tick() { engine->RunEngineTick(); }
    void after(double seconds)
    {
        clock.advanceSeconds(seconds);
        tick();
    }
    void event(int code, int n, int p1 = 0)
    {
        device.push(code, n, p1);
        tick();
    }
    void digits(int n, const char *keys)
    {
        for (const char *k = keys; *k; ++k)
            event(8, n, *k);
    }
    // What the engine has done so far, and since then as "start" (a recording),
    // "stop" (the library's recording ended) and "store" (a call record), joined
    // by "+" in that order.
    struct Done {
        size_t started, terminated, stored;
    };
    Done done() const
    {
        return {device.started.size(), device.terminated.size(), callLog.records.size()};
    }
    std::string doneSince(const Done &before) const
    {
        const Done now = done();
        std::string out;
        const auto add = [&](bool happened, const char *what) {
            if (happened)
                out += (out.empty() ? "" : "+") + std::string(what);
        };
        add(now.started > before.started, "start");
        add(now.terminated > before.terminated, "stop");
        add(now.stored > before.stored, "store");
        return out;
    }
    QString recordedPath() const
    {
        return device.started.empty() ? QString() : device.started.back().second;
    }
    QString stored(const ACallLogInfo &r) const
    {
        return home.filePath(QStringLiteral("data/") +
                             QString(r.WaveFilePath).replace(QLatin1Char('\\'), QLatin1Char('/')));
    }
};

// A desktop client's command: its type, and the caller number and note when given.
inline ClientMessage command(int channel, int type, const char *caller, const char *note)
{
    ClientMessage m;
    m.channel = channel;
    m.payload = QByteArray(256, '\0');
    m.payload[0] = static_cast<char>(type);
    if (caller) {
        m.payload[10] = 1;
        std::memcpy(m.payload.data() + 11, caller, std::strlen(caller));
    }
    if (note) {
        m.payload[90] = 1;
        std::memcpy(m.payload.data() + 91, note, std::strlen(note));
    }
    m.length = 256;
    return m;
}

} // namespace ls::testing
