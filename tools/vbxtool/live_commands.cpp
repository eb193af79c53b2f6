/*
 * Runs the live vbxtool subcommands "boards" and "events" against the real device library. Both
 * take their options from parseLiveOptions and then start the library with startLibrary. They
 * drain its event queue with vbx_get_event_async every 20 ms until a deadline or until
 * SIGINT/SIGTERM sets the shared g_stop flag, and then call vbx_release. "boards" folds login
 * events into one state per box, then prints a table that mixes library parameters with values
 * read back from the same ini file. "events" opens every channel and prints each event with extra
 * details looked up by event kind.
 */
#include "live_commands.h"

#include "ini_file.h"
#include "vbx_net.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vbxtool {

const char kBoardsUsage[] = R"(Usage: vbxtool boards [--config FILE] [--wait SECONDS]

Starts the device library with the configuration, waits for the boxes to log in
(at most --wait seconds, default 3), and lists every box: configured address
and port, channel count, serial number, version, and connection state.
Exit code 0 when every box is connected, 3 when one is not.
)";

const char kEventsUsage[] = R"(Usage: vbxtool events [--config FILE] [--seconds N]

Starts the device library with the configuration, opens every channel and
prints every event as it arrives, with its time, name, channel, parameters and
text, until Ctrl-C or for N seconds.
)";

namespace {

// Written only by the signal handler and read by both polling loops. Ctrl-C therefore ends a loop
// within one 20 ms sleep, and vbx_release still runs.
std::atomic<bool> g_stop{false};

extern "C" void onStopSignal(int)
{
    // Only an atomic store is made here. The loops do all the other work.
    g_stop.store(true);
}

void installStopHandler()
{
    // Cleared first, so a stop signal from an earlier run in the same process does not end this
    // one at once.
    g_stop.store(false);
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

// Names for formatEvent's fixed-width column. Any code not listed prints as "-".
const char *eventName(int code)
{
    switch (code) {
    case VBXEV_TIMEREXP:
        return "TIMEREXP";
    case VBXEV_VOXON:
        return "VOXON";
    case VBXEV_VOXOFF:
        return "VOXOFF";
    case VBXEV_DTMF:
        return "DTMF";
    case VBXEV_DTMF_VERIFY:
        return "DTMF_VERIFY";
    case VBXEV_CID_VERIFY:
        return "CID_VERIFY";
    case VBXEV_MONITOR_OFFHOOK:
        return "MONITOR_OFFHOOK";
    case VBXEV_MONITOR_ONHOOK:
        return "MONITOR_ONHOOK";
    case VBXEV_MONITOR_RING:
        return "MONITOR_RING";
    case VBXEV_MONITOR_RINGOFF:
        return "MONITOR_RINGOFF";
    case VBXEV_MONITOR_OFFLINE:
        return "MONITOR_OFFLINE";
    case VBXEV_MONITOR_CID:
        return "MONITOR_CID";
    case VBXEV_MONITOR_RINGDISAPPEAR:
        return "MONITOR_RINGDISAPPEAR";
    case VBXEV_ONBOARD_RECORD:
        return "ONBOARD_RECORD";
    case VBXEV_ONBOARD_RECORD_TERMINATE:
        return "ONBOARD_RECORD_TERMINATE";
    case VBXEV_PLAYEND:
        return "PLAYEND";
    case VBXEV_RECORDEND:
        return "RECORDEND";
    case VBXEV_NETDEV_CONNECTED:
        return "NETDEV_CONNECTED";
    case VBXEV_NETDEV_DISCONN:
        return "NETDEV_DISCONN";
    case VBXEV_NETDEV_LOGINFAIL:
        return "NETDEV_LOGINFAIL";
    case VBXEV_NETDEV_CONNREQ:
        return "NETDEV_CONNREQ";
    case VBXEV_NETDEV_LOGOUT:
        return "NETDEV_LOGOUT";
    default:
        return "-";
    }
}

// Turns a login-failure cause from param1 into text. Causes other than 2, 3, 4, 5 and 7 all get
// the generic text.
const char *causeText(int cause)
{
    switch (cause) {
    case 2:
        return "unknown user";
    case 3:
        return "wrong password";
    case 4:
        return "held by another client";
    case 5:
        return "no answer";
    case 7:
        return "host name not resolved";
    default:
        return "refused by the box";
    }
}

// Local wall-clock time with milliseconds. tv_nsec / 1000000 gives 0..999, for example 123456789
// ns gives 123.
std::string timeStampNow()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03ld", local.tm_hour, local.tm_min,
                  local.tm_sec, ts.tv_nsec / 1000000);
    return text;
}

// The folder of the running executable, taken from /proc/self/exe. readlink does not add a
// terminator, so the string is built from the returned length n, and one byte of room is kept. On
// failure "." is used instead.
std::string programFolder()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        return ".";
    }
    std::string exe(path, static_cast<size_t>(n));
    return exe.substr(0, exe.rfind('/'));
}

// The file the library will read: --config, or libvbx.ini beside the library,
// which sits beside this program.
std::string configPath(const std::string &given)
{
    return given.empty() ? programFolder() + "/libvbx.ini" : given;
}

// Messages for vbx_init's negative results. Any other non-zero value is reported as unknown.
const char *initError(int result)
{
    switch (result) {
    case -1:
        return "the event queue could not be created";
    case -2:
        return "no UDP socket could be bound: check [LocalIP] IP and Port";
    case -3:
        return "the configuration yields no channels: set [Network] Count and IP1, IP2, ...";
    default:
        return "unknown failure";
    }
}

// Starts the library; false with a message printed.
bool startLibrary(const std::string &config)
{
    struct stat info {};
    if (::stat(config.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fprintf(stderr, "vbxtool: no configuration: cannot read %s (%s); give --config FILE\n",
                     config.c_str(),
                     errno != 0 && !S_ISREG(info.st_mode) ? std::strerror(errno) : "not a file");
        return false;
    }
    vbx_set_cfgfile(config.c_str());
    const int result = vbx_init(0, VBX_INIT_MODE_RECORDER);
    if (result != 0) {
        std::fprintf(stderr, "vbxtool: %s: %s\n", config.c_str(), initError(result));
        vbx_release();
        return false;
    }
    return true;
}

// strtod must consume the whole text, and the value must lie in 0..1e7: "2.5" is accepted, "2s" is
// refused. The empty check matters because strtod on "" stops at the terminator, which would
// otherwise pass as 0. NaN fails the >= 0 test.
bool parseSeconds(const std::string &text, double &out)
{
    char *end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && out >= 0 && out <= 1e7;
}

} // namespace

// Every argument must be --config, --seconds or --wait followed by a value, so any other argument
// is refused. --seconds and --wait both write options.seconds, so the last one wins and either
// works for both commands. For example, "--wait 5" gives seconds 5.
std::optional<LiveOptions> parseLiveOptions(const std::vector<std::string> &args,
                                            double defaultSeconds, std::string &error)
{
    LiveOptions options;
    options.seconds = defaultSeconds;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        const bool takesValue = arg == "--config" || arg == "--seconds" || arg == "--wait";
        if (!takesValue) {
            error = "unknown option '" + arg + "'";
            return std::nullopt;
        }
        if (i + 1 >= args.size()) {
            error = "missing value after " + arg;
            return std::nullopt;
        }
        const std::string &value = args[++i];
        if (arg == "--config") {
            options.config = value;
        } else if (!parseSeconds(value, options.seconds)) {
            error = arg + " needs a number of seconds, not '" + value + "'";
            return std::nullopt;
        }
    }
    return options;
}

// Fixed columns for code, name, channel and both params, with the text last. snprintf cuts the
// line at 255 characters.
std::string formatEvent(int code, int channel, int param1, int param2, const std::string &text,
                        const std::string &timeStamp)
{
    char line[256];
    std::snprintf(line, sizeof line, "%s  %3d %-26s ch=%-3d p1=%-5d p2=%-5d %s", timeStamp.c_str(),
                  code, eventName(code), channel, param1, param2, text.c_str());
    return line;
}

// Exit codes are 2 for a usage error, 1 when the library does not start, 0 when every box ends up
// connected, and 3 otherwise.
int runBoardsCommand(const std::vector<std::string> &args)
{
    std::string error;
    std::optional<LiveOptions> options = parseLiveOptions(args, 3.0, error);
    if (!options) {
        std::fprintf(stderr, "vbxtool boards: %s\n\n%s", error.c_str(), kBoardsUsage);
        return 2;
    }
    const std::string config = configPath(options->config);
    installStopHandler();
    if (!startLibrary(config)) {
        return 1;
    }
    const int boards = vbx_get_bd_num();
    // One state per box, indexed by the event's channel field, which the login events here carry
    // as the box index. A negative board count is treated as 0.
    std::vector<std::string> state(static_cast<size_t>(std::max(boards, 0)), "no answer yet");
    std::vector<bool> settled(state.size(), false);
    // seconds is converted to ms for the deadline. The default of 3.0 gives 3000 ms.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(static_cast<int64_t>(options->seconds * 1000));
    for (;;) {
        VBX_EVENT ev;
        // The queue is drained completely before the exit tests, so events already waiting are
        // never lost to the deadline.
        while (vbx_get_event_async(&ev) == 0) {
            // Events whose channel is not a valid box index are skipped, so they cannot index past
            // state.
            if (ev.channel < 0 || ev.channel >= boards) {
                continue;
            }
            const size_t b = static_cast<size_t>(ev.channel);
            switch (ev.code) {
            case VBXEV_NETDEV_CONNECTED:
                state[b] = "connected";
                settled[b] = true;
                break;
            case VBXEV_NETDEV_LOGINFAIL:
                state[b] = "login failed (cause " + std::to_string(ev.param1) + ": " +
                           causeText(ev.param1) + ")";
                settled[b] = true;
                break;
            case VBXEV_NETDEV_DISCONN:
                // Not marked settled, so a box that drops keeps the wait going until it
                // reconnects, fails or the deadline passes. A box settled earlier stays settled.
                state[b] = "disconnected";
                break;
            default:
                break;
            }
        }
        // With zero boards, all stays true, so the loop ends after the first drain. connected ==
        // boards then gives exit 0.
        bool all = true;
        for (bool s : settled) {
            all = all && s;
        }
        if (all || g_stop.load() || std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    // The same ini file is read again to fill in the address and port the library does not report.
    // Per-box keys are numbered from 1 (IP1, Port1), the port defaults to 6000, and ConnMode
    // defaults to 1.
    ls::IniFile ini(config);
    ini.load();
    const int connMode = ini.readProfileInt("Network", "ConnMode", 1);
    std::printf("%-5s %-18s %-6s %-8s %-22s %-8s %s\n", "board", "address", "port", "channels",
                "serial", "version", "state");
    int connected = 0;
    for (int b = 0; b < boards; ++b) {
        const std::string n = std::to_string(b + 1);
        char address[32] = {};
        // The buffers are zero-filled, so an empty first byte means the library gave nothing, and
        // the configured IP or "-" is shown instead.
        vbx_get_bd_param(b, VBX_BDPARAM_ADDRESS, address);
        const std::string shownAddress =
            address[0] != '\0' ? std::string(address) : ini.readString("Network", "IP" + n, "");
        const std::string port =
            connMode == 2 ? "-" : std::to_string(ini.readProfileInt("Network", "Port" + n, 6000));
        int channels = 0;
        vbx_get_bd_param(b, VBX_BDPARAM_CHANCOUNT, &channels);
        char serial[32] = {};
        vbx_get_bd_sernum(b, serial);
        char hardware[16] = {};
        char firmware[16] = {};
        vbx_get_bd_verinfo(b, 1, 0, hardware);
        vbx_get_bd_verinfo(b, 2, 0, firmware);
        // Version strings are shown only for boxes that reached "connected". Every other box
        // prints "-".
        const bool loggedIn = state[static_cast<size_t>(b)] == "connected";
        connected += loggedIn ? 1 : 0;
        const std::string version =
            loggedIn ? std::string(hardware) + " " + firmware : std::string("-");
        const std::string &boardState = state[static_cast<size_t>(b)];
        // Under ConnMode 2, a box that never answered is shown as waiting for its own request, and
        // no port is shown.
        const std::string shownState =
            connMode == 2 && !settled[static_cast<size_t>(b)] && boardState == "no answer yet"
                ? std::string("waiting for the box's request")
                : boardState;
        std::printf("%-5d %-18s %-6s %-8d %-22s %-8s %s\n", b + 1,
                    shownAddress.empty() ? "-" : shownAddress.c_str(), port.c_str(), channels,
                    serial[0] != '\0' ? serial : "-", version.c_str(), shownState.c_str());
    }
    std::fflush(stdout);
    vbx_release();
    return connected == boards ? 0 : 3;
}

int runEventsCommand(const std::vector<std::string> &args)
{
    std::string error;
    // The default of 0 seconds means no time limit, so the loop runs until a stop signal.
    std::optional<LiveOptions> options = parseLiveOptions(args, 0.0, error);
    if (!options) {
        std::fprintf(stderr, "vbxtool events: %s\n\n%s", error.c_str(), kEventsUsage);
        return 2;
    }
    installStopHandler();
    const std::string config = configPath(options->config);
    if (!startLibrary(config)) {
        return 1;
    }
    const int channels = vbx_get_ch_num();
    // Every channel is opened before the first read, so channel events from all lines show up.
    for (int ch = 0; ch < channels; ++ch) {
        vbx_open(ch);
    }
    std::printf("# %d boards, %d channels from %s; Ctrl-C ends\n", vbx_get_bd_num(), channels,
                config.c_str());
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    while (!g_stop.load()) {
        VBX_EVENT ev;
        bool any = false;
        while (vbx_get_event_async(&ev) == 0) {
            any = true;
            char text[256] = {};
            vbx_translate_event(&ev, text);
            std::string shown = text;
            // Each of these event kinds gets extra details from a follow-up library call, appended
            // to the translated text.
            if (ev.code == VBXEV_NETDEV_CONNECTED) {
                char serial[32] = {};
                vbx_get_bd_sernum(ev.channel, serial);
                shown += std::string(" (serial ") + serial + ")";
            } else if (ev.code == VBXEV_MONITOR_CID) {
                char number[64] = {};
                vbx_get_callerid2(ev.channel, number, ev.param2);
                shown += std::string(" (number ") + number + ")";
            } else if (ev.code == VBXEV_CID_VERIFY || ev.code == VBXEV_DTMF_VERIFY) {
                char verified[128] = {};
                // The second argument selects the verify record: 1 for CID events, 2 for DTMF
                // events.
                vbx_get_ch_verifyinfo(ev.channel, ev.code == VBXEV_CID_VERIFY ? 1 : 2, verified);
                shown += std::string(" (verified ") + verified + ")";
            } else if (ev.code == VBXEV_NETDEV_CONNREQ) {
                // The request record is read as a name in bytes 0..31, an address in bytes 32..63
                // and an int port at offset 64. strnlen bounds each text field to 32 bytes in case
                // it has no terminator, and memcpy reads the port without an aligned access.
                char record[VBX_CONNREQ_RECORD_SIZE] = {};
                if (vbx_get_connreqinfo(record) == 0) { // one waiting request per event
                    int port = 0;
                    std::memcpy(&port, record + 64, sizeof port);
                    shown += " (unknown box " + std::string(record, strnlen(record, 32)) + " at " +
                             std::string(record + 32, strnlen(record + 32, 32)) + ":" +
                             std::to_string(port) + ")";
                }
            }
            std::printf("%s\n", formatEvent(ev.code, ev.channel, ev.param1, ev.param2, shown,
                                            timeStampNow())
                                    .c_str());
        }
        // Flushed once per drained batch rather than per line, so output piped to another program
        // still appears promptly.
        if (any) {
            std::fflush(stdout);
        }
        // A positive limit is compared as a double duration, so fractional seconds such as 0.5 end
        // the loop after half a second.
        if (options->seconds > 0 && std::chrono::steady_clock::now() - start >=
                                        std::chrono::duration<double>(options->seconds)) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    vbx_release();
    return 0;
}

} // namespace vbxtool
