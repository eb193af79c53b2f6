/*
 * Checks how line and board settings files are read into per-index records and how one line record
 * is written back. Each test asks the loaders for a fixed count of records and compares them with
 * a default-constructed record or with values from fixture files found under LS_SOURCE_DIR.
 * Rejected values are reported through the process-wide operation log, so the fixture hooks a
 * collecting sink into it for the length of each test and compares the exact messages. The
 * time-text helpers that decide which values are rejected are tested on their own.
 */
#include "config/line_properties.h"
#include "config/operation_log.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ls;

namespace {

// The fixture files live in the source tree, so LS_SOURCE_DIR must be set when the tests run, or
// the fixture loads find no file.
QString fixture(const char *name)
{
    return qEnvironmentVariable("LS_SOURCE_DIR") +
           QStringLiteral("/recorder/tests/fixtures/config/") + QLatin1String(name);
}

struct CollectingSink : LogSink {
    QStringList messages;
    // Keeps only the message text, which is all these tests compare.
    void logWritten(const ALogInfo &entry) override { messages << entry.Message; }
};

class LinePropertiesTest : public ::testing::Test {
protected:
    // The information filter lets every level reach the sink, so any message the loaders log shows
    // up in log.messages.
    void SetUp() override
    {
        operationLog().addSink(&log);
        operationLog().setLevelFilter(LogInformation);
    }
    // The sink is a fixture member destroyed after each test, so it must leave the process-wide
    // log here or that log would keep its address.
    void TearDown() override { operationLog().removeSink(&log); }
    CollectingSink log;
};

TEST_F(LinePropertiesTest, MissingFileRecordsEveryLineWithTheDefaults)
{
    // A missing file is not an error: each of the 3 records is the default and nothing is logged.
    const QList<ALineProInfo> lines =
        loadLineProperties(QStringLiteral("/nonexistent/linepro.ini"), 3);
    ASSERT_EQ(lines.size(), 3);
    for (const ALineProInfo &p : lines) {
        EXPECT_EQ(p, ALineProInfo());
        EXPECT_TRUE(p.RecordEnable);
        EXPECT_EQ(p.RecordStartMode, -1);
        EXPECT_EQ(p.MinRecfileLen, QStringLiteral("00:00:03"));
        EXPECT_EQ(p.MaxRecSeconds, 10800);
        EXPECT_TRUE(p.AllDayEnable);
    }
    EXPECT_TRUE(log.messages.isEmpty());
}

TEST_F(LinePropertiesTest, FixtureLinesAndInvalidTimes)
{
    // Index 0 is read from [Line1] and index 1 from [Line2], as the expected messages below show.
    const QList<ALineProInfo> lines = loadLineProperties(fixture("linepro.ini"), 5);
    ASSERT_EQ(lines.size(), 5);

    EXPECT_EQ(lines[0].LineName, QStringLiteral("前台"));
    EXPECT_EQ(lines[0].RecordStartMode, 2);
    EXPECT_EQ(lines[0].AuthCode, QStringLiteral("1234"));
    EXPECT_FALSE(lines[0].RecordEnable);

    // 25:00:00 is no time: the default stays.
    EXPECT_EQ(lines[1].MaxRecfileLen, QStringLiteral("03:00:00"));
    // MaxRecSeconds is derived from the kept text, so a rejected text leaves both at 10800, the
    // seconds of 03:00:00 (3 × 3600).
    EXPECT_EQ(lines[1].MaxRecSeconds, 10800);
    EXPECT_TRUE(lines[1].TimeSec1Enable);
    EXPECT_EQ(lines[1].TimeSec1From, QStringLiteral("08:05:00"));
    EXPECT_EQ(lines[1].TimeSec1To, QStringLiteral("17:30:00"));

    // 00:00:00 would split the recording on every tick; "abc" is no time.
    EXPECT_EQ(lines[2].MaxRecSeconds, 10800);
    EXPECT_EQ(lines[2].MinRecfileLen, QStringLiteral("00:00:03"));

    // Section names ignore case; values are trimmed.
    EXPECT_EQ(lines[3].LineName, QStringLiteral("Sales"));
    EXPECT_EQ(lines[3].MaxRecSeconds, 1800);
    EXPECT_FALSE(lines[3].AllDayEnable);
    // A start mode of 9 is kept as read.
    EXPECT_EQ(lines[3].RecordStartMode, 9);
    // Short forms are kept as "hh:nn:ss", the form they are compared in.
    EXPECT_EQ(lines[3].MinRecfileLen, QStringLiteral("00:00:05"));
    EXPECT_EQ(lines[3].TimeSec2From, QStringLiteral("09:00:00"));
    EXPECT_EQ(lines[3].TimeSec2To, QStringLiteral("00:00:00"));

    // The fifth record matches the default, so a line the file leaves unset keeps every default.
    EXPECT_EQ(lines[4], ALineProInfo());

    // Each rejected value gives one message in file order, naming the file by its base name, then
    // the section, the key, the raw text and the default used in its place.
    const QStringList expected = {
        QStringLiteral("linepro.ini [Line2]: MaxRecfileLen \"25:00:00\" is not a valid time "
                       "(hh:nn:ss); 03:00:00 is used"),
        QStringLiteral("linepro.ini [Line3]: MinRecfileLen \"abc\" is not a valid time "
                       "(hh:nn:ss); 00:00:03 is used"),
        QStringLiteral("linepro.ini [Line3]: MaxRecfileLen \"00:00:00\" is not a valid time "
                       "(hh:nn:ss); 03:00:00 is used"),
        QStringLiteral("linepro.ini [Line4]: TimeSec2To \"0:61:0\" is not a valid time "
                       "(hh:nn:ss); 00:00:00 is used"),
    };
    EXPECT_EQ(log.messages, expected);
}

TEST_F(LinePropertiesTest, TimeTexts)
{
    struct Case {
        const char *text;
        int seconds;        // -1: invalid
        const char *normal; // the text as kept
    };
    // Hours must stay below 24 and minutes and seconds below 60; one- or two-digit parts are
    // accepted and padded, and surrounding spaces are trimmed. Worked: "8:5:0" gives 8 × 3600 + 5
    // × 60 = 29100 and is kept as "08:05:00".
    const Case cases[] = {
        {"03:00:00", 10800, "03:00:00"},
        {"00:00:03", 3, "00:00:03"},
        {"23:59:59", 86399, "23:59:59"},
        {"8:5:0", 29100, "08:05:00"},
        {"0:0:3", 3, "00:00:03"},
        {" 01:02:03 ", 3723, "01:02:03"},
        {"24:00:00", -1, ""},
        {"25:00:00", -1, ""},
        {"12:60:00", -1, ""},
        {"0:61:0", -1, ""},
        {"12:00", -1, ""},
        {"", -1, ""},
        {"-1:00:00", -1, ""},
        {"1:2:3:4", -1, ""},
        {"999999999:00:00", -1, ""},
        {"\xef\xbc\x98:00:00", -1, ""}, // a full-width 8
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        // Both helpers must agree: a text with seconds -1 normalises to no value, shown here as an
        // empty string.
        EXPECT_EQ(MaxRecSecondsOf(text), c.seconds);
        EXPECT_EQ(normalisedTimeText(text).value_or(QString()), QString::fromLatin1(c.normal));
    }
}

TEST_F(LinePropertiesTest, SaveAndReloadALine)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("linepro.ini"));
    ASSERT_TRUE(QFile::copy(fixture("linepro.ini"), path));
    // The copy is made owner-writable so the save can rewrite it whatever permissions the fixture
    // carries.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);

    ALineProInfo p;
    p.LineName = QStringLiteral("客服 1");
    p.AgentID = QStringLiteral("007");
    p.RecordStartMode = 4;
    p.WPRecStopKey = QStringLiteral("*0");
    p.CallerIDNotifyEnable = true;
    p.AGCEnable = false;
    p.MaxRecfileLen = QStringLiteral("01:00:00");
    // Loading derives MaxRecSeconds from MaxRecfileLen, so the two are set to match (01:00:00 is
    // 3600 seconds), or the reloaded record would differ.
    p.MaxRecSeconds = 3600;
    p.AllDayEnable = false;
    p.TimeSec3Enable = true;
    p.TimeSec3From = QStringLiteral("20:00:00");
    p.TimeSec3To = QStringLiteral("23:00:00");
    // Index 4 is the fifth line, so the reload below asks for five records to include it.
    ASSERT_TRUE(saveLineProperties(path, 4, p));

    const QList<ALineProInfo> lines = loadLineProperties(path, 5);
    EXPECT_EQ(lines[4], p);
    EXPECT_EQ(lines[0].LineName, QStringLiteral("前台")); // other sections untouched

    // A path whose folder does not exist makes the save return false.
    EXPECT_FALSE(saveLineProperties(dir.filePath(QStringLiteral("no/such/linepro.ini")), 0, p));
}

TEST_F(LinePropertiesTest, BoxTimeSectionsAndComments)
{
    // Boards follow the same rules as lines: an unset board keeps the defaults, and a bad time in
    // [Board2], which is index 1, is logged once.
    const QList<ABoardPro> boards = loadDeviceProperties(fixture("devpro.ini"), 3);
    ASSERT_EQ(boards.size(), 3);
    EXPECT_FALSE(boards[0].AllDayEnable);
    EXPECT_TRUE(boards[0].TimeSec2Enable);
    EXPECT_EQ(boards[0].TimeSec2From, QStringLiteral("09:00:00"));
    EXPECT_EQ(boards[0].TimeSec2To, QStringLiteral("18:00:00"));
    EXPECT_EQ(boards[1].TimeSec3To, QStringLiteral("00:00:00"));
    EXPECT_EQ(boards[2], ABoardPro());
    ASSERT_EQ(log.messages.size(), 1);
    EXPECT_TRUE(log.messages[0].startsWith(QStringLiteral("devpro.ini [Board2]: TimeSec3To")));

    // One comment per board in index order, empty where the file gives none.
    EXPECT_EQ(loadBoardComments(fixture("libvbx.ini"), 3),
              (QStringList{QStringLiteral("Front desk box"), QString(), QString()}));
}

TEST_F(LinePropertiesTest, FolderInPlaceOfAFileGivesDefaultsAndALogLine)
{
    QTemporaryDir dir;
    // A folder at the path cannot be read, unlike a missing file: the defaults are still returned,
    // but one "Cannot read" message is logged.
    const QList<ALineProInfo> lines = loadLineProperties(dir.path(), 2);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[1], ALineProInfo());
    ASSERT_EQ(log.messages.size(), 1);
    EXPECT_TRUE(log.messages[0].startsWith(QStringLiteral("Cannot read")));
}

} // namespace
