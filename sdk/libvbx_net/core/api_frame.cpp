// Life cycle, information calls and the exports kept for the shape of the
// interface.
#include "ini_file.h"
#include "lib_log.h"
#include "lib_state.h"
#include "media_seam.h"
#include "net/network.h"
#include "vbx_net.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>

namespace vbx {
namespace {

// vbx_set_cfgfile keeps at most this many characters of the path. A longer path is kept as its
// first 259 characters.
constexpr size_t kMaxCfgPathChars = 259;
constexpr int kFirstLoginWaitMs = 1000;

// The trailing slash is kept, so "/opt/vbx/libvbx.ini" gives "/opt/vbx/". A path without any slash
// gives "./".
std::string folderOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

// The folder of the shared library (or executable) holding this code.
std::string libraryFolder()
{
    Dl_info info{};
    // dladdr on the address of vbx_init names the loaded object that contains this code. When it
    // fails, the current folder is used instead.
    if (dladdr(reinterpret_cast<void *>(&vbx_init), &info) != 0 && info.dli_fname)
        return folderOf(info.dli_fname);
    return "./";
}

// Mode 1001 gives 1, 1002 gives 2 and 1005 gives 5; any other mode gives 6. The result is what
// vbx_get_bd_param returns for VBX_BDPARAM_APPKIND.
int applicationKind(int mode)
{
    switch (mode) {
    case 1001:
        return 1;
    case 1002:
        return 2;
    case 1005:
        return 5;
    default:
        return 6;
    }
}

void waitForFirstLogin()
{
    Library &l = lib();
    std::unique_lock<std::mutex> lock(l.loginLock);
    // The predicate makes wait_for return at once if a login was already seen, and it ignores
    // spurious wake-ups. The wait never lasts longer than 1000 ms.
    const bool came = l.loginSignal.wait_for(lock, std::chrono::milliseconds(kFirstLoginWaitMs),
                                             [&] { return l.firstLoginSeen; });
    // loginLock is released before logging, so the log mutex is never taken while it is held.
    lock.unlock();
    if (came)
        vbxLog(kLogDebug, "sys: Query net device end.");
    else
        vbxLog(kLogWarn, "sys: Querying net device is timeout (%d ms)", kFirstLoginWaitMs);
}

// Per-channel calls check the number, then the opened mark.
bool usable(int channel)
{
    return lib().initialised.load() && openedChannel(channel);
}

} // namespace

// The order matters: the event queue, initialised mark and app kind come first, then the
// configuration, logging, channel numbering and hooks, and only then the network. The failure
// codes are -1 (no queue), -2 (network) and -3 (no channels). After -2 or -3 the initialised mark
// stays set, and a second call returns 0 at once.
int initLibrary(int mode)
{
    Library &l = lib();
    if (l.initialised.load())
        return 0;
    if (!l.events.create())
        return -1;
    l.initialised.store(true);
    l.appKind.store(applicationKind(mode));
    {
        std::lock_guard<std::mutex> guard(l.loginLock);
        // Clearing the mark under loginLock means the later wait counts only a login seen after
        // this point.
        l.firstLoginSeen = false;
    }

    std::string cfgFile;
    {
        std::lock_guard<std::mutex> guard(l.cfgLock);
        // The path is copied under cfgLock, so a concurrent vbx_set_cfgfile cannot change it while
        // it is being read.
        cfgFile = l.cfgFile;
    }
    if (cfgFile.empty())
        cfgFile = libraryFolder() + "libvbx.ini";
    ls::IniFile ini(cfgFile);
    ini.load(); // a missing or unreadable file gives every default
    LibConfig config = readConfig(ini);
    // Logs go to LibLogs/ beside the INI file. When the level is off, an empty folder is passed,
    // which keeps setLogTarget off.
    setLogTarget(config.logLevel != kLogOff ? folderOf(cfgFile) + "LibLogs/" : std::string(),
                 config.logLevel);
    // Any other mode, such as 0 or 3, is logged and replaced by 1.
    if (config.connMode != 1 && config.connMode != 2) {
        vbxLog(kLogWarn, "ConnMode %d is not supported, using 1", config.connMode);
        config.connMode = 1;
    }
    // Channels are numbered before installConfig, so the installed configuration carries first
    // channels and the total.
    numberChannels(config);
    installConfig(config);

    // The hook receives l.config rather than the local copy.
    if (mediaHooks().afterConfig)
        mediaHooks().afterConfig(l.config);

    if (beginNetwork() != 0)
        return -2;

    vbxLog(kLogInfo, "------------------------------ Init network device "
                     "-------------------------------");
    // The login wait happens only when boards are configured. With Count 0 the total is also 0, so
    // -3 follows without any wait.
    if (!config.boards.empty())
        waitForFirstLogin();
    if (config.totalChannels == 0)
        return -3;

    // The library is marked ready only after every check has passed. Until then vbx_get_ch_num
    // reports 0 channels.
    l.state.store(kLibReady);
    vbxLog(kLogDebug, "Opening PlayRec module...");
    if (mediaHooks().afterReady)
        mediaHooks().afterReady();
    return 0;
}

int releaseLibrary()
{
    Library &l = lib();
    if (!l.initialised.load())
        return 0;
    // The releasing state is set before the network stops. From then on vbx_get_ch_num reports 0.
    l.state.store(kLibReleasing);
    if (mediaHooks().beforeNetworkStop)
        mediaHooks().beforeNetworkStop();
    endNetwork();
    if (mediaHooks().afterNetworkStop)
        mediaHooks().afterNetworkStop();
    // The event queue is destroyed only after the network and its hooks have stopped, and the
    // initialised mark is cleared last.
    l.events.destroy();
    l.channelCount.store(0);
    l.boardCount.store(0);
    l.initialised.store(false);
    return 0;
}

// The library releases itself when the process unloads it while initialised.
__attribute__((destructor)) static void releaseOnUnload()
{
    // This runs when the library is unloaded or the process exits. If vbx_release was already
    // called, it returns at once.
    releaseLibrary();
}

} // namespace vbx

using namespace vbx;

extern "C" {

int vbx_set_cfgfile(const char *path)
{
    if (!path)
        return -1;
    Library &l = lib();
    std::lock_guard<std::mutex> guard(l.cfgLock);
    // strnlen stops at 259 characters, so the path buffer is read no further than that, even
    // without a terminator.
    l.cfgFile.assign(path, strnlen(path, kMaxCfgPathChars));
    return 0;
}

int vbx_init(int reserved, int mode)
{
    (void)reserved;
    return initLibrary(mode);
}

int vbx_release(void)
{
    return releaseLibrary();
}

int vbx_open(int channel)
{
    // Only initialisation and the channel number are checked here; the library need not be ready
    // yet.
    if (!lib().initialised.load() || !validChannel(channel))
        return -1;
    lib().channels[channel].opened.store(1);
    // On success the channel number itself is returned, so channel 0 returns 0.
    return channel;
}

int vbx_close(int channel)
{
    if (!lib().initialised.load() || !validChannel(channel))
        return -1;
    lib().channels[channel].opened.store(0);
    return 0;
}

int vbx_get_bd_num(void)
{
    return lib().initialised.load() ? lib().boardCount.load() : -1;
}

int vbx_get_ch_num(void)
{
    if (!lib().initialised.load())
        return -1;
    return lib().state.load() == kLibReady ? lib().channelCount.load() : 0;
}

int vbx_get_ch_type(int channel, int *type)
{
    if (!usable(channel))
        return -1;
    // An unusable channel gives -1 and a null pointer gives -2; the channel is checked first.
    if (!type)
        return -2;
    *type = lib().channels[channel].type;
    return 0;
}

int vbx_get_ch_index(int channel)
{
    return usable(channel) ? lib().channels[channel].indexInType : -1;
}

int vbx_get_errmsg(int channel, char *out)
{
    if (!usable(channel) || !out)
        return -1;
    out[0] = '\0';
    return 0;
}

int vbx_get_system_errmsg(char *out)
{
    if (!out)
        return -1;
    out[0] = '\0'; // nothing in this library sets a system error text
    return 0;
}

int vbx_get_drivername(char *out)
{
    if (!out)
        return -1;
    // out must have room for the name and its terminator, which is 9 bytes.
    std::strcpy(out, "vbxboard");
    return 0;
}

int vbx_get_sdk_verinfo(int format, char *out)
{
    if (!out)
        return -1;
    if (format == 1) {
        // Format 1 writes four raw bytes with no terminator. Any other format writes dotted text
        // with a terminator.
        const char bytes[4] = {1, 0, 7, 0};
        std::memcpy(out, bytes, sizeof bytes);
    } else {
        std::sprintf(out, "%d.%d.%d", 1, 0, 7);
    }
    return 0;
}

int vbx_makecall_async(int channel, int, int, int)
{
    (void)channel;
    return -1;
}

int vbx_dial_async(int channel, const char *)
{
    (void)channel;
    return -1;
}

int vbx_ring_station_async(int channel, int, int)
{
    (void)channel;
    return -1;
}

int vbx_stop_ring_sync(int channel)
{
    (void)channel;
    return -1;
}

int vbx_gen_station_callerid(int channel, const char *)
{
    (void)channel;
    return -1;
}

int vbx_scroute(int channel, int)
{
    (void)channel;
    return -1;
}

int vbx_scunroute(int channel)
{
    (void)channel;
    return -1;
}

int vbx_scroute_voice(int channel)
{
    (void)channel;
    return -1;
}

int vbx_sethook_async(int channel, int)
{
    // A usable channel gets -2, and anything else gets -1.
    return usable(channel) ? -2 : -1;
}

int vbx_flush_digits(int channel)
{
    return usable(channel) ? 0 : -1;
}

int vbx_allocat_voicedevice(int channel)
{
    return usable(channel) ? 0 : -1;
}

int vbx_free_voicedevice(int channel)
{
    return usable(channel) ? 0 : -1;
}

int vbx_get_calleeid(int channel, char *out)
{
    if (!usable(channel))
        return -1;
    if (!out)
        return -2;
    out[0] = '\0';
    return 0;
}

int vbx_set_hookthreshold(int channel, int, int threshold)
{
    if (!usable(channel))
        return -1;
    // Only the low 16 bits count: 0 or anything above 50 gives -2, and 1..50 gives -3. For
    // example, 65537 becomes 1 and gives -3.
    const int16_t value = static_cast<int16_t>(threshold);
    return value <= 0 || value > 50 ? -2 : -3;
}

int vbx_get_hookthreshold(int channel, int, int flag)
{
    if (!usable(channel))
        return -1;
    return flag == 0 ? -2 : -3;
}

int vbx_get_ch_voltage(int channel, short *voltage)
{
    if (!usable(channel))
        return -1;
    if (!voltage)
        return -2;
    *voltage = 0;
    return 0;
}

} // extern "C"
