// The command line of linescribe, before any window: --help and --version
// answer without a display, an unknown option is named above the usage, and a
// machine without a display gets one line that points to --headless instead of
// a crash inside Qt. The program runs as a child with no display variables.
#include "shell/windowed_main.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The defaults describe a child that never finished: a crash exit with code -1.
struct Outcome {
    bool finished = false;
    QProcess::ExitStatus status = QProcess::CrashExit;
    int code = -1;
    QString out, err;
};

// Removes every display variable, so the child has no display unless environment puts DISPLAY
// back; those extra values are inserted last. After 15 s the child is killed and given 5 s to end,
// and finished is left false. Both outputs are read only after the wait.
Outcome runProgram(const QStringList &arguments, const QString &home, const QString &instance,
                   const QList<QPair<QString, QString>> &environment = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    // Each run gets the given program folder and instance name through the environment.
    env.insert(QStringLiteral("LINESCRIBE_HOME"), home);
    env.insert(QStringLiteral("LINESCRIBE_INSTANCE"), instance);
    for (const auto &[name, value] : environment)
        env.insert(name, value);
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(qEnvironmentVariable("LS_BIN_DIR") + QStringLiteral("/linescribe"), arguments);
    Outcome outcome;
    outcome.finished = child.waitForFinished(15000);
    if (!outcome.finished) {
        child.kill();
        child.waitForFinished(5000);
    }
    outcome.status = child.exitStatus();
    outcome.code = child.exitCode();
    outcome.out = QString::fromUtf8(child.readAllStandardOutput());
    outcome.err = QString::fromUtf8(child.readAllStandardError());
    return outcome;
}

// One command line, with the expected exit code and what standard output and the first line of
// standard error must contain.
struct Case {
    const char *name;
    QStringList arguments;
    bool withDisplay; // DISPLAY names a display that is not there
    int code;
    const char *out;   // standard output contains this ("" = is empty)
    const char *first; // the first line of standard error contains this ("" = no error)
    bool usage;        // the usage follows on standard error
};

// Stands in the arguments for the home path, which is known only at run time.
const QString kHomeMark = QStringLiteral("@HOME@");

TEST(ProgramCommandLine, AnswersBeforeAnyWindow)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The program folder (LINESCRIBE_HOME, or named by --home) is never created:
    // nothing here may get as far as the recorder's start.
    const QString home = dir.filePath(QStringLiteral("home"));
    // The exit codes: 0 for --help, -h and --version, 2 for an unknown option, a stray argument or
    // a missing or bad value, and 1 when there is no display.
    const Case cases[] = {
        {"help", {QStringLiteral("--help")}, false, 0, "Usage: linescribe", "", false},
        {"short help", {QStringLiteral("-h")}, false, 0, "--version", "", false},
        {"version",
         {QStringLiteral("--version")},
         false,
         0,
         "linescribe " LS_VERSION "\n",
         "",
         false},
        {"unknown option", {QStringLiteral("--bogus")}, false, 2, "", "\"--bogus\"", true},
        {"unknown after known ones",
         {QStringLiteral("-logon"), QStringLiteral("--home"), kHomeMark, QStringLiteral("-x")},
         false,
         2,
         "",
         "\"-x\"",
         true},
        {"unknown with --headless",
         {QStringLiteral("--headless"), QStringLiteral("--colour")},
         false,
         2,
         "",
         "\"--colour\"",
         true},
        {"stray argument", {QStringLiteral("recordings")}, false, 2, "", "\"recordings\"", true},
        {"--home without its folder", {QStringLiteral("--home")}, false, 2, "", "--home", false},
        {"--home= without its folder", {QStringLiteral("--home=")}, false, 2, "", "--home", false},
        {"bad instance name",
         {QStringLiteral("--instance"), QStringLiteral("a b")},
         false,
         2,
         "",
         "--instance",
         false},
        {"no option, no display", {}, false, 1, "", "--headless", false},
        {"known options, no display",
         {QStringLiteral("-logon"), QStringLiteral("--home=") + kHomeMark,
          QStringLiteral("--instance"), QStringLiteral("other")},
         false,
         1,
         "",
         "--headless",
         false},
        {"a display that is not there", {}, true, 1, "", "--headless", false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList arguments = c.arguments;
        arguments.replaceInStrings(kHomeMark, home);
        QList<QPair<QString, QString>> environment;
        if (c.withDisplay)
            environment.append({QStringLiteral("DISPLAY"), QStringLiteral(":7391")});
        // Each run gets its own instance name from the test's process ID and a counter: with ID
        // 4321 the third case runs as "cmdline-4321-3".
        const Outcome r = runProgram(
            arguments, home,
            QStringLiteral("cmdline-%1-%2").arg(QCoreApplication::applicationPid()).arg(++n),
            environment);
        // Without a finished child the outputs say nothing, so the case stops here.
        ASSERT_TRUE(r.finished) << r.err.toStdString();
        EXPECT_EQ(r.status, QProcess::NormalExit) << r.err.toStdString();
        EXPECT_EQ(r.code, c.code) << r.err.toStdString();
        if (*c.out)
            EXPECT_TRUE(r.out.contains(QString::fromUtf8(c.out))) << r.out.toStdString();
        else
            EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        // Empty pieces are skipped, so a trailing newline does not count as a line.
        const QStringList lines = r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // An empty expectation means standard error must be entirely empty, not just its first
        // line.
        if (!*c.first) {
            EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        } else {
            ASSERT_FALSE(lines.isEmpty());
            EXPECT_TRUE(lines.first().startsWith(QLatin1String("linescribe: ")))
                << r.err.toStdString();
            EXPECT_TRUE(lines.first().contains(QString::fromUtf8(c.first))) << r.err.toStdString();
            // With usage, the second line must start the usage text; without it, the error is
            // exactly one line.
            if (c.usage)
                EXPECT_TRUE(lines.size() > 1 && lines.at(1).startsWith(QLatin1String("Usage: ")))
                    << r.err.toStdString();
            else
                EXPECT_EQ(lines.size(), 1) << r.err.toStdString();
        }
        // Checked after every case: nothing may have created the program folder.
        EXPECT_FALSE(QDir(home).exists());
    }
}

// Whether the windows have a display to open on, from the platform argument,
// QT_QPA_PLATFORM, DISPLAY and WAYLAND_DISPLAY (null: not set).
TEST(ProgramCommandLine, FindsAMissingDisplayBeforeQtDoes)
{
    struct Row {
        const char *platformArgument, *qpa, *display, *wayland;
        bool missing;
    };
    // Empty strings count as not set. A platform argument overrides QT_QPA_PLATFORM: "offscreen"
    // over "xcb" has a display, while "xcb" over "offscreen" does not. xcb needs DISPLAY, and
    // WAYLAND_DISPLAY does not satisfy it.
    const Row rows[] = {
        {nullptr, nullptr, nullptr, nullptr, true},
        {nullptr, nullptr, "", "", true},
        {nullptr, "", nullptr, nullptr, true},
        {nullptr, nullptr, ":0", nullptr, false},
        {nullptr, nullptr, nullptr, "wayland-0", false},
        {nullptr, "offscreen", nullptr, nullptr, false},
        {nullptr, "minimal:enable_fonts", nullptr, nullptr, false},
        {nullptr, "xcb", nullptr, nullptr, true},
        {nullptr, "xcb", nullptr, "wayland-0", true},
        {nullptr, "xcb", ":1", nullptr, false},
        {nullptr, "wayland;xcb", nullptr, nullptr, false}, // Qt tries the default socket
        {nullptr, "xcb;offscreen", nullptr, nullptr, false},
        {"offscreen", "xcb", nullptr, nullptr, false},
        {"xcb", "offscreen", nullptr, nullptr, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message()
                     << (row.platformArgument ? row.platformArgument : "-") << " / "
                     << (row.qpa ? row.qpa : "-") << " / " << (row.display ? row.display : "-")
                     << " / " << (row.wayland ? row.wayland : "-"));
        // An empty string means a display is available; anything else is the reason it is missing.
        const std::string why =
            ls::missingDisplay({row.platformArgument, row.qpa, row.display, row.wayland});
        EXPECT_EQ(!why.empty(), row.missing) << why;
    }
}

} // namespace
