/*
 * Checks the library log with a fake clock. setLogClock makes vbxLog stamp lines with fakeNow, and
 * setLogTarget picks the folder and the highest level written. Each day's lines go to a file named
 * from the date. TearDown turns logging off and restores the real clock, so later tests write
 * nothing here.
 */
#include "lib_log.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace vbx {
namespace {

// fakeClock returns whatever fakeNow holds, so a test moves time by assigning it.
std::tm fakeNow;
std::tm fakeClock()
{
    return fakeNow;
}

// std::tm counts years from 1900 and months from 0, so at(2012, 3, 2, …) stores 112 and 2.
std::tm at(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

class LibLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        logs = dir.path() / "LibLogs";
        std::filesystem::create_directory(logs);
        // Two seconds before midnight, so a test can cross into the next day's file.
        fakeNow = at(2012, 3, 2, 23, 59, 58);
        setLogClock(fakeClock);
    }
    void TearDown() override
    {
        setLogTarget("", kLogOff);
        setLogClock(nullptr);
    }
    std::string logOf(const char *name) { return testing::readFile((logs / name).string()); }

    testing::ScratchDir dir;
    std::filesystem::path logs;
};

TEST_F(LibLog, LevelWordsFilterByLevel)
{
    // Levels 1..8 each log one letter, and `written` shows which came through. WARN lets levels
    // 1..4 through, while unknown words, "none" and "emergency" write nothing. Word case does not
    // matter.
    struct Case {
        const char *word;
        const char *written; // one letter per level 1..8 that was written
    } cases[] = {
        {"WARN", "_acew___"},      {"debug", "_acewnid"},  {"alert", "_a______"},
        {"emergency", "________"}, {"none", "________"},   {"bogus", "________"},
        {"Critical", "_ac_____"},  {"notice", "_acewn__"}, {"info", "_acewni_"},
        {"error", "_ace____"},
    };
    const char letters[] = "_acewnid";
    for (const Case &c : cases) {
        testing::ScratchDir scratch;
        setLogTarget(scratch.path().string(), logLevelFromWord(c.word));
        for (int level = 1; level <= 8; ++level)
            vbxLog(level, "%c", letters[level - 1]);
        const std::string text = testing::readFile(scratch.file("libvbxnet_20120302.log"));
        std::string seen(8, '_');
        for (int level = 1; level <= 8; ++level) {
            // Each line ends with "] " then the letter and a newline, so finding that pattern
            // shows the level was written.
            if (text.find(std::string("] ") + letters[level - 1] + "\n") != std::string::npos)
                seen[level - 1] = letters[level - 1];
        }
        EXPECT_EQ(seen, c.written) << c.word;
    }
}

TEST_F(LibLog, EachDayGoesToItsOwnFile)
{
    setLogTarget(logs.string(), kLogDebug);
    vbxLog(kLogWarn, "before midnight %d", 1);
    fakeNow = at(2012, 3, 3, 0, 0, 1);
    vbxLog(kLogInfo, "after midnight\n");
    // Levels 9 and 0 add nothing to either file, as the exact contents below show.
    vbxLog(9, "odd level");
    vbxLog(0, "no level");
    EXPECT_EQ(logOf("libvbxnet_20120302.log"), "2012-03-02 23:59:58 [warn] before midnight 1\n");
    // The message's own newline is kept and the logger adds another, hence two.
    EXPECT_EQ(logOf("libvbxnet_20120303.log"), "2012-03-03 00:00:01 [info] after midnight\n\n");
    EXPECT_EQ(logLevelName(9), std::string("unknown"));
}

TEST_F(LibLog, LongMessagesAreCutAndAMissingFolderLogsNothing)
{
    setLogTarget(logs.string(), kLogDebug);
    vbxLog(kLogError, "%s", std::string(1000, 'm').c_str());
    const std::string line = logOf("libvbxnet_20120302.log");
    // A 1000-character message gives a 255-byte line, the 28-byte prefix included.
    EXPECT_EQ(line.size(), 255u);
    EXPECT_EQ(line.substr(0, 28), "2012-03-02 23:59:58 [error] ");

    setLogTarget((dir.path() / "missing").string(), kLogDebug);
    vbxLog(kLogError, "lost");
    // Logging to a missing folder does not create it.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

} // namespace
} // namespace vbx
