/*
 * Builds the text for an event from its code, channel and first parameter. A few codes have their
 * own formats in the switch; every other code is looked up in a table of one-argument formats, and
 * an undefined-code text is written when there is no match. Each snprintf result is turned into
 * the length actually kept in the buffer.
 */
#include "event_text.h"

#include <cstdio>
#include <iterator>

namespace vbx {
namespace {

struct ChannelText {
    int code;
    const char *format; // one %02d: the channel
};

// The search is linear and stops at the first entry whose code matches. A code that appears both
// here and in the switch of translateEvent gets the switch's text.
constexpr ChannelText kChannelTexts[] = {
    {0, "[%02d] Ring"},
    {3, "[%02d] Timer Expire"},
    {4, "[%02d] VoxOn"},
    {5, "[%02d] VoxOff"},
    {9, "[%02d] Station OFF Hook"},
    {10, "[%02d] Station ON Hook"},
    {11, "[%02d] Ring Off"},
    {12, "[%02d] Loop Drop"},
    {13, "[%02d] Station Hook FLASH"},
    {50, "[%02d] Trunk Monitor Offhook"},
    {51, "[%02d] Trunk Monitor Onhook"},
    {52, "[%02d] Trunk Monitor Ring"},
    {53, "[%02d] Trunk Monitor Ring Off"},
    {54, "[%02d] Trunk Monitor Online"},
    {55, "[%02d] Trunk Monitor Offline"},
    {56, "[%02d] Trunk Monitor Flash"},
    {57, "[%02d] Trunk Monitor Callerid Generate"},
    {58, "[%02d] Trunk Monitor Ring Disappear"},
    {100, "[%02d] Play End"},
    {101, "[%02d] Record End"},
    {102, "[%02d] Dial End"},
    {106, "[%02d] Device Out"},
    {107, "Net dev [%02d] Connected"},
    {108, "Net dev [%02d] Discconn"},
    {200, "[%02d] Trunk Offered"},
    {201, "[%02d] Trunk Connected"},
    {202, "[%02d] Trunk Disconnected"},
    {203, "[%02d] Trunk Dropcall"},
    {204, "[%02d] Trunk Release Compleated"},
    {205, "[%02d] Trunk Unaviable"},
    {206, "[%02d] Trunk Local Block"},
    {207, "[%02d] Trunk Remote Block"},
    {208, "[%02d] Trunk Restartd"},
    {209, "[%02d] Trunk Answered"},
};

// This table is indexed directly by param1 of code 104. Index 0 gives " (Connected)" and 14 gives
// " (Normal clearing)"; anything outside 0..14 gives the unknown-result text.
constexpr const char *kCallResults[] = {
    " (Connected)",
    " (No dial tone)",
    " (No ring back)",
    " (Busy)",
    " (No answer)",
    " (Disconnected)",
    " (Unallocated number)",
    " (Rejected)",
    " (Incomplete number)",
    " (No circuit available)",
    " (Requested circuit unavailable)",
    " (Remote block)",
    " (Timeout)",
    " (Fail for other results)",
    " (Normal clearing)",
};

// snprintf returns the length the whole text would have had, so that value is cut to what fits.
// With outSize 64 and a would-be length of 80 the result is 63; an encoding error (negative
// result) gives 0.
int clampLength(int written, size_t outSize)
{
    if (written < 0)
        return 0;
    return static_cast<size_t>(written) < outSize ? written : static_cast<int>(outSize) - 1;
}

} // namespace

int translateEvent(const VBX_EVENT &event, char *out, size_t outSize)
{
    // With no room at all, even the terminator can't be written, so out is left alone.
    if (outSize == 0)
        return 0;
    const int ch = event.channel;
    switch (event.code) {
    case VBXEV_DTMF:
        // Only the low byte of param1 is printed, as a character. For example, param1 0x0135
        // prints '5'.
        return clampLength(std::snprintf(out, outSize, "[%02d] DTMF Digit: %c", ch,
                                         static_cast<char>(event.param1 & 0xFF)),
                           outSize);
    case 26:
        // The board is printed counting from 1, so param1 0 prints "Board1".
        return clampLength(std::snprintf(out, outSize, "Board%d Stream Error", event.param1 + 1),
                           outSize);
    case VBXEV_NETDEV_LOGINFAIL:
        return clampLength(
            std::snprintf(out, outSize, "Net dev [%02d] Login fail (cause %d)", ch, event.param1),
            outSize);
    case 104: {
        const bool known =
            event.param1 >= 0 && event.param1 < static_cast<int>(std::size(kCallResults));
        // Codes 104 and 105 return 0 even though text is written, which callers must not read as
        // an empty result.
        std::snprintf(out, outSize, "[%02d] Call End%s", ch,
                      known ? kCallResults[event.param1] : " (Unknown result)");
        return 0;
    }
    case 105:
        std::snprintf(out, outSize, "New Device");
        return 0;
    default:
        break;
    }
    for (const ChannelText &text : kChannelTexts) {
        if (text.code == event.code) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
            return clampLength(std::snprintf(out, outSize, text.format, ch), outSize);
#pragma GCC diagnostic pop
        }
    }
    return clampLength(
        std::snprintf(out, outSize, "[%02d] Undefined Event Code: %d", ch, event.code), outSize);
}

} // namespace vbx
