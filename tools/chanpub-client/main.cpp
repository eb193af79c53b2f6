// chanpub-client: a desktop client on the command line. Attaches to a channel
// of the recorder's channel-state server, keeps the attachment alive with
// heartbeats, prints every datagram the server sends with a time stamp, and
// sends the commands typed on standard input (see client_commands.h).
#include "client_commands.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
namespace wire = chanpub::wire;

// Interval used once a login has been sent. --heartbeat-ms can change it, and 0 disables
// heartbeats.
constexpr int kDefaultHeartbeatMs = 2000;

void usage(FILE *to)
{
    std::fputs("usage: chanpub-client [--heartbeat-ms N] HOST:PORT\n"
               "Reads commands from standard input:\n"
               "  login CHAN [CODE] | logout | start CHAN | stop CHAN\n"
               "  details CHAN [caller=NUM] [callee=NUM] [note=TEXT...]\n"
               "  details-stop CHAN [...] | heartbeat | wait MS | quit\n"
               "Channels are 0-based. Heartbeats go out every N ms (default 2000) once a\n"
               "login was sent; 0 turns them off.\n",
               to);
}

// Stamps each line with local wall-clock time to the millisecond ("HH:MM:SS.mmm text"). The flush
// makes each line reach a reader on a pipe at once.
void printStamped(const std::string &text)
{
    timeval now{};
    gettimeofday(&now, nullptr);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    std::printf("%02d:%02d:%02d.%03ld %s\n", local.tm_hour, local.tm_min, local.tm_sec,
                long(now.tv_usec / 1000), text.c_str());
    std::fflush(stdout);
}

// Splits at the last colon and rejects an empty host or port. Lookup is IPv4 only, and the first
// address found is used.
bool resolve(const std::string &hostPort, sockaddr_in &out)
{
    const std::size_t colon = hostPort.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == hostPort.size()) {
        return false;
    }
    const std::string host = hostPort.substr(0, colon);
    const std::string port = hostPort.substr(colon + 1);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) {
        return false;
    }
    std::memcpy(&out, found->ai_addr, sizeof out);
    freeaddrinfo(found);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    int heartbeatMs = kDefaultHeartbeatMs;
    std::string server;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            usage(stdout);
            return 0;
        }
        // If the flag has no value after it, this test fails and the leading "-" sends it to the
        // usage error.
        if (arg == "--heartbeat-ms" && i + 1 < argc) {
            char *end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || value < 0 || value > 60000) {
                std::fprintf(stderr, "chanpub-client: --heartbeat-ms takes 0 to 60000\n");
                return 2;
            }
            heartbeatMs = int(value);
        } else if (server.empty() && !arg.starts_with("-")) {
            server = arg;
        } else {
            usage(stderr);
            return 2;
        }
    }
    sockaddr_in to{};
    if (server.empty() || !resolve(server, to)) {
        std::fprintf(stderr, "chanpub-client: give the server as HOST:PORT (IPv4)\n");
        return 2;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        std::perror("chanpub-client: socket");
        return 1;
    }
    // A failed send is reported and the loop carries on.
    auto send = [&](const wire::Datagram &d) {
        if (sendto(fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to) <
            0) {
            std::fprintf(stderr, "chanpub-client: send failed: %s\n", std::strerror(errno));
        }
    };

    // nextSeq numbers command datagrams. Heartbeats start with the first login sent. resumeInput
    // holds back input during a wait.
    int32_t nextSeq = 1;
    bool heartbeating = false;
    bool inputOpen = true;
    Clock::time_point nextHeartbeat = Clock::now();
    Clock::time_point resumeInput = Clock::now();
    std::string pending;

    // The loop also runs while a wait is pending, so "wait" at the end of input keeps the process
    // alive and heartbeating until the wait ends.
    while (inputOpen || !pending.empty() || Clock::now() < resumeInput) {
        const auto now = Clock::now();
        if (heartbeating && now >= nextHeartbeat) {
            send(wire::makeDatagram(wire::kRequestMagic, wire::kHeartbeat));
            nextHeartbeat = now + std::chrono::milliseconds(heartbeatMs);
        }
        const bool readInput = inputOpen && now >= resumeInput;
        // poll wakes for the next heartbeat or after one second. During a wait it also wakes when
        // the wait ends, if that comes sooner.
        auto until = heartbeating ? nextHeartbeat : now + std::chrono::seconds(1);
        if (!readInput && resumeInput < until) {
            until = resumeInput;
        }
        // An overdue deadline gives a negative span, which is clamped to a zero-time poll.
        const int timeoutMs = int(std::max<int64_t>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count()));
        // Standard input is watched only when it may be read. With a count of 1, poll ignores the
        // second entry.
        pollfd fds[2] = {{fd, POLLIN, 0}, {STDIN_FILENO, short(readInput ? POLLIN : 0), 0}};
        if (poll(fds, readInput ? 2 : 1, timeoutMs) < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::perror("chanpub-client: poll");
            return 1;
        }
        if (fds[0].revents & POLLIN) {
            uint8_t buffer[wire::kDatagramSize + 1];
            // The buffer is one byte larger than a datagram, and MSG_TRUNC makes n the real
            // length, so an oversized datagram is reported by its size. MSG_DONTWAIT keeps a
            // spurious wake from blocking.
            const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_TRUNC | MSG_DONTWAIT);
            if (n >= 0) {
                // MSG_TRUNC gives the true length; only a 276-byte datagram is read.
                printStamped(chanpub_client::describeReply(buffer, std::size_t(n)));
            }
        }
        // POLLHUP is included so the end of piped input is seen. A read of 0 or an error closes
        // input.
        if (readInput && (fds[1].revents & (POLLIN | POLLHUP))) {
            char chunk[512];
            const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
            if (n <= 0) {
                inputOpen = false;
            } else {
                pending.append(chunk, std::size_t(n));
            }
        }
        // Lines are taken one by one, so a wait holds back the lines after it.
        std::size_t eol;
        // The clock is checked per line, so a wait parsed here stops the loop before the next
        // line.
        while (Clock::now() >= resumeInput && (eol = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, eol);
            pending.erase(0, eol + 1);
            chanpub_client::Command command;
            std::string error;
            if (!chanpub_client::parseCommand(line, nextSeq, command, error)) {
                std::fprintf(stderr, "chanpub-client: %s\n", error.c_str());
                continue;
            }
            // quit exits at once, dropping any lines still pending.
            if (command.kind == chanpub_client::Command::kQuit) {
                close(fd);
                return 0;
            }
            if (command.kind == chanpub_client::Command::kWait) {
                resumeInput = Clock::now() + std::chrono::milliseconds(command.waitMs);
            } else if (command.kind == chanpub_client::Command::kSend) {
                send(command.datagram);
                // Heartbeats are armed by the first login sent, whatever the reply. Nothing here
                // turns them off again.
                if (command.datagram[wire::kOffType] == wire::kLogin && heartbeatMs > 0 &&
                    !heartbeating) {
                    heartbeating = true;
                    nextHeartbeat = Clock::now() + std::chrono::milliseconds(heartbeatMs);
                }
            }
        }
        // Adds the missing newline, so the last line is parsed on the next pass. The loop
        // condition keeps running while `pending` is non-empty.
        if (!inputOpen && pending.find('\n') == std::string::npos && !pending.empty()) {
            pending += '\n'; // a last line without its newline
        }
    }
    close(fd);
    return 0;
}
