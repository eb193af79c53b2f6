// Runs the box emulator as a child process for tests.
//
//   vbxsim::testing::VbxSimProcess sim;
//   ASSERT_TRUE(sim.start({"--box", "serial=A1,channels=4"})) << sim.error();
//   int port = sim.port(1);                 // box 1's UDP port on 127.0.0.1
//   sim.send("1:0 ring 3");                 // a command on its standard input
//   auto line = sim.waitFor("login box=1", 5000);  // a notice it printed
//   sim.stop();                             // SIGTERM, bounded wait, then SIGKILL
//
// The binary is $LS_BIN_DIR/vbxsim (set by the test registration), or without
// that variable the vbxsim beside the running program. The
// emulator's standard error is passed through, so --verbose traces show in the
// test log.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vbxsim::testing {

struct SimBox {
    int index = 0; // 1-based
    std::string serial;
    std::string address;
    int port = 0;
    int channels = 0;
    int mode = 0;
};

class VbxSimProcess {
public:
    VbxSimProcess() = default;
    ~VbxSimProcess();
    VbxSimProcess(const VbxSimProcess &) = delete;
    VbxSimProcess &operator=(const VbxSimProcess &) = delete;

    // Starts the emulator and waits for its ready line. False (see error()) when
    // it cannot start, exits early, or is not ready in time.
    bool start(const std::vector<std::string> &args, int readyTimeoutMs = 10000);
    // Writes the script text to a temporary file (removed by the destructor) and
    // starts the emulator with --script FILE and the other arguments.
    bool startWithScript(const std::string &scriptText, std::vector<std::string> args = {},
                         int readyTimeoutMs = 10000);

    const std::vector<SimBox> &boxes() const { return boxes_; }
    // Port of box `index` (1-based), or 0 when there is no such box.
    int port(int index) const;
    const std::string &error() const { return error_; }
    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0; }

    // Sends one command line to the emulator's standard input.
    bool send(const std::string &commandLine);
    // Closes the emulator's standard input.
    void closeInput();
    // Waits for a notice line containing `text`, searching the lines after the
    // last one a wait returned; returns the line, or nothing after the time-out.
    std::optional<std::string> waitFor(const std::string &text, int timeoutMs);
    // Every notice line printed after the ready line so far.
    std::vector<std::string> lines() const;
    // Sends `command`, then "sync" with a fresh token, and waits until the
    // emulator has reached it: every command before it has been carried out.
    bool sendAndSync(const std::string &command, int timeoutMs = 5000);

    // Ends the emulator: SIGTERM, then SIGKILL when it has not ended within the
    // time. Returns its exit code, 128 + signal when killed, or -1 when it was not
    // running.
    int stop(int timeoutMs = 10000);
    // Waits for the emulator to end by itself; its exit code, or nothing when it
    // still runs after the time-out.
    std::optional<int> waitForExit(int timeoutMs);

    static std::string binaryPath();

private:
    void readLoop(int fd);
    std::optional<int> reap(int timeoutMs);

    pid_t pid_ = -1;
    int stdinFd_ = -1;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> lines_; // after "ready"
    bool ready_ = false;
    bool eof_ = false;
    size_t cursor_ = 0;
    int syncCounter_ = 0;
    std::vector<SimBox> boxes_;
    std::string error_;
    std::string scriptPath_;
    std::optional<int> exitCode_;
};

} // namespace vbxsim::testing
