/*
 * Runs a RecorderSession without windows. start() builds the session with the given alert output
 * or a silent one, then prepares it, loads the chosen language, initialises the device, writes the
 * start-up log lines, applies the on-board mode, starts the client server and finally both timers.
 * The 50 ms timer runs the engine tick, and by counting ticks it also runs the client-state push
 * and the low-space check. The 5000 ms timer runs the seconds work and the alarm mail. running_
 * keeps start() and stop() from running twice.
 */
#include "engine/recorder_runtime.h"

#include "clock.h"
#include "config/language_file.h"
#include "config/language_table.h"
#include "config/operation_log.h"
#include "config/program_folder.h"
#include "config/system_settings.h"
#include "engine/recorder_session.h"
#include "engine/recording_engine.h"

#include <QFile>

namespace ls {

namespace {

constexpr int kMainTickMs = 50;
constexpr int kSecondsTickMs = 5000;
constexpr int kLowSpaceEveryTicks = 40;
// Desktop clients see their line's recording state within a quarter of a second.
constexpr int kClientStatesEveryTicks = 5;

} // namespace

RecorderRuntime::RecorderRuntime(QObject *parent) : QObject(parent)
{
    mainTimer_.setInterval(kMainTickMs);
    secondsTimer_.setInterval(kSecondsTickMs);
    connect(&mainTimer_, &QTimer::timeout, this, &RecorderRuntime::onMainTick);
    connect(&secondsTimer_, &QTimer::timeout, this, &RecorderRuntime::onSecondsTick);
}

RecorderRuntime::~RecorderRuntime()
{
    // Destruction stops the ticks and ends the session only if start() ran.
    stop();
}

void RecorderRuntime::start(const QString &executablePath)
{
    if (running_)
        return;
    // The session keeps a reference to this alert port, so setAlerts must come before start();
    // without one the member silentAlerts_ is used.
    session_ = std::make_unique<RecorderSession>(externalAlerts_ != nullptr ? *externalAlerts_
                                                                            : silentAlerts_);
    session_->prepare(programFolder());
    // The chosen language's texts, so every line of this run is in it.
    const QString langName = systemSettings().values.LangName;
    const QString langFile = langFolder() + QLatin1Char('/') + langName + QStringLiteral(".ini");
    // The built-in language or a missing file keeps the defaults that prepare() restored.
    if (!langName.isEmpty() && langName != builtInLanguageName() && QFile::exists(langFile)) {
        TLanguageFile language;
        language.load(langFile);
        ReloadLanguageTable(language);
    }
    session_->initDevice();
    running_ = true;

    RecordingEngine &engine = session_->engine();
    const QString today = QString::fromStdString(formatDate(clock().now()));
    WriteLog(today + QLatin1Char(' ') + LangText(u"Log.StartProgram") + QLatin1Char(' ') +
                 executablePath,
             LogAlerting);
    WriteLog(
        fillText(LangText(u"Log.DeployDeviceIs"), {QString::number(engine.tables().boardCount),
                                                   QString::number(engine.tables().chanCount)}),
        LogAlerting);
    session_->applyOnBoardMode();
    session_->startClientServer();
    mainTimer_.start();
    secondsTimer_.start();
}

RecordingEngine *RecorderRuntime::engine()
{
    return session_ ? &session_->engine() : nullptr;
}

CallLogStore *RecorderRuntime::store()
{
    return session_ ? &session_->store() : nullptr;
}

void RecorderRuntime::stop()
{
    if (!running_)
        return;
    running_ = false;
    mainTimer_.stop();
    secondsTimer_.stop();
    session_->shutdown();
}

void RecorderRuntime::onMainTick()
{
    RecordingEngine &engine = session_->engine();
    engine.RunEngineTick();
    // The count is read before the increment, so ticks 0, 5, ... 35 of each 40 push states, which
    // is every 250 ms.
    if (mainTicks_ % kClientStatesEveryTicks == 0)
        engine.PushClientStates();
    // On the 40th tick the count wraps to 0, so the low-space check runs every 2000 ms.
    if (++mainTicks_ >= kLowSpaceEveryTicks) {
        mainTicks_ = 0;
        engine.RunLowSpaceCheck();
    }
    Q_EMIT engineTicked();
}

void RecorderRuntime::onSecondsTick()
{
    RecordingEngine &engine = session_->engine();
    engine.RunSecondsTick();
    engine.RetryBoardSerials();
    session_->evaluateAlarms();
    Q_EMIT secondsTicked();
}

} // namespace ls
