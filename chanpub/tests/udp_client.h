// A desktop client for the tests: one UDP socket on 127.0.0.1, port 0.
#pragma once

#include "test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace chanpub::test {

// Owns one socket bound to an ephemeral loopback port and addresses every send to serverPort on
// loopback; copying is deleted so the descriptor is closed once.
class UdpClient {
public:
    explicit UdpClient(uint16_t serverPort)
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr *>(&local), sizeof local);
        socklen_t n = sizeof local;
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&local), &n);
        port_ = ntohs(local.sin_port);
        server_.sin_family = AF_INET;
        server_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        server_.sin_port = htons(serverPort);
    }
    ~UdpClient() { ::close(fd_); }
    UdpClient(const UdpClient &) = delete;
    UdpClient &operator=(const UdpClient &) = delete;

    uint16_t port() const { return port_; }

    void sendBytes(const uint8_t *data, std::size_t n)
    {
        ::sendto(fd_, data, n, 0, reinterpret_cast<const sockaddr *>(&server_), sizeof server_);
    }
    void send(const wire::Datagram &d) { sendBytes(d.data(), d.size()); }

    // The next reply of `type` (others are skipped) within timeoutMs; type 0 takes any.
    std::optional<Reply> receive(uint8_t type = 0, int timeoutMs = 10000)
    {
        // The deadline is fixed before the loop, so skipped or unparsable datagrams do not extend
        // the wait.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) {
                return std::nullopt;
            }
            pollfd pfd{fd_, POLLIN, 0};
            // poll waits at most the remaining time; a time-out or an error goes back to the
            // deadline check.
            if (::poll(&pfd, 1, int(left)) <= 0) {
                continue;
            }
            // Larger than 276 bytes, so an oversized datagram reads longer and fails parseReply's
            // exact-size check instead of passing once cut.
            uint8_t buffer[512];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            Reply r;
            // A rejected or other-typed reply is consumed and lost; a later receive cannot see it.
            if (n > 0 && parseReply(buffer, std::size_t(n), r) && (type == 0 || r.type == type)) {
                return r;
            }
        }
    }

    // Every reply that arrives within ms.
    std::vector<Reply> collect(int ms)
    {
        // Always runs for the full ms, even after replies stop, and keeps replies in arrival
        // order; datagrams that fail parsing are dropped.
        std::vector<Reply> all;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) {
                return all;
            }
            pollfd pfd{fd_, POLLIN, 0};
            if (::poll(&pfd, 1, int(left)) <= 0) {
                continue;
            }
            uint8_t buffer[512];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            Reply r;
            if (n > 0 && parseReply(buffer, std::size_t(n), r)) {
                all.push_back(r);
            }
        }
    }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
    sockaddr_in server_{};
};

} // namespace chanpub::test
