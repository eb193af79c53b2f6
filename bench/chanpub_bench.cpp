// Channel-state server under its full client table: 200 clients on 127.0.0.1
// log in, heartbeat every 2 s and, in the load phases, send commands. The
// clients run in a child process so the host process's CPU time is the
// library's threads plus the host draining events every 50 ms, as the recorder
// does. Reports reply latency (median, 99th percentile) and host CPU per second.
//
//   chanpub_bench [--clients N] [idle-seconds] [load-seconds] [commands-per-second...]
#include "chanpub.h"
#include "library.h"
#include "wire.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace wire = chanpub::wire;
using Clock = std::chrono::steady_clock;

// This is the upper bound for --clients, and clientCount defaults to it.
constexpr int kMaxClients = 200;
int clientCount = kMaxClients;
constexpr int kHeartbeatMs = 2000;
constexpr int kHostTickMs = 50;
// This must stay below the phase length, or a load phase sends no commands at all.
constexpr double kReplyGraceMs = 2500;

double cpuSeconds()
{
    // Measures user plus system CPU time of this process only. RUSAGE_SELF excludes the forked
    // client process, which keeps the host measurement separate.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double msSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

struct Percentiles {
    double median = 0;
    double p99 = 0;
    std::size_t count = 0;
};

// Takes the vector by value, so sorting leaves the caller's samples alone. The median is the upper
// middle value for an even count; for 200 samples the 99th percentile is index min(199, 198) =
// 198.
Percentiles percentiles(std::vector<double> v)
{
    Percentiles p;
    p.count = v.size();
    if (v.empty()) {
        return p;
    }
    std::sort(v.begin(), v.end());
    p.median = v[v.size() / 2];
    p.p99 = v[std::min(v.size() - 1, v.size() * 99 / 100)];
    return p;
}

// The child: every client on its own socket, one poll loop. Writes one line per
// phase to `report`: "name count median p99 lost".
class Clients {
public:
    explicit Clients(uint16_t serverPort)
    {
        server_.sin_family = AF_INET;
        server_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        server_.sin_port = htons(serverPort);
        for (int i = 0; i < clientCount; ++i) {
            // Creates one UDP socket per client, bound to loopback on port 0 so the system picks
            // the port and each client sends from its own port.
            const int fd = socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local);
            fds_.push_back({fd, POLLIN, 0});
        }
        // For each client, keeps the pending requests as (sequence, send time) pairs and the time
        // of its next heartbeat.
        sentAt_.assign(clientCount, {});
        nextHeartbeat_.assign(clientCount, Clock::now());
    }

    void send(int client, const wire::Datagram &d)
    {
        sendto(fds_[client].fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr *>(&server_),
               sizeof server_);
    }

    // Runs for `ms`; `commandsPerSecond` commands spread over the clients; the
    // latency of each login reply and command ack goes to `latencies`.
    void run(double ms, double commandsPerSecond, bool login, std::vector<double> &latencies,
             int &lost)
    {
        const auto start = Clock::now();
        // Each client logs in as the channel equal to its index. The login stays pending under
        // sequence 0, the value its reply is matched by.
        if (login) {
            for (int i = 0; i < clientCount; ++i) {
                wire::Datagram d = wire::makeDatagram(wire::kRequestMagic, wire::kLogin);
                wire::putI32(d.data() + wire::kOffChan, i);
                sentAt_[i].push_back({0, Clock::now()});
                send(i, d);
                nextHeartbeat_[i] = Clock::now() + std::chrono::milliseconds(kHeartbeatMs);
            }
        }
        double commandsDue = 0;
        auto last = Clock::now();
        int next = 0;
        while (msSince(start) < ms) {
            const auto now = Clock::now();
            // Accumulates fractional commands: at 20 per second and a 2 ms pass, 0.04 is added, so
            // one command goes out about every 25 passes.
            commandsDue += commandsPerSecond * std::chrono::duration<double>(now - last).count();
            last = now;
            // The last seconds of a phase only collect replies still on their way,
            // so what stays unanswered was lost.
            if (msSince(start) > ms - kReplyGraceMs) {
                commandsDue = 0;
            }
            // Commands go round-robin over the clients, each naming its own channel, with a
            // sequence number that keeps rising across phases.
            while (commandsDue >= 1) {
                commandsDue -= 1;
                wire::Datagram d = wire::makeDatagram(wire::kRequestMagic, wire::kCommand);
                wire::putI32(d.data() + wire::kOffChan, next);
                wire::putI32(d.data() + wire::kOffSeq, ++seq_);
                sentAt_[next].push_back({seq_, now});
                send(next, d);
                next = (next + 1) % clientCount;
            }
            // Each client heartbeats on its own 2 s schedule, which the login restarts.
            for (int i = 0; i < clientCount; ++i) {
                if (now >= nextHeartbeat_[i]) {
                    send(i, wire::makeDatagram(wire::kRequestMagic, wire::kHeartbeat));
                    nextHeartbeat_[i] = now + std::chrono::milliseconds(kHeartbeatMs);
                }
            }
            // The 2 ms wait keeps send timing fine-grained; when there is no data or an error, the
            // loop goes back to sending.
            if (poll(fds_.data(), fds_.size(), 2) <= 0) {
                continue;
            }
            for (int i = 0; i < clientCount; ++i) {
                if (!(fds_[i].revents & POLLIN)) {
                    continue;
                }
                uint8_t buffer[wire::kDatagramSize];
                // Drains the socket without blocking. Only full-size datagrams are read as
                // messages, and a shorter one or an empty socket ends the drain.
                while (recv(fds_[i].fd, buffer, sizeof buffer, MSG_DONTWAIT) ==
                       ssize_t(sizeof buffer)) {
                    const uint8_t type = buffer[wire::kOffType];
                    if (type == wire::kHeartbeatTimeout) {
                        // This count is kept over the whole run and never reset, so each phase
                        // reports the running total.
                        ++timeouts_;
                    }
                    if (type != wire::kLoginReply && type != wire::kCommandAck) {
                        continue;
                    }
                    // A reply is matched to the pending request with the same sequence, which is 0
                    // for a login; a reply with no match is ignored.
                    const int32_t seq =
                        type == wire::kLoginReply ? 0 : wire::getI32(buffer + wire::kOffSeq);
                    auto &pending = sentAt_[i];
                    for (auto it = pending.begin(); it != pending.end(); ++it) {
                        if (it->first == seq) {
                            latencies.push_back(
                                std::chrono::duration<double, std::milli>(Clock::now() - it->second)
                                    .count());
                            pending.erase(it);
                            break;
                        }
                    }
                }
            }
        }
        // Anything still pending was never answered. Clearing it also means late replies arriving
        // in the next phase find no match.
        lost = 0;
        for (auto &pending : sentAt_) {
            lost += int(pending.size());
            pending.clear();
        }
    }

    int timeouts() const { return timeouts_; }

private:
    sockaddr_in server_{};
    std::vector<pollfd> fds_;
    std::vector<std::vector<std::pair<int32_t, Clock::time_point>>> sentAt_;
    std::vector<Clock::time_point> nextHeartbeat_;
    int32_t seq_ = 0;
    int timeouts_ = 0;
};

// The host: drains events and messages like the recorder's timer while the
// children run; returns CPU seconds used over `ms`.
double hostFor(double ms)
{
    const double cpuStart = cpuSeconds();
    const auto start = Clock::now();
    while (msSince(start) < ms) {
        chanpub_event ev;
        // Handles at most ten events per tick, fetching the message data for message events, then
        // sleeps 50 ms.
        for (int i = 0; i < 10 && chanpub_get_event_async(&ev) == 0; ++i) {
            if (ev.type == CHANPUB_EV_MSG) {
                chanpub_msg msg;
                chanpub_get_msg_data(&msg);
            }
        }
        usleep(kHostTickMs * 1000);
    }
    return cpuSeconds() - cpuStart;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<double> numbers;
    for (int i = 1; i < argc; ++i) {
        // Arguments other than --clients N are read as numbers in order: idle seconds, load
        // seconds, then one command rate per load phase.
        if (std::strcmp(argv[i], "--clients") == 0 && i + 1 < argc) {
            clientCount = std::atoi(argv[++i]);
        } else {
            numbers.push_back(std::atof(argv[i]));
        }
    }
    if (clientCount < 1 || clientCount > kMaxClients) {
        std::fprintf(stderr, "chanpub_bench: --clients takes 1 to %d\n", kMaxClients);
        return 2;
    }
    const double idleSeconds = numbers.size() > 0 ? numbers[0] : 10;
    const double loadSeconds = numbers.size() > 1 ? numbers[1] : 10;
    std::vector<double> loads(numbers.size() > 2 ? numbers.begin() + 2 : numbers.end(),
                              numbers.end());
    if (loads.empty()) {
        // Without rates, two load phases run, at 20 and at 100 commands per second.
        loads = {20, 100};
    }

    // Port 0 lets the server take a free port, which serverPort reads back.
    if (chanpub_init(0) != 0 || chanpub_set_chancount(clientCount, 1) != 0 ||
        chanpub_startudpserver("127.0.0.1", 0) != 0) {
        std::fprintf(stderr, "chanpub_bench: the server did not start\n");
        return 1;
    }
    for (int i = 0; i < clientCount; ++i) {
        // Gives every channel a state before the clients start; the last argument alternates
        // between 0 and 1.
        chanpub_set_chanst(i, 5, i & 1);
    }
    const uint16_t port = chanpub::serverPort();

    // Phases: login and idle, then one load phase per rate.
    std::vector<double> phaseMs = {idleSeconds * 1000};
    for (std::size_t i = 0; i < loads.size(); ++i) {
        phaseMs.push_back(loadSeconds * 1000);
    }

    // The child writes one report line per phase into this pipe. The parent reads each line after
    // running its host loop for the same phase length, so the two sides move through the phases
    // together.
    int report[2];
    if (pipe(report) != 0) {
        return 1;
    }
    // After fork only the forking thread exists in the child, so the server's threads stay in the
    // parent and the child uses plain sockets.
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        Clients clients(port);
        for (std::size_t phase = 0; phase < phaseMs.size(); ++phase) {
            std::vector<double> latencies;
            int lost = 0;
            clients.run(phaseMs[phase], phase == 0 ? 0 : loads[phase - 1], phase == 0, latencies,
                        lost);
            const Percentiles p = percentiles(latencies);
            char line[160];
            const int n = std::snprintf(line, sizeof line, "%zu %.2f %.2f %d %d\n", p.count,
                                        p.median, p.p99, lost, clients.timeouts());
            if (write(report[1], line, std::size_t(n)) != n) {
                // _exit leaves without running the exit handlers or destructors inherited from the
                // parent.
                _exit(1);
            }
        }
        _exit(0);
    }
    close(report[1]);

    std::printf("chanpub_bench: %d clients, heartbeat every %d ms, host drains every %d ms\n",
                clientCount, kHeartbeatMs, kHostTickMs);
    FILE *lines = fdopen(report[0], "r");
    for (std::size_t phase = 0; phase < phaseMs.size(); ++phase) {
        const double cpu = hostFor(phaseMs[phase]);
        std::size_t count = 0;
        double median = 0;
        double p99 = 0;
        int lost = 0;
        int timeouts = 0;
        // Blocks until the child finishes this phase; a missing or malformed line means the child
        // failed.
        if (std::fscanf(lines, "%zu %lf %lf %d %d", &count, &median, &p99, &lost, &timeouts) != 5) {
            std::fprintf(stderr, "chanpub_bench: the clients did not report\n");
            return 1;
        }
        const std::string name = phase == 0
                                     ? "login + idle"
                                     : "load " + std::to_string(int(loads[phase - 1])) + " cmd/s";
        // Host CPU is shown as milliseconds per second: 0.3 s used over a 10 s phase gives 30
        // ms/s.
        std::printf("%-18s replies %6zu  median %7.2f ms  p99 %7.2f ms  unanswered %5d  "
                    "time-outs %d  host CPU %6.2f ms/s\n",
                    name.c_str(), count, median, p99, lost, timeouts,
                    cpu * 1000.0 / (phaseMs[phase] / 1000.0));
    }
    // Reaps the child, which exits after its last report, before releasing the library.
    waitpid(child, nullptr, 0);
    chanpub_release();
    return 0;
}
