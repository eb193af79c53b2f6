#include "engine/recording_engine.h"

#include "clock.h"
#include "config/language_table.h"
#include "config/operation_log.h"
#include "config/program_folder.h"
#include "config/system_settings.h"
#include "engine/engine_support.h"
#include "engine/recording_journal.h"
#include "ini_file.h"
#include "store/file_ops.h"
#include "vbx_net.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>

namespace ls {

using namespace engine_support;

namespace {

constexpr int kMaxClientEventsPerTick = 10;
constexpr int kMissedCallSeconds = 6;
constexpr int kStrayCallerIdSeconds = 4;
constexpr int kRemoteHoldSeconds = 4;
constexpr int kManualDigitsSeconds = 8;
constexpr int kDefaultMaxRecSeconds = 10800;
// Collision names "_t0" .. "_t49"; after these many tries the counter runs on.
constexpr int kCollisionRange = 50;

} // namespace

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

// ---------------------------------------------------------------- start-up

bool RecordingEngine::initDevice(const TableFiles &files)
{
    device_.setConfigFile(files.libVbxIni);
    const int r = device_.init();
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
        if (!tables_.boards[static_cast<size_t>(b)].DevEnable)
            device_.setBoardParam(b, VBX_BDPARAM_ENABLE, 0);
    }
    return true;
}

void RecordingEngine::applyOnBoardMode()
{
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
        if (board.Serial.isEmpty() && device_.boardSerial(b, &serial) == 0)
            board.Serial = serial;
    }
}

int RecordingEngine::maxRecSeconds(int n)
{
    const AChanInfo &c = ch(n);
    if (c.LinePro.MaxRecSeconds > 0)
        return c.LinePro.MaxRecSeconds;
    // A length of zero would end and restart the recording on every tick.
    if (!line(n).maxLengthWarned) {
        line(n).maxLengthWarned = true;
        WriteLog(QStringLiteral("[%1] the longest recording length \"%2\" is not above zero; "
                                "03:00:00 is used")
                     .arg(c.DisplayName, c.LinePro.MaxRecfileLen),
                 LogWarning);
    }
    return kDefaultMaxRecSeconds;
}

void RecordingEngine::setUpClientServer()
{
    clients_.init();
    clientServerInitialised_ = true;
    clients_.setChannelCount(tables_.chanCount);
    for (int n = 0; n < tables_.chanCount; ++n)
        clients_.setAuthCode(n, ch(n).LinePro.AuthCode);
    startOrStopClientServer();
}

void RecordingEngine::startOrStopClientServer()
{
    const AMsgServerParams &p = settings_.values.MsgServer;
    if (p.RunEnable) {
        const int r = clients_.start(p.LocalIP, p.LocalPort);
        if (r != 0)
            WriteLog(QStringLiteral("The channel-state server could not start on %1:%2 (%3)")
                         .arg(p.LocalIP.isEmpty() ? QStringLiteral("*") : p.LocalIP)
                         .arg(p.LocalPort)
                         .arg(r),
                     LogWarning);
    } else
        clients_.stop(true);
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

// ---------------------------------------------------------------- ticks

void RecordingEngine::RunEngineTick()
{
    PumpDeviceEvents();
    RunChannelChecks();
    PumpClientEvents();
}

void RecordingEngine::PushClientStates()
{
    for (int n = 0; n < tables_.chanCount; ++n) {
        const LineCall &call = line(n);
        if (call.startMode() == StartMode::VoiceRemote)
            clients_.setChannelState(n, 5, call.recording() ? 1 : 0);
    }
}

void RecordingEngine::stopRecording(int n)
{
    device_.recordStop(ch(n).Handle);
    ch(n).RecEndTime = now();
    CompleteCall(n, CallKind::Recorded);
    FinishRecording(n);
}

void RecordingEngine::RunChannelChecks()
{
    for (int i = 0; i < tables_.chanCount; ++i) {
        LineCall &call = line(i);
        AChanInfo &c = call.fields();
        if (!c.Opened || c.ChanType != kMonitoredTrunk)
            continue;
        if (c.Rings > 0 && !call.offHook()) {
            TakeCallerID(i, 0);
            if (secsSince(c.LastRingTime) > kMissedCallSeconds) {
                CompleteCall(i, CallKind::Missed);
                ResetCall(i);
            }
        }
        if (!c.CallerID.isEmpty() && c.CidSource == 2 && call.startMode() != StartMode::Voltage &&
            secsSince(c.CidTime) > kStrayCallerIdSeconds && !c.Incoming) {
            c.CallerID.clear();
            c.CidSource = 0;
        }
        if (c.WPStopped && secsSince(c.WPStopTime) >= kRemoteHoldSeconds) {
            c.WPStopped = false;
            c.WPStopTime = now();
            if (call.startMode() == StartMode::VoiceRemote) {
                device_.setBoardParam(c.BoardIndex, VBX_BDPARAM_CHANCMD18, i);
                device_.setBoardParam(c.BoardIndex, VBX_BDPARAM_CHANCMD18, i);
            }
        }
        if (call.startMode() == StartMode::Manual && !call.recording() && !c.Dialed.isEmpty() &&
            secsSince(c.KeyInfo.LastKeyTime) >= kManualDigitsSeconds)
            c.Dialed.clear();
        if (call.recording() && secsSince(c.RecStartTime) >= maxRecSeconds(i)) {
            stopRecording(i);
            if (c.SeqID.isEmpty() ||
                call.startModeIs({StartMode::Voice, StartMode::Manual, StartMode::VoiceRemote}))
                c.SeqID = NewSeqID();
            StartRecording(i);
        }
    }
}

// ---------------------------------------------------------------- recording control

bool RecordingEngine::InTimeSections(int n) const
{
    const ALineProInfo &p = tables_.chans[static_cast<size_t>(n)].LinePro;
    const std::array<TimeSection, 3> sections{
        TimeSection{p.TimeSec1Enable, p.TimeSec1From, p.TimeSec1To},
        TimeSection{p.TimeSec2Enable, p.TimeSec2From, p.TimeSec2To},
        TimeSection{p.TimeSec3Enable, p.TimeSec3From, p.TimeSec3To}};
    return inTimeSections(p.AllDayEnable, sections,
                          QString::fromStdString(formatTime(clock().now())));
}

bool RecordingEngine::IsNoRecordNumber(int n, bool dialled, bool caller) const
{
    const AChanInfo &c = tables_.chans[static_cast<size_t>(n)];
    const QStringList patterns = settings_.NoRecordCallees.get();
    return (dialled && matchesNoRecordPattern(patterns, c.Dialed)) ||
           (caller && matchesNoRecordPattern(patterns, c.CallerID));
}

QString RecordingEngine::ChooseRecordFolder()
{
    const QStringList folders = settings_.RecordFolders.get();
    const int minSpace = settings_.values.MinDiskSpace;
    if (folders.isEmpty()) {
        const QString data = subFolder(QStringLiteral("data"));
        // The program's own sub-folder is made again when it went, the program
        // folder never.
        if (!QFileInfo::exists(data) && disk_.folderState(programFolder_) == FolderState::Ready)
            QDir().mkdir(data);
        if (!recordFolderReady(data))
            return {};
        const auto free = disk_.freeMegabytes(data);
        if (free && minSpace < *free)
            return data;
        return {};
    }
    for (const QString &folder : folders) {
        if (!recordFolderReady(folder))
            continue;
        const auto free = disk_.freeMegabytes(folder);
        if (free && *free >= minSpace)
            return folder;
    }
    return {};
}

bool RecordingEngine::recordFolderReady(const QString &folder)
{
    const FolderState state = disk_.folderState(folder);
    const bool ready = state == FolderState::Ready;
    const bool wasUnusable = unusableFolders_.contains(folder);
    if (!ready && !wasUnusable) {
        unusableFolders_ << folder;
        WriteLog(state == FolderState::DiskNotMounted
                     ? QStringLiteral("The disk of the recording folder %1 is not mounted: no "
                                      "recording goes there until it is")
                           .arg(folder)
                     : QStringLiteral("The recording folder %1 is not there: no recording goes "
                                      "there until it is back (the recorder does not create it)")
                           .arg(folder),
                 LogError);
    } else if (ready && wasUnusable) {
        unusableFolders_.removeAll(folder);
        WriteLog(QStringLiteral("The recording folder %1 is back and takes recordings again")
                     .arg(folder),
                 LogAlerting);
    }
    return ready;
}

bool RecordingEngine::prepareRecordingFile(int n, const QString &folder)
{
    AChanInfo &c = ch(n);
    const QString sub = recordingSubFolder(settings_.values.FolderRule, n, c.RecStartTime);
    const QString subPath = folder + QLatin1Char('/') + sub;
    // Only the day or channel folder is made, below a folder that is there.
    if (!QFileInfo(subPath).isDir() && !QDir().mkdir(subPath)) {
        WriteLog(fillText(L("Log.CreateFolderFail"), {subPath}), LogError);
        return false;
    }
    const QString first = fileNameFirstPart(settings_.values.FileNameRule, n, c.LinePro.LineName);
    const QChar letter = directionLetter(line(n).startMode(), c.Incoming);
    QString name = recordingFileName(first, c.RecStartTime, letter);
    // A free name is searched for until one is found: the library would truncate
    // an existing recording.
    for (int attempt = 0; QFileInfo::exists(subPath + QLatin1Char('/') + name); ++attempt) {
        const int number =
            attempt < kCollisionRange
                ? static_cast<int>(QRandomGenerator::global()->bounded(kCollisionRange))
                : attempt;
        name = recordingFileName(first, c.RecStartTime, letter, number);
    }
    c.FilePath = subPath + QLatin1Char('/') + name;
    c.RelFilePath = sub + QLatin1Char('\\') + name;
    return true;
}

void RecordingEngine::StartRecording(int n)
{
    LineCall &call = line(n);
    AChanInfo &c = call.fields();
    if (!c.LinePro.RecordEnable || !InTimeSections(n) || c.Forbidden || call.recording())
        return;
    const QString folder = ChooseRecordFolder();
    if (folder.isEmpty()) {
        WriteLog(L("Log.DiskSpaceFull"), LogError);
        return;
    }
    c.RecStartTime = now();
    if (!prepareRecordingFile(n, folder))
        return;
    const int word = recordingFormatWord(settings_.values.RecCompressMode,
                                         settings_.values.AgcEnable, c.LinePro.AGCEnable);
    // The channel's previous recording may still be closing its file: the
    // library takes a new one only when that is done.
    if (!call.openFiles.empty())
        device_.recordTerminate(c.Handle);
    const int r = device_.recordFile(c.Handle, c.FilePath, word);
    if (r != 0) {
        WriteLog(fillText(L("Log.RecordFail"), {c.DisplayName, c.FilePath, num(r)}), LogError);
        return;
    }
    call.openFiles.emplace_back();
    call.setRecording(true);
    journal_->begin(n, c, word);
    WriteLog(fillText(L("Log.OnRecording"), {c.DisplayName, c.FilePath}), LogAlerting);
}

void RecordingEngine::ManualStart(int n)
{
    if (!tables_.validChannel(n) || line(n).recording())
        return;
    if (ch(n).SeqID.isEmpty())
        ch(n).SeqID = NewSeqID();
    StartRecording(n);
}

void RecordingEngine::ManualStop(int n)
{
    if (!tables_.validChannel(n) || !line(n).recording())
        return;
    stopRecording(n);
}

// ---------------------------------------------------------------- completion

QString RecordingEngine::NewSeqID()
{
    ASystemSettings &v = settings_.values;
    if (v.CurrentSequence < 1 || v.CurrentSequence > 9999)
        v.CurrentSequence = 1;
    const QString id = formatSeqId(v.SystemID.left(20), now(), v.CurrentSequence);
    v.CurrentSequence = nextSequenceCounter(v.CurrentSequence);
    return id;
}

void RecordingEngine::renameWithSuffix(int n, const QString &suffix)
{
    AChanInfo &c = ch(n);
    if (suffix.isEmpty())
        return;
    const QFileInfo info(c.FilePath);
    const QString newName = renamedFileName(info.fileName(), suffix);
    const QString newPath = info.path() + QLatin1Char('/') + newName;
    if (renameNoReplace(c.FilePath, newPath)) {
        WriteLog(fillText(L("Log.ChangeFileName"), {info.fileName(), newName}), LogInformation);
        c.RelFilePath = storedFolderPart(c.RelFilePath) + QLatin1Char('\\') + newName;
        c.FilePath = newPath;
        journal_->renamed(n, c.FilePath, c.RelFilePath);
    } else {
        WriteLog(QStringLiteral("rename fail"), LogInformation);
        if (QFileInfo::exists(newPath))
            WriteLog(QStringLiteral("[%1] %2 exists already; the recording keeps the name %3")
                         .arg(c.DisplayName, newName, info.fileName()),
                     LogWarning);
    }
}

void RecordingEngine::storeRecord(const ACallLogInfo &record, const QString &filePath,
                                  const QString &journalEntry, bool awaitClose)
{
    const QString where = filePath.isEmpty() ? record.WaveFilePath : filePath;
    std::shared_ptr<EntryRelease> release = awaitClose ? entryRelease_ : nullptr;
    callLog_.insertThen(record, [where, journalEntry, release](bool stored) {
        if (!stored)
            WriteLog(QStringLiteral("The call record of %1 could not be stored now; it is kept "
                                    "and stored when the call log takes records again")
                         .arg(where),
                     LogError);
        // The store keeps a refused record in its pending file: either way the
        // record no longer depends on the journal.
        if (release)
            release->recordStored(journalEntry);
        else
            RecordingJournal::remove(journalEntry);
    });
}

void RecordingEngine::recordingEnded(int n, const QString &journalEntry)
{
    auto &files = line(n).openFiles;
    if (files.empty()) {
        entryRelease_->fileClosed(journalEntry);
        return;
    }
    OpenRecordingFile &current = files.back();
    current.ended = true;
    current.journalEntry = journalEntry;
    if (current.closed) {
        entryRelease_->fileClosed(journalEntry);
        files.pop_back();
    }
}

void RecordingEngine::recordingFileClosed(int n)
{
    auto &files = line(n).openFiles;
    const auto open = std::find_if(files.begin(), files.end(),
                                   [](const OpenRecordingFile &f) { return !f.closed; });
    if (open == files.end())
        return;
    if (!open->ended) {
        // The library ended it on its own (a write error, such as a full disk):
        // the engine's stop follows and finds it closed.
        open->closed = true;
        WriteLog(QStringLiteral("[%1] The recording %2 ended before the call did (see the "
                                "device library's log for the write error)")
                     .arg(ch(n).DisplayName, ch(n).FilePath),
                 LogError);
        return;
    }
    entryRelease_->fileClosed(open->journalEntry);
    files.erase(open);
}

void RecordingEngine::CompleteCall(int n, CallKind kind)
{
    AChanInfo &c = ch(n);
    const DateTime t = now();
    ACallLogInfo r;
    r.LineID = c.LinePro.LineName;
    r.Chan = n + 1;
    r.AgentID = c.LinePro.AgentID;
    r.AgentName = c.LinePro.AgentName;
    r.CallerID = c.CallerID;
    r.DTMF = c.Dialed.left(kMaxDtmfLength);
    r.Rings = c.Rings;
    r.CNote = c.ClientNote.size() <= kMaxClientNoteLength ? c.ClientNote : QString();
    r.SeqID = c.SeqID;
    r.VerID = 1;

    if (kind == CallKind::Missed) {
        r.StartDate = QString::fromStdString(formatDate(c.FirstRingTime));
        r.StartTime = QString::fromStdString(formatTime(c.FirstRingTime));
        r.DuringTime = QStringLiteral("00:00:00");
        r.WaveFilePath =
            num(n + 1) + QLatin1Char('_') + recordingSubFolder(0, n, c.FirstRingTime) +
            QLatin1Char('_') +
            QString::fromStdString(formatTime(c.FirstRingTime)).remove(QLatin1Char(':'));
        r.CallType = kCallMissed;
        r.RingSecs = static_cast<int>(secondsBetween(c.FirstRingTime, t));
        storeRecord(r, QString(), journal_->recordOnly(r));
        return;
    }

    const QString duration = durationText(c.RecStartTime, c.RecEndTime);
    if (duration < c.LinePro.MinRecfileLen) {
        WriteLog(fillText(L("Log.FileTooShort"), {c.DisplayName}), LogAlerting);
        if (QFileInfo::exists(c.FilePath) && !QFile::remove(c.FilePath))
            WriteLog(fillText(L("Log.DeleteFileFail"), {c.FilePath}), LogError);
        journal_->finish(n);
        recordingEnded(n, QString());
        return;
    }
    r.StartDate = QString::fromStdString(formatDate(c.RecStartTime));
    r.StartTime = QString::fromStdString(formatTime(c.RecStartTime));
    r.DuringTime = duration;
    r.CallType = recordedCallType(line(n).startMode(), c.Incoming);
    renameWithSuffix(
        n,
        fileNameSuffix(r.CallType == kCallInbound ? c.CallerID : c.Dialed.left(kMaxSuffixDigits)));
    r.WaveFilePath = c.RelFilePath;
    r.RingSecs = static_cast<int>(secondsBetween(c.OffhookTime, t));
    journal_->complete(n, r);
    const QString entry = journal_->detach(n);
    storeRecord(r, c.FilePath, entry, true);
    recordingEnded(n, entry);
}

void RecordingEngine::FinishRecording(int n)
{
    AChanInfo &c = ch(n);
    c.FilePath.clear();
    c.RelFilePath.clear();
    line(n).setRecording(false);
    c.ClientNote.clear();
}

void RecordingEngine::ResetCall(int n)
{
    resetCallFields(ch(n), now());
}

// ---------------------------------------------------------------- clients

void RecordingEngine::PumpClientEvents()
{
    if (!settings_.values.MsgServer.RunEnable)
        return;
    for (int taken = 0; taken < kMaxClientEventsPerTick; ++taken) {
        ClientEvent ev;
        if (clients_.takeEvent(&ev) != 0)
            return;
        const int c = ev.channel;
        switch (ev.type) {
        case 1: {
            QString address;
            int port = 0;
            if (clients_.clientInfo(c, &address, &port) == 0 && tables_.validChannel(c)) {
                ch(c).ClientIP = address;
                ch(c).ClientPort = port;
                WriteLog(QStringLiteral("ch%1 msgclt (%2:%3) connected")
                             .arg(num(c + 1), address, num(port)),
                         LogInformation);
            }
            break;
        }
        case 2:
            if (tables_.validChannel(c)) {
                ch(c).ClientIP.clear();
                ch(c).ClientPort = 0;
            }
            WriteLog(QStringLiteral("ch%1 msgclt disconnected").arg(c + 1), LogInformation);
            break;
        case 3: {
            WriteLog(QStringLiteral("msgclt data, ch=%1").arg(c + 1), LogInformation);
            ClientMessage msg;
            if (clients_.takeMessage(&msg) != 0) {
                WriteLog(QStringLiteral("fait to get msg data of clt"), LogError);
                break;
            }
            actOnClientCommand(msg.channel, msg);
            break;
        }
        default:
            break;
        }
    }
}

void RecordingEngine::actOnClientCommand(int c, const ClientMessage &msg)
{
    const ClientCommand cmd =
        parseClientCommand(reinterpret_cast<const uint8_t *>(msg.payload.constData()),
                           std::min<int>(msg.length, static_cast<int>(msg.payload.size())));
    WriteLog(QStringLiteral("clt msgtype - %1, len - %2").arg(cmd.type).arg(msg.length),
             LogInformation);
    const QString details = clientDetailsLine(cmd);
    if ((cmd.type == 2 || cmd.type == 3) && !details.isEmpty())
        WriteLog(details, LogInformation);
    if (!tables_.validChannel(c))
        return;
    LineCall &call = line(c);
    AChanInfo &chan = call.fields();
    if (call.startMode() != StartMode::VoiceRemote)
        return;
    switch (cmd.type) {
    case 1:
        if (!call.recording()) {
            WriteLog(QStringLiteral("ch%1 msgclt start rec").arg(c + 1), LogInformation);
            StartRecording(c);
        }
        break;
    case 2:
    case 3:
        if (!call.recording())
            break;
        if (cmd.caller) {
            const QString v = cmd.caller->trimmed();
            if (!v.isEmpty() && v.size() <= kMaxClientNumberLength)
                chan.CallerID = v;
        }
        if (cmd.callee) {
            const QString v = cmd.callee->trimmed();
            if (!v.isEmpty() && v.size() <= kMaxClientNumberLength)
                chan.Dialed = v;
        }
        if (cmd.comment) {
            const QString v = cmd.comment->trimmed();
            if (v.size() <= kMaxClientNoteLength)
                chan.ClientNote = v;
        }
        journal_->update(c, chan);
        if (cmd.type == 3)
            stopByClient(c);
        break;
    case 4:
        if (call.recording()) {
            WriteLog(QStringLiteral("ch%1 msgclt stop rec").arg(c + 1), LogInformation);
            stopByClient(c);
        }
        break;
    default:
        break;
    }
}

void RecordingEngine::stopByClient(int c)
{
    stopRecording(c);
    ResetCall(c);
    device_.setBoardParam(ch(c).BoardIndex, VBX_BDPARAM_CHANCMD18, c);
    device_.setBoardParam(ch(c).BoardIndex, VBX_BDPARAM_CHANCMD18, c);
}

// ---------------------------------------------------------------- disk watch

int64_t RecordingEngine::FreeRecordSpace()
{
    QStringList folders = settings_.RecordFolders.get();
    const bool configured = !folders.isEmpty();
    if (!configured)
        folders << programFolder_;
    // Folders taken off the list are forgotten; the data folder is checked
    // when a recording starts.
    const QString data = subFolder(QStringLiteral("data"));
    unusableFolders_.removeIf(
        [&](const QString &f) { return configured ? !folders.contains(f) : f != data; });
    const int64_t minSpace = settings_.values.MinDiskSpace;
    int64_t sum = 0;
    measuredFree_.clear();
    for (const QString &folder : folders) {
        const auto free =
            configured && !recordFolderReady(folder) ? std::nullopt : disk_.freeMegabytes(folder);
        measuredFree_.push_back(free);
        if (!free)
            continue;
        if (*free >= minSpace || minSpace < 0)
            sum += *free - minSpace;
    }
    return sum;
}

void RecordingEngine::RunSecondsTick()
{
    lastRecordableSpace_ = FreeRecordSpace();
    callLog_.retryPending();
    if (++secondsTickCount_ >= 2) {
        secondsTickCount_ = 0;
        RunCleanupCheck();
    }
}

void RecordingEngine::RunCleanupCheck()
{
    const ASystemSettings &v = settings_.values;
    if (!v.AutoDelEnable || lastRecordableSpace_ > v.SpaceThreshToDel || v.FileNumToDel <= 0) {
        cleanupPausedAt_.reset();
        cleanupCannotFree_ = false;
        return;
    }
    // Below MinDiskSpace the recordable figure stays 0 whatever happens on the
    // disk: the pause ends on the measured free space.
    if (cleanupPausedAt_) {
        if (*cleanupPausedAt_ == measuredFree_)
            return;
        cleanupPausedAt_.reset();
    }
    WriteLog(fillText(L("Log.ClearingStart"), {num(v.FileNumToDel)}), LogAlerting);
    int records = 0;
    const int files = callLog_.deleteOldest(v.FileNumToDel, &records);
    WriteLog(fillText(L("Log.ClearingEnd"), {num(records), num(files)}), LogAlerting);
    if (files > 0) {
        cleanupCannotFree_ = false;
        return;
    }
    // No unlocked recording is left to delete: the space is taken by locked
    // recordings or by something the call log does not own.
    cleanupPausedAt_ = measuredFree_;
    cleanupCannotFree_ = true;
    WriteLog(QStringLiteral("The clean-up could free no space: no unlocked call record has a "
                            "recording it could delete. Automatic clean-up waits until the free "
                            "space of the recording disks changes"),
             LogError);
}

void RecordingEngine::RunLowSpaceCheck()
{
    const ASystemSettings &v = settings_.values;
    if (v.AutoAlertEnable && lastRecordableSpace_ < v.SpaceThreshToAlert)
        alerts_.lowSpaceBeep();
}

// ---------------------------------------------------------------- crash recovery

int RecordingEngine::recoverInterruptedRecordings()
{
    int recovered = 0;
    for (const RecoveredRecording &rec : journal_->takeLeftovers()) {
        ++recovered;
        if (rec.complete && callLog_.contains(rec.record))
            continue;
        if (rec.complete) {
            WriteLog(QStringLiteral("Stored the call record of %1, which waited for the call log "
                                    "when the program ended")
                         .arg(rec.record.WaveFilePath),
                     LogWarning);
            storeRecord(rec.record, rec.filePath, QString());
            continue;
        }
        if (!rec.fileFound) {
            WriteLog(QStringLiteral("The recording %1 of an interrupted call is missing; its "
                                    "call record is stored without it")
                         .arg(rec.filePath),
                     LogWarning);
        } else {
            WriteLog(QStringLiteral("Recovered the recording %1 of a call interrupted by the "
                                    "end of the program (%2 s of audio)")
                         .arg(rec.filePath)
                         .arg(rec.audioSeconds),
                     LogWarning);
        }
        const auto minSecs = secondsOfTimeText(rec.minRecfileLen);
        if (rec.fileFound && minSecs && rec.audioSeconds < *minSecs) {
            WriteLog(fillText(L("Log.FileTooShort"), {rec.displayName}), LogAlerting);
            if (!QFile::remove(rec.filePath))
                WriteLog(fillText(L("Log.DeleteFileFail"), {rec.filePath}), LogError);
            continue;
        }
        storeRecord(rec.record, rec.filePath, QString());
    }
    return recovered;
}

} // namespace ls
