// A recording box for the library's end-to-end tests: a real UDP peer on
// 127.0.0.1 built on the wire layouts, as strict as a box. It accepts a login
// with the right user name and password ("quorv" unless set) and refuses one
// from a second client with cause 4; it serves only the logged-in client,
// answers a logout whoever sends it, and forgets a client silent for the heart
// time-out it gave at login. It answers heartbeats (every line's status 0, as
// many entries as the sequence number says) and state queries (every line
// on-hook), notes every stream command with the port it names, and streams
// 20 ms A-law packets at real-time pace from a per-line source (looped) to that
// port of the client's address while the library has the line's stream on.
#pragma once

#include "wire_format.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vbx::media::test {

struct StreamCommand {
    int line;
    bool start;
    int port = 0;       // the port the command names
    int senderPort = 0; // the port it came from
};

class FakeBox {
public:
    static constexpr int kLines = 8;

    FakeBox()
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0) {
            socklen_t length = sizeof local;
            ::getsockname(fd_, reinterpret_cast<sockaddr *>(&local), &length);
            port_ = ntohs(local.sin_port);
        }
    }
    ~FakeBox()
    {
        stop();
        ::close(fd_);
    }

    int port() const { return port_; }
    void start()
    {
        running_ = true;
        thread_ = std::thread([this] { run(); });
    }
    void stop()
    {
        running_ = false;
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    void setCredentials(const std::string &user, const std::string &password)
    {
        std::lock_guard lock(mutex_);
        user_ = user;
        password_ = password;
    }
    // The audio a line streams; packets of 160 bytes are taken from it in turn,
    // starting again at its beginning with every stream start.
    void setSource(int line, std::vector<uint8_t> alaw)
    {
        std::lock_guard lock(mutex_);
        lines_[line].source = std::move(alaw);
    }
    // Packets sent for a line since its last stream start.
    size_t packetsSent(int line)
    {
        std::lock_guard lock(mutex_);
        return lines_[line].packets;
    }
    // A paused box keeps its streams on but sends no audio.
    void pause(bool paused)
    {
        std::lock_guard lock(mutex_);
        paused_ = paused;
    }
    bool streaming(int line)
    {
        std::lock_guard lock(mutex_);
        return lines_[line].streaming;
    }
    std::vector<StreamCommand> streamCommands()
    {
        std::lock_guard lock(mutex_);
        return commands_;
    }
    void clearStreamCommands()
    {
        std::lock_guard lock(mutex_);
        commands_.clear();
    }
    bool loggedIn()
    {
        std::lock_guard lock(mutex_);
        return pcKnown_;
    }

    // Sends a control message (the sequence number is the box's own).
    void sendMessage(wire::Message message)
    {
        std::lock_guard lock(mutex_);
        sendLocked(message);
    }
    // Sends audio packets at once, eight to a datagram, where the stream of the
    // first one's line goes; false when that line has no stream.
    bool sendAudio(const std::vector<wire::AudioPacket> &packets)
    {
        std::lock_guard lock(mutex_);
        if (packets.empty() || packets[0].line < 0 || packets[0].line >= kLines) {
            return false;
        }
        const Line &line = lines_[packets[0].line];
        if (!pcKnown_ || !line.streaming || line.port == 0) {
            return false;
        }
        std::vector<std::array<uint8_t, wire::kRecordSize>> records(packets.size());
        for (size_t i = 0; i < packets.size(); ++i) {
            wire::packAudio(packets[i], records[i]);
        }
        sendRecords(records, line.port);
        return true;
    }

private:
    struct Line {
        std::vector<uint8_t> source;
        size_t position = 0;
        size_t packets = 0;
        bool streaming = false;
        int port = 0; // where its audio goes; 0 = nowhere
    };
    using Clock = std::chrono::steady_clock;

    void sendLocked(wire::Message &message)
    {
        if (!pcKnown_) {
            return;
        }
        message.sequence = static_cast<int32_t>(++sequence_);
        sendTo(message, pc_);
    }
    void sendTo(const wire::Message &message, const sockaddr_in &to)
    {
        uint8_t record[wire::kRecordSize];
        wire::packMessage(message, record);
        ::sendto(fd_, record, sizeof record, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    }
    // Records back to back, eight to a datagram, to `port` of the client's address.
    void sendRecords(const std::vector<std::array<uint8_t, wire::kRecordSize>> &records, int port)
    {
        sockaddr_in to = pc_;
        to.sin_port = htons(static_cast<uint16_t>(port));
        uint8_t datagram[wire::kMaxDatagramSize];
        for (size_t first = 0; first < records.size(); first += wire::kMaxRecordsPerDatagram) {
            const size_t n = std::min(wire::kMaxRecordsPerDatagram, records.size() - first);
            for (size_t i = 0; i < n; ++i) {
                std::copy(records[first + i].begin(), records[first + i].end(),
                          datagram + i * wire::kRecordSize);
            }
            ::sendto(fd_, datagram, n * wire::kRecordSize, 0, reinterpret_cast<sockaddr *>(&to),
                     sizeof to);
        }
    }
    static bool sameEndpoint(const sockaddr_in &a, const sockaddr_in &b)
    {
        return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
    }
    void forgetClient()
    {
        pcKnown_ = false;
        for (Line &line : lines_) {
            line.streaming = false;
        }
    }

    void handleLogin(const wire::Command &command, const sockaddr_in &from)
    {
        const wire::LoginRequest request = wire::parseLogin(command);
        wire::Message answer;
        if (request.user != user_.substr(0, wire::kLoginTextField - 1)) {
            answer = wire::makeLoginRefused(wire::login_cause::kUnknownUser);
        } else if (request.password != password_.substr(0, wire::kLoginTextField - 1)) {
            answer = wire::makeLoginRefused(wire::login_cause::kWrongPassword);
        } else if (pcKnown_ && !sameEndpoint(pc_, from)) {
            char address[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &pc_.sin_addr, address, sizeof address);
            // The other client's port rides in the sequence field.
            sendTo(wire::makeLoginRefused(wire::login_cause::kHeldByOtherClient, address,
                                          ntohs(pc_.sin_port)),
                   from);
            return;
        } else {
            pc_ = from;
            pcKnown_ = true;
            heartTimeoutMs_ = request.heartTimeoutMs > 0 ? request.heartTimeoutMs : 30000;
            lastHeard_ = Clock::now();
            answer = wire::makeLoginAccepted(kLines, "FAKEBOX01", 1, 2);
            sendLocked(answer);
            return;
        }
        answer.sequence = static_cast<int32_t>(++sequence_);
        sendTo(answer, from);
    }

    void handleCommand(const wire::Command &command, const sockaddr_in &from)
    {
        std::lock_guard lock(mutex_);
        if (command.type == wire::command::kLogin) {
            handleLogin(command, from);
            return;
        }
        if (command.type == wire::command::kLogout) {
            // Answered whoever asks: the PC may log out of a login already forgotten.
            if (pcKnown_ && sameEndpoint(pc_, from)) {
                forgetClient();
            }
            wire::Message answer;
            answer.type = wire::message::kLogoutAnswer;
            answer.sequence = static_cast<int32_t>(++sequence_);
            sendTo(answer, from);
            return;
        }
        if (!pcKnown_ || !sameEndpoint(pc_, from)) {
            return; // only the logged-in client is served
        }
        lastHeard_ = Clock::now();
        switch (command.type) {
        case wire::command::kHeartbeat: {
            // As many entries as the answer's sequence number: what the PC reads.
            const int32_t next = static_cast<int32_t>(sequence_ + 1);
            std::vector<wire::StatusEntry> entries;
            for (int i = 0; i < std::min(next, kLines); ++i) {
                entries.push_back({static_cast<int8_t>(i), 0});
            }
            wire::Message answer = wire::makeHeartbeatAnswer(entries);
            sendLocked(answer);
            break;
        }
        case wire::command::kStateQuery: {
            std::array<wire::LineStateEntry, kLines> entries{};
            for (auto &entry : entries) {
                entry.state = 2;
            }
            wire::Message answer = wire::makeLinesState(entries);
            sendLocked(answer);
            break;
        }
        case wire::command::kStreamStart:
        case wire::command::kStreamStop: {
            const bool start = command.type == wire::command::kStreamStart;
            commands_.push_back({command.channel, start, command.param, ntohs(from.sin_port)});
            if (command.channel < kLines) {
                Line &line = lines_[command.channel];
                if (start && !line.streaming) {
                    line.position = 0;
                    line.packets = 0;
                }
                line.streaming = start;
                // The port the command names, as on a box: none when it is not one.
                line.port = command.param > 0 && command.param <= 65535 ? command.param : 0;
            }
            break;
        }
        default:
            break;
        }
    }

    // The packets of one 20 ms tick leave together, back to back in datagrams
    // per destination port, as a box sends the records of one pass.
    void streamDue()
    {
        std::lock_guard lock(mutex_);
        if (pcKnown_ && Clock::now() - lastHeard_ > std::chrono::milliseconds(heartTimeoutMs_)) {
            forgetClient();
        }
        if (paused_ || !pcKnown_) {
            return;
        }
        std::map<int, std::vector<std::array<uint8_t, wire::kRecordSize>>> byPort;
        for (int index = 0; index < kLines; ++index) {
            Line &line = lines_[index];
            if (!line.streaming || line.source.size() < wire::kAudioSamplesPerPacket) {
                continue;
            }
            wire::AudioPacket packet;
            packet.line = index;
            for (auto &sample : packet.samples) {
                sample = line.source[line.position];
                line.position = (line.position + 1) % line.source.size();
            }
            ++line.packets;
            if (line.port != 0) {
                wire::packAudio(packet, byPort[line.port].emplace_back());
            }
        }
        for (const auto &[port, records] : byPort) {
            sendRecords(records, port);
        }
    }

    void run()
    {
        auto nextPacket = Clock::now();
        while (running_) {
            pollfd pfd{fd_, POLLIN, 0};
            if (::poll(&pfd, 1, 2) > 0) {
                uint8_t datagram[256];
                sockaddr_in from{};
                socklen_t length = sizeof from;
                const ssize_t received = ::recvfrom(fd_, datagram, sizeof datagram, 0,
                                                    reinterpret_cast<sockaddr *>(&from), &length);
                wire::Command command;
                if (received > 0 &&
                    wire::unpackCommand({datagram, static_cast<size_t>(received)}, command)) {
                    handleCommand(command, from);
                }
            }
            while (Clock::now() >= nextPacket) {
                streamDue();
                nextPacket += std::chrono::milliseconds(wire::kAudioPacketMs);
            }
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> running_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::array<Line, kLines> lines_{};
    std::vector<StreamCommand> commands_;
    std::string user_ = "quorv";
    std::string password_ = "quorv";
    sockaddr_in pc_{};
    bool pcKnown_ = false;
    int heartTimeoutMs_ = 30000;
    Clock::time_point lastHeard_{};
    bool paused_ = false;
    uint32_t sequence_ = 99; // the last number sent
};

} // namespace vbx::media::test
