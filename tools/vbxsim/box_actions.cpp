// What a box does on a script action: line events become messages for the
// client, box actions change its login, numbering, answers and network faults,
// and the junk actions send malformed or excessive traffic.
#include "box.h"

#include "caller_id.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace vbxsim {

namespace wire = vbx::wire;
namespace msg = wire::message;
namespace st = wire::line_state;

namespace {

// Marks a line event that reports its message but leaves the line's state and ring count as they
// were.
constexpr int kKeepState = -1;

// A line event that sets the line's state (the ring count starting again) or
// leaves it, and reports one message without a value.
struct LineEvent {
    // The script action this entry answers; apply compares it with each entry in table order.
    ActionKind kind;
    // The message type reported on the action's line; it goes out with reportLine's default
    // parameter.
    uint8_t message;
    int state; // kKeepState: unchanged
};

// Each entry that sets a state also zeroes the ring count, so after OffHook or OnHook a plain ring
// counts again from 1.
constexpr LineEvent kLineEvents[] = {
    {ActionKind::OffHook, msg::kLineOffHook, st::kOffHook},
    {ActionKind::OnHook, msg::kLineOnHook, st::kOnHook},
    {ActionKind::LineBack, msg::kLineOnHook, st::kOnHook},
    {ActionKind::RingGone, msg::kRingDisappeared, st::kOnHook},
    {ActionKind::LineLost, msg::kLineOffline, st::kOffline},
    {ActionKind::RingOff, msg::kRingOff, kKeepState},
    {ActionKind::OnboardRecordEnd, msg::kOnboardRecordTerminate, kKeepState},
};

uint8_t lineOf(const Action &a)
{
    return a.line >= 0 ? static_cast<uint8_t>(a.line) : 0;
}

} // namespace

// Dispatches in two steps. First, the line-event table changes the line and reports one message.
// Then the handler table calls a member function through a pointer. A kind found in neither table
// does nothing here.
void Box::apply(const Action &a, int64_t nowMs)
{
    for (const LineEvent &event : kLineEvents) {
        if (event.kind == a.kind) {
            Line &line = lines_[lineOf(a)];
            // The state is written before reportLine, so whatever the report reads already sees
            // the new state.
            if (event.state != kKeepState) {
                line.state = event.state;
                line.ringCount = 0;
            }
            reportLine(lineOf(a), event.message);
            return;
        }
    }
    using Handler = void (Box::*)(const Action &, int64_t);
    struct Entry {
        ActionKind kind;
        Handler handle;
    };
    // Several kinds share one handler, which branches on a.kind again; adding a kind means an
    // entry here and a case in that handler.
    static constexpr Entry kHandlers[] = {
        // Lines.
        {ActionKind::Ring, &Box::onRing},
        {ActionKind::Digit, &Box::onDigit},
        {ActionKind::Voice, &Box::onVoice},
        {ActionKind::Status, &Box::onLineStatus},
        {ActionKind::CidVerify, &Box::onVerification},
        {ActionKind::DtmfVerify, &Box::onVerification},
        {ActionKind::OnboardRecord, &Box::onOnboardRecord},
        {ActionKind::Fsk, &Box::onFsk},
        {ActionKind::Burst, &Box::onBurst},
        // The box.
        {ActionKind::Silent, &Box::onSilent},
        {ActionKind::Reboot, &Box::onReboot},
        {ActionKind::Disconnect, &Box::onDisconnect},
        {ActionKind::DeviceInfo, &Box::onDeviceInfo},
        {ActionKind::Announce, &Box::onAnnounce},
        {ActionKind::LoginAccept, &Box::onLoginMode},
        {ActionKind::LoginRefuse, &Box::onLoginMode},
        {ActionKind::LoginIgnore, &Box::onLoginMode},
        {ActionKind::LoginHeld, &Box::onLoginMode},
        {ActionKind::SendState, &Box::onSendState},
        {ActionKind::HeartbeatAnswer, &Box::onHeartbeatAnswer},
        // Faults.
        {ActionKind::SeqRepeat, &Box::onSequence},
        {ActionKind::SeqSkip, &Box::onSequence},
        {ActionKind::SeqSet, &Box::onSequence},
        {ActionKind::Loss, &Box::onNetFault},
        {ActionKind::Duplicate, &Box::onNetFault},
        {ActionKind::Reorder, &Box::onNetFault},
        {ActionKind::JunkShort, &Box::onJunk},
        {ActionKind::JunkMagic, &Box::onJunk},
        {ActionKind::JunkRecords, &Box::onJunk},
        {ActionKind::JunkLine, &Box::onJunkLine},
        {ActionKind::JunkAudio, &Box::onJunkAudio},
        {ActionKind::JunkForeign, &Box::onJunkAudio},
        {ActionKind::Flood, &Box::onFlood},
    };
    for (const Entry &entry : kHandlers) {
        if (entry.kind == a.kind) {
            (this->*entry.handle)(a, nowMs);
            return;
        }
    }
    // Digit strings, sounds, quit, sync and scripts are the emulator's.
}

void Box::reportLine(uint8_t line, uint8_t type, int32_t param)
{
    // Fills only type, line and param; report() handles everything that follows.
    wire::Message m;
    m.type = type;
    m.line = line;
    m.param = param;
    report(m);
}

// ---- lines -------------------------------------------------------------------

void Box::onRing(const Action &a, int64_t)
{
    Line &line = lines_[lineOf(a)];
    // An explicit count wins, otherwise the count goes up by one and stops at 127. For example,
    // a.number 3 gives 3, and a.number 0 with a count of 126 gives 127 and then stays at 127.
    line.ringCount = a.number > 0 ? a.number : std::min(line.ringCount + 1, 127);
    line.state = st::kRinging;
    reportLine(lineOf(a), msg::kRing, line.ringCount);
}

void Box::onDigit(const Action &a, int64_t)
{
    // Sends the first character of the text as its byte value, so '#' gives 35 and bytes above 127
    // stay positive; at(0) throws std::out_of_range on empty text.
    reportLine(lineOf(a), msg::kDtmfDigit, static_cast<unsigned char>(a.text.at(0)));
}

void Box::onVoice(const Action &a, int64_t)
{
    lines_[lineOf(a)].voice = a.number;
    // Any nonzero number counts as voice on.
    reportLine(lineOf(a), a.number ? msg::kVoiceOn : msg::kVoiceOff);
}

void Box::onLineStatus(const Action &a, int64_t)
{
    // Only stores the status; no message is reported.
    lines_[lineOf(a)].status = a.number;
}

void Box::onVerification(const Action &a, int64_t)
{
    if (a.kind == ActionKind::CidVerify) {
        // The caller-ID check carries a.number as its parameter, while the DTMF check always sends
        // 0.
        report(wire::makeTextMessage(msg::kCallerIdVerify, lineOf(a), a.number, a.text));
    } else {
        report(wire::makeTextMessage(msg::kDtmfVerify, lineOf(a), 0, a.text));
    }
}

void Box::onOnboardRecord(const Action &a, int64_t)
{
    // With no client, or while silent, nothing is queued.
    if (!client_ || silent_) {
        return;
    }
    // The value rides in the sequence field.
    wire::Message m;
    m.type = msg::kOnboardRecord;
    m.line = lineOf(a);
    m.sequence = a.number;
    out_.trace("box" + std::to_string(config_.index) + " -> " + describe(m));
    // Packed straight into a new outbox slot rather than going through report().
    outbox_.emplace_back();
    wire::packMessage(m, outbox_.back());
}

void Box::onFsk(const Action &a, int64_t)
{
    const std::vector<uint8_t> bytes = buildFskCallerId(a.text, a.number, fskDateTimeNow());
    // With the split option, the first message gets the lower half. A 23-byte burst goes out as 11
    // bytes and then 12.
    const size_t first = (a.number & kFskSplit) ? bytes.size() / 2 : bytes.size();
    report(wire::makeFskBytes(lineOf(a), std::span<const uint8_t>(bytes).first(first)));
    if (first < bytes.size()) {
        report(wire::makeFskBytes(lineOf(a), std::span<const uint8_t>(bytes).subspan(first)));
    }
}

void Box::onBurst(const Action &a, int64_t)
{
    sendBurst(lineOf(a), a.number);
}

// ---- the box -----------------------------------------------------------------

void Box::onSilent(const Action &a, int64_t nowMs)
{
    silent_ = a.number != 0;
    // A timed silence ends at nowMs + number2. For example, at 10000 with number2 20000 it ends at
    // 30000; 0 means no end time.
    silentUntilMs_ = silent_ && a.number2 > 0 ? nowMs + a.number2 : 0;
    out_.notice("silent box=" + std::to_string(config_.index) +
                " state=" + (silent_ ? "on" : "off") +
                (silentUntilMs_ > 0 ? " for=" + std::to_string(a.number2) : ""));
}

void Box::onReboot(const Action &a, int64_t nowMs)
{
    reboot(a.number, nowMs);
}

void Box::onDisconnect(const Action &, int64_t)
{
    if (!client_) {
        return;
    }
    wire::Message m;
    m.type = msg::kDisconnect;
    report(m);
    // Flushed before the client is dropped, so the disconnect message actually leaves with the
    // rest of the queue.
    flush();
    dropClient("disconnect");
}

void Box::onDeviceInfo(const Action &a, int64_t)
{
    config_.serial = a.text;
    // Stored in the config, so later device-info and connection requests carry the new values; the
    // numbers are cut to their low byte.
    config_.version1 = static_cast<uint8_t>(a.number);
    config_.version2 = static_cast<uint8_t>(a.number2);
    report(wire::makeDeviceInfo(config_.serial, config_.version1, config_.version2));
}

void Box::onAnnounce(const Action &, int64_t nowMs)
{
    if (!pc_) {
        out_.error("box " + std::to_string(config_.index) +
                   ": no PC address to announce to (--pc)");
        return;
    }
    // Sent at once, outside the outbox, and the time is stored in lastAnnounceMs_.
    sendNow(wire::makeConnectionRequest(config_.serial), *pc_);
    lastAnnounceMs_ = nowMs;
}

void Box::onLoginMode(const Action &a, int64_t)
{
    // LoginAccept is the only other kind routed here, so it lands in the default case.
    switch (a.kind) {
    case ActionKind::LoginRefuse:
        loginMode_ = LoginMode::Refuse;
        // Switching mode leaves the refuse cause and held address of earlier modes in place.
        refuseCause_ = a.number;
        break;
    case ActionKind::LoginIgnore:
        loginMode_ = LoginMode::Ignore;
        break;
    case ActionKind::LoginHeld:
        loginMode_ = LoginMode::Held;
        heldAddress_ = a.text;
        heldPort_ = a.number;
        break;
    default:
        loginMode_ = LoginMode::Normal;
        break;
    }
}

void Box::onSendState(const Action &a, int64_t)
{
    // An empty list selects the overload of linesState that takes no values.
    report(a.values.empty() ? linesState() : linesState(a.values));
}

void Box::onHeartbeatAnswer(const Action &a, int64_t)
{
    // The custom answer is switched by number2, while param and entries are stored either way.
    customHeartbeat_ = a.number2 != 0;
    heartbeatParam_ = a.number;
    heartbeatEntries_ = a.values;
}

// ---- faults ------------------------------------------------------------------

void Box::onSequence(const Action &a, int64_t)
{
    if (a.kind == ActionKind::SeqRepeat) {
        repeatNext_ = true;
    } else if (a.kind == ActionKind::SeqSkip) {
        // Adds in unsigned arithmetic, so a skip of 5 moves the counter on by 5 and a negative
        // number moves it back modulo 2^32.
        sequence_ += static_cast<uint32_t>(a.number);
    } else {
        // Stores one less than the requested value, so 1 leaves 0 and 0 wraps to 0xFFFFFFFF; it
        // also cancels a pending repeat.
        sequence_ = static_cast<uint32_t>(a.number) - 1u;
        repeatNext_ = false;
    }
}

void Box::onNetFault(const Action &a, int64_t)
{
    if (a.kind == ActionKind::Duplicate) {
        faults_.duplicate = a.number;
    } else if (a.kind == ActionKind::Reorder) {
        faults_.reorder = a.number;
    } else {
        // Bit 1 of number2 selects sent datagrams and bit 2 selects received ones. So 3 sets both,
        // and 0 changes neither.
        if (a.number2 & 1) {
            faults_.lossOut = a.number;
        }
        if (a.number2 & 2) {
            faults_.lossIn = a.number;
        }
    }
}

void Box::onJunk(const Action &a, int64_t)
{
    sendJunk(a);
}

void Box::onJunkLine(const Action &a, int64_t)
{
    wire::Message m;
    m.type = msg::kLineOnHook;
    // The line field takes a.number cut to a byte, unchecked against the channel count, so 300
    // gives 44.
    m.line = static_cast<uint8_t>(a.number);
    report(m);
}

void Box::onJunkAudio(const Action &a, int64_t)
{
    sendJunkAudio(a.number, a.kind == ActionKind::JunkForeign);
}

void Box::onFlood(const Action &a, int64_t)
{
    // A count of zero or less sends nothing.
    for (int i = 0; i < a.number; ++i) {
        wire::Message m;
        m.type = msg::kRingOff;
        report(m);
        // Flushing every 512 queued messages keeps the memory flat for any count.
        if (outbox_.size() >= 512) {
            flush(); // keep the outbox bounded however large the flood
        }
    }
}

void Box::sendJunk(const Action &a)
{
    if (!client_ || silent_) {
        return;
    }
    // The datagram is built by hand and sent raw, bypassing the outbox.
    std::vector<uint8_t> datagram;
    wire::Message m;
    m.type = wire::message::kLineOnHook;
    std::array<uint8_t, wire::kRecordSize> record;
    switch (a.kind) {
    case ActionKind::JunkShort:
        m.sequence = nextSequence();
        wire::packMessage(m, record);
        // Keeps only the first 100 bytes of a packed on-hook record.
        datagram.assign(record.begin(), record.begin() + 100);
        break;
    case ActionKind::JunkMagic:
        m.sequence = nextSequence();
        wire::packMessage(m, record);
        // Writes a fixed 32-bit value over the start of an otherwise valid record.
        wire::writeU32(record.data(), 0x11223344u);
        datagram.assign(record.begin(), record.end());
        break;
    default: // JunkRecords
        m.type = wire::message::kRing;
        // Packs a.number ring records with params 1..n into one datagram, each taking its own
        // sequence number; a count of 0 gives an empty datagram.
        for (int i = 0; i < a.number; ++i) {
            m.param = i + 1;
            m.sequence = nextSequence();
            wire::packMessage(m, record);
            datagram.insert(datagram.end(), record.begin(), record.end());
        }
        break;
    }
    out_.trace("box" + std::to_string(config_.index) + " -> junk datagram of " +
               std::to_string(datagram.size()) + " bytes");
    flush(); // what was queued before leaves first
    sendRaw(datagram.data(), datagram.size(), *client_);
}

void Box::sendBurst(int line, int ms)
{
    // at() throws std::out_of_range for a line outside lines_.
    Line &l = lines_.at(static_cast<size_t>(line));
    sockaddr_in to{};
    // Needs a live stream on the line and a target address; otherwise it reports an error and
    // sends nothing.
    if (silent_ || !l.streaming || !streamTarget(line, to)) {
        out_.error("box " + std::to_string(config_.index) + " line " + std::to_string(line) +
                   ": no stream to send a burst on");
        return;
    }
    flush(); // what was queued before leaves first
    // Integer division, so a burst shorter than one packet sends nothing and any remainder is
    // dropped.
    const int packets = ms / wire::kAudioPacketMs;
    std::array<uint8_t, wire::kMaxDatagramSize> datagram;
    // Sends every packet back to back without pacing. Each datagram holds up to
    // kMaxRecordsPerDatagram records, and the last one holds the rest.
    for (int first = 0; first < packets; first += wire::kMaxRecordsPerDatagram) {
        const int n = std::min<int>(wire::kMaxRecordsPerDatagram, packets - first);
        for (int i = 0; i < n; ++i) {
            wire::AudioPacket pkt;
            pkt.line = line;
            // Samples come from the line's own audio source, as in its normal stream.
            l.audio.fillAlaw(pkt.samples);
            wire::packAudio(pkt, std::span<uint8_t, wire::kRecordSize>(
                                     datagram.data() + i * wire::kRecordSize, wire::kRecordSize));
        }
        transmit(datagram.data(), static_cast<size_t>(n) * wire::kRecordSize, to);
    }
    out_.notice("burst box=" + std::to_string(config_.index) + " line=" + std::to_string(line) +
                " packets=" + std::to_string(packets));
}

void Box::sendJunkAudio(int32_t lineField, bool foreign)
{
    if (!client_ || silent_) {
        return;
    }
    // A loud 1 kHz square wave: easy to find in a recording it must not reach.
    wire::AudioPacket pkt;
    pkt.line = lineField;
    for (size_t i = 0; i < pkt.samples.size(); ++i) {
        // The sign flips every four samples: samples 0–3 are +16000 and 4–7 are −16000, a period
        // of eight samples.
        pkt.samples[i] = linearToAlaw((i / 4) % 2 ? -16000 : 16000);
    }
    std::array<uint8_t, wire::kRecordSize> record;
    wire::packAudio(pkt, record);
    sockaddr_in to = *client_;
    int fd = fd_;
    if (foreign) {
        // For a line the box has, the line's stream target replaces the client address as
        // destination.
        if (lineField < config_.channels) {
            streamTarget(lineField, to);
        }
        // The second socket is made once and reused. Port 0 on the box's bind address lets the
        // kernel pick a free port.
        if (foreignFd_ < 0) {
            sockaddr_in addr = bindAddr_;
            addr.sin_port = 0;
            foreignFd_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (foreignFd_ >= 0 &&
                bind(foreignFd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
                // A failed bind closes the socket and resets it to −1, so the next foreign junk
                // tries again.
                close(foreignFd_);
                foreignFd_ = -1;
            }
        }
        if (foreignFd_ < 0) {
            out_.error("box " + std::to_string(config_.index) +
                       ": no second socket: " + std::strerror(errno));
            return;
        }
        fd = foreignFd_;
    }
    out_.trace("box" + std::to_string(config_.index) + " -> junk audio line " +
               std::to_string(lineField) + (foreign ? " from another port" : "") + " to " +
               addressText(to));
    // Flushed first, so messages queued earlier arrive before the junk packet.
    flush();
    sendRaw(record.data(), record.size(), to, fd);
}

} // namespace vbxsim
