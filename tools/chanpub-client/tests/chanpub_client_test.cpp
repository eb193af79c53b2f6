// The desktop-client tool: its command lines, and the program itself against
// the library over UDP on 127.0.0.1, as an installer would use it.
#include "chanpub.h"
#include "client_commands.h"
#include "library.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace wire = chanpub::wire;
using chanpub_client::Command;

struct ParseCase {
    const char *line;
    bool ok;
    Command::Kind kind;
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
    int32_t seq = 41;
    Command command;
    std::string error;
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

TEST(ChanpubClientProgram, AttachesCommandsAndStaysAttached)
{
    ASSERT_EQ(chanpub_init(0), 0);
    ASSERT_EQ(chanpub_set_chancount(4, 1), 0);
    ASSERT_EQ(chanpub_set_authcode(0, "4711"), 0);
    ASSERT_EQ(chanpub_set_chanst(0, 5, 1), 0);
    ASSERT_EQ(chanpub_startudpserver("127.0.0.1", 0), 0);
    const uint16_t port = chanpub::serverPort();

    char dir[] = "/tmp/chanpub_client_testXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string script = std::string(dir) + "/script";
    const std::string errors = std::string(dir) + "/errors";
    // Six seconds between login and logout: only heartbeats keep the channel.
    std::ofstream(script) << "login 0 1234\n"
                             "login 0 4711\n"
                             "wait 300\n"
                             "details-stop 0 caller=8001 note=VIP\n"
                             "start 2\n"
                             "bogus\n"
                             "wait 6000\n"
                             "logout\n"
                             "wait 300\n";
    const char *bin = std::getenv("LS_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    const std::string command =
        std::string(bin) + "/chanpub-client --heartbeat-ms 1000 127.0.0.1:" + std::to_string(port) +
        " < " + script + " 2> " + errors;
    FILE *out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string output;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, out)) > 0) {
        output.append(buffer, n);
    }
    EXPECT_EQ(pclose(out), 0);

    for (const char *expected :
         {"login reply: wrong access code (-2)", "login reply: accepted (1)",
          "command ack seq=1: accepted (1)", "command ack seq=2: channel not held (-1)",
          "status: state1=5 state2=1", "logout reply: channel released (1)"}) {
        EXPECT_NE(output.find(expected), std::string::npos) << expected << "\n" << output;
    }
    EXPECT_EQ(output.find("time-out"), std::string::npos) << output;
    EXPECT_NE(readFile(errors).find("unknown command 'bogus'"), std::string::npos);
    // Each printed line starts with a time stamp.
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(std::regex_search(line, std::regex(R"(^\d\d:\d\d:\d\d\.\d{3} )"))) << line;
    }

    chanpub_event ev;
    std::vector<int32_t> types;
    while (chanpub_get_event_async(&ev) == 0) {
        types.push_back(ev.type);
    }
    EXPECT_EQ(types, (std::vector<int32_t>{CHANPUB_EV_LOGIN, CHANPUB_EV_MSG, CHANPUB_EV_LOGOUT}));
    chanpub_msg msg;
    ASSERT_EQ(chanpub_get_msg_data(&msg), 0);
    EXPECT_EQ(msg.data[CHANPUB_CMD_OFF_TYPE], CHANPUB_CMD_DETAILS_STOP);
    EXPECT_STREQ(reinterpret_cast<const char *>(msg.data + CHANPUB_CMD_OFF_CALLER), "8001");
    EXPECT_STREQ(reinterpret_cast<const char *>(msg.data + CHANPUB_CMD_OFF_COMMENT), "VIP");

    EXPECT_EQ(chanpub_release(), 0);
    std::remove(script.c_str());
    std::remove(errors.c_str());
    rmdir(dir);
}

} // namespace
