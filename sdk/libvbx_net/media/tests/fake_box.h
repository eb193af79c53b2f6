// A recording box for the library's end-to-end tests: a real UDP peer on
// 127.0.0.1 built on the wire layouts. It accepts the login, answers
// heartbeats and state queries (every line on-hook), notes every stream
// command, and streams 20 ms A-law packets at real-time pace from a per-line
// source (looped) while the library has the line's stream on.
#pragma once

#include "wire_format.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace vbx::media::test {

struct StreamCommand {
    int line;
    bool start;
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

private:
    struct Line {
        std::vector<uint8_t> source;
        size_t position = 0;
        size_t packets = 0;
        bool streaming = false;
    };

    void sendLocked(wire::Message &message)
    {
        if (!pcKnown_) {
            return;
        }
        message.sequence = sequence_++;
        uint8_t record[wire::kRecordSize];
        wire::packMessage(message, record);
        ::sendto(fd_, record, sizeof record, 0, reinterpret_cast<sockaddr *>(&pc_), sizeof pc_);
    }

    void handleCommand(const wire::Command &command, const sockaddr_in &from)
    {
        std::lock_guard lock(mutex_);
        switch (command.type) {
        case wire::command::kLogin: {
            pc_ = from;
            pcKnown_ = true;
            wire::Message answer = wire::makeLoginAccepted(kLines, "FAKEBOX01", 1, 2);
            sendLocked(answer);
            break;
        }
        case wire::command::kHeartbeat: {
            wire::Message answer = wire::makeHeartbeatAnswer({});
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
            commands_.push_back({command.channel, start});
            if (command.channel < kLines) {
                Line &line = lines_[command.channel];
                if (start && !line.streaming) {
                    line.position = 0;
                    line.packets = 0;
                }
                line.streaming = start;
            }
            break;
        }
        default:
            break;
        }
    }

    // The packets of one 20 ms tick leave together, back to back in one
    // datagram, as a box sends the records of one pass.
    void streamDue()
    {
        std::lock_guard lock(mutex_);
        if (paused_ || !pcKnown_) {
            return;
        }
        uint8_t datagram[wire::kMaxDatagramSize];
        size_t records = 0;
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
            wire::packAudio(packet, std::span<uint8_t, wire::kRecordSize>(
                                        datagram + records * wire::kRecordSize, wire::kRecordSize));
            ++records;
            ++line.packets;
        }
        if (records > 0) {
            ::sendto(fd_, datagram, records * wire::kRecordSize, 0,
                     reinterpret_cast<sockaddr *>(&pc_), sizeof pc_);
        }
    }

    void run()
    {
        using Clock = std::chrono::steady_clock;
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
    sockaddr_in pc_{};
    bool pcKnown_ = false;
    bool paused_ = false;
    int sequence_ = 100;
};

} // namespace vbx::media::test
