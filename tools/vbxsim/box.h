// One emulated recording box: its UDP socket, its login, its lines, and the box
// side of the protocol.
//
// Connection: in mode 1 the box waits for a login on its own port; in mode 2 it
// also sends a connection request carrying its serial number to the PC's shared
// port every announce interval until a login arrives. A login is accepted when
// the user name and password match (the first 15 characters, as many as travel)
// and no other client holds the box; otherwise it is refused with cause 2, 3 or
// 4. Only the logged-in client is served. The client is forgotten on logout, on a
// disconnect, on a reboot, or when it has sent nothing for the heart time-out it
// gave at login.
//
// Sequence numbers: every control message carries the box's running 32-bit
// number, which wraps from 2147483647 to -2147483648. It starts at 100 (a box that
// has been running a while) and at 1 after a reboot. A heartbeat answer's status
// report holds as many entries as its sequence field says, capped by the channel
// count, as the PC reads it: right after a reboot the first answers cover only
// the first lines, and a negative number none. Two messages use the field for a
// value of theirs: a refusal with cause 4 (the other client's port) and an
// on-board recording start (its value).
//
// Line events become messages at once; the messages of one pass of the event
// loop leave together, up to eight records per datagram.
//
// Audio: after a stream start (command 2) the box sends the line's audio in
// 20 ms A-law packets at real-time pace to the client's address and the port the
// command names (a port outside 1 .. 65535 gets nothing), until a stream stop or
// the end of the login.
//
// Network faults: a share of the datagrams the box sends (and, when asked, of
// those it receives) can be lost, sent twice, or held back behind the next one.
#pragma once

#include "audio.h"
#include "script.h"
#include "wire_format.h"

#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace vbxsim {

struct BoxConfig {
    int index = 1; // 1-based, as scripts name it
    std::string serial;
    std::string user = "quorv";
    std::string password = "quorv";
    int channels = 8;
    uint16_t port = 0; // 0 = any free port
    int mode = 1;
    uint8_t version1 = 0x12;
    uint8_t version2 = 0x23;
};

// Shares of datagrams, in parts per million.
struct NetFaults {
    int lossOut = 0; // of what the box sends
    int lossIn = 0;  // of what it receives
    int duplicate = 0;
    int reorder = 0;
};

// Where the emulator tells what happens: machine-readable notices on standard
// output, and with --verbose a trace of every record sent and received.
class Output {
public:
    explicit Output(bool verbose) : verbose_(verbose) {}
    void notice(const std::string &line) const;
    void trace(const std::string &line) const;
    void error(const std::string &line) const;

private:
    bool verbose_;
};

constexpr int kFirstSequence = 100;
constexpr int kDefaultAnnounceMs = 1000;

class Box {
public:
    Box(BoxConfig config, const Output &out);
    ~Box();
    Box(const Box &) = delete;
    Box &operator=(const Box &) = delete;

    // Binds the socket; false with a reason when the address or port is unusable.
    bool open(const std::string &bindAddress, std::string &error);
    // Mode 2: where connection requests go, and how often.
    void setPc(const sockaddr_in &pc, int announceMs);
    // Network faults from the start, drawn from a generator seeded with `seed`.
    void setFaults(const NetFaults &faults, uint32_t seed);

    int fd() const { return fd_; }
    uint16_t boundPort() const { return boundPort_; }
    const BoxConfig &config() const { return config_; }

    // Reads every waiting datagram.
    void receive(int64_t nowMs);
    // Heart time-out of the client, connection requests, audio packets due.
    void tick(int64_t nowMs);
    bool streaming() const;
    // The sound of a line (0 .. channels-1).
    LineAudio &audio(int line) { return lines_.at(static_cast<size_t>(line)).audio; }
    // A line action (line 0 .. channels-1) or a box action; Digits and whole-box
    // targets are expanded by the caller.
    void apply(const Action &action, int64_t nowMs);
    // Sends the messages queued in this pass.
    void flush();

private:
    struct Line {
        int state = vbx::wire::line_state::kOnHook;
        int ringCount = 0;
        int voice = 0;
        int status = 0;
        bool streaming = false;
        int streamPort = 0;
        int64_t streamStartMs = 0;
        int64_t packetsSent = 0;
        LineAudio audio;
    };
    enum class LoginMode { Normal, Refuse, Ignore, Held };

    // Script actions (box_actions.cpp), each called from apply()'s table.
    void onRing(const Action &a, int64_t nowMs);
    void onDigit(const Action &a, int64_t nowMs);
    void onVoice(const Action &a, int64_t nowMs);
    void onLineStatus(const Action &a, int64_t nowMs);
    void onVerification(const Action &a, int64_t nowMs);
    void onOnboardRecord(const Action &a, int64_t nowMs);
    void onFsk(const Action &a, int64_t nowMs);
    void onBurst(const Action &a, int64_t nowMs);
    void onSilent(const Action &a, int64_t nowMs);
    void onReboot(const Action &a, int64_t nowMs);
    void onDisconnect(const Action &a, int64_t nowMs);
    void onDeviceInfo(const Action &a, int64_t nowMs);
    void onAnnounce(const Action &a, int64_t nowMs);
    void onLoginMode(const Action &a, int64_t nowMs);
    void onSendState(const Action &a, int64_t nowMs);
    void onHeartbeatAnswer(const Action &a, int64_t nowMs);
    void onSequence(const Action &a, int64_t nowMs);
    void onNetFault(const Action &a, int64_t nowMs);
    void onJunk(const Action &a, int64_t nowMs);
    void onJunkLine(const Action &a, int64_t nowMs);
    void onJunkAudio(const Action &a, int64_t nowMs);
    void onFlood(const Action &a, int64_t nowMs);
    // Queues a message of one line that carries at most a value.
    void reportLine(uint8_t line, uint8_t type, int32_t param = 0);

    void handleCommand(const vbx::wire::Command &cmd, const sockaddr_in &from, int64_t nowMs);
    void handleLogin(const vbx::wire::Command &cmd, const sockaddr_in &from, int64_t nowMs);
    bool fromClient(const sockaddr_in &from) const;
    // Queues a message for the logged-in client; nothing when there is none.
    void report(vbx::wire::Message msg);
    // Sends one message at once to `to`, numbered unless it carries a value there.
    void sendNow(vbx::wire::Message msg, const sockaddr_in &to, bool numbered = true);
    int32_t nextSequence();
    // The number the next numbered message will carry.
    int32_t peekSequence() const;
    vbx::wire::Message linesState() const;
    vbx::wire::Message linesState(const std::vector<int> &triples) const;
    vbx::wire::Message heartbeatAnswer(int32_t sequence) const;
    void reboot(int downMs, int64_t nowMs);
    void sendBurst(int line, int ms);
    void sendJunkAudio(int32_t lineField, bool foreign);
    bool streamTarget(int line, sockaddr_in &to) const;
    // Every datagram leaves through here, where the network faults apply.
    void transmit(const uint8_t *data, size_t size, const sockaddr_in &to);
    void sendRaw(const uint8_t *data, size_t size, const sockaddr_in &to, int fd = -1);
    void releaseHeld();
    bool chance(int ppm);
    void dropClient(const char *why);
    void stopStreams();
    void sendJunk(const Action &action);
    void sendAudio(int64_t nowMs);
    std::string describe(const vbx::wire::Message &msg) const;

    BoxConfig config_;
    const Output &out_;
    int fd_ = -1;
    uint16_t boundPort_ = 0;
    std::array<Line, 8> lines_{};

    std::optional<sockaddr_in> client_;
    int64_t clientHeardMs_ = 0;
    int heartTimeoutMs_ = 30000;
    bool silent_ = false;
    int64_t silentUntilMs_ = 0; // 0: until told otherwise
    int64_t nowMs_ = 0;         // of the current pass
    LoginMode loginMode_ = LoginMode::Normal;
    int refuseCause_ = 0;
    std::string heldAddress_;
    int heldPort_ = 0;

    uint32_t sequence_ = kFirstSequence - 1; // last number sent, wrapping as 32 bits
    bool repeatNext_ = false;

    bool customHeartbeat_ = false; // answers with heartbeatParam_ and heartbeatEntries_
    int32_t heartbeatParam_ = 1;
    std::vector<int> heartbeatEntries_; // {line, status} pairs

    NetFaults faults_;
    std::mt19937 random_{1};
    struct Held {
        std::vector<uint8_t> data;
        sockaddr_in to{};
        int64_t sinceMs = 0;
    };
    std::optional<Held> held_;
    sockaddr_in bindAddr_{};
    int foreignFd_ = -1; // another port of the box's address, for foreign packets

    std::optional<sockaddr_in> pc_;
    int announceMs_ = kDefaultAnnounceMs;
    int64_t lastAnnounceMs_ = -1000000;

    std::vector<std::array<uint8_t, vbx::wire::kRecordSize>> outbox_;
};

std::string addressText(const sockaddr_in &addr);
// "a.b.c.d:port" to an address; false when it is not one.
bool parseEndpoint(const std::string &text, sockaddr_in &out);

} // namespace vbxsim
