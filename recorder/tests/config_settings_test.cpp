/*
 * Tests SystemSettings, which loads a system.ini file into its values struct and list members and
 * writes keys back without disturbing the rest of the file. load() reads both the ini file and a
 * separate mail template. Missing, malformed or out-of-range values fall back to defaults, and
 * unreadable paths are reported through the process-wide operation log, caught here by a
 * collecting sink. Saving goes either through saveAtExit, which writes the session keys and box
 * enables, or through single-key and indexed-list writers. Both change lines in place and keep
 * untouched lines and CR LF endings byte for byte.
 */
#include "config/operation_log.h"
#include "config/system_settings.h"
#include "text_codec.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace ls;

namespace {

QString fixture(const char *name)
{
    return qEnvironmentVariable("LS_SOURCE_DIR") +
           QStringLiteral("/recorder/tests/fixtures/config/") + QLatin1String(name);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // An unreadable path reads as an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // ASSERT_TRUE here returns from this helper only; the calling test goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

struct CollectingSink : LogSink {
    QStringList messages;
    void logWritten(const ALogInfo &entry) override { messages << entry.Message; }
};

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        operationLog().addSink(&log);
        // The information filter lets every level's message through to the sink.
        operationLog().setLevelFilter(LogInformation);
    }
    // The sink dies with the fixture, so it must leave the process-wide log here.
    void TearDown() override { operationLog().removeSink(&log); }

    QString path(const char *name) const { return dir.filePath(QLatin1String(name)); }
    // Writes the bytes as system.ini and loads it; the mail template path points at a file that
    // exists only when a test writes it.
    std::unique_ptr<SystemSettings> loadFrom(const QByteArray &bytes)
    {
        writeFile(path("system.ini"), bytes);
        auto s = std::make_unique<SystemSettings>(path("system.ini"), path("mailtemplate.txt"));
        s->load();
        return s;
    }

    QTemporaryDir dir;
    CollectingSink log;
};

TEST_F(SettingsTest, MissingFileGivesTheDefaultsSilently)
{
    SystemSettings s(path("system.ini"), path("mailtemplate.txt"));
    // load() resets the values first, so a stale field does not survive a missing file.
    s.values.LangName = QStringLiteral("stale");
    s.load();
    const ASystemSettings &v = s.values;
    EXPECT_EQ(v.LangName, QString());
    EXPECT_TRUE(v.ShowLangSelAtStart);
    EXPECT_TRUE(v.WebFuncEnable);
    EXPECT_EQ(v.ChanViewMode, 1);
    EXPECT_EQ(v.RecControlMode, 0);
    EXPECT_EQ(v.RecCompressMode, 1);
    EXPECT_EQ(v.FormatCode, 1);
    EXPECT_TRUE(v.AgcEnable);
    EXPECT_EQ(v.MinDiskSpace, 50);
    EXPECT_EQ(v.SpaceThreshToAlert, 100);
    EXPECT_EQ(v.MsgServer.LocalPort, 8860);
    EXPECT_EQ(v.WebAccess.RunPort, 83);
    EXPECT_EQ(v.CurrentSequence, 1);
    EXPECT_EQ(v.WarnParams.SmtpPort, 25);
    EXPECT_EQ(v.WarnParams.MailInterval, 4);
    EXPECT_EQ(v.FontSize, 8);
    EXPECT_EQ(v.LogLevel, 1);
    EXPECT_EQ(v.AutoSeating.TSFrom[3], QStringLiteral("00:00:00"));
    EXPECT_EQ(v.AutoSeating.DayTempID[6], -1);
    EXPECT_TRUE(s.RecordFolders.get().isEmpty());
    EXPECT_TRUE(s.MailTemplate.isEmpty());
    // Nothing is logged for a missing file.
    EXPECT_TRUE(log.messages.isEmpty());
}

TEST_F(SettingsTest, LoadChecksOfTheFixture)
{
    SystemSettings s(fixture("system.ini"), path("mailtemplate.txt"));
    // load() clears BoxListChanged, as the last check below shows.
    s.BoxListChanged = true;
    s.load();
    const ASystemSettings &v = s.values;
    EXPECT_EQ(v.RecControlMode, 0);  // 7 is no mode: voltage control
    EXPECT_EQ(v.RecCompressMode, 1); // 9 reads as A-law
    // FormatCode follows the compression mode kept, here 1 for mode 1.
    EXPECT_EQ(v.FormatCode, 1);
    EXPECT_EQ(v.RecStartKey, QString()); // missing: key mode never starts
    EXPECT_EQ(v.RecStopKey, QStringLiteral("#9"));
    EXPECT_FALSE(v.AgcEnable);
    EXPECT_EQ(v.SystemID, QStringLiteral("ABCDEFGHIJKLMNOPQRST"));
    EXPECT_EQ(v.FontSize, 8);
    EXPECT_EQ(v.MinDiskSpace, 0x40);
    EXPECT_EQ(v.SpaceThreshToAlert, 100); // beyond int: default
    EXPECT_EQ(v.CurrentSequence, 123);
    EXPECT_EQ(v.LogLevel, 2);
    EXPECT_TRUE(v.MsgServer.RunEnable);
    EXPECT_EQ(v.MsgServer.LocalPort, 9000);
    EXPECT_TRUE(v.WarnParams.ByBuzzle);
    EXPECT_EQ(v.WarnParams.SmtpPort, 465);
    EXPECT_EQ(v.BackupPath, QStringLiteral("/srv/backup"));
    EXPECT_EQ(v.LastBackupDate, QStringLiteral("2026-01-02 03:04:05"));
    EXPECT_TRUE(v.NewSearchPath.NewPath1Enable);
    EXPECT_EQ(v.NewSearchPath.NewPath1, QStringLiteral("/mnt/old"));
    EXPECT_TRUE(v.AutoSeating.TSEnable[1]);
    EXPECT_EQ(v.AutoSeating.TSFrom[1], QStringLiteral("08:00:00"));
    EXPECT_EQ(v.AutoSeating.DayTempID[6], 5);
    EXPECT_FALSE(s.BoxListChanged);

    // Lists: entries 1 .. count, trimmed, missing and empty ones dropped.
    EXPECT_EQ(s.RecordFolders.get(),
              (QStringList{QStringLiteral("/srv/rec/a"), QStringLiteral("/srv/rec/c")}));
    EXPECT_EQ(s.SearchFolders.get().Folders, QStringList{QStringLiteral("/srv/find")});
    EXPECT_EQ(s.NoRecordCallees.get(), (QStringList{QStringLiteral("110"), QStringLiteral("800")}));

    EXPECT_EQ(s.compactDbLastDate(), QStringLiteral("2026-01-01"));
    EXPECT_EQ(s.readBoxEnables({QStringLiteral("10.0.0.7"), QStringLiteral("10.0.0.8"),
                                QStringLiteral("10.0.0.9"), QString()}),
              (QList<bool>{false, true, true, true}));
}

TEST_F(SettingsTest, ModesAndFormatCodes)
{
    struct Case {
        const char *control, *compress;
        int expectControl, expectMode, expectCode;
    };
    // Control modes 2, 3 and 4 are kept, and anything else, including "-1" and "1x", gives 0.
    // Compression modes 0 to 4 are kept, and others give 1. FormatCode follows the kept mode: 0
    // gives 0, 1 gives 1, 2 gives 2, 3 gives 6 and 4 gives 7. "$2" is read as the number 2.
    const Case cases[] = {
        {"7", "9", 0, 1, 1},  {"4", "3", 4, 3, 6}, {"-1", "4", 0, 4, 7},  {"$2", "0", 2, 0, 0},
        {"abc", "", 0, 1, 1}, {"3", "2", 3, 2, 2}, {"1x", "-3", 0, 1, 1}, {"", "1", 0, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.control) + " / " + c.compress);
        const auto s = loadFrom(QByteArray("[RecInfo]\nRecControlMode=") + c.control +
                                "\nRecCompressMode=" + c.compress + "\n");
        EXPECT_EQ(s->values.RecControlMode, c.expectControl);
        EXPECT_EQ(s->values.RecCompressMode, c.expectMode);
        EXPECT_EQ(s->values.FormatCode, c.expectCode);
    }
}

TEST_F(SettingsTest, GarbageAndHugeValuesGiveDefaults)
{
    // The file opens with bytes that are no text and a section header without its closing bracket;
    // the valid sections after them are still read.
    QByteArray bytes("\x00\xff\xfe garbage\n[RecDirInfo\nTotalDirNum=2147483647\n");
    // TotalDirNum is the largest int, yet the list holds only the entries found, each keyed as
    // "DirPath[n]".
    bytes += "[RecDirInfo]\nTotalDirNum=2147483647\nDirPath[2000000000]=/far\nDirPath[02]=/zero\n";
    bytes += "DirPath[1]=" + QByteArray(100000, 'x') + "\n";
    // A negative count gives an empty list.
    bytes += "[DisableRecCalleesInfo]\nCount=-5\nCallee1=1\n";
    // A CurrentSequence of 0 is rejected and the default 1 used. SystemID holds at most 20 UTF-16
    // units.
    bytes += "[SessionIDInfo]\nCurrentSequence=0\nSystemID=ABCDEFGHIJKLMNOPQRS\xF0\x9F\x98\x80Z\n";
    // FontSize 14 is kept, while a non-numeric log level gives the default 1.
    bytes += "[FontInfo]\nFontSize=14\n[LogLevel]\nlevel=x\n";
    const auto s = loadFrom(bytes);
    const QStringList folders = s->RecordFolders.get();
    ASSERT_EQ(folders.size(), 2);
    // A 100000-character value is kept whole.
    EXPECT_EQ(folders[0].size(), 100000);
    EXPECT_EQ(folders[1], QStringLiteral("/far")); // "DirPath[02]" is not a key the count reads
    EXPECT_TRUE(s->NoRecordCallees.get().isEmpty());
    EXPECT_EQ(s->values.CurrentSequence, 1);
    // The 20th character is the first half of a surrogate pair: the cut keeps 19.
    EXPECT_EQ(s->values.SystemID, QStringLiteral("ABCDEFGHIJKLMNOPQRS"));
    EXPECT_EQ(s->values.FontSize, 14);
    EXPECT_EQ(s->values.LogLevel, 1);
}

TEST_F(SettingsTest, MailTemplateInGb18030AndCrLf)
{
    const std::string utf8 = "尊敬的客户:\r\n录音 %s\r\n";
    // The template is stored in GB18030 with CR LF endings. load() decodes it and splits it into
    // lines, with no trailing empty entry.
    const std::string gb = encodeText(utf8, TextEncoding::Gb18030);
    writeFile(path("mailtemplate.txt"), QByteArray(gb.data(), qsizetype(gb.size())));
    const auto s = loadFrom("");
    EXPECT_EQ(s->MailTemplate,
              (QStringList{QStringLiteral("尊敬的客户:"), QStringLiteral("录音 %s")}));

    // A folder in its place: left empty, said in the log.
    QFile::remove(path("mailtemplate.txt"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("mailtemplate.txt")));
    const auto t = loadFrom("");
    EXPECT_TRUE(t->MailTemplate.isEmpty());
    // The log message names the template file.
    EXPECT_TRUE(log.messages.last().contains(QStringLiteral("mailtemplate.txt")));
}

TEST_F(SettingsTest, DirectoryInPlaceOfTheFile)
{
    // A folder named system.ini can be neither read nor written: load() gives the defaults and
    // logs the path, and both writers return false.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("system.ini")));
    SystemSettings s(path("system.ini"), path("mailtemplate.txt"));
    s.load();
    EXPECT_EQ(s.values.MsgServer.LocalPort, 8860);
    ASSERT_FALSE(log.messages.isEmpty());
    EXPECT_TRUE(log.messages.last().contains(path("system.ini")));
    EXPECT_FALSE(s.saveAtExit({}));
    EXPECT_FALSE(s.writeInt(QStringLiteral("RecInfo"), QStringLiteral("RecControlMode"), 1));
}

TEST_F(SettingsTest, UnwritableSystemFolderIsReported)
{
    // "system" is a file, so nothing can be created below it (even for root).
    writeFile(path("system"), "not a folder");
    SystemSettings s(path("system") + QStringLiteral("/system.ini"), QString());
    s.load();
    EXPECT_EQ(s.values.RecCompressMode, 1);
    // Messages from the load are cleared so that only the save's message is counted.
    log.messages.clear();
    EXPECT_FALSE(s.saveAtExit({}));
    ASSERT_EQ(log.messages.size(), 1);
    EXPECT_TRUE(log.messages[0].startsWith(QStringLiteral("Cannot write")));
}

TEST_F(SettingsTest, SaveAtExitRoundTripKeepsUntouchedLines)
{
    ASSERT_TRUE(QFile::copy(fixture("system.ini"), path("system.ini")));
    const QByteArray before = readAll(path("system.ini"));
    SystemSettings s(path("system.ini"), QString());
    s.load();

    // Only these session values and the box enables are written at exit; everything else in the
    // file must stay as loaded.
    s.values.LangName = QStringLiteral("简体中文");
    s.values.ShowLangSelAtStart = true;
    s.values.ChanViewMode = 3;
    s.values.DevViewMode = 0;
    s.values.LogPanelVisible = false;
    s.values.CurrentSequence = 9999;
    // The map gives each box address its enable. An ini key cannot hold "=", so "bad=key" is not
    // written, as checked below.
    ASSERT_TRUE(s.saveAtExit({{QStringLiteral("10.0.0.7"), true},
                              {QStringLiteral("10.0.0.9"), false},
                              {QStringLiteral("bad=key"), false}}));

    SystemSettings reloaded(path("system.ini"), QString());
    reloaded.load();
    EXPECT_EQ(reloaded.values.LangName, QStringLiteral("简体中文"));
    EXPECT_TRUE(reloaded.values.ShowLangSelAtStart);
    EXPECT_EQ(reloaded.values.ChanViewMode, 3);
    EXPECT_EQ(reloaded.values.DevViewMode, 0);
    EXPECT_FALSE(reloaded.values.LogPanelVisible);
    EXPECT_EQ(reloaded.values.CurrentSequence, 9999);
    EXPECT_EQ(reloaded.values.SystemID, s.values.SystemID);
    EXPECT_EQ(reloaded.RecordFolders.get(), s.RecordFolders.get());
    EXPECT_EQ(reloaded.readBoxEnables({QStringLiteral("10.0.0.7"), QStringLiteral("10.0.0.8"),
                                       QStringLiteral("10.0.0.9")}),
              (QList<bool>{true, true, false}));

    // Every line not written at exit is unchanged byte for byte, CR LF included.
    const QList<QByteArray> oldLines = before.split('\n');
    const QList<QByteArray> newLines = readAll(path("system.ini")).split('\n');
    const QByteArrayList touched = {
        "LangName=",        "ShowLangSelAtStart", "ChanViewMode=", "DevViewMode=",
        "LogPanelVisible=", "CurrentSequence=",   "10.0.0.7=",     "10.0.0.9="};
    // Lines are matched by key prefix, so a touched key is excluded wherever the save placed it.
    auto isTouched = [&](const QByteArray &line) {
        for (const QByteArray &t : touched) {
            if (line.startsWith(t))
                return true;
        }
        return false;
    };
    QList<QByteArray> oldKept, newKept;
    for (const QByteArray &line : oldLines) {
        if (!isTouched(line))
            oldKept << line;
    }
    for (const QByteArray &line : newLines) {
        if (!isTouched(line))
            newKept << line;
    }
    EXPECT_EQ(newKept, oldKept);
    // Written values use the file's CR LF ending, so the line split on '\n' keeps its '\r'.
    EXPECT_TRUE(newLines.contains("LangName=简体中文\r"));
    EXPECT_FALSE(readAll(path("system.ini")).contains("bad=key"));

    // A changed box list drops every stored enable: all boxes are enabled next time.
    reloaded.BoxListChanged = true;
    ASSERT_TRUE(reloaded.saveAtExit({{QStringLiteral("10.0.0.9"), false}}));
    SystemSettings third(path("system.ini"), QString());
    third.load();
    EXPECT_EQ(third.readBoxEnables({QStringLiteral("10.0.0.7"), QStringLiteral("10.0.0.9")}),
              (QList<bool>{true, true}));
    // The CompactDB date survives, so only the enables are dropped.
    EXPECT_EQ(third.compactDbLastDate(), QStringLiteral("2026-01-01"));
}

TEST_F(SettingsTest, SingleKeyWritesForTheDialogAndTheStore)
{
    ASSERT_TRUE(QFile::copy(fixture("system.ini"), path("system.ini")));
    // The copy is made owner-writable so the writers can change it whatever permissions the
    // fixture carries.
    QFile::setPermissions(path("system.ini"), QFile::ReadOwner | QFile::WriteOwner);
    const QByteArray before = readAll(path("system.ini"));
    SystemSettings s(path("system.ini"), QString());
    s.load();
    // Each writer rewrites its one key in the file at once; setLastBackupDate also updates values.
    ASSERT_TRUE(s.setCompactDbLastDate(QStringLiteral("2026-12-12")));
    ASSERT_TRUE(s.setLastBackupDate(QStringLiteral("2026-12-12 10:00:00")));
    ASSERT_TRUE(s.writeBool(QStringLiteral("AlarmInfo"), QStringLiteral("ByMail"), true));
    EXPECT_EQ(s.values.LastBackupDate, QStringLiteral("2026-12-12 10:00:00"));
    QByteArray expected = before;
    expected.replace("LastDate=2026-01-01", "LastDate=2026-12-12");
    expected.replace("LastBackupDate=2026-01-02 03:04:05", "LastBackupDate=2026-12-12 10:00:00");
    // A key the section lacks is added inside that section with the file's CR LF ending, and a
    // true boolean is written as 1.
    expected.replace("SmtpPort=465\r\n", "SmtpPort=465\r\nByMail=1\r\n");
    // Apart from these three changes, the file must match byte for byte.
    EXPECT_EQ(readAll(path("system.ini")), expected);
}

TEST_F(SettingsTest, IndexedListsForTheDialogs)
{
    ASSERT_TRUE(QFile::copy(fixture("system.ini"), path("system.ini")));
    QFile::setPermissions(path("system.ini"), QFile::ReadOwner | QFile::WriteOwner);
    SystemSettings s(path("system.ini"), QString());
    const QString section = QStringLiteral("RecDirInfo");
    const QString pattern = QStringLiteral("DirPath[%1]");
    // readList works without load(), reading straight from the file.
    EXPECT_EQ(s.readList(section, QStringLiteral("TotalDirNum"), pattern),
              (QStringList{QStringLiteral("/srv/rec/a"), QStringLiteral("/srv/rec/c")}));

    ASSERT_TRUE(s.writeList(section, QStringLiteral("TotalDirNum"), pattern,
                            {QStringLiteral("/new/one"), QStringLiteral("/new/two")}));
    const QByteArray text = readAll(path("system.ini"));
    // writeList sets the count and rewrites the entries, keeping the blank line before the next
    // section.
    EXPECT_TRUE(text.contains("[RecDirInfo]\r\nTotalDirNum=2\r\nDirPath[1]=/new/one\r\n"
                              "DirPath[2]=/new/two\r\n\r\n[FindDirInfo]"));
    EXPECT_EQ(s.readList(section, QStringLiteral("TotalDirNum"), pattern),
              (QStringList{QStringLiteral("/new/one"), QStringLiteral("/new/two")}));

    // A section absent from the file is created, and readInt reads its count back.
    ASSERT_TRUE(s.writeList(QStringLiteral("LineProAgentIDHistory"),
                            QStringLiteral("TotalHistoryNum"), QStringLiteral("History%1"),
                            {QStringLiteral("007")}));
    EXPECT_EQ(
        s.readInt(QStringLiteral("LineProAgentIDHistory"), QStringLiteral("TotalHistoryNum"), 0),
        1);
}

} // namespace
