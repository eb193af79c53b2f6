/*
 * Tests how the program folder is chosen from the command line, the LINESCRIBE_HOME variable or a
 * fallback folder, how its subfolders are found or created, and how printf-style language texts
 * are formatted. initProgramFolder sets process-wide paths and points the operation log at the
 * logs folder; the folder accessors then return paths below the chosen folder.
 */
#include "config/operation_log.h"
#include "config/program_folder.h"
#include "config/text_format.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ls;

namespace {

TEST(ProgramFolder, ResolvedFromArgumentsEnvironmentOrExecutable)
{
    // The variable is process-wide, so its value is saved here and put back after the cases.
    const QByteArray savedHome = qgetenv("LINESCRIBE_HOME");
    struct Case {
        QStringList args;
        const char *env;
        QString expected; // empty: an error
    };
    const QString cwd = QDir::currentPath();
    // "--home" beats the environment, which beats the given fallback; an empty variable counts as
    // unset. A trailing slash is dropped, and a relative folder is taken from the working
    // directory. "--home" with no value or an empty one is an error, while other arguments such as
    // "-logon" are ignored.
    const Case cases[] = {
        {{QStringLiteral("linescribe")}, "", QStringLiteral("/opt/ls")},
        {{QStringLiteral("linescribe")}, "/srv/env", QStringLiteral("/srv/env")},
        {{QStringLiteral("linescribe"), QStringLiteral("--home"), QStringLiteral("/srv/arg/")},
         "/srv/env",
         QStringLiteral("/srv/arg")},
        {{QStringLiteral("linescribe"), QStringLiteral("-logon"), QStringLiteral("--home=rel/x")},
         "",
         cwd + QStringLiteral("/rel/x")},
        {{QStringLiteral("linescribe"), QStringLiteral("--home")}, "", QString()},
        {{QStringLiteral("linescribe"), QStringLiteral("--home=")}, "", QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        qputenv("LINESCRIBE_HOME", c.env);
        QString error;
        const std::optional<QString> folder =
            resolveProgramFolder(c.args, QStringLiteral("/opt/ls"), &error);
        if (c.expected.isEmpty()) {
            EXPECT_FALSE(folder.has_value());
            EXPECT_EQ(error, QStringLiteral("--home needs a folder"));
        } else {
            EXPECT_EQ(folder.value_or(QString()), c.expected);
        }
    }
    qputenv("LINESCRIBE_HOME", savedHome);
}

TEST(ProgramFolder, SubFoldersFoundInAnyCaseOrCreated)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("System")));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("LOGS")));
    QString error;
    // The "/./" tail is cleaned away, as programFolder() shows. Existing subfolders are reused
    // whatever their case, so "LOGS" is kept, while missing ones such as data are created.
    ASSERT_TRUE(initProgramFolder(dir.path() + QStringLiteral("/./"), &error))
        << error.toStdString();
    EXPECT_EQ(programFolder(), dir.path());
    EXPECT_EQ(systemFolder(), dir.path() + QStringLiteral("/System"));
    EXPECT_EQ(logsFolder(), dir.path() + QStringLiteral("/LOGS"));
    EXPECT_EQ(dataFolder(), dir.path() + QStringLiteral("/data"));
    EXPECT_TRUE(QFileInfo(libLogsFolder()).isDir());
    EXPECT_TRUE(QFileInfo(langFolder()).isDir());
    EXPECT_EQ(systemIniPath(), dir.path() + QStringLiteral("/System/system.ini"));
    EXPECT_EQ(libVbxIniPath(), dir.path() + QStringLiteral("/libvbx.ini"));
    // Initialising also points the process-wide operation log at the logs folder.
    EXPECT_EQ(operationLog().folder(), logsFolder());
}

TEST(ProgramFolder, AFileInPlaceOfASubFolderStopsTheStart)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("Lang")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QString error;
    // A file named Lang blocks creating that subfolder, so the start fails with the path in the
    // error.
    EXPECT_FALSE(initProgramFolder(dir.path(), &error));
    EXPECT_EQ(error, QStringLiteral("Cannot create ") + dir.path() + QStringLiteral("/Lang"));
}

TEST(TextFormat, PlaceholdersOfTheLanguageTexts)
{
    struct Case {
        const char *format;
        std::initializer_list<QVariant> args;
        const char *expected;
    };
    // Arguments fill the placeholders in order, and precision pads digits after the sign ("%.4d"
    // with -7 gives "-0007"). A missing argument prints as nothing and a mismatched one as its
    // text. An unknown or lone "%" stays literal without using an argument, so "x" goes to the
    // "%s" after "%q".
    const Case cases[] = {
        {"通道%d", {5}, "通道5"},
        {"[%s] 振铃[第%d次]", {QStringLiteral("前台"), 3}, "[前台] 振铃[第3次]"},
        {"%s-%.4d", {QStringLiteral("ID"), 7}, "ID-0007"},
        {"%.4d", {-7}, "-0007"},
        {"%.2f GB", {1.5}, "1.50 GB"},
        {"%x/%X", {255, 255}, "ff/FF"},
        {"[%5s|%-5s]", {QStringLiteral("ab"), QStringLiteral("cd")}, "[   ab|cd   ]"},
        {"100%% %s", {QStringLiteral("done")}, "100% done"},
        // Formats from a language file that do not fit their arguments.
        {"%s %s %s", {QStringLiteral("a")}, "a  "},
        {"%d", {QStringLiteral("abc")}, "abc"},
        {"%s", {42}, "42"},
        {"50%", {}, "50%"},
        {"%q %s", {QStringLiteral("x")}, "%q x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        const QString out = formatText(QString::fromUtf8(c.format), c.args);
        EXPECT_EQ(out, QString::fromUtf8(c.expected));
    }
    // A width from a hostile file is capped.
    EXPECT_EQ(formatText(QStringLiteral("%999999999999d"), {1}),
              QString(999, QLatin1Char(' ')) + QLatin1Char('1'));
}

} // namespace
