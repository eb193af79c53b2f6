// The emulator's call log: one line per call its lines made, whether or not a PC
// is logged in to hear them.
#include "vbxsim_process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

using vbxsim::testing::VbxSimProcess;

namespace {

// Wall-clock time, because the log's start times are compared against it.
int64_t wallMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

struct LoggedCall {
    long long start = 0;
    long long duration = 0;
    std::string end;
};

// The calls of the log by "box:line".
std::map<std::string, LoggedCall> readCalls(const std::string &path, int &lines)
{
    // lines counts every line read, while calls keeps only lines where all five fields parse. A
    // later entry for the same box:line replaces an earlier one. %15s fits end[16].
    std::map<std::string, LoggedCall> calls;
    std::ifstream in(path);
    std::string text;
    lines = 0;
    while (std::getline(in, text)) {
        ++lines;
        int box = 0;
        int line = 0;
        LoggedCall call;
        char end[16] = {};
        if (std::sscanf(text.c_str(), "call box=%d line=%d start=%lld duration=%lld end=%15s", &box,
                        &line, &call.start, &call.duration, end) == 5) {
            call.end = end;
            calls[std::to_string(box) + ":" + std::to_string(line)] = call;
        }
    }
    return calls;
}

} // namespace

TEST(VbxSimCallLog, OneLinePerCallWithItsStartDurationAndEnd)
{
    std::string path = ::testing::TempDir() + "vbxsim_calls_XXXXXX";
    const int fd = mkstemp(path.data());
    ASSERT_GE(fd, 0);
    close(fd);
    const int64_t before = wallMs();
    VbxSimProcess sim;
    ASSERT_TRUE(sim.start({"--boxes", "2", "--call-log", path})) << sim.error();
    ASSERT_TRUE(sim.sendAndSync("1:0 offhook"));
    // A second off-hook on an off-hook line must not start a new log line.
    ASSERT_TRUE(sim.sendAndSync("1:0 offhook")); // already off-hook: the same call
    ASSERT_TRUE(sim.sendAndSync("2:7 ring 1"));
    ASSERT_TRUE(sim.sendAndSync("2:7 offhook"));
    ASSERT_TRUE(sim.sendAndSync("1:3 onhook")); // no call on that line
    ASSERT_TRUE(sim.sendAndSync("1:1 offhook"));
    ASSERT_TRUE(sim.sendAndSync("1:1 offline"));
    // The delayed on-hook gives call 1:0 a duration of at least 300 ms.
    ASSERT_TRUE(sim.send("+0.3 1:0 onhook"));
    ASSERT_TRUE(sim.send("+0.3 sync ended"));
    ASSERT_TRUE(sim.waitFor("sync token=ended", 5000));
    const int64_t after = wallMs();
    EXPECT_EQ(0, sim.stop()); // 2:7 is still off-hook

    int lines = 0;
    const std::map<std::string, LoggedCall> calls = readCalls(path, lines);
    unlink(path.c_str());
    // Three calls: 1:0 ended on-hook, 1:1 went offline, and 2:7 was still running at exit. The
    // on-hook on 1:3 had no call, so it logs nothing.
    EXPECT_EQ(3, lines);
    ASSERT_EQ(3u, calls.size());
    const struct {
        const char *line;
        const char *end;
        long long minDuration;
    } expected[] = {{"1:0", "onhook", 300}, {"1:1", "offline", 0}, {"2:7", "exit", 0}};
    for (const auto &e : expected) {
        ASSERT_TRUE(calls.count(e.line)) << e.line;
        const LoggedCall &call = calls.at(e.line);
        EXPECT_EQ(e.end, call.end) << e.line;
        EXPECT_GE(call.start, before) << e.line;
        EXPECT_LE(call.start, after) << e.line;
        EXPECT_GE(call.duration, e.minDuration) << e.line;
        EXPECT_LE(call.start + call.duration, after + 10000) << e.line;
    }
}

TEST(VbxSimCallLog, AFileThatCannotBeWrittenIsRefused)
{
    VbxSimProcess sim;
    // The emulator exits with 1 before "ready", so start fails and stop returns that code.
    EXPECT_FALSE(sim.start({"--call-log", "/nonexistent/folder/calls.txt"}));
    EXPECT_EQ(1, sim.stop());
}
