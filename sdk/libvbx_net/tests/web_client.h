// A web monitor client on its own UDP socket: logs in to the library's web
// monitor link, sends keep-alives and listen requests, and reads the answers.
#pragma once

#include "wire_format.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace vbx::testing {

class WebClient {
public:
    static constexpr uint32_t kClientMagic = 0x18186666u;
    static constexpr uint32_t kReplyMagic = 0x66661818u;
    enum Type : uint8_t {
        kLogin = 1,
        kLogout = 2,
        kKeepAlive = 3,
        kListenStart = 4,
        kListenStop = 5
    };
    enum Reply : uint8_t { kLoginAnswer = 1, kLogoutAnswer = 2, kLinkTimeout = 4 };

    // A socket on `address` (an address of this host), any free port.
    explicit WebClient(const std::string &address = "127.0.0.1") : address_(address)
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, address.c_str(), &local.sin_addr);
        ::bind(fd_, reinterpret_cast<sockaddr *>(&local), sizeof local);
        socklen_t length = sizeof local;
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&local), &length);
        port_ = ntohs(local.sin_port);
    }
    ~WebClient() { ::close(fd_); }
    WebClient(const WebClient &) = delete;
    WebClient &operator=(const WebClient &) = delete;

    // Where the library's link listens.
    void target(const std::string &address, int port)
    {
        server_ = sockaddr_in{};
        server_.sin_family = AF_INET;
        server_.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, address.c_str(), &server_.sin_addr);
    }

    void send(uint8_t type, uint8_t byte5 = 0, int32_t value = 0, const std::string &text = "")
    {
        uint8_t datagram[48] = {};
        wire::writeU32(datagram, kClientMagic);
        datagram[4] = type;
        datagram[5] = byte5;
        wire::writeI32(datagram + 8, value);
        std::memcpy(datagram + 16, text.data(), std::min<size_t>(text.size(), 32));
        ::sendto(fd_, datagram, sizeof datagram, 0, reinterpret_cast<const sockaddr *>(&server_),
                 sizeof server_);
    }
    void login() { send(kLogin, 0, port_, address_); }

    // Logs in, asking again every 500 ms until an answer comes (the link may
    // not be bound yet); the answer's result (1 or -1), or nothing.
    std::optional<int> loginWithin(int timeoutMs)
    {
        const auto deadline = now() + std::chrono::milliseconds(timeoutMs);
        while (now() < deadline) {
            login();
            if (auto answer = waitFor(kLoginAnswer, 500))
                return wire::readI32(answer->data() + 8);
        }
        return std::nullopt;
    }

    // The next library datagram of `type`, within the time-out.
    std::optional<std::vector<uint8_t>> waitFor(uint8_t type, int timeoutMs)
    {
        const auto deadline = now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now()).count();
            pollfd pfd{fd_, POLLIN, 0};
            if (left <= 0 || ::poll(&pfd, 1, static_cast<int>(left)) <= 0)
                return std::nullopt;
            std::vector<uint8_t> datagram(256);
            const ssize_t received = ::recv(fd_, datagram.data(), datagram.size(), 0);
            if (received < 8)
                continue;
            datagram.resize(static_cast<size_t>(received));
            if (wire::readU32(datagram.data()) == kReplyMagic && datagram[4] == type)
                return datagram;
        }
    }

private:
    static std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }

    int fd_ = -1;
    int port_ = 0;
    std::string address_;
    sockaddr_in server_{};
};

} // namespace vbx::testing
