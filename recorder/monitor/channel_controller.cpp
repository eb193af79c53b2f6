/*
 * Carries out the channel view's commands. VbxMonitorPort passes each call through to the device
 * library, and ChannelController checks every channel or box index against the engine's tables
 * before calling the port or the engine. The controller changes those tables directly: the dialled
 * and caller texts after a manual stop, a box's DevEnable, and each line's on-board mode.
 * monitored_ holds the channel being listened to, or -1, and monitorChanged announces each change.
 */
#include "monitor/channel_controller.h"

#include "config/language_table.h"
#include "config/operation_log.h"
#include "engine/recording_engine.h"
#include "vbx_net.h"

namespace ls {

int VbxMonitorPort::monitorStart(int handle)
{
    return vbx_aud_monitor_async(handle, 0);
}
int VbxMonitorPort::monitorStop()
{
    return vbx_aud_monitor_terminate(0);
}
int VbxMonitorPort::setBoardParam(int board, int id, int value)
{
    // The library takes the value by address, so the local copy is passed.
    return vbx_set_bd_param(board, id, &value);
}
int VbxMonitorPort::channelParam(int channel, int id, int *value)
{
    return vbx_get_ch_param(channel, id, value);
}

ChannelController::ChannelController(RecordingEngine &engine, MonitorPort &port, QObject *parent)
    : QObject(parent), engine_(engine), port_(port)
{}

// monitored_ and the signal change only when the library returns 0; an invalid index or a refusal
// leaves both as they were.
bool ChannelController::startMonitor(int channel)
{
    ChannelTables &t = engine_.tables();
    if (!t.validChannel(channel))
        return false;
    if (port_.monitorStart(t.chans[static_cast<size_t>(channel)].Handle) != 0)
        return false;
    monitored_ = channel;
    Q_EMIT monitorChanged(channel);
    return true;
}

void ChannelController::stopMonitor()
{
    // The library's result is ignored: the view always shows no monitored channel afterwards.
    port_.monitorStop();
    monitored_ = -1;
    Q_EMIT monitorChanged(-1);
}

void ChannelController::manualStart(const QList<int> &channels)
{
    ChannelTables &t = engine_.tables();
    for (const int n : channels) {
        if (!t.validChannel(n))
            continue;
        const AChanInfo &c = t.chans[static_cast<size_t>(n)];
        // Lines not idle, or not in StartMode 3, are silently skipped.
        if (c.RecState != kRecIdle || c.StartMode != 3)
            continue;
        engine_.ManualStart(n);
    }
}

void ChannelController::manualStop(const QList<int> &channels)
{
    ChannelTables &t = engine_.tables();
    for (const int n : channels) {
        if (!t.validChannel(n) || t.chans[static_cast<size_t>(n)].RecState != kRecRecording)
            continue;
        // The texts are cleared after the engine's stop call, so that call sees them as they were;
        // the reference is taken again afterwards.
        engine_.ManualStop(n);
        AChanInfo &c = t.chans[static_cast<size_t>(n)];
        c.Dialed.clear();
        c.CallerID.clear();
    }
}

void ChannelController::setBoxEnabled(int board, bool enable)
{
    ChannelTables &t = engine_.tables();
    if (!t.validBoard(board))
        return;
    // The library's answer does not matter: the operator's choice stands.
    port_.setBoardParam(board, kBoxParamEnable, enable ? 1 : 0);
    ABoardInfo &b = t.boards[static_cast<size_t>(board)];
    b.DevEnable = enable;
    // A non-empty comment is wrapped as " [comment] " so it drops cleanly out of the log text when
    // absent.
    const QString comment =
        b.Comment.isEmpty() ? QString() : QStringLiteral(" [%1] ").arg(b.Comment);
    const QString text = fillText(LangText(enable ? u"Log.StartDeviceLog" : u"Log.StopDeviceLog"),
                                  {QString::number(board + 1), comment, b.Address});
    WriteLog(text, enable ? LogInformation : LogWarning);
}

bool ChannelController::setBoxWeb(int board, bool on)
{
    if (!engine_.tables().validBoard(board))
        return false;
    // A return of 0 means the library accepted the change.
    if (port_.setBoardParam(board, kBoxParamWeb, on ? 1 : 0) == 0)
        return true;
    WriteLog(on ? QStringLiteral("Enable dev web fail")
                : QStringLiteral("Forbid device's Web Server fail"),
             LogError);
    return false;
}

void ChannelController::pushClientStates()
{
    engine_.PushClientStates();
}

void ChannelController::pollOnboardModes()
{
    ChannelTables &t = engine_.tables();
    for (int i = 0; i < t.chanCount; ++i) {
        int value = 0;
        if (port_.channelParam(i, kChanParamOnboardMode, &value) != 0)
            continue;
        // Maps the library's value to the start-mode numbers the view shows: 1 becomes 2, 2
        // becomes 3, and anything else becomes 0. A failed read keeps the line's previous mode.
        t.chans[static_cast<size_t>(i)].OnboardRecMode = value == 1 ? 2 : value == 2 ? 3 : 0;
    }
}

} // namespace ls
