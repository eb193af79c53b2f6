// Digits on a line: collected as the dialled number (or, before the call, as a
// caller number sent by DTMF), checked against the no-record numbers, and matched
// against the start and stop keys of key control and of voice-and-remote
// control.
#include "engine/recording_engine.h"

#include "config/operation_log.h"
#include "config/system_settings.h"
#include "engine/engine_support.h"
#include "engine/recording_journal.h"

#include <QFile>
#include <QFileInfo>

namespace ls {

using namespace engine_support;

namespace {

// Digits that arrived this many seconds before the off-hook event belong to the
// call (the box reports the off-hook late).
constexpr int kEarlyDigitsSeconds = 3;
constexpr qsizetype kMaxEarlyDigits = 2;

bool isKeyDigit(QChar d)
{
    return d.isDigit() || d == QLatin1Char('*') || d == QLatin1Char('#');
}

} // namespace

RecordingEngine::PumpStep RecordingEngine::onDigit(int n, const DeviceEvent &ev)
{
    LineCall &call = line(n);
    const QChar d = QLatin1Char(static_cast<char>(ev.param1 & 0xff));
    collectDigit(n, d);
    abandonIfNoRecordNumber(n);
    PumpStep step = PumpStep::Next;
    switch (call.startMode()) {
    case StartMode::Manual:
        call.fields().KeyInfo.LastKeyTime = now();
        break;
    case StartMode::Key:
        step = matchKeysKeyMode(n, d);
        break;
    case StartMode::VoiceRemote:
        step = matchKeysRemoteMode(n, d);
        break;
    default:
        break;
    }
    if (call.recording())
        journal_->update(n, call.fields());
    return step;
}

void RecordingEngine::collectDigit(int n, QChar d)
{
    LineCall &call = line(n);
    AChanInfo &c = call.fields();
    if (!call.offHook()) {
        if (c.DtmfCid.isEmpty())
            c.DtmfCidTime = now();
        if (!QStringLiteral("ABCD*#").contains(d))
            c.DtmfCid += d;
        WriteLog(fillText(L("Log.DTMF"), {c.DisplayName, QString(d)}), LogInformation);
        if (call.startModeIs(
                {StartMode::Key, StartMode::Voice, StartMode::Manual, StartMode::VoiceRemote}) &&
            c.Dialed.size() < kMaxDialedLength && isKeyDigit(d))
            c.Dialed += d;
        return;
    }
    if (c.Dialed.isEmpty() && c.DtmfCid.size() <= kMaxEarlyDigits &&
        secsSince(c.DtmfCidTime) <= kEarlyDigitsSeconds && c.Rings == 0 &&
        call.startMode() == StartMode::Key)
        c.Dialed += c.DtmfCid;
    WriteLog(fillText(L("Log.DTMF"), {c.DisplayName, QString(d)}), LogInformation);
    if (c.Dialed.size() < kMaxDialedLength)
        c.Dialed += d;
}

// An outgoing call to a no-record number is not recorded: a recording under way
// is dropped with its file, and no call record is written.
void RecordingEngine::abandonIfNoRecordNumber(int n)
{
    LineCall &call = line(n);
    AChanInfo &c = call.fields();
    if (c.Incoming || c.Forbidden)
        return;
    c.Forbidden = IsNoRecordNumber(n, true, false);
    if (!c.Forbidden || !call.recording())
        return;
    device_.recordTerminate(c.Handle);
    c.RecEndTime = now();
    WriteLog(fillText(L("Log.ForbidRec"), {c.DisplayName, c.Dialed}), LogInformation);
    if (QFileInfo::exists(c.FilePath) && !QFile::remove(c.FilePath))
        WriteLog(fillText(L("Log.DeleteFileFail"), {c.FilePath}), LogError);
    journal_->finish(n);
    recordingEnded(n, QString());
    FinishRecording(n);
}

// Key control: a digit right after a stop by key is thrown away with the keys
// collected so far, and the tick's remaining events wait for the next tick.
RecordingEngine::PumpStep RecordingEngine::matchKeysKeyMode(int n, QChar d)
{
    LineCall &call = line(n);
    AChanInfo &c = call.fields();
    const bool own = c.LinePro.RecordStartMode >= 0;
    const QString startKey = own ? c.LinePro.RecStartKey : settings_.values.RecStartKey;
    const QString stopKey = own ? c.LinePro.RecStopKey : settings_.values.RecStopKey;
    collectKey(c.KeyInfo.Keys, c.KeyInfo.LastKeyTime, d, now());
    if (!call.recording()) {
        if (secsSince(c.KeyStopTime) < kKeyLockoutSeconds) {
            c.KeyInfo.Keys.clear();
            return PumpStep::EndTick;
        }
        if (matchStartKey(c.KeyInfo.Keys, startKey))
            StartRecording(n);
        return PumpStep::Next;
    }
    if (matchStopKey(c.KeyInfo.Keys, stopKey, StopKeyTrim::WhenLongEnough)) {
        stopRecording(n);
        ResetCall(n);
        c.KeyStopTime = now();
    }
    return PumpStep::Next;
}

// Voice-and-remote control: the stop key ends the recording and holds the line
// (RunChannelChecks ends the hold). A digit that cannot stop anything ends the
// tick's pump.
RecordingEngine::PumpStep RecordingEngine::matchKeysRemoteMode(int n, QChar d)
{
    LineCall &call = line(n);
    AChanInfo &c = call.fields();
    const QString stopKey =
        c.LinePro.RecordStartMode >= 0 ? c.LinePro.WPRecStopKey : settings_.values.WPRecStopKey;
    collectKey(c.KeyInfo.Keys, c.KeyInfo.LastKeyTime, d, now());
    if (stopKey.isEmpty() || !call.recording())
        return PumpStep::EndTick;
    if (matchStopKey(c.KeyInfo.Keys, stopKey, StopKeyTrim::Always)) {
        stopRecording(n);
        ResetCall(n);
        c.WPStopTime = now();
        c.WPStopped = true;
    }
    return PumpStep::Next;
}

} // namespace ls
