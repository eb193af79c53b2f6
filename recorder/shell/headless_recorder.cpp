#include "shell/headless_recorder.h"

#include "config/operation_log.h"
#include "config/program_folder.h"
#include "engine/recorder_runtime.h"

#include <QCoreApplication>
#include <QDir>
#include <QLockFile>
#include <QSocketNotifier>

#include <csignal>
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

} // namespace

HeadlessRecorder::HeadlessRecorder(QObject *parent) : QObject(parent) {}

HeadlessRecorder::~HeadlessRecorder()
{
    stop();
    if (stderrSink_)
        operationLog().removeSink(stderrSink_.get());
}

bool HeadlessRecorder::start(const QString &programFolder, const QString &executablePath,
                             QString *error)
{
    if (!initProgramFolder(programFolder, error))
        return false;
    lock_ = std::make_unique<QLockFile>(systemFolder() + QStringLiteral("/linescribe.lock"));
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(0)) {
        qint64 pid = 0;
        QString host, app;
        lock_->getLockInfo(&pid, &host, &app);
        *error = QStringLiteral("linescribe is already running on %1 (process %2); a second "
                                "instance does not start")
                     .arg(QDir(programFolder).absolutePath())
                     .arg(pid);
        lock_.reset();
        return false;
    }
    stderrSink_ = std::make_unique<StderrLogSink>();
    operationLog().addSink(stderrSink_.get());
    runtime_ = std::make_unique<RecorderRuntime>();
    runtime_->start(executablePath);
    return true;
}

void HeadlessRecorder::stop()
{
    if (runtime_)
        runtime_->stop();
    lock_.reset();
}

void HeadlessRecorder::onSignal()
{
    char byte = 0;
    [[maybe_unused]] const ssize_t got = ::read(signalPipe[0], &byte, 1);
    WriteLog(QStringLiteral("Signal %1: closing every recording and ending").arg(int(byte)),
             LogAlerting);
    stop();
    QCoreApplication::quit();
}

bool HeadlessRecorder::installSignalHandlers(HeadlessRecorder *recorder)
{
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    recorder->signalNotifier_ =
        std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    connect(recorder->signalNotifier_.get(), &QSocketNotifier::activated, recorder,
            &HeadlessRecorder::onSignal);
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

} // namespace ls
