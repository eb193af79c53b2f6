// vbxsim: emulates networked recording boxes on this machine.
#include "simulator.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Printed by --help ahead of actionHelp(), which lists the script actions.
const char kUsage[] =
    R"(Usage: vbxsim [OPTIONS]

Emulates one or more recording boxes over UDP: logins, heartbeats, line states
and scripted calls. On start it prints one line per box,
  box index=N serial=S address=A port=P channels=C mode=M
then "ready". Further notices (logins, logouts, stream requests, ...) follow on
standard output, one per line.

Options:
  --box SPEC        add a box; SPEC is a comma-separated list of
                    serial=TEXT user=TEXT password=TEXT channels=1..8
                    port=N (0 = any free port) mode=1|2 version=V1.V2
                    (version bytes, decimal or 0x..). Defaults: serial VBX000N,
                    user and password "quorv", 8 channels, port 0, --mode.
  --boxes N         add N boxes with default settings
  --mode 1|2        connection mode of boxes that do not name one (default 1):
                    1 the PC logs in to the box, 2 the box announces itself
  --pc ADDR:PORT    mode 2: the PC's shared address the boxes announce to
  --announce-ms N   mode 2: interval of connection requests (default 1000)
  --bind ADDR       local IPv4 address of the boxes (default 127.0.0.1)
  --script FILE     play a call script (format below)
  --loop            replay the script whenever it ends
  --duration SEC    end after SEC seconds
  --loss PCT        every box loses PCT percent of the datagrams it sends
                    (0..100, decimals allowed; "N loss" in a script does the
                    same for one box, and can lose received commands too)
  --dup PCT         every box sends PCT percent of its datagrams twice
  --reorder PCT     every box holds PCT percent of its datagrams back until
                    after the next one (at most 1 s)
  --seed N          seed of the fault draws (default 1; box B uses N + B)
  --exit-on-eof     end when standard input closes
  --call-log FILE   write a line per call the lines made (off-hook to on-hook or
                    line loss) to FILE:
                      call box=B line=L start=MS duration=MS end=onhook|offline|exit
                    start in ms since the Unix epoch; exit: still off-hook at the end
  --verbose         trace every command received and message sent on stderr
  --help            show this text

Script lines: TIME TARGET ACTION [ARGS]   e.g.  "+1.5 1:0 ring 2"
  TIME   seconds from the script's start ("3") or from the line before ("+0.5")
  TARGET BOX (from 1), BOX:LINE (the box's line 0..7) or BOX:* (every line);
         "*" as BOX means every box
  '#' starts a comment at the start of a line, or after an action's complete
  arguments ('#' is also a DTMF digit: "1:0 digits # 100"). Standard input
  takes the same lines without TIME (or with "+SEC" to delay them), e.g.
  "1:0 offhook". A sound file named in a script is found relative to the script.

Audio: while the PC has a line's stream on (commands 2 and 3) the box sends
20 ms A-law packets at real-time pace of what the line's play/tone/speech/silence
action set (silence until then), to the port the command names.

Faults for soaks, e.g. on standard input:
  "3 reboot 5"   box 3 restarts and is down 5 s: the PC's login is forgotten and
                 sequence numbers start again at 1
  "4 silent 20"  box 4 answers nothing for 20 s and then resumes
  "* loss 1"     every box loses 1 % of what it sends; "* dup 1" sends 1 % twice
  "2 reorder 5"  box 2 holds 5 % of its datagrams back behind the next one

Audio faults, for the PC's receive path:
  "1:0 burst 3"        three seconds of line 0's audio at once (more than the
                       PC's two-second record ring)
  "1 junk audio -1"    a loud audio packet naming line -1 (any 32-bit number:
                       beyond the box, or a low byte that names a line)
  "1 junk foreign 0"   a loud audio packet of line 0 from another port of the
                       box's address: not the box, to a PC that checks senders

)";

// Base 0 accepts decimal, "0x.." hex and a leading-0 octal ("010" is 8). The empty check is needed
// because strtol leaves end at a '\0' on "".
bool parseNumber(const std::string &text, long min, long max, long &out)
{
    char *end = nullptr;
    out = std::strtol(text.c_str(), &end, 0);
    return !text.empty() && *end == '\0' && out >= min && out <= max;
}

// Stores parts per million, rounded: "1.5" gives 15000 and "100" gives 1000000. The negated
// comparison also rejects NaN.
bool parsePercent(const std::string &text, int &ppm)
{
    char *end = nullptr;
    const double percent = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(percent >= 0) || percent > 100) {
        return false;
    }
    ppm = static_cast<int>(percent * 10000.0 + 0.5);
    return true;
}

// Applies comma-separated KEY=VALUE items over the defaults already in `box`; a repeated key keeps
// its last value. A trailing comma ends the loop, but ",," or a leading comma gives an empty item,
// which is an error.
bool parseBoxSpec(const std::string &spec, vbxsim::BoxConfig &box, std::string &error)
{
    size_t pos = 0;
    while (pos < spec.size()) {
        size_t comma = spec.find(',', pos);
        if (comma == std::string::npos) {
            comma = spec.size();
        }
        const std::string item = spec.substr(pos, comma - pos);
        pos = comma + 1;
        const size_t eq = item.find('=');
        if (eq == std::string::npos) {
            error = "'" + item + "' is not KEY=VALUE";
            return false;
        }
        const std::string key = item.substr(0, eq);
        const std::string value = item.substr(eq + 1);
        long n = 0;
        if (key == "serial") {
            box.serial = value;
        } else if (key == "user") {
            box.user = value;
        } else if (key == "password") {
            box.password = value;
        } else if (key == "channels" && parseNumber(value, 1, 8, n)) {
            box.channels = static_cast<int>(n);
        } else if (key == "port" && parseNumber(value, 0, 65535, n)) {
            box.port = static_cast<uint16_t>(n);
        } else if (key == "mode" && parseNumber(value, 1, 2, n)) {
            box.mode = static_cast<int>(n);
        } else if (key == "version" && value.find('.') != std::string::npos) {
            long v1 = 0;
            long v2 = 0;
            const size_t dot = value.find('.');
            if (!parseNumber(value.substr(0, dot), 0, 255, v1) ||
                !parseNumber(value.substr(dot + 1), 0, 255, v2)) {
                error = "bad version '" + value + "' (V1.V2, bytes)";
                return false;
            }
            box.version1 = static_cast<uint8_t>(v1);
            box.version2 = static_cast<uint8_t>(v2);
        } else {
            error = "bad box setting '" + item + "'";
            return false;
        }
    }
    return true;
}

// Every command-line error exits with status 2.
int fail(const std::string &message)
{
    std::fprintf(stderr, "vbxsim: %s (see --help)\n", message.c_str());
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    vbxsim::SimOptions options;
    std::vector<std::string> specs;
    int defaultBoxes = 0;
    int defaultMode = 1;
    // Options are read in one pass. The boxes are built only after it ends, so the last --mode
    // applies to every box, even ones given before it.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument as this option's value and advances i past it; false when the
        // option is last.
        auto value = [&](std::string &out) {
            if (i + 1 >= argc) {
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string v;
        long n = 0;
        // Help stops parsing at once and exits 0, ignoring the remaining options.
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::fputs(vbxsim::actionHelp().c_str(), stdout);
            return 0;
        } else if (arg == "--box") {
            if (!value(v)) {
                return fail("--box needs a SPEC");
            }
            specs.push_back(v);
        } else if (arg == "--boxes") {
            if (!value(v) || !parseNumber(v, 1, 240, n)) {
                return fail("--boxes needs a count 1..240");
            }
            defaultBoxes = static_cast<int>(n);
        } else if (arg == "--mode") {
            if (!value(v) || !parseNumber(v, 1, 2, n)) {
                return fail("--mode is 1 or 2");
            }
            defaultMode = static_cast<int>(n);
        } else if (arg == "--pc") {
            sockaddr_in pc{};
            if (!value(v) || !vbxsim::parseEndpoint(v, pc)) {
                return fail("--pc needs ADDR:PORT");
            }
            options.pc = pc;
        } else if (arg == "--announce-ms") {
            if (!value(v) || !parseNumber(v, 10, 600000, n)) {
                return fail("--announce-ms needs milliseconds 10..600000");
            }
            options.announceMs = static_cast<int>(n);
        } else if (arg == "--bind") {
            if (!value(options.bindAddress)) {
                return fail("--bind needs an address");
            }
        } else if (arg == "--script") {
            if (!value(options.scriptPath)) {
                return fail("--script needs a file");
            }
        } else if (arg == "--duration") {
            char *end = nullptr;
            if (!value(v)) {
                return fail("--duration needs seconds");
            }
            // An empty value leaves end on '\0' and parses as 0, which the positive check rejects;
            // 1.5 seconds becomes 1500 ms.
            const double seconds = std::strtod(v.c_str(), &end);
            if (*end != '\0' || !(seconds > 0) || seconds > 1e6) {
                return fail("--duration needs seconds");
            }
            options.durationMs = static_cast<int64_t>(seconds * 1000);
        } else if (arg == "--call-log") {
            if (!value(options.callLogPath)) {
                return fail("--call-log needs a file");
            }
        } else if (arg == "--loss" || arg == "--dup" || arg == "--reorder") {
            int ppm = 0;
            if (!value(v) || !parsePercent(v, ppm)) {
                return fail(arg + " needs a percentage 0..100");
            }
            (arg == "--loss"  ? options.faults.lossOut
             : arg == "--dup" ? options.faults.duplicate
                              : options.faults.reorder) = ppm;
        } else if (arg == "--seed") {
            if (!value(v) || !parseNumber(v, 0, 0x7fffffff, n)) {
                return fail("--seed needs a number");
            }
            options.seed = static_cast<uint32_t>(n);
        } else if (arg == "--loop") {
            options.loop = true;
        } else if (arg == "--exit-on-eof") {
            options.exitOnEof = true;
        } else if (arg == "--verbose" || arg == "-v") {
            options.verbose = true;
        } else {
            return fail("unknown option '" + arg + "'");
        }
    }
    // With no --box and no --boxes, one default box is made.
    if (specs.empty() && defaultBoxes == 0) {
        defaultBoxes = 1;
    }
    // Default boxes become empty specs after the explicit ones, so --box specs take the first
    // indices.
    for (int i = 0; i < defaultBoxes; ++i) {
        specs.emplace_back();
    }
    int index = 0;
    for (const std::string &spec : specs) {
        vbxsim::BoxConfig box;
        // Indices count from 1 in spec order, and the default serial follows them: box 3 is
        // "VBX0003".
        box.index = ++index;
        // The default mode is set before the spec is parsed, so a mode in the spec overrides it.
        box.mode = defaultMode;
        char serial[16];
        std::snprintf(serial, sizeof serial, "VBX%04d", box.index);
        box.serial = serial;
        std::string error;
        if (!parseBoxSpec(spec, box, error)) {
            return fail("box " + std::to_string(box.index) + ": " + error);
        }
        // Checked after parsing, since a spec can switch a box into mode 2.
        if (box.mode == 2 && !options.pc) {
            return fail("box " + std::to_string(box.index) + " is in mode 2: give --pc ADDR:PORT");
        }
        options.boxes.push_back(box);
    }
    // Signal handlers are installed before the simulator is built; failure exits with the errno
    // text.
    if (!vbxsim::installSignalHandlers()) {
        return fail(std::string("cannot set up signal handling: ") + std::strerror(errno));
    }
    vbxsim::Simulator sim(std::move(options));
    return sim.run();
}
