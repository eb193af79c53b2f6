// The desktop clients' side: the channel-state server set up from the settings,
// its events taken every tick, and the clients' commands acted on for lines in
// voice-and-remote control.
#include "engine/recording_engine.h"

#include "chanpub.h"
#include "config/operation_log.h"
#include "config/system_settings.h"
#include "engine/engine_support.h"
#include "engine/recording_journal.h"
#include "vbx_net.h"

#include <algorithm>

namespace ls {

using namespace engine_support;

namespace {

// Client events one tick takes at most; the rest wait.
constexpr int kMaxClientEventsPerTick = 10;
// The first state value of a voice-and-remote line; the second is 1 while it
// records.
constexpr int kRemoteControlLineState = 5;

} // namespace

void RecordingEngine::setUpClientServer()
{
    // The server is initialised and given the channel count and every channel's auth code before
    // it is started or stopped.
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
        // A failed start is logged as a warning and not retried here. An empty LocalIP is shown as
        // "*".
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

void RecordingEngine::PushClientStates()
{
    for (int n = 0; n < tables_.chanCount; ++n) {
        const LineCall &call = line(n);
        // Only voice-and-remote lines have their state pushed; other lines' client state is left
        // as it was.
        if (call.startMode() == StartMode::VoiceRemote)
            clients_.setChannelState(n, kRemoteControlLineState, call.recording() ? 1 : 0);
    }
}

void RecordingEngine::PumpClientEvents()
{
    if (!settings_.values.MsgServer.RunEnable)
        return;
    // At most ten events are handled per call, and the rest stay queued for the next call. A
    // nonzero result from takeEvent ends the loop early.
    for (int taken = 0; taken < kMaxClientEventsPerTick; ++taken) {
        ClientEvent ev;
        if (clients_.takeEvent(&ev) != 0)
            return;
        switch (ev.type) {
        case CHANPUB_EV_LOGIN:
            onClientLogin(ev.channel);
            break;
        case CHANPUB_EV_LOGOUT:
            onClientLogout(ev.channel);
            break;
        case CHANPUB_EV_MSG:
            onClientMessage(ev.channel);
            break;
        // Unknown event types are dropped, but they still count toward the cap.
        default:
            break;
        }
    }
}

void RecordingEngine::onClientLogin(int c)
{
    QString address;
    int port = 0;
    // The address is stored only when the server reports it and the channel is in the table.
    if (clients_.clientInfo(c, &address, &port) != 0 || !tables_.validChannel(c))
        return;
    ch(c).ClientIP = address;
    ch(c).ClientPort = port;
    WriteLog(QStringLiteral("ch%1 msgclt (%2:%3) connected").arg(num(c + 1), address, num(port)),
             LogInformation);
}

void RecordingEngine::onClientLogout(int c)
{
    if (tables_.validChannel(c)) {
        ch(c).ClientIP.clear();
        ch(c).ClientPort = 0;
    }
    // The disconnect is logged even for a channel outside the table.
    WriteLog(QStringLiteral("ch%1 msgclt disconnected").arg(c + 1), LogInformation);
}

void RecordingEngine::onClientMessage(int c)
{
    WriteLog(QStringLiteral("msgclt data, ch=%1").arg(c + 1), LogInformation);
    ClientMessage msg;
    // The message body is fetched separately from the event. The command is acted on for the
    // channel the message carries, not the event's channel.
    if (clients_.takeMessage(&msg) != 0) {
        WriteLog(QStringLiteral("fait to get msg data of clt"), LogError);
        return;
    }
    actOnClientCommand(msg.channel, msg);
}

// Only a line in voice-and-remote control takes commands from its client.
void RecordingEngine::actOnClientCommand(int c, const ClientMessage &msg)
{
    const ClientCommand cmd =
        parseClientCommand(reinterpret_cast<const uint8_t *>(msg.payload.constData()),
                           std::min<int>(msg.length, static_cast<int>(msg.payload.size())));
    WriteLog(QStringLiteral("clt msgtype - %1, len - %2").arg(cmd.type).arg(msg.length),
             LogInformation);
    const bool details = cmd.type == CHANPUB_CMD_DETAILS || cmd.type == CHANPUB_CMD_DETAILS_STOP;
    const QString detailsLine = clientDetailsLine(cmd);
    // Details are logged before the channel and mode check, so they are logged for any line.
    if (details && !detailsLine.isEmpty())
        WriteLog(detailsLine, LogInformation);
    if (!tables_.validChannel(c) || line(c).startMode() != StartMode::VoiceRemote)
        return;
    const bool recording = line(c).recording();
    // Start is acted on only while idle, details and stop only while recording; anything else is
    // ignored. DETAILS_STOP stores the details first, then stops.
    if (cmd.type == CHANPUB_CMD_START_REC && !recording) {
        WriteLog(QStringLiteral("ch%1 msgclt start rec").arg(c + 1), LogInformation);
        StartRecording(c);
    } else if (details && recording) {
        takeClientDetails(c, cmd);
        if (cmd.type == CHANPUB_CMD_DETAILS_STOP)
            stopByClient(c);
    } else if (cmd.type == CHANPUB_CMD_STOP_REC && recording) {
        WriteLog(QStringLiteral("ch%1 msgclt stop rec").arg(c + 1), LogInformation);
        stopByClient(c);
    }
}

// The numbers and note a client hands over for the call record; texts out of
// bounds are left out.
void RecordingEngine::takeClientDetails(int c, const ClientCommand &cmd)
{
    AChanInfo &chan = ch(c);
    if (cmd.caller) {
        const QString v = cmd.caller->trimmed();
        // Caller and callee must be non-empty after trimming and within the limit. The note may be
        // empty, which clears it.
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
    // The journal gets the updated record so the details survive a crash.
    journal_->update(c, chan);
}

void RecordingEngine::stopByClient(int c)
{
    // The recording is stopped before the call fields are reset.
    stopRecording(c);
    ResetCall(c);
    device_.setBoardParam(ch(c).BoardIndex, VBX_BDPARAM_CHANCMD18, c);
    device_.setBoardParam(ch(c).BoardIndex, VBX_BDPARAM_CHANCMD18, c);
}

} // namespace ls
