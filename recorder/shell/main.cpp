// linescribe: the recorder program. "--headless" runs the recording engine
// without windows; "--home DIR" (or LINESCRIBE_HOME) names the program folder;
// "--instance NAME" (or LINESCRIBE_INSTANCE) names the recorder of this machine.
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

namespace {

const char kUsage[] =
    "Usage: linescribe [-logon] [--headless] [--home DIR] [--instance NAME]\n"
    "The telephone call recorder.\n"
    "\n"
    "  -logon           start hidden in the tray (the autostart entry's start);\n"
    "                   it must be the first argument\n"
    "  --headless       record without windows; the operation log goes to standard\n"
    "                   error; SIGTERM, SIGHUP and SIGINT end it cleanly\n"
    "  --home DIR       the program folder (settings, call log, logs); default: the\n"
    "                   folder of the program\n"
    "  --instance NAME  the recorder's instance name (default: \"default\"); only one\n"
    "                   recorder of a name runs on a machine, whoever starts it and\n"
    "                   whatever its folder; name other ones only for tests\n"
    "  --help           show this text\n"
    "\n"
    "Environment:\n"
    "  LINESCRIBE_HOME      the program folder when --home is not given\n"
    "  LINESCRIBE_INSTANCE  the instance name when --instance is not given\n";

} // namespace

int main(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
#ifdef LS_WITH_WINDOWS
    bool headless = false;
    for (int i = 1; i < argc; ++i)
        headless = headless || std::strcmp(argv[i], "--headless") == 0;
    if (!headless)
        return ls::runWindowedRecorder(argc, argv);
#endif
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Telephone Recording System"));
    const QStringList args = QCoreApplication::arguments();

    if (!args.contains(QStringLiteral("--headless"))) {
        std::fprintf(stderr, "linescribe: this build has no windows yet; run it with --headless "
                             "[--home DIR] [--instance NAME]\n");
        return 2;
    }
    QString error;
    const auto folder =
        ls::resolveProgramFolder(args, QCoreApplication::applicationDirPath(), &error);
    if (!folder) {
        std::fprintf(stderr, "linescribe: %s\n", qPrintable(error));
        return 2;
    }
    const auto instance = ls::resolveInstanceName(args, &error);
    if (!instance) {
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
