#include "script.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vbxsim {

namespace {

enum class Scope { Line, Box, Global };

enum class Args {
    None,
    OptionalCount, // [N >= 1]
    Digits,        // DIGITS [GAP_MS]
    OnOff,
    Int8, // -128..127
    Int,
    SlotText, // 0|1 TEXT
    Text,
    DeviceInfo,   // SERIAL V1 V2
    Seq,          // repeat | skip N
    Login,        // accept | refuse N | ignore | held ADDR PORT
    DtmfCallerId, // DIGITS [GAP_MS], 80 ms apart by default
    Fsk,          // NUMBER [mdmf] [nonumber] [split] [badsum]
    Play,         // FILE [loop]
    Tone,         // HZ [AMPLITUDE]
    Junk,         // short | magic | line N | records N | flood N | audio N | foreign LINE
    Silent,       // on | off | SECONDS
    DownTime,     // [SECONDS]
    Burst,        // SECONDS
    StateEntries, // [STATE[/RINGS[/VOICE]]...]
    HbAnswer,     // normal | PARAM [LINE/STATUS...]
    Percent,      // PERCENT
    Loss,         // PERCENT [in|out|both]
};

struct Word {
    const char *name;
    ActionKind kind;
    Scope scope;
    Args args;
    const char *help;
};

constexpr Word kWords[] = {
    {"offhook", ActionKind::OffHook, Scope::Line, Args::None, "the handset is lifted"},
    {"onhook", ActionKind::OnHook, Scope::Line, Args::None, "the handset is put down"},
    {"ring", ActionKind::Ring, Scope::Line, Args::OptionalCount,
     "[N]  ring N (default: one more than the last ring)"},
    {"ringoff", ActionKind::RingOff, Scope::Line, Args::None, "pause between two rings"},
    {"ringgone", ActionKind::RingGone, Scope::Line, Args::None,
     "the ringing stops without an answer"},
    {"digits", ActionKind::Digits, Scope::Line, Args::Digits,
     "DIGITS [GAP_MS]  DTMF digits 0-9 * # A-D, GAP_MS apart (default 100)"},
    {"dtmfcid", ActionKind::Digits, Scope::Line, Args::DtmfCallerId,
     "DIGITS [GAP_MS]  a caller number as DTMF before the call (80 ms apart)"},
    {"fsk", ActionKind::Fsk, Scope::Line, Args::Fsk,
     "NUMBER [mdmf] [nonumber] [split] [badsum]  FSK caller ID: single data message,\n"
     "              or multiple (mdmf), without a number, in two parts, checksum off by one"},
    {"play", ActionKind::PlayFile, Scope::Line, Args::Play,
     "FILE [loop]  the line's audio from a sound file (any rate), once or looped"},
    {"tone", ActionKind::Tone, Scope::Line, Args::Tone,
     "HZ [AMPLITUDE]  the line's audio is a sine (amplitude 1..32767, default 8000)"},
    {"speech", ActionKind::Speech, Scope::Line, Args::None,
     "the line's audio is generated speech-like sound, looped"},
    {"silence", ActionKind::AudioSilence, Scope::Line, Args::None,
     "the line's audio is silence (the default)"},
    {"voice", ActionKind::Voice, Scope::Line, Args::OnOff, "on|off  voice activity"},
    {"offline", ActionKind::LineLost, Scope::Line, Args::None, "the line is lost"},
    {"online", ActionKind::LineBack, Scope::Line, Args::None, "a lost line is back, on-hook"},
    {"status", ActionKind::Status, Scope::Line, Args::Int8,
     "N  status byte sent with heartbeat answers (-128..127)"},
    {"cidverify", ActionKind::CidVerify, Scope::Line, Args::SlotText,
     "0|1 NUMBER  caller-ID verification for slot 0 or 1"},
    {"dtmfverify", ActionKind::DtmfVerify, Scope::Line, Args::Text,
     "DIGITS  the box's verified off-hook digits"},
    {"onboard", ActionKind::OnboardRecord, Scope::Line, Args::Int,
     "VALUE  the box starts recording the line itself"},
    {"onboardend", ActionKind::OnboardRecordEnd, Scope::Line, Args::None,
     "the box's own recording ends"},
    {"burst", ActionKind::Burst, Scope::Line, Args::Burst,
     "SECONDS  while the line streams, send that much of its audio at once (0.02..60)"},
    {"silent", ActionKind::Silent, Scope::Box, Args::Silent,
     "on|off|SECONDS  stop / resume answering and reporting, or stop for SECONDS;\n"
     "              the login is kept (a client silent past its time-out is forgotten)"},
    {"reboot", ActionKind::Reboot, Scope::Box, Args::DownTime,
     "[SECONDS]  restart: forget the login and the streams, be down SECONDS\n"
     "              (default 0), then number messages from 1 again"},
    {"boxlost", ActionKind::Silent, Scope::Box, Args::None, "same as silent on"},
    {"boxback", ActionKind::Silent, Scope::Box, Args::None, "same as silent off"},
    {"disconnect", ActionKind::Disconnect, Scope::Box, Args::None,
     "end the connection (message 12)"},
    {"devinfo", ActionKind::DeviceInfo, Scope::Box, Args::DeviceInfo,
     "SERIAL V1 V2  new serial number and version bytes, reported at once"},
    {"seq", ActionKind::SeqRepeat, Scope::Box, Args::Seq,
     "repeat | skip N | set N  repeat the last sequence number / leave N out /\n"
     "              number the next message N (32 bits, wraps after 2147483647)"},
    {"announce", ActionKind::Announce, Scope::Box, Args::None,
     "send a connection request now (mode 2)"},
    {"login", ActionKind::LoginAccept, Scope::Box, Args::Login,
     "accept | refuse CAUSE | ignore | held ADDR PORT  how logins are answered"},
    {"state", ActionKind::SendState, Scope::Box, Args::StateEntries,
     "[STATE[/RINGS[/VOICE]]...]  send the line states now; with entries, these\n"
     "              (bytes, -128..127, one per line from line 0) in place of the lines'"},
    {"hbanswer", ActionKind::HeartbeatAnswer, Scope::Box, Args::HbAnswer,
     "normal | PARAM [LINE/STATUS...]  how heartbeats are answered: param 1 and\n"
     "              every line's status (normal), or param PARAM with these entries"},
    {"loss", ActionKind::Loss, Scope::Box, Args::Loss,
     "PERCENT [out|in|both]  lose that share of the datagrams the box sends (out,\n"
     "              the default), receives (in) or both"},
    {"dup", ActionKind::Duplicate, Scope::Box, Args::Percent,
     "PERCENT  send that share of the datagrams twice"},
    {"reorder", ActionKind::Reorder, Scope::Box, Args::Percent,
     "PERCENT  hold that share of the datagrams back until after the next one"},
    {"junk", ActionKind::JunkShort, Scope::Box, Args::Junk,
     "short | magic | line N | records N | flood N | audio N | foreign LINE\n"
     "              malformed or excessive traffic: a short datagram, an unknown magic,\n"
     "              a message naming line N, one datagram of N records, N messages at\n"
     "              once, a loud audio packet naming line N (any 32-bit number), a loud\n"
     "              audio packet of LINE from another port of the box's address"},
    {"quit", ActionKind::Quit, Scope::Global, Args::None, "end the emulator"},
    {"sync", ActionKind::Sync, Scope::Global, Args::Text,
     "TOKEN  print \"sync token=TOKEN\" when reached"},
    {"script", ActionKind::RunScript, Scope::Global, Args::Text, "FILE  start a call script now"},
};

const Word *findWord(std::string_view name)
{
    for (const Word &w : kWords) {
        if (name == w.name) {
            return &w;
        }
    }
    return nullptr;
}

std::vector<std::string_view> splitWords(std::string_view line)
{
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) {
            ++i;
        }
        if (i >= line.size()) {
            break;
        }
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
            ++i;
        }
        words.push_back(line.substr(start, i - start));
    }
    return words;
}

bool parseInt(std::string_view text, int &out, int base = 10)
{
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty()) {
        return false;
    }
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
    return ec == std::errc() && end == text.data() + text.size();
}

bool looksLikeTime(std::string_view word)
{
    if (word.starts_with('+')) {
        word.remove_prefix(1);
    }
    return !word.empty() && (std::isdigit(static_cast<unsigned char>(word[0])) || word[0] == '.') &&
           word.find(':') == std::string_view::npos &&
           word.find_first_not_of("0123456789.") == std::string_view::npos;
}

// Seconds with up to millisecond resolution.
bool parseSeconds(std::string_view text, int64_t &ms)
{
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string_view::npos ||
        text.find('.') != text.rfind('.')) {
        return false;
    }
    const double seconds = std::strtod(std::string(text).c_str(), nullptr);
    if (!std::isfinite(seconds) || seconds > 1e7) {
        return false;
    }
    ms = std::llround(seconds * 1000.0);
    return true;
}

bool parseTarget(std::string_view text, int &box, int &line)
{
    const size_t colon = text.find(':');
    if (text.substr(0, colon) == "*") {
        box = kAllBoxes;
    } else if (!parseInt(text.substr(0, colon), box) || box < 1) {
        return false;
    }
    if (colon == std::string_view::npos) {
        line = kNoLine;
        return true;
    }
    const std::string_view lineText = text.substr(colon + 1);
    if (lineText == "*") {
        line = kAllLines;
        return true;
    }
    return parseInt(lineText, line) && line >= 0 && line <= 7;
}

// A share in percent, 0 .. 100 with up to four decimals, as parts per million.
bool parsePercent(std::string_view text, int &ppm)
{
    int64_t milli = 0; // parseSeconds reads a decimal number as thousandths
    if (!parseSeconds(text, milli) || milli > 100000) {
        return false;
    }
    const double percent = std::strtod(std::string(text).c_str(), nullptr);
    ppm = static_cast<int>(std::llround(percent * 10000.0));
    return true;
}

// "A/B/C" with up to `max` signed bytes; missing ones are 0.
bool parseByteTuple(std::string_view text, size_t max, std::vector<int> &out)
{
    size_t taken = 0;
    for (;;) {
        const size_t slash = text.find('/');
        int value = 0;
        if (++taken > max || !parseInt(text.substr(0, slash), value) || value < -128 ||
            value > 127) {
            return false;
        }
        out.push_back(value);
        if (slash == std::string_view::npos) {
            break;
        }
        text.remove_prefix(slash + 1);
    }
    out.resize(out.size() + (max - taken), 0);
    return true;
}

bool validDigits(std::string_view digits)
{
    return !digits.empty() &&
           digits.find_first_not_of("0123456789*#ABCD") == std::string_view::npos;
}

// Fills the action's arguments; returns an error text or an empty one.
std::string parseArgs(const Word &word, const std::vector<std::string_view> &args, Action &a)
{
    auto count = [&](size_t min, size_t max) { return args.size() >= min && args.size() <= max; };
    const std::string usage = std::string("usage: ") + word.name + " " + word.help;
    switch (word.args) {
    case Args::None:
        if (!args.empty()) {
            return std::string(word.name) + " takes no arguments";
        }
        if (word.kind == ActionKind::Silent) {
            a.number = std::string_view(word.name) == "boxlost" ? 1 : 0;
        }
        return {};
    case Args::OptionalCount:
        if (!count(0, 1) || (args.size() == 1 &&
                             (!parseInt(args[0], a.number) || a.number < 1 || a.number > 127))) {
            return usage;
        }
        return {};
    case Args::Digits:
        a.number = 100;
        if (!count(1, 2) || !validDigits(args[0]) ||
            (args.size() == 2 &&
             (!parseInt(args[1], a.number) || a.number < 0 || a.number > 60000))) {
            return usage;
        }
        a.text = args[0];
        return {};
    case Args::DtmfCallerId:
        a.number = 80;
        if (!count(1, 2) || !validDigits(args[0]) ||
            (args.size() == 2 &&
             (!parseInt(args[1], a.number) || a.number < 0 || a.number > 60000))) {
            return usage;
        }
        a.text = args[0];
        return {};
    case Args::Fsk:
        if (args.empty() || args[0].size() > 32 ||
            args[0].find_first_not_of("0123456789*#") != std::string_view::npos) {
            return usage;
        }
        a.text = args[0];
        for (size_t i = 1; i < args.size(); ++i) {
            if (args[i] == "mdmf") {
                a.number |= 1;
            } else if (args[i] == "nonumber") {
                a.number |= 2;
            } else if (args[i] == "split") {
                a.number |= 4;
            } else if (args[i] == "badsum") {
                a.number |= 8;
            } else {
                return usage;
            }
        }
        return {};
    case Args::Play:
        if (!count(1, 2) || (args.size() == 2 && args[1] != "loop")) {
            return usage;
        }
        a.text = args[0];
        a.number = args.size() == 2 ? 1 : 0;
        return {};
    case Args::Tone:
        a.number2 = 8000;
        if (!count(1, 2) || !parseInt(args[0], a.number) || a.number < 1 || a.number > 3999 ||
            (args.size() == 2 &&
             (!parseInt(args[1], a.number2) || a.number2 < 1 || a.number2 > 32767))) {
            return usage;
        }
        return {};
    case Args::Silent:
        if (count(1, 1) && args[0] != "on" && args[0] != "off") {
            int64_t ms = 0;
            if (!parseSeconds(args[0], ms) || ms < 1 || ms > 86400000) {
                return usage;
            }
            a.number = 1;
            a.number2 = static_cast<int>(ms);
            return {};
        }
        [[fallthrough]];
    case Args::OnOff:
        if (!count(1, 1) || (args[0] != "on" && args[0] != "off")) {
            return usage;
        }
        a.number = args[0] == "on" ? 1 : 0;
        return {};
    case Args::DownTime: {
        int64_t ms = 0;
        if (!count(0, 1) || (args.size() == 1 && (!parseSeconds(args[0], ms) || ms > 86400000))) {
            return usage;
        }
        a.number = static_cast<int>(ms);
        return {};
    }
    case Args::Burst: {
        int64_t ms = 0;
        if (!count(1, 1) || !parseSeconds(args[0], ms) || ms < 20 || ms > 60000) {
            return usage;
        }
        a.number = static_cast<int>(ms);
        return {};
    }
    case Args::StateEntries:
        if (args.size() > 8) {
            return usage;
        }
        for (std::string_view entry : args) {
            if (!parseByteTuple(entry, 3, a.values)) {
                return usage;
            }
        }
        return {};
    case Args::HbAnswer:
        if (args.size() == 1 && args[0] == "normal") {
            return {};
        }
        if (args.empty() || args.size() > 9 || !parseInt(args[0], a.number)) {
            return usage;
        }
        a.number2 = 1;
        for (size_t i = 1; i < args.size(); ++i) {
            if (!parseByteTuple(args[i], 2, a.values)) {
                return usage;
            }
        }
        return {};
    case Args::Percent:
        if (!count(1, 1) || !parsePercent(args[0], a.number)) {
            return usage;
        }
        return {};
    case Args::Loss:
        if (!count(1, 2) || !parsePercent(args[0], a.number)) {
            return usage;
        }
        a.number2 = 1;
        if (args.size() == 2) {
            if (args[1] == "in") {
                a.number2 = 2;
            } else if (args[1] == "both") {
                a.number2 = 3;
            } else if (args[1] != "out") {
                return usage;
            }
        }
        return {};
    case Args::Int8:
        if (!count(1, 1) || !parseInt(args[0], a.number) || a.number < -128 || a.number > 127) {
            return usage;
        }
        return {};
    case Args::Int:
        if (!count(1, 1) || !parseInt(args[0], a.number)) {
            return usage;
        }
        return {};
    case Args::SlotText:
        if (!count(2, 2) || (args[0] != "0" && args[0] != "1")) {
            return usage;
        }
        a.number = args[0] == "0" ? 1 : 2; // param 1 names slot 0, anything else slot 1
        a.text = args[1];
        return {};
    case Args::Text:
        if (!count(1, 1)) {
            return usage;
        }
        a.text = args[0];
        return {};
    case Args::DeviceInfo:
        if (!count(3, 3) || !parseInt(args[1], a.number) || !parseInt(args[2], a.number2) ||
            a.number < 0 || a.number > 255 || a.number2 < 0 || a.number2 > 255) {
            return usage;
        }
        a.text = args[0];
        return {};
    case Args::Seq:
        if (args.size() == 1 && args[0] == "repeat") {
            a.kind = ActionKind::SeqRepeat;
            return {};
        }
        if (args.size() == 2 && args[0] == "skip" && parseInt(args[1], a.number) && a.number >= 1) {
            a.kind = ActionKind::SeqSkip;
            return {};
        }
        if (args.size() == 2 && args[0] == "set" && parseInt(args[1], a.number)) {
            a.kind = ActionKind::SeqSet;
            return {};
        }
        return usage;
    case Args::Junk:
        if (args.size() == 1 && (args[0] == "short" || args[0] == "magic")) {
            a.kind = args[0] == "short" ? ActionKind::JunkShort : ActionKind::JunkMagic;
            return {};
        }
        if (args.size() == 2 && parseInt(args[1], a.number)) {
            if (args[0] == "line" && a.number >= 0 && a.number <= 255) {
                a.kind = ActionKind::JunkLine;
                return {};
            }
            if (args[0] == "records" && a.number >= 1 && a.number <= 24) {
                a.kind = ActionKind::JunkRecords;
                return {};
            }
            if (args[0] == "flood" && a.number >= 1 && a.number <= 1000000) {
                a.kind = ActionKind::Flood;
                return {};
            }
            if (args[0] == "audio") {
                a.kind = ActionKind::JunkAudio;
                return {};
            }
            if (args[0] == "foreign" && a.number >= 0 && a.number <= 7) {
                a.kind = ActionKind::JunkForeign;
                return {};
            }
        }
        return usage;
    case Args::Login:
        if (args.size() == 1 && args[0] == "accept") {
            a.kind = ActionKind::LoginAccept;
            return {};
        }
        if (args.size() == 1 && args[0] == "ignore") {
            a.kind = ActionKind::LoginIgnore;
            return {};
        }
        if (args.size() == 2 && args[0] == "refuse" && parseInt(args[1], a.number) &&
            a.number != 1) {
            a.kind = ActionKind::LoginRefuse;
            return {};
        }
        if (args.size() == 3 && args[0] == "held" && parseInt(args[2], a.number) && a.number >= 0 &&
            a.number <= 65535) {
            a.kind = ActionKind::LoginHeld;
            a.text = args[1];
            return {};
        }
        return usage;
    }
    return usage;
}

} // namespace

ParseStatus parseLine(std::string_view line, bool requireTime, int64_t previousMs, ScriptStep &out,
                      std::string &error)
{
    std::vector<std::string_view> words = splitWords(line);
    if (words.empty() || words[0].starts_with('#')) {
        return ParseStatus::Empty;
    }
    size_t next = 0;
    out = ScriptStep{};
    // On standard input a bare number is a box, so a delay there needs its '+'.
    if (requireTime ? looksLikeTime(words[0]) : words[0].starts_with('+')) {
        const bool relative = words[0].starts_with('+');
        int64_t ms = 0;
        if (!parseSeconds(relative ? words[0].substr(1) : words[0], ms)) {
            error = "bad time '" + std::string(words[0]) + "'";
            return ParseStatus::Error;
        }
        if (requireTime) {
            out.atMs = relative ? previousMs + ms : ms;
            if (out.atMs < previousMs) {
                error = "time " + std::string(words[0]) + " lies before the previous line";
                return ParseStatus::Error;
            }
        } else {
            out.atMs = ms;
        }
        ++next;
    } else if (requireTime) {
        error = "a line starts with a time in seconds, e.g. '1.5' or '+0.5'";
        return ParseStatus::Error;
    }
    if (next >= words.size()) {
        error = "missing action";
        return ParseStatus::Error;
    }

    Action &a = out.action;
    const Word *word = findWord(words[next]);
    if (word == nullptr || word->scope != Scope::Global) {
        if (!parseTarget(words[next], a.box, a.line)) {
            error = word == nullptr ? "unknown action or target '" + std::string(words[next]) + "'"
                                    : std::string(word->name) + " needs a target (BOX or BOX:LINE)";
            return ParseStatus::Error;
        }
        if (++next >= words.size()) {
            error = "missing action after the target";
            return ParseStatus::Error;
        }
        word = findWord(words[next]);
        if (word == nullptr) {
            error = "unknown action '" + std::string(words[next]) + "'";
            return ParseStatus::Error;
        }
        if (word->scope == Scope::Global) {
            error = std::string(word->name) + " takes no target";
            return ParseStatus::Error;
        }
        if (word->scope == Scope::Line && a.line == kNoLine) {
            error = std::string(word->name) + " acts on a line: write BOX:LINE or BOX:*";
            return ParseStatus::Error;
        }
        if (word->scope == Scope::Box && a.line != kNoLine) {
            error = std::string(word->name) + " acts on a whole box: write BOX only";
            return ParseStatus::Error;
        }
    }
    a.kind = word->kind;
    const Action base = a;
    const std::vector<std::string_view> args(words.begin() + next + 1, words.end());
    error = parseArgs(*word, args, a);
    // '#' is a DTMF digit too ("digits # 100"): a word starting with it begins a
    // comment only where the arguments before it are complete.
    for (size_t k = 0; !error.empty() && k < args.size(); ++k) {
        if (!args[k].starts_with('#')) {
            continue;
        }
        Action trial = base;
        if (parseArgs(*word, std::vector<std::string_view>(args.begin(), args.begin() + k), trial)
                .empty()) {
            a = trial;
            error.clear();
        }
    }
    return error.empty() ? ParseStatus::Ok : ParseStatus::Error;
}

std::optional<Script> parseScript(std::string_view text, std::vector<std::string> &errors)
{
    Script script;
    int lineNo = 0;
    int64_t previous = 0;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        ++lineNo;
        ScriptStep step;
        std::string error;
        switch (parseLine(text.substr(pos, end - pos), true, previous, step, error)) {
        case ParseStatus::Empty:
            break;
        case ParseStatus::Ok:
            previous = step.atMs;
            script.steps.push_back(std::move(step));
            break;
        case ParseStatus::Error:
            errors.push_back("line " + std::to_string(lineNo) + ": " + error);
            break;
        }
        pos = end + 1;
    }
    if (!errors.empty()) {
        return std::nullopt;
    }
    script.lengthMs = previous;
    return script;
}

std::optional<Script> loadScript(const std::string &path, std::vector<std::string> &errors)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        errors.push_back("cannot read " + path);
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return parseScript(text.str(), errors);
}

std::string actionHelp()
{
    std::string help;
    const char *headings[] = {"Line actions (TARGET = BOX:LINE or BOX:*):",
                              "Box actions (TARGET = BOX):", "Emulator actions (no target):"};
    const Scope scopes[] = {Scope::Line, Scope::Box, Scope::Global};
    for (int s = 0; s < 3; ++s) {
        help += std::string(headings[s]) + "\n";
        for (const Word &w : kWords) {
            if (w.scope == scopes[s]) {
                std::string name = std::string("  ") + w.name;
                name.resize(14, ' ');
                help += name + w.help + "\n";
            }
        }
    }
    return help;
}

} // namespace vbxsim
