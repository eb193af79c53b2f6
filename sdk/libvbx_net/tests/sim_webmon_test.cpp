// The web monitor link against the box emulator: what a client asked to hear
// ends with the client, and the box stops streaming lines no one else wants.
#include "sim_session.h"
#include "web_client.h"
#include "webmon.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vbx {
namespace {

using testing::SimSession;
using testing::WebClient;

enum class ClientGoes { LogsOut, TimesOut };

class WebMonitorListening : public ::testing::TestWithParam<ClientGoes> {
protected:
    size_t simLinesWith(const std::string &text) const
    {
        const std::vector<std::string> lines = s.sim.lines();
        return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto &l) {
            return l.find(text) != std::string::npos;
        }));
    }

    SimSession s;
};

TEST_P(WebMonitorListening, EndsWithTheClientAndStopsStreamsNoOneElseWants)
{
    ASSERT_TRUE(s.sim.start({"--box", "channels=4"})) << s.sim.error();
    ASSERT_EQ(
        s.init(s.boardsIni() + "[WebMon]\nIP=127.0.0.1\nPort=0\n[Monitor]\nSoundDevice=null\n"), 0);
    ASSERT_TRUE(s.waitFor(VBXEV_NETDEV_CONNECTED, 0, 10000));
    ASSERT_EQ(vbx_start_webmon(media::kWebMonStartCode), 0);
    const int port = media::webmonBoundPort();
    ASSERT_GT(port, 0);

    // Line 2 is also wanted by the sound monitor; line 1 only by the client.
    ASSERT_EQ(vbx_aud_monitor_async(2, 0), 0);
    ASSERT_TRUE(s.sim.waitFor("stream box=1 line=2 state=on", 10000));
    WebClient client;
    client.target("127.0.0.1", port);
    ASSERT_EQ(client.loginWithin(5000), 1);
    client.send(WebClient::kListenStart, 1);
    client.send(WebClient::kListenStart, 2);
    ASSERT_TRUE(s.sim.waitFor("stream box=1 line=1 state=on", 10000));

    if (GetParam() == ClientGoes::LogsOut) {
        client.send(WebClient::kLogout);
        ASSERT_TRUE(client.waitFor(WebClient::kLogoutAnswer, 5000));
    } else {
        ASSERT_TRUE(client.waitFor(WebClient::kLinkTimeout, 10000)) << "no keep-alives for 5 s";
    }
    EXPECT_TRUE(s.sim.waitFor("stream box=1 line=1 state=off", 5000))
        << "nobody listens to line 1 any more";

    // A listen request from a client that is not logged in changes nothing: a
    // new client's login answer shows the library has read it.
    client.send(WebClient::kListenStart, 3);
    WebClient next;
    next.target("127.0.0.1", port);
    ASSERT_EQ(next.loginWithin(5000), 1) << "the link is free again";
    next.send(WebClient::kListenStart, 0);
    ASSERT_TRUE(s.sim.waitFor("stream box=1 line=0 state=on", 10000));
    EXPECT_EQ(simLinesWith("stream box=1 line=3 state=on"), 0u);

    // The sound monitor still had line 2: its stream stops with the monitor, once.
    ASSERT_EQ(vbx_aud_monitor_terminate(0), 0);
    ASSERT_TRUE(s.sim.waitFor("stream box=1 line=2 state=off", 10000));
    EXPECT_EQ(simLinesWith("stream box=1 line=2 state=off"), 1u)
        << "the client's going did not stop the monitored line";
}

INSTANTIATE_TEST_SUITE_P(, WebMonitorListening,
                         ::testing::Values(ClientGoes::LogsOut, ClientGoes::TimesOut),
                         [](const auto &info) {
                             return info.param == ClientGoes::LogsOut ? "LogsOut" : "TimesOut";
                         });

} // namespace
} // namespace vbx
