#include "shell/headless_recorder.h"

#include "clock.h"
#include "config/language_file.h"
#include "config/language_table.h"
#include "config/operation_log.h"
#include "config/program_folder.h"
#include "config/system_settings.h"
#include "engine/library_ports.h"
#include "engine/recording_engine.h"
#include "store/call_log_store.h"
#include "store/database.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace ls {

namespace {

constexpr int kMainTickMs = 50;
constexpr int kSecondsTickMs = 5000;
constexpr int kLowSpaceEveryTicks = 40;
// Boxes log in and report their lines within seconds of the start; alarms are
// judged only after that.
constexpr int kAlarmSettleTicks = 2;

int signalPipe[2] = {-1, -1};

void onUnixSignal(int signal)
{
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// Without windows there is no sound output: the low-space alert goes to the log.
class LoggingAlerts : public AlertPort {
public:
    void lowSpaceBeep() override {}
};

} // namespace

HeadlessRecorder::HeadlessRecorder(QObject *parent) : QObject(parent)
{
    mainTimer_.setInterval(kMainTickMs);
    secondsTimer_.setInterval(kSecondsTickMs);
    connect(&mainTimer_, &QTimer::timeout, this, &HeadlessRecorder::onMainTick);
    connect(&secondsTimer_, &QTimer::timeout, this, &HeadlessRecorder::onSecondsTick);
}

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

    RestoreLanguageDefaults();
    SystemSettings &settings = systemSettings();
    settings.setPaths(systemIniPath(), mailTemplatePath());
    const QString today = QString::fromStdString(formatDate(clock().now()));
    CompactCallLogDaily(programFolder + QStringLiteral("/system/CallLog.dat"),
                        settings.compactDbLastDate(), today,
                        [&](const QString &date) { settings.setCompactDbLastDate(date); });
    loadSystemSettings();
    // The chosen language's texts, so every line of this run is in it.
    const QString langName = settings.values.LangName;
    const QString langFile = langFolder() + QLatin1Char('/') + langName + QStringLiteral(".ini");
    if (!langName.isEmpty() && langName != builtInLanguageName() && QFile::exists(langFile)) {
        TLanguageFile language;
        language.load(langFile);
        ReloadLanguageTable(language);
    }

    store_ = std::make_unique<CallLogStore>(::ls::programFolder());
    store_->flushPendingCallLogs();
    device_ = std::make_unique<VbxDevicePort>();
    clients_ = std::make_unique<ChanpubClientPort>();
    callLog_ = std::make_unique<StoreCallLogPort>(*store_);
    disk_ = std::make_unique<StatvfsDiskSpace>();
    alerts_ = std::make_unique<LoggingAlerts>();
    engine_ = std::make_unique<RecordingEngine>(channelTables(), settings, *device_, *clients_,
                                                *callLog_, *disk_, *alerts_, ::ls::programFolder());
    mailer_ = std::make_unique<AlarmMailer>();
    engine_->recoverInterruptedRecordings();
    engine_->initDevice({libVbxIniPath(), lineProIniPath(), devProIniPath()});
    stopped_ = false;

    WriteLog(today + QLatin1Char(' ') + LangText(u"Log.StartProgram") + QLatin1Char(' ') +
                 executablePath,
             LogAlerting);
    WriteLog(
        fillText(LangText(u"Log.DeployDeviceIs"), {QString::number(engine_->tables().boardCount),
                                                   QString::number(engine_->tables().chanCount)}),
        LogAlerting);
    engine_->applyOnBoardMode();
    engine_->setUpClientServer();
    mainTimer_.start();
    secondsTimer_.start();
    return true;
}

void HeadlessRecorder::stop()
{
    if (stopped_)
        return;
    stopped_ = true;
    mainTimer_.stop();
    secondsTimer_.stop();
    engine_->shutdown();
    QList<ABoxEnable> boxes;
    const ChannelTables &tables = engine_->tables();
    for (int b = 0; b < tables.boardCount; ++b)
        boxes << ABoxEnable{tables.boards[static_cast<size_t>(b)].Address,
                            tables.boards[static_cast<size_t>(b)].DevEnable};
    systemSettings().saveAtExit(boxes);
    lock_.reset();
}

void HeadlessRecorder::onMainTick()
{
    engine_->RunEngineTick();
    if (++mainTicks_ >= kLowSpaceEveryTicks) {
        mainTicks_ = 0;
        engine_->RunLowSpaceCheck();
    }
}

void HeadlessRecorder::onSecondsTick()
{
    engine_->RunSecondsTick();
    engine_->RetryBoardSerials();
    if (++secondsTicks_ > kAlarmSettleTicks)
        mailer_->evaluate(engine_->alarmConditions(), systemSettings().values.WarnParams,
                          clock().now());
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
