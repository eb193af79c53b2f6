// The UDP side of the server: one socket, a receiver thread that hands every
// datagram to Core::dispatch, and a sender thread that drains the outgoing ring
// (at most 11 datagrams per 30 ms cycle), runs the time-out scan every 15 cycles
// and the status broadcast every 20. The receiver waits with poll() and a short
// time-out, so a stop never hangs on a blocked receive.
#pragma once

#include "core.h"

#include <cstdint>
#include <memory>
#include <thread>

namespace chanpub {

inline constexpr int kPollIntervalMs = 30;
inline constexpr int kSendsPerCycle = 11;
inline constexpr int kTimeoutScanCycles = 15;
inline constexpr int kStatusCycles = 20;
inline constexpr int kShortStopWaitMs = 100;
inline constexpr int kReceivesPerWake = 64;
inline constexpr int kReceiveBufferBytes = 1 << 20;

// Milliseconds of the steady clock as a wrapping 32-bit tick.
uint32_t tickNow();

class UdpServer {
public:
    explicit UdpServer(std::shared_ptr<Core> core);
    ~UdpServer();
    UdpServer(const UdpServer &) = delete;
    UdpServer &operator=(const UdpServer &) = delete;

    // Binds address (dotted IPv4; null or empty: every interface) and port and
    // starts both threads. -1 when started already, or the address is not valid
    // or the socket cannot be created or bound.
    int32_t start(const char *address, int32_t port);

    // waitForever false: at most 100 ms per thread. A thread that has not
    // finished by then is left to finish on its own; it keeps what it uses alive.
    void stop(bool waitForever);

    bool started() const { return run_ != nullptr; }
    // The port bound by the last start (useful after binding port 0).
    uint16_t boundPort() const { return boundPort_; }

private:
    struct Run;
    std::shared_ptr<Core> core_;
    std::shared_ptr<Run> run_;
    std::thread receiver_;
    std::thread sender_;
    uint16_t boundPort_ = 0;
};

} // namespace chanpub
