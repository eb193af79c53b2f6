/*
 * Drives each board's connection state machine from the supervisor thread: idle boards start
 * resolving after a retry delay, resolving boards get a destination and a login, unanswered logins
 * fail, connected boards get heartbeats and state queries and are lost when silent, lost boards
 * log out, and failed boards start over. Commands are only queued here; the sender thread sends
 * them. `stateTime` marks the last state change, or in the connected state the last heartbeat
 * sent. After all boards, an optional media hook gets the same tick.
 */
#include "supervisor.h"

#include "command_queue.h"
#include "host_resolver.h"
#include "lib_log.h"
#include "lib_state.h"
#include "media_seam.h"
#include "message_handler.h"
#include "vbx_net.h"

#include <cstring>

namespace vbx {
namespace {

constexpr int kHeartbeatIntervalMs = 500; // sent to the box at login

// Elapsed milliseconds, or "long enough" when the tick count wrapped (now < since).
bool elapsedAtLeast(uint32_t since, uint32_t now, uint32_t ms)
{
    // Example: since 0xFFFFFF00 and now 0x10 counts as elapsed, since the tick wrapped.
    return now < since || now - since >= ms;
}

void sendLogin(int b)
{
    const Library &l = lib();
    const Board &board = l.boards[b];
    wire::LoginRequest request;
    request.applicationKind = l.appKind.load();
    request.heartbeatIntervalMs = kHeartbeatIntervalMs;
    request.heartTimeoutMs = l.config.heartTimeoutMs;
    request.user = board.config.user;
    request.password = board.config.password;
    queueCommand(b, wire::makeLogin(request));
}

void failUnresolved(int b, uint32_t nowMs)
{
    Board &board = lib().boards[b];
    postEvent(VBXEV_NETDEV_LOGINFAIL, b, kLoginUnresolvedCause, 0);
    // Marks the failure moment; the failed state then restarts the board on the next pass.
    board.stateTime.store(nowMs);
    board.state.store(kBoardFailed);
}

// The destination of a named host, from the resolver thread: false while the
// login has to wait for it (or has failed with cause 7). A name server that is
// slow or down does not keep a box from its last good address.
bool namedDestination(int b, const std::string &host, uint32_t nowMs, char (&address)[20])
{
    uint32_t askedAtMs = 0;
    switch (pollResolution(b, host, nowMs, address, &askedAtMs)) {
    case Resolution::Resolved:
        return true;
    case Resolution::Failed:
        // A failed lookup still logs in when the board had an earlier good address.
        if (lastGoodAddress(b, host, address)) {
            vbxLog(kLogWarn, "board%d: %s not resolved, using %s", b + 1, host.c_str(), address);
            return true;
        }
        failUnresolved(b, nowMs);
        return false;
    case Resolution::Pending:
        break;
    }
    // While a lookup is pending, a board with a last good address stops waiting after
    // kResolveWaitMs; one without fails only after kResolveGiveUpMs.
    if (elapsedAtLeast(askedAtMs, nowMs, kResolveWaitMs) && lastGoodAddress(b, host, address)) {
        abandonResolution(b);
        return true;
    }
    if (elapsedAtLeast(askedAtMs, nowMs, kResolveGiveUpMs)) {
        abandonResolution(b);
        failUnresolved(b, nowMs);
    }
    return false;
}

void resolveAndLogin(int b, uint32_t nowMs)
{
    Board &board = lib().boards[b];
    std::string host;
    {
        std::lock_guard<std::mutex> guard(board.lock);
        host = board.config.host;
    }
    char address[20] = {};
    // A dotted host needs no lookup and is used as the destination directly.
    if (isDottedAddress(host))
        copyText(address, sizeof address, host.c_str(), sizeof address - 1);
    else if (!namedDestination(b, host, nowMs, address))
        return;
    {
        std::lock_guard<std::mutex> guard(board.lock);
        std::memcpy(board.destAddr, address, sizeof board.destAddr);
    }
    sendLogin(b);
    // Starts the login-answer time-out and the state-query period from this pass.
    board.state.store(kBoardAwaitingLogin);
    board.stateTime.store(nowMs);
    board.lastQuery.store(nowMs);
}

void superviseConnected(int b, uint32_t nowMs)
{
    Board &board = lib().boards[b];
    // In the connected state `stateTime` serves as the time of the last heartbeat sent.
    if (elapsedAtLeast(board.stateTime.load(), nowMs, kHeartbeatPeriodMs)) {
        queueCommand(b, wire::makeBareCommand(wire::command::kHeartbeat));
        board.stateTime.store(nowMs);
    }
    if (elapsedAtLeast(board.lastQuery.load(), nowMs, kStateQueryPeriodMs + 1)) {
        queueCommand(b, wire::makeBareCommand(wire::command::kStateQuery));
        board.lastQuery.store(nowMs);
    }
    const int timeoutMs = lib().config.heartTimeoutMs;
    // Signed: the receive thread may have noted an answer after this pass read the tick.
    if (static_cast<int32_t>(nowMs - board.lastHeard.load()) >= timeoutMs) {
        vbxLog(kLogAlert, "board%d disconnected - heart timeout (%d)\n", b + 1, timeoutMs);
        loseBoard(b, nowMs);
        // Set after loseBoard so the next pass queues a logout.
        board.state.store(kBoardLost);
    }
}

void superviseBoard(int b, uint32_t nowMs)
{
    Board &board = lib().boards[b];
    int state = board.state.load();
    // A disabled board gives up a login under way, also one whose answer came
    // just after it was disabled; one that may be logged in logs out.
    if (!board.enabled.load() &&
        (state == kBoardResolving || state == kBoardAwaitingLogin || state == kBoardConnected)) {
        if (state == kBoardResolving)
            abandonResolution(b);
        // A resolving board has sent no login, so it just fails; the others become lost so a
        // logout is queued.
        state = state == kBoardResolving ? kBoardFailed : kBoardLost;
        board.state.store(state);
    }
    switch (state) {
    case kBoardIdle:
        if (board.enabled.load() &&
            (nowMs < board.stateTime.load() || nowMs - board.stateTime.load() > kLoginRetryMs)) {
            board.stateTime.store(nowMs);
            board.state.store(kBoardResolving);
        }
        break;
    case kBoardResolving:
        resolveAndLogin(b, nowMs);
        break;
    case kBoardAwaitingLogin:
        if (elapsedAtLeast(board.stateTime.load(), nowMs, kLoginAnswerTimeoutMs)) {
            postEvent(VBXEV_NETDEV_LOGINFAIL, b, kLoginNoAnswerCause, 8000);
            board.state.store(kBoardFailed);
        }
        break;
    case kBoardConnected:
        superviseConnected(b, nowMs);
        break;
    case kBoardFailed:
        // Restarts the board: ConnMode 2 waits for a new connection request with the destination
        // cleared, ConnMode 1 goes back to idle.
        board.stateTime.store(nowMs);
        if (lib().config.connMode == 2) {
            {
                std::lock_guard<std::mutex> guard(board.lock);
                std::memset(board.destAddr, 0, sizeof board.destAddr);
            }
            board.state.store(kBoardAwaitingRequest);
        } else {
            board.state.store(kBoardIdle);
        }
        break;
    case kBoardLost:
        queueCommand(b, wire::makeBareCommand(wire::command::kLogout));
        board.state.store(kBoardLoggedOut);
        board.stateTime.store(nowMs);
        break;
    case kBoardLoggedOut:
        // After kLogoutWaitMs the board fails, which restarts it on the following pass.
        if (elapsedAtLeast(board.stateTime.load(), nowMs, kLogoutWaitMs))
            board.state.store(kBoardFailed);
        break;
    default:
        break;
    }
}

} // namespace

void supervisorPass(uint32_t nowMs)
{
    const int count = lib().boardCount.load();
    for (int b = 0; b < count; ++b)
        superviseBoard(b, nowMs);
    // The hook is optional and runs after every board has been supervised.
    if (mediaHooks().onSupervisorPass)
        mediaHooks().onSupervisorPass(nowMs);
}

} // namespace vbx
