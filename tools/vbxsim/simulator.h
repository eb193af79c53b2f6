// The emulator's event loop: one thread polls every box socket, standard input and
// a signal pipe, and runs the timeline of scheduled actions (call scripts and
// delayed commands) in time order.
#pragma once

#include "box.h"
#include "call_log.h"
#include "script.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vbxsim {

struct SimOptions {
    std::string bindAddress = "127.0.0.1";
    std::optional<sockaddr_in> pc; // ConnMode 2: the PC's shared address
    int announceMs = kDefaultAnnounceMs;
    std::vector<BoxConfig> boxes;
    std::string scriptPath;
    bool loop = false;      // replay the script when it ends
    bool exitOnEof = false; // end when standard input closes
    bool verbose = false;
    int64_t durationMs = 0;  // 0 = run until told to stop
    std::string callLogPath; // empty = no call log
    NetFaults faults;        // of every box from the start
    uint32_t seed = 1;       // box N draws its faults from seed + N
};

class Simulator {
public:
    explicit Simulator(SimOptions options);
    // Opens the boxes, prints their lines and "ready", and runs until quit, a
    // signal, the duration, or (when asked) the end of standard input. Returns the
    // process exit code.
    int run();

private:
    int64_t nowMs() const;
    // Reads a script and checks its targets and sound files; errors go to stderr.
    std::optional<Script> loadCheckedScript(const std::string &path);
    // Schedules every step of the current script from baseMs on.
    void scheduleScript(int64_t baseMs);
    void schedule(int64_t atMs, Action action);
    void execute(const Action &action, int64_t nowMs);
    // Checks an action's box and line against the configuration.
    bool validTarget(const Action &action, std::string &error) const;
    void readStdin(int64_t nowMs);
    void handleCommandLine(const std::string &line, int64_t nowMs);

    // Resolves the sound files of a script's play actions; false with errors.
    bool loadSounds(const std::vector<ScriptStep> &steps, std::vector<std::string> &errors);

    SimOptions options_;
    Output out_;
    SoundLibrary sounds_;
    CallLog callLog_;
    std::vector<std::unique_ptr<Box>> boxes_;
    std::multimap<int64_t, Action> timeline_;
    std::optional<Script> script_;
    int64_t scriptEndMs_ = -1;
    bool quit_ = false;
    bool stdinOpen_ = true;
    std::string stdinBuffer_;
    int64_t startNs_ = 0;
};

// Installs SIGINT/SIGTERM handlers that end the event loop.
bool installSignalHandlers();

} // namespace vbxsim
