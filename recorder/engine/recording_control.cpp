// Recording control: what may start a recording (line enabled, time sections,
// no-record numbers, a recording folder), the start itself, the stop, the
// operator's buttons, and the per-line checks of every tick: missed calls, stray
// caller numbers and digits, the hold after a remote stop and the split at the
// longest length.
#include "engine/recording_engine.h"

#include "config/operation_log.h"
#include "config/system_settings.h"
#include "engine/engine_support.h"
#include "engine/recording_journal.h"
#include "vbx_net.h"

namespace ls {

using namespace engine_support;

namespace {

// A ringing call is missed this many seconds after its last ring.
constexpr int kMissedCallSeconds = 6;
// A caller number sent as DTMF on a line that never rang is dropped after this.
constexpr int kStrayCallerIdSeconds = 4;
// A line stopped by the remote stop key is held this long.
constexpr int kRemoteHoldSeconds = 4;
// Digits typed on a manual line are forgotten after this.
constexpr int kManualDigitsSeconds = 8;
// The longest recording when the line's own setting is not above zero.
constexpr int kDefaultMaxRecSeconds = 10800;

} // namespace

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

} // namespace ls
