// vbxtool record and monitor as a user runs them, against a box on 127.0.0.1.
#include "fake_box.h"
#include "g711.h"
#include "media_test_util.h"
#include "sndfile_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>

namespace vbx::media::test {
namespace {

class VbxtoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *bin = std::getenv("LS_BIN_DIR");
        tool_ = std::string(bin ? bin : ".") + "/vbxtool";
        ASSERT_TRUE(std::filesystem::exists(tool_)) << tool_ << " is not built";
        std::string pattern = (std::filesystem::temp_directory_path() / "vbxtoolXXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
        std::ofstream(folder_ + "/libvbx.ini")
            << "[Network]\nCount=1\nIP1=127.0.0.1\nPort1=" << box_.port()
            << "\n[LocalIP]\nIP=127.0.0.1\nPort=0\n[Monitor]\nSoundDevice=null\n";
        initG711Tables();
        const auto linear = testSignal(8000);
        std::vector<uint8_t> alaw(linear.size());
        for (size_t i = 0; i < linear.size(); ++i) {
            alaw[i] = linearToAlaw(linear[i]);
        }
        for (int line = 0; line < FakeBox::kLines; ++line) {
            box_.setSource(line, alaw);
        }
        box_.start();
    }
    void TearDown() override
    {
        box_.stop();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // Runs the tool; returns its exit code and its output (stdout and stderr).
    int run(const std::string &arguments, std::string &output)
    {
        const std::string command = tool_ + " " + arguments + " 2>&1";
        FILE *pipe = ::popen(command.c_str(), "r");
        char buffer[512];
        while (pipe && std::fgets(buffer, sizeof buffer, pipe)) {
            output += buffer;
        }
        const int status = pipe ? ::pclose(pipe) : -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string tool_;
    std::string folder_;
    FakeBox box_;
};

TEST_F(VbxtoolTest, RecordsLinesForADuration)
{
    // The duration counts from the start of the recordings; the streams take a
    // moment to come, longer on a busy machine.
    std::string output;
    const int code = run("record --config " + folder_ +
                             "/libvbx.ini --codec gsm --seconds 2.5 --out " + folder_ + " 0 3",
                         output);
    ASSERT_EQ(code, 0) << output;
    for (int channel : {0, 3}) {
        const SoundFile sound =
            readWithSndfile(folder_ + "/line" + std::to_string(channel) + ".wav");
        ASSERT_TRUE(sound.opened) << channel;
        EXPECT_EQ(sound.info.format, SF_FORMAT_WAV | SF_FORMAT_GSM610);
        EXPECT_GE(sound.info.frames, 8000);
    }
}

TEST_F(VbxtoolTest, ClearErrors)
{
    const std::string config = "--config " + folder_ + "/libvbx.ini ";
    struct Case {
        std::string arguments;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {"record " + config + "--codec mp3 0", 2, "unknown codec mp3"},
        {"record " + config + "--codec oki 0", 2, "OKI ADPCM has no WAV layout"},
        {"record " + config, 2, "name at least one channel"},
        {"record " + config + "--seconds 1 12", 1, "channel 12 does not exist"},
        {"record --config " + folder_ + "/missing.ini 0", 1, "cannot read"},
        {"record " + config + "--out " + folder_ + "/nowhere 0", 1, "is not a folder"},
        {"monitor " + config + "1 2", 2, "one channel at a time"},
    };
    for (const auto &c : cases) {
        std::string output;
        EXPECT_EQ(run(c.arguments, output), c.code) << c.arguments << "\n" << output;
        EXPECT_NE(output.find(c.message), std::string::npos) << c.arguments << "\n" << output;
    }
}

TEST_F(VbxtoolTest, MonitorStreamsTheLineWhileListening)
{
    std::string output;
    ASSERT_EQ(run("monitor --config " + folder_ + "/libvbx.ini --seconds 1 5", output), 0)
        << output;
    // The tool has ended; the box thread may still be reading its last commands.
    bool started = false;
    bool stopped = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(started && stopped) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (const auto &command : box_.streamCommands()) {
            started |= command.line == 5 && command.start;
            stopped |= command.line == 5 && !command.start;
        }
    }
    EXPECT_TRUE(started);
    EXPECT_TRUE(stopped);
}

} // namespace
} // namespace vbx::media::test
