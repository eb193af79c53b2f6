// Unloading the shared library while its server runs releases it: the threads
// stop before the code goes away and the port is free again.
#include <cstdint>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// A port that was free a moment ago.
uint16_t freePort()
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n);
    close(fd);
    return ntohs(a.sin_port);
}

bool canBind(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool ok = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

template <typename F> F symbol(void *library, const char *name)
{
    return reinterpret_cast<F>(dlsym(library, name));
}

TEST(Unload, ReleasesARunningServer)
{
    const char *bin = std::getenv("LS_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    void *library = dlopen((std::string(bin) + "/libchanpub.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto init = symbol<int32_t (*)(int32_t)>(library, "chanpub_init");
    auto chancount = symbol<int32_t (*)(int32_t, int32_t)>(library, "chanpub_set_chancount");
    auto start = symbol<int32_t (*)(const char *, int32_t)>(library, "chanpub_startudpserver");
    ASSERT_TRUE(init && chancount && start);

    ASSERT_EQ(init(0), 0);
    ASSERT_EQ(chancount(8, 1), 0);
    // Another test may take the port between the look and the start: try again.
    uint16_t port = 0;
    for (int attempt = 0; attempt < 5 && port == 0; ++attempt) {
        port = freePort();
        if (start("127.0.0.1", port) != 0) {
            port = 0;
        }
    }
    ASSERT_NE(port, 0);
    EXPECT_FALSE(canBind(port));

    ASSERT_EQ(dlclose(library), 0);
    EXPECT_TRUE(canBind(port));
}

} // namespace
