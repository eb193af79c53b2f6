#include "shell/windowed_main.h"

#include "config/program_folder.h"
#include "dialogs/message_dialogs.h"
#include "shell/instance_guard.h"
#include "shell/main_window.h"

#include <QApplication>
#include <QSocketNotifier>

#include <functional>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace ls {

namespace {

int signalPipe[2] = {-1, -1};

void onUnixSignal(int signal)
{
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

bool watchSignals(QObject *context, const std::function<void()> &onSignal)
{
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [onSignal] {
        char byte = 0;
        [[maybe_unused]] const ssize_t got = ::read(signalPipe[0], &byte, 1);
        onSignal();
    });
    struct sigaction action {};
    action.sa_handler = onUnixSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int s : {SIGTERM, SIGHUP, SIGINT}) {
        if (::sigaction(s, &action, nullptr) != 0)
            return false;
    }
    return true;
}

} // namespace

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
    if (!watchSignals(&window, [&window] { window.endSession(); })) {
        std::fprintf(stderr, "linescribe: cannot watch for signals\n");
        return 1;
    }
    window.show();
    return app.exec();
}

} // namespace ls
