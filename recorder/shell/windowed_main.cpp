#include "shell/windowed_main.h"

#include "config/program_folder.h"
#include "dialogs/message_dialogs.h"
#include "shell/instance_guard.h"
#include "shell/main_window.h"
#include "shell/session_signals.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <unistd.h>

namespace ls {

namespace {

bool given(const char *value)
{
    return value && *value;
}

// Qt ends the program (with a core dump) when its platform cannot start, say on
// a display that is named but not there. While the application is made, its
// messages are held back: a fatal one becomes one line that suggests
// --headless and a plain exit; otherwise they are passed on afterwards.
class PlatformStartWatch {
public:
    PlatformStartWatch() { previous_ = qInstallMessageHandler(&PlatformStartWatch::hold); }
    ~PlatformStartWatch()
    {
        qInstallMessageHandler(previous_);
        std::vector<Held> messages;
        {
            const std::lock_guard<std::mutex> lock(mutex());
            messages.swap(held());
        }
        for (const Held &m : messages) {
            const QMessageLogContext context(m.file.c_str(), m.line, m.function.c_str(),
                                             m.category.c_str());
            if (previous_)
                previous_(m.type, context, m.text);
            else
                std::fprintf(stderr, "%s\n", qPrintable(m.text));
        }
    }
    PlatformStartWatch(const PlatformStartWatch &) = delete;
    PlatformStartWatch &operator=(const PlatformStartWatch &) = delete;

private:
    struct Held {
        QtMsgType type;
        std::string file, function, category;
        int line;
        QString text;
    };
    // Another thread of Qt's may log while the application is made.
    static std::mutex &mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<Held> &held()
    {
        static std::vector<Held> messages;
        return messages;
    }
    static void hold(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        const std::lock_guard<std::mutex> lock(mutex());
        if (type == QtFatalMsg) {
            // The platform plugin's first message says what went wrong
            // ("could not connect to display :1").
            QString why = text.section(QLatin1Char('\n'), 0, 0);
            for (const Held &m : held()) {
                if (m.category.rfind("qt.qpa.", 0) == 0) {
                    why = m.text.section(QLatin1Char('\n'), 0, 0);
                    break;
                }
            }
            std::fprintf(stderr,
                         "linescribe: the windows cannot open (%s); run it with --headless "
                         "to record without windows\n",
                         qPrintable(why.trimmed()));
            std::fflush(stderr);
            std::_Exit(1);
        }
        held().push_back({type, context.file ? context.file : "",
                          context.function ? context.function : "",
                          context.category ? context.category : "", context.line, text});
    }

    static inline QtMessageHandler previous_ = nullptr;
};

} // namespace

std::string missingDisplay(const DisplayEnvironment &environment)
{
    const char *platforms = given(environment.platformArgument) ? environment.platformArgument
                                                                : environment.qpaPlatform;
    if (!given(platforms)) {
        if (given(environment.display) || given(environment.waylandDisplay))
            return {};
        return "DISPLAY and WAYLAND_DISPLAY are not set";
    }
    // A list of platforms tried in turn, each with its options after ':'.
    const QStringList names = QString::fromLocal8Bit(platforms).split(QLatin1Char(';'));
    for (const QString &entry : names) {
        const QString name = entry.section(QLatin1Char(':'), 0, 0).trimmed();
        if (name.isEmpty())
            continue;
        // Wayland finds its default socket without WAYLAND_DISPLAY; let Qt try.
        if (name != QLatin1String("xcb") || given(environment.display))
            return {};
    }
    return std::string("the Qt platform \"") + platforms + "\" needs DISPLAY, which is not set";
}

int runWindowedRecorder(int argc, char *argv[], const QString &instance,
                        const char *platformArgument)
{
    const std::string noDisplay =
        missingDisplay({platformArgument, std::getenv("QT_QPA_PLATFORM"), std::getenv("DISPLAY"),
                        std::getenv("WAYLAND_DISPLAY")});
    if (!noDisplay.empty()) {
        std::fprintf(stderr,
                     "linescribe: no display for the windows (%s); run it with --headless to "
                     "record without windows\n",
                     noDisplay.c_str());
        return 1;
    }
    std::unique_ptr<QApplication> application;
    {
        PlatformStartWatch watch;
        application = std::make_unique<QApplication>(argc, argv);
    }
    QApplication &app = *application;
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
    InstanceGuard guard(instance, *folder);
    if (!guard.acquire(&error)) {
        std::fprintf(stderr, "linescribe: %s\n", qPrintable(error));
        // A windowed recorder of this user runs already: bring it to the front
        // and end. Another user's, or one without windows, cannot come up here:
        // say why nothing does.
        RunningRecorder running;
        if (guard.wakeRunningInstance(2000, &running) && running.uid == ::getuid() &&
            running.window)
            return 0;
        showMessage(nullptr, QStringLiteral("linescribe"), error, MessageKind::Error);
        return 1;
    }
    if (!initProgramFolder(*folder, &error) ||
        !guard.lockFolder(systemFolder() + QStringLiteral("/linescribe.lock"), &error)) {
        std::fprintf(stderr, "linescribe: %s\n", qPrintable(error));
        showMessage(nullptr, QStringLiteral("linescribe"), error, MessageKind::Error);
        return 1;
    }
    MainWindowOptions options;
    options.programFolder = *folder;
    options.instance = instance;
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
