// The engine's small decisions, each against a table of cases.
#include "engine/recording_rules.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace ls;

namespace {

// Puts every test time on one fixed day, so cases differ only in the time of day and key gaps are
// plain second differences.
DateTime at(int h, int m, int s)
{
    return encodeDate(2024, 5, 6) + encodeTime(h, m, s);
}

// Builds a QString from a UTF-8 literal; some cases below carry non-ASCII text.
QString q(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Feeds digits (each with its second of arrival) to an idle key-mode line and
// tells at which digit the recording starts (-1: never).
int startIndex(const char *startKey, const std::vector<std::pair<char, int>> &digits)
{
    // The buffer and the previous arrival time persist across the loop, so each digit is judged
    // together with the ones before it.
    QString keys;
    DateTime last = 0;
    for (size_t i = 0; i < digits.size(); ++i) {
        // By the cases below, a gap of exactly 3 s keeps the buffer (5, 7, 9 at 0, 3, 6 s starts)
        // while 4 s drops it (5 at 0 s, then 7 at 4 s, does not).
        collectKey(keys, last, QLatin1Char(digits[i].first), at(10, 0, digits[i].second));
        // Checked after every digit, so the index returned is the digit that first completes the
        // key.
        if (matchStartKey(keys, q(startKey)))
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace

TEST(KeyControl, StartKeysCollectedWithinThreeSeconds)
{
    struct Case {
        const char *key;
        std::vector<std::pair<char, int>> digits;
        int startsAt;
    };
    // In the "123" case the stray "4" at index 2 breaks the first run; only the later 1, 2, 3
    // completes the key, ending at index 5.
    const Case cases[] = {
        {"*1", {{'2', 0}, {'*', 1}, {'1', 2}}, 2},
        {"*1", {{'2', 0}, {'*', 1}, {'1', 5}}, -1}, // pause > 3 s: "1" alone
        {"*1", {{'*', 0}, {'*', 1}, {'1', 2}}, 2},  // "**" keeps the last "*"
        {"XXX", {{'5', 0}, {'7', 3}, {'9', 6}}, 2},
        {"XXX", {{'5', 0}, {'7', 4}, {'9', 5}}, -1},
        {"123", {{'1', 0}, {'2', 1}, {'4', 1}, {'1', 2}, {'2', 2}, {'3', 3}}, 5},
        {"", {{'1', 0}, {'2', 1}}, -1}, // an empty key never starts
    };
    for (const Case &c : cases)
        EXPECT_EQ(startIndex(c.key, c.digits), c.startsAt) << c.key;
}

TEST(KeyControl, TrimKeepsWhatMayStillMatch)
{
    struct Case {
        const char *keys, *key, *expected;
    };
    // In these cases the kept tail begins at a "*" or "#"; "1234" against "4321" ends empty even
    // though its last digit begins the key.
    const Case cases[] = {
        {"1#", "#9", "#"},   {"12", "#9", ""},   {"9*1", "*1#", "*1"},
        {"92*", "*1#", "*"}, {"923", "*1#", ""}, {"1234", "4321", ""},
    };
    for (const Case &c : cases) {
        QString keys = q(c.keys);
        trimKeysAgainst(keys, q(c.key));
        EXPECT_EQ(keys, q(c.expected)) << c.keys << " against " << c.key;
    }
}

TEST(KeyControl, StopKeyInBothModes)
{
    QString keys = QStringLiteral("#");
    // A match also empties the buffer, as the next check shows.
    EXPECT_TRUE(matchStopKey(keys, QStringLiteral("#"), StopKeyTrim::WhenLongEnough));
    EXPECT_TRUE(keys.isEmpty());

    // Key mode waits until the buffer is as long as the key before trimming.
    keys = QStringLiteral("1");
    EXPECT_FALSE(matchStopKey(keys, QStringLiteral("123"), StopKeyTrim::WhenLongEnough));
    EXPECT_EQ(keys, QStringLiteral("1"));
    // Voice-and-remote mode trims at once, so a 4-digit key can never match.
    keys = QStringLiteral("1");
    EXPECT_FALSE(matchStopKey(keys, QStringLiteral("1234"), StopKeyTrim::Always));
    EXPECT_TRUE(keys.isEmpty());
}

TEST(TimeSections, BoundsIncludedNoWrap)
{
    // Only the first of the three sections is set; times are "hh:mm:ss" text.
    const std::array<TimeSection, 3> office{TimeSection{true, q("08:00:00"), q("18:00:00")},
                                            TimeSection{}, TimeSection{}};
    const std::array<TimeSection, 3> night{TimeSection{true, q("22:00:00"), q("06:00:00")},
                                           TimeSection{}, TimeSection{}};
    const std::array<TimeSection, 3> disabled{TimeSection{false, q("00:00:00"), q("23:59:59")},
                                              TimeSection{}, TimeSection{}};
    EXPECT_TRUE(inTimeSections(false, office, q("08:00:00")));
    EXPECT_TRUE(inTimeSections(false, office, q("17:59:59")));
    // Both ends count as inside: 18:00:00 matches, one second later does not.
    EXPECT_TRUE(inTimeSections(false, office, q("18:00:00")));
    EXPECT_FALSE(inTimeSections(false, office, q("18:00:01")));
    EXPECT_FALSE(inTimeSections(false, office, q("07:59:59")));
    // A section that starts after it ends does not wrap past midnight, so 23:00 is outside 22:00
    // to 06:00.
    EXPECT_FALSE(inTimeSections(false, night, q("23:00:00")));
    EXPECT_FALSE(inTimeSections(false, disabled, q("12:00:00")));
    // With the first argument true the result is true although the only set section is disabled.
    EXPECT_TRUE(inTimeSections(true, disabled, q("12:00:00")));
}

TEST(NoRecordNumbers, ShortPatternsArePrefixesLongOnesSuffixes)
{
    const QStringList patterns{q("0755"), q("13812345678")};
    // The four-digit pattern must start the number: "10755" has it at the end and "075" is too
    // short.
    EXPECT_TRUE(matchesNoRecordPattern(patterns, q("07551234")));
    EXPECT_FALSE(matchesNoRecordPattern(patterns, q("10755")));
    EXPECT_FALSE(matchesNoRecordPattern(patterns, q("075")));
    // The eleven-digit pattern must end the number: a digit in front is allowed, one behind is
    // not.
    EXPECT_TRUE(matchesNoRecordPattern(patterns, q("913812345678")));
    EXPECT_FALSE(matchesNoRecordPattern(patterns, q("138123456789")));
    EXPECT_FALSE(matchesNoRecordPattern({}, q("0755")));
}

TEST(SequenceNumbers, FormatAndWrap)
{
    const DateTime t = encodeDate(2012, 5, 6) + encodeTime(14, 3, 9);
    // Prefix, dash, time as yyMMddHHmmss, dash, counter padded to four digits; an empty prefix
    // drops its dash as well.
    EXPECT_EQ(formatSeqId(q("A1"), t, 7), q("A1-120506140309-0007"));
    EXPECT_EQ(formatSeqId(QString(), t, 7), q("120506140309-0007"));
    // The counter wraps from 9999 to 1, and 0 also moves to 1.
    EXPECT_EQ(nextSequenceCounter(9999), 1);
    EXPECT_EQ(nextSequenceCounter(1), 2);
    EXPECT_EQ(nextSequenceCounter(0), 1);
}

TEST(Durations, TextAndParse)
{
    // The added 0.9/86400 stays under the next second; the text is still 00:00:02, so part seconds
    // are cut off, not rounded.
    EXPECT_EQ(durationText(at(10, 0, 0), at(10, 0, 2) + 0.9 / 86400), q("00:00:02"));
    EXPECT_EQ(durationText(at(10, 0, 0), at(11, 2, 3)), q("01:02:03"));
    // An end before the start gives zero, never a negative duration.
    EXPECT_EQ(durationText(at(10, 0, 0), at(9, 0, 0)), q("00:00:00"));
    EXPECT_EQ(secondsOfTimeText(q("03:00:00")), 10800);
    // Text that does not parse gives no value rather than 0.
    EXPECT_EQ(secondsOfTimeText(q("junk")), std::nullopt);
}

TEST(FileNames, NamesFoldersAndRename)
{
    const DateTime t = encodeDate(2024, 1, 2) + encodeTime(3, 4, 5);
    // First part, date yyyyMMdd, time HHmmss and direction letter joined by "_", then ".wav".
    EXPECT_EQ(recordingFileName(q("3"), t, directionLetter(StartMode::Voltage, true)),
              q("3_20240102_030405_I.wav"));
    // The extra argument adds "_t17" before the extension.
    EXPECT_EQ(recordingFileName(q("3"), t, directionLetter(StartMode::Key, false), 17),
              q("3_20240102_030405_O_t17.wav"));
    EXPECT_EQ(directionLetter(StartMode::Voice, true), QLatin1Char('U'));
    // 0 gives the date, 1 gives "3" from the argument 2, and an unlisted 7 falls back to the date.
    EXPECT_EQ(recordingSubFolder(0, 2, t), q("20240102"));
    EXPECT_EQ(recordingSubFolder(1, 2, t), q("3"));
    EXPECT_EQ(recordingSubFolder(7, 2, t), q("20240102"));

    // The suffix goes before the extension, which comes back upper-case.
    EXPECT_EQ(renamedFileName(q("3_20240102_030405_I.wav"), fileNameSuffix(q("8001"))),
              q("3_20240102_030405_I_8001.WAV"));
    // Only the text before the first "." is kept, so a dotted line name loses the time stamp and
    // direction.
    EXPECT_EQ(renamedFileName(q("Sales.1_20240102_030405_O.wav"), q("_5")), q("Sales_5.WAV"));
    // A line name never brings a "." (or a separator) into the name, so the rename
    // keeps the time stamp.
    EXPECT_EQ(fileNameFirstPart(1, 4, q("Sales.1")), q("Sales_1"));
    // Each "." and "/" becomes "_".
    EXPECT_EQ(fileNameFirstPart(1, 4, q("../x")), q("___x"));
    EXPECT_EQ(fileNameFirstPart(1, 4, QString()), QString());
    // With the first argument 0 the name is ignored and "5" comes from the argument 4.
    EXPECT_EQ(fileNameFirstPart(0, 4, q("Sales.1")), q("5"));
    EXPECT_TRUE(fileNameSuffix(QString()).isEmpty());
}

TEST(FileNames, HostileNumbersStayInsideTheirFolder)
{
    struct Case {
        const char *number, *suffix;
    };
    const Case cases[] = {
        {"*9#8", "_x9#8"}, {"../x", "____x"},       {"a/b", "_a_b"},
        {"a\\b", "_a_b"},  {"电话123", "_电话123"}, {"..", "___"},
    };
    for (const Case &c : cases) {
        const QString suffix = fileNameSuffix(q(c.number));
        EXPECT_EQ(suffix, q(c.suffix)) << c.number;
        EXPECT_FALSE(suffix.contains(QLatin1Char('/')));
        EXPECT_FALSE(suffix.contains(QLatin1Char('.')));
    }
}

TEST(FormatWord, CodecAndAgc)
{
    struct Case {
        int mode;
        bool sysAgc, lineAgc;
        int word;
    };
    // Modes 0 to 4 give 0, 1, 2, 6, 7 and an unknown 9 gives 1; 0x2000 is added only when both AGC
    // flags are true.
    const Case cases[] = {{0, false, true, 0},  {1, true, true, 0x2001}, {2, true, false, 2},
                          {3, false, false, 6}, {4, true, true, 0x2007}, {9, false, false, 1}};
    for (const Case &c : cases)
        EXPECT_EQ(recordingFormatWord(c.mode, c.sysAgc, c.lineAgc), c.word) << c.mode;
}

TEST(ClientCommands, FieldsReadOnlyWithinTheirBounds)
{
    // As filled here: type at byte 0, caller flag at 10 with text from 11, callee flag at 50,
    // comment flag at 90 with text from 91 to 255.
    uint8_t payload[256] = {};
    payload[0] = 3;
    payload[10] = 1;
    std::memcpy(payload + 11, "8001", 4);
    payload[90] = 1;
    // A note without a terminating zero fills its whole field and stops there.
    std::memset(payload + 91, 'n', 165);
    ClientCommand c = parseClientCommand(payload, 256);
    EXPECT_EQ(c.type, 3);
    EXPECT_EQ(c.caller, q("8001"));
    EXPECT_FALSE(c.callee.has_value());
    ASSERT_TRUE(c.comment.has_value());
    EXPECT_EQ(c.comment->size(), 165);
    // Only present fields are listed, each followed by a comma.
    EXPECT_EQ(clientDetailsLine(c), q(" callerid: 8001, comment: ") + *c.comment + q(","));

    // A caller field filled to its end does not run into the callee flag.
    std::memset(payload + 11, '7', 39);
    payload[50] = 0;
    c = parseClientCommand(payload, 256);
    EXPECT_EQ(c.caller->size(), 39);

    // GB18030 from older clients.
    std::memset(payload, 0, sizeof payload);
    payload[0] = 2;
    payload[90] = 1;
    const unsigned char gbVip[] = {0xd6, 0xd8, 0xd2, 0xaa}; // "重要"
    std::memcpy(payload + 91, gbVip, sizeof gbVip);
    c = parseClientCommand(payload, 256);
    EXPECT_EQ(c.comment, q("重要"));

    // A payload shorter than a field's flag leaves the field out.
    c = parseClientCommand(payload, 40);
    EXPECT_FALSE(c.comment.has_value());
}
