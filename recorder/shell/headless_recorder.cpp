/*
 * Starts and stops the recorder without windows. start() claims the instance, prepares and locks
 * the program folder, and only then adds the standard-error log sink and starts the runtime;
 * stop() stops the runtime before it releases the guard.
 */
#include "shell/headless_recorder.h"

#include "config/operation_log.h"
#include "config/program_folder.h"
#include "engine/recorder_runtime.h"
#include "shell/instance_guard.h"
#include "shell/session_signals.h"

#include <QCoreApplication>

namespace ls {

HeadlessRecorder::HeadlessRecorder(QObject *parent) : QObject(parent) {}

HeadlessRecorder::~HeadlessRecorder()
{
    stop();
    // stop() runs first, so whatever the runtime logs while closing still reaches standard error
    // before the sink is removed.
    if (stderrSink_)
        operationLog().removeSink(stderrSink_.get());
}

bool HeadlessRecorder::start(const QString &programFolder, const QString &instance,
                             const QString &executablePath, QString *error)
{
    guard_ = std::make_unique<InstanceGuard>(instance, programFolder);
    // Short-circuit order: the folder is not touched unless the instance is claimed, and the lock
    // path comes from systemFolder() only once initProgramFolder has succeeded; any failure drops
    // the guard.
    if (!guard_->acquire(error) || !initProgramFolder(programFolder, error) ||
        !guard_->lockFolder(systemFolder() + QStringLiteral("/linescribe.lock"), error)) {
        guard_.reset();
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
    guard_.reset();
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
