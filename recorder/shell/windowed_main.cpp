#include "shell/windowed_main.h"

#include "config/program_folder.h"
#include "dialogs/message_dialogs.h"
#include "shell/instance_guard.h"
#include "shell/main_window.h"
#include "shell/session_signals.h"

#include <QApplication>

#include <cstdio>

namespace ls {

int runWindowedRecorder(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Telephone Recording System"));
    QApplication::setApplicationDisplayName(QStringLiteral("电话录音系统"));
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList args = QApplication::arguments();
    QString error;
    const auto folder = resolveProgramFolder(args, QApplication::applicationDirPath(), &error);
    if (!folder) {
        std::fprintf(stderr, "linescribe: %s\n", qPrintable(error));
        return 2;
    }
    if (!initProgramFolder(*folder, &error)) {
        std::fprintf(stderr, "linescribe: %s\n", qPrintable(error));
        showMessage(nullptr, QStringLiteral("linescribe"), error);
        return 1;
    }
    InstanceGuard guard(*folder, systemFolder() + QStringLiteral("/linescribe.lock"));
    if (!guard.acquire()) {
        // Another instance owns this folder: bring it to the front and end.
        guard.wakeRunningInstance();
        return 0;
    }
    MainWindowOptions options;
    options.programFolder = *folder;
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
