// linescribe: the recorder program. "--headless" runs the recording engine
// without windows; "--home DIR" (or LINESCRIBE_HOME) names the program folder;
// "--instance NAME" (or LINESCRIBE_INSTANCE) names the recorder of this machine.
//
// The command line is read here before any Qt application exists, so that
// --help, --version and a mistyped option are answered without a display, and
// a machine without one is told to use --headless.
#include "config/program_folder.h"
#include "shell/headless_recorder.h"
#include "shell/instance_guard.h"
#ifdef LS_WITH_WINDOWS
#include "shell/windowed_main.h"
#endif

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char kUsage[] =
    "Usage: linescribe [-logon] [--headless] [--home DIR] [--instance NAME]\n"
    "The telephone call recorder.\n"
    "\n"
    "  -logon           start hidden in the tray (the autostart entry's start);\n"
    "                   it must be the first argument\n"
    "  --headless       record without windows; the operation log goes to standard\n"
    "                   error; SIGTERM, SIGHUP and SIGINT end it cleanly. Needed on\n"
    "                   a machine without a display\n"
    "  --home DIR       the program folder (settings, call log, logs); default: the\n"
    "                   folder of the program\n"
    "  --instance NAME  the recorder's instance name (default: \"default\"); only one\n"
    "                   recorder of a name runs on a machine, whoever starts it and\n"
    "                   whatever its folder; name other ones only for tests\n"
    "  -platform NAME   the Qt platform of the windows (offscreen: none shown)\n"
    "  --version        show the version\n"
    "  -h, --help       show this text\n"
    "\n"
    "Environment:\n"
    "  LINESCRIBE_HOME      the program folder when --home is not given\n"
    "  LINESCRIBE_INSTANCE  the instance name when --instance is not given\n"
    "  DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM  where the windows open\n";

struct CommandLine {
    bool help = false;
    bool version = false;
    bool headless = false;
    const char *platform = nullptr; // "-platform NAME"
    std::string unknown;            // the first argument not understood
    std::string error;              // an option without its value
};

bool is(const char *arg, const char *option)
{
    return std::strcmp(arg, option) == 0;
}

bool startsWith(const char *arg, const char *prefix)
{
    return std::strncmp(arg, prefix, std::strlen(prefix)) == 0;
}

// Reads every argument; the values of --home, --instance and -platform are
// taken whatever they look like. Checks nothing beyond the form: the folder and
// the instance name are resolved where they are used.
CommandLine readCommandLine(int argc, char *argv[])
{
    CommandLine line;
    auto noteError = [&line](const char *text) {
        if (line.error.empty())
            line.error = text;
    };
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (is(arg, "--help") || is(arg, "-h")) {
            line.help = true;
        } else if (is(arg, "--version")) {
            line.version = true;
        } else if (is(arg, "--headless")) {
            line.headless = true;
        } else if (is(arg, "-logon")) {
            // Looked at by the main window, when it is the first argument.
        } else if (is(arg, "--home")) {
            if (i + 1 >= argc || !*argv[i + 1])
                noteError("--home needs a folder");
            ++i;
        } else if (startsWith(arg, "--home=")) {
            if (!arg[7])
                noteError("--home needs a folder");
        } else if (is(arg, "--instance")) {
            if (i + 1 >= argc)
                noteError("--instance needs a name");
            ++i;
        } else if (startsWith(arg, "--instance=")) {
            // The name is checked with the one from LINESCRIBE_INSTANCE.
        } else if (is(arg, "-platform") || is(arg, "--platform")) {
            if (i + 1 >= argc || !*argv[i + 1])
                noteError("-platform needs a name");
            else
                line.platform = argv[i + 1];
            ++i;
        } else if (line.unknown.empty()) {
            line.unknown = arg;
        }
    }
    return line;
}

} // namespace

int main(int argc, char *argv[])
{
    const CommandLine line = readCommandLine(argc, argv);
    if (line.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (line.version) {
        std::fputs("linescribe " LS_VERSION "\n", stdout);
        return 0;
    }
    if (!line.unknown.empty()) {
        std::fprintf(stderr, "linescribe: unknown %s \"%s\"\n",
                     line.unknown[0] == '-' ? "option" : "argument", line.unknown.c_str());
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (!line.error.empty()) {
        std::fprintf(stderr, "linescribe: %s\n", line.error.c_str());
        return 2;
    }
    // The instance name needs no application: a bad one is refused before a
    // display is looked for.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QString error;
    const auto instance = ls::resolveInstanceName(arguments, &error);
    if (!instance) {
        std::fprintf(stderr, "linescribe: %s\n", qPrintable(error));
        return 2;
    }
#ifdef LS_WITH_WINDOWS
    if (!line.headless)
        return ls::runWindowedRecorder(argc, argv, *instance, line.platform);
#endif
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Telephone Recording System"));
    const QStringList args = QCoreApplication::arguments();

    if (!line.headless) {
        std::fprintf(stderr, "linescribe: this build has no windows yet; run it with --headless "
                             "[--home DIR] [--instance NAME]\n");
        return 2;
    }
    const auto folder =
        ls::resolveProgramFolder(args, QCoreApplication::applicationDirPath(), &error);
    if (!folder) {
        std::fprintf(stderr, "linescribe: %s\n", qPrintable(error));
        return 2;
    }
    ls::HeadlessRecorder recorder;
    if (!ls::HeadlessRecorder::installSignalHandlers(&recorder)) {
        std::fprintf(stderr, "linescribe: cannot watch for signals\n");
        return 1;
    }
    if (!recorder.start(*folder, *instance, QCoreApplication::applicationFilePath(), &error)) {
        std::fprintf(stderr, "linescribe: %s\n", qPrintable(error));
        return 1;
    }
    return app.exec();
}
