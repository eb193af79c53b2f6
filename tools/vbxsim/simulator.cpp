/*
 * Drives the emulated boxes from one thread. run() opens each box, loads and checks an optional
 * script, and prints one line per box followed by "ready". It then loops: it runs the due entries
 * of a time-ordered timeline, ticks and flushes every box, and polls the signal pipe, standard
 * input and the box sockets. The poll wait never runs past the next due entry. Actions from
 * scripts and standard input pass validTarget before they are scheduled or run, and execute
 * expands box-wide and fleet-wide actions into one action per line.
 */
#include "simulator.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace vbxsim {

namespace {

// Self-pipe: onSignal writes to the write end, and run() polls the read end, so a signal wakes
// poll and ends the loop. Both ends stay -1 until installSignalHandlers runs, and poll ignores a
// negative descriptor.
int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    // errno is saved and restored so the write cannot change the errno seen by the interrupted
    // code. The result is ignored: one pending byte is enough to end the loop.
    const int saved = errno;
    [[maybe_unused]] ssize_t n = write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

// Longest poll wait while no box streams. kAudioTickMs takes its place while any box streams, and
// a sooner timeline entry shortens either wait.
constexpr int64_t kTickMs = 20;
constexpr int64_t kAudioTickMs = 5;
constexpr int64_t kLoopGapMs = 1000; // pause before a looped script starts again

} // namespace

bool installSignalHandlers()
{
    // Non-blocking, so the handler never blocks on a full pipe. Close-on-exec keeps the pipe out
    // of any program this process starts.
    if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // With SIGPIPE ignored, a write to a closed pipe or socket fails with EPIPE instead of ending
    // the process.
    signal(SIGPIPE, SIG_IGN);
    return true;
}

Simulator::Simulator(SimOptions options) : options_(std::move(options)), out_(options_.verbose)
{
    // Origin for nowMs, so every timeline time is milliseconds since construction.
    startNs_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
                   .count();
}

int64_t Simulator::nowMs() const
{
    const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    // Integer division truncates: 1,999,999 ns after the start reads as 1 ms.
    return (ns - startNs_) / 1000000;
}

void Simulator::schedule(int64_t atMs, Action action)
{
    // A multimap keeps entries with equal times in the order they were added, so same-millisecond
    // actions run in scheduling order.
    timeline_.emplace(atMs, std::move(action));
}

bool Simulator::validTarget(const Action &a, std::string &error) const
{
    // Box 0, and a fleet-wide action with a negative line, are accepted without checks. Negative
    // lines are not range-checked anywhere here.
    if (a.box == 0 || (a.box == kAllBoxes && a.line < 0)) {
        return true;
    }
    if (a.box == kAllBoxes) {
        for (const auto &box : boxes_) {
            if (a.line >= box->config().channels) {
                error = "box " + std::to_string(box->config().index) + " has lines 0.." +
                        std::to_string(box->config().channels - 1);
                return false;
            }
        }
        return true;
    }
    // Boxes are numbered from 1, so with 2 boxes, box 3 is refused and box 2 maps to boxes_[1].
    if (a.box > static_cast<int>(boxes_.size())) {
        error = "there is no box " + std::to_string(a.box) + " (" + std::to_string(boxes_.size()) +
                " emulated)";
        return false;
    }
    const int channels = boxes_[static_cast<size_t>(a.box - 1)]->config().channels;
    if (a.line >= channels) {
        error = "box " + std::to_string(a.box) + " has lines 0.." + std::to_string(channels - 1);
        return false;
    }
    return true;
}

std::optional<Script> Simulator::loadCheckedScript(const std::string &path)
{
    std::vector<std::string> errors;
    // Errors are collected rather than stopping at the first one. Parse errors, bad targets and
    // sounds that fail to load are all reported, each prefixed by the path, and any one of them
    // discards the script.
    std::optional<Script> script = loadScript(path, errors);
    if (script) {
        for (const ScriptStep &step : script->steps) {
            std::string error;
            if (!validTarget(step.action, error)) {
                errors.push_back(error);
            }
        }
        // Relative play paths are taken from the script's folder: in "scripts/a.txt", "beep.wav"
        // becomes "scripts/beep.wav". A script path without a slash leaves them relative to the
        // working directory. This must come before loadSounds, which looks sounds up by this text.
        const size_t slash = path.rfind('/');
        if (slash != std::string::npos) {
            for (ScriptStep &step : script->steps) {
                if (step.action.kind == ActionKind::PlayFile && !step.action.text.empty() &&
                    step.action.text[0] != '/') {
                    step.action.text = path.substr(0, slash + 1) + step.action.text;
                }
            }
        }
        loadSounds(script->steps, errors);
    }
    if (!errors.empty()) {
        for (const std::string &e : errors) {
            out_.error(path + ": " + e);
        }
        return std::nullopt;
    }
    return script;
}

void Simulator::scheduleScript(int64_t baseMs)
{
    // Steps are offset by baseMs, and scriptEndMs_ records the end for run() to loop or report.
    // Entries still pending from an earlier pass stay in the timeline.
    for (const ScriptStep &step : script_->steps) {
        schedule(baseMs + step.atMs, step.action);
    }
    scriptEndMs_ = baseMs + script_->lengthMs;
}

bool Simulator::loadSounds(const std::vector<ScriptStep> &steps, std::vector<std::string> &errors)
{
    // The result reflects only errors added by this call, even when the list already held earlier
    // ones.
    const size_t before = errors.size();
    for (const ScriptStep &step : steps) {
        std::string error;
        if (step.action.kind == ActionKind::PlayFile && !sounds_.get(step.action.text, error)) {
            errors.push_back(error);
        }
    }
    return errors.size() == before;
}

void Simulator::execute(const Action &a, int64_t now)
{
    switch (a.kind) {
    // Quit, Sync and RunScript name no box or line, so they are handled before any target lookup.
    case ActionKind::Quit:
        quit_ = true;
        return;
    case ActionKind::Sync:
        // The test helper's sendAndSync waits for this notice. Because standard input is handled
        // in order, every earlier command has run when it appears.
        out_.notice("sync token=" + a.text);
        return;
    case ActionKind::RunScript:
        // A valid script replaces the current one and is scheduled from now. A script that fails
        // its checks leaves the current one in place.
        if (std::optional<Script> script = loadCheckedScript(a.text)) {
            script_ = std::move(script);
            scheduleScript(now);
        }
        return;
    default:
        break;
    }
    // Recurses once per box, numbered 1..N. Each copy may then be expanded again over its lines.
    if (a.box == kAllBoxes) {
        for (size_t b = 0; b < boxes_.size(); ++b) {
            Action one = a;
            one.box = static_cast<int>(b + 1);
            execute(one, now);
        }
        return;
    }
    Box &box = *boxes_[static_cast<size_t>(a.box - 1)];
    if (a.line == kAllLines) {
        for (int l = 0; l < box.config().channels; ++l) {
            Action one = a;
            one.line = l;
            execute(one, now);
        }
        return;
    }
    // The first digit is applied at once, and digit i is scheduled i*number ms later. For "123"
    // with number 100: '1' now, '2' at +100, '3' at +200. Empty text does nothing.
    if (a.kind == ActionKind::Digits) {
        for (size_t i = 0; i < a.text.size(); ++i) {
            Action digit = a;
            digit.kind = ActionKind::Digit;
            digit.text = a.text.substr(i, 1);
            if (i == 0) {
                box.apply(digit, now);
            } else {
                schedule(now + static_cast<int64_t>(i) * a.number, digit);
            }
        }
        return;
    }
    // Audio actions change the line's audio source only. Just the default branch is recorded in
    // the call log before the box applies the action.
    std::string error;
    switch (a.kind) {
    case ActionKind::PlayFile:
        if (Samples samples = sounds_.get(a.text, error)) {
            box.audio(a.line).setFile(samples, a.number != 0);
        } else {
            out_.error(error);
        }
        return;
    case ActionKind::Tone:
        box.audio(a.line).setTone(a.number, a.number2);
        return;
    case ActionKind::AudioSilence:
        box.audio(a.line).setSilence();
        return;
    case ActionKind::Speech:
        box.audio(a.line).setFile(syntheticSpeech(), true);
        return;
    default:
        callLog_.lineAction(a.box, a.line, a.kind, now);
        box.apply(a, now);
        return;
    }
}

void Simulator::handleCommandLine(const std::string &line, int64_t now)
{
    ScriptStep step;
    std::string error;
    // Standard-input lines use the same parser as scripts. A positive delay schedules the action
    // relative to now, and otherwise it runs at once.
    switch (parseLine(line, false, 0, step, error)) {
    case ParseStatus::Empty:
        return;
    case ParseStatus::Error:
        out_.error("stdin: " + error + ": " + line);
        return;
    case ParseStatus::Ok:
        break;
    }
    if (!validTarget(step.action, error)) {
        out_.error("stdin: " + error + ": " + line);
        return;
    }
    if (step.atMs > 0) {
        schedule(now + step.atMs, step.action);
    } else {
        execute(step.action, now);
    }
}

void Simulator::readStdin(int64_t now)
{
    char buf[4096];
    const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    // An interrupted or empty non-blocking read is retried on a later poll.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        return;
    }
    // End of input or a read error closes standard input for good, so it is no longer polled. A
    // final line without a newline is still run.
    if (n <= 0) {
        stdinOpen_ = false;
        if (!stdinBuffer_.empty()) {
            handleCommandLine(stdinBuffer_, now);
            stdinBuffer_.clear();
        }
        if (options_.exitOnEof) {
            quit_ = true;
        }
        return;
    }
    stdinBuffer_.append(buf, static_cast<size_t>(n));
    constexpr size_t kMaxCommandLine = 64 * 1024;
    // Only a buffer over 64 KiB that holds no newline is dropped. A long buffer with complete
    // lines is split as usual.
    if (stdinBuffer_.size() > kMaxCommandLine && stdinBuffer_.find('\n') == std::string::npos) {
        out_.error("stdin: a command line longer than 64 KiB is dropped");
        stdinBuffer_.clear();
        return;
    }
    size_t nl;
    // Complete lines run in arrival order. A trailing partial line waits in the buffer for more
    // input.
    while ((nl = stdinBuffer_.find('\n')) != std::string::npos) {
        const std::string line = stdinBuffer_.substr(0, nl);
        stdinBuffer_.erase(0, nl + 1);
        handleCommandLine(line, now);
    }
}

int Simulator::run()
{
    // Exit codes: 1 when a box or the call log cannot be opened, or poll fails; 2 for script
    // errors; 0 otherwise.
    for (const BoxConfig &cfg : options_.boxes) {
        auto box = std::make_unique<Box>(cfg, out_);
        std::string error;
        if (!box->open(options_.bindAddress, error)) {
            out_.error("box " + std::to_string(cfg.index) + ": " + error);
            return 1;
        }
        if (options_.pc) {
            box->setPc(*options_.pc, options_.announceMs);
        }
        // Each box draws from its own seed: with seed 1, box 2 uses 3.
        box->setFaults(options_.faults, options_.seed + static_cast<uint32_t>(cfg.index));
        boxes_.push_back(std::move(box));
    }
    if (!options_.callLogPath.empty()) {
        std::string error;
        if (!callLog_.open(options_.callLogPath, error)) {
            out_.error(error);
            return 1;
        }
    }
    if (!options_.scriptPath.empty()) {
        script_ = loadCheckedScript(options_.scriptPath);
        if (!script_) {
            return 2;
        }
    }
    for (const auto &box : boxes_) {
        const BoxConfig &cfg = box->config();
        // The test helper parses these key=value lines, which come before "ready", to learn each
        // box's port.
        out_.notice(
            "box index=" + std::to_string(cfg.index) + " serial=" + cfg.serial +
            " address=" + options_.bindAddress + " port=" + std::to_string(box->boundPort()) +
            " channels=" + std::to_string(cfg.channels) + " mode=" + std::to_string(cfg.mode));
    }
    out_.notice("ready");
    // Script times count from the ready line.
    if (script_) {
        scheduleScript(nowMs());
    }

    std::vector<pollfd> fds;
    while (!quit_) {
        const int64_t now = nowMs();
        // The action is copied before it is erased, because execute may add entries to the
        // timeline. Entries it adds that are already due run in this same pass, and quit_ stops
        // the rest.
        while (!timeline_.empty() && timeline_.begin()->first <= now && !quit_) {
            const Action action = timeline_.begin()->second;
            timeline_.erase(timeline_.begin());
            execute(action, now);
        }
        // The next pass is based on the planned end plus the gap, not on now. A 5000 ms script
        // started at 0 starts again at 6000 and ends at 11000. Without looping, setting -1 makes
        // the end notice print once.
        if (script_ && scriptEndMs_ >= 0 && now >= scriptEndMs_) {
            if (options_.loop) {
                scheduleScript(scriptEndMs_ + kLoopGapMs);
            } else {
                out_.notice("script end");
                scriptEndMs_ = -1;
            }
        }
        // Measured from construction, like every time here.
        if (options_.durationMs > 0 && now >= options_.durationMs) {
            break;
        }
        for (auto &box : boxes_) {
            box->tick(now);
            box->flush();
        }
        if (quit_) {
            break;
        }

        // Audio packets are due every 20 ms; waking more often keeps their pace even.
        const bool streaming = std::any_of(boxes_.begin(), boxes_.end(),
                                           [](const auto &box) { return box->streaming(); });
        int64_t waitMs = streaming ? kAudioTickMs : kTickMs;
        if (!timeline_.empty()) {
            // For example, while streaming with an entry due in 3 ms, the wait is 3 ms; an overdue
            // entry makes it 0.
            waitMs = std::clamp<int64_t>(timeline_.begin()->first - now, 0, waitMs);
        }
        fds.clear();
        fds.push_back({g_signalPipe[0], POLLIN, 0});
        // After standard input closes, -1 keeps its slot, so box i stays at index i+2 while poll
        // ignores the slot.
        fds.push_back({stdinOpen_ ? STDIN_FILENO : -1, POLLIN, 0});
        for (const auto &box : boxes_) {
            fds.push_back({box->fd(), POLLIN, 0});
        }
        const int ready = poll(fds.data(), fds.size(), static_cast<int>(waitMs));
        // An interrupted poll just starts the next pass.
        if (ready < 0 && errno != EINTR) {
            out_.error(std::string("poll failed: ") + std::strerror(errno));
            return 1;
        }
        if (ready <= 0) {
            continue;
        }
        // Any byte on the signal pipe ends the loop; the byte is not read.
        if (fds[0].revents & POLLIN) {
            break;
        }
        const int64_t after = nowMs();
        // Hang-up and error are passed to readStdin too, so its read can see the end and close
        // standard input.
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            readStdin(after);
        }
        for (size_t i = 0; i < boxes_.size(); ++i) {
            if (fds[i + 2].revents & POLLIN) {
                boxes_[i]->receive(after);
            }
        }
        // Flushes again so that whatever receive produced goes out before the next wait.
        for (auto &box : boxes_) {
            box->flush();
        }
    }
    for (auto &box : boxes_) {
        box->flush();
    }
    // Closing the call log takes the final time. The test expects a call still in progress to be
    // logged as ending with "exit".
    callLog_.close(nowMs());
    return 0;
}

} // namespace vbxsim
