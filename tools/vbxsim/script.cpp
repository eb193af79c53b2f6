/*
 * Turns call-script text into timed Action records. parseScript cuts the text into lines and
 * passes each to parseLine, carrying the last good line's absolute time so that "+" times build on
 * it. parseLine splits the line into words, reads the leading time or "+N" delay, resolves the
 * target and the action word in the kWords table, then runs that word's argument parser to fill
 * number, number2, text and values. kWords is the one vocabulary: it fixes each word's scope,
 * parser, preset and help text, and actionHelp prints from it. Failures come back as error
 * strings, never as exceptions.
 */
#include "script.h"

#include "caller_id.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

namespace vbxsim {

namespace {

// Which target a word accepts: Line needs BOX:LINE or BOX:*, Box takes BOX alone, and Global takes
// no target at all.
enum class Scope { Line, Box, Global };

// The words are views into `line`, so its storage must outlive the result; blank input gives an
// empty vector. Treating '\r' as a blank lets CRLF files parse, since parseScript splits on '\n'
// only.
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

// A "0x" or "0X" prefix forces base 16 whatever `base` says, and the whole text must be consumed,
// so "12a" and a bare "0x" fail. Values outside int make from_chars report an error, which also
// gives false.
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

// Tells a time ("2.5", "+0.5", ".5") from a target such as "2:0" or "*". A bare "2" also passes,
// which is why a script line's first word is always read as its time.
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
    // Only digits and at most one dot get through, so signs, exponents and "1.2.3" fail. The value
    // is rounded to whole milliseconds: "2.5" gives 2500. The 1e7-second cap keeps the result far
    // inside int64, but it can still exceed int, so callers range-check before they cast.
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
    // 100000 thousandths is 100 percent, so this bounds the share to 0..100 and rejects malformed
    // text.
    if (!parseSeconds(text, milli) || milli > 100000) {
        return false;
    }
    // The text is read again because the thousandths above drop the fourth decimal: "0.0001"
    // passes with milli 0 and becomes 1 ppm, and "12.5" becomes 125000 ppm.
    const double percent = std::strtod(std::string(text).c_str(), nullptr);
    ppm = static_cast<int>(std::llround(percent * 10000.0));
    return true;
}

// "A/B/C" with up to `max` signed bytes; missing ones are 0.
bool parseByteTuple(std::string_view text, size_t max, std::vector<int> &out)
{
    // Appends to `out` without clearing it, so several calls build one flat list of groups, each
    // `max` long. Example with max 3: "5/2" appends 5, 2, 0, while "1/2/3/4" fails at the fourth
    // piece. An empty piece such as "5//2" fails in parseInt. On failure the values of this tuple
    // already appended stay in `out`.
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
    // Zero-pads the missing trailing bytes so every tuple takes exactly `max` entries.
    out.resize(out.size() + (max - taken), 0);
    return true;
}

// The DTMF alphabet; lowercase a-d is rejected.
bool validDigits(std::string_view digits)
{
    return !digits.empty() &&
           digits.find_first_not_of("0123456789*#ABCD") == std::string_view::npos;
}

// ---- arguments: each parser fills the action, false when they do not fit ---

using ArgList = std::vector<std::string_view>;
using ArgParser = bool (*)(const ArgList &args, Action &a);

// Linear search of any table whose entries have a `name`. The first match wins, and nullptr is
// returned when no entry matches.
template <typename Entry, size_t N>
const Entry *findNamed(const Entry (&table)[N], std::string_view name)
{
    for (const Entry &entry : table) {
        if (name == entry.name) {
            return &entry;
        }
    }
    return nullptr;
}

bool intIn(std::string_view text, int &out, int low, int high)
{
    return parseInt(text, out) && out >= low && out <= high;
}

// With no argument `number` stays 0, which the Ring action reads as one more than the last ring.
bool ringCount(const ArgList &args, Action &a) // [N]
{
    return args.empty() || (args.size() == 1 && intIn(args[0], a.number, 1, 127));
}

bool digitsAndGap(const ArgList &args, Action &a, int defaultGapMs) // DIGITS [GAP_MS]
{
    // The default gap is stored first, so intIn overwrites it only when a GAP_MS is given.
    a.number = defaultGapMs;
    if (args.empty() || args.size() > 2 || !validDigits(args[0]) ||
        (args.size() == 2 && !intIn(args[1], a.number, 0, 60000))) {
        return false;
    }
    a.text = args[0];
    return true;
}

// Both DTMF words yield ActionKind::Digits; only the default gap differs, 100 ms here and 80 ms
// for dtmfcid.
bool dtmfDigits(const ArgList &args, Action &a)
{
    return digitsAndGap(args, a, 100);
}

bool dtmfCallerId(const ArgList &args, Action &a)
{
    return digitsAndGap(args, a, 80);
}

// A keyword whose bit is OR-ed into the action's number.
struct Flag {
    const char *name;
    int bit;
};

constexpr Flag kFskFlags[] = {
    {"mdmf", kFskMultipleData},
    {"nonumber", kFskWithoutNumber},
    {"split", kFskSplit},
    {"badsum", kFskBadChecksum},
};

// NUMBER is up to 32 characters of digits, '*' and '#', and it is required even with "nonumber".
// Flags may come in any order. A repeated flag changes nothing because its bit is OR-ed in, and an
// unknown word fails the whole line.
bool fskCallerId(const ArgList &args, Action &a) // NUMBER [FLAG...]
{
    if (args.empty() || args[0].size() > 32 ||
        args[0].find_first_not_of("0123456789*#") != std::string_view::npos) {
        return false;
    }
    a.text = args[0];
    for (size_t i = 1; i < args.size(); ++i) {
        const Flag *flag = findNamed(kFskFlags, args[i]);
        if (flag == nullptr) {
            return false;
        }
        a.number |= flag->bit;
    }
    return true;
}

bool playFile(const ArgList &args, Action &a) // FILE [loop]
{
    if (args.empty() || args.size() > 2 || (args.size() == 2 && args[1] != "loop")) {
        return false;
    }
    a.text = args[0];
    a.number = args.size() == 2 ? 1 : 0;
    return true;
}

// The default amplitude is set before the checks; with two arguments the second overwrites it.
bool tone(const ArgList &args, Action &a) // HZ [AMPLITUDE]
{
    a.number2 = 8000;
    return (args.size() == 1 || args.size() == 2) && intIn(args[0], a.number, 1, 3999) &&
           (args.size() == 1 || intIn(args[1], a.number2, 1, 32767));
}

bool onOff(const ArgList &args, Action &a)
{
    if (args.size() != 1 || (args[0] != "on" && args[0] != "off")) {
        return false;
    }
    a.number = args[0] == "on" ? 1 : 0;
    return true;
}

// "on", "off" and every wrong argument count go to onOff, which accepts only the first two. A
// duration means "on" for that long: "2.5" gives number 1 and number2 2500. A plain "on" leaves
// number2 at 0, which means until resumed.
bool silentMode(const ArgList &args, Action &a) // on | off | SECONDS
{
    if (args.size() != 1 || args[0] == "on" || args[0] == "off") {
        return onOff(args, a);
    }
    int64_t ms = 0;
    if (!parseSeconds(args[0], ms) || ms < 1 || ms > 86400000) {
        return false;
    }
    a.number = 1;
    a.number2 = static_cast<int>(ms);
    return true;
}

// No argument means no down time (0 ms). Unlike silent, zero seconds is allowed; the cap is one
// day in milliseconds.
bool downTime(const ArgList &args, Action &a) // [SECONDS]
{
    int64_t ms = 0;
    if (args.size() > 1 || (args.size() == 1 && (!parseSeconds(args[0], ms) || ms > 86400000))) {
        return false;
    }
    a.number = static_cast<int>(ms);
    return true;
}

bool burst(const ArgList &args, Action &a) // SECONDS
{
    int64_t ms = 0;
    // 20 ms to 60 s; the bounds also keep the cast to int exact.
    if (args.size() != 1 || !parseSeconds(args[0], ms) || ms < 20 || ms > 60000) {
        return false;
    }
    a.number = static_cast<int>(ms);
    return true;
}

bool stateEntries(const ArgList &args, Action &a) // [STATE[/RINGS[/VOICE]]...]
{
    if (args.size() > 8) {
        return false;
    }
    for (std::string_view entry : args) {
        if (!parseByteTuple(entry, 3, a.values)) {
            return false;
        }
    }
    return true;
}

// "normal" alone leaves number2 at 0. Otherwise PARAM is followed by up to eight LINE/STATUS
// pairs: "5 0/-1" gives number 5, number2 1, values {0,-1}. A lone "3" becomes the pair {3,0}.
bool heartbeatAnswer(const ArgList &args, Action &a) // normal | PARAM [LINE/STATUS...]
{
    if (args.size() == 1 && args[0] == "normal") {
        return true;
    }
    if (args.empty() || args.size() > 9 || !parseInt(args[0], a.number)) {
        return false;
    }
    a.number2 = 1;
    for (size_t i = 1; i < args.size(); ++i) {
        if (!parseByteTuple(args[i], 2, a.values)) {
            return false;
        }
    }
    return true;
}

bool share(const ArgList &args, Action &a) // PERCENT
{
    return args.size() == 1 && parsePercent(args[0], a.number);
}

struct Direction {
    const char *name;
    // "both" is 3, the OR of the out bit and the in bit.
    int bits; // 1 = what the box sends, 2 = what it receives
};

constexpr Direction kLossDirections[] = {{"out", 1}, {"in", 2}, {"both", 3}};

bool loss(const ArgList &args, Action &a) // PERCENT [out|in|both]
{
    if (args.empty() || args.size() > 2 || !parsePercent(args[0], a.number)) {
        return false;
    }
    // Without a direction word the first entry, "out", applies.
    const Direction *direction =
        args.size() == 2 ? findNamed(kLossDirections, args[1]) : &kLossDirections[0];
    if (direction == nullptr) {
        return false;
    }
    a.number2 = direction->bits;
    return true;
}

bool signedByte(const ArgList &args, Action &a)
{
    return args.size() == 1 && intIn(args[0], a.number, -128, 127);
}

bool anyInt(const ArgList &args, Action &a)
{
    return args.size() == 1 && parseInt(args[0], a.number);
}

bool oneText(const ArgList &args, Action &a)
{
    if (args.size() != 1) {
        return false;
    }
    a.text = args[0];
    return true;
}

bool slotAndText(const ArgList &args, Action &a) // 0|1 TEXT
{
    if (args.size() != 2 || (args[0] != "0" && args[0] != "1")) {
        return false;
    }
    a.number = args[0] == "0" ? 1 : 2; // param 1 names slot 0, anything else slot 1
    a.text = args[1];
    return true;
}

// Both version bytes are range-checked; the serial text is taken as it is.
bool deviceInfo(const ArgList &args, Action &a) // SERIAL V1 V2
{
    if (args.size() != 3 || !intIn(args[1], a.number, 0, 255) ||
        !intIn(args[2], a.number2, 0, 255)) {
        return false;
    }
    a.text = args[0];
    return true;
}

// A keyword that picks the action, alone or with a number in [low, high].
struct Variant {
    const char *name;
    ActionKind kind;
    // False means the keyword stands alone; otherwise exactly one integer follows, checked against
    // low..high inclusive.
    bool withNumber = false;
    int low = 0;
    int high = 0;
};

// Paired with -kAnyInt - 1 this spans all of int, so intIn checks only the syntax.
constexpr int kAnyInt = std::numeric_limits<int>::max();

constexpr Variant kSeqVariants[] = {
    {"repeat", ActionKind::SeqRepeat},
    {"skip", ActionKind::SeqSkip, true, 1, kAnyInt},
    {"set", ActionKind::SeqSet, true, -kAnyInt - 1, kAnyInt},
};

constexpr Variant kJunkVariants[] = {
    {"short", ActionKind::JunkShort},
    {"magic", ActionKind::JunkMagic},
    {"line", ActionKind::JunkLine, true, 0, 255},
    {"records", ActionKind::JunkRecords, true, 1, 24},
    {"flood", ActionKind::Flood, true, 1, 1000000},
    {"audio", ActionKind::JunkAudio, true, -kAnyInt - 1, kAnyInt},
    {"foreign", ActionKind::JunkForeign, true, 0, 7},
};

constexpr Variant kLoginVariants[] = {
    {"accept", ActionKind::LoginAccept},
    {"ignore", ActionKind::LoginIgnore},
    {"refuse", ActionKind::LoginRefuse, true, -kAnyInt - 1, kAnyInt},
};

// Replaces a.kind with the variant's kind, so the kind that kWords lists for seq, junk and login
// is only a starting value. Example: "skip 3" gives SeqSkip with number 3, "skip" alone fails the
// count, and "repeat 1" fails because repeat takes no number.
template <size_t N> bool variant(const Variant (&table)[N], const ArgList &args, Action &a)
{
    const Variant *v = args.empty() ? nullptr : findNamed(table, args[0]);
    if (v == nullptr || args.size() != (v->withNumber ? 2u : 1u) ||
        (v->withNumber && !intIn(args[1], a.number, v->low, v->high))) {
        return false;
    }
    a.kind = v->kind;
    return true;
}

bool sequence(const ArgList &args, Action &a) // repeat | skip N | set N
{
    return variant(kSeqVariants, args, a);
}

bool junk(const ArgList &args, Action &a)
{
    return variant(kJunkVariants, args, a);
}

bool login(const ArgList &args, Action &a) // accept | refuse N | ignore | held ADDR PORT
{
    // The address is not checked here and the port must be 0..65535. a.kind is set even when the
    // port fails, but the false result then fails the line.
    if (args.size() == 3 && args[0] == "held") {
        a.kind = ActionKind::LoginHeld;
        a.text = args[1];
        return intIn(args[2], a.number, 0, 65535);
    }
    // Cause 1 is the acceptance.
    return variant(kLoginVariants, args, a) &&
           !(a.kind == ActionKind::LoginRefuse && a.number == 1);
}

// ---- the vocabulary ---------------------------------------------------------

struct Word {
    const char *name;
    ActionKind kind;
    Scope scope;
    ArgParser parse; // null: the action takes no arguments
    const char *help;
    int preset = 0; // the action's number, for words that stand for a setting
};

// Lookup takes the first entry with a matching name, and actionHelp lists entries in this order
// within each scope. Several words share a kind and differ only by parser or preset: silent,
// boxlost and boxback all produce Silent, with boxlost's preset 1 meaning on.
constexpr Word kWords[] = {
    {"offhook", ActionKind::OffHook, Scope::Line, nullptr, "the handset is lifted"},
    {"onhook", ActionKind::OnHook, Scope::Line, nullptr, "the handset is put down"},
    {"ring", ActionKind::Ring, Scope::Line, ringCount,
     "[N]  ring N (default: one more than the last ring)"},
    {"ringoff", ActionKind::RingOff, Scope::Line, nullptr, "pause between two rings"},
    {"ringgone", ActionKind::RingGone, Scope::Line, nullptr, "the ringing stops without an answer"},
    {"digits", ActionKind::Digits, Scope::Line, dtmfDigits,
     "DIGITS [GAP_MS]  DTMF digits 0-9 * # A-D, GAP_MS apart (default 100)"},
    {"dtmfcid", ActionKind::Digits, Scope::Line, dtmfCallerId,
     "DIGITS [GAP_MS]  a caller number as DTMF before the call (80 ms apart)"},
    {"fsk", ActionKind::Fsk, Scope::Line, fskCallerId,
     "NUMBER [mdmf] [nonumber] [split] [badsum]  FSK caller ID: single data message,\n"
     "              or multiple (mdmf), without a number, in two parts, checksum off by one"},
    {"play", ActionKind::PlayFile, Scope::Line, playFile,
     "FILE [loop]  the line's audio from a sound file (any rate), once or looped"},
    {"tone", ActionKind::Tone, Scope::Line, tone,
     "HZ [AMPLITUDE]  the line's audio is a sine (amplitude 1..32767, default 8000)"},
    {"speech", ActionKind::Speech, Scope::Line, nullptr,
     "the line's audio is generated speech-like sound, looped"},
    {"silence", ActionKind::AudioSilence, Scope::Line, nullptr,
     "the line's audio is silence (the default)"},
    {"voice", ActionKind::Voice, Scope::Line, onOff, "on|off  voice activity"},
    {"offline", ActionKind::LineLost, Scope::Line, nullptr, "the line is lost"},
    {"online", ActionKind::LineBack, Scope::Line, nullptr, "a lost line is back, on-hook"},
    {"status", ActionKind::Status, Scope::Line, signedByte,
     "N  status byte sent with heartbeat answers (-128..127)"},
    {"cidverify", ActionKind::CidVerify, Scope::Line, slotAndText,
     "0|1 NUMBER  caller-ID verification for slot 0 or 1"},
    {"dtmfverify", ActionKind::DtmfVerify, Scope::Line, oneText,
     "DIGITS  the box's verified off-hook digits"},
    {"onboard", ActionKind::OnboardRecord, Scope::Line, anyInt,
     "VALUE  the box starts recording the line itself"},
    {"onboardend", ActionKind::OnboardRecordEnd, Scope::Line, nullptr,
     "the box's own recording ends"},
    {"burst", ActionKind::Burst, Scope::Line, burst,
     "SECONDS  while the line streams, send that much of its audio at once (0.02..60)"},
    {"silent", ActionKind::Silent, Scope::Box, silentMode,
     "on|off|SECONDS  stop / resume answering and reporting, or stop for SECONDS;\n"
     "              the login is kept (a client silent past its time-out is forgotten)"},
    {"reboot", ActionKind::Reboot, Scope::Box, downTime,
     "[SECONDS]  restart: forget the login and the streams, be down SECONDS\n"
     "              (default 0), then number messages from 1 again"},
    {"boxlost", ActionKind::Silent, Scope::Box, nullptr, "same as silent on", 1},
    {"boxback", ActionKind::Silent, Scope::Box, nullptr, "same as silent off"},
    {"disconnect", ActionKind::Disconnect, Scope::Box, nullptr, "end the connection (message 12)"},
    {"devinfo", ActionKind::DeviceInfo, Scope::Box, deviceInfo,
     "SERIAL V1 V2  new serial number and version bytes, reported at once"},
    {"seq", ActionKind::SeqRepeat, Scope::Box, sequence,
     "repeat | skip N | set N  repeat the last sequence number / leave N out /\n"
     "              number the next message N (32 bits, wraps after 2147483647)"},
    {"announce", ActionKind::Announce, Scope::Box, nullptr,
     "send a connection request now (mode 2)"},
    {"login", ActionKind::LoginAccept, Scope::Box, login,
     "accept | refuse CAUSE | ignore | held ADDR PORT  how logins are answered"},
    {"state", ActionKind::SendState, Scope::Box, stateEntries,
     "[STATE[/RINGS[/VOICE]]...]  send the line states now; with entries, these\n"
     "              (bytes, -128..127, one per line from line 0) in place of the lines'"},
    {"hbanswer", ActionKind::HeartbeatAnswer, Scope::Box, heartbeatAnswer,
     "normal | PARAM [LINE/STATUS...]  how heartbeats are answered: param 1 and\n"
     "              every line's status (normal), or param PARAM with these entries"},
    {"loss", ActionKind::Loss, Scope::Box, loss,
     "PERCENT [out|in|both]  lose that share of the datagrams the box sends (out,\n"
     "              the default), receives (in) or both"},
    {"dup", ActionKind::Duplicate, Scope::Box, share,
     "PERCENT  send that share of the datagrams twice"},
    {"reorder", ActionKind::Reorder, Scope::Box, share,
     "PERCENT  hold that share of the datagrams back until after the next one"},
    {"junk", ActionKind::JunkShort, Scope::Box, junk,
     "short | magic | line N | records N | flood N | audio N | foreign LINE\n"
     "              malformed or excessive traffic: a short datagram, an unknown magic,\n"
     "              a message naming line N, one datagram of N records, N messages at\n"
     "              once, a loud audio packet naming line N (any 32-bit number), a loud\n"
     "              audio packet of LINE from another port of the box's address"},
    {"quit", ActionKind::Quit, Scope::Global, nullptr, "end the emulator"},
    {"sync", ActionKind::Sync, Scope::Global, oneText,
     "TOKEN  print \"sync token=TOKEN\" when reached"},
    {"script", ActionKind::RunScript, Scope::Global, oneText, "FILE  start a call script now"},
};

const Word *findWord(std::string_view name)
{
    return findNamed(kWords, name);
}

// Fills the action's arguments; returns an error text or an empty one.
std::string parseArgs(const Word &word, const ArgList &args, Action &a)
{
    // A word without a parser accepts no arguments and gets its preset as number, such as 1 for
    // boxlost.
    if (word.parse == nullptr) {
        if (!args.empty()) {
            return std::string(word.name) + " takes no arguments";
        }
        a.number = word.preset;
        return {};
    }
    if (!word.parse(args, a)) {
        // The usage text is the word followed by its help line.
        return std::string("usage: ") + word.name + " " + word.help;
    }
    return {};
}

// The leading TIME of a script line, or the optional "+N" delay of a command;
// returns how many words it took (0 or 1), nothing after an error.
std::optional<size_t> parseTime(std::string_view first, bool requireTime, int64_t previousMs,
                                int64_t &atMs, std::string &error)
{
    // On standard input a bare number is a box, so a delay there needs its '+'.
    if (requireTime ? !looksLikeTime(first) : !first.starts_with('+')) {
        if (requireTime) {
            error = "a line starts with a time in seconds, e.g. '1.5' or '+0.5'";
            return std::nullopt;
        }
        return 0;
    }
    // In a script a "+" time is added to the previous line's time: with previousMs 2000, "+0.5"
    // gives 2500, and a later "1.5" is rejected. Without requireTime, "+3" is a delay of 3000 ms,
    // and previousMs is ignored.
    const bool relative = first.starts_with('+');
    int64_t ms = 0;
    if (!parseSeconds(relative ? first.substr(1) : first, ms)) {
        error = "bad time '" + std::string(first) + "'";
        return std::nullopt;
    }
    atMs = requireTime && relative ? previousMs + ms : ms;
    if (requireTime && atMs < previousMs) {
        error = "time " + std::string(first) + " lies before the previous line";
        return std::nullopt;
    }
    return 1;
}

// The action word at words[next], after its target unless it is an emulator
// action; `next` is left on the action word.
const Word *parseTargetAndWord(const ArgList &words, size_t &next, Action &a, std::string &error)
{
    // A Global word in first position is returned with `next` unchanged and no target parsed. A
    // line or box word there fails parseTarget and is told it needs a target.
    const Word *word = findWord(words[next]);
    if (word != nullptr && word->scope == Scope::Global) {
        return word;
    }
    if (!parseTarget(words[next], a.box, a.line)) {
        error = word == nullptr ? "unknown action or target '" + std::string(words[next]) + "'"
                                : std::string(word->name) + " needs a target (BOX or BOX:LINE)";
        return nullptr;
    }
    if (++next >= words.size()) {
        error = "missing action after the target";
        return nullptr;
    }
    word = findWord(words[next]);
    if (word == nullptr) {
        error = "unknown action '" + std::string(words[next]) + "'";
    } else if (word->scope == Scope::Global) {
        error = std::string(word->name) + " takes no target";
    } else if (word->scope == Scope::Line && a.line == kNoLine) {
        error = std::string(word->name) + " acts on a line: write BOX:LINE or BOX:*";
    } else if (word->scope == Scope::Box && a.line != kNoLine) {
        error = std::string(word->name) + " acts on a whole box: write BOX only";
    } else {
        return word;
    }
    return nullptr;
}

// '#' is a DTMF digit too ("digits # 100"): a word starting with it begins a
// comment only where the arguments before it are complete.
std::string parseArgsBeforeComment(const Word &word, const ArgList &args, Action &a)
{
    // The full argument list is tried first. Only if that fails is the list cut before each word
    // starting with '#', from the left, and the first cut that parses wins. Each try starts from a
    // copy of the untouched action so that writes from a failed parse, such as bytes appended to
    // values, do not leak. Example: "digits 12 # note" fails with three arguments, then parses as
    // "12" with a gap of 100.
    const Action base = a;
    std::string error = parseArgs(word, args, a);
    for (size_t k = 0; !error.empty() && k < args.size(); ++k) {
        if (!args[k].starts_with('#')) {
            continue;
        }
        Action trial = base;
        if (parseArgs(word, ArgList(args.begin(), args.begin() + k), trial).empty()) {
            a = trial;
            error.clear();
        }
    }
    return error;
}

} // namespace

ParseStatus parseLine(std::string_view line, bool requireTime, int64_t previousMs, ScriptStep &out,
                      std::string &error)
{
    const ArgList words = splitWords(line);
    // Only a '#' in the first word makes the whole line a comment; a later '#' is handled by
    // parseArgsBeforeComment.
    if (words.empty() || words[0].starts_with('#')) {
        return ParseStatus::Empty;
    }
    // Resets the step so that no field from an earlier use of `out` survives.
    out = ScriptStep{};
    const std::optional<size_t> timeWords =
        parseTime(words[0], requireTime, previousMs, out.atMs, error);
    if (!timeWords) {
        return ParseStatus::Error;
    }
    size_t next = *timeWords;
    if (next >= words.size()) {
        error = "missing action";
        return ParseStatus::Error;
    }
    Action &a = out.action;
    const Word *word = parseTargetAndWord(words, next, a, error);
    if (word == nullptr) {
        return ParseStatus::Error;
    }
    // Set before the arguments are parsed, because variant and login replace it with the kind of
    // the chosen keyword.
    a.kind = word->kind;
    error = parseArgsBeforeComment(*word, ArgList(words.begin() + next + 1, words.end()), a);
    return error.empty() ? ParseStatus::Ok : ParseStatus::Error;
}

// The loop runs while pos <= size, so the text after the last '\n' is parsed even when empty.
// lineNo counts blank and comment lines too, so reported numbers match the file. Parsing goes on
// after a bad line so that every error is reported. `previous` advances only on good lines, so a
// "+" time after a bad line builds on the last good one.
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
    // Any entry in `errors`, including one the caller put there beforehand, makes the result
    // empty.
    if (!errors.empty()) {
        return std::nullopt;
    }
    // The time of the last step, or 0 when the script has no steps.
    script.lengthMs = previous;
    return script;
}

std::optional<Script> loadScript(const std::string &path, std::vector<std::string> &errors)
{
    // Read in binary so the bytes arrive unchanged; a '\r' left at a line end is dropped by
    // splitWords.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        errors.push_back("cannot read " + path);
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    // The text is a temporary, which works because Action::text is a std::string that holds its
    // own copy of each word.
    return parseScript(text.str(), errors);
}

// Three groups in Line, Box, Global order. Each name is padded to 14 columns, which is why
// continuation lines of multi-line help texts begin with 14 spaces.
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
