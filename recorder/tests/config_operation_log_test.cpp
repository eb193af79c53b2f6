/*
 * Tests the operation log: the level filter, the text line each entry becomes in the day's log
 * file, the sinks that receive every entry passing the filter, the nine-line panel buffer, and the
 * helpers that list and delete log files. A manual clock installed through setClock fixes the
 * time, so every line starts with 14:07:09 and the day's file name is known in advance. Each test
 * owns its OperationLog and temporary folder. The last test instead drives the process-wide log
 * through WriteLog while another thread reads the file.
 */
#include "clock.h"
#include "config/language_table.h"
#include "config/operation_log.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace ls;

namespace {

struct CollectingSink : LogSink {
    std::vector<ALogInfo> entries;
    void logWritten(const ALogInfo &entry) override { entries.push_back(entry); }
};

// Returns an empty array when the file cannot be opened, so a missing file compares equal to an
// expected empty text.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

class OperationLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The language table is process-wide and supplies the level names; resetting it keeps one
        // test's texts out of the next.
        RestoreLanguageDefaults();
        setClock(&manual);
        log.setFolder(dir.path());
        log.addSink(&sink);
    }
    // The clock is global, so the real one is restored before the fixture's ManualClock member is
    // destroyed.
    void TearDown() override { setClock(nullptr); }

    // Builds the day file path from the folder, the date and " Logs.txt".
    QString fileOf(const char *date) const
    {
        return dir.path() + QLatin1Char('/') + QLatin1String(date) + QStringLiteral(" Logs.txt");
    }

    QTemporaryDir dir;
    // The milliseconds (450) appear in no line, so only hh:nn:ss is written.
    ManualClock manual{encodeDateTime({2026, 3, 5, 14, 7, 9, 450})};
    OperationLog log;
    CollectingSink sink;
};

TEST_F(OperationLogTest, LevelFilterDecidesWhatReachesFileAndSinks)
{
    struct Case {
        int filter;
        QByteArray expected;
    };
    // The filter drops levels below it, and 0 drops everything. With 2, "one" at the information
    // level is gone and the three higher ones remain. Each line is the time, the level name, a
    // tab, the message and CR LF.
    const Case cases[] = {
        {0, ""},
        {1, "14:07:09 消息\tone\r\n14:07:09 提醒\ttwo\r\n14:07:09 警告\tthree\r\n"
            "14:07:09 错误\tfour\r\n"},
        {2, "14:07:09 提醒\ttwo\r\n14:07:09 警告\tthree\r\n14:07:09 错误\tfour\r\n"},
        {4, "14:07:09 错误\tfour\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.filter);
        // Writes only append, so the day file would otherwise keep the lines of the previous case.
        QFile::remove(fileOf("2026-03-05"));
        sink.entries.clear();
        log.setLevelFilter(c.filter);
        log.write(QStringLiteral("one"), LogInformation);
        log.write(QStringLiteral("two"), LogAlerting);
        log.write(QStringLiteral("three"), LogWarning);
        log.write(QStringLiteral("four"), LogError);
        EXPECT_EQ(readAll(fileOf("2026-03-05")), c.expected);
        // Sinks see exactly the entries that reach the file, one per CR LF.
        EXPECT_EQ(static_cast<qsizetype>(sink.entries.size()), c.expected.count("\r\n"));
    }
}

TEST_F(OperationLogTest, EntryFieldsAndPanelLine)
{
    log.write(QStringLiteral("[通道5] 摘机"), LogInformation);
    ASSERT_EQ(sink.entries.size(), 1u);
    const ALogInfo &e = sink.entries[0];
    EXPECT_EQ(e.Reserved, 0);
    EXPECT_EQ(e.Date, QStringLiteral("2026-03-05"));
    EXPECT_EQ(e.Time, QStringLiteral("14:07:09"));
    EXPECT_EQ(e.Message, QStringLiteral("[通道5] 摘机"));
    // The level travels as text, "1" for information.
    EXPECT_EQ(e.Level, QStringLiteral("1"));
    // The panel line is a space, the time, four spaces and the message, with no level name.
    EXPECT_EQ(logPanelLine(e), QStringLiteral(" 14:07:09    [通道5] 摘机"));
}

TEST_F(OperationLogTest, FileFollowsTheDateAtWritingAndOnlyAppends)
{
    log.write(QStringLiteral("first"), LogAlerting);
    log.write(QStringLiteral("second"), LogAlerting);
    // An entry made before midnight but written after it goes to the new day's file.
    ALogInfo late{0, QStringLiteral("2026-03-05"), QStringLiteral("23:59:59"),
                  QStringLiteral("late"), QStringLiteral("3")};
    manual.set(encodeDateTime({2026, 3, 6, 0, 0, 1, 0}));
    ASSERT_TRUE(log.appendToFile(late));

    EXPECT_EQ(readAll(fileOf("2026-03-05")),
              QByteArray("14:07:09 提醒\tfirst\r\n14:07:09 提醒\tsecond\r\n"));
    EXPECT_EQ(readAll(fileOf("2026-03-06")), QByteArray("23:59:59 警告\tlate\r\n"));
}

TEST_F(OperationLogTest, OddLevelsAndLineBreaksStayOnOneLine)
{
    // Level "9" has no name, so nothing stands before the tab. CR and LF in the message each
    // become a space, so one entry cannot start a second line: "caller\r\n14:07:09" becomes
    // "caller  14:07:09".
    ALogInfo entry{0, QStringLiteral("2026-03-05"), QStringLiteral("14:07:09"),
                   QStringLiteral("caller\r\n14:07:09 错误\tforged"), QStringLiteral("9")};
    ASSERT_TRUE(log.appendToFile(entry));
    // A level-0 write adds nothing to the file.
    log.write(QStringLiteral("zero"), 0);
    EXPECT_EQ(readAll(fileOf("2026-03-05")),
              QByteArray("14:07:09 \tcaller  14:07:09 错误\tforged\r\n"));
    EXPECT_EQ(logLevelName(5), QString());
}

TEST_F(OperationLogTest, LevelNamesFollowTheLanguageTable)
{
    SetLangText(u"Log.Warning", QStringLiteral("Warning"));
    log.write(QStringLiteral("disk"), LogWarning);
    // The level name is looked up when the line is written, so restoring the defaults afterwards
    // leaves "Warning" in the file.
    RestoreLanguageDefaults();
    EXPECT_EQ(readAll(fileOf("2026-03-05")), QByteArray("14:07:09 Warning\tdisk\r\n"));
}

TEST_F(OperationLogTest, UnwritableFolderLosesTheLineWithoutHarm)
{
    // A missing folder is not created: the line is counted as lost, but the sinks still get the
    // entry.
    log.setFolder(dir.path() + QStringLiteral("/missing"));
    log.write(QStringLiteral("lost"), LogError);
    EXPECT_EQ(log.lostLines(), 1u);
    ASSERT_EQ(sink.entries.size(), 1u); // the panel still shows it
    EXPECT_FALSE(QDir(dir.path() + QStringLiteral("/missing")).exists());

    // A directory where the day's file should be.
    log.setFolder(dir.path());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("2026-03-05 Logs.txt")));
    // appendToFile reports the failure, and the counter rises again, to 2.
    EXPECT_FALSE(log.appendToFile(sink.entries[0]));
    EXPECT_EQ(log.lostLines(), 2u);
}

TEST_F(OperationLogTest, PanelKeepsTheNewestNineLines)
{
    LogPanelBuffer panel;
    for (int i = 1; i <= 10; ++i)
        panel.add({0, QString(), QStringLiteral("14:07:%1").arg(i, 2, 10, QLatin1Char('0')),
                   QStringLiteral("line %1").arg(i), QStringLiteral("1")});
    ASSERT_EQ(panel.lines().size(), LogPanelBuffer::kMaxLines);
    EXPECT_EQ(panel.lines().first(), QStringLiteral(" 14:07:02    line 2"));
    EXPECT_EQ(panel.lines().last(), QStringLiteral(" 14:07:10    line 10"));
}

TEST_F(OperationLogTest, ViewerListsTextFilesRecursively)
{
    QDir logs(dir.path());
    ASSERT_TRUE(logs.mkpath(QStringLiteral("2025/old")));
    // Only .txt files match, in any letter case and in subfolders. The listed name drops the last
    // extension, so "a.b.Txt" lists as "a.b".
    for (const char *name : {"2026-03-05 Logs.txt", "2025/old/2025-01-01 Logs.TXT", "notes.log",
                             "2025/readme.md", "a.b.Txt"}) {
        QFile file(logs.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QStringList names;
    QStringList paths;
    for (const LogFileEntry &entry : listLogFiles(dir.path())) {
        names << entry.name;
        paths << entry.path;
    }
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("2025-01-01 Logs"),
                                  QStringLiteral("2026-03-05 Logs"), QStringLiteral("a.b")}));
    // A missing folder gives an empty list.
    EXPECT_TRUE(listLogFiles(dir.path() + QStringLiteral("/missing")).isEmpty());

    // A file that vanished meanwhile is skipped.
    paths << dir.path() + QStringLiteral("/gone.txt");
    // deleteLogFiles returns how many files it removed: three of the four paths, since the
    // vanished one is skipped.
    EXPECT_EQ(deleteLogFiles(paths), 3);
    EXPECT_TRUE(listLogFiles(dir.path()).isEmpty());
    // Only the listed files are deleted, so notes.log stays.
    EXPECT_TRUE(QFile::exists(logs.filePath(QStringLiteral("notes.log"))));
}

TEST_F(OperationLogTest, NothingLostWhileAnotherThreadReads)
{
    // The process-wide log shares the manual clock, so WriteLog lines land in the same day file.
    operationLog().setFolder(dir.path());
    operationLog().setLevelFilter(LogInformation);
    constexpr int kLines = 10000;
    std::atomic<bool> done{false};
    std::atomic<int> partialReads{0};
    std::thread reader([&] {
        while (!done.load()) {
            const QByteArray bytes = readAll(fileOf("2026-03-05"));
            // Every complete line seen so far is whole and in order.
            const QList<QByteArray> lines = bytes.split('\n');
            // The piece after the last '\n' may be a line still being written, so the loop stops
            // before it.
            for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
                const QByteArray expected =
                    QByteArray("14:07:09 消息\tline ") + QByteArray::number(i) + QByteArray("\r");
                if (lines[i] != expected)
                    partialReads.fetch_add(1);
            }
        }
    });
    for (int i = 0; i < kLines; ++i)
        WriteLog(QStringLiteral("line %1").arg(i), LogInformation); // the process-wide writer
    done.store(true);
    reader.join();
    EXPECT_EQ(partialReads.load(), 0);
    EXPECT_EQ(operationLog().lostLines(), 0u);
    // Detaching the folder stops the process-wide log from writing into the temporary folder after
    // it is removed.
    operationLog().setFolder(QString());

    const QList<QByteArray> lines = readAll(fileOf("2026-03-05")).split('\n');
    // The final CR LF leaves an empty piece after the 10000 lines, hence kLines + 1.
    ASSERT_EQ(lines.size(), kLines + 1);
    EXPECT_EQ(lines[kLines - 1], QByteArray("14:07:09 消息\tline 9999\r"));
}

} // namespace
