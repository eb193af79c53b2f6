// Listening in on one channel at a time. Starting the monitor on another
// channel moves it: the old channel's stream stops unless it still records or
// the web client listens to it. Audio of the monitored channel goes through
// the monitor ring to the sound output, which takes 4096 bytes at a time and
// plays A-law silence while less than that has arrived.
#include "g711.h"
#include "lib_log.h"
#include "lib_state.h"
#include "media_library.h"
#include "media_seam.h"
#include "sound_output.h"
#include "vbx_net.h"

#include <cstring>

namespace vbx::media {
namespace {

struct Monitor {
    std::mutex apiLock; // start and end, from the caller's thread
    std::atomic<bool> active{false};
    std::atomic<int> channel{0};
    std::mutex ringLock; // writes and reads of the ring
    WordRing ring{kAudioRingWords};
    std::atomic<bool> outputOpen{false};
    SoundOutput output;
    bool openFailureLogged = false;
};

Monitor &monitor()
{
    static Monitor &instance = *new Monitor;
    return instance;
}

void takeBuffer(uint8_t (&alaw)[SoundOutput::kBufferBytes])
{
    Monitor &mon = monitor();
    uint16_t words[SoundOutput::kBufferBytes / 2];
    bool taken = false;
    {
        std::lock_guard guard(mon.ringLock);
        taken = mon.ring.read(words, std::size(words));
    }
    if (taken) {
        std::memcpy(alaw, words, sizeof alaw);
    } else {
        std::memset(alaw, kAlawSilence, sizeof alaw);
    }
}

} // namespace

void monitorOnAudio(int channel, const uint8_t *alaw, size_t bytes)
{
    Monitor &mon = monitor();
    if (!mon.active.load() || mon.channel.load() != channel || !mon.outputOpen.load()) {
        return;
    }
    uint16_t words[80];
    const size_t wordCount = std::min(bytes / 2, std::size(words));
    std::memcpy(words, alaw, wordCount * 2);
    std::lock_guard guard(mon.ringLock);
    if (!mon.ring.write(words, wordCount)) {
        vbxLog(kLogAlert, "Scplay fifo is full when writing, data (%d) will miss.",
               static_cast<int>(bytes));
    }
}

bool monitorListensTo(int channel)
{
    const Monitor &mon = monitor();
    return mon.active.load() && mon.channel.load() == channel;
}

void monitorOnBoardLoggedIn(int board)
{
    const Monitor &mon = monitor();
    const int channel = mon.channel.load();
    if (mon.active.load() && validChannel(channel) && lib().channels[channel].board == board) {
        requestStream(channel, true);
    }
}

void monitorResetLogOnce()
{
    std::lock_guard guard(monitor().apiLock);
    monitor().openFailureLogged = false;
}

void monitorShutdown()
{
    vbx_aud_monitor_terminate(0);
}

} // namespace vbx::media

using namespace vbx;
using namespace vbx::media;

extern "C" {

int vbx_aud_monitor_async(int channel, int reserved)
{
    (void)reserved;
    if (!usableChannel(channel)) {
        return -1;
    }
    Monitor &mon = monitor();
    std::lock_guard guard(mon.apiLock);
    const bool wasActive = mon.active.load();
    if (wasActive) {
        const int previous = mon.channel.load();
        if (previous == channel) {
            return 0;
        }
        mon.channel.store(channel);
        if (validChannel(previous)) {
            stopStreamUnlessWanted(previous);
        }
    }
    {
        std::lock_guard ringGuard(mon.ringLock);
        mon.ring.clear();
    }
    mon.channel.store(channel);
    requestStream(channel, true);
    if (!wasActive) {
        mon.active.store(true);
        const int error = mon.output.open(mediaLib().soundDevice, takeBuffer);
        if (error < 0) {
            // Without a sound device the monitor runs on silently; say so once.
            if (!mon.openFailureLogged) {
                vbxLog(kLogError, "waveOutOpen fail (%d)", error);
                mon.openFailureLogged = true;
            }
        } else {
            mon.outputOpen.store(true);
        }
    }
    return 0;
}

int vbx_aud_monitor_terminate(int reserved)
{
    (void)reserved;
    Monitor &mon = monitor();
    std::lock_guard guard(mon.apiLock);
    if (!mon.active.load()) {
        return 0;
    }
    const int channel = mon.channel.load();
    mon.active.store(false);
    if (validChannel(channel)) {
        stopStreamUnlessWanted(channel);
    }
    mon.outputOpen.store(false);
    mon.output.close();
    mon.channel.store(0);
    return 0;
}

} // extern "C"
