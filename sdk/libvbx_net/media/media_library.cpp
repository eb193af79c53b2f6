/*
 * Connects the media side to the frame through hooks installed when the library loads. afterConfig
 * copies settings and starts the timers, and afterReady allocates each channel's rings and marks
 * the states ready. The stop hooks end web monitor, recordings, playback and monitor before the
 * rings are freed. Audio packets, supervisor passes and board logins are fanned out to the
 * recorder, monitor and web monitor. mediaLib holds the shared per-channel state, which stays
 * alive until the process exits.
 */
#include "media_library.h"

#include "g711.h"
#include "ini_file.h"
#include "lib_log.h"
#include "lib_state.h"
#include "media_seam.h"
#include "vbx_net.h"

#include <dlfcn.h>

namespace vbx::media {
namespace {

std::string folderOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    // E.g. "lib/libvbx.so" gives "lib/"; a name without a slash gives "./".
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

// The file vbx_init read: the one set by vbx_set_cfgfile, else libvbx.ini
// beside the library.
std::string configFilePath()
{
    Library &l = lib();
    {
        // The lock is held only while copying the set path.
        std::lock_guard guard(l.cfgLock);
        if (!l.cfgFile.empty()) {
            return l.cfgFile;
        }
    }
    Dl_info info{};
    // dladdr on a function of this library finds the file of the shared object that contains it.
    if (dladdr(reinterpret_cast<void *>(&vbx_init), &info) != 0 && info.dli_fname) {
        return folderOf(info.dli_fname) + "libvbx.ini";
    }
    return "./libvbx.ini";
}

void afterConfig(const LibConfig &config)
{
    // Builds the tables before any audio needs them.
    initG711Tables();
    MediaLibrary &m = mediaLib();
    m.evtLogEnable.store(config.evtLogEnable);
    m.dtmfCidEnable = config.dtmfCidEnable;
    m.dtmfCidMinLen = config.dtmfCidMinLen;
    m.dtmfCidTimeoutMs = config.dtmfCidTimeoutMs;
    m.soundDevice =
        ls::iniReadString(configFilePath(), kSoundDeviceSection, kSoundDeviceKey, "default");
    // An empty value is treated like a missing one.
    if (m.soundDevice.empty()) {
        m.soundDevice = "default";
    }
    loadVoxSettings(config);
    monitorResetLogOnce();
    webmonConfigure(config);
    startTimers();
}

void afterReady()
{
    MediaLibrary &m = mediaLib();
    bool allocated = true;
    for (auto &channel : m.channels) {
        {
            std::lock_guard guard(channel.ringWriteLock);
            // allocate comes before `&& allocated` so one failure does not skip the other
            // channels; the write lock keeps the receive thread out while the ring changes.
            allocated = channel.recordRing.allocate(kAudioRingWords) && allocated;
        }
        allocated = channel.playRing.allocate(kAudioRingWords) && allocated;
        if (!channel.encoder) {
            channel.encoder = std::make_unique<ChannelEncoder>();
        }
        channel.state.store(kRecordIdle);
        channel.stopRequest.store(0);
        channel.play.playing.store(0);
        channel.play.listenSource.store(-1);
    }
    // On failure statesReady stays false and the rings that were allocated stay allocated.
    if (!allocated) {
        vbxLog(kLogCrit, "Fail to start rxtx module - allocate memory fail");
        return;
    }
    // Set last, once every channel's rings and states are in place.
    m.statesReady.store(true);
}

void beforeNetworkStop()
{
    webmonStop();
    stopAllRecordings();
    stopAllPlaybacks();
    monitorShutdown();
    MediaLibrary &m = mediaLib();
    // Cleared before the rings are freed, once all consumers have stopped.
    m.statesReady.store(false);
    for (auto &channel : m.channels) {
        // The write lock makes the free wait for a receive-thread write in progress.
        std::lock_guard guard(channel.ringWriteLock);
        channel.recordRing.free();
        channel.playRing.free();
    }
}

void afterNetworkStop()
{
    stopTimers();
}

void onAudioPacket(int channel, const uint8_t *alaw, size_t bytes)
{
    // Drops packets for channel numbers outside the 240 channels.
    if (channel < 0 || channel >= static_cast<int>(mediaLib().channels.size())) {
        return;
    }
    recorderOnAudio(channel, alaw, bytes);
    monitorOnAudio(channel, alaw, bytes);
    webmonOnAudio(channel, alaw, bytes);
}

void onSupervisorPass(uint32_t nowMs)
{
    completeDtmfCallerIds(nowMs);
    restreamSilentRecordings();
}

void onBoardLoggedIn(int board)
{
    monitorOnBoardLoggedIn(board);
    restreamBoardRecordings(board);
    webmonOnBoardLoggedIn(board);
}

// The shared library links every object of the library, so this runs at load.
const bool g_hooksInstalled = [] {
    MediaHooks hooks;
    hooks.afterConfig = afterConfig;
    hooks.afterReady = afterReady;
    hooks.beforeNetworkStop = beforeNetworkStop;
    hooks.afterNetworkStop = afterNetworkStop;
    hooks.onAudioPacket = onAudioPacket;
    hooks.onFskBytes = onFskBytes;
    hooks.onSupervisorPass = onSupervisorPass;
    hooks.onBoardLoggedIn = onBoardLoggedIn;
    setMediaHooks(&hooks);
    return true;
}();

} // namespace

MediaLibrary &mediaLib()
{
    // Never destroyed, like the frame's tables: threads may run while the process exits.
    static MediaLibrary &instance = *new MediaLibrary;
    return instance;
}

bool usableChannel(int channel)
{
    // True only when the library is initialised and the channel is opened.
    return lib().initialised.load() && openedChannel(channel);
}

bool releasing()
{
    return lib().state.load() == kLibReleasing;
}

void stopStreamUnlessWanted(int channel)
{
    // Requests the stream stop only when none of the three consumers still wants the channel.
    if (!channelRecords(channel) && !monitorListensTo(channel) && !webmonListensTo(channel)) {
        requestStream(channel, false);
    }
}

} // namespace vbx::media
