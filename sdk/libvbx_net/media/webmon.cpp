/*
 * A UDP monitoring service for a single remote client. The receiver thread decodes client
 * datagrams: login, logout, keep-alive, listen start and stop, and user-log entries. The sender
 * thread sends heartbeats with one row per channel every 500 ms, drops the client after 5 s
 * without a keep-alive, and resends the tables once 5 s after login. The caller fills the column
 * titles, layout, cells and users through the vbx_set_webmon_* calls; all of these share the
 * `lock` mutex with the threads. Listening flags decide which channels' A-law audio webmonOnAudio
 * forwards. When the address is not yet on the host, vbx_start_webmon falls back to a retry thread
 * that tries to bind again.
 */
#include "webmon.h"

#include "lib_log.h"
#include "lib_state.h"
#include "media_library.h"
#include "media_seam.h"
#include "net/network.h"
#include "tick.h"
#include "vbx_net.h"
#include "wire_format.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <shared_mutex>
#include <thread>

namespace vbx::media {
namespace {

// Magics tag the direction of a datagram: client to library, library to client, and audio.
constexpr uint32_t kClientMagic = 0x18186666u;
constexpr uint32_t kLibraryMagic = 0x66661818u;
constexpr uint32_t kAudioMagic = 0x88881616u;
constexpr size_t kClientDatagramBytes = 48;
constexpr size_t kClientTextOffset = 16;
// Outgoing datagrams have a 16-byte header (magic, type at 4, byte at 5, values at 8 and 12) and a
// 152-byte payload.
constexpr size_t kDatagramBytes = 168;
constexpr size_t kPayloadOffset = 16;
constexpr size_t kPayloadBytes = 152;
constexpr size_t kTextListBytes = 150;
constexpr size_t kMaxListedTextChars = 32;
constexpr int kMaxColumns = 15;
constexpr size_t kTextBytes = 32;
constexpr int kMaxUsers = 100;
constexpr size_t kUserNameBytes = 60;
constexpr size_t kMaxUserNameChars = 58;
constexpr int kMaxRightsBytes = 140;
// A user entry's payload holds the 60-byte name, then two value bytes at 60 and 61; rights start
// at 70, which leaves room for 82 bytes of rights.
constexpr size_t kUserRightsOffset = 70;
constexpr size_t kUserLogSlots = 32;
constexpr int kPassMs = 30;
constexpr uint32_t kKeepAliveTimeoutMs = 5000;
constexpr uint32_t kHeartbeatPeriodMs = 500;
constexpr uint32_t kTablesAgainAfterLoginMs = 5000;
constexpr int kRetryPeriodMs = 4500;

enum ClientType : uint8_t {
    kLogin = 1,
    kLogout = 2,
    kKeepAlive = 3,
    kListenStart = 4,
    kListenStop = 5,
    kUserLog = 6
};
enum LibraryType : uint8_t {
    kLoginAnswer = 1,
    kLogoutAnswer = 2,
    kHeartbeat = 3,
    kLinkTimeout = 4,
    kColumnTitles = 7,
    kChannelRow = 8,
    kColumnLayout = 9,
    kUserCount = 10,
    kUser = 11,
    kUserRights = 12,
};

struct ColumnLayout {
    int32_t width = 0;
    int32_t alignment = 0;
};

struct User {
    char name[kUserNameBytes] = {};
    int32_t kind = 0;
    int32_t valueB = 0;
    int32_t valueA = 0;
    int32_t rightsLength = 0;
    uint8_t rights[kMaxRightsBytes] = {};
};

struct Datagram {
    uint8_t bytes[kDatagramBytes] = {};

    // The bytes are zero-initialized first, so any payload the sender does not write goes out as
    // zeros.
    Datagram(uint8_t type, uint8_t byte5, int32_t value8, int32_t value12 = 0)
    {
        wire::writeU32(bytes, kLibraryMagic);
        bytes[4] = type;
        bytes[5] = byte5;
        wire::writeI32(bytes + 8, value8);
        wire::writeI32(bytes + 12, value12);
    }
    uint8_t *payload() { return bytes + kPayloadOffset; }
};

struct WebMon {
    // Tables filled by the caller, and the link state: under `lock`.
    std::mutex lock;
    int columnCount = 0;
    char titles[kMaxColumns][kTextBytes] = {};
    ColumnLayout layout[kMaxColumns] = {};
    // One row of cell texts for each of up to 240 channels, indexed [channel][column].
    char cells[240][kMaxColumns][kTextBytes] = {};
    int userCount = 0;
    User users[kMaxUsers];
    // Ring buffer of user-log records: it is empty when read equals write and full when write+1
    // equals read, so it holds at most 31 records.
    VBX_WEBMON_USERLOG userLog[kUserLogSlots] = {};
    size_t userLogRead = 0;
    size_t userLogWrite = 0;

    bool loggedIn = false;
    // Incoming commands are matched against `client`; answers go to `replyTo`, which can have a
    // different port.
    sockaddr_in client{};  // address and port the client sends from
    sockaddr_in replyTo{}; // where answers go
    uint32_t lastKeepAlive = 0;
    uint32_t lastHeartbeat = 0;
    uint32_t loginTick = 0;
    bool tablesResent = false;

    // Atomic copy of loggedIn, so the audio path can test it without taking the lock.
    std::atomic<bool> anyoneLoggedIn{false};
    std::array<std::atomic<int>, 240> listening{};

    // Threads and socket.
    std::mutex runLock;
    std::condition_variable stopSignal;
    bool stopping = false;
    bool started = false;
    // fd is -1 while no socket is bound.
    std::atomic<int> fd{-1};
    // Audio is sent from the boards' receive threads, which run on after a
    // stop: the socket is closed only when no send is using it (held shared by
    // each send, exclusively by the close).
    std::shared_mutex fdUse;
    std::atomic<int> boundPort{0};
    std::thread receiver;
    std::thread sender;
    std::thread retry;
    std::string configuredIp;
    int configuredPort = 8501;
};

WebMon &webmon()
{
    static WebMon &instance = *new WebMon;
    return instance;
}

void sendTo(const sockaddr_in &to, const void *data, size_t size)
{
    // A shared hold on fdUse keeps webmonStop from closing the socket while this send is in
    // progress; fd is read after taking the hold, so a socket already closed shows as -1 and the
    // send is skipped.
    std::shared_lock use(webmon().fdUse);
    const int fd = webmon().fd.load();
    if (fd >= 0) {
        ::sendto(fd, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    }
}

void send(const sockaddr_in &to, const Datagram &datagram)
{
    sendTo(to, datagram.bytes, sizeof datagram.bytes);
}

std::string addressText(const sockaddr_in &address)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return text;
}

bool sameEndpoint(const sockaddr_in &a, const sockaddr_in &b)
{
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

// Writes texts as length byte + characters while each is at most 32
// characters and fits in 150 bytes; the first that does not ends the list.
void writeTextList(uint8_t *payload, const char (*texts)[kTextBytes], int count)
{
    size_t used = 0;
    for (int i = 0; i < count; ++i) {
        const size_t length = strnlen(texts[i], kTextBytes);
        // Example: with titles "Name" and a 33-character text, "Name" takes 5 bytes and the list
        // ends at the second title.
        if (length > kMaxListedTextChars || used + 1 + length > kTextListBytes) {
            return;
        }
        payload[used++] = static_cast<uint8_t>(length);
        std::memcpy(payload + used, texts[i], length);
        used += length;
    }
}

void writeLayout(uint8_t *payload, const WebMon &w)
{
    for (int i = 0; i < kMaxColumns; ++i) {
        // Each of the 15 columns takes 8 bytes (width, then alignment), 120 bytes in all, whatever
        // the current column count.
        wire::writeI32(payload + 8 * i, w.layout[i].width);
        wire::writeI32(payload + 8 * i + 4, w.layout[i].alignment);
    }
}

// Types 10, 11 and 12 to the logged-in client. Caller holds the lock.
void sendUsersLocked(WebMon &w)
{
    // The user-count datagram also carries the column layout in its payload.
    Datagram count(kUserCount, 0, w.userCount);
    writeLayout(count.payload(), w);
    send(w.replyTo, count);
    for (int i = 0; i < w.userCount; ++i) {
        const User &user = w.users[i];
        // Rights of up to 82 bytes travel inside the user entry; longer rights mark the entry with
        // -1 and follow it in a separate type 12 datagram. For example, 100 bytes of rights
        // produce both datagrams.
        const bool rightsFit =
            static_cast<size_t>(user.rightsLength) <= kPayloadBytes - kUserRightsOffset;
        Datagram entry(kUser, static_cast<uint8_t>(i), user.kind,
                       rightsFit ? user.rightsLength : -1);
        std::memcpy(entry.payload(), user.name, kUserNameBytes);
        // Only the low byte of each value is sent, valueB before valueA.
        entry.payload()[60] = static_cast<uint8_t>(user.valueB & 0xff);
        entry.payload()[61] = static_cast<uint8_t>(user.valueA & 0xff);
        if (rightsFit) {
            std::memcpy(entry.payload() + kUserRightsOffset, user.rights,
                        static_cast<size_t>(user.rightsLength));
        }
        send(w.replyTo, entry);
        if (!rightsFit) {
            Datagram rights(kUserRights, static_cast<uint8_t>(i), 0, user.rightsLength);
            std::memcpy(rights.payload(), user.rights, static_cast<size_t>(user.rightsLength));
            send(w.replyTo, rights);
        }
    }
}

// Column titles, layout and users. Caller holds the lock.
void sendTablesLocked(WebMon &w)
{
    Datagram titles(kColumnTitles, 0, w.columnCount);
    writeTextList(titles.payload(), w.titles, w.columnCount);
    send(w.replyTo, titles);
    Datagram layout(kColumnLayout, 0, w.columnCount);
    writeLayout(layout.payload(), w);
    send(w.replyTo, layout);
    sendUsersLocked(w);
}

// The client logged out or timed out: what it listened to is no longer
// wanted by it, and a stream no one else wants stops. Caller holds the lock.
void clientGoneLocked(WebMon &w)
{
    w.loggedIn = false;
    w.anyoneLoggedIn.store(false);
    for (int channel = 0; channel < static_cast<int>(w.listening.size()); ++channel) {
        // exchange clears each flag and returns its old value, so a stop is requested only once
        // for each channel that was being listened to.
        if (w.listening[channel].exchange(0) != 0 && validChannel(channel)) {
            stopStreamUnlessWanted(channel);
        }
    }
}

void sendRowsLocked(WebMon &w)
{
    // One row per configured channel, at most 240; byte 5 carries the channel number.
    const int total = lib().channelCount.load();
    for (int channel = 0; channel < total; ++channel) {
        Datagram row(kChannelRow, static_cast<uint8_t>(channel), w.columnCount);
        writeTextList(row.payload(), w.cells[channel], w.columnCount);
        send(w.replyTo, row);
    }
}

} // namespace

void webmonHandleDatagram(const uint8_t *data, size_t length, const sockaddr_in &from)
{
    // Datagrams shorter than the 8-byte header, or without the client magic, are dropped silently.
    if (length < 8 || wire::readU32(data) != kClientMagic) {
        return;
    }
    WebMon &w = webmon();
    const uint8_t type = data[4];
    const uint8_t byte5 = data[5];
    // The value at offset 8 is read only when the datagram reaches it; otherwise it is 0.
    const int32_t value8 = length >= 12 ? wire::readI32(data + 8) : 0;
    // The text may fill its field without a terminating zero.
    const size_t textLength =
        length > kClientTextOffset
            ? strnlen(reinterpret_cast<const char *>(data + kClientTextOffset),
                      length - kClientTextOffset)
            : 0;
    const std::string text(reinterpret_cast<const char *>(data + kClientTextOffset), textLength);
    const uint32_t now = ls::tickMs();

    std::lock_guard guard(w.lock);
    switch (type) {
    case kLogin: {
        sockaddr_in reply = from;
        // When the login text equals the sender's own dotted address, answers go to that address
        // at the port the client gave in value8; otherwise they go back to where the login came
        // from.
        if (text == addressText(from)) {
            reply.sin_port = htons(static_cast<uint16_t>(value8));
        }
        // Only one client at a time: any second login is refused with -1, even one from the same
        // endpoint, and the current session is left unchanged.
        if (w.loggedIn) {
            send(reply, Datagram(kLoginAnswer, 0, -1));
            break;
        }
        w.loggedIn = true;
        w.anyoneLoggedIn.store(true);
        w.client = from;
        w.replyTo = reply;
        w.lastKeepAlive = w.lastHeartbeat = w.loginTick = now;
        w.tablesResent = false;
        // A successful answer carries 1 and the channel count, and is followed at once by the
        // tables.
        send(w.replyTo, Datagram(kLoginAnswer, 0, 1, lib().channelCount.load()));
        sendTablesLocked(w);
        break;
    }
    case kLogout:
        if (w.loggedIn && sameEndpoint(w.client, from)) {
            send(w.replyTo, Datagram(kLogoutAnswer, 0, 1));
            clientGoneLocked(w);
        } else {
            // A logout from anyone but the current client is answered with -1 at its sender, and
            // the session is not touched.
            send(from, Datagram(kLogoutAnswer, 0, -1));
        }
        break;
    case kKeepAlive:
        if (w.loggedIn && sameEndpoint(w.client, from)) {
            w.lastKeepAlive = now;
        }
        break;
    // Only the logged-in client listens: flags of anyone else would outlive
    // every client.
    case kListenStart:
        // byte5 is the channel number; the flag is set before the stream is requested so that
        // audio arriving afterwards is already forwarded.
        if (w.loggedIn && sameEndpoint(w.client, from) && validChannel(byte5)) {
            w.listening[byte5].store(1);
            requestStream(byte5, true);
        }
        break;
    case kListenStop:
        if (w.loggedIn && sameEndpoint(w.client, from) && validChannel(byte5)) {
            w.listening[byte5].store(0);
            stopStreamUnlessWanted(byte5);
        }
        break;
    case kUserLog: {
        // When the ring is full, the new record is discarded and the older unread records are
        // kept.
        if ((w.userLogWrite + 1) % kUserLogSlots == w.userLogRead) {
            break; // full: dropped
        }
        VBX_WEBMON_USERLOG &record = w.userLog[w.userLogWrite];
        record = VBX_WEBMON_USERLOG{};
        // The copy leaves at least the last byte of record.text zero, so the stored text is always
        // terminated.
        std::memcpy(record.text, text.data(), std::min(text.size(), sizeof record.text - 1));
        record.flag = value8 != 0 ? 1 : 0;
        record.value = byte5;
        w.userLogWrite = (w.userLogWrite + 1) % kUserLogSlots;
        break;
    }
    default:
        break;
    }
}

namespace {

bool waitForStop(WebMon &w, int ms)
{
    std::unique_lock lock(w.runLock);
    // wait_for tests the predicate first, so a wait of 0 ms simply reads the stop flag.
    return w.stopSignal.wait_for(lock, std::chrono::milliseconds(ms), [&] { return w.stopping; });
}

void receiverLoop()
{
    WebMon &w = webmon();
    uint8_t buffer[kClientDatagramBytes];
    while (!waitForStop(w, 0)) {
        pollfd pfd{w.fd.load(), POLLIN, 0};
        // The 30 ms poll timeout bounds how long a stop waits for this loop.
        if (::poll(&pfd, 1, kPassMs) <= 0) {
            continue;
        }
        std::memset(buffer, 0, sizeof buffer);
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        // A UDP datagram longer than the 48-byte buffer is truncated to it; the zeroed buffer
        // means a shorter one never sees bytes left from the previous datagram.
        const ssize_t received = ::recvfrom(pfd.fd, buffer, sizeof buffer, 0,
                                            reinterpret_cast<sockaddr *>(&from), &fromLength);
        if (received > 0) {
            webmonHandleDatagram(buffer, static_cast<size_t>(received), from);
        }
    }
}

void senderLoop()
{
    WebMon &w = webmon();
    while (!waitForStop(w, kPassMs)) {
        // The lock is held for the whole pass, including every send, so table updates from the
        // caller wait until the pass is over.
        std::lock_guard guard(w.lock);
        if (!w.loggedIn) {
            continue;
        }
        const uint32_t now = ls::tickMs();
        // Unsigned subtraction keeps the elapsed time correct across a wrap of the 32-bit tick;
        // the timeout needs more than 5000 ms without a keep-alive.
        if (now - w.lastKeepAlive > kKeepAliveTimeoutMs) {
            send(w.replyTo, Datagram(kLinkTimeout, 0, 1));
            clientGoneLocked(w);
            continue;
        }
        if (now - w.lastHeartbeat >= kHeartbeatPeriodMs) {
            w.lastHeartbeat = now;
            send(w.replyTo, Datagram(kHeartbeat, 0, 1));
            // Each heartbeat is followed by a full set of channel rows, so cell changes reach the
            // client within about 500 ms.
            sendRowsLocked(w);
        }
        // The tables are sent a second time, once only, 5000 ms after login.
        if (!w.tablesResent && now - w.loginTick >= kTablesAgainAfterLoginMs) {
            w.tablesResent = true;
            sendTablesLocked(w);
        }
    }
}

enum class BindResult { Bound, NoAddress, Failed };

BindResult bindSocket()
{
    WebMon &w = webmon();
    std::string address = w.configuredIp;
    // An empty configured IP means the host's first address; when the host has none yet, the
    // result is NoAddress so that a caller can retry.
    if (address.empty()) {
        address = hostFirstAddress();
        if (address.empty()) {
            return BindResult::NoAddress;
        }
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(w.configuredPort));
    if (inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) {
        return BindResult::Failed;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return BindResult::Failed;
    }
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
        const int error = errno;
        ::close(fd);
        // EADDRNOTAVAIL is the one bind error worth retrying, because the address may appear on
        // the host later; any other error is final.
        if (error == EADDRNOTAVAIL) {
            return BindResult::NoAddress; // WebMon/IP is not on this host (yet)
        }
        vbxLog(kLogError, "create udp socket(%s:%d) fail!", address.c_str(), w.configuredPort);
        return BindResult::Failed;
    }
    socklen_t length = sizeof local;
    // Reads back the port actually bound, which matters when the configured port is 0 and the
    // system picks one.
    getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length);
    w.boundPort.store(ntohs(local.sin_port));
    // fd is stored before the threads start, because the receiver polls it from its first pass.
    w.fd.store(fd);
    w.receiver = std::thread(receiverLoop);
    w.sender = std::thread(senderLoop);
    return BindResult::Bound;
}

void retryLoop()
{
    WebMon &w = webmon();
    while (!waitForStop(w, kRetryPeriodMs)) {
        // Retrying stops on success or on a hard failure; only NoAddress leads to another attempt
        // 4500 ms later.
        if (bindSocket() != BindResult::NoAddress) {
            return;
        }
    }
}

} // namespace

int webmonBoundPort()
{
    return webmon().boundPort.load();
}

void webmonConfigure(const LibConfig &config)
{
    WebMon &w = webmon();
    std::lock_guard guard(w.runLock);
    // The settings take effect on the next bind attempt, not on a socket that is already bound.
    w.configuredIp = config.webMonIp;
    w.configuredPort = config.webMonPort;
}

void webmonOnAudio(int channel, const uint8_t *alaw, size_t bytes)
{
    WebMon &w = webmon();
    // This is a lock-free first check on the boards' audio path; loggedIn is checked again under
    // the lock before replyTo is copied.
    if (!w.anyoneLoggedIn.load() || !w.listening[channel].load()) {
        return;
    }
    uint8_t datagram[kDatagramBytes] = {};
    wire::writeU32(datagram, kAudioMagic);
    wire::writeI32(datagram + 4, channel);
    // At most 160 audio bytes fit after the 8-byte header (magic, then channel); a shorter chunk
    // leaves the rest of the 168 bytes zero.
    std::memcpy(datagram + 8, alaw, std::min(bytes, kDatagramBytes - 8));
    sockaddr_in to{};
    {
        std::lock_guard guard(w.lock);
        if (!w.loggedIn) {
            return;
        }
        to = w.replyTo;
    }
    // The send happens after the lock is released, so audio never waits on a table update or a
    // pass of the sender.
    sendTo(to, datagram, sizeof datagram);
}

bool webmonListensTo(int channel)
{
    return channel >= 0 && channel < 240 && webmon().listening[channel].load() != 0;
}

void webmonOnBoardLoggedIn(int board)
{
    const int total = lib().channelCount.load();
    for (int channel = 0; channel < total; ++channel) {
        // After a board logs in, streams are requested again for every channel on it that the
        // client is still listening to.
        if (lib().channels[channel].board == board && webmonListensTo(channel)) {
            requestStream(channel, true);
        }
    }
}

void webmonStop()
{
    WebMon &w = webmon();
    {
        std::lock_guard guard(w.runLock);
        if (!w.started) {
            return;
        }
        w.stopping = true;
    }
    w.stopSignal.notify_all();
    // retry is joined first because its bindSocket can still be assigning receiver and sender;
    // once it has ended, both thread objects are final and can be joined.
    for (std::thread *thread : {&w.retry, &w.receiver, &w.sender}) {
        if (thread->joinable()) {
            thread->join();
        }
    }
    {
        // The exclusive hold waits for every send holding fdUse shared to finish before the socket
        // is closed.
        std::unique_lock use(w.fdUse);
        const int fd = w.fd.exchange(-1);
        if (fd >= 0) {
            ::close(fd);
        }
    }
    // Listening flags are cleared without stopping any streams; boundPort returns to 0.
    std::lock_guard guard(w.lock);
    w.loggedIn = false;
    w.anyoneLoggedIn.store(false);
    for (auto &flag : w.listening) {
        flag.store(0);
    }
    w.boundPort.store(0);
    // Both locks are held here, taken in the order lock then runLock.
    std::lock_guard runGuard(w.runLock);
    w.started = false;
    w.stopping = false;
}

} // namespace vbx::media

using namespace vbx;
using namespace vbx::media;

extern "C" {

int vbx_start_webmon(int start_code)
{
    // A wrong start code returns -100 and changes nothing; starting again after a successful start
    // returns 0 without doing anything.
    if (start_code != kWebMonStartCode) {
        return -100;
    }
    WebMon &w = webmon();
    {
        std::lock_guard guard(w.runLock);
        if (w.started) {
            return 0;
        }
        w.stopping = false;
    }
    // A hard bind failure returns -2 and leaves the service not started; a missing address still
    // counts as started, with the retry thread binding later.
    switch (bindSocket()) {
    case BindResult::Failed:
        return -2;
    case BindResult::NoAddress:
        vbxLog(kLogWarn, "vbx_start_webmon, cannt create socket and create a thread to continue.");
        w.retry = std::thread(retryLoop);
        break;
    case BindResult::Bound:
        break;
    }
    std::lock_guard guard(w.runLock);
    w.started = true;
    return 0;
}

int vbx_set_webmon_colcount(int count)
{
    if (count < 0) {
        return -1;
    }
    WebMon &w = webmon();
    std::lock_guard guard(w.lock);
    // Negative counts are rejected; counts above 15 are stored as 15.
    w.columnCount = std::min(count, kMaxColumns);
    return 0;
}

int vbx_set_webmon_colwidthalgin(int column, int width, int alignment)
{
    WebMon &w = webmon();
    std::lock_guard guard(w.lock);
    // A column must be below the current count, so vbx_set_webmon_colcount has to run before the
    // layout is set.
    if (column < 0 || column >= w.columnCount || column >= kMaxColumns || width < 0) {
        return -1;
    }
    w.layout[column] = ColumnLayout{width, alignment};
    return 0;
}

int vbx_set_webmon_colinfo(int channel, int column, const char *text)
{
    if (column < 0 || column >= kMaxColumns) {
        return -1;
    }
    if (!text) {
        return -2;
    }
    WebMon &w = webmon();
    std::lock_guard guard(w.lock);
    // Channel -1 sets a column title, 0 to 239 set a cell in that channel's row, and anything else
    // returns -3; at most 31 characters are kept.
    if (channel == -1) {
        copyText(w.titles[column], kTextBytes, text, kTextBytes - 1);
    } else if (channel >= 0 && channel < 240) {
        copyText(w.cells[channel][column], kTextBytes, text, kTextBytes - 1);
    } else {
        return -3;
    }
    return 0;
}

int vbx_set_webmon_usercount(int count)
{
    if (count < 0) {
        return -1;
    }
    WebMon &w = webmon();
    std::lock_guard guard(w.lock);
    w.userCount = std::min(count, kMaxUsers);
    return 0;
}

int vbx_set_webmon_username(int user, const char *name, int kind, int value_a, int value_b,
                            int reserved)
{
    (void)reserved;
    if (user < 0 || user >= kMaxUsers) {
        return -1;
    }
    if (!name) {
        return -2;
    }
    // Names longer than 58 characters are refused with -3 rather than cut short.
    if (strnlen(name, kMaxUserNameChars + 1) > kMaxUserNameChars) {
        return -3;
    }
    WebMon &w = webmon();
    std::lock_guard guard(w.lock);
    User &entry = w.users[user];
    std::memset(entry.name, 0, sizeof entry.name);
    copyText(entry.name, sizeof entry.name, name, kMaxUserNameChars);
    entry.kind = kind;
    entry.valueA = value_a;
    entry.valueB = value_b;
    // Kind 1 clears any rights set before for this user.
    if (kind == 1) {
        entry.rightsLength = 0;
        std::memset(entry.rights, 0, sizeof entry.rights);
    }
    return 0;
}

int vbx_set_webmon_userright(int user, const unsigned char *rights, int length)
{
    if (user < 0 || user >= kMaxUsers) {
        return -1;
    }
    if (!rights) {
        return -2;
    }
    WebMon &w = webmon();
    std::lock_guard guard(w.lock);
    User &entry = w.users[user];
    // The length is clamped to 0..140, and that many bytes are copied from rights.
    entry.rightsLength = std::clamp(length, 0, kMaxRightsBytes);
    std::memcpy(entry.rights, rights, static_cast<size_t>(entry.rightsLength));
    return 0;
}

int vbx_finish_webmon_userinfo(void)
{
    WebMon &w = webmon();
    std::lock_guard guard(w.lock);
    // Sends the user tables again only while a client is logged in; otherwise they go out with the
    // next login.
    if (w.loggedIn) {
        sendUsersLocked(w);
    }
    return 0;
}

int vbx_get_webmon_userlog(VBX_WEBMON_USERLOG *record)
{
    if (!record) {
        return -2;
    }
    WebMon &w = webmon();
    std::lock_guard guard(w.lock);
    // Returns -1 when the log is empty, otherwise copies out the oldest record and advances the
    // read index.
    if (w.userLogRead == w.userLogWrite) {
        return -1;
    }
    *record = w.userLog[w.userLogRead];
    w.userLogRead = (w.userLogRead + 1) % kUserLogSlots;
    return 0;
}

} // extern "C"
