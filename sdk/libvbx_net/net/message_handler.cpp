/*
 * Turns datagrams from boxes into library state and events. Both datagram handlers split a
 * datagram into fixed-size records. Control records pass a per-board sequence check in
 * handleControlMessage and then update board or channel state (line state, voice, ring count,
 * caller-ID and DTMF digits) and post events; audio and FSK bytes go to the media hooks. On the
 * shared socket, connection requests are matched to configured boards by serial, and other records
 * go to the board whose destination address and port equal the sender's. loseBoard takes every
 * mapped line of a board offline.
 */
#include "message_handler.h"

#include "command_queue.h"
#include "conn_requests.h"
#include "lib_log.h"
#include "lib_state.h"
#include "media_seam.h"
#include "vbx_net.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

namespace vbx {
namespace {

// appendDigit stops adding digits once a buffer holds this many characters.
constexpr size_t kOffhookDigitsMax = 127;
constexpr size_t kCidDigitsMax = 63;

// The platform's debugger output: stderr when VBX_DEBUG_OUTPUT is set.
void debugOutput(const char *format, int channel)
{
    static const bool enabled = std::getenv("VBX_DEBUG_OUTPUT") != nullptr;
    if (enabled)
        std::fprintf(stderr, format, channel);
}

// The board's channel for a line byte, or -1 when the message must be dropped.
int channelOfLine(const Board &board, int line)
{
    const int total = lib().channelCount.load();
    if (line < 0 || line >= total || line >= board.config.chanCount)
        return -1;
    const int channel = board.config.firstChannel + line;
    return channel < total ? channel : -1;
}

void setLineOffline(Channel &c, int channel, uint32_t nowMs)
{
    resetCallData(c, nowMs);
    c.lineState.store(kLineOffline);
    postEvent(VBXEV_MONITOR_OFFLINE, channel, 0, 0);
}

void setLineOnHook(Channel &c, int channel, uint32_t nowMs)
{
    resetCallData(c, nowMs);
    c.lineState.store(kLineOnHook);
    postEvent(VBXEV_MONITOR_ONHOOK, channel, 0, 0);
}

void setVoice(Channel &c, int channel, int value)
{
    c.voice.store(value);
    // Any value other than 1 posts VOXOFF.
    postEvent(value == 1 ? VBXEV_VOXON : VBXEV_VOXOFF, channel, 0, 0);
}

void storeSerialAndVersion(Board &board, const std::string &serial, uint8_t v1, uint8_t v2)
{
    std::lock_guard<std::mutex> guard(board.lock);
    // Zeroing first means a shorter serial leaves no tail of the old one.
    std::memset(board.serialNumber, 0, sizeof board.serialNumber);
    copyText(board.serialNumber, sizeof board.serialNumber, serial.c_str(), wire::kSerialTextField);
    board.version[0] = v1;
    board.version[1] = v2;
}

void handleLoginAnswer(int b, const wire::Message &message, uint32_t nowMs)
{
    Library &l = lib();
    Board &board = l.boards[b];
    // Only a board waiting for its login answer reacts, so a late or repeated answer is ignored.
    if (board.state.load() != kBoardAwaitingLogin)
        return;
    const wire::LoginAnswer answer = wire::parseLoginAnswer(message);
    if (!answer.accepted) {
        // Every refusal marks the board failed and posts its cause. Only the held-by-other-client
        // cause also keeps that client's address and port.
        if (answer.cause == wire::login_cause::kHeldByOtherClient) {
            std::lock_guard<std::mutex> guard(board.lock);
            copyText(board.otherClientAddr, sizeof board.otherClientAddr,
                     answer.otherAddress.c_str(), wire::kOtherClientField - 1);
            board.otherClientPort = answer.otherPort;
        }
        board.state.store(kBoardFailed);
        postEvent(VBXEV_NETDEV_LOGINFAIL, b, answer.cause, 0);
        return;
    }
    board.lastHeard.store(nowMs);
    board.stateTime.store(nowMs);
    // With -1 the next message starts a fresh sequence instead of being judged against the old
    // session's counter.
    board.lastSeq.store(-1);
    // A count of 0 or less keeps the previous box channel count.
    if (answer.boxChannelCount > 0)
        board.boxChanCount.store(answer.boxChannelCount);
    storeSerialAndVersion(board, answer.serial, answer.version1, answer.version2);
    board.state.store(kBoardConnected);
    {
        // firstLoginSeen is set under loginLock before the notify, so a waiter on loginSignal
        // cannot miss it.
        std::lock_guard<std::mutex> guard(l.loginLock);
        l.firstLoginSeen = true;
    }
    l.loginSignal.notify_all();
    postEvent(VBXEV_NETDEV_CONNECTED, b, 0, 0);
    queueCommand(b, wire::makeBareCommand(wire::command::kStateQuery));
    board.lastQuery.store(nowMs);
    if (mediaHooks().onBoardLoggedIn)
        mediaHooks().onBoardLoggedIn(b);
}

void handleLogoutAnswer(int b, uint32_t nowMs)
{
    Board &board = lib().boards[b];
    board.stateTime.store(nowMs);
    // In ConnMode 2 the destination is cleared, so shared-socket records stop reaching this board
    // until its box asks to connect again.
    if (lib().config.connMode == 2) {
        {
            std::lock_guard<std::mutex> guard(board.lock);
            std::memset(board.destAddr, 0, sizeof board.destAddr);
        }
        board.state.store(kBoardAwaitingRequest);
    } else {
        board.state.store(kBoardIdle);
    }
    postEvent(VBXEV_NETDEV_LOGOUT, b, 0, 0);
}

void handleHeartbeatAnswer(int b, const wire::Message &message, uint32_t nowMs)
{
    Board &board = lib().boards[b];
    board.lastHeard.store(nowMs);
    // Only a heartbeat answer with param 1 carries a status report; any other only refreshes
    // lastHeard.
    if (message.param != 1)
        return;
    // A negative box channel count is clamped to 0 before parsing.
    const int boxCount = std::max(0, board.boxChanCount.load());
    const wire::StatusReport report = wire::parseStatusReport(message, boxCount);
    for (size_t i = 0; i < report.count; ++i) {
        // The report ends at the first entry naming no line of this board: one
        // beyond its channels would land on the next board's, and what follows
        // a bad entry (often the zeros of a short report) is no status either.
        const int channel = channelOfLine(board, report.entries[i].line);
        if (channel < 0)
            break;
        lib().channels[channel].statusByte.store(report.entries[i].status);
    }
}

void applyLineStates(int b, const wire::Message &message, uint32_t nowMs)
{
    vbxLog(kLogDebug, "recv EVT_LINES_STATE\n");
    Board &board = lib().boards[b];
    const wire::LineStates states =
        wire::parseLinesState(message, static_cast<size_t>(std::max(0, board.config.chanCount)));
    for (size_t i = 0; i < states.count; ++i) {
        const int channel = channelOfLine(board, static_cast<int>(i));
        if (channel < 0)
            break;
        Channel &c = lib().channels[channel];
        const wire::LineStateEntry &entry = states.entries[i];
        if (entry.voice != c.voice.load())
            setVoice(c, channel, entry.voice);
        int state = entry.state;
        int rings = 0;
        // An on-hook entry with a nonzero ring count is treated as ringing with that count.
        if (state == kLineOnHook && entry.ringCount > 0) {
            state = kLineRinging;
            rings = entry.ringCount;
        }
        const int stored = c.lineState.load();
        // Only a change of state is acted on, so a new ring count for a line already ringing is
        // not stored.
        if (state == stored)
            continue;
        switch (state) {
        case kLineOffline:
            setLineOffline(c, channel, nowMs);
            break;
        case kLineOnHook:
            setLineOnHook(c, channel, nowMs);
            break;
        case kLineOffHook:
            c.lineState.store(kLineOffHook);
            postEvent(VBXEV_MONITOR_OFFHOOK, channel, 0, 0);
            break;
        case kLineRinging:
            // Ringing straight after off-hook first closes the call with an on-hook event and
            // resets its data.
            if (stored == kLineOffHook) {
                postEvent(VBXEV_MONITOR_ONHOOK, channel, 0, 0);
                resetCallData(c, nowMs);
            }
            c.ringCount.store(rings);
            c.lineState.store(kLineRinging);
            postEvent(VBXEV_MONITOR_RING, channel, 0, 0);
            break;
        default:
            break;
        }
    }
}

void handleCallerIdVerify(int channel, const wire::Message &message)
{
    const std::string text = wire::payloadText(message);
    if (text.empty())
        return;
    // param 1 fills slot 0 and any other value fills slot 1. The slot index is the event's last
    // argument.
    const int slot = message.param == 1 ? 0 : 1;
    Channel &c = lib().channels[channel];
    int kind = 0;
    {
        std::lock_guard<std::mutex> guard(c.lock);
        // Text equal to the stored text posts nothing, so a repeated verify is silent.
        if (text == c.cidSlot[slot])
            return;
        copyText(c.cidSlot[slot], sizeof c.cidSlot[slot], text.c_str(), text.size());
        kind = c.cidKind;
    }
    vbxLog(kLogAlert, "dev%d: gen VBXEV_CID_VERIFY (%s)\r\n", channel, text.c_str());
    postEvent(VBXEV_CID_VERIFY, channel, kind, slot);
}

void handleDtmfVerify(int channel, const wire::Message &message)
{
    Channel &c = lib().channels[channel];
    // DTMF text is verified only while the line is off-hook.
    if (c.lineState.load() != kLineOffHook)
        return;
    const std::string text = wire::payloadText(message);
    {
        std::lock_guard<std::mutex> guard(c.lock);
        // Unchanged text, or text shorter than the digits already collected, is ignored. A
        // different text of equal or greater length replaces them.
        if (text == c.offhookDigits || std::strlen(c.offhookDigits) > text.size())
            return;
        copyText(c.offhookDigits, sizeof c.offhookDigits, text.c_str(), text.size());
    }
    vbxLog(kLogAlert, "dev%d: gen VBXEV_DTMF_VERIFY (%s)\r\n", channel, text.c_str());
    postEvent(VBXEV_DTMF_VERIFY, channel, 0, 0);
}

void appendDigit(char *field, size_t maxDigits, char digit)
{
    const size_t n = std::strlen(field);
    // Example with maxDigits 63: a field already holding 63 characters takes no more; at 62 the
    // digit goes to index 62 and the terminator to index 63.
    if (n < maxDigits) {
        field[n] = digit;
        field[n + 1] = '\0';
    }
}

void handleDtmfDigit(int channel, int digit, uint32_t nowMs)
{
    Channel &c = lib().channels[channel];
    // The event is posted for every digit; only where the digit is stored depends on the line
    // state, read before the channel lock is taken.
    postEvent(VBXEV_DTMF, channel, digit, 0);
    const int state = c.lineState.load();
    std::lock_guard<std::mutex> guard(c.lock);
    if (state == kLineOffHook) {
        appendDigit(c.offhookDigits, kOffhookDigitsMax, static_cast<char>(digit));
    } else if (state == kLineOnHook || state == kLineRinging) {
        appendDigit(c.cidDigits, kCidDigitsMax, static_cast<char>(digit));
        c.lastCidDigitTick = nowMs;
    }
}

// Repeat and gap rules. False when the message must be dropped.
bool passesSequenceCheck(Board &board, const wire::Message &message)
{
    // A login answer is not part of the running sequence: a refusal with cause 4
    // carries a port there, and a second identical refusal must not be taken
    // for a repeat.
    if (message.type == wire::message::kLoginAnswer)
        return true;
    const int last = board.lastSeq.load();
    // A sequence equal to the last one is a repeat and is dropped.
    if (message.sequence == last)
        return false;
    // The box's counter is 32 bits and wraps: the number after the largest is
    // the smallest.
    const int32_t next = static_cast<int32_t>(static_cast<uint32_t>(last) + 1u);
    // A gap while connected is logged and answered with a state query, but the message is still
    // handled and its sequence becomes the new last one. Example: last 41, incoming 44 leads to a
    // log entry, a queued query and lastSeq 44.
    if (board.state.load() == kBoardConnected && last != -1 && message.sequence != next) {
        vbxLog(kLogError, "seq error: seq= %d, curseq= %d\n", last, message.sequence);
        // The board index is recovered from the board's position in the array.
        queueCommand(static_cast<int>(&board - lib().boards.data()),
                     wire::makeBareCommand(wire::command::kStateQuery));
    }
    board.lastSeq.store(message.sequence);
    return true;
}

void handleRecord(int b, std::span<const uint8_t> record, uint32_t nowMs)
{
    switch (wire::classifyRecord(record)) {
    case wire::RecordKind::Control: {
        wire::Message message;
        // A control record that fails to unpack is dropped without a log entry.
        if (wire::unpackMessage(record, message))
            handleControlMessage(b, message, nowMs);
        break;
    }
    case wire::RecordKind::Audio: {
        wire::AudioPacket packet;
        if (!wire::unpackAudio(record, packet))
            break;
        // Audio for a line outside the board is dropped, as is all audio when no hook is set.
        const int channel = channelOfLine(lib().boards[b], packet.line);
        if (channel >= 0 && mediaHooks().onAudioPacket)
            mediaHooks().onAudioPacket(channel, packet.samples.data(), packet.samples.size());
        break;
    }
    case wire::RecordKind::Unknown:
        break;
    }
}

} // namespace

void handleControlMessage(int b, const wire::Message &message, uint32_t nowMs)
{
    // The index is checked before boards[b] is touched.
    if (!validBoard(b))
        return;
    Board &board = lib().boards[b];
    if (!passesSequenceCheck(board, message))
        return;
    // A login answer returns before the line lookup, so its line byte is never checked.
    if (message.type == wire::message::kLoginAnswer) {
        handleLoginAnswer(b, message, nowMs);
        return;
    }
    // Every other type is dropped when its line byte maps to no channel of this board, including
    // board-level types such as heartbeat, logout and disconnect.
    const int channel = channelOfLine(board, message.line);
    if (channel < 0)
        return;
    Channel &c = lib().channels[channel];
    namespace msg = wire::message;
    switch (message.type) {
    case msg::kLineOffline:
        if (c.lineState.load() != kLineOffline)
            setLineOffline(c, channel, nowMs);
        break;
    case msg::kLineOnHook:
        if (c.lineState.load() != kLineOnHook)
            setLineOnHook(c, channel, nowMs);
        break;
    case msg::kLineOffHook:
        if (c.lineState.load() != kLineOffHook) {
            c.lineState.store(kLineOffHook);
            postEvent(VBXEV_MONITOR_OFFHOOK, channel, 0, 0);
        }
        break;
    case msg::kRing:
        // While ringing, a count no higher than the stored one is a repeat. Example: stored count
        // 2; param 2 is ignored, while param 3 stores 3 and posts RING again.
        if (c.lineState.load() == kLineRinging && c.ringCount.load() >= message.param)
            break;
        if (c.lineState.load() == kLineOffHook)
            resetCallData(c, nowMs); // a ring while off-hook begins a new call
        c.ringCount.store(message.param);
        c.lineState.store(kLineRinging);
        postEvent(VBXEV_MONITOR_RING, channel, 0, 0);
        break;
    case msg::kRingOff:
        postEvent(VBXEV_MONITOR_RINGOFF, channel, 0, 0);
        break;
    case msg::kRingDisappeared:
        // A ring disappearance always resets the call and forces on-hook, whatever the stored
        // state.
        resetCallData(c, nowMs);
        c.lineState.store(kLineOnHook);
        postEvent(VBXEV_MONITOR_RINGDISAPPEAR, channel, 0, 0);
        break;
    case msg::kFskCallerIdBytes:
        if (mediaHooks().onFskBytes) {
            const std::span<const uint8_t> bytes = wire::fskBytes(message);
            mediaHooks().onFskBytes(channel, bytes.data(), bytes.size());
        }
        break;
    case msg::kHeartbeatAnswer:
        handleHeartbeatAnswer(b, message, nowMs);
        break;
    case msg::kLinesState:
        applyLineStates(b, message, nowMs);
        break;
    case msg::kDeviceInfo: {
        const wire::DeviceInfo info = wire::parseDeviceInfo(message);
        storeSerialAndVersion(board, info.serial, info.version1, info.version2);
        break;
    }
    case msg::kLogoutAnswer:
        handleLogoutAnswer(b, nowMs);
        break;
    case msg::kDisconnect:
        // Board numbers in this log start at 1.
        vbxLog(kLogAlert, "board%d disconnected - recv disconn from device\n", b + 1);
        // loseBoard posts the disconnect and offline events before the board is marked lost.
        loseBoard(b, nowMs);
        board.state.store(kBoardLost);
        break;
    case msg::kVoiceOn:
        if (c.voice.load() != 1)
            setVoice(c, channel, 1);
        break;
    case msg::kVoiceOff:
        if (c.voice.load() != 0)
            setVoice(c, channel, 0);
        break;
    case msg::kCallerIdVerify:
        handleCallerIdVerify(channel, message);
        break;
    case msg::kDtmfVerify:
        handleDtmfVerify(channel, message);
        break;
    case msg::kOnboardRecord:
        c.onboardRecording.store(1);
        // The record event carries the message's sequence number as its second value.
        postEvent(VBXEV_ONBOARD_RECORD, channel, message.sequence, 0);
        debugOutput("dev%d: EVT_ONBOARD_RECORD\r\n", channel);
        break;
    case msg::kOnboardRecordTerminate:
        c.onboardRecording.store(0);
        postEvent(VBXEV_ONBOARD_RECORD_TERMINATE, channel, 0, 0);
        debugOutput("dev%d: EVT_ONBOARD_RECORD_TERMINATE\r\n", channel);
        break;
    case msg::kDtmfDigit:
        handleDtmfDigit(channel, message.param, nowMs);
        break;
    default:
        break;
    }
}

void loseBoard(int b, uint32_t nowMs)
{
    Board &board = lib().boards[b];
    // The disconnect is posted first. Then the sequence is cleared and each mapped line is set
    // offline with voice off, stopping at the first line that maps to no channel.
    postEvent(VBXEV_NETDEV_DISCONN, b, 0, 0);
    board.lastSeq.store(-1);
    for (int line = 0; line < board.config.chanCount; ++line) {
        const int channel = channelOfLine(board, line);
        if (channel < 0)
            break;
        Channel &c = lib().channels[channel];
        if (c.lineState.load() != kLineOffline)
            setLineOffline(c, channel, nowMs);
        if (c.voice.load() != 0)
            setVoice(c, channel, 0);
    }
}

void handleConnectionRequest(const std::string &serial, const char *senderAddress, int senderPort)
{
    Library &l = lib();
    const int count = l.boardCount.load();
    for (int b = 0; b < count; ++b) {
        Board &board = l.boards[b];
        // The first configured board whose serial matches decides the outcome; later boards with
        // the same serial are never checked.
        if (board.config.serial != serial)
            continue;
        // A disabled board stays out of use, also when its box asks to connect.
        if (board.state.load() != kBoardAwaitingRequest || !board.enabled.load())
            return;
        {
            // The sender's address becomes both the host and the destination (at most 19
            // characters there), and the board moves on to resolving.
            std::lock_guard<std::mutex> guard(board.lock);
            board.config.host = senderAddress;
            copyText(board.destAddr, sizeof board.destAddr, senderAddress, 19);
        }
        board.destPort.store(senderPort);
        board.state.store(kBoardResolving);
        return;
    }
    // Only a stored request is announced: the event must name a record that
    // vbx_get_connreqinfo can return.
    if (storeConnRequest(serial, senderAddress, senderPort))
        postEvent(VBXEV_NETDEV_CONNREQ, 0, -1, 0);
}

void handleBoardDatagram(int board, const uint8_t *data, size_t length, uint32_t nowMs)
{
    const size_t records = wire::recordCount(length);
    // Each record goes to handleRecord in order, kRecordSize bytes apart.
    for (size_t i = 0; i < records; ++i)
        handleRecord(board,
                     std::span<const uint8_t>(data + i * wire::kRecordSize, wire::kRecordSize),
                     nowMs);
}

void handleSharedDatagram(const uint8_t *data, size_t length, const char *senderAddress,
                          int senderPort, uint32_t nowMs)
{
    const size_t records = wire::recordCount(length);
    for (size_t i = 0; i < records; ++i) {
        const std::span<const uint8_t> record(data + i * wire::kRecordSize, wire::kRecordSize);
        wire::Message message;
        // A connection request is accepted from any sender. Every other record needs a board whose
        // destination address and port equal the sender's.
        if (wire::classifyRecord(record) == wire::RecordKind::Control &&
            wire::unpackMessage(record, message) &&
            message.type == wire::message::kConnectionRequest) {
            handleConnectionRequest(wire::parseConnectionRequest(message), senderAddress,
                                    senderPort);
            continue;
        }
        const int count = lib().boardCount.load();
        for (int b = 0; b < count; ++b) {
            Board &board = lib().boards[b];
            bool same = false;
            {
                std::lock_guard<std::mutex> guard(board.lock);
                // An empty destination never matches, so a board without one gets nothing here.
                same = board.destAddr[0] != '\0' && std::strcmp(board.destAddr, senderAddress) == 0;
            }
            if (same && board.destPort.load() == senderPort) {
                // The first matching board takes the record; a later board with the same address
                // and port gets nothing.
                handleRecord(b, record, nowMs);
                break;
            }
        }
    }
}

} // namespace vbx
