/*
 * Runs the emulator binary as a child process with pipes on its standard input and output. A
 * reader thread splits the output into lines: before "ready" it parses "box ..." lines into
 * boxes_, and after "ready" it keeps every line in lines_. start waits on the condition variable
 * for ready or end of output. waitFor scans from cursor_, so successive waits move forward through
 * the output, and sendAndSync uses the emulator's sync notice to learn that earlier commands have
 * run. stop and waitForExit reap the child, close its input and join the reader; mutex_ guards the
 * fields shared with that thread.
 */
#include "vbxsim_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace vbxsim::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Value of `key=` in a notice line.
std::string field(const std::string &line, const std::string &key)
{
    // The leading space stops a key matching the tail of another word. In "box index=1 port=5000
    // channels=4", port gives "5000". The value runs to the next space or the end, and a missing
    // key gives an empty string, which atoi reads as 0.
    const std::string probe = " " + key + "=";
    const size_t at = line.find(probe);
    if (at == std::string::npos) {
        return {};
    }
    const size_t start = at + probe.size();
    return line.substr(start, line.find(' ', start) - start);
}

} // namespace

std::string VbxSimProcess::binaryPath()
{
    if (const char *dir = std::getenv("LS_BIN_DIR")) {
        return std::string(dir) + "/vbxsim";
    }
    // Outside the tests (benchmarks): beside the running program.
    char exe[4096];
    // readlink does not add a terminator, so only n bytes are used. On failure the fallback "./x"
    // gives "./vbxsim".
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    const std::string path = n > 0 ? std::string(exe, static_cast<size_t>(n)) : "./x";
    return path.substr(0, path.rfind('/')) + "/vbxsim";
}

VbxSimProcess::~VbxSimProcess()
{
    // The child is ended before its script file is removed.
    stop();
    if (!scriptPath_.empty()) {
        unlink(scriptPath_.c_str());
    }
}

bool VbxSimProcess::startWithScript(const std::string &scriptText, std::vector<std::string> args,
                                    int readyTimeoutMs)
{
    const char *tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp != nullptr ? tmp : "/tmp") + "/vbxsim_script_XXXXXX";
    // mkstemp replaces the X's in path in place. The name is kept even if the write fails, so the
    // destructor still removes the file.
    const int fd = mkstemp(path.data());
    if (fd < 0) {
        error_ = std::string("cannot create a script file: ") + std::strerror(errno);
        return false;
    }
    scriptPath_ = path;
    // A short write counts as failure.
    const bool written =
        write(fd, scriptText.data(), scriptText.size()) == static_cast<ssize_t>(scriptText.size());
    close(fd);
    if (!written) {
        error_ = "cannot write the script file";
        return false;
    }
    args.push_back("--script");
    args.push_back(path);
    return start(args, readyTimeoutMs);
}

bool VbxSimProcess::start(const std::vector<std::string> &args, int readyTimeoutMs)
{
    if (running()) {
        error_ = "already running";
        return false;
    }
    int in[2];
    int out[2];
    // Close-on-exec on every end means the child keeps only the copies that dup2 puts on its
    // standard input and output. The child therefore holds no write end of its own output pipe,
    // and the reader sees end of output when it exits. Standard error is inherited.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    const std::string binary = binaryPath();
    std::vector<std::string> argStrings{binary};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char *> argv;
    // argv points into argStrings, which must outlive posix_spawn.
    for (std::string &s : argStrings) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const int rc = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's ends: then the reader gets end of output when the child exits,
    // and the child sees end of input when closeInput runs.
    close(in[0]);
    close(out[1]);
    if (rc != 0) {
        close(in[1]);
        close(out[0]);
        pid_ = -1;
        error_ = "cannot start " + binary + ": " + std::strerror(rc);
        return false;
    }
    stdinFd_ = in[1];
    {
        // The state is reset under the lock before the reader starts, so the reader never sees the
        // previous run's values.
        std::lock_guard lock(mutex_);
        lines_.clear();
        ready_ = false;
        eof_ = false;
        cursor_ = 0;
        boxes_.clear();
        exitCode_.reset();
    }
    reader_ = std::thread([this, fd = out[0]] { readLoop(fd); });

    std::unique_lock lock(mutex_);
    // The wait ends on ready, end of output, or the time-out. The lock is released before stop
    // because stop joins the reader, which needs the mutex.
    cv_.wait_for(lock, std::chrono::milliseconds(readyTimeoutMs), [&] { return ready_ || eof_; });
    if (!ready_) {
        error_ = eof_ ? binary + " ended before it was ready (see its messages above)"
                      : binary + " was not ready within " + std::to_string(readyTimeoutMs) + " ms";
        lock.unlock();
        stop();
        return false;
    }
    return true;
}

void VbxSimProcess::readLoop(int fd)
{
    std::string pending;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // At the end of output, a last line with no newline is dropped.
        if (n <= 0) {
            break;
        }
        pending.append(buf, static_cast<size_t>(n));
        size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            std::lock_guard lock(mutex_);
            // Before ready, lines that are not box lines are discarded. Waiters are notified after
            // each line.
            if (ready_) {
                lines_.push_back(std::move(line));
            } else if (line == "ready") {
                ready_ = true;
            } else if (line.starts_with("box ")) {
                SimBox box;
                box.index = std::atoi(field(line, "index").c_str());
                box.serial = field(line, "serial");
                box.address = field(line, "address");
                box.port = std::atoi(field(line, "port").c_str());
                box.channels = std::atoi(field(line, "channels").c_str());
                box.mode = std::atoi(field(line, "mode").c_str());
                boxes_.push_back(box);
            }
            cv_.notify_all();
        }
    }
    close(fd);
    std::lock_guard lock(mutex_);
    eof_ = true;
    cv_.notify_all();
}

int VbxSimProcess::port(int index) const
{
    // Reads without the lock: boxes_ is only appended before ready, so it no longer changes once
    // start has succeeded.
    for (const SimBox &b : boxes_) {
        if (b.index == index) {
            return b.port;
        }
    }
    return 0;
}

bool VbxSimProcess::send(const std::string &commandLine)
{
    if (stdinFd_ < 0) {
        return false;
    }
    // A newline is appended, and the command is written in one write. The call fails when input is
    // closed or the write is short.
    const std::string line = commandLine + "\n";
    return write(stdinFd_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
}

void VbxSimProcess::closeInput()
{
    if (stdinFd_ >= 0) {
        close(stdinFd_);
        stdinFd_ = -1;
    }
}

std::optional<std::string> VbxSimProcess::waitFor(const std::string &text, int timeoutMs)
{
    std::unique_lock lock(mutex_);
    std::optional<std::string> found;
    cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        // The predicate runs under the lock on each wake-up. A match moves cursor_ past it, so
        // neither that line nor any earlier one is returned again. End of output with no match
        // returns nothing.
        for (size_t i = cursor_; i < lines_.size(); ++i) {
            if (lines_[i].find(text) != std::string::npos) {
                found = lines_[i];
                cursor_ = i + 1;
                return true;
            }
        }
        return eof_;
    });
    return found;
}

std::vector<std::string> VbxSimProcess::lines() const
{
    std::lock_guard lock(mutex_);
    return lines_;
}

bool VbxSimProcess::sendAndSync(const std::string &command, int timeoutMs)
{
    // Tokens t1, t2, ... are unique per object, so a notice from an earlier sync cannot satisfy a
    // later wait.
    std::string token = "t";
    token += std::to_string(++syncCounter_);
    return send(command) && send("sync " + token) &&
           waitFor("sync token=" + token, timeoutMs).has_value();
}

std::optional<int> VbxSimProcess::reap(int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            // A child killed by a signal reports 128 plus the signal number: SIGKILL (9) gives
            // 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        // The child is checked every 10 ms without blocking. A waitpid error gives -1, and a
        // time-out gives nothing.
        if (r < 0 || Clock::now() >= deadline) {
            return r < 0 ? std::optional<int>(-1) : std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::optional<int> VbxSimProcess::waitForExit(int timeoutMs)
{
    // When the child is not running, this returns the recorded code, which is empty if it never
    // ran.
    if (!running()) {
        return exitCode_;
    }
    std::optional<int> code = reap(timeoutMs);
    if (code) {
        pid_ = -1;
        exitCode_ = code;
        closeInput();
        if (reader_.joinable()) {
            reader_.join();
        }
    }
    return code;
}

int VbxSimProcess::stop(int timeoutMs)
{
    if (!running()) {
        // The reader is still joined when the child has already been reaped elsewhere and the
        // thread was left running.
        if (reader_.joinable()) {
            reader_.join();
        }
        return exitCode_.value_or(-1);
    }
    kill(pid_, SIGTERM);
    std::optional<int> code = reap(timeoutMs);
    if (!code) {
        // SIGKILL follows only when SIGTERM did not end the child in time; after that the wait is
        // at most 5 s.
        kill(pid_, SIGKILL);
        code = reap(5000);
    }
    pid_ = -1;
    exitCode_ = code.value_or(-1);
    closeInput();
    if (reader_.joinable()) {
        reader_.join();
    }
    return *exitCode_;
}

} // namespace vbxsim::testing
