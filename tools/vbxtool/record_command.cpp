/*
 * Runs the record and monitor commands. Each one parses its words into options and starts the
 * device library in recorder mode, first pointing it at any given libvbx.ini. It then opens the
 * requested channels against the count the library reports and starts recording or listening
 * asynchronously. Finally it polls every 20 ms until SIGINT or SIGTERM, the --seconds limit, or,
 * for recording, the end of every recording. The signal handlers only set an atomic flag that the
 * polling loop reads, and each path that calls vbx_init ends in vbx_release, a failed init
 * included.
 */
#include "record_command.h"

#include "vbx_net.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

namespace vbxtool {

const char kRecordUsage[] =
    R"(Usage: vbxtool record [OPTIONS] CHANNEL...

Records the given channels (numbers as the library counts them, from 0) to
files line<N>.wav (or line<N>.vox with --raw) until Ctrl-C or --seconds.

Options:
  --config FILE   libvbx.ini naming the boxes (default: beside the library)
  --codec NAME    pcm16, alaw (default), ulaw, msadpcm, gsm, or oki (--raw only)
  --agc           automatic gain control
  --gain DB       gain in dB (default 0)
  --raw           headerless files
  --seconds N     stop after N seconds
  --out DIR       folder of the files (default: the current folder)
)";

const char kMonitorUsage[] =
    R"(Usage: vbxtool monitor [OPTIONS] CHANNEL

Listens in on one channel through the sound device named in libvbx.ini
([Monitor] SoundDevice, default "default") until Ctrl-C or --seconds.

Options:
  --config FILE   libvbx.ini naming the boxes (default: beside the library)
  --seconds N     stop after N seconds
)";

namespace {

struct CodecName {
    const char *name;
    int codec;
};
// Lookup compares whole, case-sensitive names, so "ALAW" is rejected as an unknown codec.
constexpr CodecName kCodecs[] = {{"pcm16", VBX_CODEC_PCM16},      {"alaw", VBX_CODEC_ALAW},
                                 {"ulaw", VBX_CODEC_ULAW},        {"oki", VBX_CODEC_OKI_ADPCM},
                                 {"msadpcm", VBX_CODEC_MS_ADPCM}, {"gsm", VBX_CODEC_GSM610}};

// Set by the signal handler and read by waitUntilDone on the main thread. installInterruptHandler
// clears it before each wait.
std::atomic<bool> g_interrupted{false};

// C linkage for the function handed to std::signal; it does nothing but the flag store.
extern "C" void onInterrupt(int)
{
    g_interrupted.store(true);
}

// Accepts only text that strtod consumes to the end and whose value lies in [min, max]. For
// example, "12" passes for 0..239, "12x" stops at 'x' and fails, empty text fails, and "nan" fails
// both comparisons. out is written even when false is returned.
bool parseNumber(const std::string &text, double min, double max, double &out)
{
    char *end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && out >= min && out <= max;
}

bool parseChannel(const std::string &text, int &out, std::string &error)
{
    double value = 0;
    // The cast test demands a whole number: "3.0" yields channel 3, while "3.5" passes the range
    // check but is rejected because 3.5 != 3.
    if (!parseNumber(text, 0, 239, value) || value != static_cast<int>(value)) {
        error = "not a channel number (0..239): " + text;
        return false;
    }
    out = static_cast<int>(value);
    return true;
}

// Takes the value of an option, or sets the error.
bool optionValue(const std::vector<std::string> &args, size_t &i, std::string &value,
                 std::string &error)
{
    // i indexes the option word and is advanced onto its value, so the caller's loop skips it. The
    // value may itself start with '-', so "--out --raw" takes "--raw" as the folder.
    if (i + 1 >= args.size()) {
        error = "missing value after " + args[i];
        return false;
    }
    value = args[++i];
    return true;
}

const char *initError(int result)
{
    // Any nonzero result other than these three reads as an unknown failure.
    switch (result) {
    case -1:
        return "the event queue could not be created";
    case -2:
        return "no UDP socket could be bound (LocalIP in libvbx.ini)";
    case -3:
        return "the configuration names no channels (Network Count in libvbx.ini)";
    default:
        return "unknown failure";
    }
}

// Starts the library; false with a message printed.
bool startLibrary(const std::string &config)
{
    // An empty config leaves the library on its default file. A named one is checked with stat
    // first, so a wrong path is reported with the system's error text before the library is
    // touched.
    if (!config.empty()) {
        struct stat info {};
        if (::stat(config.c_str(), &info) != 0) {
            std::fprintf(stderr, "vbxtool: cannot read %s: %s\n", config.c_str(),
                         std::strerror(errno));
            return false;
        }
        vbx_set_cfgfile(config.c_str());
    }
    const int result = vbx_init(0, VBX_INIT_MODE_RECORDER);
    if (result != 0) {
        std::fprintf(stderr, "vbxtool: the device library did not start: %s\n", initError(result));
        // Released after a failed init too, so a false return needs no cleanup by the caller.
        vbx_release();
        return false;
    }
    return true;
}

void installInterruptHandler()
{
    // Clearing first keeps an earlier interrupt from ending this wait at once. Both commands
    // install the handlers only after their channels are started.
    g_interrupted.store(false);
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
}

// Waits for Ctrl-C, the duration, or (for recordings) every recording's end.
template <typename Done> void waitUntilDone(double seconds, Done allEnded)
{
    // Checks the flag and the predicate before the deadline, then sleeps 20 ms, and seconds <= 0
    // disables the deadline. With seconds 1.5 the loop runs about 75 times.
    const auto start = std::chrono::steady_clock::now();
    while (!g_interrupted.load() && !allEnded()) {
        if (seconds > 0 &&
            std::chrono::steady_clock::now() - start >= std::chrono::duration<double>(seconds)) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace

std::optional<RecordOptions> parseRecordOptions(const std::vector<std::string> &args,
                                                std::string &error)
{
    RecordOptions options;
    int codec = VBX_CODEC_ALAW;
    bool agc = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        std::string value;
        // Only these five options consume the next word; --agc and --raw take none. A repeated
        // option keeps its last value, while channel words accumulate, duplicates included.
        if (arg == "--config" || arg == "--out" || arg == "--codec" || arg == "--gain" ||
            arg == "--seconds") {
            if (!optionValue(args, i, value, error)) {
                return std::nullopt;
            }
        }
        if (arg == "--config") {
            options.config = value;
        } else if (arg == "--out") {
            options.folder = value;
        } else if (arg == "--codec") {
            const auto *found = std::find_if(std::begin(kCodecs), std::end(kCodecs),
                                             [&](const CodecName &c) { return value == c.name; });
            if (found == std::end(kCodecs)) {
                error = "unknown codec " + value + " (pcm16, alaw, ulaw, msadpcm, gsm, oki)";
                return std::nullopt;
            }
            codec = found->codec;
        } else if (arg == "--gain") {
            double db = 0;
            if (!parseNumber(value, -60, 60, db)) {
                error = "gain must be a number of dB in -60..60: " + value;
                return std::nullopt;
            }
            options.gainDb = static_cast<float>(db);
        } else if (arg == "--seconds") {
            // Allows 1 ms up to a week (604800 s). 0 is refused here, so the "until Ctrl-C" value
            // 0 only comes from leaving --seconds out.
            if (!parseNumber(value, 0.001, 86400.0 * 7, options.seconds)) {
                error = "seconds must be a positive number: " + value;
                return std::nullopt;
            }
        } else if (arg == "--agc") {
            agc = true;
        } else if (arg == "--raw") {
            options.raw = true;
        } else if (!arg.empty() && arg[0] == '-') {
            error = "unknown option " + arg;
            return std::nullopt;
        } else {
            int channel = 0;
            if (!parseChannel(arg, channel, error)) {
                return std::nullopt;
            }
            options.channels.push_back(channel);
        }
    }
    if (options.channels.empty()) {
        error = "name at least one channel to record";
        return std::nullopt;
    }
    // Checked after the loop so --raw may come before or after --codec oki.
    if (codec == VBX_CODEC_OKI_ADPCM && !options.raw) {
        error = "OKI ADPCM has no WAV layout: add --raw";
        return std::nullopt;
    }
    // This one value goes to whichever record call runs; the struct's default mode is always
    // replaced here.
    options.mode = codec | (agc ? VBX_RECMODE_AGC : 0);
    return options;
}

std::optional<MonitorOptions> parseMonitorOptions(const std::vector<std::string> &args,
                                                  std::string &error)
{
    MonitorOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        std::string value;
        if (arg == "--config" || arg == "--seconds") {
            if (!optionValue(args, i, value, error)) {
                return std::nullopt;
            }
        }
        if (arg == "--config") {
            options.config = value;
        } else if (arg == "--seconds") {
            if (!parseNumber(value, 0.001, 86400.0 * 7, options.seconds)) {
                error = "seconds must be a positive number: " + value;
                return std::nullopt;
            }
        } else if (!arg.empty() && arg[0] == '-') {
            error = "unknown option " + arg;
            return std::nullopt;
        } else if (options.channel >= 0) {
            error = "listen in on one channel at a time";
            return std::nullopt;
        } else if (!parseChannel(arg, options.channel, error)) {
            return std::nullopt;
        }
    }
    if (options.channel < 0) {
        error = "name the channel to listen to";
        return std::nullopt;
    }
    return options;
}

int runRecordCommand(const std::vector<std::string> &args)
{
    std::string error;
    const auto options = parseRecordOptions(args, error);
    if (!options) {
        std::fprintf(stderr, "vbxtool record: %s\n\n%s", error.c_str(), kRecordUsage);
        return 2;
    }
    std::error_code folderError;
    // Checked before the library starts, so a bad --out fails without contacting the boxes. The
    // error_code overload turns a filesystem error into "not a folder" instead of throwing.
    if (!std::filesystem::is_directory(options->folder, folderError)) {
        std::fprintf(stderr, "vbxtool record: %s is not a folder\n", options->folder.c_str());
        return 1;
    }
    if (!startLibrary(options->config)) {
        return 1;
    }
    const int channelCount = vbx_get_ch_num();
    std::vector<int> recording;
    int failures = 0;
    for (const int channel : options->channels) {
        // vbx_open must hand back the same number. A failed channel is counted and skipped; the
        // rest still record, but the exit code becomes 1.
        if (channel >= channelCount || vbx_open(channel) != channel) {
            std::fprintf(stderr,
                         "vbxtool record: channel %d does not exist (the boxes have %d channels)\n",
                         channel, channelCount);
            ++failures;
            continue;
        }
        vbx_record_set_gain(channel, options->gainDb);
        // With --out /data, channel 3 and no --raw this builds /data/line3.wav; with --raw it
        // builds /data/line3.vox.
        const std::string file =
            (std::filesystem::path(options->folder) /
             ("line" + std::to_string(channel) + (options->raw ? ".vox" : ".wav")))
                .string();
        const int result = options->raw
                               ? vbx_record_voxfile_async(channel, file.c_str(), options->mode)
                               : vbx_record_file_async(channel, file.c_str(), options->mode);
        if (result != 0) {
            std::fprintf(
                stderr,
                "vbxtool record: channel %d: cannot record to %s (see LibLogs for the reason)\n",
                channel, file.c_str());
            ++failures;
            continue;
        }
        std::printf("recording channel %d to %s\n", channel, file.c_str());
        recording.push_back(channel);
    }
    // Redirected stdout is fully buffered, so the flush lets a reader see the start lines while
    // recording runs.
    std::fflush(stdout);
    // When no channel started the wait is skipped. Because the parser demands a channel, failures
    // is then above 0 and the command exits 1.
    if (!recording.empty()) {
        installInterruptHandler();
        // Ends the wait once no started channel reports record state 2.
        waitUntilDone(options->seconds, [&] {
            for (const int channel : recording) {
                if (vbx_record_state(channel) == 2) {
                    return false;
                }
            }
            return true;
        });
        for (const int channel : recording) {
            vbx_record_terminate_sync(channel);
        }
        VBX_EVENT event;
        // Drains the queued events until vbx_get_event_async returns nonzero. Only record-end
        // events with the maximum-length reason are printed; the others are discarded.
        while (vbx_get_event_async(&event) == 0) {
            if (event.code == VBXEV_RECORDEND && event.param1 == VBX_RECEND_MAXLENGTH) {
                std::printf("channel %d reached its maximum length\n", event.channel);
            }
        }
        std::printf("stopped\n");
    }
    vbx_release();
    return failures == 0 ? 0 : 1;
}

int runMonitorCommand(const std::vector<std::string> &args)
{
    std::string error;
    const auto options = parseMonitorOptions(args, error);
    if (!options) {
        std::fprintf(stderr, "vbxtool monitor: %s\n\n%s", error.c_str(), kMonitorUsage);
        return 2;
    }
    if (!startLibrary(options->config)) {
        return 1;
    }
    const int channelCount = vbx_get_ch_num();
    if (options->channel >= channelCount || vbx_open(options->channel) != options->channel) {
        std::fprintf(stderr,
                     "vbxtool monitor: channel %d does not exist (the boxes have %d channels)\n",
                     options->channel, channelCount);
        vbx_release();
        return 1;
    }
    vbx_aud_monitor_async(options->channel, 0);
    std::printf("listening to channel %d (Ctrl-C ends)\n", options->channel);
    std::fflush(stdout);
    installInterruptHandler();
    // The predicate is always false, so only a signal or --seconds ends the listening.
    waitUntilDone(options->seconds, [] { return false; });
    vbx_aud_monitor_terminate(0);
    vbx_release();
    std::printf("stopped\n");
    return 0;
}

} // namespace vbxtool
