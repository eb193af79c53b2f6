/*
 * Converts between 16-bit linear samples and G.711 A-law and µ-law bytes. The Slow functions
 * compute each code with the standard segment arithmetic, and buildTables runs them once over all
 * 256 codes and all 65536 samples. The fast functions only index those tables, so initG711Tables
 * must have run before they are used.
 */
#include "g711.h"

#include <array>
#include <mutex>

namespace vbx::media {
namespace {

constexpr int kSignBit = 0x80;
constexpr int kQuantMask = 0x0f;
constexpr int kSegShift = 4;
constexpr int kSegMask = 0x70;
constexpr int kUlawBias = 0x84;
constexpr int kUlawClip = 8159;

constexpr std::array<int, 8> kAlawSegmentEnds = {0x1f,  0x3f,  0x7f,  0xff,
                                                 0x1ff, 0x3ff, 0x7ff, 0xfff};
constexpr std::array<int, 8> kUlawSegmentEnds = {0x3f,  0x7f,  0xff,  0x1ff,
                                                 0x3ff, 0x7ff, 0xfff, 0x1fff};

// Returns the first segment whose end is at least `value`, or 8 when it lies past every end.
int segmentOf(int value, const std::array<int, 8> &ends)
{
    for (int i = 0; i < 8; ++i) {
        if (value <= ends[i]) {
            return i;
        }
    }
    return 8;
}

struct Tables {
    std::array<int16_t, 256> alawExpand;
    std::array<int16_t, 256> ulawExpand;
    // Compress tables are indexed by the sample's bits read as unsigned, so -1 lands at 65535.
    std::array<uint8_t, 65536> alawCompress;
    std::array<uint8_t, 65536> ulawCompress;
};

// Static storage, zero until buildTables fills it.
Tables g_tables;
std::once_flag g_tablesOnce;

void buildTables()
{
    for (int code = 0; code < 256; ++code) {
        g_tables.alawExpand[code] = alawToLinearSlow(static_cast<uint8_t>(code));
        g_tables.ulawExpand[code] = ulawToLinearSlow(static_cast<uint8_t>(code));
    }
    for (int value = -32768; value <= 32767; ++value) {
        const auto index = static_cast<uint16_t>(value);
        g_tables.alawCompress[index] = linearToAlawSlow(static_cast<int16_t>(value));
        g_tables.ulawCompress[index] = linearToUlawSlow(static_cast<int16_t>(value));
    }
}

} // namespace

int16_t alawToLinearSlow(uint8_t code)
{
    // XOR with 0x55 undoes the inversion of the even bits in A-law bytes.
    const int value = code ^ 0x55;
    int magnitude = (value & kQuantMask) << 4;
    const int segment = (value & kSegMask) >> kSegShift;
    switch (segment) {
    case 0:
        magnitude += 8;
        break;
    case 1:
        magnitude += 0x108;
        break;
    default:
        magnitude += 0x108;
        // E.g. value 0xa5: quantiser 5, segment 2, (0x50 + 0x108) << 1 = 688, and the sign bit is
        // set, so +688.
        magnitude <<= segment - 1;
        break;
    }
    return static_cast<int16_t>((value & kSignBit) ? magnitude : -magnitude);
}

uint8_t linearToAlawSlow(int16_t sample)
{
    // A-law works on 13 bits, so the three low bits are dropped.
    int value = sample >> 3;
    int mask;
    if (value >= 0) {
        mask = 0xd5;
    } else {
        mask = 0x55;
        // Mapping -1 to 0 folds negatives onto the same magnitudes as positives; the masks differ
        // only in the sign bit.
        value = -value - 1;
    }
    const int segment = segmentOf(value, kAlawSegmentEnds);
    if (segment >= 8) {
        return static_cast<uint8_t>(0x7f ^ mask);
    }
    int code = segment << kSegShift;
    // Segments 0 and 1 share one step size, so both shift by 1.
    code |= (segment < 2) ? ((value >> 1) & kQuantMask) : ((value >> segment) & kQuantMask);
    return static_cast<uint8_t>(code ^ mask);
}

int16_t ulawToLinearSlow(uint8_t code)
{
    // µ-law bytes are stored inverted.
    const int value = ~code & 0xff;
    int magnitude = ((value & kQuantMask) << 3) + kUlawBias;
    magnitude <<= (value & kSegMask) >> kSegShift;
    // E.g. code 0xff: value 0, magnitude 0x84, sign clear, so 0x84 - 0x84 = 0.
    return static_cast<int16_t>((value & kSignBit) ? (kUlawBias - magnitude)
                                                   : (magnitude - kUlawBias));
}

uint8_t linearToUlawSlow(int16_t sample)
{
    int value = sample >> 2;
    int mask;
    if (value < 0) {
        value = -value;
        mask = 0x7f;
    } else {
        mask = 0xff;
    }
    if (value > kUlawClip) {
        value = kUlawClip;
    }
    // After adding the bias of 33, the clipped maximum 8159 becomes 8192, past the last segment
    // end, and takes the 0x7f path.
    value += kUlawBias >> 2;
    const int segment = segmentOf(value, kUlawSegmentEnds);
    if (segment >= 8) {
        return static_cast<uint8_t>(0x7f ^ mask);
    }
    // E.g. sample 0: value 33, segment 0, (33 >> 1) & 0xf = 0, giving 0 ^ 0xff = 0xff, which
    // expands back to 0.
    const int code = (segment << 4) | ((value >> (segment + 1)) & 0xf);
    return static_cast<uint8_t>(code ^ mask);
}

void initG711Tables()
{
    // call_once builds the tables exactly once even when several threads call at the same time.
    std::call_once(g_tablesOnce, buildTables);
}

int16_t alawToLinear(uint8_t code)
{
    return g_tables.alawExpand[code];
}
uint8_t linearToAlaw(int16_t sample)
{
    return g_tables.alawCompress[static_cast<uint16_t>(sample)];
}
int16_t ulawToLinear(uint8_t code)
{
    return g_tables.ulawExpand[code];
}
uint8_t linearToUlaw(int16_t sample)
{
    return g_tables.ulawCompress[static_cast<uint16_t>(sample)];
}

} // namespace vbx::media
