// 240 lines recording at once: 30 emulated boxes on 127.0.0.1 stream 20 ms
// A-law packets in real time to a recording process (a child running the
// device library), which records every line to a file. Reports packets lost,
// the recording process's CPU seconds per second of audio per line, that
// figure against the raw cost of encoding the same audio with libgsm alone,
// and the recording process's peak memory.
//
// The boxes are the emulator vbxsim (playing a speech-like file on every line)
// or, with --boxes fake, emulated boxes inside this program that count every
// packet they send, so the packets missing from the files are counted exactly.
// With vbxsim the losses counted are the datagrams the kernel dropped on the
// recording process's sockets and the audio its rings had to drop.
#include "fake_box.h"
#include "g711.h"
#include "media_test_util.h"
#include "proc_stats.h"
#include "vbx_net.h"
#include "vbxsim_process.h"

extern "C" {
#include <gsm/gsm.h>
}

#include <sndfile.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using vbx::media::test::FakeBox;

// Channel c belongs to box c / 8 and is line c % 8 of that box; 30 × 8 gives 240 channels.
constexpr int kBoxes = 30;
constexpr int kLinesPerBox = 8;
constexpr int kChannels = kBoxes * kLinesPerBox;

// Counts only this thread's CPU time, so the libgsm baseline measures the encoder alone.
double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// CPU seconds libgsm alone needs per second of the test audio (WAV49 framing).
double rawGsmCostPerSecond(const std::vector<int16_t> &audio)
{
    // Encodes the audio again and again for at least 2 CPU seconds and divides the CPU used by the
    // seconds of audio encoded. With the 5 s signal (40000 samples) each pass is 125 blocks of 320
    // samples; 2.1 CPU s over 100 s of audio gives 0.021.
    gsm encoder = gsm_create();
    int on = 1;
    gsm_option(encoder, GSM_OPT_WAV49, &on);
    // With WAV49 each pair of 160-sample frames becomes one 65-byte block: the first encode fills
    // 32 bytes and the second writes from offset 32, so 66 bytes leave room for both.
    gsm_byte frame[66];
    gsm_signal samples[160];
    const double start = threadCpuSeconds();
    double seconds = 0;
    // The time is checked only after a whole pass, so the run can go somewhat past 2 s.
    while (threadCpuSeconds() - start < 2.0) {
        for (size_t at = 0; at + 320 <= audio.size(); at += 320) {
            std::memcpy(samples, audio.data() + at, sizeof samples);
            gsm_encode(encoder, samples, frame);
            std::memcpy(samples, audio.data() + at + 160, sizeof samples);
            gsm_encode(encoder, samples, frame + 32);
        }
        // Counts the whole signal each pass; samples after the last full 320 would be counted
        // without being encoded, though 40000 divides evenly.
        seconds += static_cast<double>(audio.size()) / 8000.0;
    }
    const double cost = (threadCpuSeconds() - start) / seconds;
    gsm_destroy(encoder);
    return cost;
}

// The recording process: records every channel until told to stop on `control`.
[[noreturn]] void recordingProcess(const std::string &ini, const std::string &folder, int codec,
                                   int ready, int control)
{
    // Runs in the forked child; each failing stage ends with its own status (2 to 5), which the
    // parent prints, and _Exit skips atexit handlers and static destructors inherited from the
    // parent.
    if (vbx_set_cfgfile(ini.c_str()) != 0 || vbx_init(0, VBX_INIT_MODE_RECORDER) != 0) {
        std::_Exit(2);
    }
    for (int channel = 0; channel < kChannels; ++channel) {
        vbx_open(channel);
    }
    int connected = 0;
    VBX_EVENT event;
    // Drains the library's events every 10 ms for at most 20 s (2000 rounds) and counts connect
    // events until there is one per box; a box reported twice would count twice.
    for (int waited = 0; connected < kBoxes && waited < 20000; waited += 10) {
        while (vbx_get_event_async(&event) == 0) {
            connected += event.code == VBXEV_NETDEV_CONNECTED ? 1 : 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (connected < kBoxes) {
        std::_Exit(3);
    }
    // One file per channel, line<N>.wav in the run's folder, in the codec chosen by main (7 or 1).
    for (int channel = 0; channel < kChannels; ++channel) {
        const std::string file = folder + "/line" + std::to_string(channel) + ".wav";
        if (vbx_record_file_async(channel, file.c_str(), codec) != 0) {
            std::_Exit(4);
        }
    }
    char byte = 1;
    // Tells the parent everything is recording, then blocks until it writes on the control pipe; a
    // read of 0 bytes (the parent closed the pipe) ends the child with status 5.
    if (write(ready, &byte, 1) != 1 || read(control, &byte, 1) != 1) {
        std::_Exit(5);
    }
    // Each recording is ended synchronously before the library is released, so the files are
    // complete when the parent measures their sizes.
    for (int channel = 0; channel < kChannels; ++channel) {
        vbx_record_terminate_sync(channel);
    }
    vbx_release();
    std::_Exit(0);
}

// Datagrams the kernel dropped on the UDP sockets of process `pid`.
long socketDrops(pid_t pid)
{
    std::set<std::string> inodes;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto &entry : std::filesystem::directory_iterator(fds)) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && target.rfind("socket:[", 0) == 0) {
            // Strips the "socket:[" prefix and the closing bracket: "socket:[4711]" (13
            // characters) gives substr(8, 4), "4711".
            inodes.insert(target.substr(8, target.size() - 9));
        }
    }
    long drops = 0;
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;) {
            words.push_back(word);
        }
        // A /proc/net/udp row has 13 fields: the inode is the tenth (index 9) and drops the last;
        // shorter rows are skipped.
        if (words.size() >= 13 && inodes.count(words[9]) != 0) {
            drops += std::stol(words.back());
        }
    }
    return drops;
}

// Figures of one codec's run; packetsLost is counted only with in-process boxes, and fifoFullLines
// counts library log lines that report a full ring.
struct Result {
    long packetsSent = 0; // counted by the boxes (--boxes fake only)
    long packetsLost = 0;
    long socketDrops = 0;
    double minRecordedSeconds = 0;
    double maxRecordedSeconds = 0;
    double cpuPerLineSecond = 0;
    long peakKilobytes = 0;
    size_t fifoFullLines = 0;
};

bool runOnce(int codec, int seconds, bool useVbxsim, Result &result)
{
    // A folder per process id, emptied first so files of an earlier run cannot be counted.
    const std::string folder =
        std::filesystem::temp_directory_path() / ("media_bench_" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder + "/LibLogs");

    vbx::media::initG711Tables();
    // Five seconds of test signal: written as 16-bit PCM for vbxsim to play, or converted to A-law
    // and streamed by the in-process boxes.
    const auto linear = vbx::media::test::testSignal(8000 * 5);
    std::vector<uint8_t> alaw(linear.size());
    for (size_t i = 0; i < linear.size(); ++i) {
        alaw[i] = vbx::media::linearToAlaw(linear[i]);
    }
    std::vector<int> ports;
    std::vector<std::unique_ptr<FakeBox>> boxes;
    vbxsim::testing::VbxSimProcess sim;
    if (useVbxsim) {
        const std::string speech = folder + "/speech.wav";
        SF_INFO info{};
        info.samplerate = 8000;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE *file = sf_open(speech.c_str(), SFM_WRITE, &info);
        if (!file) {
            return false;
        }
        sf_write_short(file, linear.data(), static_cast<sf_count_t>(linear.size()));
        sf_close(file);
        // Starts 30 boxes and has every line of every box ("*:*") loop the speech file.
        if (!sim.start({"--boxes", std::to_string(kBoxes)}) ||
            !sim.sendAndSync("*:* play " + speech + " loop")) {
            std::fprintf(stderr, "vbxsim did not start: %s\n", sim.error().c_str());
            return false;
        }
        // vbxsim numbers its boxes from 1; the in-process boxes are kept in a vector indexed from
        // 0, and in both cases ports[b] ends up as box b + 1 in the ini.
        for (int b = 1; b <= kBoxes; ++b) {
            ports.push_back(sim.port(b));
        }
    } else {
        for (int b = 0; b < kBoxes; ++b) {
            boxes.push_back(std::make_unique<FakeBox>());
            for (int line = 0; line < kLinesPerBox; ++line) {
                boxes.back()->setSource(line, alaw);
            }
            ports.push_back(boxes.back()->port());
        }
    }
    std::ofstream ini(folder + "/libvbx.ini");
    ini << "[LogInfo]\nLogLevel=alert\n[Network]\nConnMode=1\nCount=" << kBoxes << "\n";
    for (int b = 0; b < kBoxes; ++b) {
        ini << "IP" << b + 1 << "=127.0.0.1\nPort" << b + 1 << "=" << ports[static_cast<size_t>(b)]
            << "\n";
    }
    ini << "[LocalIP]\nIP=127.0.0.1\nPort=0\n";
    ini.close();

    int readyPipe[2];
    int controlPipe[2];
    if (pipe(readyPipe) != 0 || pipe(controlPipe) != 0) {
        return false;
    }
    // The child never returns from recordingProcess; only the parent goes past this point.
    const pid_t child = fork();
    if (child == 0) {
        recordingProcess(folder + "/libvbx.ini", folder, codec, readyPipe[1], controlPipe[0]);
    }
    // The in-process boxes are started after the fork, so their sending runs in this process only.
    for (auto &box : boxes) {
        box->start();
    }
    char byte = 0;
    // Blocks until the child reports it is recording; if the child exits first the read returns 0
    // and it is reaped.
    if (read(readyPipe[0], &byte, 1) != 1) {
        std::fprintf(stderr, "the recording process did not start\n");
        waitpid(child, nullptr, 0);
        return false;
    }
    // CPU is read from the child's ready signal to the end of the sleep, so connecting and opening
    // the files are not counted.
    const double cpuStart = bench::processCpuSeconds(child);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double cpuEnd = bench::processCpuSeconds(child);
    // Pausing first stops the send counters, so the counts read below do not move after the 500 ms
    // drain.
    for (auto &box : boxes) {
        box->pause(true);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // let the recorders drain
    std::vector<long> sent(kChannels);
    for (int channel = 0; channel < kChannels && !boxes.empty(); ++channel) {
        sent[channel] =
            static_cast<long>(boxes[channel / kLinesPerBox]->packetsSent(channel % kLinesPerBox));
    }
    // Read while the child is still alive, since its /proc fd entries disappear when it exits.
    result.socketDrops = socketDrops(child);
    byte = 1;
    if (write(controlPipe[1], &byte, 1) != 1) {
        return false;
    }
    int status = 0;
    rusage usage{};
    // wait4 also returns the child's resource use; ru_maxrss is its peak resident size in
    // kilobytes on Linux.
    wait4(child, &status, 0, &usage);
    for (auto &box : boxes) {
        box->stop();
    }
    sim.stop();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the recording process failed (%d)\n", status);
        return false;
    }

    // Both formats hold 2 packets per block: GSM packs 320 samples into 65 bytes after a 60-byte
    // header, A-law 320 one-byte samples after 58. For a 60 s GSM recording, 60 + 1500 × 65 =
    // 97560 bytes gives 1500 blocks, 3000 packets, 60.00 s.
    const size_t header = codec == 7 ? 60 : 58;
    const size_t blockBytes = codec == 7 ? 65 : 320;
    for (int channel = 0; channel < kChannels; ++channel) {
        const auto size =
            std::filesystem::file_size(folder + "/line" + std::to_string(channel) + ".wav");
        const long recordedPackets = static_cast<long>((size - header) / blockBytes * 2);
        const double recordedSeconds = static_cast<double>(recordedPackets) * 0.02;
        // The minimum starts from channel 0's value instead of the default 0.
        result.minRecordedSeconds =
            channel == 0 ? recordedSeconds : std::min(result.minRecordedSeconds, recordedSeconds);
        result.maxRecordedSeconds = std::max(result.maxRecordedSeconds, recordedSeconds);
        if (!boxes.empty()) {
            result.packetsSent += sent[channel];
            // A stop leaves at most one packet short of a block unrecorded.
            result.packetsLost += std::max(0L, sent[channel] - recordedPackets - 1);
        }
    }
    // Every library log in LibLogs is scanned for lines reporting a full ring.
    for (const auto &entry : std::filesystem::directory_iterator(folder + "/LibLogs")) {
        std::ifstream log(entry.path());
        std::string line;
        while (std::getline(log, line)) {
            result.fifoFullLines += line.find("fifo is full") != std::string::npos ? 1 : 0;
        }
    }
    // CPU per second of audio per line: 12 CPU s over 60 s of 240 lines (14400 line-seconds) gives
    // 0.000833.
    result.cpuPerLineSecond = (cpuEnd - cpuStart) / (static_cast<double>(kChannels) * seconds);
    result.peakKilobytes = usage.ru_maxrss;
    std::filesystem::remove_all(folder);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    int seconds = 60;
    bool useVbxsim = true;
    // "--boxes" takes the next argument; any other argument is read as the seconds, and a
    // non-numeric value gives 0, which the check below rejects.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--boxes" && i + 1 < argc) {
            useVbxsim = std::string(argv[++i]) != "fake";
        } else {
            seconds = std::atoi(argv[i]);
        }
    }
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: media_recording_bench [seconds=60] [--boxes vbxsim|fake]\n");
        return 2;
    }
    // The same test signal that runOnce streams, so the baseline encodes the same audio the
    // recorder receives.
    const auto audio = vbx::media::test::testSignal(8000 * 5);
    const double rawGsm = rawGsmCostPerSecond(audio);
    std::printf("boxes: %s; %d s per codec\n",
                useVbxsim ? "vbxsim" : "in-process, counting packets", seconds);
    std::printf("raw libgsm: %.6f CPU s per second of audio (one line)\n", rawGsm);
    std::printf("%-6s %8s %6s %6s %10s %12s %14s %10s %10s\n", "codec", "packets", "lost", "drops",
                "fifo-full", "recorded s", "CPU s/line/s", "x libgsm", "peak MiB");
    // GSM runs first, then A-law, each for the full time; the first failed run ends the program
    // with status 1.
    for (const int codec : {7, 1}) {
        Result result;
        if (!runOnce(codec, seconds, useVbxsim, result)) {
            return 1;
        }
        // With vbxsim the packets sent are not counted, so both columns print "-".
        const std::string packets = useVbxsim ? "-" : std::to_string(result.packetsSent);
        const std::string lost = useVbxsim ? "-" : std::to_string(result.packetsLost);
        char recorded[32];
        std::snprintf(recorded, sizeof recorded, "%.2f-%.2f", result.minRecordedSeconds,
                      result.maxRecordedSeconds);
        // "x libgsm" divides the recorder's CPU per line-second by the raw encoder's cost per
        // second of audio; the peak is converted from kilobytes to MiB.
        std::printf("%-6s %8s %6s %6ld %10zu %12s %14.6f %10.2f %10.1f\n",
                    codec == 7 ? "GSM" : "A-law", packets.c_str(), lost.c_str(), result.socketDrops,
                    result.fifoFullLines, recorded, result.cpuPerLineSecond,
                    result.cpuPerLineSecond / rawGsm,
                    static_cast<double>(result.peakKilobytes) / 1024.0);
    }
    return 0;
}
