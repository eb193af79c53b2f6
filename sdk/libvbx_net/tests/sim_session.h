// One library session against the box emulator: starts vbxsim, writes a
// libvbx.ini for its boxes, runs vbx_init, collects every event, and releases
// the library and stops the emulator at the end.
#pragma once

#include "test_support.h"
#include "vbx_net.h"
#include "vbxsim_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

inline bool operator==(const VBX_EVENT &a, const VBX_EVENT &b)
{
    return a.code == b.code && a.channel == b.channel && a.param1 == b.param1 &&
           a.param2 == b.param2;
}

inline void PrintTo(const VBX_EVENT &e, std::ostream *os)
{
    *os << "{" << e.code << ", " << e.channel << ", " << e.param1 << ", " << e.param2 << "}";
}

namespace vbx::testing {

using SteadyClock = std::chrono::steady_clock;

class SimSession {
public:
    ~SimSession()
    {
        vbx_release();
        sim.stop();
    }

    // Writes the configuration and initialises the library; the result of vbx_init.
    int init(const std::string &ini)
    {
        std::filesystem::create_directory(dir.path() / "LibLogs");
        vbx_set_cfgfile(dir.write("libvbx.ini", ini).c_str());
        const int result = vbx_init(0, 1001);
        const int channels = vbx_get_ch_num();
        for (int channel = 0; channel < channels; ++channel)
            vbx_open(channel);
        return result;
    }

    // "[Network]" lines for the emulator's boxes in ConnMode 1 (IP, port,
    // channel count of each), plus `extra` lines per board (1-based).
    std::string boardsIni(const std::function<std::string(int)> &extra = {}) const
    {
        std::string ini = "[General]\nHeartTimeoutMs=5000\n[LogInfo]\nLogLevel=debug\n"
                          "[LocalIP]\nIP=127.0.0.1\nPort=0\n[Network]\nConnMode=1\nCount=" +
                          std::to_string(sim.boxes().size()) + "\n";
        for (const vbxsim::testing::SimBox &box : sim.boxes()) {
            const std::string n = std::to_string(box.index);
            ini += "IP" + n + "=" + box.address + "\nPort" + n + "=" + std::to_string(box.port) +
                   "\nBoard" + n + "ChanCount=" + std::to_string(box.channels) + "\n";
            if (extra)
                ini += extra(box.index);
        }
        return ini;
    }

    // Waits for the first event since the mark that matches `match` and was not
    // returned before (events of other boards and lines may come in any order).
    std::optional<VBX_EVENT> waitFor(const std::function<bool(const VBX_EVENT &)> &match,
                                     int timeoutMs)
    {
        const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            poll();
            for (size_t i = mark; i < events.size(); ++i) {
                if (!returned[i] && match(events[i])) {
                    returned[i] = true;
                    return events[i];
                }
            }
            if (SteadyClock::now() >= deadline)
                return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    std::optional<VBX_EVENT> waitFor(int code, int channel, int timeoutMs)
    {
        return waitFor([&](const VBX_EVENT &e) { return e.code == code && e.channel == channel; },
                       timeoutMs);
    }
    // Line events (codes below 100) of one channel since the mark. While there
    // are none it waits up to `quietMs` for one (so channelEvents(c, 300).empty()
    // checks that none comes within 300 ms).
    std::vector<VBX_EVENT> channelEvents(int channel, int quietMs)
    {
        const auto deadline = SteadyClock::now() + std::chrono::milliseconds(quietMs);
        for (;;) {
            poll();
            std::vector<VBX_EVENT> result;
            for (size_t i = mark; i < events.size(); ++i) {
                if (events[i].channel == channel && events[i].code < 100)
                    result.push_back(events[i]);
            }
            if (!result.empty() || SteadyClock::now() >= deadline)
                return result;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Later waits and lists look only at events from now on.
    void setMark()
    {
        poll();
        mark = events.size();
    }
    std::string log() const
    {
        std::string text;
        for (const auto &entry : std::filesystem::directory_iterator(dir.path() / "LibLogs"))
            text += readFile(entry.path().string());
        return text;
    }

    vbxsim::testing::VbxSimProcess sim;
    ScratchDir dir;
    std::vector<VBX_EVENT> events;
    std::vector<bool> returned;
    size_t mark = 0;

private:
    void poll()
    {
        VBX_EVENT event;
        while (vbx_get_event_async(&event) == 0) {
            events.push_back(event);
            returned.push_back(false);
        }
    }
};

} // namespace vbx::testing
