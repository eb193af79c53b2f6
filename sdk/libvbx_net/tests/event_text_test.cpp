/*
 * Checks the text and return value of vbx_translate_event for many codes. The return is the text
 * length, except 0 for codes 104 and 105 and -1 for a null argument, and the output never passes
 * 64 bytes.
 */
#include "event_text.h"
#include "vbx_net.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// lengthReturned marks the cases whose result equals the text length instead of 0.
struct TextCase {
    VBX_EVENT event;
    const char *text;
    bool lengthReturned;
};

TEST(TranslateEvent, WritesTheTextOfEveryKindOfCode)
{
    // A digit with 0x100 added still prints the plain character. Call End with 15 or -1 both read
    // "Unknown result". Channels print at least two digits wide, so 120 keeps three.
    const TextCase cases[] = {
        {{8, 3, '5', 0}, "[03] DTMF Digit: 5", true},
        {{8, 3, 0x100 | '#', 0}, "[03] DTMF Digit: #", true},
        {{104, 2, 3, 0}, "[02] Call End (Busy)", false},
        {{104, 2, 14, 0}, "[02] Call End (Normal clearing)", false},
        {{104, 2, 15, 0}, "[02] Call End (Unknown result)", false},
        {{104, 2, -1, 0}, "[02] Call End (Unknown result)", false},
        {{105, 0, 0, 0}, "New Device", false},
        {{109, 0, 2, 0}, "Net dev [00] Login fail (cause 2)", true},
        {{107, 12, 0, 0}, "Net dev [12] Connected", true},
        {{108, 1, 0, 0}, "Net dev [01] Discconn", true},
        {{26, 0, 4, 0}, "Board5 Stream Error", true},
        {{0, 7, 0, 0}, "[07] Ring", true},
        {{52, 7, 0, 0}, "[07] Trunk Monitor Ring", true},
        {{57, 120, 0, 0}, "[120] Trunk Monitor Callerid Generate", true},
        {{204, 1, 0, 0}, "[01] Trunk Release Compleated", true},
        {{77, 1, 0, 0}, "[01] Undefined Event Code: 77", true},
        {{27, 4, 0, 0}, "[04] Undefined Event Code: 27", true},
        {{110, 0, -1, 0}, "[00] Undefined Event Code: 110", true},
    };
    for (const TextCase &c : cases) {
        char out[64];
        const int result = vbx_translate_event(&c.event, out);
        EXPECT_STREQ(out, c.text);
        EXPECT_EQ(result, c.lengthReturned ? static_cast<int>(std::string(c.text).size()) : 0)
            << c.text;
    }
}

TEST(TranslateEvent, StaysWithinSixtyFourBytes)
{
    // The most negative code and channel give the longest text. n below 64 plus out[64] still
    // holding 'x' show the writes stay in 64 bytes, terminator included.
    const VBX_EVENT huge{-2147483647, -2147483647, 0, 0};
    char out[80];
    std::fill(std::begin(out), std::end(out), 'x');
    const int n = vbx_translate_event(&huge, out);
    EXPECT_LT(n, 64);
    EXPECT_EQ(out[64], 'x');
    EXPECT_EQ(vbx_translate_event(nullptr, out), -1);
    EXPECT_EQ(vbx_translate_event(&huge, nullptr), -1);
}

} // namespace
