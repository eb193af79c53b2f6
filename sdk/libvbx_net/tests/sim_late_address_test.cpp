// A recorder started before its network: the configured local address of the
// box sockets and of the web monitor appears only after vbx_init. The library
// keeps trying and connects once the address is there. The test runs in a
// network namespace of its own (it needs root), where it adds the addresses.
#include "sim_session.h"
#include "web_client.h"
#include "webmon.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <thread>

namespace vbx {
namespace {

using testing::SimSession;
using testing::WebClient;

constexpr const char *kBoxAddress = "10.201.0.2";
constexpr const char *kPcAddress = "10.201.0.1";

bool bringLoopbackUp()
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    ok = ok && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    if (fd >= 0)
        close(fd);
    return ok;
}

// Adds (RTM_NEWADDR) or removes (RTM_DELADDR) `address`/32 on the loopback
// interface through rtnetlink; the kernel's answer (0 or a negative errno).
int changeLoopbackAddress(uint16_t type, const char *address)
{
    struct {
        nlmsghdr header;
        ifaddrmsg ifa;
        char attributes[64];
    } request{};
    in_addr in{};
    if (inet_pton(AF_INET, address, &in) != 1)
        return -EINVAL;
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK;
    if (type == RTM_NEWADDR)
        request.header.nlmsg_flags |= NLM_F_CREATE | NLM_F_EXCL;
    request.ifa.ifa_family = AF_INET;
    request.ifa.ifa_prefixlen = 32;
    request.ifa.ifa_scope = RT_SCOPE_UNIVERSE;
    request.ifa.ifa_index = if_nametoindex("lo");
    for (const uint16_t kind : {IFA_LOCAL, IFA_ADDRESS}) {
        auto *attribute = reinterpret_cast<rtattr *>(reinterpret_cast<char *>(&request) +
                                                     NLMSG_ALIGN(request.header.nlmsg_len));
        attribute->rta_type = kind;
        attribute->rta_len = RTA_LENGTH(sizeof in);
        std::memcpy(RTA_DATA(attribute), &in, sizeof in);
        request.header.nlmsg_len = NLMSG_ALIGN(request.header.nlmsg_len) + attribute->rta_len;
    }
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return -errno;
    int result = -EIO;
    if (send(fd, &request, request.header.nlmsg_len, 0) ==
        static_cast<ssize_t>(request.header.nlmsg_len)) {
        char answer[512];
        const ssize_t n = recv(fd, answer, sizeof answer, 0);
        const auto *header = reinterpret_cast<const nlmsghdr *>(answer);
        if (n >= static_cast<ssize_t>(NLMSG_LENGTH(sizeof(nlmsgerr))) &&
            header->nlmsg_type == NLMSG_ERROR)
            result = static_cast<const nlmsgerr *>(NLMSG_DATA(header))->error;
    }
    close(fd);
    return result;
}

// Runs `body` on a thread of its own inside a new network namespace with the
// loopback up and the box's address on it: whatever the body adds there goes
// with the namespace, and no other test sees it. The threads and processes
// the body starts stay in the namespace. Returns why it could not run.
std::string runInOwnNetwork(const std::function<void()> &body)
{
    std::string whyNot;
    std::thread([&] {
        if (unshare(CLONE_NEWNET) != 0) {
            whyNot = std::string("no network namespace of its own (needs root): ") +
                     std::strerror(errno);
            return;
        }
        if (!bringLoopbackUp()) {
            whyNot = "cannot bring the namespace's loopback up";
            return;
        }
        if (const int error = changeLoopbackAddress(RTM_NEWADDR, kBoxAddress); error != 0) {
            whyNot = std::string("cannot add an address: ") + std::strerror(-error);
            return;
        }
        body();
    }).join();
    return whyNot;
}

TEST(LateLocalAddress, BoxSocketsAndWebMonitorStartOnceTheAddressAppears)
{
    const std::string whyNot = runInOwnNetwork([] {
        SimSession s;
        ASSERT_TRUE(s.sim.start({"--bind", kBoxAddress, "--box", "channels=2"})) << s.sim.error();
        const std::string ini = std::string("[LogInfo]\nLogLevel=debug\n[LocalIP]\nIP=") +
                                kPcAddress + "\nPort=8001\n[WebMon]\nIP=" + kPcAddress +
                                "\nPort=8501\n[Network]\nConnMode=1\nCount=1\nIP1=" + kBoxAddress +
                                "\nPort1=" + std::to_string(s.sim.port(1)) +
                                "\nBoard1ChanCount=2\n";
        EXPECT_EQ(s.init(ini), 0) << "the address is not there yet: no failure";
        EXPECT_NE(s.log().find(std::string("[warn] local address ") + kPcAddress +
                               " is not on this host yet"),
                  std::string::npos);
        EXPECT_EQ(vbx_start_webmon(media::kWebMonStartCode), 0);
        EXPECT_NE(s.log().find("[warn] vbx_start_webmon, cannt create socket and create a "
                               "thread to continue."),
                  std::string::npos)
            << s.log();

        ASSERT_EQ(changeLoopbackAddress(RTM_NEWADDR, kPcAddress), 0);
        EXPECT_TRUE(s.waitFor(VBXEV_NETDEV_CONNECTED, 0, 20000)) << "logged in once it appeared";
        EXPECT_TRUE(
            s.sim.waitFor(std::string("login box=1 result=accepted peer=") + kPcAddress, 5000));
        WebClient client(kBoxAddress);
        client.target(kPcAddress, 8501);
        EXPECT_EQ(client.loginWithin(20000), 1) << "the web monitor link is bound";
        EXPECT_EQ(changeLoopbackAddress(RTM_DELADDR, kPcAddress), 0);
    });
    if (!whyNot.empty())
        GTEST_SKIP() << whyNot;
}

// A port that another program holds is a failure at once, not a reason to wait.
TEST(LateLocalAddress, PortInUseStillFails)
{
    int takenFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in taken{};
    taken.sin_family = AF_INET;
    taken.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(takenFd, reinterpret_cast<sockaddr *>(&taken), sizeof taken), 0);
    socklen_t length = sizeof taken;
    getsockname(takenFd, reinterpret_cast<sockaddr *>(&taken), &length);
    const std::string port = std::to_string(ntohs(taken.sin_port));

    {
        SimSession s;
        ASSERT_TRUE(s.sim.start({"--box", "channels=2"})) << s.sim.error();
        EXPECT_EQ(s.init("[LocalIP]\nIP=127.0.0.1\nPort=" + port +
                         "\n[Network]\nConnMode=2\nCount=1\nSerial1=X\n"),
                  -2)
            << "shared socket";
    }
    {
        SimSession s;
        ASSERT_TRUE(s.sim.start({"--box", "channels=2"})) << s.sim.error();
        ASSERT_EQ(s.init(s.boardsIni() + "[WebMon]\nIP=127.0.0.1\nPort=" + port + "\n"), 0);
        EXPECT_EQ(vbx_start_webmon(media::kWebMonStartCode), -2) << "web monitor";
    }
    close(takenFd);
}

} // namespace
} // namespace vbx
