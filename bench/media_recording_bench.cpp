// 240 lines recording at once: 30 emulated boxes on 127.0.0.1 stream 20 ms
// A-law packets in real time to a recording process (a child running the
// device library), which records every line to a file. Reports packets lost,
// the recording process's CPU seconds per second of audio per line, that
// figure against the raw cost of encoding the same audio with libgsm alone,
// and the recording process's peak memory.
#include "fake_box.h"
#include "g711.h"
#include "media_test_util.h"
#include "vbx_net.h"

extern "C" {
#include <gsm/gsm.h>
}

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
#include <string>
#include <thread>
#include <vector>

namespace {

using vbx::media::test::FakeBox;

constexpr int kBoxes = 30;
constexpr int kLinesPerBox = 8;
constexpr int kChannels = kBoxes * kLinesPerBox;

double processCpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::vector<std::string> fields;
    size_t at = close + 2;
    while (at < text.size()) {
        const size_t space = text.find(' ', at);
        fields.push_back(text.substr(at, space - at));
        if (space == std::string::npos) {
            break;
        }
        at = space + 1;
    }
    // Fields after ")": state is [0]; utime and stime are fields 14 and 15 of the line.
    const double ticks = std::stod(fields[11]) + std::stod(fields[12]);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// CPU seconds libgsm alone needs per second of the test audio (WAV49 framing).
double rawGsmCostPerSecond(const std::vector<int16_t> &audio)
{
    gsm encoder = gsm_create();
    int on = 1;
    gsm_option(encoder, GSM_OPT_WAV49, &on);
    gsm_byte frame[66];
    gsm_signal samples[160];
    const double start = threadCpuSeconds();
    double seconds = 0;
    while (threadCpuSeconds() - start < 2.0) {
        for (size_t at = 0; at + 320 <= audio.size(); at += 320) {
            std::memcpy(samples, audio.data() + at, sizeof samples);
            gsm_encode(encoder, samples, frame);
            std::memcpy(samples, audio.data() + at + 160, sizeof samples);
            gsm_encode(encoder, samples, frame + 32);
        }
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
    if (vbx_set_cfgfile(ini.c_str()) != 0 || vbx_init(0, VBX_INIT_MODE_RECORDER) != 0) {
        std::_Exit(2);
    }
    for (int channel = 0; channel < kChannels; ++channel) {
        vbx_open(channel);
    }
    int connected = 0;
    VBX_EVENT event;
    for (int waited = 0; connected < kBoxes && waited < 20000; waited += 10) {
        while (vbx_get_event_async(&event) == 0) {
            connected += event.code == VBXEV_NETDEV_CONNECTED ? 1 : 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (connected < kBoxes) {
        std::_Exit(3);
    }
    for (int channel = 0; channel < kChannels; ++channel) {
        const std::string file = folder + "/line" + std::to_string(channel) + ".wav";
        if (vbx_record_file_async(channel, file.c_str(), codec) != 0) {
            std::_Exit(4);
        }
    }
    char byte = 1;
    if (write(ready, &byte, 1) != 1 || read(control, &byte, 1) != 1) {
        std::_Exit(5);
    }
    for (int channel = 0; channel < kChannels; ++channel) {
        vbx_record_terminate_sync(channel);
    }
    vbx_release();
    std::_Exit(0);
}

struct Result {
    long packetsSent = 0;
    long packetsLost = 0;
    double cpuPerLineSecond = 0;
    long peakKilobytes = 0;
    size_t fifoFullLines = 0;
};

bool runOnce(int codec, int seconds, Result &result)
{
    const std::string folder =
        std::filesystem::temp_directory_path() / ("media_bench_" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder + "/LibLogs");

    vbx::media::initG711Tables();
    const auto linear = vbx::media::test::testSignal(8000 * 5);
    std::vector<uint8_t> alaw(linear.size());
    for (size_t i = 0; i < linear.size(); ++i) {
        alaw[i] = vbx::media::linearToAlaw(linear[i]);
    }
    std::vector<std::unique_ptr<FakeBox>> boxes;
    std::ofstream ini(folder + "/libvbx.ini");
    ini << "[LogInfo]\nLogLevel=alert\n[Network]\nConnMode=1\nCount=" << kBoxes << "\n";
    for (int b = 0; b < kBoxes; ++b) {
        boxes.push_back(std::make_unique<FakeBox>());
        for (int line = 0; line < kLinesPerBox; ++line) {
            boxes.back()->setSource(line, alaw);
        }
        ini << "IP" << b + 1 << "=127.0.0.1\nPort" << b + 1 << "=" << boxes.back()->port() << "\n";
    }
    ini << "[LocalIP]\nIP=127.0.0.1\nPort=0\n";
    ini.close();

    int readyPipe[2];
    int controlPipe[2];
    if (pipe(readyPipe) != 0 || pipe(controlPipe) != 0) {
        return false;
    }
    const pid_t child = fork();
    if (child == 0) {
        recordingProcess(folder + "/libvbx.ini", folder, codec, readyPipe[1], controlPipe[0]);
    }
    for (auto &box : boxes) {
        box->start();
    }
    char byte = 0;
    if (read(readyPipe[0], &byte, 1) != 1) {
        std::fprintf(stderr, "the recording process did not start\n");
        waitpid(child, nullptr, 0);
        return false;
    }
    const double cpuStart = processCpuSeconds(child);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double cpuEnd = processCpuSeconds(child);
    for (auto &box : boxes) {
        box->pause(true);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // let the recorders drain
    std::vector<long> sent(kChannels);
    for (int channel = 0; channel < kChannels; ++channel) {
        sent[channel] =
            static_cast<long>(boxes[channel / kLinesPerBox]->packetsSent(channel % kLinesPerBox));
    }
    byte = 1;
    if (write(controlPipe[1], &byte, 1) != 1) {
        return false;
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    for (auto &box : boxes) {
        box->stop();
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the recording process failed (%d)\n", status);
        return false;
    }

    const size_t header = codec == 7 ? 60 : 58;
    const size_t blockBytes = codec == 7 ? 65 : 320;
    for (int channel = 0; channel < kChannels; ++channel) {
        const auto size =
            std::filesystem::file_size(folder + "/line" + std::to_string(channel) + ".wav");
        const long recordedPackets = static_cast<long>((size - header) / blockBytes * 2);
        result.packetsSent += sent[channel];
        // A stop leaves at most one packet short of a block unrecorded.
        result.packetsLost += std::max(0L, sent[channel] - recordedPackets - 1);
    }
    for (const auto &entry : std::filesystem::directory_iterator(folder + "/LibLogs")) {
        std::ifstream log(entry.path());
        std::string line;
        while (std::getline(log, line)) {
            result.fifoFullLines += line.find("fifo is full") != std::string::npos ? 1 : 0;
        }
    }
    result.cpuPerLineSecond = (cpuEnd - cpuStart) / (static_cast<double>(kChannels) * seconds);
    result.peakKilobytes = usage.ru_maxrss;
    std::filesystem::remove_all(folder);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const auto audio = vbx::media::test::testSignal(8000 * 5);
    const double rawGsm = rawGsmCostPerSecond(audio);
    std::printf("raw libgsm: %.6f CPU s per second of audio (one line)\n", rawGsm);
    std::printf("%-6s %8s %6s %10s %14s %10s %10s\n", "codec", "packets", "lost", "fifo-full",
                "CPU s/line/s", "x libgsm", "peak MiB");
    for (const int codec : {7, 1}) {
        Result result;
        if (!runOnce(codec, seconds, result)) {
            return 1;
        }
        std::printf("%-6s %8ld %6ld %10zu %14.6f %10.2f %10.1f\n", codec == 7 ? "GSM" : "A-law",
                    result.packetsSent, result.packetsLost, result.fifoFullLines,
                    result.cpuPerLineSecond, result.cpuPerLineSecond / rawGsm,
                    static_cast<double>(result.peakKilobytes) / 1024.0);
    }
    return 0;
}
