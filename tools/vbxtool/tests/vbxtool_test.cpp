// vbxtool run as a user runs it, against emulated boxes on 127.0.0.1.
#include "vbxsim_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Passed to posix_spawn so the child runs with the test's environment, LS_BIN_DIR and TMPDIR
// included.
extern char **environ;

using vbxsim::testing::VbxSimProcess;

namespace {

// waitForOutput calls this repeatedly while the child still writes, so it may see a partial last
// line.
std::string readFile(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A fresh folder under $TMPDIR, or under /tmp when that is unset. mkdtemp fills in the XXXXXX and
// creates the folder, and the destructor removes the whole tree.
class TempDir {
public:
    TempDir()
    {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/vbxtool_test_XXXXXX";
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// vbxtool as a child process with its output in files.
class Tool {
public:
    // stdout and stderr go to the files out and err of dir, truncated at start, and argv points
    // into the by-value args, which outlive the spawn. Two Tools on one TempDir share these files.
    Tool(const TempDir &dir, std::vector<std::string> args)
        : out_(dir.file("out")), err_(dir.file("err"))
    {
        const std::string binary = std::string(std::getenv("LS_BIN_DIR")) + "/vbxtool";
        args.insert(args.begin(), binary);
        std::vector<char *> argv;
        for (std::string &a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        EXPECT_EQ(0, posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ));
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Tool()
    {
        // pid_ is still set only when wait has not reaped the child, so a failed assertion leaves
        // no process behind.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // Exit code, or -1 when it did not end in time (it is then killed).
    int wait(int timeoutMs = 15000)
    {
        // Polls every 10 ms, and an exit by signal reads as 128 plus its number, so SIGTERM (15)
        // gives 143. On timeout the child runs on until the destructor kills it.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    void signal(int sig) { kill(pid_, sig); }
    std::string out() const { return readFile(out_); }
    // Waits until the output (flushed line by line) holds every needle.
    bool waitForOutput(const std::vector<std::string> &needles, int timeoutMs = 10000) const
    {
        // Re-reads the whole file every 20 ms and accepts the needles anywhere, in any order.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const std::string text = out();
            if (std::all_of(needles.begin(), needles.end(), [&](const std::string &needle) {
                    return text.find(needle) != std::string::npos;
                })) {
                return true;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    std::string err() const { return readFile(err_); }

private:
    pid_t pid_ = -1;
    std::string out_;
    std::string err_;
};

std::string writeConfig(const TempDir &dir, const VbxSimProcess &sim,
                        const std::string &extraBoard = {})
{
    std::ostringstream ini;
    // extraBoard text is counted and placed before [LocalIP], so two boxes plus an extra board
    // give Count=3.
    const size_t count = sim.boxes().size() + (extraBoard.empty() ? 0 : 1);
    ini << "[General]\nHeartTimeoutMs=5000\n[Network]\nConnMode=1\nCount=" << count << "\n";
    for (const auto &box : sim.boxes()) {
        ini << "IP" << box.index << "=127.0.0.1\nPort" << box.index << "=" << box.port << "\nBoard"
            << box.index << "ChanCount=" << box.channels << "\n";
    }
    ini << extraBoard << "[LocalIP]\nIP=127.0.0.1\nPort=0\n[WebMon]\nIP=127.0.0.1\nPort=0\n";
    const std::string path = dir.file("libvbx.ini");
    std::ofstream(path) << ini.str();
    return path;
}

// Every needle appears in the text, in this order.
void expectInOrder(const std::string &text, const std::vector<std::string> &needles)
{
    // Each search starts after the previous match, so a needle listed twice must occur twice. A
    // failed ASSERT_NE returns only from this helper.
    size_t pos = 0;
    for (const std::string &needle : needles) {
        const size_t at = text.find(needle, pos);
        ASSERT_NE(std::string::npos, at) << "missing, or out of order: " << needle << "\n" << text;
        pos = at + needle.size();
    }
}

} // namespace

TEST(VbxTool, EventsShowACallLive)
{
    VbxSimProcess sim;
    // Box A has 2 channels, so the library numbers box B's from [02], and the script's "2:3" shows
    // up as [05], which is 2 + 3.
    ASSERT_TRUE(sim.start({"--box", "serial=SIM-A,channels=2", "--box", "serial=SIM-B,channels=4"}))
        << sim.error();
    TempDir dir;
    Tool tool(dir, {"events", "--config", writeConfig(dir, sim), "--seconds", "30"});
    ASSERT_TRUE(sim.waitFor("login box=1 result=accepted", 15000));
    ASSERT_TRUE(sim.waitFor("login box=2 result=accepted", 15000));
    // The first line-state reports of both boxes come before the call.
    ASSERT_TRUE(tool.waitForOutput({"[01] Trunk Monitor Onhook", "[05] Trunk Monitor Onhook"}))
        << tool.out();
    for (const char *cmd : {"1:1 ring 1", "1:1 ring 2", "1:1 offhook", "1:1 digits 12 50",
                            "+0.3 1:1 onhook", "+0.4 2:3 offline", "+0.5 sync done"}) {
        ASSERT_TRUE(sim.send(cmd));
    }
    // Waiting for the simulator's echo of the final sync command comes before checking that the
    // last event reached the tool.
    ASSERT_TRUE(sim.waitFor("sync token=done", 5000));
    EXPECT_TRUE(tool.waitForOutput({"[05] Trunk Monitor Offline"})) << tool.out();
    tool.signal(SIGTERM);
    // Exit 0 after SIGTERM shows the handler, not the signal's default action, ended the command.
    EXPECT_EQ(0, tool.wait()) << tool.err();

    const std::string out = tool.out();
    expectInOrder(out, {"Net dev [00] Connected (serial SIM-A)",
                        "[01] Trunk Monitor Onhook", // the first report brings lines online
                        "[01] Trunk Monitor Ring", "[01] Trunk Monitor Ring",
                        "[01] Trunk Monitor Offhook", "[01] DTMF Digit: 1", "[01] DTMF Digit: 2",
                        "[01] Trunk Monitor Onhook", "[05] Trunk Monitor Offline"});
    expectInOrder(out, {"NETDEV_CONNECTED", "ch=1"});
    EXPECT_NE(std::string::npos, out.find("Net dev [01] Connected (serial SIM-B)")) << out;
}

TEST(VbxTool, BoardsListsBoxesAndTheirState)
{
    VbxSimProcess sim;
    ASSERT_TRUE(sim.start({"--box", "serial=SIM-A,channels=3,version=0x12.0x23", "--box",
                           "serial=SIM-B,password=other"}))
        << sim.error();
    TempDir dir;
    // Box 2 refuses the default password.
    Tool tool(dir, {"boards", "--config", writeConfig(dir, sim), "--wait", "5"});
    // The boards command is expected to exit 3 when a listed box fails to log in, while still
    // printing both rows.
    EXPECT_EQ(3, tool.wait()) << tool.err();
    const std::string out = tool.out();
    expectInOrder(out, {"board", "serial", "state", "\n1 ", "127.0.0.1",
                        std::to_string(sim.port(1)), "3", "SIM-A", "B.3 1.2", "connected", "\n2 ",
                        std::to_string(sim.port(2)), "login failed (cause 3: wrong password)"});
}

TEST(VbxTool, BoardsInConnModeTwo)
{
    // The boxes announce themselves to the PC's shared port, which must be known
    // before either starts: a fixed port of this test's own.
    constexpr int kSharedPort = 22101;
    VbxSimProcess sim;
    ASSERT_TRUE(sim.start({"--mode", "2", "--pc", "127.0.0.1:" + std::to_string(kSharedPort),
                           "--announce-ms", "200", "--box", "serial=M2-BOX,channels=2"}))
        << sim.error();
    TempDir dir;
    const std::string ini = dir.file("libvbx.ini");
    // In ConnMode 2 the box is named by Serial1 instead of IP and Port, and LocalIP's port is the
    // shared port the simulator announces to.
    std::ofstream(ini) << "[Network]\nConnMode=2\nCount=1\nSerial1=M2-BOX\nBoard1ChanCount=2\n"
                          "[LocalIP]\nIP=127.0.0.1\nPort="
                       << kSharedPort << "\n[WebMon]\nIP=127.0.0.1\nPort=0\n";
    Tool tool(dir, {"boards", "--config", ini, "--wait", "5"});
    EXPECT_EQ(0, tool.wait()) << tool.err();
    expectInOrder(tool.out(), {"\n1 ", "127.0.0.1", " - ", "2", "M2-BOX", "connected"});
}

TEST(VbxTool, ClearErrors)
{
    TempDir dir;
    // Count=0 gives a configuration with no channels.
    std::ofstream(dir.file("empty.ini")) << "[Network]\nCount=0\n[LocalIP]\nIP=127.0.0.1\nPort=0\n";
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char *message;
        bool onStdout;
    } cases[] = {
        {{"events", "--config", dir.file("missing.ini")}, 1, "no configuration", false},
        {{"boards", "--config", dir.file("missing.ini")}, 1, "no configuration", false},
        {{"events", "--config", dir.file("empty.ini"), "--seconds", "1"}, 1, "no channels", false},
        {{"events", "--seconds", "soon"}, 2, "needs a number of seconds", false},
        {{"boards", "--colour"}, 2, "unknown option", false},
        {{"dance"}, 2, "unknown command", false},
        {{"--help"}, 0, "Usage: vbxtool COMMAND", true},
        {{"events", "--help"}, 0, "Usage: vbxtool events", true},
    };
    // Usage errors exit 2, failures to start exit 1 and help exits 0 on stdout. Each Tool ends
    // before the next one truncates the shared out and err files.
    for (const Case &c : cases) {
        Tool tool(dir, c.args);
        EXPECT_EQ(c.exitCode, tool.wait()) << c.args[0] << " " << c.message;
        const std::string text = c.onStdout ? tool.out() : tool.err();
        EXPECT_NE(std::string::npos, text.find(c.message)) << text;
    }
}

TEST(VbxTool, EventsEndsCleanlyOnCtrlC)
{
    VbxSimProcess sim;
    ASSERT_TRUE(sim.start({})) << sim.error();
    TempDir dir;
    // Without --seconds only the signal can end the command.
    Tool tool(dir, {"events", "--config", writeConfig(dir, sim)});
    ASSERT_TRUE(sim.waitFor("login box=1 result=accepted", 15000));
    tool.signal(SIGINT);
    EXPECT_EQ(0, tool.wait()) << tool.err();
    // The library logged out of the box on its way out.
    EXPECT_TRUE(sim.waitFor("logout box=1", 10000));
}
