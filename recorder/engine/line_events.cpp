// The device pump and the line events: each event code has one handler, which
// moves the line's call on (see line_call.h for its states). Digits are in
// line_digits.cpp, the boxes' events in box_events.cpp.
#include "engine/recording_engine.h"

#include "config/operation_log.h"
#include "config/system_settings.h"
#include "engine/engine_support.h"
#include "engine/recording_journal.h"
#include "vbx_net.h"

namespace ls {

using namespace engine_support;

namespace {

// Discarded events (no such channel, or not a monitored line) one tick takes
// at most; handled events are not counted.
constexpr int kMaxDiscardsPerTick = 20;
// Message type of the call's sequence number sent to the box's desktop client.
constexpr int kSeqIdClientMessage = 100;
// Kinds of vbx_get_ch_verifyinfo.
constexpr int kVerifiedCallerId = 1;
constexpr int kVerifiedDigits = 2;

const QString kCallerIdDrop = QStringLiteral("*#ABCD");

} // namespace

void RecordingEngine::PumpDeviceEvents()
{
    int skipped = 0;
    DeviceEvent ev;
    while (skipped < kMaxDiscardsPerTick && device_.takeEvent(&ev) == 0) {
        if (dispatchDeviceEvent(ev, &skipped) == PumpStep::EndTick)
            return;
    }
}

RecordingEngine::PumpStep RecordingEngine::dispatchDeviceEvent(const DeviceEvent &ev, int *skipped)
{
    // Box events carry a board index: they are checked against the boards, so a
    // box whose index is beyond the channel count is still heard.
    if (const BoxEventHandler onBox = boxEventHandler(ev.code))
        return (this->*onBox)(ev.channel, ev);
    const int n = ev.channel;
    if (!tables_.validChannel(n) || ch(n).ChanType != kMonitoredTrunk) {
        ++*skipped;
        return PumpStep::Next;
    }
    const LineEventHandler onLine = lineEventHandler(ev.code);
    return onLine ? (this->*onLine)(n, ev) : PumpStep::Next;
}

// The table of line events; codes not listed are taken and ignored.
RecordingEngine::LineEventHandler RecordingEngine::lineEventHandler(int code)
{
    switch (code) {
    case VBXEV_MONITOR_OFFHOOK:
        return &RecordingEngine::onOffHook;
    case VBXEV_MONITOR_ONHOOK:
    case VBXEV_MONITOR_OFFLINE:
        return &RecordingEngine::onHangUp;
    case VBXEV_MONITOR_RING:
        return &RecordingEngine::onRing;
    case VBXEV_MONITOR_CID:
        return &RecordingEngine::onCallerNumber;
    case VBXEV_VOXON:
        return &RecordingEngine::onVoiceOn;
    case VBXEV_VOXOFF:
        return &RecordingEngine::onVoiceOff;
    case VBXEV_DTMF:
        return &RecordingEngine::onDigit;
    case VBXEV_DTMF_VERIFY:
        return &RecordingEngine::onVerifiedDigits;
    case VBXEV_CID_VERIFY:
        return &RecordingEngine::onVerifiedCallerNumber;
    case VBXEV_ONBOARD_RECORD:
    case VBXEV_ONBOARD_RECORD_TERMINATE:
        return &RecordingEngine::onOnboardRecording;
    case VBXEV_RECORDEND:
        return &RecordingEngine::onRecordEnd;
    default:
        return nullptr;
    }
}

RecordingEngine::PumpStep RecordingEngine::onOffHook(int n, const DeviceEvent &)
{
    LineCall &call = line(n);
    AChanInfo &c = call.fields();
    call.setHook(LineHook::OffHook);
    if (c.Incoming)
        TakeCallerID(n, 0);
    WriteLog(fillText(L("Log.Offhook"), {c.DisplayName}), LogInformation);
    call.ensureSeqId([this] { return NewSeqID(); });
    if (call.startMode() == StartMode::Voltage) {
        StartRecording(n);
        if (settings_.values.SendToDevice)
            device_.sendClientMessage(n, kSeqIdClientMessage, c.SeqID.toUtf8());
    }
    c.OffhookTime = now();
    return PumpStep::Next;
}

// On-hook and line lost end the call; only a voltage-controlled recording ends
// with it (the other modes stop on their own signal).
RecordingEngine::PumpStep RecordingEngine::onHangUp(int n, const DeviceEvent &ev)
{
    LineCall &call = line(n);
    const QString &name = call.fields().DisplayName;
    if (ev.code == VBXEV_MONITOR_ONHOOK) {
        call.setHook(LineHook::OnHook);
        WriteLog(fillText(L("Log.Onhook"), {name}), LogInformation);
    } else {
        call.setHook(LineHook::Disconnected);
        WriteLog(fillText(L("Log.Offline"), {name}), LogWarning);
    }
    if (call.startMode() == StartMode::Voltage && call.recording())
        stopRecording(n);
    ResetCall(n);
    return PumpStep::Next;
}

RecordingEngine::PumpStep RecordingEngine::onRing(int n, const DeviceEvent &)
{
    LineCall &call = line(n);
    AChanInfo &c = call.fields();
    call.ensureSeqId([this] { return NewSeqID(); });
    c.Incoming = true;
    ++c.Rings;
    if (c.Rings == 1)
        c.FirstRingTime = now();
    c.LastRingTime = now();
    WriteLog(fillText(L("Log.Ring"), {c.DisplayName, num(c.Rings)}), LogInformation);
    return PumpStep::Next;
}

// A voice-controlled line that has not rung has no caller: the number is
// ignored, and the tick's remaining events wait for the next tick (one tick,
// nothing dropped).
RecordingEngine::PumpStep RecordingEngine::onCallerNumber(int n, const DeviceEvent &ev)
{
    const LineCall &call = line(n);
    if (call.startMode() == StartMode::Voice && !call.fields().Incoming)
        return PumpStep::EndTick;
    TakeCallerID(n, ev.param1);
    return PumpStep::Next;
}

RecordingEngine::PumpStep RecordingEngine::onVoiceOn(int n, const DeviceEvent &)
{
    LineCall &call = line(n);
    call.fields().VoxOn = true;
    if (!call.startModeIs({StartMode::Voice, StartMode::VoiceRemote}))
        return PumpStep::Next;
    WriteLog(fillText(L("Log.VoxOn"), {call.fields().DisplayName}), LogInformation);
    if (!call.recording()) {
        call.ensureSeqId([this] { return NewSeqID(); });
        StartRecording(n);
    }
    return PumpStep::Next;
}

RecordingEngine::PumpStep RecordingEngine::onVoiceOff(int n, const DeviceEvent &)
{
    LineCall &call = line(n);
    call.fields().VoxOn = false;
    if (!call.startModeIs({StartMode::Voice, StartMode::VoiceRemote}))
        return PumpStep::Next;
    WriteLog(fillText(L("Log.VoxOff"), {call.fields().DisplayName}), LogInformation);
    if (call.recording()) {
        stopRecording(n);
        ResetCall(n);
    }
    return PumpStep::Next;
}

// The box's own reading of the digits dialled after the off-hook.
RecordingEngine::PumpStep RecordingEngine::onVerifiedDigits(int n, const DeviceEvent &)
{
    LineCall &call = line(n);
    QString digits;
    if (!call.offHook() || device_.verifyInfo(n, kVerifiedDigits, &digits) != 0)
        return PumpStep::Next;
    digits = withoutChars(digits, QStringLiteral("ABCD"));
    if (digits.size() > kMaxDialedLength)
        WriteLog(QStringLiteral("VBXEV_DTMF_VERIFY, length of dtmf is greater than 36"),
                 LogWarning);
    QString &dialled = call.fields().Dialed;
    if (dialled.size() < digits.size() && digits.size() < kMaxDialedLength)
        dialled = digits;
    return PumpStep::Next;
}

// The box's own reading of a ringing call's caller number.
RecordingEngine::PumpStep RecordingEngine::onVerifiedCallerNumber(int n, const DeviceEvent &)
{
    AChanInfo &c = line(n).fields();
    QString number;
    if (!c.Incoming || c.Rings <= 0 || device_.verifyInfo(n, kVerifiedCallerId, &number) != 0)
        return PumpStep::Next;
    c.CallerID = withoutChars(number, kCallerIdDrop);
    return PumpStep::Next;
}

RecordingEngine::PumpStep RecordingEngine::onOnboardRecording(int n, const DeviceEvent &ev)
{
    AChanInfo &c = line(n).fields();
    const bool started = ev.code == VBXEV_ONBOARD_RECORD;
    c.OnboardRec = started ? 1 : 0;
    c.OnboardRecTime = now();
    c.OnboardRecParam = started ? ev.param1 : 0;
    return PumpStep::Next;
}

RecordingEngine::PumpStep RecordingEngine::onRecordEnd(int n, const DeviceEvent &)
{
    recordingFileClosed(n);
    return PumpStep::Next;
}

// The caller-number step: the number of the call from the box's caller ID, or
// from the digits sent before the call, once per call.
void RecordingEngine::TakeCallerID(int n, int kind)
{
    LineCall &call = line(n);
    AChanInfo &c = call.fields();
    if (c.CidSource != 0)
        return;
    if (c.CallerID.isEmpty()) {
        QString number;
        device_.callerId(c.Handle, &number);
        c.CallerID = withoutChars(number, kCallerIdDrop);
        if (!c.CallerID.isEmpty()) {
            c.CidSource = kind == VBX_CID_DTMF ? VBX_CID_DTMF : VBX_CID_FSK;
            c.CidTime = now();
        } else if (!c.DtmfCid.isEmpty() &&
                   (call.offHook() || (c.Rings > 0 && secsSince(c.DtmfCidTime) >= 3))) {
            c.CallerID = withoutChars(c.DtmfCid, kCallerIdDrop);
            c.CidSource = VBX_CID_DTMF;
            c.CidTime = now();
        }
    }
    if (c.CidSource != 0 && c.Incoming && !c.CidLogged) {
        c.CidLogged = true;
        const QString source =
            c.CidSource == VBX_CID_DTMF ? QStringLiteral("DTMF") : QStringLiteral("FSK");
        WriteLog(fillText(L("Log.CallerID"), {c.DisplayName, c.CallerID, source}), LogAlerting);
    }
    if (!c.CallerID.isEmpty())
        c.Forbidden = IsNoRecordNumber(n, false, true);
    if (call.recording())
        journal_->update(n, c);
}

} // namespace ls
