#include "shell/headless_recorder.h"

#include "config/operation_log.h"
#include "config/program_folder.h"
#include "engine/recorder_runtime.h"
#include "shell/session_signals.h"

#include <QCoreApplication>
#include <QDir>
#include <QLockFile>

namespace ls {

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

void HeadlessRecorder::onSignal(int signal)
{
    WriteLog(QStringLiteral("Signal %1: closing every recording and ending").arg(signal),
             LogAlerting);
    stop();
    QCoreApplication::quit();
}

bool HeadlessRecorder::installSignalHandlers(HeadlessRecorder *recorder)
{
    return watchSessionSignals(recorder, [recorder](int signal) { recorder->onSignal(signal); });
}

} // namespace ls
