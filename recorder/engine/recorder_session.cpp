/*
 * Owns the recorder's parts and builds them in order. prepare() compacts the call log, loads the
 * settings and opens the store. It then creates the device, client, call-log and disk-space ports
 * and builds the engine over freshly cleared channel tables. initDevice() then recovers
 * interrupted recordings and brings up the device library. Call records pass from the engine to an
 * asynchronous port, which wraps a port backed by the store. running_ is set at the end of
 * prepare(); it gates the alarm evaluation and makes shutdown() run once, also from the
 * destructor.
 */
#include "engine/recorder_session.h"

#include "clock.h"
#include "config/language_file.h"
#include "config/language_table.h"
#include "config/program_folder.h"
#include "config/system_settings.h"
#include "engine/alarm_mail.h"
#include "engine/async_call_log.h"
#include "engine/library_ports.h"
#include "engine/recording_engine.h"
#include "ini_file.h"
#include "store/call_log_store.h"
#include "store/database.h"
#include "store/store_settings.h"

#include <QFile>
#include <QFileInfo>

namespace ls {

RecorderSession::RecorderSession(AlertPort &alerts) : alerts_(alerts) {}

RecorderSession::~RecorderSession()
{
    shutdown();
}

ClientServerPort &RecorderSession::clients()
{
    // Valid only after prepare(), which creates the port.
    return *clients_;
}

SystemSettings &RecorderSession::settings()
{
    return systemSettings();
}

void RecorderSession::prepare(const QString &programFolder)
{
    programFolder_ = programFolder;
    RestoreLanguageDefaults();
    SystemSettings &s = systemSettings();
    s.setPaths(systemIniPath(), mailTemplatePath());
    const QString today = QString::fromStdString(formatDate(clock().now()));
    // Compaction runs before the settings are loaded, from the stored last compaction date and
    // today; the callback records the date it passes back.
    CompactCallLogDaily(
        programSubFolder(programFolder, ProgramSubFolder::System) + QStringLiteral("/CallLog.dat"),
        s.compactDbLastDate(), today, [&](const QString &date) { s.setCompactDbLastDate(date); });
    loadSystemSettings();

    store_ = std::make_unique<CallLogStore>(programFolder);
    // The clean-up looks for recordings in every recording and search folder,
    // not only in data: a record whose file it cannot find is dropped.
    applyFinderSettings(store_->finder(), s);
    store_->flushPendingCallLogs();
    device_ = std::make_unique<VbxDevicePort>();
    clients_ = std::make_unique<ChanpubClientPort>();
    callLog_ = std::make_unique<StoreCallLogPort>(*store_);
    asyncCallLog_ = std::make_unique<AsyncCallLogPort>(*callLog_);
    disk_ = std::make_unique<StatvfsDiskSpace>();
    // A fresh start of the tables (the windows may be opened again in one process).
    ChannelTables &tables = channelTables();
    // With both counts at zero no line or box is walked until initDevice fills the tables.
    tables.chans.fill(AChanInfo{});
    tables.boards.fill(ABoardInfo{});
    tables.chanCount = 0;
    tables.boardCount = 0;
    engine_ = std::make_unique<RecordingEngine>(channelTables(), s, *device_, *clients_,
                                                *asyncCallLog_, *disk_, alerts_, programFolder);
    mailer_ = std::make_unique<AlarmMailer>();
    running_ = true;
}

bool RecorderSession::initDevice()
{
    // The language file is applied only after this; its text of the failure
    // message is wanted already.
    const QString langName = systemSettings().values.LangName;
    const QString langPath = languageFilePath(langFolder(), langName);
    if (langName != builtInLanguageName() && QFileInfo(langPath).isFile()) {
        IniFile ini(QFile::encodeName(langPath).toStdString());
        ini.load();
        // Only the Msg.DeviceInitError entry of the Common section is read; a missing or blank
        // entry keeps the current text.
        const QString text = QString::fromStdString(
                                 ini.value("Common", "Msg.DeviceInitError").value_or(std::string()))
                                 .trimmed();
        if (!text.isEmpty())
            SetLangText(u"Msg.DeviceInitError", text);
    }
    // Recordings left behind are handled before the device library can start new ones.
    engine_->recoverInterruptedRecordings();
    return engine_->initDevice({libVbxIniPath(), lineProIniPath(), devProIniPath()});
}

void RecorderSession::applyOnBoardMode()
{
    engine_->applyOnBoardMode();
}

void RecorderSession::startClientServer()
{
    engine_->setUpClientServer();
}

void RecorderSession::evaluateAlarms()
{
    constexpr int kAlarmSettleTicks = 2;
    // The counter grows only while running. With 2 settle ticks the first evaluation happens on
    // the third call, 15 s after start at the 5 s tick.
    if (running_ && ++secondsTicks_ > kAlarmSettleTicks)
        mailer_->evaluate(engine_->alarmConditions(), systemSettings().values.WarnParams,
                          clock().now());
}

void RecorderSession::shutdown()
{
    if (!running_)
        return;
    running_ = false;
    engine_->shutdown();
    QList<ABoxEnable> boxes;
    const ChannelTables &tables = engine_->tables();
    // Each box's address and enabled flag go into the exit save.
    for (int b = 0; b < tables.boardCount; ++b)
        boxes << ABoxEnable{tables.boards[static_cast<size_t>(b)].Address,
                            tables.boards[static_cast<size_t>(b)].DevEnable};
    systemSettings().saveAtExit(boxes);
}

} // namespace ls
