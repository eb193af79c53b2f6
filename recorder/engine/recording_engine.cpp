/*
 * Holds the engine's set-up and tear-down: the printf-like text filler used by its log lines, the
 * constructor that binds each line's call to its table entry, device initialisation that builds
 * the channel and board tables, the on-board mode, the alarm summary, serial retries and the
 * orderly shutdown. RunEngineTick is the 50 ms step. It handles device events first, then the
 * per-line checks, then client events, so the checks see the state the device events just set.
 */
#include "engine/recording_engine.h"

#include "config/operation_log.h"
#include "config/program_folder.h"
#include "config/system_settings.h"
#include "engine/engine_support.h"
#include "engine/recording_journal.h"
#include "vbx_net.h"

namespace ls {

using namespace engine_support;

// Replaces each %s or %d with the next argument, or with an empty string once the arguments run
// out. Digits and dots after % are skipped, %% gives one %, and a % before any other character or
// at the end is kept. Only a .N precision on %d pads: "%.3d" with "7" gives "007", while "%5s"
// gives the value unpadded.
QString fillText(const QString &format, std::initializer_list<QString> args)
{
    QString out;
    auto arg = args.begin();
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c != QLatin1Char('%') || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        if (format[i + 1] == QLatin1Char('%')) {
            out += c;
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        while (j < format.size() && (format[j].isDigit() || format[j] == QLatin1Char('.')))
            ++j;
        if (j < format.size() && (format[j] == QLatin1Char('s') || format[j] == QLatin1Char('d'))) {
            QString value = arg != args.end() ? *arg++ : QString();
            const QString spec = format.mid(i + 1, j - i - 1);
            if (format[j] == QLatin1Char('d') && spec.startsWith(QLatin1Char('.')))
                value = value.rightJustified(spec.mid(1).toInt(), QLatin1Char('0'));
            out += value;
            i = j;
        } else {
            out += c;
        }
    }
    return out;
}

RecordingEngine::RecordingEngine(ChannelTables &tables, SystemSettings &settings,
                                 DevicePort &device, ClientServerPort &clients,
                                 CallLogPort &callLog, DiskSpacePort &disk, AlertPort &alerts,
                                 QString programFolder)
    : tables_(tables), settings_(settings), device_(device), clients_(clients), callLog_(callLog),
      disk_(disk), alerts_(alerts), programFolder_(std::move(programFolder)),
      journal_(std::make_unique<RecordingJournal>(journalFolder())),
      entryRelease_(std::make_shared<EntryRelease>())
{
    // Each LineCall points at the matching table entry, so its fields are that channel's table
    // data.
    for (size_t n = 0; n < lines_.size(); ++n)
        lines_[n] = LineCall(&tables_.chans[n]);
}

RecordingEngine::~RecordingEngine() = default;

QString RecordingEngine::subFolder(const QString &name) const
{
    // A folder copied from a Windows install may differ in letter case ("Data").
    return subFolderAnyCase(programFolder_, name);
}

QString RecordingEngine::callLogPath() const
{
    return subFolder(QStringLiteral("system")) + QStringLiteral("/CallLog.dat");
}

QString RecordingEngine::journalFolder() const
{
    return subFolder(QStringLiteral("system")) + QStringLiteral("/InProgress");
}

bool RecordingEngine::initDevice(const TableFiles &files)
{
    device_.setConfigFile(files.libVbxIni);
    const int r = device_.init();
    // Set even on failure, so shutdown() releases the library whenever init was tried.
    deviceInitialised_ = true;
    if (r != 0) {
        WriteLog(fillText(L("Msg.DeviceInitError"), {num(r)}), LogError);
        return false;
    }
    const int chanCount = device_.channelCount();
    // The tables hold 240 lines, the library's maximum: every legal count is used.
    if (chanCount < 1 || chanCount > kMaxChannels) {
        WriteLog(QStringLiteral("The device library reports %1 channels; none is recorded "
                                "(1 .. 240 are possible)")
                     .arg(chanCount),
                 LogError);
        return true;
    }
    const int boardCount = device_.boardCount();
    if (boardCount <= 0)
        return true;
    buildChannelTables(tables_, device_, boardCount, chanCount, files, settings_, now());
    for (int b = 0; b < tables_.boardCount; ++b) {
        // Disabled boxes are switched off in the library after the tables are built.
        if (!tables_.boards[static_cast<size_t>(b)].DevEnable)
            device_.setBoardParam(b, VBX_BDPARAM_ENABLE, 0);
    }
    return true;
}

void RecordingEngine::applyOnBoardMode()
{
    // Only mode 1 applies. Every line becomes manual with recording off, and device messages, the
    // web lock and the message server are turned off.
    if (settings_.values.AppFuncType != 1)
        return;
    settings_.values.SendToDevice = false;
    settings_.values.ForbidDevWebOnConn = false;
    settings_.values.MsgServer.RunEnable = false;
    for (int n = 0; n < tables_.chanCount; ++n) {
        ch(n).LinePro.RecordEnable = false;
        line(n).setStartMode(StartMode::Manual);
    }
}

AlarmConditions RecordingEngine::alarmConditions() const
{
    AlarmConditions a;
    QStringList lines, boxes;
    for (int n = 0; n < tables_.chanCount; ++n) {
        const AChanInfo &c = tables_.chans[static_cast<size_t>(n)];
        if (c.LinePro.RecordEnable && c.HookState == kLineDisconnected)
            lines << c.DisplayName;
    }
    for (int b = 0; b < tables_.boardCount; ++b) {
        const ABoardInfo &board = tables_.boards[static_cast<size_t>(b)];
        if (board.DevEnable && !board.Connected)
            boxes << QString::number(b + 1) + QLatin1Char(' ') + board.Address;
    }
    a.linesDisconnected = !lines.isEmpty();
    a.lines = lines.join(QStringLiteral(", "));
    a.boxesDown = !boxes.isEmpty();
    a.boxes = boxes.join(QStringLiteral(", "));
    a.recordableMb = lastRecordableSpace_;
    // Uses the stored lastRecordableSpace_, not a fresh reading.
    a.lowSpace = lastRecordableSpace_ < settings_.values.SpaceThreshToAlert;
    a.cleanupCannotFree = cleanupCannotFree_;
    a.foldersUnavailable = !unusableFolders_.isEmpty();
    a.folders = unusableFolders_.join(QStringLiteral(", "));
    return a;
}

void RecordingEngine::RetryBoardSerials()
{
    for (int b = 0; b < tables_.boardCount; ++b) {
        ABoardInfo &board = tables_.boards[static_cast<size_t>(b)];
        QString serial;
        // Only boxes still without a serial are asked; a failed read leaves the serial empty for
        // the next call.
        if (board.Serial.isEmpty() && device_.boardSerial(b, &serial) == 0)
            board.Serial = serial;
    }
}

void RecordingEngine::closeAllRecordings()
{
    for (int n = 0; n < tables_.chanCount; ++n) {
        if (line(n).recording())
            stopRecording(n);
    }
}

void RecordingEngine::shutdown()
{
    // Recordings are stopped and their calls completed before the flush, so their records reach
    // the call log before exit.
    closeAllRecordings();
    callLog_.flush();
    WriteLog(L("Log.ExitProgram"), LogAlerting);
    if (deviceInitialised_)
        device_.release();
    deviceInitialised_ = false;
    // Releasing the library has closed every file.
    for (int n = 0; n < kMaxChannels; ++n) {
        while (!line(n).openFiles.empty())
            recordingFileClosed(n);
    }
    if (clientServerInitialised_)
        clients_.release();
    clientServerInitialised_ = false;
}

void RecordingEngine::RunEngineTick()
{
    PumpDeviceEvents();
    RunChannelChecks();
    PumpClientEvents();
}

} // namespace ls
