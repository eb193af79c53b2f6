#include "udp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>

namespace chanpub {

uint32_t tickNow()
{
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

namespace {

// A thread's finished signal; set at construction, like the library's signals
// before any thread ran.
class Signal {
public:
    void set(bool value)
    {
        {
            std::lock_guard lock(mutex_);
            set_ = value;
        }
        cv_.notify_all();
    }
    // Waits until set; forever when timeoutMs < 0. True when set.
    bool wait(int timeoutMs)
    {
        std::unique_lock lock(mutex_);
        if (timeoutMs < 0) {
            cv_.wait(lock, [&] { return set_; });
            return true;
        }
        return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return set_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool set_ = true;
};

} // namespace

// What the two threads share. They each hold a reference, so a thread left
// behind by a short stop never touches freed memory; the socket closes when the
// last holder lets go.
struct UdpServer::Run {
    std::shared_ptr<Core> core;
    int fd = -1;
    std::atomic<bool> running{false};
    Signal receiverFinished;
    Signal senderFinished;
    // Lets a stop cut the sender's 30 ms sleep short.
    std::mutex wakeMutex;
    std::condition_variable wake;

    ~Run()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }

    void receiveLoop();
    void sendLoop();
    void sendOne(const OutgoingDatagram &out);
};

void UdpServer::Run::receiveLoop()
{
    // One byte more than a datagram is not needed: MSG_TRUNC reports the true
    // length, so a 277-byte datagram is told from a 276-byte one.
    wire::Datagram buffer;
    while (running.load(std::memory_order_acquire)) {
        pollfd pfd{fd, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, kPollIntervalMs);
        if (ready <= 0) {
            continue;
        }
        // Take what has arrived, a bounded batch per wake-up so a flood cannot
        // keep the loop from seeing a stop.
        for (int i = 0; i < kReceivesPerWake && running.load(std::memory_order_acquire); ++i) {
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t n = ::recvfrom(fd, buffer.data(), buffer.size(), MSG_TRUNC | MSG_DONTWAIT,
                                         reinterpret_cast<sockaddr *>(&from), &fromLength);
            if (n < 0) {
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    std::unique_lock lock(wakeMutex);
                    wake.wait_for(lock, std::chrono::milliseconds(kPollIntervalMs),
                                  [&] { return !running.load(std::memory_order_acquire); });
                }
                break;
            }
            if (static_cast<std::size_t>(n) != wire::kDatagramSize) {
                continue;
            }
            char address[kAddressSize] = {};
            ::inet_ntop(AF_INET, &from.sin_addr, address, sizeof address);
            core->dispatch(buffer.data(), wire::kDatagramSize, address, ntohs(from.sin_port),
                           tickNow());
        }
    }
    receiverFinished.set(true);
}

void UdpServer::Run::sendOne(const OutgoingDatagram &out)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(out.port));
    if (::inet_pton(AF_INET, out.address, &to.sin_addr) != 1) {
        return;
    }
    // Send errors are ignored: the datagram is lost, the next status follows.
    (void)::sendto(fd, out.datagram.data(), out.datagram.size(), MSG_DONTWAIT,
                   reinterpret_cast<const sockaddr *>(&to), sizeof to);
}

void UdpServer::Run::sendLoop()
{
    int scanCycle = 0;
    int statusCycle = 0;
    OutgoingDatagram out;
    while (running.load(std::memory_order_acquire)) {
        for (int i = 0; i < kSendsPerCycle && core->popOutgoing(out); ++i) {
            sendOne(out);
        }
        if (++scanCycle == kTimeoutScanCycles) {
            scanCycle = 0;
            core->timeoutScan(tickNow());
        }
        if (++statusCycle == kStatusCycles) {
            statusCycle = 0;
            core->statusBroadcast();
        }
        std::unique_lock lock(wakeMutex);
        wake.wait_for(lock, std::chrono::milliseconds(kPollIntervalMs),
                      [&] { return !running.load(std::memory_order_acquire); });
    }
    senderFinished.set(true);
}

UdpServer::UdpServer(std::shared_ptr<Core> core) : core_(std::move(core)) {}

UdpServer::~UdpServer()
{
    stop(false);
}

int32_t UdpServer::start(const char *address, int32_t port)
{
    if (run_ || port < 0 || port > 65535) {
        return -1;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (address != nullptr && address[0] != '\0' &&
        ::inet_pton(AF_INET, address, &local.sin_addr) != 1) {
        return -1;
    }
    auto run = std::make_shared<Run>();
    run->core = core_;
    run->fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (run->fd < 0 ||
        ::bind(run->fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
        return -1;
    }
    // The default buffer holds fewer datagrams than a full table of clients
    // sends in one heartbeat round; a burst must not be dropped by the kernel
    // while this thread waits for a core. Capped by the system's maximum.
    const int receiveBuffer = kReceiveBufferBytes;
    ::setsockopt(run->fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in bound{};
    socklen_t boundLength = sizeof bound;
    ::getsockname(run->fd, reinterpret_cast<sockaddr *>(&bound), &boundLength);
    boundPort_ = ntohs(bound.sin_port);

    run->running.store(true, std::memory_order_release);
    run->receiverFinished.set(false);
    run->senderFinished.set(false);
    try {
        receiver_ = std::thread([run] { run->receiveLoop(); });
        sender_ = std::thread([run] { run->sendLoop(); });
    } catch (const std::system_error &) {
        // No thread to be had: undo what started and report the failure.
        run->running.store(false, std::memory_order_release);
        if (receiver_.joinable()) {
            receiver_.join();
        }
        return -1;
    }
    run_ = std::move(run);
    return 0;
}

void UdpServer::stop(bool waitForever)
{
    if (!run_) {
        return;
    }
    {
        std::lock_guard lock(run_->wakeMutex);
        run_->running.store(false, std::memory_order_release);
    }
    run_->wake.notify_all();
    const int waitMs = waitForever ? -1 : kShortStopWaitMs;
    auto finish = [waitMs](std::thread &thread, Signal &finished) {
        if (finished.wait(waitMs)) {
            thread.join();
        } else {
            thread.detach();
        }
    };
    finish(receiver_, run_->receiverFinished);
    finish(sender_, run_->senderFinished);
    run_.reset();
}

} // namespace chanpub
