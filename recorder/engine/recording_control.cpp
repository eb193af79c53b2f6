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
    for (int n = 0; n < tables_.chanCount; ++n) {
        const AChanInfo &c = ch(n);
        if (!c.Opened || c.ChanType != kMonitoredTrunk)
            continue;
        endMissedCall(n);
        dropStrayCallerId(n);
        endRemoteHold(n);
        forgetManualDigits(n);
        splitAtLongestLength(n);
    }
}

// A call that rang and was not answered: its caller number is looked for while
// it rings, and it is stored as missed once the rings have stopped.
void RecordingEngine::endMissedCall(int n)
{
    const AChanInfo &c = ch(n);
    if (c.Rings <= 0 || line(n).offHook())
        return;
    TakeCallerID(n, 0);
    if (secsSince(c.LastRingTime) > kMissedCallSeconds) {
        CompleteCall(n, CallKind::Missed);
        ResetCall(n);
    }
}

// A caller number sent by DTMF on a line that never rang was dialling.
void RecordingEngine::dropStrayCallerId(int n)
{
    AChanInfo &c = ch(n);
    if (!c.CallerID.isEmpty() && c.CidSource == VBX_CID_DTMF &&
        line(n).startMode() != StartMode::Voltage && secsSince(c.CidTime) > kStrayCallerIdSeconds &&
        !c.Incoming) {
        c.CallerID.clear();
        c.CidSource = 0;
    }
}

// After a stop by the remote stop key the box is told, twice, to end the
// line's hold.
void RecordingEngine::endRemoteHold(int n)
{
    AChanInfo &c = ch(n);
    if (!c.WPStopped || secsSince(c.WPStopTime) < kRemoteHoldSeconds)
        return;
    c.WPStopped = false;
    c.WPStopTime = now();
    if (line(n).startMode() == StartMode::VoiceRemote) {
        device_.setBoardParam(c.BoardIndex, VBX_BDPARAM_CHANCMD18, n);
        device_.setBoardParam(c.BoardIndex, VBX_BDPARAM_CHANCMD18, n);
    }
}

void RecordingEngine::forgetManualDigits(int n)
{
    const LineCall &call = line(n);
    AChanInfo &c = ch(n);
    if (call.startMode() == StartMode::Manual && !call.recording() && !c.Dialed.isEmpty() &&
        secsSince(c.KeyInfo.LastKeyTime) >= kManualDigitsSeconds)
        c.Dialed.clear();
}

// A recording at the line's longest length is stored and a new one started; a
// call that can outlast its recording gets a new sequence number.
void RecordingEngine::splitAtLongestLength(int n)
{
    LineCall &call = line(n);
    AChanInfo &c = call.fields();
    if (!call.recording() || secsSince(c.RecStartTime) < maxRecSeconds(n))
        return;
    stopRecording(n);
    if (c.SeqID.isEmpty() ||
        call.startModeIs({StartMode::Voice, StartMode::Manual, StartMode::VoiceRemote}))
        c.SeqID = NewSeqID();
    StartRecording(n);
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
