/*
 * Table-driven tests of the FSK caller ID collector, the DTMF caller ID completion rule and the
 * VOX conversions. FSK messages are built with a trailing byte that makes their sum a multiple of
 * 256. Each case feeds parts to one collector and one number string, so state carries from part to
 * part.
 */
#include "dtmf_callerid.h"
#include "fsk_callerid.h"
#include "vox_settings.h"

#include <gtest/gtest.h>

#include <vector>

namespace vbx::media {
namespace {

std::vector<uint8_t> withChecksum(std::vector<uint8_t> message, int adjust = 0)
{
    unsigned sum = 0;
    for (uint8_t byte : message) {
        sum += byte;
    }
    // The byte that brings the sum to 0 mod 256; e.g. a sum of 300 gives 256 − 44 = 212, and a sum
    // of 512 gives (256 − 0) % 256 = 0.
    message.push_back(static_cast<uint8_t>((256 - sum % 256) % 256 + adjust));
    return message;
}

std::vector<uint8_t> singleDataMessage(const std::string &number)
{
    // Type 0x04 and a length covering the eight date characters plus the number.
    std::vector<uint8_t> message = {0x04, static_cast<uint8_t>(8 + number.size())};
    for (char c : std::string("03121530")) {
        message.push_back(static_cast<uint8_t>(c));
    }
    message.insert(message.end(), number.begin(), number.end());
    return withChecksum(message);
}

// Buffer and count outlive each call, so a message split across calls is finished by a later one.
struct FskCollector {
    uint8_t bytes[kFskBufferBytes] = {};
    int count = 0;
};

FskOutcome collect(FskCollector &collector, std::span<const uint8_t> bytes, std::string &number)
{
    return fskCollect(collector.bytes, collector.count, bytes, number);
}

TEST(FskCallerId, DecodesSingleAndMultipleDataMessages)
{
    struct Case {
        const char *name;
        std::vector<std::vector<uint8_t>> parts;
        std::vector<FskOutcome> outcomes;
        std::string number;
    };
    const auto sdmf = singleDataMessage("5551");
    const std::vector<uint8_t> noiseThenSdmf = [&] {
        std::vector<uint8_t> bytes = {0x55, 0x55, 0x12};
        bytes.insert(bytes.end(), sdmf.begin(), sdmf.end());
        return bytes;
    }();
    // Date parameter, then the number, then a name.
    const auto mdmf = withChecksum({0x80, 20, 1, 8,   '0', '3', '1', '2', '1', '5', '3',
                                    '0',  2,  4, '8', '8', '6', '2', 7,   2,   'A', 'B'});
    const auto mdmfWithoutNumber =
        withChecksum({0x80, 10, 1, 8, '0', '3', '1', '2', '1', '5', '3', '0'});
    // Bytes summing to 512: the correct checksum is 0.
    const std::vector<uint8_t> zeroChecksum = {0x04, 10,  '0', '0', '0', '0', '0',
                                               '1',  '5', '9', '1', '2', 0};
    auto offByOne = sdmf;
    offByOne.back() = static_cast<uint8_t>(offByOne.back() + 1);

    const Case cases[] = {
        {"single message", {sdmf}, {FskOutcome::Decoded}, "5551"},
        {"noise before the start byte", {noiseThenSdmf}, {FskOutcome::Decoded}, "5551"},
        {"split over two messages",
         {{sdmf.begin(), sdmf.begin() + 7}, {sdmf.begin() + 7, sdmf.end()}},
         {FskOutcome::Incomplete, FskOutcome::Decoded},
         "5551"},
        {"checksum off by one", {offByOne}, {FskOutcome::ChecksumFailed}, ""},
        {"good message after a bad one",
         {offByOne, sdmf},
         {FskOutcome::ChecksumFailed, FskOutcome::Decoded},
         "5551"},
        {"checksum zero", {zeroChecksum}, {FskOutcome::Decoded}, "12"},
        {"multiple data message", {mdmf}, {FskOutcome::Decoded}, "8862"},
        {"multiple data message without a number", {mdmfWithoutNumber}, {FskOutcome::NoNumber}, ""},
        {"single message too short",
         {withChecksum({0x04, 8, '0', '3', '1', '2', '1', '5', '3', '0'})},
         {FskOutcome::NoNumber},
         ""},
        {"no start byte", {{0x11, 0x22}}, {FskOutcome::Waiting}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FskCollector collector;
        std::string number;
        ASSERT_EQ(c.parts.size(), c.outcomes.size());
        for (size_t i = 0; i < c.parts.size(); ++i) {
            EXPECT_EQ(collect(collector, c.parts[i], number), c.outcomes[i]) << "part " << i;
        }
        EXPECT_EQ(number, c.number);
    }
}

TEST(FskCallerId, CollectorStopsAt1023BytesAndNumbersAt63Characters)
{
    FskCollector collector;
    std::string number;
    const std::vector<uint8_t> start = {0x80, 0xff};
    collect(collector, start, number);
    // 1500 bytes of 0x01 run well past the declared length; the collector must fail the checksum
    // and reset its count to 0.
    const std::vector<uint8_t> filler(1500, 0x01);
    EXPECT_EQ(collect(collector, filler, number), FskOutcome::ChecksumFailed);
    EXPECT_EQ(collector.count, 0);

    FskCollector longNumber;
    // A 100-digit number in a single data message; only the first 63 digits are expected back.
    std::vector<uint8_t> message = {0x04, 8 + 100};
    message.insert(message.end(), 8, '0');
    message.insert(message.end(), 100, '7');
    EXPECT_EQ(collect(longNumber, withChecksum(message), number), FskOutcome::Decoded);
    EXPECT_EQ(number, std::string(63, '7'));
}

TEST(DtmfCallerId, CompletionRules)
{
    // The cases show three digits as the fewest that complete and a silence of more than 400 ms as
    // required: 400 ms fails, 401 ms succeeds.
    const DtmfCallerIdSettings settings{true, 3, 400};
    struct Case {
        const char *name;
        std::string digits;
        int count;
        int kind;
        uint32_t silenceMs;
        std::optional<std::string> expected;
    };
    // count and kind describe the caller IDs already taken: a second is allowed only after a DTMF
    // one, never after FSK, and never a third.
    const Case cases[] = {
        {"leading zeros dropped after the time-out", "000123", 0, kCallerIdKindFsk, 401, "123"},
        {"not before the time-out", "000123", 0, kCallerIdKindFsk, 400, std::nullopt},
        {"two digits never complete", "12", 0, kCallerIdKindFsk, 5000, std::nullopt},
        {"three digits do", "123", 0, kCallerIdKindFsk, 401, "123"},
        {"short zero prefix kept", "000", 0, kCallerIdKindFsk, 401, "000"},
        {"zeros inside kept", "0001020", 0, kCallerIdKindFsk, 401, "1020"},
        {"all zeros keep one digit", "0000", 0, kCallerIdKindFsk, 401, "0"},
        {"second DTMF caller ID", "456", 1, kCallerIdKindDtmf, 401, "456"},
        {"none after FSK", "456", 1, kCallerIdKindFsk, 401, std::nullopt},
        {"at most two", "789", 2, kCallerIdKindDtmf, 401, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // last + 401 wraps to 0x91, below last, yet the elapsed time must still count as 401 ms.
        const uint32_t last = 0xffffff00u; // completion works across the tick wrap
        EXPECT_EQ(
            completeDtmfCallerId(settings, c.digits, c.count, c.kind, last, last + c.silenceMs),
            c.expected);
    }
    // With the first setting false no digits complete, even after 1000 ms of silence.
    EXPECT_EQ(completeDtmfCallerId({false, 3, 400}, "123", 0, kCallerIdKindFsk, 0, 1000),
              std::nullopt);
}

TEST(VoxSettings, ConversionsRoundTrip)
{
    const VoxSettings settings = voxFromUser(-30.0f, -45.0f, 2000);
    // −30 dB is 10^(−1.5) ≈ 0.0316228; times 32767 ≈ 1036.2, floored.
    EXPECT_EQ(settings.onAmplitude, 1036); // floor(0.0316228 * 32767)
    // 2000 ms / 40 ms = 50 units.
    EXPECT_EQ(settings.runOnUnits, 50);
    EXPECT_NEAR(voxAmplitudeToDb(settings.onAmplitude), -30.0, 0.01);
    EXPECT_NEAR(voxAmplitudeToDb(settings.offAmplitude), -45.0, 0.05);
    EXPECT_EQ(voxRunOnMs(settings.runOnUnits), 2000);
    // 1234 ms falls to 30 whole units, which convert back to 1200 ms.
    EXPECT_EQ(voxRunOnMs(voxFromUser(-30, -45, 1234).runOnUnits), 1200); // whole 40 ms units
}

} // namespace
} // namespace vbx::media
