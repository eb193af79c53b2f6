// The boxes' events: login, connection lost, logout, refused login and the
// connection request of an unknown box. They keep the board table and the
// lines' online flags, and log each step.
#include "engine/recording_engine.h"

#include "config/operation_log.h"
#include "config/system_settings.h"
#include "engine/engine_support.h"
#include "vbx_net.h"

namespace ls {

using namespace engine_support;

namespace {

// Causes of a refused login (param1 of the event).
enum LoginFailCause : int {
    // Values of param1 in a refused-login event; any other value gives an empty cause.
    kUserNotExist = 2,
    kPasswordError = 3,
    kConnectionsFull = 4,
    kTimeOut = 5,
};

} // namespace

RecordingEngine::BoxEventHandler RecordingEngine::boxEventHandler(int code)
{
    // Returns the handler as a member pointer; codes not listed give nullptr.
    switch (code) {
    case VBXEV_NETDEV_CONNECTED:
        return &RecordingEngine::onBoxLoggedIn;
    case VBXEV_NETDEV_DISCONN:
    case VBXEV_NETDEV_LOGOUT:
        return &RecordingEngine::onBoxGone;
    case VBXEV_NETDEV_LOGINFAIL:
        return &RecordingEngine::onBoxLoginRefused;
    case VBXEV_NETDEV_CONNREQ:
        return &RecordingEngine::onConnectionRequest;
    default:
        return nullptr;
    }
}

QString RecordingEngine::commentPart(int b) const
{
    if (!tables_.validBoard(b))
        return {};
    const QString &comment = tables_.boards[static_cast<size_t>(b)].Comment;
    // Formatted as " [comment] " for the log texts, or empty when the board is invalid or has no
    // comment.
    return comment.isEmpty() ? QString() : QStringLiteral(" [") + comment + QStringLiteral("] ");
}

// A box that logs in has its address, channel count and serial read again.
RecordingEngine::PumpStep RecordingEngine::onBoxLoggedIn(int b, const DeviceEvent &)
{
    // An invalid board ends the tick, unlike onBoxGone, which moves on to the next event.
    if (!tables_.validBoard(b))
        return PumpStep::EndTick;
    ABoardInfo &board = tables_.boards[static_cast<size_t>(b)];
    // Address and Serial are cleared first so a failed read leaves them empty rather than stale; a
    // failed channel-count read sets 0.
    board.Address.clear();
    device_.boardText(b, VBX_BDPARAM_ADDRESS, &board.Address);
    if (device_.boardInt(b, VBX_BDPARAM_CHANCOUNT, &board.ChanCount) != 0)
        board.ChanCount = 0;
    board.Serial.clear();
    device_.boardSerial(b, &board.Serial);
    WriteLog(fillText(L("Log.LoginSucc"), {num(b + 1), commentPart(b), board.Address}),
             LogAlerting);
    // The board and its channels go online only after its data is read and logged.
    tables_.setBoardConnected(b, true);
    tables_.setBoardChannelsOnline(b, true);
    // With ForbidDevWebOnConn set, the box's web server parameter is set to 0 on each login.
    if (settings_.values.ForbidDevWebOnConn)
        device_.setBoardParam(b, VBX_BDPARAM_WEBSERVER, 0);
    return PumpStep::Next;
}

RecordingEngine::PumpStep RecordingEngine::onBoxGone(int b, const DeviceEvent &ev)
{
    if (!tables_.validBoard(b))
        return PumpStep::Next;
    // Disconnect and logout share this handler and differ only in the logged text.
    WriteLog(fillText(L(ev.code == VBXEV_NETDEV_DISCONN ? "Log.DevDisconnected"
                                                        : "Log.DevLogoutFinished"),
                      {num(b + 1), commentPart(b)}),
             LogWarning);
    tables_.setBoardConnected(b, false);
    tables_.setBoardChannelsOnline(b, false);
    return PumpStep::Next;
}

QString RecordingEngine::loginFailCause(int b, int cause)
{
    switch (cause) {
    case kUserNotExist:
        return L("Cause.UserNotExist");
    case kPasswordError:
        return L("Cause.PasswordError");
    case kConnectionsFull: {
        QString address;
        int port = 0;
        // For a full box the cause names the other client's address and port; the port is 0 when
        // it cannot be read.
        device_.boardText(b, VBX_BDPARAM_OTHER_CLIENT, &address);
        if (device_.boardInt(b, VBX_BDPARAM_OTHER_CLIENT_PORT, &port) != 0)
            port = 0;
        return fillText(L("Cause.ConnFull"), {address, num(port)});
    }
    case kTimeOut:
        return L("Cause.TimeOut");
    default:
        return {};
    }
}

// The board's flags stay as they are.
RecordingEngine::PumpStep RecordingEngine::onBoxLoginRefused(int b, const DeviceEvent &ev)
{
    // The cause is looked up even for an invalid board; the address is then empty.
    const QString cause = loginFailCause(b, ev.param1);
    const QString address =
        tables_.validBoard(b) ? tables_.boards[static_cast<size_t>(b)].Address : QString();
    WriteLog(fillText(L("Log.LoginFail"), {num(b + 1), commentPart(b), address, cause}),
             LogWarning);
    return PumpStep::Next;
}

RecordingEngine::PumpStep RecordingEngine::onConnectionRequest(int, const DeviceEvent &ev)
{
    // Only a request event whose param1 is -1 is handled.
    if (ev.param1 != -1)
        return PumpStep::Next;
    QString serial, address;
    int port = 0;
    // The request's serial, address and port are logged only when connectionRequest returns 0.
    if (device_.connectionRequest(&serial, &address, &port) == 0)
        WriteLog(fillText(L("Log.RcvConnReqFail"), {serial, address, num(port)}), LogInformation);
    return PumpStep::Next;
}

} // namespace ls
