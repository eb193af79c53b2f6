/*
 * Opens the UDP sockets, runs the threads that receive datagrams, send queued commands and
 * supervise the boards, and tears all of them down again. One Network object holds the descriptors
 * and thread list under `lock`, while `stopping` with `stopLock` and `stopSignal` wakes every
 * sleeping loop at once. beginNetwork creates the command rings and request store, starts the
 * resolver and calls startNetwork; while the local address is missing, a retry thread calls
 * startNetwork again every 4.5 s. endNetwork moves connected boards to the lost state so the
 * supervisor queues logouts, waits for the sender, then stops and joins every thread before
 * closing the sockets and freeing the rings.
 */
#include "network.h"

#include "command_queue.h"
#include "conn_requests.h"
#include "host_resolver.h"
#include "lib_log.h"
#include "lib_state.h"
#include "message_handler.h"
#include "supervisor.h"
#include "tick.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vbx {
namespace {

// Consecutive ports tried for each board in ConnMode 1 before the start fails with NoSocket.
constexpr int kPortsToProbe = 30;
// Also bounds how long a receive loop takes to notice `stopping`, since it only checks between
// polls.
constexpr int kPollTimeoutMs = 50;
constexpr uint32_t kSenderPeriodMs = 30;
constexpr uint32_t kReceiveErrorPauseMs = 30;
constexpr uint32_t kRetryPeriodMs = 4500;
constexpr uint32_t kLogoutDrainMs = 200;

struct Network {
    std::mutex lock; // guards the descriptors and the thread list
    int sharedFd = -1;
    // Indexed by board number; -1 means no socket is open for that board.
    int boardFds[kMaxBoards];
    std::vector<std::thread> threads;
    // Kept apart from `threads` so endNetwork can join it before taking the thread list: a start
    // attempt it is running may still add threads.
    std::thread retry;
    // Read by the loops without `stopLock`, but written under it so a waiter in pause cannot miss
    // the notify.
    std::atomic<bool> stopping{false};
    std::mutex stopLock;
    std::condition_variable stopSignal;

    Network() { std::fill(std::begin(boardFds), std::end(boardFds), -1); }
};

Network &net()
{
    // Allocated once and never deleted, so the object stays valid at exit whatever the order of
    // static destruction.
    static Network &instance = *new Network;
    return instance;
}

// Sleeps `ms` unless the network is being stopped; false once it is.
bool pause(uint32_t ms)
{
    Network &n = net();
    std::unique_lock<std::mutex> guard(n.stopLock);
    // wait_for returns true only when the predicate holds, i.e. `stopping` is set; a plain
    // time-out yields false, which is inverted to "keep going".
    return !n.stopSignal.wait_for(guard, std::chrono::milliseconds(ms),
                                  [&] { return n.stopping.load(); });
}

// A UDP socket bound to address:port, or -1 with the reason in `error`
// (EADDRNOTAVAIL: the address is not on this host).
int openSocket(const std::string &address, int port, int *boundPort, int *error)
{
    *error = EINVAL;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // An out-of-range port or text that is not a dotted IPv4 address fails here with EINVAL,
    // before any socket exists; port 0 is accepted and lets the kernel pick one.
    if (port < 0 || port > 65535 || inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1)
        return -1;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    // No SO_REUSEADDR: probing relies on a taken port refusing the bind.
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        *error = errno;
        close(fd);
        return -1;
    }
    socklen_t length = sizeof addr;
    // Reads back the real port, which differs from `port` only when 0 was asked.
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &length);
    *boundPort = ntohs(addr.sin_port);
    return fd;
}

// Waits for a datagram; returns its full length (which may exceed the buffer),
// 0 on a time-out, -1 on an error.
ssize_t receive(int fd, uint8_t *buffer, size_t size, sockaddr_in *from)
{
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, kPollTimeoutMs);
    if (ready <= 0)
        return ready < 0 && errno != EINTR ? -1 : 0;
    socklen_t fromLength = sizeof *from;
    // MSG_TRUNC makes the result the datagram's full length even when it was cut to `size`, so
    // callers must clamp it.
    return recvfrom(fd, buffer, size, MSG_TRUNC, reinterpret_cast<sockaddr *>(from), &fromLength);
}

void boardReceiveLoop(int board, int fd)
{
    uint8_t buffer[wire::kMaxDatagramSize];
    while (!net().stopping.load()) {
        sockaddr_in from{};
        const ssize_t n = receive(fd, buffer, sizeof buffer, &from);
        // A receive error pauses before retrying so a failing socket does not spin; the pause ends
        // early once stopping.
        if (n < 0) {
            pause(kReceiveErrorPauseMs);
            continue;
        }
        if (n > 0)
            handleBoardDatagram(board, buffer, std::min<size_t>(n, sizeof buffer), ls::tickMs());
    }
}

void sharedReceiveLoop(int fd)
{
    uint8_t buffer[wire::kMaxDatagramSize];
    while (!net().stopping.load()) {
        sockaddr_in from{};
        const ssize_t n = receive(fd, buffer, sizeof buffer, &from);
        if (n < 0) {
            pause(kReceiveErrorPauseMs);
            continue;
        }
        if (n == 0)
            continue;
        // The sender's address as text, which handleSharedDatagram matches against each board's
        // destination.
        char address[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, address, sizeof address);
        handleSharedDatagram(buffer, std::min<size_t>(n, sizeof buffer), address,
                             ntohs(from.sin_port), ls::tickMs());
    }
}

void sendCommands()
{
    Library &l = lib();
    Network &n = net();
    const int count = l.boardCount.load();
    for (int b = 0; b < count; ++b) {
        Board &board = l.boards[b];
        int fd;
        {
            std::lock_guard<std::mutex> guard(n.lock);
            // Read under `lock` because startNetwork and endNetwork replace and close these
            // descriptors.
            fd = l.config.connMode == 2 ? n.sharedFd : n.boardFds[b];
        }
        // At most kMaxCommandsPerPass commands per board per pass; the rest wait for the next 30
        // ms pass.
        for (int i = 0; i < kMaxCommandsPerPass; ++i) {
            uint8_t datagram[wire::kCommandSize];
            if (!takeCommand(b, datagram))
                break;
            // A command naming a channel above 7 is already off the queue and is dropped without
            // sending.
            if (datagram[wire::command_offset::kChannel] > 7)
                continue;
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(static_cast<uint16_t>(board.destPort.load()));
            bool addressed;
            {
                std::lock_guard<std::mutex> guard(board.lock);
                // A destination that inet_pton rejects leaves the command unsent and logged; it is
                // not requeued.
                addressed = inet_pton(AF_INET, board.destAddr, &to.sin_addr) == 1;
            }
            if (fd < 0 || !addressed ||
                sendto(fd, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr *>(&to),
                       sizeof to) != static_cast<ssize_t>(sizeof datagram))
                vbxLog(kLogDebug, "board%d send pc command fail!\n", b + 1);
        }
    }
}

void senderLoop()
{
    // Sends every 30 ms until stopping, when pause returns false.
    while (pause(kSenderPeriodMs))
        sendCommands();
}

void supervisorLoop()
{
    while (pause(kSupervisorPeriodMs))
        supervisorPass(ls::tickMs());
}

bool waitsForAddress(NetStartResult result)
{
    // The only results worth retrying: both mean the address may still appear on this host.
    return result == NetStartResult::NoNetwork || result == NetStartResult::AddressAbsent;
}

void retryLoop()
{
    for (;;) {
        // Waits first, since beginNetwork has just made a failed attempt.
        if (!pause(kRetryPeriodMs))
            return;
        const NetStartResult result = startNetwork();
        if (result == NetStartResult::Started)
            vbxLog(kLogNotice, "network started after waiting for the local address");
        // Stops after success and after NoSocket, which is not retried.
        if (!waitsForAddress(result))
            return;
    }
}

// The caller must hold `n.lock`.
void closeAllLocked(Network &n)
{
    if (n.sharedFd >= 0)
        close(n.sharedFd);
    n.sharedFd = -1;
    for (int &fd : n.boardFds) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
}

} // namespace

std::string hostFirstAddress()
{
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    std::string result;
    for (const ifaddrs *entry = list; entry && result.empty(); entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET ||
            !(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        const auto *in = reinterpret_cast<const sockaddr_in *>(entry->ifa_addr);
        const uint32_t host = ntohl(in->sin_addr.s_addr);
        if (host == 0 || (host >> 24) == 127)
            continue; // all of 127/8 is loopback, 0.0.0.0 is no address
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        result = text;
    }
    freeifaddrs(list);
    return result;
}

NetStartResult startNetwork()
{
    Library &l = lib();
    Network &n = net();
    const LibConfig &config = l.config;
    std::string bindAddress = config.localIp;
    // An empty LocalIP means the first usable host address; with none, the retry thread waits for
    // one.
    if (bindAddress.empty()) {
        bindAddress = hostFirstAddress();
        if (bindAddress.empty())
            return NetStartResult::NoNetwork;
    }
    const int count = l.boardCount.load();

    // Held through thread creation, so endNetwork cannot swap the thread list out in the middle of
    // a start.
    std::lock_guard<std::mutex> guard(n.lock);
    // A retry attempt that begins after endNetwork set `stopping` opens nothing.
    if (n.stopping.load())
        return NetStartResult::NoSocket;
    int error = 0;
    if (config.connMode == 2) {
        int port = 0;
        n.sharedFd = openSocket(bindAddress, config.localPort, &port, &error);
        if (n.sharedFd < 0 && error == EADDRNOTAVAIL)
            return NetStartResult::AddressAbsent;
        if (n.sharedFd < 0) {
            vbxLog(kLogError, "create udp socket(%s:%d) fail!", bindAddress.c_str(),
                   config.localPort);
            return NetStartResult::NoSocket;
        }
        // Every board shares the one socket, so each reports the same bound port.
        for (int b = 0; b < count; ++b)
            l.boards[b].localPort.store(port);
    } else {
        // Example: Port 5000 with 5000 taken gives board 1 port 5001, and board 2 starts probing
        // at 5002.
        int next = config.localPort;
        for (int b = 0; b < count; ++b) {
            int bound = -1;
            for (int tried = 0; tried < kPortsToProbe && n.boardFds[b] < 0; ++tried, ++next) {
                n.boardFds[b] = openSocket(bindAddress, next, &bound, &error);
                if (n.boardFds[b] < 0 && error == EADDRNOTAVAIL) {
                    // Closes the sockets of earlier boards too, so the next attempt starts with
                    // none open.
                    closeAllLocked(n); // no port will do until the address is there
                    return NetStartResult::AddressAbsent;
                }
            }
            if (n.boardFds[b] < 0) {
                vbxLog(kLogError, "create udp socket(%s:%d) fail!", bindAddress.c_str(), next);
                closeAllLocked(n);
                return NetStartResult::NoSocket;
            }
            l.boards[b].localPort.store(bound);
            next = bound + 1;
        }
    }

    if (config.connMode == 2) {
        for (int b = 0; b < count; ++b) {
            Board &board = l.boards[b];
            {
                std::lock_guard<std::mutex> boardGuard(board.lock);
                // A cleared destination keeps commands from going out until a connection request
                // names the board's sender.
                std::memset(board.destAddr, 0, sizeof board.destAddr);
            }
            board.state.store(kBoardAwaitingRequest);
        }
        n.threads.emplace_back(sharedReceiveLoop, n.sharedFd);
    } else {
        for (int b = 0; b < count; ++b) {
            // ConnMode 1 boards start by resolving their host, each with its own receive thread.
            l.boards[b].state.store(kBoardResolving);
            n.threads.emplace_back(boardReceiveLoop, b, n.boardFds[b]);
        }
    }
    n.threads.emplace_back(senderLoop);
    n.threads.emplace_back(supervisorLoop);
    return NetStartResult::Started;
}

int beginNetwork()
{
    Network &n = net();
    // Cleared so a start after an earlier endNetwork does not stop at once.
    n.stopping.store(false);
    if (!createCommandRings() || !createConnRequestStore())
        return -2;
    startResolver();
    switch (startNetwork()) {
    case NetStartResult::Started:
        return 0;
    case NetStartResult::NoSocket:
        return -2;
    case NetStartResult::AddressAbsent:
        vbxLog(kLogWarn, "local address %s is not on this host yet, trying again every 4.5 s",
               lib().config.localIp.c_str());
        [[fallthrough]];
    case NetStartResult::NoNetwork:
        // Init still reports success while the retry thread waits for the address.
        n.retry = std::thread(retryLoop);
        return 0;
    }
    // Not reached for the listed results.
    return -2;
}

void endNetwork()
{
    Library &l = lib();
    Network &n = net();
    bool anyConnected = false;
    const int count = l.boardCount.load();
    for (int b = 0; b < count; ++b) {
        int expected = kBoardConnected;
        // Only connected boards are switched, so only they get a logout queued by the supervisor's
        // lost-state handling.
        if (l.boards[b].state.compare_exchange_strong(expected, kBoardLost))
            anyConnected = true;
    }
    if (anyConnected) // the supervisor queues the logouts, the sender sends them
        ls::sleepMs(kLogoutDrainMs);
    {
        // Set under stopLock so a loop between its predicate check and its wait cannot miss the
        // notify.
        std::lock_guard<std::mutex> guard(n.stopLock);
        n.stopping.store(true);
    }
    n.stopSignal.notify_all();
    // Joined before the swap so threads a late start attempt added are in the list that gets
    // joined.
    if (n.retry.joinable())
        n.retry.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> guard(n.lock);
        // Swapped out and joined without holding `lock`, since sendCommands takes `lock` and would
        // block a join made under it.
        threads.swap(n.threads);
    }
    for (std::thread &thread : threads)
        thread.join();
    stopResolver(); // after the supervisor, its only client
    {
        std::lock_guard<std::mutex> guard(n.lock);
        // Closed only after every thread has ended, so no loop uses a closed descriptor.
        closeAllLocked(n);
    }
    freeCommandRings();
    freeConnRequestStore();
}

int boundLocalPort(int board)
{
    return validBoard(board) ? lib().boards[board].localPort.load() : 0;
}

} // namespace vbx
