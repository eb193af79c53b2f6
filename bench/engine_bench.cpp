// The recording engine under load: 240 lines (30 emulated boxes of 8) in voltage
// control, calls starting and ending at random for a minute, through the real
// device library, engine and call log. Reports, as median and 99th percentile:
// off-hook sent by the box to recording file open, on-hook sent to call record
// committed; the engine tick's wall time and its share of one CPU; and whether
// any call was lost.
//
//   engine_bench [--seconds N=60] [--lines N=240]
#include "config/operation_log.h"
#include "config/system_settings.h"
#include "engine/async_call_log.h"
#include "engine/library_ports.h"
#include "engine/recording_engine.h"
#include "store/call_log_store.h"
#include "vbxsim_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <unistd.h>

using namespace ls;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// Measures CPU time of the calling thread only, so the tick's share leaves out the call log's
// worker thread and any library threads.
double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

void report(const char *what, std::vector<double> v)
{
    if (v.empty()) {
        std::printf("%-36s no samples\n", what);
        return;
    }
    std::sort(v.begin(), v.end());
    // Picks the nearest rank by truncation: with 101 samples the median is index 50 and p99 is
    // index 99.
    const auto at = [&](double q) { return v[static_cast<size_t>(q * (v.size() - 1))]; };
    std::printf("%-36s n=%zu median %.1f ms  p99 %.1f ms  max %.1f ms\n", what, v.size(), at(0.5),
                at(0.99), v.back());
}

// The call log port with the time of each insert and of each commit taken (it
// runs on the asynchronous port's worker thread).
class TimedCallLog : public CallLogPort {
public:
    explicit TimedCallLog(CallLogPort &inner) : inner_(inner) {}
    // Times the inner insert and records the line index and commit moment. The mutex guards both
    // vectors, because the main loop reads them while this runs on the worker thread.
    bool insert(const ACallLogInfo &record) override
    {
        const auto t0 = Clock::now();
        const bool ok = inner_.insert(record);
        const auto t1 = Clock::now();
        std::lock_guard lock(mutex);
        times.push_back(ms(t1 - t0));
        commits.emplace_back(record.Chan - 1, t1);
        return ok;
    }
    int deleteOldest(int count, int *records) override
    {
        return inner_.deleteOldest(count, records);
    }
    std::mutex mutex;
    std::vector<double> times;
    std::vector<std::pair<int, Clock::time_point>> commits;

private:
    CallLogPort &inner_;
};

struct Line {
    // Holds the state the line was last told to take; it flips as each hook event is sent.
    bool offhook = false;
    Clock::time_point sentAt{};
    // Marks the earliest time this line sends its next hook event.
    Clock::time_point nextAt{};
    // These flags are set between sending an event and the engine's state following it, and no new
    // event is sent for the line meanwhile.
    bool awaitingStart = false;
    bool awaitingEnd = false;
    std::deque<Clock::time_point> endsSent; // on-hooks whose record is not committed yet
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int seconds = 60;
    int lines = 240;
    // Flags are read in pairs. --lines is clamped to 8 to 240, then rounded down to whole boxes of
    // 8, so 100 gives 12 boxes and 96 lines.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--lines") == 0)
            lines = std::clamp(std::atoi(argv[i + 1]), 8, 240);
    }
    if (std::getenv("LS_BIN_DIR") == nullptr)
        setenv("LS_BIN_DIR", qPrintable(QCoreApplication::applicationDirPath()), 1);
    operationLog().setLevelFilter(4);

    const int boxes = lines / 8;
    vbxsim::testing::VbxSimProcess sim;
    if (!sim.start({"--boxes", std::to_string(boxes)})) {
        std::fprintf(stderr, "vbxsim: %s\n", sim.error().c_str());
        return 1;
    }
    QTemporaryDir home;
    // Builds the library configuration: a local port that varies with the process ID, then one
    // entry per simulated box with 8 channels.
    QString lib = QStringLiteral("[LocalIP]\nIP=127.0.0.1\nPort=%1\n[Network]\nConnMode=1\n"
                                 "Count=%2\n")
                      .arg(25500 + static_cast<int>(::getpid() % 100))
                      .arg(boxes);
    for (const auto &b : sim.boxes())
        lib += QStringLiteral("IP%1=127.0.0.1\nPort%1=%2\nBoard%1ChanCount=8\n")
                   .arg(b.index)
                   .arg(b.port);
    QFile f(home.filePath(QStringLiteral("libvbx.ini")));
    f.open(QIODevice::WriteOnly);
    f.write(lib.toUtf8());
    f.close();
    QDir(home.path()).mkpath(QStringLiteral("system"));
    QDir(home.path()).mkpath(QStringLiteral("data"));

    SystemSettings settings;
    settings.setPaths(home.filePath(QStringLiteral("system/system.ini")), QString());
    auto tables = std::make_unique<ChannelTables>();
    VbxDevicePort device;
    ChanpubClientPort clients;
    CallLogStore store(home.path());
    StoreCallLogPort storePort(store);
    TimedCallLog timedLog(storePort);
    AsyncCallLogPort callLog(timedLog);
    StatvfsDiskSpace disk;
    AlertPort alerts;
    RecordingEngine engine(*tables, settings, device, clients, callLog, disk, alerts, home.path());
    engine.initDevice({home.filePath(QStringLiteral("libvbx.ini")),
                       home.filePath(QStringLiteral("system/linepro.ini")),
                       home.filePath(QStringLiteral("system/devpro.ini"))});
    // Ticks the engine until every box reports connected, giving up after 20 s.
    const auto loginDeadline = Clock::now() + std::chrono::seconds(20);
    for (;;) {
        engine.RunEngineTick();
        int connected = 0;
        for (int b = 0; b < tables->boardCount; ++b)
            connected += tables->boards[static_cast<size_t>(b)].Connected ? 1 : 0;
        if (connected == boxes)
            break;
        if (Clock::now() > loginDeadline) {
            std::fprintf(stderr, "only %d of %d boxes logged in\n", connected, boxes);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    // The fixed seed makes runs draw the same call and idle lengths: calls last 4 to 12 s and idle
    // gaps 0.5 to 8 s. Each line's first call waits one idle gap, so the lines do not all go
    // off-hook together.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> callMs(4000, 12000);
    std::uniform_int_distribution<int> idleMs(500, 8000);
    std::vector<Line> state(static_cast<size_t>(tables->chanCount));
    const auto start = Clock::now();
    for (Line &l : state)
        l.nextAt = start + std::chrono::milliseconds(idleMs(rng));
    std::vector<double> startLatency, endLatency, tickWall;
    double tickCpu = 0;
    int calls = 0, recorded = 0;
    const auto end = start + std::chrono::seconds(seconds);
    auto nextTick = start;
    bool stopping = false;
    // The box's line events leave at their own moments, not in step with the
    // engine's tick: the loop looks at the lines every millisecond and ticks
    // every 50 ms, so an event waits for the next tick as it would in use.
    while (true) {
        const auto now = Clock::now();
        // After the run time no new calls start, but lines already in a call still hang up.
        if (!stopping && now >= end)
            stopping = true;
        for (int n = 0; n < tables->chanCount; ++n) {
            Line &l = state[static_cast<size_t>(n)];
            if (l.awaitingStart || l.awaitingEnd || now < l.nextAt)
                continue;
            if (!l.offhook && stopping)
                continue;
            const std::string target = std::to_string(n / 8 + 1) + ":" + std::to_string(n % 8);
            sim.send(target + (l.offhook ? " onhook" : " offhook"));
            l.sentAt = Clock::now();
            if (l.offhook) {
                l.awaitingEnd = true;
            } else {
                l.awaitingStart = true;
                ++calls;
            }
            l.offhook = !l.offhook;
        }
        // Between ticks the loop sleeps at most 1 ms, so it keeps checking the lines.
        if (Clock::now() < nextTick) {
            std::this_thread::sleep_until(std::min(nextTick, Clock::now() + 1ms));
            continue;
        }
        // Keeps a fixed 50 ms schedule: a late tick does not shift the later ones, and if the loop
        // falls behind, ticks run back to back until it catches up.
        nextTick += 50ms;
        const double cpu0 = threadCpuSeconds();
        const auto before = Clock::now();
        engine.RunEngineTick();
        tickCpu += threadCpuSeconds() - cpu0;
        const auto after = Clock::now();
        tickWall.push_back(ms(after - before));
        for (int n = 0; n < tables->chanCount; ++n) {
            Line &l = state[static_cast<size_t>(n)];
            const AChanInfo &c = tables->chans[static_cast<size_t>(n)];
            // Latency counts from sending the event to the tick that sees the new state, so it
            // includes the wait for that tick, up to 50 ms.
            if (l.awaitingStart && c.RecState == kRecRecording) {
                startLatency.push_back(ms(after - l.sentAt));
                l.awaitingStart = false;
                ++recorded;
                l.nextAt = after + std::chrono::milliseconds(callMs(rng));
            } else if (l.awaitingEnd && c.RecState == kRecIdle) {
                // The on-hook's send time waits in a per-line queue until the commit of its record
                // arrives.
                l.endsSent.push_back(l.sentAt);
                l.awaitingEnd = false;
                l.nextAt = after + std::chrono::milliseconds(idleMs(rng));
            }
        }
        {
            std::lock_guard lock(timedLog.mutex);
            // Commits are matched to on-hooks first in, first out, per line; a commit with no
            // on-hook waiting adds no sample.
            for (const auto &[n, at] : timedLog.commits) {
                Line &l = state[static_cast<size_t>(n)];
                if (!l.endsSent.empty()) {
                    endLatency.push_back(ms(at - l.endsSent.front()));
                    l.endsSent.pop_front();
                }
            }
            timedLog.commits.clear();
        }
        // The run ends only after the stop time, once every line is on-hook with nothing awaited
        // and every record sent has been seen committed.
        bool busy = false;
        for (const Line &l : state)
            busy = busy || l.offhook || l.awaitingStart || l.awaitingEnd || !l.endsSent.empty();
        if (stopping && !busy)
            break;
    }
    // Wall time includes the wind-down after the stop time, and the CPU share below divides by it.
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    engine.shutdown();
    sim.stop();

    // Counts the rows the store actually holds, which is the final check for lost calls.
    const int stored = store.CountCallLogs(store.callLogPath(), true, true);
    std::printf("engine_bench: %d lines, %.0f s, %d calls\n", tables->chanCount, wall, calls);
    report("off-hook to recording file open", startLatency);
    report("on-hook to call record committed", endLatency);
    report("engine tick, wall time", tickWall);
    report("call record insert (worker thread)", timedLog.times);
    std::printf("%-36s %.2f %% of one CPU\n", "engine tick", 100.0 * tickCpu / wall);
    std::printf("%-36s %d calls, %d recordings, %d records stored%s\n", "calls lost?", calls,
                recorded, stored,
                (stored == calls && recorded == calls) ? " (none lost)" : " (LOST)");
    // Exits with code 2 when the store holds a different number of records than calls started.
    return stored == calls ? 0 : 2;
}
