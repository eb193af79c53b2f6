// The library running for real against a FakeBox over 127.0.0.1: a scratch
// folder with libvbx.ini and LibLogs, vbx_init, every channel opened.
#pragma once

#include "fake_box.h"
#include "vbx_net.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace vbx::media::test {

class MediaLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vbxmediaXXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
        std::filesystem::create_directory(folder_ + "/LibLogs");
        ASSERT_GT(box_.port(), 0);
    }
    void TearDown() override
    {
        vbx_release();
        box_.stop();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    std::string path(const std::string &name) const { return folder_ + "/" + name; }

    // Writes libvbx.ini (plus `extra` lines) and starts the library and the box.
    void startLibrary(const std::string &extra = "", const std::string &soundDevice = "null")
    {
        writeIni(extra, soundDevice);
        box_.start();
        initLibrary();
    }
    void initLibrary()
    {
        ASSERT_EQ(vbx_set_cfgfile(path("libvbx.ini").c_str()), 0);
        ASSERT_EQ(vbx_init(0, VBX_INIT_MODE_RECORDER), 0);
        for (int channel = 0; channel < 8; ++channel) {
            ASSERT_EQ(vbx_open(channel), channel);
        }
        if (boxPort_ == 0) {
            ASSERT_TRUE(waitFor([&] { return box_.loggedIn(); }, 10000));
            // The box has the login; the library has taken its answer once the
            // state query that follows it has set the lines on-hook.
            ASSERT_TRUE(waitFor(
                [] {
                    int state = 0;
                    return vbx_get_ch_state(7, &state) == 0 && state == 2;
                },
                10000));
        }
    }
    void writeIni(const std::string &extra = "", const std::string &soundDevice = "null",
                  const std::string &logLevel = "debug")
    {
        std::ofstream(path("libvbx.ini"))
            << "[LogInfo]\nLogLevel=" << logLevel << "\nEvtLogEnable=yes\n"
            << "[Network]\nConnMode=1\nCount=1\nIP1=127.0.0.1\nPort1="
            << (boxPort_ != 0 ? boxPort_ : box_.port()) << "\nBoard1ChanCount=8\n"
            << "[LocalIP]\nIP=127.0.0.1\nPort=0\n"
            << "[WebMon]\nIP=127.0.0.1\nPort=0\n"
            << "[Monitor]\nSoundDevice=" << soundDevice << "\n"
            << extra;
    }

    static bool waitFor(const std::function<bool()> &condition, int timeoutMs)
    {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // Bytes in a file so far; 0 when it does not exist.
    static size_t fileSize(const std::string &file)
    {
        std::error_code error;
        const auto size = std::filesystem::file_size(file, error);
        return error ? 0 : static_cast<size_t>(size);
    }

    // Waits until the library has handled every datagram box_ sent so far: a
    // digit on line 7 goes after them through the same socket and thread, and
    // its event comes out last.
    void syncWithLibrary()
    {
        wire::Message digit;
        digit.type = wire::message::kDtmfDigit;
        digit.line = 7;
        digit.param = '0';
        box_.sendMessage(digit);
        VBX_EVENT event{};
        ASSERT_TRUE(waitForEvent(VBXEV_DTMF, 7, event, 10000)) << "the library took the digit";
    }

    // Drains the event queue into `seen` and returns the first event of `code`
    // (and `channel`, when not -1) that arrives within the time-out.
    bool waitForEvent(int code, int channel, VBX_EVENT &found, int timeoutMs)
    {
        return waitFor(
            [&] {
                VBX_EVENT event;
                while (vbx_get_event_async(&event) == 0) {
                    seen_.push_back(event);
                }
                for (auto it = seen_.begin(); it != seen_.end(); ++it) {
                    if (it->code == code && (channel < 0 || it->channel == channel)) {
                        found = *it;
                        seen_.erase(it);
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
    }
    int countEvents(int code)
    {
        VBX_EVENT event;
        while (vbx_get_event_async(&event) == 0) {
            seen_.push_back(event);
        }
        int count = 0;
        for (const auto &e : seen_) {
            count += e.code == code ? 1 : 0;
        }
        return count;
    }

    // Every line the library logged so far.
    std::string logText() const
    {
        std::string text;
        for (const auto &entry : std::filesystem::directory_iterator(folder_ + "/LibLogs")) {
            std::ifstream in(entry.path(), std::ios::binary);
            text.append(std::istreambuf_iterator<char>(in), {});
        }
        return text;
    }
    static size_t occurrences(const std::string &text, const std::string &what)
    {
        size_t count = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
            ++count;
        }
        return count;
    }

    FakeBox box_;
    int boxPort_ = 0; // another box than box_ (the emulator), when set
    std::string folder_;
    std::vector<VBX_EVENT> seen_;
};

} // namespace vbx::media::test
