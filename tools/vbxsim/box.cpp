/*
 * Runs one emulated box over a non-blocking UDP socket. receive drains every waiting datagram,
 * applies inbound loss and passes commands to handleCommand. Login and logout are served from any
 * sender; everything else is served only from the logged-in client. Answers are queued in outbox_
 * through report and numbered as they are queued. tick handles time: the end of a silent period, a
 * held-back datagram, the client's heart time-out, due audio packets and mode-2 connection
 * requests. flush packs queued records into datagrams for the client, and every outgoing datagram
 * goes through transmit, where loss, duplication and reordering share one seeded generator.
 */
#include "box.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vbxsim {

namespace wire = vbx::wire;

void Output::notice(const std::string &line) const
{
    // Notices are flushed at once, so a process reading standard output sees each line as it
    // happens.
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

void Output::trace(const std::string &line) const
{
    // Trace lines appear only when the Output was built with verbose set.
    if (verbose_) {
        std::fprintf(stderr, "vbxsim: %s\n", line.c_str());
    }
}

void Output::error(const std::string &line) const
{
    std::fprintf(stderr, "vbxsim: %s\n", line.c_str());
}

std::string addressText(const sockaddr_in &addr)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(addr.sin_port));
}

bool parseEndpoint(const std::string &text, sockaddr_in &out)
{
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        return false;
    }
    out = sockaddr_in{};
    out.sin_family = AF_INET;
    if (inet_pton(AF_INET, text.substr(0, colon).c_str(), &out.sin_addr) != 1) {
        return false;
    }
    char *end = nullptr;
    const long port = std::strtol(text.c_str() + colon + 1, &end, 10);
    if (end == text.c_str() + colon + 1 || *end != '\0' || port <= 0 || port > 65535) {
        return false;
    }
    out.sin_port = htons(static_cast<uint16_t>(port));
    return true;
}

namespace {

// A datagram held back for reordering leaves after the next one, or after this
// long when nothing follows.
constexpr int64_t kHoldMs = 1000;

// Only the address and port are compared.
bool sameEndpoint(const sockaddr_in &a, const sockaddr_in &b)
{
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

// Names for the trace only; the trace prints the numeric type beside it, so unknown types stay
// identifiable.
const char *commandName(uint8_t type)
{
    switch (type) {
    case wire::command::kStreamStart:
        return "stream-start";
    case wire::command::kStreamStop:
        return "stream-stop";
    case wire::command::kHeartbeat:
        return "heartbeat";
    case wire::command::kStateQuery:
        return "state-query";
    case wire::command::kLogin:
        return "login";
    case wire::command::kLogout:
        return "logout";
    case wire::command::kClientMessage:
        return "client-message";
    case wire::command::kWebServerSwitch:
        return "web-server";
    case wire::command::kChannelCommand18:
        return "command-18";
    default:
        return "unknown";
    }
}

} // namespace

Box::Box(BoxConfig config, const Output &out) : config_(std::move(config)), out_(out) {}

// Both the box's own socket and the extra socket are closed if they were opened.
Box::~Box()
{
    if (fd_ >= 0) {
        close(fd_);
    }
    if (foreignFd_ >= 0) {
        close(foreignFd_);
    }
}

bool Box::open(const std::string &bindAddress, std::string &error)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(config_.port);
    if (inet_pton(AF_INET, bindAddress.c_str(), &addr.sin_addr) != 1) {
        error = "'" + bindAddress + "' is not an IPv4 address";
        return false;
    }
    // The socket is non-blocking so receive can drain it until recvfrom fails.
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    // On a failed bind, fd_ stays open and the destructor closes it.
    if (bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        error = "cannot bind " + bindAddress + ":" + std::to_string(config_.port) + ": " +
                std::strerror(errno);
        return false;
    }
    socklen_t len = sizeof addr;
    // With port 0 the kernel picks a free port; getsockname reads it back so boundPort_ holds the
    // real one.
    getsockname(fd_, reinterpret_cast<sockaddr *>(&addr), &len);
    boundPort_ = ntohs(addr.sin_port);
    bindAddr_ = addr;
    return true;
}

void Box::setPc(const sockaddr_in &pc, int announceMs)
{
    pc_ = pc;
    announceMs_ = announceMs;
}

// Reseeding makes the fault pattern repeat for the same seed and the same traffic.
void Box::setFaults(const NetFaults &faults, uint32_t seed)
{
    faults_ = faults;
    random_.seed(seed);
}

void Box::receive(int64_t nowMs)
{
    // Stored so that a datagram held back while answering in this pass gets this pass's time.
    nowMs_ = nowMs;
    std::array<uint8_t, 2048> buf;
    for (;;) {
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n =
            recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr *>(&from), &fromLen);
        // Any failure, including the would-block that signals an empty queue, ends the loop.
        if (n < 0) {
            return;
        }
        // Inbound loss is drawn before parsing, so a lost datagram is never traced as a command.
        if (chance(faults_.lossIn)) {
            out_.trace("box" + std::to_string(config_.index) + " loses " + std::to_string(n) +
                       " bytes from " + addressText(from));
            continue;
        }
        wire::Command cmd;
        if (!wire::unpackCommand(std::span<const uint8_t>(buf.data(), static_cast<size_t>(n)),
                                 cmd)) {
            out_.trace("box" + std::to_string(config_.index) + " drops " + std::to_string(n) +
                       " bytes from " + addressText(from) + ": not a command");
            continue;
        }
        out_.trace("box" + std::to_string(config_.index) + " <- " + commandName(cmd.type) + " (" +
                   std::to_string(cmd.type) + ") ch " + std::to_string(cmd.channel) + " param " +
                   std::to_string(cmd.param) + " value " + std::to_string(cmd.value) + " from " +
                   addressText(from) + (silent_ ? " [silent]" : ""));
        // A silent box still reads and traces what arrives, so its socket queue keeps draining,
        // but it acts on nothing.
        if (!silent_) {
            handleCommand(cmd, from, nowMs);
        }
    }
}

void Box::handleCommand(const wire::Command &cmd, const sockaddr_in &from, int64_t nowMs)
{
    const std::string box = "box=" + std::to_string(config_.index);
    if (cmd.type == wire::command::kLogin) {
        handleLogin(cmd, from, nowMs);
        return;
    }
    if (cmd.type == wire::command::kLogout) {
        // A box answers a logout whoever sends it: the PC may log out of a login
        // the box has already forgotten.
        if (fromClient(from)) {
            client_.reset();
            stopStreams();
            out_.notice("logout " + box + " peer=" + addressText(from));
        }
        wire::Message answer;
        answer.type = wire::message::kLogoutAnswer;
        // The answer is numbered, so a logout from any sender uses up a sequence number.
        sendNow(answer, from);
        return;
    }
    if (!fromClient(from)) {
        return; // only the logged-in client is served
    }
    // Any served command, known or not, counts as a sign of life for the heart time-out.
    clientHeardMs_ = nowMs;
    const uint8_t line = cmd.channel;
    const bool lineOk = line < config_.channels;
    switch (cmd.type) {
    case wire::command::kHeartbeat:
        // peekSequence gives the number report is about to assign, so the entry count matches the
        // answer's own sequence field.
        report(heartbeatAnswer(peekSequence()));
        break;
    case wire::command::kStateQuery:
        report(linesState());
        break;
    case wire::command::kStreamStart:
    case wire::command::kStreamStop:
        if (lineOk) {
            Line &l = lines_[line];
            const bool start = cmd.type == wire::command::kStreamStart;
            // Only a start from off resets the packet clock. A repeated start keeps the clock and
            // only changes the port.
            if (start && !l.streaming) {
                l.streamStartMs = nowMs;
                l.packetsSent = 0;
            }
            l.streaming = start;
            // The audio goes to the port the command names, as on a box: to no
            // port at all when that is not one.
            l.streamPort = cmd.param > 0 && cmd.param <= 65535 ? cmd.param : 0;
            out_.notice("stream " + box + " line=" + std::to_string(line) + " state=" +
                        (l.streaming ? "on" : "off") + " port=" + std::to_string(cmd.param));
        }
        break;
    case wire::command::kClientMessage:
        if (lineOk) {
            // At most 31 payload bytes are printed as hex; the notice still shows the raw length.
            const int length = std::clamp(cmd.value, 0, 31);
            std::string hex;
            for (int i = 0; i < length; ++i) {
                char b[3];
                std::snprintf(b, sizeof b, "%02x", cmd.payload[static_cast<size_t>(i)]);
                hex += b;
            }
            out_.notice("clientmsg " + box + " line=" + std::to_string(line) +
                        " code=" + std::to_string(cmd.param) +
                        " length=" + std::to_string(cmd.value) + " data=" + hex);
        }
        break;
    case wire::command::kWebServerSwitch:
        out_.notice("webserver " + box + " enable=" + std::to_string(cmd.param));
        break;
    case wire::command::kChannelCommand18:
        if (lineOk) {
            out_.notice("command18 " + box + " line=" + std::to_string(line));
        }
        break;
    default:
        break;
    }
}

// The scripted login mode is checked first, then the user name and password, then whether another
// endpoint holds the box.
void Box::handleLogin(const wire::Command &cmd, const sockaddr_in &from, int64_t nowMs)
{
    const std::string box = "box=" + std::to_string(config_.index);
    const wire::LoginRequest req = wire::parseLogin(cmd);
    auto refuse = [&](int cause, const std::string &address, int port) {
        out_.notice("login " + box + " result=refused cause=" + std::to_string(cause) +
                    " peer=" + addressText(from));
        // A cause-4 refusal goes unnumbered because its sequence field carries the holder's port.
        if (cause == wire::login_cause::kHeldByOtherClient) {
            sendNow(wire::makeLoginRefused(cause, address, port), from, false);
        } else {
            sendNow(wire::makeLoginRefused(cause), from);
        }
    };
    switch (loginMode_) {
    case LoginMode::Ignore:
        out_.notice("login " + box + " result=ignored peer=" + addressText(from));
        return;
    case LoginMode::Refuse:
        // Refuse mode sends whatever cause was set. The held address and port only travel when
        // that cause is 4.
        refuse(refuseCause_, heldAddress_, heldPort_);
        return;
    case LoginMode::Held:
        refuse(wire::login_cause::kHeldByOtherClient, heldAddress_, heldPort_);
        return;
    case LoginMode::Normal:
        break;
    }
    // Only 15 characters of each travel, so only those can be compared.
    if (req.user != config_.user.substr(0, wire::kLoginTextField - 1)) {
        refuse(wire::login_cause::kUnknownUser, {}, 0);
        return;
    }
    if (req.password != config_.password.substr(0, wire::kLoginTextField - 1)) {
        refuse(wire::login_cause::kWrongPassword, {}, 0);
        return;
    }
    // A login from the current client's own endpoint is accepted again, which refreshes its
    // time-out.
    if (client_ && !sameEndpoint(*client_, from)) {
        const std::string holder = addressText(*client_);
        // The holder's address is addressText with its ":port" part removed.
        refuse(wire::login_cause::kHeldByOtherClient, holder.substr(0, holder.rfind(':')),
               ntohs(client_->sin_port));
        return;
    }
    client_ = from;
    clientHeardMs_ = nowMs;
    // A time-out of zero or less falls back to 30 s; the notice shows the value as received.
    heartTimeoutMs_ = req.heartTimeoutMs > 0 ? req.heartTimeoutMs : 30000;
    out_.notice("login " + box + " result=accepted peer=" + addressText(from) +
                " kind=" + std::to_string(req.applicationKind) +
                " timeout=" + std::to_string(req.heartTimeoutMs));
    // report now finds client_ set, so the acceptance is numbered, queued, and leaves at the next
    // flush.
    report(wire::makeLoginAccepted(static_cast<uint8_t>(config_.channels), config_.serial,
                                   config_.version1, config_.version2));
}

bool Box::fromClient(const sockaddr_in &from) const
{
    return client_ && sameEndpoint(*client_, from);
}

void Box::tick(int64_t nowMs)
{
    nowMs_ = nowMs;
    // The silence ends first, so a box that comes back in this pass can already send.
    if (silent_ && silentUntilMs_ > 0 && nowMs >= silentUntilMs_) {
        silent_ = false;
        silentUntilMs_ = 0;
        out_.notice("silent box=" + std::to_string(config_.index) + " state=off");
    }
    // A held datagram that nothing followed leaves once kHoldMs have passed.
    if (held_ && nowMs - held_->sinceMs >= kHoldMs) {
        releaseHeld();
    }
    // The time-out is checked before audio, so a client dropped here gets no more packets.
    if (client_ && nowMs - clientHeardMs_ > heartTimeoutMs_) {
        dropClient("timeout");
    }
    if (client_) {
        sendAudio(nowMs);
    }
    // Mode 2 announces only while no client is logged in. lastAnnounceMs_ starts far in the past,
    // so the first tick sends a request at once, and each request takes a sequence number.
    if (!client_ && !silent_ && pc_ && config_.mode == 2 &&
        nowMs - lastAnnounceMs_ >= announceMs_) {
        lastAnnounceMs_ = nowMs;
        sendNow(wire::makeConnectionRequest(config_.serial), *pc_);
    }
}

// Requires a client, whose address is read for the notice.
void Box::dropClient(const char *why)
{
    out_.notice(std::string(why) + " box=" + std::to_string(config_.index) +
                " peer=" + addressText(*client_));
    client_.reset();
    stopStreams();
}

void Box::stopStreams()
{
    for (Line &l : lines_) {
        l.streaming = false;
    }
}

bool Box::streaming() const
{
    return std::any_of(lines_.begin(), lines_.end(), [](const Line &l) { return l.streaming; });
}

void Box::sendAudio(int64_t nowMs)
{
    // Packets due since the stream started; after a stall at most one second is
    // caught up, the rest is lost as it would be on a real line.
    constexpr int64_t kMaxCatchUp = 1000 / wire::kAudioPacketMs;
    for (size_t i = 0; i < lines_.size(); ++i) {
        Line &l = lines_[i];
        if (!l.streaming) {
            continue;
        }
        // due counts packets since the stream's start, with the first one due at once. With 20 ms
        // packets, 45 ms after the start due is 3.
        const int64_t due = (nowMs - l.streamStartMs) / wire::kAudioPacketMs + 1;
        // With 20 ms packets the cap is 50. If a stall leaves packetsSent at 10 and due at 200,
        // packetsSent jumps to 150 and 50 packets go out. Skipped packets never draw audio, so the
        // sound resumes where it stopped.
        if (due - l.packetsSent > kMaxCatchUp) {
            l.packetsSent = due - kMaxCatchUp;
        }
        sockaddr_in to{};
        const bool addressed = streamTarget(static_cast<int>(i), to);
        // When the stream port equals the client's own port, packets join the queued records and
        // leave in the same datagrams. Otherwise each packet goes out alone, at once.
        const bool batched = addressed && to.sin_port == client_->sin_port;
        for (; l.packetsSent < due; ++l.packetsSent) {
            wire::AudioPacket pkt;
            pkt.line = static_cast<int32_t>(i);
            // Audio is drawn even when nothing is sent, so the line's sound keeps its place in
            // time.
            l.audio.fillAlaw(pkt.samples);
            std::array<uint8_t, wire::kRecordSize> record;
            wire::packAudio(pkt, record);
            if (silent_ || !addressed) {
                continue; // a lost box sends nothing, but its clock runs on
            }
            if (batched) {
                outbox_.push_back(record);
            } else {
                transmit(record.data(), record.size(), to);
            }
        }
    }
}

int32_t Box::nextSequence()
{
    // repeatNext_ makes the next message reuse the last number once. sequence_ is unsigned, so the
    // increment wraps without overflow, and the cast shows 2147483647 followed by -2147483648.
    // From the initial 99, the first message carries 100.
    if (repeatNext_) {
        repeatNext_ = false;
    } else {
        ++sequence_;
    }
    return static_cast<int32_t>(sequence_);
}

int32_t Box::peekSequence() const
{
    return static_cast<int32_t>(repeatNext_ ? sequence_ : sequence_ + 1);
}

void Box::report(wire::Message msg)
{
    // Nothing is queued without a client or while silent. The number is taken at queueing, so
    // numbers follow queue order even though the records leave at flush.
    if (!client_ || silent_) {
        return;
    }
    msg.sequence = nextSequence();
    out_.trace("box" + std::to_string(config_.index) + " -> " + describe(msg));
    outbox_.emplace_back();
    wire::packMessage(msg, outbox_.back());
}

// Skips the queue but still goes through transmit's faults.
void Box::sendNow(wire::Message msg, const sockaddr_in &to, bool numbered)
{
    if (numbered) {
        msg.sequence = nextSequence();
    }
    out_.trace("box" + std::to_string(config_.index) + " -> " + describe(msg) + " to " +
               addressText(to));
    std::array<uint8_t, wire::kRecordSize> buf;
    wire::packMessage(msg, buf);
    transmit(buf.data(), buf.size(), to);
}

bool Box::chance(int ppm)
{
    // A rate of 0 draws nothing, so unused faults leave the generator's sequence alone. A rate of
    // 5000 ppm is a 0.5% chance per call.
    return ppm > 0 && std::uniform_int_distribution<int>(0, 999999)(random_) < ppm;
}

void Box::sendRaw(const uint8_t *data, size_t size, const sockaddr_in &to, int fd)
{
    // An fd of -1 means the box's own socket. The sendto result is ignored.
    sendto(fd >= 0 ? fd : fd_, data, size, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
}

// Only one datagram is held at a time. It leaves right after the next datagram that is actually
// sent, which swaps their order; a lost datagram does not release it.
void Box::transmit(const uint8_t *data, size_t size, const sockaddr_in &to)
{
    const std::string box = "box" + std::to_string(config_.index);
    if (chance(faults_.lossOut)) {
        out_.trace(box + " loses a datagram of " + std::to_string(size) + " bytes");
        return;
    }
    if (!held_ && chance(faults_.reorder)) {
        out_.trace(box + " holds back a datagram of " + std::to_string(size) + " bytes");
        held_ = Held{std::vector<uint8_t>(data, data + size), to, nowMs_};
        return;
    }
    sendRaw(data, size, to);
    if (chance(faults_.duplicate)) {
        out_.trace(box + " sends a datagram of " + std::to_string(size) + " bytes twice");
        sendRaw(data, size, to);
    }
    releaseHeld();
}

void Box::releaseHeld()
{
    if (held_) {
        sendRaw(held_->data.data(), held_->data.size(), held_->to);
        held_.reset();
    }
}

void Box::flush()
{
    if (outbox_.empty()) {
        return;
    }
    // Records still queued after the client was dropped are discarded. For example, 19 records
    // leave as datagrams of 8, 8 and 3, and each datagram takes its own fault draws.
    if (client_) {
        std::array<uint8_t, wire::kMaxDatagramSize> datagram;
        for (size_t first = 0; first < outbox_.size(); first += wire::kMaxRecordsPerDatagram) {
            const size_t n = std::min(wire::kMaxRecordsPerDatagram, outbox_.size() - first);
            for (size_t i = 0; i < n; ++i) {
                std::memcpy(datagram.data() + i * wire::kRecordSize, outbox_[first + i].data(),
                            wire::kRecordSize);
            }
            transmit(datagram.data(), n * wire::kRecordSize, *client_);
        }
    }
    outbox_.clear();
}

wire::Message Box::linesState() const
{
    std::vector<wire::LineStateEntry> entries;
    // One entry per configured channel, in line order.
    for (int i = 0; i < config_.channels; ++i) {
        const Line &l = lines_[static_cast<size_t>(i)];
        wire::LineStateEntry e;
        e.voice = static_cast<int8_t>(l.voice);
        if (l.state == wire::line_state::kRinging) {
            // Ringing travels as on-hook with its ring count, which keeps the count.
            e.state = wire::line_state::kOnHook;
            // A ringing line whose count is still 0 reports a count of 1.
            e.ringCount = static_cast<int8_t>(std::max(1, l.ringCount));
        } else {
            e.state = static_cast<int8_t>(l.state);
        }
        entries.push_back(e);
    }
    return wire::makeLinesState(entries);
}

wire::Message Box::linesState(const std::vector<int> &triples) const
{
    std::vector<wire::LineStateEntry> entries;
    // Each group of three ints becomes one entry, in the entry's field order; one or two values
    // left over at the end are ignored.
    for (size_t i = 0; i + 2 < triples.size(); i += 3) {
        entries.push_back({static_cast<int8_t>(triples[i]), static_cast<int8_t>(triples[i + 1]),
                           static_cast<int8_t>(triples[i + 2])});
    }
    return wire::makeLinesState(entries);
}

wire::Message Box::heartbeatAnswer(int32_t sequence) const
{
    std::vector<wire::StatusEntry> entries;
    if (customHeartbeat_) {
        // Custom entries come in {line, status} pairs; an odd last value is ignored.
        for (size_t i = 0; i + 1 < heartbeatEntries_.size(); i += 2) {
            entries.push_back({static_cast<int8_t>(heartbeatEntries_[i]),
                               static_cast<int8_t>(heartbeatEntries_[i + 1])});
        }
    } else {
        for (int i = 0; i < config_.channels; ++i) {
            entries.push_back({static_cast<int8_t>(i),
                               static_cast<int8_t>(lines_[static_cast<size_t>(i)].status)});
        }
    }
    // As many entries as the sequence field says: the PC reads no more.
    entries.resize(sequence <= 0 ? 0 : std::min(entries.size(), static_cast<size_t>(sequence)));
    wire::Message msg = wire::makeHeartbeatAnswer(entries);
    // The parameter is 1 unless a custom answer sets it.
    msg.param = customHeartbeat_ ? heartbeatParam_ : 1;
    return msg;
}

void Box::reboot(int downMs, int64_t nowMs)
{
    // flush runs while client_ is still set, so messages queued in this pass still leave.
    flush();
    held_.reset(); // what was still in the box is gone
    client_.reset();
    stopStreams();
    // Zero, so the next numbered message carries 1.
    sequence_ = 0;
    repeatNext_ = false;
    // Setting lastAnnounceMs_ one interval back makes the first tick after any silence announce at
    // once.
    lastAnnounceMs_ = nowMs - announceMs_;
    // A downMs of 0 reboots without a silent period.
    silent_ = downMs > 0;
    silentUntilMs_ = silent_ ? nowMs + downMs : 0;
    out_.notice("reboot box=" + std::to_string(config_.index) + " down=" + std::to_string(downMs));
}

bool Box::streamTarget(int line, sockaddr_in &to) const
{
    // at() throws for a line outside the array. The stream goes to the client's address with the
    // port taken from the stream command.
    const Line &l = lines_.at(static_cast<size_t>(line));
    if (!client_ || l.streamPort == 0) {
        return false;
    }
    to = *client_;
    to.sin_port = htons(static_cast<uint16_t>(l.streamPort));
    return true;
}

std::string Box::describe(const wire::Message &msg) const
{
    return "msg " + std::to_string(msg.type) + " line " + std::to_string(msg.line) + " param " +
           std::to_string(msg.param) + " seq " + std::to_string(msg.sequence);
}

} // namespace vbxsim
