/*
 * Holds the channel-server protocol: host-thread setters and takers, the receiver thread's
 * dispatch of request datagrams to the login, logout, heartbeat and command handlers, and the
 * sender thread's time-out scan and status broadcast. Handlers change the client table under
 * tableLock_, queue host notifications through pushEvent and queue replies through pushOutgoing
 * for the sender thread to pop. Login, logout and command build their reply after releasing the
 * table lock; setAuthCode and timeoutScan queue datagrams while holding it, which the
 * table-then-outgoing lock order allows.
 */
#include "core.h"

#include "trace.h"

#include <algorithm>
#include <cstring>

namespace chanpub {

namespace {

// Compares at most kAddressSize bytes, the size of the stored address field.
bool sameAddress(const char *a, const char *b)
{
    return std::strncmp(a, b, kAddressSize) == 0;
}

// Zero-fills dst, then copies at most dstSize - 1 bytes, so the result is always terminated: a
// 40-character source into the 32-byte code field keeps 31 characters. dstSize must be at least 1.
void copyText(char *dst, std::size_t dstSize, const char *src)
{
    std::memset(dst, 0, dstSize);
    std::memcpy(dst, src, wire::boundedLength(reinterpret_cast<const uint8_t *>(src), dstSize - 1));
}

} // namespace

Core::Core() : clients_{} {}

void Core::setChannelCount(int32_t count)
{
    // Out-of-range counts are clamped, e.g. 250 becomes 200 and -5 becomes 0; the release store
    // pairs with the acquire load in channelCount().
    channelCount_.store(std::clamp(count, 0, kMaxChannels), std::memory_order_release);
}

int32_t Core::setAuthCode(int32_t channel, const char *code)
{
    if (!validChannel(channel)) {
        return -1;
    }
    if (code == nullptr) {
        return -2;
    }
    char newCode[kCodeSize];
    // Truncated and padded outside the lock so the comparison below is over the full kCodeSize
    // bytes.
    copyText(newCode, sizeof newCode, code);

    std::lock_guard table(tableLock_);
    ClientEntry &entry = clients_[channel];
    // Compared as stored: resending a long code whose kept part is unchanged is
    // no change for the client.
    const bool changed = std::memcmp(newCode, entry.code, kCodeSize) != 0;
    // Only an attached client is told; an unattached channel just takes the new code.
    if (entry.loggedIn && changed) {
        pushOutgoing(wire::makeDatagram(wire::kReplyMagic, wire::kCodeChanged), entry.address,
                     entry.port);
    }
    std::memcpy(entry.code, newCode, kCodeSize);
    return 0;
}

int32_t Core::takeEvent(chanpub_event *event)
{
    if (event == nullptr) {
        return -2;
    }
    if (!events_.pop(*event)) {
        event->type = -1;
        return -1;
    }
    return 0;
}

int32_t Core::takeMessage(chanpub_msg *message)
{
    // Unlike takeEvent, a null pointer also gives -1 here.
    if (message == nullptr || !messages_.pop(*message)) {
        return -1;
    }
    return 0;
}

int32_t Core::setState(int32_t channel, int32_t state1, int32_t state2)
{
    if (!validChannel(channel)) {
        return -1;
    }
    clients_[channel].state1.store(state1, std::memory_order_relaxed);
    clients_[channel].state2.store(state2, std::memory_order_relaxed);
    return 0;
}

int32_t Core::clientInfo(int32_t channel, char *address, int32_t *port)
{
    if (!validChannel(channel)) {
        return -1;
    }
    if (address == nullptr || port == nullptr) {
        return -2;
    }
    std::lock_guard table(tableLock_);
    // Copies the full zero-padded field; an entry never attached, logged out or timed out has an
    // all-zero address and port 0.
    std::memcpy(address, clients_[channel].address, kAddressSize);
    *port = clients_[channel].port;
    return 0;
}

void Core::dispatch(const uint8_t *datagram, std::size_t length, const char *address, int32_t port,
                    uint32_t now)
{
    // Datagrams of any other size or magic are dropped without a reply.
    if (length != wire::kDatagramSize ||
        wire::getU32(datagram + wire::kOffMagic) != wire::kRequestMagic) {
        return;
    }
    // Unknown request types are ignored silently.
    switch (datagram[wire::kOffType]) {
    case wire::kLogin:
        trace("login\n");
        login(datagram, address, port, now);
        break;
    case wire::kLogout:
        trace("logout\n");
        logout(address, port);
        break;
    case wire::kHeartbeat:
        heartbeat(address, port, now);
        break;
    case wire::kCommand:
        trace("cmd msg\n");
        command(datagram, address, port);
        break;
    default:
        break;
    }
}

bool Core::heldBy(const ClientEntry &entry, const char *address, int32_t port) const
{
    return entry.loggedIn && entry.port == port && sameAddress(entry.address, address);
}

void Core::login(const uint8_t *datagram, const char *address, int32_t port, uint32_t now)
{
    // Result codes sent back: -1 bad channel, -3 held by another endpoint, -2 wrong code, 1
    // accepted. The holder check comes first, so a different endpoint gets -3 whatever code it
    // offers.
    const int32_t channel = wire::getI32(datagram + wire::kOffChan);
    // The offered code is read only within the data field, terminated or not.
    const uint8_t *offered = datagram + wire::kOffData;
    const std::size_t offeredLength = wire::boundedLength(offered, wire::kDataSize);
    int32_t result = -1;
    {
        std::lock_guard table(tableLock_);
        if (validChannel(channel)) {
            ClientEntry &entry = clients_[channel];
            // Lengths must be equal as well as bytes: stored "abc" against offered "abcd" fails on
            // length 4 versus 3. An empty stored code matches an empty offer.
            const bool codeMatches = offeredLength == std::strlen(entry.code) &&
                                     std::memcmp(offered, entry.code, offeredLength) == 0;
            if (entry.loggedIn && !(entry.port == port && sameAddress(entry.address, address))) {
                result = -3;
            } else if (!codeMatches) {
                result = -2;
            } else {
                // A repeated login by the holder is accepted again but does not
                // count as a heartbeat.
                if (!entry.loggedIn) {
                    copyText(entry.address, kAddressSize, address);
                    entry.port = port;
                    entry.lastHeartbeat = now;
                    entry.loggedIn = true;
                }
                // Pushed on a repeated login by the holder too, so the host may see two login
                // events for one attachment.
                pushEvent(CHANPUB_EV_LOGIN, channel, 0);
                result = 1;
            }
        }
    }
    // The reply carries seq 0; login requests have no sequence echoed.
    sendReply(wire::kLoginReply, result, 0, address, port);
}

void Core::logout(const char *address, int32_t port)
{
    int32_t result = -1;
    {
        std::lock_guard table(tableLock_);
        const int32_t count = channelCount();
        // Only the first channel held by this endpoint is released; a client holding two channels
        // needs two logouts.
        for (int32_t i = 0; i < count; ++i) {
            ClientEntry &entry = clients_[i];
            if (heldBy(entry, address, port)) {
                std::memset(entry.address, 0, kAddressSize);
                entry.port = 0;
                entry.loggedIn = false;
                pushEvent(CHANPUB_EV_LOGOUT, i, 1);
                result = 1;
                break;
            }
        }
    }
    // -1 when the endpoint held no channel.
    sendReply(wire::kLogoutReply, result, 0, address, port);
}

void Core::heartbeat(const char *address, int32_t port, uint32_t now)
{
    // Every channel the endpoint holds is renewed: a client attached to two
    // channels sends one heartbeat and must not lose the second after 5 s.
    std::lock_guard table(tableLock_);
    const int32_t count = channelCount();
    for (int32_t i = 0; i < count; ++i) {
        if (heldBy(clients_[i], address, port)) {
            clients_[i].lastHeartbeat = now;
        }
    }
}

void Core::command(const uint8_t *datagram, const char *address, int32_t port)
{
    const int32_t channel = wire::getI32(datagram + wire::kOffChan);
    // Echoed in the acknowledgement so the client can match it to its request, accepted or not.
    const int32_t seq = wire::getI32(datagram + wire::kOffSeq);
    int32_t result = -1;
    {
        std::lock_guard table(tableLock_);
        // Only this thread pushes messages, and every event producer holds the
        // table lock, so room seen here is still there below. A command is
        // accepted only when both its message and its event fit: a message
        // without its event would be handed to the host for a later event.
        if (validChannel(channel) && heldBy(clients_[channel], address, port) &&
            messages_.hasRoom() && events_.hasRoom()) {
            chanpub_msg message;
            message.channel = channel;
            // The whole data field is copied; len is taken from the request as it stands.
            std::memcpy(message.data, datagram + wire::kOffData, wire::kDataSize);
            message.len = wire::getI32(datagram + wire::kOffLen);
            messages_.push(message);
            pushEvent(CHANPUB_EV_MSG, channel, 1);
            result = 1;
        }
    }
    sendReply(wire::kCommandAck, result, seq, address, port);
}

void Core::timeoutScan(uint32_t now)
{
    std::lock_guard table(tableLock_);
    const int32_t count = channelCount();
    for (int32_t i = 0; i < count; ++i) {
        ClientEntry &entry = clients_[i];
        if (!entry.loggedIn) {
            continue;
        }
        // A tick smaller than the stored one restarts the entry's window at now.
        if (now < entry.lastHeartbeat) {
            entry.lastHeartbeat = now; // the tick wrapped
        }
        // Strictly greater: last 1000 and now 6000 gives 5000, still attached; now 6001 drops the
        // client. The notice is queued before the address is cleared because pushOutgoing copies
        // it.
        if (now - entry.lastHeartbeat > kHeartbeatLimitMs) {
            pushOutgoing(wire::makeDatagram(wire::kReplyMagic, wire::kHeartbeatTimeout),
                         entry.address, entry.port);
            trace("%s:%d heart timeout\n", entry.address, entry.port);
            std::memset(entry.address, 0, kAddressSize);
            entry.port = 0;
            entry.loggedIn = false;
            // -1 tells the host the heartbeat lapsed, against 1 for a client's own logout.
            pushEvent(CHANPUB_EV_LOGOUT, i, -1);
        }
    }
}

void Core::statusBroadcast()
{
    std::lock_guard table(tableLock_);
    const int32_t count = channelCount();
    for (int32_t i = 0; i < count; ++i) {
        const ClientEntry &entry = clients_[i];
        if (!entry.loggedIn) {
            continue;
        }
        // One datagram per attached channel, carrying the low byte of each state value in the
        // first two data bytes.
        wire::Datagram status = wire::makeDatagram(wire::kReplyMagic, wire::kStatus);
        status[wire::kOffData] = uint8_t(entry.state1.load(std::memory_order_relaxed));
        status[wire::kOffData + 1] = uint8_t(entry.state2.load(std::memory_order_relaxed));
        pushOutgoing(status, entry.address, entry.port);
    }
}

void Core::pushEvent(int32_t type, int32_t channel, int32_t param)
{
    std::lock_guard lock(eventLock_);
    events_.push(chanpub_event{type, channel, param, 0});
}

void Core::pushOutgoing(const wire::Datagram &datagram, const char *address, int32_t port)
{
    OutgoingDatagram out;
    out.datagram = datagram;
    // The address is copied into the queued record, so callers may clear the table entry right
    // after.
    copyText(out.address, kAddressSize, address);
    out.port = port;
    std::lock_guard lock(outgoingLock_);
    // Receiver, sender and host threads all push here, so the push is serialised by outgoingLock_.
    outgoing_.push(out);
}

void Core::sendReply(uint8_t type, int32_t result, int32_t seq, const char *address, int32_t port)
{
    wire::Datagram reply = wire::makeDatagram(wire::kReplyMagic, type);
    // Result and sequence sit at fixed offsets of an otherwise default reply datagram.
    wire::putI32(reply.data() + wire::kOffResult, result);
    wire::putI32(reply.data() + wire::kOffSeq, seq);
    pushOutgoing(reply, address, port);
}

} // namespace chanpub
