#include "engine/recorder_runtime.h"

#include "clock.h"
#include "config/language_file.h"
#include "config/language_table.h"
#include "config/operation_log.h"
#include "config/program_folder.h"
#include "config/system_settings.h"
#include "engine/alarm_mail.h"
#include "engine/async_call_log.h"
#include "engine/library_ports.h"
#include "engine/recording_engine.h"
#include "store/call_log_store.h"
#include "store/database.h"
#include "store/store_settings.h"

#include <QFile>

namespace ls {

namespace {

constexpr int kMainTickMs = 50;
constexpr int kSecondsTickMs = 5000;
constexpr int kLowSpaceEveryTicks = 40;
// Desktop clients see their line's recording state within a quarter of a second.
constexpr int kClientStatesEveryTicks = 5;
// Boxes log in and report their lines within seconds of the start; alarms are
// judged only after that.
constexpr int kAlarmSettleTicks = 2;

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
    stop();
}

void RecorderRuntime::start(const QString &executablePath)
{
    if (running_)
        return;
    RestoreLanguageDefaults();
    SystemSettings &settings = systemSettings();
    settings.setPaths(systemIniPath(), mailTemplatePath());
    const QString today = QString::fromStdString(formatDate(clock().now()));
    CompactCallLogDaily(systemFolder() + QStringLiteral("/CallLog.dat"),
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

    store_ = std::make_unique<CallLogStore>(programFolder());
    // The clean-up looks for recordings in every recording and search folder,
    // not only in data: a record whose file it cannot find is dropped.
    applyFinderSettings(store_->finder(), settings);
    store_->flushPendingCallLogs();
    device_ = std::make_unique<VbxDevicePort>();
    clients_ = std::make_unique<ChanpubClientPort>();
    callLog_ = std::make_unique<StoreCallLogPort>(*store_);
    asyncCallLog_ = std::make_unique<AsyncCallLogPort>(*callLog_);
    disk_ = std::make_unique<StatvfsDiskSpace>();
    engine_ = std::make_unique<RecordingEngine>(
        channelTables(), settings, *device_, *clients_, *asyncCallLog_, *disk_,
        externalAlerts_ != nullptr ? *externalAlerts_ : silentAlerts_, programFolder());
    mailer_ = std::make_unique<AlarmMailer>();
    engine_->recoverInterruptedRecordings();
    engine_->initDevice({libVbxIniPath(), lineProIniPath(), devProIniPath()});
    running_ = true;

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
}

ClientServerPort *RecorderRuntime::clientServer()
{
    return clients_.get();
}

void RecorderRuntime::stop()
{
    if (!running_)
        return;
    running_ = false;
    mainTimer_.stop();
    secondsTimer_.stop();
    engine_->shutdown();
    QList<ABoxEnable> boxes;
    const ChannelTables &tables = engine_->tables();
    for (int b = 0; b < tables.boardCount; ++b)
        boxes << ABoxEnable{tables.boards[static_cast<size_t>(b)].Address,
                            tables.boards[static_cast<size_t>(b)].DevEnable};
    systemSettings().saveAtExit(boxes);
}

void RecorderRuntime::onMainTick()
{
    engine_->RunEngineTick();
    if (mainTicks_ % kClientStatesEveryTicks == 0)
        engine_->PushClientStates();
    if (++mainTicks_ >= kLowSpaceEveryTicks) {
        mainTicks_ = 0;
        engine_->RunLowSpaceCheck();
    }
    Q_EMIT engineTicked();
}

void RecorderRuntime::onSecondsTick()
{
    engine_->RunSecondsTick();
    engine_->RetryBoardSerials();
    if (++secondsTicks_ > kAlarmSettleTicks)
        mailer_->evaluate(engine_->alarmConditions(), systemSettings().values.WarnParams,
                          clock().now());
    Q_EMIT secondsTicked();
}

} // namespace ls
