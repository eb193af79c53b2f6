// The recorder under faults: 240 lines (30 emulated boxes of 8) make calls at
// random while "linescribe --headless" records them, and faults come on a
// schedule: a box restarts, a box falls silent for 20 s, 1 % of the datagrams
// are lost and 1 % sent twice, the first recording folder fills up, the call log
// is locked for 10 s, and the recorder is killed and started again.
//
// The emulator writes every call its lines made (--call-log); afterwards each
// call is matched by line and time with the call records, and each record's
// recording is read through with libsndfile. Nothing is lost when every call
// made while its box and the recorder could hear it has a record whose
// recording plays to within 1 s of the call (a call cut by an outage needs a
// record, not the full length). The recorder's resident memory and open files
// are sampled every minute.
//
//   soak_bench [--minutes N=10 | --hours H] [--pace X=10] [--lines N=240] [--seed N=1]
//              [--faults LIST=all] [--disk-mb N=512] [--sample-seconds N=60]
//              [--work-dir DIR] [--keep]
//
//   --minutes N         minutes of calls (the faults repeat every 10 minutes)
//   --hours H           H hours of office calls at the pace: H * 60 / X minutes
//                       (--hours 8 is 48 minutes at the default pace)
//   --pace X            office calls (50 s to 10 min, pauses 20 s to 5 min)
//                       run X times faster
//   --lines N           a multiple of 8 from 8 to 240
//   --seed N            the calls' and the emulator's fault draws
//   --faults LIST       reboot,silent,loss,disk,dblock,kill; all; none
//   --disk-mb N         size of the small file system of recording folder 1
//   --sample-seconds N  how often the recorder's memory and files are sampled
//   --work-dir DIR      the program folder, recordings and logs (default a new
//                       folder in $TMPDIR or /tmp, removed at the end)
//   --keep              keep the work folder
//
// The full-folder fault needs root: recording folder 1 is a tmpfs the soak
// mounts; without root the fault is left out and the soak says so. The recorder
// runs as its own instance (LINESCRIBE_INSTANCE=soak-<pid>) beside any other.
// Ctrl-C ends the calls early; what was placed is still checked.
//
// Exit code: 0 nothing lost and memory and files flat; 2 calls lost; 3 memory or
// files grew; 1 the soak could not run.
#include "proc_stats.h"
#include "vbxsim_process.h"

#include <sndfile.h>
#include <sqlite3.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using vbxsim::testing::VbxSimProcess;

namespace {

// An office day's calls, in seconds at real pace (log-uniform between the
// bounds); --pace divides them. At the default pace of 10 calls last 5 to 60 s,
// so 1 % of lost audio stays well inside the 1 s a recording may differ.
constexpr double kCallMinS = 50;
constexpr double kCallMaxS = 600;
constexpr double kPauseMinS = 20;
constexpr double kPauseMaxS = 300;
// The recorder keeps recordings from 3 s on ("MinRecfileLen"); a piece of a call
// shorter than this between outages need not become a record.
constexpr int64_t kShortestKeptMs = 4000;
constexpr int64_t kDurationToleranceMs = 1000;
constexpr int kMinDiskSpaceMb = 50;
// The ballast leaves above the minimum what every line records in this many
// seconds (A-law, 8 kB/s), so the recordings themselves fill the folder.
constexpr int kFillHeadroomSeconds = 5;
// After a login the library asks for the line states at once and then every
// 5 s; when the first answer is lost (the packet loss) the next one comes 5 s
// later. The recorder knows a line is off-hook within this time of the login.
constexpr int64_t kStatesKnownAfterLoginMs = 6000;
// How long a box or the recorder may take to be back after a fault before the
// soak counts it as lost for good.
constexpr int64_t kBackWithinMs = 60000;
constexpr int kLinesPerBox = 8;

volatile sig_atomic_t g_stopRequested = 0;

void onStopSignal(int)
{
    g_stopRequested = 1;
}

int64_t wallMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string clockText(int64_t ms)
{
    const time_t t = static_cast<time_t>(ms / 1000);
    tm local{};
    localtime_r(&t, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

std::string elapsedText(int64_t ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(ms / 60000),
                  static_cast<long long>(ms / 1000 % 60));
    return text;
}

struct Options {
    double minutes = 10;
    double pace = 10;
    int lines = 240;
    unsigned seed = 1;
    std::set<std::string> faults{"reboot", "silent", "loss", "disk", "dblock", "kill"};
    int diskMb = 512;
    int sampleSeconds = 60;
    std::string workDir;
    bool keep = false;
};

const char kUsage[] =
    "usage: soak_bench [--minutes N=10 | --hours H] [--pace X=10] [--lines N=240] [--seed N=1]\n"
    "                  [--faults LIST=all] [--disk-mb N=512] [--sample-seconds N=60]\n"
    "                  [--work-dir DIR] [--keep]\n"
    "  --hours H      H hours of office calls at the pace: H * 60 / X minutes\n"
    "  --faults LIST  comma-separated: reboot,silent,loss,disk,dblock,kill; all; none\n";

std::optional<Options> parseOptions(int argc, char **argv)
{
    Options o;
    std::optional<double> hours;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--keep") {
            o.keep = true;
            continue;
        }
        if (i + 1 >= argc) {
            return std::nullopt;
        }
        const std::string v = argv[++i];
        char *end = nullptr;
        const double n = std::strtod(v.c_str(), &end);
        const bool number = !v.empty() && *end == '\0';
        if (arg == "--minutes" && number && n > 0) {
            o.minutes = n;
        } else if (arg == "--hours" && number && n > 0) {
            hours = n;
        } else if (arg == "--pace" && number && n >= 1 && n <= 100) {
            o.pace = n;
        } else if (arg == "--lines" && number && n >= 8 && n <= 240) {
            o.lines = static_cast<int>(n) / kLinesPerBox * kLinesPerBox;
        } else if (arg == "--seed" && number && n >= 0) {
            o.seed = static_cast<unsigned>(n);
        } else if (arg == "--disk-mb" && number && n >= 2 * kMinDiskSpaceMb) {
            o.diskMb = static_cast<int>(n);
        } else if (arg == "--sample-seconds" && number && n >= 1) {
            o.sampleSeconds = static_cast<int>(n);
        } else if (arg == "--work-dir") {
            o.workDir = v;
        } else if (arg == "--faults") {
            o.faults.clear();
            std::stringstream list(v);
            std::string f;
            const std::set<std::string> known{"reboot", "silent", "loss", "disk", "dblock", "kill"};
            while (std::getline(list, f, ',')) {
                if (f == "all") {
                    o.faults = known;
                } else if (f != "none" && known.count(f)) {
                    o.faults.insert(f);
                } else if (f != "none") {
                    return std::nullopt;
                }
            }
        } else {
            return std::nullopt;
        }
    }
    if (hours) {
        o.minutes = *hours * 60 / o.pace;
    }
    return o;
}

// The resident memory (kB) of a process, from /proc/PID/status.
long residentKb(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return -1;
}

int openFiles(pid_t pid)
{
    DIR *dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (dir == nullptr) {
        return -1;
    }
    int n = 0;
    while (const dirent *e = readdir(dir)) {
        n += e->d_name[0] != '.' ? 1 : 0;
    }
    closedir(dir);
    return n;
}

// The recorder as a child process: linescribe --headless on the program folder,
// its messages appended to a log file.
class Recorder {
public:
    Recorder(std::string binary, std::string home, std::string log)
        : binary_(std::move(binary)), home_(std::move(home)), log_(std::move(log))
    {}
    ~Recorder() { terminate(10000); }

    bool start()
    {
        const int fd = open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) {
            return false;
        }
        std::vector<std::string> args{binary_, "--headless", "--home", home_};
        std::vector<char *> argv;
        for (std::string &a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        // Its own instance name, so the soak runs beside any other recorder.
        setenv("LINESCRIBE_INSTANCE", ("soak-" + std::to_string(getpid())).c_str(), 1);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, fd, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fd, STDERR_FILENO);
        const int rc = posix_spawn(&pid_, binary_.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fd);
        if (rc != 0) {
            pid_ = -1;
            return false;
        }
        started_[pid_] = wallMs();
        return true;
    }

    // Ends it at once, as a power cut or a crash would.
    void kill9()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    // SIGTERM (every recording is closed and stored), then SIGKILL after the time.
    // The exit status, or -1.
    int terminate(int timeoutMs)
    {
        if (pid_ <= 0) {
            return -1;
        }
        kill(pid_, SIGTERM);
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // When it ended by itself: how (exit code or 128 + signal).
    std::optional<int> endedByItself()
    {
        int status = 0;
        if (pid_ <= 0 || waitpid(pid_, &status, WNOHANG) != pid_) {
            return std::nullopt;
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    pid_t pid() const { return pid_; }
    // When each of its processes started.
    const std::map<pid_t, int64_t> &started() const { return started_; }

private:
    std::string binary_;
    std::string home_;
    std::string log_;
    pid_t pid_ = -1;
    std::map<pid_t, int64_t> started_;
};

// The first recording folder on a file system of its own (a tmpfs), so it can
// fill up without touching the machine's disk. Needs root; without it the
// folder is a plain folder and the full-disk fault is left out.
class ScratchDisk {
public:
    bool mount(const std::string &folder, int sizeMb, std::string &why)
    {
        folder_ = folder;
        const std::string options = "size=" + std::to_string(sizeMb) + "m,mode=0755";
        if (::mount("soak_bench", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) !=
            0) {
            why = std::string("cannot mount a tmpfs (") + std::strerror(errno) + ")";
            return false;
        }
        mounted_ = true;
        return true;
    }
    ~ScratchDisk() { unmount(); }

    void unmount()
    {
        if (mounted_) {
            emptyOut();
            if (umount2(folder_.c_str(), MNT_DETACH) != 0) {
                std::fprintf(stderr, "soak_bench: cannot unmount %s: %s\n", folder_.c_str(),
                             std::strerror(errno));
            }
            mounted_ = false;
        }
    }
    bool mounted() const { return mounted_; }

    long freeMb() const
    {
        struct statvfs s {};
        if (statvfs(folder_.c_str(), &s) != 0) {
            return -1;
        }
        return static_cast<long>(static_cast<double>(s.f_bavail) * s.f_frsize / 1048576.0);
    }

    // Something else fills the disk until `leftMb` are free.
    bool fill(long leftMb)
    {
        const long take = freeMb() - leftMb;
        if (take <= 0) {
            return true;
        }
        const std::string path = folder_ + "/ballast.bin";
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            return false;
        }
        const int rc = posix_fallocate(fd, 0, static_cast<off_t>(take) * 1048576);
        close(fd);
        return rc == 0;
    }
    void release() { unlink((folder_ + "/ballast.bin").c_str()); }

private:
    void emptyOut()
    {
        std::error_code ec;
        for (const auto &e : fs::directory_iterator(folder_, ec)) {
            fs::remove_all(e.path(), ec);
        }
    }
    std::string folder_;
    bool mounted_ = false;
};

// The call log held locked by another program (an exclusive transaction).
class DatabaseLock {
public:
    ~DatabaseLock() { release(); }
    bool take(const std::string &path, std::string &why)
    {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            why = db_ != nullptr ? sqlite3_errmsg(db_) : "cannot open";
            release();
            return false;
        }
        sqlite3_busy_timeout(db_, 5000);
        char *error = nullptr;
        if (sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, &error) != SQLITE_OK) {
            why = error != nullptr ? error : "BEGIN EXCLUSIVE failed";
            sqlite3_free(error);
            release();
            return false;
        }
        return true;
    }
    void release()
    {
        if (db_ != nullptr) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(db_);
            db_ = nullptr;
        }
    }

private:
    sqlite3 *db_ = nullptr;
};

// What the emulator can do to its boxes. The emulator gains these actions over
// time; one its --help does not list is reported and left out of the schedule.
class BoxFaults {
public:
    explicit BoxFaults(VbxSimProcess &sim) : sim_(sim)
    {
        const std::string help = helpText();
        reboot_ = help.find("\n  reboot ") != std::string::npos;
        loss_ = help.find("\n  loss ") != std::string::npos;
        dup_ = help.find("\n  dup ") != std::string::npos;
        seed_ = help.find("\n  --seed ") != std::string::npos;
    }
    // The emulator's own options: its fault draws follow the soak's seed.
    std::vector<std::string> seedArgs(unsigned seed) const
    {
        return seed_ ? std::vector<std::string>{"--seed", std::to_string(seed)}
                     : std::vector<std::string>{};
    }
    bool canReboot() const { return reboot_; }
    bool canLose() const { return loss_; }
    bool canDuplicate() const { return dup_; }

    void reboot(int box, int downSeconds)
    {
        sim_.send(std::to_string(box) + " reboot " + std::to_string(downSeconds));
    }
    // Silence is switched on and off by the caller, which every emulator offers.
    void silent(int box, bool on)
    {
        sim_.send(std::to_string(box) + " silent " + (on ? "on" : "off"));
    }
    // Every box loses and duplicates that share of its datagrams, both ways.
    void network(double lossPercent, double dupPercent)
    {
        char text[64];
        if (loss_) {
            std::snprintf(text, sizeof text, "* loss %g both", lossPercent);
            sim_.send(text);
        }
        if (dup_) {
            std::snprintf(text, sizeof text, "* dup %g", dupPercent);
            sim_.send(text);
        }
    }

private:
    static std::string helpText()
    {
        const std::string command = VbxSimProcess::binaryPath() + " --help";
        std::string text;
        if (FILE *p = popen(command.c_str(), "r")) {
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) {
                text.append(buf, n);
            }
            pclose(p);
        }
        return text;
    }
    VbxSimProcess &sim_;
    bool reboot_ = false;
    bool loss_ = false;
    bool dup_ = false;
    bool seed_ = false;
};

// 30 consecutive UDP ports free on 127.0.0.1 (the device library takes one per
// box from the first on), so a restarted recorder logs in from the same ports.
int freePortRange(int count)
{
    for (int base = 21000 + static_cast<int>(getpid() % 400) * 50; base < 60000; base += 50) {
        bool free = true;
        for (int p = base; p < base + count && free; ++p) {
            const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<uint16_t>(p));
            free = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
            close(fd);
        }
        if (free) {
            return base;
        }
    }
    return 0;
}

// The recorder's messages as they come: which box it logged in to, and when it
// was seen. The recorder's own word counts, not the box's: a box may accept a
// login whose answer is then lost.
class LoginWatch {
public:
    explicit LoginWatch(std::string logPath) : path_(std::move(logPath)) {}

    void poll(std::vector<std::pair<int, int64_t>> &logins)
    {
        std::ifstream in(path_, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(offset_));
        std::string line;
        while (std::getline(in, line)) {
            if (in.eof()) {
                break; // a line still being written is read next time
            }
            offset_ += line.size() + 1;
            // "设备N- 登录成功(address), 连接已建立" (the built-in texts)
            const size_t box = line.find("设备");
            if (box != std::string::npos && line.find("- 登录成功", box) != std::string::npos) {
                logins.emplace_back(std::atoi(line.c_str() + box + std::strlen("设备")), wallMs());
            }
        }
    }

private:
    std::string path_;
    size_t offset_ = 0;
};

bool writeText(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

struct PlacedCall {
    int channel = 0; // 0-based: (box - 1) * 8 + line
    int64_t startMs = 0;
    int64_t endMs = 0;
    std::string end;
};

struct StoredRecord {
    int channel = 0;
    int64_t startMs = 0; // whole seconds
    std::string when;    // "yyyy-mm-dd hh:nn:ss"
    std::string relPath;
    std::string file; // where it was found, or empty
    bool playable = false;
    double seconds = 0;
    bool matched = false;
};

// A time in which a box (or every box) could not be heard: from the fault until
// the box was logged in again.
struct Outage {
    int box = 0; // 0 = every box
    int64_t startMs = 0;
    int64_t endMs = 0; // 0 while open
    std::string what;
};

std::vector<PlacedCall> readCallLog(const std::string &path)
{
    std::vector<PlacedCall> calls;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        int box = 0;
        int l = 0;
        long long start = 0;
        long long duration = 0;
        char end[16] = {};
        if (std::sscanf(line.c_str(), "call box=%d line=%d start=%lld duration=%lld end=%15s", &box,
                        &l, &start, &duration, end) == 5) {
            calls.push_back({(box - 1) * kLinesPerBox + l, start, start + duration, end});
        }
    }
    return calls;
}

// Reads a recording through; its length in seconds when it decodes completely.
std::optional<double> playableSeconds(const std::string &path)
{
    SF_INFO info{};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        return std::nullopt;
    }
    std::vector<short> buf(8000);
    sf_count_t total = 0;
    sf_count_t n;
    while ((n = sf_readf_short(file, buf.data(), 8000 / std::max(1, info.channels))) > 0) {
        total += n;
    }
    sf_close(file);
    if (info.samplerate <= 0 || total != info.frames) {
        return std::nullopt;
    }
    return static_cast<double>(total) / info.samplerate;
}

std::vector<StoredRecord> readRecords(const std::string &dbPath,
                                      const std::vector<std::string> &folders, std::string &why)
{
    std::vector<StoredRecord> records;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        why = db != nullptr ? sqlite3_errmsg(db) : "cannot open";
        sqlite3_close(db);
        return records;
    }
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT Chan, StartDate, StartTime, WaveFilePath FROM CallLogTable "
                           "ORDER BY ID",
                           -1, &st, nullptr) != SQLITE_OK) {
        why = sqlite3_errmsg(db);
        sqlite3_close(db);
        return records;
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
        auto text = [&](int col) {
            const unsigned char *t = sqlite3_column_text(st, col);
            return t != nullptr ? std::string(reinterpret_cast<const char *>(t)) : std::string();
        };
        StoredRecord r;
        r.channel = sqlite3_column_int(st, 0) - 1;
        r.when = text(1) + " " + text(2);
        tm local{};
        local.tm_isdst = -1;
        if (std::sscanf(r.when.c_str(), "%d-%d-%d %d:%d:%d", &local.tm_year, &local.tm_mon,
                        &local.tm_mday, &local.tm_hour, &local.tm_min, &local.tm_sec) == 6) {
            local.tm_year -= 1900;
            local.tm_mon -= 1;
            r.startMs = static_cast<int64_t>(mktime(&local)) * 1000;
        }
        r.relPath = text(3);
        std::string rel = r.relPath;
        std::replace(rel.begin(), rel.end(), '\\', '/');
        for (const std::string &folder : folders) {
            if (!rel.empty() && fs::exists(folder + "/" + rel)) {
                r.file = folder + "/" + rel;
                break;
            }
        }
        if (!r.file.empty()) {
            if (const auto s = playableSeconds(r.file)) {
                r.playable = *s > 0;
                r.seconds = *s;
            }
        }
        records.push_back(r);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return records;
}

int countRecords(const std::string &dbPath)
{
    sqlite3 *db = nullptr;
    int n = -1;
    if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 200);
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM CallLogTable", -1, &st, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW) {
            n = sqlite3_column_int(st, 0);
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return n;
}

struct Sample {
    int64_t atMs = 0;
    pid_t pid = 0;
    long rssKb = 0;
    int files = 0;
    int callsInProgress = 0;
    double cpuShare = 0;
    int records = 0;
    bool idle = false;
};

// A scheduled fault step: when (ms from the start of the calls) and what.
struct Step {
    int64_t atMs = 0;
    std::function<void()> run;
};

} // namespace

int main(int argc, char **argv)
{
    const std::optional<Options> parsed = parseOptions(argc, argv);
    if (!parsed) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    const Options &opt = *parsed;
    signal(SIGPIPE, SIG_IGN);
    // Ctrl-C ends the calls early; the soak still checks what it has and cleans up.
    signal(SIGINT, onStopSignal);
    signal(SIGTERM, onStopSignal);
    const int boxes = opt.lines / kLinesPerBox;
    const int64_t runMs = static_cast<int64_t>(opt.minutes * 60000);

    // The program folder: two recording folders, the first on a small disk.
    std::string work = opt.workDir;
    if (work.empty()) {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/soak_bench.XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("soak_bench: mkdtemp");
            return 1;
        }
        work = pattern;
    }
    work = fs::absolute(work).string();
    const std::string home = work + "/home";
    const std::string disk1 = work + "/disk1";
    const std::string disk2 = work + "/disk2";
    for (const std::string &d : {home, home + "/system", disk1, disk2}) {
        fs::create_directories(d);
    }
    const std::string callLogPath = work + "/calls.txt";
    const std::string recorderLog = work + "/recorder.log";
    const std::string dbPath = home + "/system/CallLog.dat";

    std::set<std::string> faults = opt.faults;
    std::vector<std::string> notes;
    ScratchDisk scratch;
    {
        std::string why;
        if (!scratch.mount(disk1, opt.diskMb, why)) {
            if (faults.erase("disk")) {
                notes.push_back("no full-disk fault: " + why + "; the soak needs root for it");
            }
        }
    }

    VbxSimProcess sim;
    BoxFaults boxFaults(sim);
    std::vector<std::string> simArgs{"--boxes", std::to_string(boxes), "--call-log", callLogPath};
    for (const std::string &a : boxFaults.seedArgs(opt.seed)) {
        simArgs.push_back(a);
    }
    if (!sim.start(simArgs)) {
        std::fprintf(stderr, "soak_bench: vbxsim: %s\n", sim.error().c_str());
        return 1;
    }
    if (faults.count("reboot") && !boxFaults.canReboot()) {
        faults.erase("reboot");
        notes.push_back("no box restart: this vbxsim has no \"reboot\" action");
    }
    if (faults.count("loss") && !boxFaults.canLose()) {
        faults.erase("loss");
        notes.push_back("no packet loss: this vbxsim has no \"loss\" action");
    }

    const int basePort = freePortRange(boxes + 10);
    std::string lib =
        "[LogInfo]\nLogLevel=error\n[LocalIP]\nIP=127.0.0.1\nPort=" + std::to_string(basePort) +
        "\n[WebMon]\nIP=127.0.0.1\nPort=0\n[Network]\nConnMode=1\nCount=" + std::to_string(boxes) +
        "\n";
    for (const auto &b : sim.boxes()) {
        const std::string n = std::to_string(b.index);
        lib += "IP" + n + "=127.0.0.1\nPort" + n + "=" + std::to_string(b.port) + "\nBoard" + n +
               "ChanCount=8\n";
    }
    const std::string systemIni =
        "[RecDirInfo]\nTotalDirNum=2\nDirPath[1]=" + disk1 + "\nDirPath[2]=" + disk2 +
        "\n[LackSpaceInfo]\nMinDiskSpace=" + std::to_string(kMinDiskSpaceMb) + "\n";
    if (!writeText(home + "/libvbx.ini", lib) ||
        !writeText(home + "/system/system.ini", systemIni)) {
        std::fprintf(stderr, "soak_bench: cannot write the settings in %s\n", home.c_str());
        return 1;
    }

    const std::string binDir = fs::path(VbxSimProcess::binaryPath()).parent_path().string();
    Recorder recorder(binDir + "/linescribe", home, recorderLog);

    // Logins the recorder reports, with the time they were seen.
    std::vector<std::pair<int, int64_t>> logins;
    LoginWatch loginWatch(recorderLog);
    auto pollLogins = [&] { loginWatch.poll(logins); };
    auto waitForLogins = [&](size_t count, int64_t sinceMs, int timeoutMs) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            pollLogins();
            std::set<int> seen;
            for (const auto &[box, at] : logins) {
                if (at >= sinceMs) {
                    seen.insert(box);
                }
            }
            if (seen.size() >= count) {
                return true;
            }
            if (Clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(50ms);
        }
    };

    std::printf("soak_bench: %d lines (%d boxes of 8), %.1f min of calls at %gx pace (%.1f h of "
                "office calls), seed %u\n",
                opt.lines, boxes, opt.minutes, opt.pace, opt.minutes * opt.pace / 60, opt.seed);
    std::printf("  work folder %s; recorder messages in recorder.log\n", work.c_str());
    for (const std::string &n : notes) {
        std::printf("  note: %s\n", n.c_str());
    }
    std::fflush(stdout);

    const int64_t firstStart = wallMs();
    if (!recorder.start()) {
        std::fprintf(stderr, "soak_bench: cannot start %s/linescribe\n", binDir.c_str());
        return 1;
    }
    if (!waitForLogins(static_cast<size_t>(boxes), firstStart, 60000)) {
        std::fprintf(stderr,
                     "soak_bench: the recorder did not log in to every box within 60 s "
                     "(see %s)\n",
                     recorderLog.c_str());
        return 1;
    }
    sim.sendAndSync("*:* speech");
    std::this_thread::sleep_for(2s); // the first line-state answers settle

    std::vector<Sample> samples;
    double lastCpu = bench::processCpuSeconds(recorder.pid());
    int64_t lastCpuMs = wallMs();
    std::vector<bool> offhook(static_cast<size_t>(opt.lines), false);
    auto takeSample = [&](bool idle) {
        Sample s;
        s.atMs = wallMs();
        s.pid = recorder.pid();
        s.rssKb = residentKb(s.pid);
        s.files = openFiles(s.pid);
        s.callsInProgress = static_cast<int>(std::count(offhook.begin(), offhook.end(), true));
        const double cpu = bench::processCpuSeconds(s.pid);
        s.cpuShare = s.atMs > lastCpuMs ? 100.0 * (cpu - lastCpu) * 1000.0 /
                                              static_cast<double>(s.atMs - lastCpuMs)
                                        : 0;
        lastCpu = cpu;
        lastCpuMs = s.atMs;
        s.records = countRecords(dbPath);
        s.idle = idle;
        samples.push_back(s);
        return s;
    };
    auto printSample = [&](const Sample &s, int64_t startMs) {
        std::printf("  %s  recorder %d: %.1f MB resident, %d files open, %d calls in progress, "
                    "%.0f %% CPU, %d records\n",
                    elapsedText(s.atMs - startMs).c_str(), s.pid, s.rssKb / 1024.0, s.files,
                    s.callsInProgress, s.cpuShare, s.records);
        std::fflush(stdout);
    };

    // The fault schedule repeats every ten minutes (or once over a shorter run).
    std::vector<Outage> outages;
    std::vector<std::string> faultLog;
    std::vector<std::string> failures;
    DatabaseLock dbLock;
    int64_t callStartMs = 0;
    auto note = [&](const std::string &text) {
        const std::string line = elapsedText(wallMs() - callStartMs) + " " + text;
        faultLog.push_back(line);
        std::printf("  %s\n", line.c_str());
        std::fflush(stdout);
    };
    auto openOutage = [&](int box, const std::string &what) {
        outages.push_back({box, wallMs(), 0, what});
    };
    std::vector<Step> steps;
    const int64_t cycleMs = std::min<int64_t>(runMs, 600000);
    for (int64_t cycle = 0; cycle * cycleMs < runMs; ++cycle) {
        const int64_t base = cycle * cycleMs;
        auto at = [&](double share) { return base + static_cast<int64_t>(share * cycleMs); };
        const int rebootBox = 1 + static_cast<int>((3 + 7 * cycle) % boxes);
        const int silentBox = 1 + (rebootBox - 1 + boxes / 2) % boxes;
        if (faults.count("loss")) {
            steps.push_back({at(0.05), [&] {
                                 boxFaults.network(1, 1);
                                 note("every box loses 1 % of its datagrams both ways and sends "
                                      "1 % twice");
                             }});
            steps.push_back({at(0.95), [&] {
                                 boxFaults.network(0, 0);
                                 note("no more loss or duplicates");
                             }});
        }
        if (faults.count("reboot")) {
            steps.push_back({at(0.15), [&, rebootBox] {
                                 boxFaults.reboot(rebootBox, 3);
                                 openOutage(rebootBox, "restart");
                                 note("box " + std::to_string(rebootBox) + " restarts (down 3 s)");
                             }});
        }
        if (faults.count("silent")) {
            steps.push_back({at(0.25), [&, silentBox] {
                                 boxFaults.silent(silentBox, true);
                                 openOutage(silentBox, "silence");
                                 note("box " + std::to_string(silentBox) + " falls silent");
                             }});
            steps.push_back({at(0.25) + 20000, [&, silentBox] {
                                 boxFaults.silent(silentBox, false);
                                 note("box " + std::to_string(silentBox) +
                                      " answers again after 20 s");
                             }});
        }
        if (faults.count("disk")) {
            steps.push_back(
                {at(0.35), [&] {
                     // Ballast leaves a little more than the minimum: the recordings
                     // in progress write it full, new ones must go to folder 2, and
                     // those still writing on folder 1 keep the minimum to finish in.
                     const long headroomMb = std::max(2L, static_cast<long>(opt.lines) * 8 *
                                                              kFillHeadroomSeconds / 1024);
                     const bool ok = scratch.fill(kMinDiskSpaceMb + headroomMb);
                     note("recording folder 1 fills up: " + std::to_string(scratch.freeMb()) +
                          " MB free" + (ok ? "" : " (the ballast could not be written)"));
                 }});
            steps.push_back({at(0.50), [&] {
                                 scratch.release();
                                 note("recording folder 1 has room again: " +
                                      std::to_string(scratch.freeMb()) + " MB free");
                             }});
        }
        if (faults.count("dblock")) {
            steps.push_back({at(0.60), [&] {
                                 std::string why;
                                 if (dbLock.take(dbPath, why)) {
                                     note("the call log is locked by another program");
                                 } else {
                                     note("the call log could not be locked: " + why);
                                     failures.push_back("the call log could not be locked: " + why);
                                 }
                             }});
            steps.push_back({at(0.60) + 10000, [&] {
                                 dbLock.release();
                                 note("the call log is unlocked after 10 s");
                             }});
        }
        if (faults.count("kill")) {
            steps.push_back({at(0.75), [&] {
                                 const pid_t old = recorder.pid();
                                 openOutage(0, "recorder killed");
                                 recorder.kill9();
                                 if (!recorder.start()) {
                                     failures.push_back("the recorder could not be restarted");
                                 }
                                 lastCpu = bench::processCpuSeconds(recorder.pid());
                                 lastCpuMs = wallMs();
                                 note("recorder " + std::to_string(old) +
                                      " killed (SIGKILL) and started again as " +
                                      std::to_string(recorder.pid()));
                             }});
        }
    }
    std::sort(steps.begin(), steps.end(),
              [](const Step &a, const Step &b) { return a.atMs < b.atMs; });

    std::mt19937 rng(opt.seed);
    auto logUniform = [&](double lo, double hi) {
        std::uniform_real_distribution<double> d(std::log(lo), std::log(hi));
        return std::exp(d(rng)) / opt.pace;
    };
    auto after = [](double seconds) {
        return Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
    };
    std::vector<Clock::time_point> nextAt(static_cast<size_t>(opt.lines));
    for (auto &t : nextAt) {
        t = after(logUniform(kPauseMinS, kPauseMaxS));
    }

    std::printf("calls for %s; recorder samples every %d s:\n", elapsedText(runMs).c_str(),
                opt.sampleSeconds);
    callStartMs = wallMs();
    printSample(takeSample(true), callStartMs);
    const auto t0 = Clock::now();
    const auto callsEnd = t0 + std::chrono::milliseconds(runMs);
    const auto hangUpAll =
        callsEnd + std::chrono::seconds(static_cast<int64_t>(std::ceil(kCallMaxS / opt.pace) + 5));
    auto nextSample = t0 + std::chrono::seconds(opt.sampleSeconds);
    auto nextLoginPoll = t0;
    size_t nextStep = 0;
    int placed = 0;
    int crashes = 0;
    for (;;) {
        const auto now = Clock::now();
        const int64_t sinceStart =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - t0).count();
        while (nextStep < steps.size() && steps[nextStep].atMs <= sinceStart) {
            steps[nextStep++].run();
        }
        const bool placing = now < callsEnd && g_stopRequested == 0;
        bool anyOffhook = false;
        for (int n = 0; n < opt.lines; ++n) {
            const size_t i = static_cast<size_t>(n);
            anyOffhook = anyOffhook || offhook[i];
            if (now < nextAt[i] && !(offhook[i] && (now >= hangUpAll || g_stopRequested))) {
                continue;
            }
            if (!offhook[i] && !placing) {
                continue;
            }
            const std::string target =
                std::to_string(n / kLinesPerBox + 1) + ":" + std::to_string(n % kLinesPerBox);
            sim.send(target + (offhook[i] ? " onhook" : " offhook"));
            offhook[i] = !offhook[i];
            placed += offhook[i] ? 1 : 0;
            nextAt[i] = after(offhook[i] ? logUniform(kCallMinS, kCallMaxS)
                                         : logUniform(kPauseMinS, kPauseMaxS));
        }
        if (now >= nextLoginPoll) {
            nextLoginPoll = now + 100ms;
            pollLogins();
            // An outage ends when its box (each box, for the recorder) is logged in
            // again, and the line states are known (kStatesKnownAfterLoginMs).
            for (Outage &o : outages) {
                if (o.endMs != 0) {
                    continue;
                }
                std::set<int> back;
                for (const auto &[box, at] : logins) {
                    if (at > o.startMs && (o.box == 0 || box == o.box)) {
                        back.insert(box);
                    }
                }
                if (back.size() >= (o.box == 0 ? static_cast<size_t>(boxes) : 1u)) {
                    o.endMs = wallMs() + kStatesKnownAfterLoginMs;
                    char took[32];
                    std::snprintf(
                        took, sizeof took, "%.1f s",
                        static_cast<double>(o.endMs - kStatesKnownAfterLoginMs - o.startMs) / 1000);
                    note(o.what + (o.box != 0 ? " of box " + std::to_string(o.box) : "") +
                         ": logged in again after " + took);
                } else if (wallMs() - o.startMs > kBackWithinMs + 20000) {
                    o.endMs = o.startMs + kBackWithinMs;
                    failures.push_back(o.what + ": not every box was logged in again within " +
                                       std::to_string(kBackWithinMs / 1000) + " s");
                    note(failures.back());
                }
            }
        }
        if (const auto code = recorder.endedByItself()) {
            ++crashes;
            failures.push_back("the recorder ended by itself (status " + std::to_string(*code) +
                               "); started again");
            note(failures.back());
            openOutage(0, "recorder ended");
            recorder.start();
        }
        if (now >= nextSample && recorder.pid() > 0 &&
            wallMs() - recorder.started().at(recorder.pid()) < 5000) {
            nextSample = now + 5s; // a recorder just started again has not loaded yet
        } else if (now >= nextSample) {
            nextSample += std::chrono::seconds(opt.sampleSeconds);
            printSample(takeSample(false), callStartMs);
        }
        if (!placing && !anyOffhook && (nextStep >= steps.size() || g_stopRequested)) {
            break;
        }
        std::this_thread::sleep_for(5ms);
    }
    dbLock.release();
    note("every line is on-hook; waiting for the last call records");

    // The last records settle: the count stays the same for 5 s (at most a minute).
    {
        int last = -1;
        auto stableSince = Clock::now();
        const auto deadline = Clock::now() + 60s;
        while (Clock::now() < deadline) {
            pollLogins();
            const int n = countRecords(dbPath);
            if (n != last) {
                last = n;
                stableSince = Clock::now();
            } else if (Clock::now() - stableSince > 5s) {
                break;
            }
            std::this_thread::sleep_for(250ms);
        }
    }
    const Sample idleEnd = takeSample(true);
    printSample(idleEnd, callStartMs);
    for (Outage &o : outages) {
        if (o.endMs == 0) {
            o.endMs = std::min(wallMs(), o.startMs + kBackWithinMs);
            failures.push_back(o.what + ": not every box was logged in again by the end");
        }
    }
    const int termStatus = recorder.terminate(30000);
    if (termStatus != 0) {
        failures.push_back("the recorder ended with status " + std::to_string(termStatus) +
                           " on SIGTERM");
    }
    sim.stop();
    {
        std::ofstream out(work + "/vbxsim.out");
        for (const std::string &line : sim.lines()) {
            out << line << '\n';
        }
    }

    // Match the calls the emulator placed with the call records.
    std::vector<PlacedCall> calls = readCallLog(callLogPath);
    std::string why;
    std::vector<StoredRecord> records =
        readRecords(dbPath, {disk1, disk2, home + "/data", home + "/Data"}, why);
    if (!why.empty()) {
        std::fprintf(stderr, "soak_bench: cannot read the call log: %s\n", why.c_str());
    }
    std::map<int, std::vector<size_t>> callsByChannel;
    std::sort(calls.begin(), calls.end(),
              [](const PlacedCall &a, const PlacedCall &b) { return a.startMs < b.startMs; });
    for (size_t i = 0; i < calls.size(); ++i) {
        callsByChannel[calls[i].channel].push_back(i);
    }
    std::vector<std::vector<size_t>> recordsOfCall(calls.size());
    int unmatched = 0;
    std::vector<std::string> unmatchedText;
    for (size_t r = 0; r < records.size(); ++r) {
        StoredRecord &rec = records[r];
        const auto &list = callsByChannel[rec.channel];
        // The last call on the line that started before the record's second ended.
        const auto it = std::upper_bound(list.begin(), list.end(), rec.startMs + 999,
                                         [&](int64_t t, size_t c) { return t < calls[c].startMs; });
        if (it != list.begin() && rec.startMs <= calls[*(it - 1)].endMs + 1000) {
            recordsOfCall[*(it - 1)].push_back(r);
            rec.matched = true;
        } else {
            ++unmatched;
            unmatchedText.push_back("line " + std::to_string(rec.channel + 1) + " " + rec.when +
                                    " " + rec.relPath);
        }
    }
    auto outageOverlap = [&](const PlacedCall &c, int64_t &longestClearMs) {
        const int box = c.channel / kLinesPerBox + 1;
        std::vector<std::pair<int64_t, int64_t>> cuts;
        for (const Outage &o : outages) {
            if ((o.box == 0 || o.box == box) && o.startMs < c.endMs && o.endMs > c.startMs) {
                cuts.emplace_back(std::max(o.startMs, c.startMs), std::min(o.endMs, c.endMs));
            }
        }
        std::sort(cuts.begin(), cuts.end());
        int64_t covered = 0;
        int64_t pos = c.startMs;
        longestClearMs = 0;
        for (const auto &[a, b] : cuts) {
            if (a > pos) {
                longestClearMs = std::max(longestClearMs, a - pos);
            }
            if (b > pos) {
                covered += b - std::max(a, pos);
                pos = b;
            }
        }
        longestClearMs = std::max(longestClearMs, c.endMs - pos);
        return covered;
    };

    int whole = 0, cut = 0, unheard = 0, withinSecond = 0, split = 0;
    int noRecord = 0, notPlayable = 0, offLength = 0;
    std::vector<std::string> lost;
    std::vector<double> deviations;
    for (size_t i = 0; i < calls.size(); ++i) {
        const PlacedCall &c = calls[i];
        int64_t clearMs = 0;
        const int64_t overlap = outageOverlap(c, clearMs);
        const std::vector<size_t> &mine = recordsOfCall[i];
        const int64_t lengthMs = c.endMs - c.startMs;
        char head[160];
        std::snprintf(head, sizeof head, "line %d call %s %.1f s", c.channel + 1,
                      clockText(c.startMs).c_str(), static_cast<double>(lengthMs) / 1000);
        bool playable = !mine.empty();
        double seconds = 0;
        std::string files;
        for (size_t r : mine) {
            playable = playable && records[r].playable;
            seconds += records[r].seconds;
            files += " " + (records[r].file.empty() ? records[r].relPath + " (no file)"
                                                    : records[r].file);
        }
        if (overlap > 0 && clearMs < kShortestKeptMs) {
            ++unheard; // its box or the recorder could not hear it long enough
            continue;
        }
        if (overlap > 0) {
            ++cut;
        } else {
            ++whole;
        }
        if (mine.empty()) {
            ++noRecord;
            lost.push_back(std::string(head) + ": no call record" +
                           (overlap > 0 ? " (cut by an outage)" : ""));
            continue;
        }
        if (!playable) {
            ++notPlayable;
            lost.push_back(std::string(head) + ": recording missing or unplayable:" + files);
            continue;
        }
        if (overlap > 0) {
            continue;
        }
        split += mine.size() > 1 ? 1 : 0;
        const double deviation = seconds - static_cast<double>(lengthMs) / 1000;
        deviations.push_back(deviation);
        if (std::fabs(deviation) * 1000 <= kDurationToleranceMs) {
            ++withinSecond;
        } else {
            ++offLength;
            char text[64];
            std::snprintf(text, sizeof text, ": plays %.1f s (%+.1f s) in %zu record(s):", seconds,
                          deviation, mine.size());
            lost.push_back(std::string(head) + text + files);
        }
    }
    // Recordings nobody's record points at.
    std::set<std::string> referenced;
    for (const StoredRecord &r : records) {
        if (!r.file.empty()) {
            referenced.insert(fs::weakly_canonical(r.file).string());
        }
    }
    std::vector<std::string> orphans;
    for (const std::string &folder : {disk1, disk2, home + "/data"}) {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(folder, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec)) {
            std::string ext = it->path().extension().string();
            std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
            if (it->is_regular_file() && ext == ".wav" &&
                !referenced.count(fs::weakly_canonical(it->path()).string())) {
                orphans.push_back(it->path().string());
            }
        }
    }
    // What the device library logged at error level and above (LibLogs): a
    // "seq error" is a line message lost on the way, answered by a state query.
    std::map<std::string, int> libraryComplaints;
    {
        std::error_code ec;
        for (const auto &e : fs::directory_iterator(home + "/LibLogs", ec)) {
            std::ifstream in(e.path());
            std::string line;
            while (std::getline(in, line)) {
                const size_t level = line.find("] ");
                if (level == std::string::npos) {
                    continue;
                }
                std::string text = line.substr(level + 2);
                // One entry per kind: the numbers differ from line to line.
                std::string kind;
                for (char ch : text.substr(0, 60)) {
                    if (!std::isdigit(static_cast<unsigned char>(ch))) {
                        kind += ch;
                    } else if (kind.empty() || kind.back() != '#') {
                        kind += '#';
                    }
                }
                text = kind;
                ++libraryComplaints[line.substr(20, level - 19) + " " + text];
            }
        }
    }
    // What the recorder said at error and warning level.
    std::map<std::string, int> complaints;
    {
        std::ifstream in(recorderLog);
        std::string line;
        while (std::getline(in, line)) {
            for (const char *level : {" 错误 ", " 警告 "}) {
                const size_t at = line.find(level);
                if (at != std::string::npos) {
                    std::string text = line.substr(at + 1, 60);
                    while (!text.empty() && (text.back() & 0xC0) == 0x80) {
                        text.pop_back(); // no half characters
                    }
                    if (!text.empty() && (text.back() & 0x80)) {
                        text.pop_back();
                    }
                    ++complaints[text];
                }
            }
        }
    }

    // Memory and open files: flat when, per recorder process, the last sample
    // under load after its first minute is within 10 % (at least 8 MB) of the
    // first, and the open files less the calls in progress (one recording file
    // each) moved by at most 5; the idle end has the files of the idle start.
    bool flat = true;
    std::vector<std::string> growth;
    std::map<pid_t, std::vector<Sample>> byPid;
    for (const Sample &s : samples) {
        byPid[s.pid].push_back(s);
    }
    for (const auto &[pid, list] : byPid) {
        // Samples under load, from the process's second minute on.
        std::vector<Sample> settled;
        const int64_t started = recorder.started().count(pid) ? recorder.started().at(pid) : 0;
        for (const Sample &s : list) {
            if (!s.idle && s.atMs - started >= 60000) {
                settled.push_back(s);
            }
        }
        if (settled.size() < 2) {
            continue;
        }
        const Sample &a = settled.front();
        const Sample &b = settled.back();
        const long rssGrowth = b.rssKb - a.rssKb;
        const int fileGrowth = (b.files - b.callsInProgress) - (a.files - a.callsInProgress);
        char text[200];
        std::snprintf(text, sizeof text,
                      "recorder %d: %.1f -> %.1f MB resident, %d -> %d files besides recordings",
                      pid, a.rssKb / 1024.0, b.rssKb / 1024.0, a.files - a.callsInProgress,
                      b.files - b.callsInProgress);
        growth.push_back(text);
        if (rssGrowth > std::max(8L * 1024, a.rssKb / 10) || std::abs(fileGrowth) > 5) {
            flat = false;
        }
    }
    const Sample &idleStart = samples.front();
    if (std::abs(idleEnd.files - idleStart.files) > 2) {
        flat = false;
    }

    std::printf("\nFaults:\n");
    for (const std::string &f : faultLog) {
        std::printf("  %s\n", f.c_str());
    }
    std::printf("\nResults:\n");
    std::printf("  %-52s %d (%d placed by the bench)\n", "calls placed by the emulator",
                static_cast<int>(calls.size()), placed);
    std::printf("  %-52s %d\n", "  whole (box and recorder up all along)", whole);
    std::printf("  %-52s %d\n", "  cut by an outage of their box or the recorder", cut);
    std::printf("  %-52s %d\n", "  not heard 4 s at a stretch (outage; not counted)", unheard);
    std::printf("  %-52s %d\n", "call records stored", static_cast<int>(records.size()));
    const long inFolder2 =
        std::count_if(records.begin(), records.end(),
                      [&](const StoredRecord &r) { return r.file.rfind(disk2 + "/", 0) == 0; });
    std::printf("  %-52s %ld\n", "  with the recording in folder 2 (folder 1 full)", inFolder2);
    std::printf("  %-52s %d of %d whole calls\n", "recordings that play to within 1 s of the call",
                withinSecond, whole);
    std::printf("  %-52s %d\n", "whole calls stored in more than one record", split);
    if (!deviations.empty()) {
        std::sort(deviations.begin(), deviations.end());
        std::printf("  %-52s min %+.2f  median %+.2f  max %+.2f s\n",
                    "recording length less call length (whole calls)", deviations.front(),
                    deviations[deviations.size() / 2], deviations.back());
    }
    std::printf("  %-52s %d\n", "calls LOST", noRecord + notPlayable + offLength);
    std::printf("  %-52s %d\n", "  without a call record", noRecord);
    std::printf("  %-52s %d\n", "  recording missing or unplayable", notPlayable);
    std::printf("  %-52s %d\n", "  recording off by more than 1 s", offLength);
    for (size_t i = 0; i < lost.size() && i < 20; ++i) {
        std::printf("    %s\n", lost[i].c_str());
    }
    if (lost.size() > 20) {
        std::printf("    ... %zu more\n", lost.size() - 20);
    }
    std::printf("  %-52s %d\n", "call records that match no call", unmatched);
    for (size_t i = 0; i < unmatchedText.size() && i < 10; ++i) {
        std::printf("    %s\n", unmatchedText[i].c_str());
    }
    std::printf("  %-52s %zu\n", "recording files without a call record", orphans.size());
    for (size_t i = 0; i < orphans.size() && i < 10; ++i) {
        std::printf("    %s\n", orphans[i].c_str());
    }
    std::printf("  %-52s %d\n", "recorder crashes", crashes);
    std::printf("  recorder's error and warning lines:\n");
    if (complaints.empty()) {
        std::printf("    none\n");
    }
    for (const auto &[text, n] : complaints) {
        std::printf("    %5d x %s\n", n, text.c_str());
    }
    std::printf("  device library's log lines (error and above), by kind:\n");
    if (libraryComplaints.empty()) {
        std::printf("    none\n");
    }
    for (const auto &[text, n] : libraryComplaints) {
        std::printf("    %5d x %s\n", n, text.c_str());
    }
    std::printf("\nRecorder memory and open files (every %d s):\n", opt.sampleSeconds);
    std::printf("  %-7s %-8s %10s %6s %9s %6s %8s\n", "time", "process", "VmRSS MB", "files",
                "in calls", "CPU %", "records");
    for (const Sample &s : samples) {
        std::printf("  %-7s %-8d %10.1f %6d %9d %6.0f %8d%s\n",
                    elapsedText(s.atMs - callStartMs).c_str(), s.pid, s.rssKb / 1024.0, s.files,
                    s.callsInProgress, s.cpuShare, s.records, s.idle ? "  (idle)" : "");
    }
    for (const std::string &g : growth) {
        std::printf("  %s\n", g.c_str());
    }
    std::printf("  idle: %d files open before the calls, %d after\n", idleStart.files,
                idleEnd.files);
    for (const std::string &f : failures) {
        std::printf("  FAULT HANDLING: %s\n", f.c_str());
    }

    const int lostCount = noRecord + notPlayable + offLength + static_cast<int>(orphans.size());
    int exitCode = 0;
    if (lostCount > 0 || calls.empty() || !failures.empty()) {
        exitCode = 2;
        std::printf("\nsoak_bench: LOST %d call(s)%s\n", noRecord + notPlayable + offLength,
                    orphans.empty() ? "" : " and recordings without a record");
    } else if (!flat) {
        exitCode = 3;
        std::printf("\nsoak_bench: nothing lost, but memory or open files GREW\n");
    } else {
        std::printf("\nsoak_bench: nothing lost; memory and open files flat\n");
    }
    if (opt.keep && scratch.mounted()) {
        std::error_code ec;
        fs::copy(disk1, work + "/disk1.kept", fs::copy_options::recursive, ec);
    }
    scratch.unmount();
    if (!opt.keep) {
        std::error_code ec;
        fs::remove_all(work, ec);
    } else {
        std::printf("soak_bench: work folder kept in %s (recording folder 1 copied to "
                    "disk1.kept)\n",
                    work.c_str());
    }
    return exitCode;
}
