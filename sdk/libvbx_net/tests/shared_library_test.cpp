// The shared library as the recorder loads it: a copy of libvbx_net.so in a
// folder of its own finds libvbx.ini and LibLogs beside itself, and releases
// itself when it is unloaded while initialised.
#include "test_support.h"
#include "vbx_net.h"

#include <gtest/gtest.h>

#include <chrono>
#include <dlfcn.h>
#include <thread>

// The library's tables live as long as the process (threads may still run
// while it exits), so an unloaded copy leaves them behind by design.
extern "C" const char *__asan_default_options()
{
    return "detect_leaks=0";
}

namespace {

TEST(SharedLibrary, ReadsItsOwnFolderAndReleasesOnUnload)
{
    const char *binDir = std::getenv("LS_BIN_DIR");
    ASSERT_NE(binDir, nullptr);
    vbx::testing::ScratchDir dir;
    const std::string library = dir.file("libvbx_net.so");
    std::filesystem::copy_file(std::filesystem::path(binDir) / "libvbx_net.so", library);
    dir.write("libvbx.ini", "[LogInfo]\nLogLevel=info\n[LocalIP]\nIP=127.0.0.1\nPort=0\n"
                            "[Network]\nCount=1\nIP1=127.0.0.1\nPort1=9\nBoard1ChanCount=3\n");
    std::filesystem::create_directory(dir.path() / "LibLogs");

    void *handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto init = reinterpret_cast<int (*)(int, int)>(dlsym(handle, "vbx_init"));
    auto channels = reinterpret_cast<int (*)()>(dlsym(handle, "vbx_get_ch_num"));
    ASSERT_TRUE(init && channels);
    EXPECT_EQ(init(0, 1001), 0);
    EXPECT_EQ(channels(), 3) << "libvbx.ini beside the library";
    // Unloading while initialised: the library stops its threads itself, so
    // none runs on in unmapped code.
    EXPECT_EQ(dlclose(handle), 0);
    EXPECT_EQ(vbx::testing::readFile("/proc/self/maps").find(library), std::string::npos)
        << "the copy is unmapped";
    // A thread left running in the unmapped code would crash the process within
    // a pass of its loop: give it 200 ms to do so.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    std::string log;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path() / "LibLogs"))
        log += vbx::testing::readFile(entry.path().string());
    EXPECT_NE(log.find("[info] ------------------------------ Init network device"),
              std::string::npos);
}

} // namespace
