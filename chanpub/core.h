// The server's state and protocol, without sockets or threads: the client table
// (one entry per channel), the event, message and outgoing rings, and what each
// request, the time-out scan and the status broadcast do to them. The receiver
// thread calls dispatch(), the sender thread popOutgoing(), timeoutScan() and
// statusBroadcast(), the host thread the rest. Times are millisecond ticks given
// by the caller, so tests can step them.
//
// Locks: table lock, then event lock or outgoing lock; never the other way.
#pragma once

#include "chanpub.h"
#include "rings.h"
#include "wire.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace chanpub {

inline constexpr int32_t kMaxChannels = CHANPUB_MAX_CHANNELS;
inline constexpr std::size_t kAddressSize = CHANPUB_ADDR_SIZE;
inline constexpr std::size_t kCodeSize = CHANPUB_CODE_MAX_LEN + 1;
inline constexpr uint32_t kHeartbeatLimitMs = 5000;

// Ring sizes in slots; each holds one item less.
inline constexpr std::size_t kEventSlots = 256;
inline constexpr std::size_t kMessageSlots = 256;
inline constexpr std::size_t kOutgoingSlots = 1024;

struct OutgoingDatagram {
    wire::Datagram datagram;
    char address[kAddressSize];
    int32_t port;
};

struct ClientEntry {
    char address[kAddressSize];
    int32_t port;
    uint32_t lastHeartbeat;
    char code[kCodeSize];
    bool loggedIn;
    // Written by the host without the table lock; a status datagram may carry one
    // old and one new value.
    std::atomic<int32_t> state1;
    std::atomic<int32_t> state2;
};

class Core {
public:
    Core();
    Core(const Core &) = delete;
    Core &operator=(const Core &) = delete;

    // Host thread.
    void setChannelCount(int32_t count);
    int32_t channelCount() const { return channelCount_.load(std::memory_order_acquire); }
    int32_t setAuthCode(int32_t channel, const char *code);
    int32_t takeEvent(chanpub_event *event);
    int32_t takeMessage(chanpub_msg *message);
    int32_t setState(int32_t channel, int32_t state1, int32_t state2);
    int32_t clientInfo(int32_t channel, char *address, int32_t *port);

    // Receiver thread: one datagram of `length` bytes from address:port.
    void dispatch(const uint8_t *datagram, std::size_t length, const char *address, int32_t port,
                  uint32_t now);

    // Sender thread.
    void timeoutScan(uint32_t now);
    void statusBroadcast();
    bool popOutgoing(OutgoingDatagram &out) { return outgoing_.pop(out); }

    // Queue fill and drop counts, for tests and benchmarks.
    std::size_t eventCount() const { return events_.size(); }
    std::size_t messageCount() const { return messages_.size(); }
    std::size_t outgoingCount() const { return outgoing_.size(); }
    uint64_t droppedEvents() const { return events_.dropped(); }
    uint64_t droppedOutgoing() const { return outgoing_.dropped(); }

private:
    bool validChannel(int32_t channel) const { return channel >= 0 && channel < channelCount(); }
    bool heldBy(const ClientEntry &entry, const char *address, int32_t port) const;
    void pushEvent(int32_t type, int32_t channel, int32_t param);
    void pushOutgoing(const wire::Datagram &datagram, const char *address, int32_t port);
    void sendReply(uint8_t type, int32_t result, int32_t seq, const char *address, int32_t port);

    void login(const uint8_t *datagram, const char *address, int32_t port, uint32_t now);
    void logout(const char *address, int32_t port);
    void heartbeat(const char *address, int32_t port, uint32_t now);
    void command(const uint8_t *datagram, const char *address, int32_t port);

    std::atomic<int32_t> channelCount_{0};
    ClientEntry clients_[kMaxChannels];
    std::mutex tableLock_;
    std::mutex eventLock_;
    std::mutex outgoingLock_;
    Ring<chanpub_event, kEventSlots> events_;
    Ring<chanpub_msg, kMessageSlots> messages_;
    Ring<OutgoingDatagram, kOutgoingSlots> outgoing_;
};

} // namespace chanpub
