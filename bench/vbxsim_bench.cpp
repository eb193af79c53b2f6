// The box emulator streaming every line at once: vbxsim with 30 boxes of 8 lines
// on 127.0.0.1, every line streaming generated speech to one PC socket. Reports
// the packets received against those due at real-time pace, the spread of the
// packets' arrival times, and vbxsim's CPU share.
#include "vbxsim_process.h"
#include "wire_format.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace vbx::wire;
using Clock = std::chrono::steady_clock;

namespace {

// Reads /proc/<pid>/stat and returns the process's user plus system CPU time in seconds. The
// command name may contain spaces and parentheses, so parsing starts after the last ')'. Returns 0
// when fewer than 13 fields follow, as for an empty or unreadable file.
double cpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command name, which ends with the last ')'.
    const size_t close = text.rfind(')');
    std::vector<std::string> fields;
    // Skips the ')' and the space after it, so fields[0] is the state field.
    size_t pos = close + 2;
    while (pos < text.size()) {
        const size_t space = text.find(' ', pos);
        fields.push_back(text.substr(pos, space - pos));
        pos = space == std::string::npos ? text.size() : space + 1;
    }
    if (fields.size() < 13) {
        return 0;
    }
    // fields[11] and fields[12] are stat fields 14 and 15, utime and stime, counted in clock ticks
    // and divided by _SC_CLK_TCK below.
    const double ticks = std::atof(fields[11].c_str()) + std::atof(fields[12].c_str());
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Nearest-rank percentile on a sorted copy: the index p * size is truncated and clamped to the
// last element, so with 200 gaps 0.5 picks index 100, 0.99 index 198 and 1.0 the largest.
double percentile(std::vector<double> v, double p)
{
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

} // namespace

int main(int argc, char **argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    const int boxes = argc > 2 ? std::atoi(argv[2]) : 30;
    // Anything non-positive or unparsable for seconds, or a box count outside 1..240, prints the
    // usage and exits with 2.
    if (seconds <= 0 || boxes < 1 || boxes > 240) {
        std::fprintf(stderr, "usage: vbxsim_bench [seconds=20] [boxes=30]\n");
        return 2;
    }
    vbxsim::testing::VbxSimProcess sim;
    if (!sim.start({"--boxes", std::to_string(boxes)})) {
        std::fprintf(stderr, "vbxsim_bench: %s\n", sim.error().c_str());
        return 1;
    }
    sim.sendAndSync("*:* speech");

    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // A 16 MiB receive buffer absorbs bursts from all lines while the loop does its bookkeeping;
    // the call is unchecked and the kernel may grant less.
    int buffer = 16 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    sockaddr_in me{};
    me.sin_family = AF_INET;
    me.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose; getsockname reads the chosen port back so it can be named in
    // the stream commands.
    bind(fd, reinterpret_cast<sockaddr *>(&me), sizeof me);
    socklen_t len = sizeof me;
    getsockname(fd, reinterpret_cast<sockaddr *>(&me), &len);
    const int myPort = ntohs(me.sin_port);

    // Sends from the same socket, so replies and audio arrive on fd.
    auto send = [&](int port, const Command &cmd) {
        std::array<uint8_t, kCommandSize> buf;
        packCommand(cmd, buf);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(static_cast<uint16_t>(port));
        sendto(fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    };
    const int lines = boxes * 8;
    for (const auto &box : sim.boxes()) {
        // Each box gets a login before its eight stream requests, all naming myPort as the audio
        // destination.
        send(box.port, makeLogin({1, 500, 30000, "quorv", "quorv"}));
        for (uint8_t line = 0; line < 8; ++line) {
            send(box.port, makeStreamCommand(true, line, myPort));
        }
    }

    // Packets per line; arrival gaps of line 0 of every box.
    std::vector<long> packets(static_cast<size_t>(lines), 0);
    std::vector<double> gapsMs;
    std::vector<Clock::time_point> lastArrival(static_cast<size_t>(boxes));
    long datagrams = 0;
    // The first second is warm-up: counters collected before warmEnd are reset when measuring
    // starts.
    const Clock::time_point warmEnd = Clock::now() + std::chrono::seconds(1);
    const double cpuStart = cpuSeconds(sim.pid());
    Clock::time_point start = warmEnd;
    bool measuring = false;
    std::array<uint8_t, kMaxDatagramSize> buf;
    sockaddr_in from{};
    for (;;) {
        const Clock::time_point now = Clock::now();
        // The switch happens on the first pass at or after warmEnd; lastArrival is kept, so the
        // first measured gap may span the boundary.
        if (!measuring && now >= warmEnd) {
            measuring = true;
            start = now;
            std::fill(packets.begin(), packets.end(), 0);
            gapsMs.clear();
            datagrams = 0;
        }
        // The 50 ms poll time-out keeps this check running when no datagram arrives, so the loop
        // stops at most about 50 ms late.
        if (measuring && now - start >= std::chrono::duration<double>(seconds)) {
            break;
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) != 1) {
            continue;
        }
        socklen_t fromLen = sizeof from;
        const ssize_t n =
            recvfrom(fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr *>(&from), &fromLen);
        const Clock::time_point arrived = Clock::now();
        // The box is found by matching the sender's port; box indexes are 1-based. An unknown
        // sender leaves -1, so its records are skipped but the datagram is still counted.
        int box = -1;
        for (const auto &b : sim.boxes()) {
            if (b.port == ntohs(from.sin_port)) {
                box = b.index - 1;
            }
        }
        ++datagrams;
        // A datagram carries recordCount(n) records of kRecordSize bytes, each unpacked on its
        // own.
        for (size_t i = 0; i < recordCount(static_cast<size_t>(n)); ++i) {
            AudioPacket pkt;
            if (box < 0 ||
                !unpackAudio(std::span<const uint8_t>(buf).subspan(i * kRecordSize, kRecordSize),
                             pkt) ||
                pkt.line < 0 || pkt.line > 7) {
                continue;
            }
            ++packets[static_cast<size_t>(box * 8 + pkt.line)];
            if (pkt.line == 0) {
                auto &last = lastArrival[static_cast<size_t>(box)];
                if (last.time_since_epoch().count() != 0 && measuring) {
                    gapsMs.push_back(
                        std::chrono::duration<double, std::milli>(arrived - last).count());
                }
                last = arrived;
            }
        }
    }
    // Measured rather than taken from seconds, since the loop overshoots slightly.
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = cpuSeconds(sim.pid()) - cpuStart;
    sim.stop();
    close(fd);

    long total = 0;
    long fewest = packets.empty() ? 0 : packets[0];
    for (long n : packets) {
        total += n;
        fewest = std::min(fewest, n);
    }
    // Packets one line should deliver at real-time pace: 20 s gives 20000 / kAudioPacketMs.
    // Multiplying by lines and dividing by elapsed gives the due rate printed next.
    const double due = elapsed * 1000.0 / kAudioPacketMs;
    std::printf("vbxsim_bench: %d boxes, %d lines streaming for %.1f s\n", boxes, lines, elapsed);
    std::printf("  audio packets per second     %.0f (due at real-time pace: %.0f)\n",
                static_cast<double>(total) / elapsed, due * lines / elapsed);
    std::printf("  packets per line             %.1f on average, %ld at least (due: %.0f)\n",
                static_cast<double>(total) / lines, fewest, due);
    std::printf("  datagrams per second         %.0f\n", static_cast<double>(datagrams) / elapsed);
    std::printf("  a line's packet spacing      median %.1f ms, 99th percentile %.1f ms, "
                "largest %.1f ms\n",
                percentile(gapsMs, 0.5), percentile(gapsMs, 0.99), percentile(gapsMs, 1.0));
    // CPU seconds used by vbxsim per wall-clock second, shown as a share of one core.
    std::printf("  vbxsim CPU                   %.1f %% of one core (%.3f CPU s per s)\n",
                100.0 * cpu / elapsed, cpu / elapsed);
    return 0;
}
