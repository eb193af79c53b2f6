/*
 * Tests for the vbxsim script parser. parseLine turns one text line into a ScriptStep, or refuses
 * it with a message. The tests check each action's fields, the refusals, the extra fault details,
 * lines typed on stdin, and whole scripts run through parseScript. parseScript adds up relative
 * times and reports every bad line by its line number.
 */
#include "script.h"

#include <gtest/gtest.h>

using namespace vbxsim;

// Each accepted line must parse as Ok, and every field of the resulting action must match the
// table. The second argument, true, marks a timed script line.
TEST(ScriptParser, LinesGiveTheirActions)
{
    // One expected parse per row. The line field is the input, and the rest is the action it must
    // produce.
    struct Case {
        const char *line;
        ActionKind kind;
        int box;
        int lineNo;
        // Holds whatever numeric argument the action carries, often scaled. Ring, digits, tone and
        // fsk flags stay as given (digits default to 100, dtmfcid gives 80). Seconds become ms:
        // reboot 2.5 gives 2500, burst 3 gives 3000. Shares are multiplied by 10000: loss 1.5
        // gives 15000, dup 1 gives 10000, reorder 0.01 gives 100. cidverify 0 and 1 are stored as
        // 1 and 2. on, boxlost and a seconds count all give 1; off and boxback give 0.
        int number;
        // Free text, such as DTMF digits, a file name, an address or a serial. A '#' in the digits
        // position is kept as a digit, while a later "# ..." is dropped as a comment.
        const char *text;
    } cases[] = {
        {"0 1:0 offhook", ActionKind::OffHook, 1, 0, 0, ""},
        {"1.5 2:7 onhook", ActionKind::OnHook, 2, 7, 0, ""},
        {"1 1:3 ring", ActionKind::Ring, 1, 3, 0, ""},
        {"1 1:3 ring 4", ActionKind::Ring, 1, 3, 4, ""},
        {"1 1:0 digits 12*#AD", ActionKind::Digits, 1, 0, 100, "12*#AD"},
        {"1 1:0 digits 555 250  # slow", ActionKind::Digits, 1, 0, 250, "555"},
        {"1 1:0 digits # 100", ActionKind::Digits, 1, 0, 100, "#"},
        {"1 1:0 digits #1 # the stop key", ActionKind::Digits, 1, 0, 100, "#1"},
        {"1 1:3 ring 4 # four rings", ActionKind::Ring, 1, 3, 4, ""},
        {"1 1:* voice on", ActionKind::Voice, 1, kAllLines, 1, ""},
        {"1 1:1 voice off", ActionKind::Voice, 1, 1, 0, ""},
        {"1 1:1 status -3", ActionKind::Status, 1, 1, -3, ""},
        {"1 1:1 cidverify 0 5551234", ActionKind::CidVerify, 1, 1, 1, "5551234"},
        {"1 1:1 cidverify 1 5551234", ActionKind::CidVerify, 1, 1, 2, "5551234"},
        {"1 1:1 offline", ActionKind::LineLost, 1, 1, 0, ""},
        {"1 3 boxlost", ActionKind::Silent, 3, kNoLine, 1, ""},
        {"1 3 boxback", ActionKind::Silent, 3, kNoLine, 0, ""},
        {"1 3 silent on", ActionKind::Silent, 3, kNoLine, 1, ""},
        {"1 1 seq repeat", ActionKind::SeqRepeat, 1, kNoLine, 0, ""},
        {"1 1 seq skip 2", ActionKind::SeqSkip, 1, kNoLine, 2, ""},
        {"1 1 login refuse 4", ActionKind::LoginRefuse, 1, kNoLine, 4, ""},
        {"1 1 login held 10.0.0.9 8001", ActionKind::LoginHeld, 1, kNoLine, 8001, "10.0.0.9"},
        {"1 1 login ignore", ActionKind::LoginIgnore, 1, kNoLine, 0, ""},
        {"1 1 devinfo SN-9 0x12 35", ActionKind::DeviceInfo, 1, kNoLine, 0x12, "SN-9"},
        {"1 1:0 dtmfcid 000123", ActionKind::Digits, 1, 0, 80, "000123"},
        {"1 1:0 fsk 5551", ActionKind::Fsk, 1, 0, 0, "5551"},
        {"1 1:0 fsk 5551 mdmf split badsum", ActionKind::Fsk, 1, 0, 1 | 4 | 8, "5551"},
        {"1 1:0 play talk.wav loop", ActionKind::PlayFile, 1, 0, 1, "talk.wav"},
        {"1 1:0 tone 1000", ActionKind::Tone, 1, 0, 1000, ""},
        {"1 1:2 speech", ActionKind::Speech, 1, 2, 0, ""},
        {"1 *:* silence", ActionKind::AudioSilence, kAllBoxes, kAllLines, 0, ""},
        {"1 * boxlost", ActionKind::Silent, kAllBoxes, kNoLine, 1, ""},
        {"1 1 junk short", ActionKind::JunkShort, 1, kNoLine, 0, ""},
        {"1 1 junk records 12", ActionKind::JunkRecords, 1, kNoLine, 12, ""},
        {"1 1 junk flood 5000", ActionKind::Flood, 1, kNoLine, 5000, ""},
        {"1 1 junk audio -1", ActionKind::JunkAudio, 1, kNoLine, -1, ""},
        {"1 1 junk foreign 3", ActionKind::JunkForeign, 1, kNoLine, 3, ""},
        {"1 3 silent 20", ActionKind::Silent, 3, kNoLine, 1, ""},
        {"1 3 reboot", ActionKind::Reboot, 3, kNoLine, 0, ""},
        {"1 3 reboot 2.5", ActionKind::Reboot, 3, kNoLine, 2500, ""},
        {"1 1 seq set 2147483646", ActionKind::SeqSet, 1, kNoLine, 2147483646, ""},
        {"1 1 seq set -5", ActionKind::SeqSet, 1, kNoLine, -5, ""},
        {"1 1:0 burst 3", ActionKind::Burst, 1, 0, 3000, ""},
        {"1 1 state 3/2 9/0/1", ActionKind::SendState, 1, kNoLine, 0, ""},
        {"1 1 hbanswer 0", ActionKind::HeartbeatAnswer, 1, kNoLine, 0, ""},
        {"1 1 loss 1.5", ActionKind::Loss, 1, kNoLine, 15000, ""},
        {"1 * dup 1", ActionKind::Duplicate, kAllBoxes, kNoLine, 10000, ""},
        {"1 1 reorder 0.01", ActionKind::Reorder, 1, kNoLine, 100, ""},
        {"2 quit", ActionKind::Quit, 0, kNoLine, 0, ""},
        {"2 sync abc", ActionKind::Sync, 0, kNoLine, 0, "abc"},
    };
    // ASSERT stops at the first refused line, so the field checks never run on a half-filled step.
    for (const Case &c : cases) {
        ScriptStep step;
        std::string error;
        ASSERT_EQ(ParseStatus::Ok, parseLine(c.line, true, 0, step, error))
            << c.line << ": " << error;
        EXPECT_EQ(c.kind, step.action.kind) << c.line;
        EXPECT_EQ(c.box, step.action.box) << c.line;
        EXPECT_EQ(c.lineNo, step.action.line) << c.line;
        EXPECT_EQ(c.number, step.action.number) << c.line;
        EXPECT_EQ(c.text, step.action.text) << c.line;
    }
}

// Each malformed line must come back as Error with a non-empty message. Lines whose comment is
// blank are refused only for an out-of-range or unrecognized argument.
TEST(ScriptParser, BadLinesAreRefusedWithAReason)
{
    const char *bad[] = {
        "1:0 offhook",         // script lines need a time
        "x 1:0 offhook",       // not a time
        "1.2.3 1:0 offhook",   // not a time
        "1 0:0 offhook",       // boxes count from 1
        "1 1:8 offhook",       // lines are 0..7
        "1 1:0 dance",         // unknown action
        "1 1 offhook",         // a line action needs a line
        "1 1:0 disconnect",    // a box action takes no line
        "1 1:0 quit",          // emulator actions take no target
        "1 1:0 ring 0",        // ring counts start at 1
        "1 1:0 digits 12x",    // not a DTMF digit
        "1 1:0 voice maybe",   //
        "1 1:0 status 200",    // a status is one signed byte
        "1 1:0 offhook now",   // extra argument
        "1 1 seq skip 0",      //
        "1 1 login refuse 1",  // 1 means accepted
        "1 1 devinfo S 1 256", // version bytes are bytes
        "1 1 silent 0",        // on, off or seconds
        "1 1 reboot soon",     //
        "1 1:0 burst 0.01",    // at least one packet
        "1 1 loss 101",        // a share
        "1 1 loss 5 sideways", // out, in or both
        "1 1 state 3/2/0/1",   // three bytes an entry
        "1 1 state 200",       //
        "1 1 hbanswer",        // normal or a param
        "1 1 junk foreign 8",  // lines are 0..7
        "1",                   // no action
    };
    // step and error are fresh on each pass, so a message left over from an earlier line cannot
    // satisfy EXPECT_FALSE(error.empty()).
    for (const char *line : bad) {
        ScriptStep step;
        std::string error;
        EXPECT_EQ(ParseStatus::Error, parseLine(line, true, 0, step, error)) << line;
        EXPECT_FALSE(error.empty()) << line;
    }
}

// Checks the secondary fields that fault actions fill in beyond number.
TEST(ScriptParser, FaultActionsKeepTheirDetails)
{
    struct Case {
        const char *line;
        // silent N keeps N seconds as ms here (20 gives 20000). The loss direction is coded out=1,
        // in=2, both=3, and hbanswer keeps its first argument.
        int number2;
        // state entries are padded to three values each: "3/2 -1/0/1 2" becomes 3,2,0 then -1,0,1
        // then 2,0,0. hbanswer keeps its slash pairs flat in the order given.
        std::vector<int> values;
    } cases[] = {
        {"1 1 silent 20", 20000, {}},
        {"1 1 silent on", 0, {}},
        {"1 1 state 3/2 -1/0/1 2", 0, {3, 2, 0, -1, 0, 1, 2, 0, 0}},
        {"1 1 hbanswer 1 0/1 9/2 # a line beyond", 1, {0, 1, 9, 2}},
        {"1 1 hbanswer normal", 0, {}},
        {"1 1 loss 2", 1, {}},
        {"1 1 loss 2 in", 2, {}},
        {"1 1 loss 2 both", 3, {}},
    };
    for (const Case &c : cases) {
        ScriptStep step;
        std::string error;
        ASSERT_EQ(ParseStatus::Ok, parseLine(c.line, true, 0, step, error))
            << c.line << ": " << error;
        EXPECT_EQ(c.number2, step.action.number2) << c.line;
        EXPECT_EQ(c.values, step.action.values) << c.line;
    }
}

// Passing false means a stdin line. It has no leading time, and an optional "+seconds" sets the
// delay.
TEST(ScriptParser, StdinLinesTakeNoTimeButAnOptionalDelay)
{
    ScriptStep step;
    std::string error;
    // With no time token, the first token is taken as the box, and atMs stays 0.
    ASSERT_EQ(ParseStatus::Ok, parseLine("2 state", false, 0, step, error)) << error;
    EXPECT_EQ(2, step.action.box);
    EXPECT_EQ(0, step.atMs);
    // A stdin delay of +1.25 seconds gives atMs 1250.
    ASSERT_EQ(ParseStatus::Ok, parseLine("+1.25 1:0 ring", false, 0, step, error)) << error;
    EXPECT_EQ(1250, step.atMs);
    // A line holding only a comment is Empty, not Error, so an interactive prompt can ignore it.
    EXPECT_EQ(ParseStatus::Empty, parseLine("   # nothing", false, 0, step, error));
}

// A "+" time is counted from the previous step, and a bare time is absolute. Blank lines, comment
// lines and CRLF endings are accepted.
TEST(ScriptParser, ScriptTimesAccumulateAndErrorsNameTheirLines)
{
    std::vector<std::string> errors;
    auto script = parseScript("# a call\n"
                              "1 1:0 ring 1\n"
                              "+0.5 1:0 ringoff\n"
                              "\n"
                              "+1.5 1:0 offhook\r\n"
                              "10 1:0 onhook\n",
                              errors);
    ASSERT_TRUE(script) << (errors.empty() ? "" : errors[0]);
    // Only the four action lines become steps. The comment line and the blank line add nothing.
    ASSERT_EQ(4u, script->steps.size());
    // 1 s, then 1 + 0.5 = 1.5 s, then 1.5 + 1.5 = 3 s, then an absolute 10 s.
    EXPECT_EQ(1000, script->steps[0].atMs);
    EXPECT_EQ(1500, script->steps[1].atMs);
    EXPECT_EQ(3000, script->steps[2].atMs);
    // lengthMs equals the last step's time, 10000.
    EXPECT_EQ(10000, script->lengthMs);

    errors.clear();
    // Parsing goes on past a bad line. One call collects both the out-of-order time and the
    // unknown action "fly", and the whole script is refused.
    EXPECT_FALSE(parseScript("5 1:0 ring\n2 1:0 offhook\n3 1:0 fly\n", errors));
    ASSERT_EQ(2u, errors.size());
    EXPECT_EQ(0u, errors[0].find("line 2:")) << errors[0]; // earlier than line 1
    EXPECT_EQ(0u, errors[1].find("line 3:")) << errors[1];
}
