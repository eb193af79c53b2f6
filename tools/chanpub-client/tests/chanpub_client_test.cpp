// The desktop-client tool: its command lines, and the program itself against
// the library over UDP on 127.0.0.1, as an installer would use it.
#include "chanpub.h"
#include "client_commands.h"
#include "library.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Passed to posix_spawn, so the child inherits the test's environment, including LS_BIN_DIR.
extern char **environ;

namespace {

namespace wire = chanpub::wire;
using chanpub_client::Command;

// One input line with the expected result, kind and part of any error message.
struct ParseCase {
    const char *line;
    bool ok;
    Command::Kind kind;
    // An empty string is found in every message, so it matches any error, including none.
    const char *error; // a part of the message
};

TEST(ClientCommands, ParsesOrExplains)
{
    const std::vector<ParseCase> cases = {
        {"", true, Command::kNone, ""},
        {"  # a comment", true, Command::kNone, ""},
        {"login 3 1234", true, Command::kSend, ""},
        {"login 3", true, Command::kSend, ""},
        {"login", false, Command::kNone, "channel number"},
        {"login x", false, Command::kNone, "channel number"},
        {"login 99999999999", false, Command::kNone, "channel number"},
        {"start 2", true, Command::kSend, ""},
        {"stop 2 3", false, Command::kNone, "only a channel"},
        {"details 1 caller=8001 callee=8002 note=hello there", true, Command::kSend, ""},
        {"details 1 caller=0123456789012345678901234567890123456789", false, Command::kNone,
         "longer than 38"},
        {"details 1 colour=red", false, Command::kNone, "unknown detail"},
        {"wait 250", true, Command::kWait, ""},
        {"wait -1", false, Command::kNone, "milliseconds"},
        {"quit", true, Command::kQuit, ""},
        {"dance", false, Command::kNone, "unknown command"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        // Each line starts from a fresh Command and counter, so no case depends on another.
        int32_t seq = 1;
        Command command;
        std::string error;
        EXPECT_EQ(chanpub_client::parseCommand(c.line, seq, command, error), c.ok);
        EXPECT_EQ(command.kind, c.kind);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(ClientCommands, DetailsFillThePayloadFields)
{
    // Starting at 41 shows that the datagram carries the old value and the counter moves to 42.
    int32_t seq = 41;
    Command command;
    std::string error;
    // The note has a double space inside and a trailing space. Only the trailing one should be
    // trimmed.
    ASSERT_TRUE(chanpub_client::parseCommand("details-stop 7 caller=8001 note=VIP  customer ", seq,
                                             command, error));
    const uint8_t *d = command.datagram.data();
    EXPECT_EQ(wire::getU32(d), wire::kRequestMagic);
    EXPECT_EQ(d[wire::kOffType], wire::kCommand);
    EXPECT_EQ(wire::getI32(d + wire::kOffChan), 7);
    EXPECT_EQ(wire::getI32(d + wire::kOffSeq), 41);
    EXPECT_EQ(seq, 42);
    const uint8_t *p = d + wire::kOffData;
    EXPECT_EQ(p[CHANPUB_CMD_OFF_TYPE], CHANPUB_CMD_DETAILS_STOP);
    EXPECT_EQ(p[CHANPUB_CMD_OFF_CALLER_FLAG], 1);
    EXPECT_STREQ(reinterpret_cast<const char *>(p + CHANPUB_CMD_OFF_CALLER), "8001");
    // callee= was not given, so its flag stays 0.
    EXPECT_EQ(p[CHANPUB_CMD_OFF_CALLEE_FLAG], 0);
    EXPECT_EQ(p[CHANPUB_CMD_OFF_COMMENT_FLAG], 1);
    EXPECT_STREQ(reinterpret_cast<const char *>(p + CHANPUB_CMD_OFF_COMMENT), "VIP  customer");
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// chanpub-client as a child process: the test writes its standard input as it
// goes and reads its standard output as it comes.
class ClientProcess {
public:
    // Both pipes are close-on-exec, so the child keeps only the ends duplicated onto stdin and
    // stdout. Its stderr goes to a file so the test can read it afterwards.
    ClientProcess(std::vector<std::string> args, const std::string &errorsPath)
    {
        int in[2];
        int out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe: " << std::strerror(errno);
            return;
        }
        std::vector<char *> argv;
        for (std::string &a : args) {
            // argv points into `args`, which lives until posix_spawn has copied the arguments.
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorsPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent closes the child's ends, so the output pipe reaches end-of-file once the
        // child exits and closing input_ gives the child end-of-file.
        close(in[0]);
        close(out[1]);
        input_ = in[1];
        output_ = out[0];
        if (rc != 0) {
            ADD_FAILURE() << "cannot start " << args[0] << ": " << std::strerror(rc);
            pid_ = -1;
        }
    }
    // Closes input first, then kills and reaps a child that is still running, so a failed test
    // leaves no process behind.
    ~ClientProcess()
    {
        closeInput();
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0) {
            close(output_);
        }
    }

    void write(const std::string &text)
    {
        EXPECT_EQ(::write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    void closeInput()
    {
        if (input_ >= 0) {
            close(input_);
            input_ = -1;
        }
    }
    // Reads the output until it holds `text`; false after the time-out or at its end.
    bool waitForOutput(const std::string &text, int timeoutMs = 10000)
    {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (text_.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            pollfd p{output_, POLLIN, 0};
            // Fails on the deadline, a poll that sees nothing, or end-of-file.
            if (left <= 0 || poll(&p, 1, int(left)) != 1 || !readSome()) {
                return false;
            }
        }
        return true;
    }
    // Reads the output to its end and waits for the exit; the exit code, or -1.
    int finish(int timeoutMs = 10000)
    {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            pollfd p{output_, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, int(left)) != 1) {
                return -1;
            }
            if (!readSome()) {
                break; // the end of its output
            }
        }
        while (pid_ > 0) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    const std::string &output() const { return text_; }

private:
    bool readSome()
    {
        char buffer[4096];
        const ssize_t n = read(output_, buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        text_.append(buffer, std::size_t(n));
        return true;
    }

    // -1 means no child to kill or reap.
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string text_;
};

TEST(ChanpubClientProgram, AttachesCommandsAndStaysAttached)
{
    // Port 0 lets the system pick a free port, which serverPort() then reports. Channel 0 gets
    // access code 4711, and set_chanst gives the state the status line is expected to show.
    ASSERT_EQ(chanpub_init(0), 0);
    ASSERT_EQ(chanpub_set_chancount(4, 1), 0);
    ASSERT_EQ(chanpub_set_authcode(0, "4711"), 0);
    ASSERT_EQ(chanpub_set_chanst(0, 5, 1), 0);
    ASSERT_EQ(chanpub_startudpserver("127.0.0.1", 0), 0);
    const uint16_t port = chanpub::serverPort();

    char dir[] = "/tmp/chanpub_client_testXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string errors = std::string(dir) + "/errors";
    // The client binary's directory comes from the environment. Without it the test cannot run.
    const char *bin = std::getenv("LS_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    std::string output;
    {
        ClientProcess client({std::string(bin) + "/chanpub-client", "--heartbeat-ms", "1000",
                              "127.0.0.1:" + std::to_string(port)},
                             errors);
        // The first login uses a wrong code (-2). The second is accepted. details-stop gets seq 1
        // on the held channel 0. start 2 gets seq 2 on a channel not held (-1). bogus should only
        // reach the error file.
        client.write("login 0 1234\n"
                     "login 0 4711\n"
                     "details-stop 0 caller=8001 note=VIP\n"
                     "start 2\n"
                     "bogus\n");
        EXPECT_TRUE(client.waitForOutput("command ack seq=2")) << client.output();
        // Six seconds between login and logout: only heartbeats keep the channel.
        client.write("wait 6000\nlogout\n");
        // The time-out is well above the 6000 ms wait.
        EXPECT_TRUE(client.waitForOutput("logout reply", 30000)) << client.output();
        // End of input lets the client finish its pending lines and exit with 0.
        client.closeInput();
        EXPECT_EQ(client.finish(), 0);
        output = client.output();
    }

    for (const char *expected :
         {"login reply: wrong access code (-2)", "login reply: accepted (1)",
          "command ack seq=1: accepted (1)", "command ack seq=2: channel not held (-1)",
          "status: state1=5 state2=1", "logout reply: channel released (1)"}) {
        EXPECT_NE(output.find(expected), std::string::npos) << expected << "\n" << output;
    }
    // No heartbeat time-out reply may have come during the wait.
    EXPECT_EQ(output.find("time-out"), std::string::npos) << output;
    EXPECT_NE(readFile(errors).find("unknown command 'bogus'"), std::string::npos);
    // Each printed line starts with a time stamp.
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(std::regex_search(line, std::regex(R"(^\d\d:\d\d:\d\d\.\d{3} )"))) << line;
    }

    chanpub_event ev;
    std::vector<int32_t> types;
    // Only the accepted login, the details-stop message and the logout are expected as library
    // events. The rejected login and the command on channel 2 add none.
    while (chanpub_get_event_async(&ev) == 0) {
        types.push_back(ev.type);
    }
    EXPECT_EQ(types, (std::vector<int32_t>{CHANPUB_EV_LOGIN, CHANPUB_EV_MSG, CHANPUB_EV_LOGOUT}));
    chanpub_msg msg;
    // The message data is the details-stop payload sent by the client.
    ASSERT_EQ(chanpub_get_msg_data(&msg), 0);
    EXPECT_EQ(msg.data[CHANPUB_CMD_OFF_TYPE], CHANPUB_CMD_DETAILS_STOP);
    EXPECT_STREQ(reinterpret_cast<const char *>(msg.data + CHANPUB_CMD_OFF_CALLER), "8001");
    EXPECT_STREQ(reinterpret_cast<const char *>(msg.data + CHANPUB_CMD_OFF_COMMENT), "VIP");

    // Releases the library and removes the temporary error file and directory.
    EXPECT_EQ(chanpub_release(), 0);
    std::remove(errors.c_str());
    rmdir(dir);
}

} // namespace
