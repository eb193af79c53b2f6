// linescribe: the recorder program. "--headless" runs the recording engine
// without windows; "--home DIR" (or LINESCRIBE_HOME) names the program folder.
#include "config/program_folder.h"
#include "shell/headless_recorder.h"
#ifdef LS_WITH_WINDOWS
#include "shell/windowed_main.h"
#endif

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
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
                             "[--home DIR]\n");
        return 2;
    }
    QString error;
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
    if (!recorder.start(*folder, QCoreApplication::applicationFilePath(), &error)) {
        std::fprintf(stderr, "linescribe: %s\n", qPrintable(error));
        return 1;
    }
    return app.exec();
}
