// A bare UDP socket on 127.0.0.1 standing in for a box in the network tests:
// it receives the library's 48-byte commands and sends 168-byte records back.
#pragma once

#include "wire_format.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vbx::testing {

class UdpPeer {
public:
    // Port 0 lets the system pick a free port, which getsockname reads back into port_; bound()
    // reports whether bind succeeded.
    explicit UdpPeer(int port = 0)
    {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bound_ = bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
        socklen_t length = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr *>(&addr), &length);
        port_ = ntohs(addr.sin_port);
    }
    ~UdpPeer() { close(fd_); }
    UdpPeer(const UdpPeer &) = delete;
    UdpPeer &operator=(const UdpPeer &) = delete;

    bool bound() const { return bound_; }
    int port() const { return port_; }
    int lastSenderPort() const { return ntohs(from_.sin_port); }

    // The next command of the given type (others are skipped), within timeoutMs.
    std::optional<wire::Command> expect(uint8_t type, int timeoutMs)
    {
        // The time left is recomputed each round, so skipped datagrams never extend the deadline;
        // each received datagram overwrites from_, even one that is then skipped.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            pollfd p{fd_, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0)
                return std::nullopt;
            uint8_t datagram[256];
            socklen_t length = sizeof from_;
            const ssize_t n = recvfrom(fd_, datagram, sizeof datagram, 0,
                                       reinterpret_cast<sockaddr *>(&from_), &length);
            wire::Command command;
            // Datagrams that do not unpack as a command, or whose type differs, are dropped and
            // the wait goes on.
            if (n > 0 &&
                wire::unpackCommand(std::span<const uint8_t>(datagram, static_cast<size_t>(n)),
                                    command) &&
                command.type == type)
                return command;
        }
    }

    // Sends a control message to the last sender (or to `port`).
    void send(wire::Message message, int port = 0)
    {
        // A login answer keeps the caller's sequence number; every other message gets the next
        // value of a per-peer counter, starting at 1.
        message.sequence =
            message.type == wire::message::kLoginAnswer ? message.sequence : ++sequence_;
        uint8_t record[wire::kRecordSize];
        wire::packMessage(message, record);
        sendRaw(record, sizeof record, port);
    }
    void sendRaw(const uint8_t *data, size_t size, int port = 0)
    {
        sockaddr_in to = from_;
        if (port != 0) {
            to.sin_family = AF_INET;
            to.sin_port = htons(static_cast<uint16_t>(port));
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        }
        sendto(fd_, data, size, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }

private:
    int fd_ = -1;
    int port_ = 0;
    bool bound_ = false;
    int sequence_ = 0;
    sockaddr_in from_{};
};

} // namespace vbx::testing
