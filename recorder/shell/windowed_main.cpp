#include "shell/windowed_main.h"

#include "config/program_folder.h"
#include "dialogs/message_dialogs.h"
#include "shell/instance_guard.h"
#include "shell/main_window.h"
#include "shell/session_signals.h"

#include <QApplication>

#include <cstdio>

#include <unistd.h>

namespace ls {

int runWindowedRecorder(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Telephone Recording System"));
    QApplication::setApplicationDisplayName(QStringLiteral("电话录音系统"));
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(MainWindow::programIcon());
    const QStringList args = QApplication::arguments();
    QString error;
    const auto folder = resolveProgramFolder(args, QApplication::applicationDirPath(), &error);
    if (!folder) {
        std::fprintf(stderr, "linescribe: %s\n", qPrintable(error));
        return 2;
    }
    const auto instance = resolveInstanceName(args, &error);
    if (!instance) {
        std::fprintf(stderr, "linescribe: %s\n", qPrintable(error));
        return 2;
    }
    InstanceGuard guard(*instance, *folder);
    if (!guard.acquire(&error)) {
        std::fprintf(stderr, "linescribe: %s\n", qPrintable(error));
        // A windowed recorder of this user runs already: bring it to the front
        // and end. Another user's, or one without windows, cannot come up here:
        // say why nothing does.
        RunningRecorder running;
        if (guard.wakeRunningInstance(2000, &running) && running.uid == ::getuid() &&
            running.window)
            return 0;
        showMessage(nullptr, QStringLiteral("linescribe"), error);
        return 1;
    }
    if (!initProgramFolder(*folder, &error) ||
        !guard.lockFolder(systemFolder() + QStringLiteral("/linescribe.lock"), &error)) {
        std::fprintf(stderr, "linescribe: %s\n", qPrintable(error));
        showMessage(nullptr, QStringLiteral("linescribe"), error);
        return 1;
    }
    MainWindowOptions options;
    options.programFolder = *folder;
    options.instance = *instance;
    options.executablePath = QApplication::applicationFilePath();
    options.arguments = args;
    MainWindow window(options);
    QObject::connect(&guard, &InstanceGuard::wakeRequested, &window, &MainWindow::restoreFromTray);
    if (!watchSessionSignals(&window, [&window](int) { window.endSession(); })) {
        std::fprintf(stderr, "linescribe: cannot watch for signals\n");
        return 1;
    }
    window.show();
    return app.exec();
}

} // namespace ls
