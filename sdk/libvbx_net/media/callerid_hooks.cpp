// Caller IDs of a call, from FSK bytes (message 6) or from DTMF digits sent
// before the call, land in the channel's caller-ID slots with event 57; and
// the per-channel VOX settings.
#include "dtmf_callerid.h"
#include "fsk_callerid.h"
#include "lib_log.h"
#include "lib_state.h"
#include "media_library.h"
#include "vbx_net.h"

#include <cstdio>

namespace vbx::media {
namespace {

// Most bytes taken from one message 6; also sizes the debug text buffer.
constexpr size_t kFskPayloadBytes = 152;

void logFskBytes(const uint8_t *bytes, size_t count)
{
    if (logLevel() < kLogDebug) {
        return;
    }
    // Three characters per byte (" %02x") plus CRLF and terminator: 152 bytes need 459.
    char text[3 * kFskPayloadBytes + 3];
    size_t used = 0;
    for (size_t i = 0; i < count; ++i) {
        used +=
            static_cast<size_t>(std::snprintf(text + used, sizeof text - used, " %02x", bytes[i]));
    }
    std::snprintf(text + used, sizeof text - used, "\r\n");
    vbxLog(kLogDebug, "%s", text);
}

} // namespace

void onFskBytes(int channel, const uint8_t *bytes, size_t count)
{
    if (releasing() || !validChannel(channel)) {
        return;
    }
    // Longer input is cut before collection and logging, which keeps logFskBytes within its
    // buffer.
    count = std::min(count, kFskPayloadBytes);
    Channel &c = lib().channels[channel];
    std::string number;
    {
        std::lock_guard guard(c.lock);
        // Once any caller ID is stored for the call, further FSK bytes are ignored until the call
        // data is reset.
        if (c.cidCount != 0) {
            return;
        }
        logFskBytes(bytes, count);
        const FskOutcome outcome = fskCollect(c.fsk, c.fskCount, {bytes, count}, number);
        // Both Incomplete and ChecksumFailed log the warning and stop; any other outcome except
        // Decoded stops silently.
        if (outcome == FskOutcome::Incomplete || outcome == FskOutcome::ChecksumFailed) {
            vbxLog(kLogWarn, "dev%d: fsk callerid checksum failed", channel);
            return;
        }
        if (outcome != FskOutcome::Decoded) {
            return;
        }
        copyText(c.cidSlot[0], sizeof c.cidSlot[0], number.c_str(), kCallerIdMaxChars);
        c.cidKind = VBX_CID_FSK;
        c.cidCount = 1;
    }
    // Posted after the lock is released, with the caller-ID kind as first parameter.
    postEvent(VBXEV_MONITOR_CID, channel, VBX_CID_FSK, 0);
    if (mediaLib().evtLogEnable.load()) {
        vbxLog(kLogDebug, "dev%d: Event VBXEV_MONITOR_CID generated, cid=%s, type=VBX_CID_FSK",
               channel, number.c_str());
    }
}

void completeDtmfCallerIds(uint32_t nowMs)
{
    const MediaLibrary &m = mediaLib();
    // When off, no channel is examined.
    if (!m.dtmfCidEnable) {
        return;
    }
    const DtmfCallerIdSettings settings{true, m.dtmfCidMinLen,
                                        static_cast<uint32_t>(m.dtmfCidTimeoutMs)};
    const int total = lib().channelCount.load();
    for (int channel = 0; channel < total; ++channel) {
        Channel &c = lib().channels[channel];
        int previousCount = 0;
        std::string slot0;
        {
            std::lock_guard guard(c.lock);
            // Decides from the digits, count, kind and last digit tick whether a number is due at
            // nowMs; an empty result skips the channel.
            const auto number = completeDtmfCallerId(settings, c.cidDigits, c.cidCount, c.cidKind,
                                                     c.lastCidDigitTick, nowMs);
            if (!number) {
                continue;
            }
            previousCount = c.cidCount;
            // The first DTMF number fills slot 0, every later one overwrites slot 1 while the
            // count keeps rising.
            char *slot = c.cidSlot[previousCount == 0 ? 0 : 1];
            copyText(slot, sizeof c.cidSlot[0], number->c_str(), kCallerIdMaxChars);
            c.cidDigits[0] = '\0';
            c.cidKind = VBX_CID_DTMF;
            c.cidCount = previousCount + 1;
            // Copied under the lock so the log below reads a stable text; the posted parameter is
            // the count before this number.
            slot0 = c.cidSlot[0];
        }
        postEvent(VBXEV_MONITOR_CID, channel, VBX_CID_DTMF, previousCount);
        if (m.evtLogEnable.load()) {
            vbxLog(kLogDebug, "dev%d: Event VBXEV_MONITOR_CID generated, cid=%s, type=VBX_CID_DTMF",
                   channel, slot0.c_str());
        }
    }
}

void loadVoxSettings(const LibConfig &config)
{
    MediaLibrary &m = mediaLib();
    // One value is computed from the configuration and copied into every channel's entry.
    const VoxSettings settings = voxFromUser(static_cast<float>(config.voxOnLevelDb),
                                             static_cast<float>(config.voxOffLevelDb),
                                             static_cast<uint32_t>(config.voxRunOnMs));
    std::lock_guard guard(m.voxLock);
    m.vox.fill(settings);
}

} // namespace vbx::media

using namespace vbx;
using namespace vbx::media;

extern "C" {

int vbx_setvox(int channel, const VBX_VOX_PARAMS *params)
{
    // A bad channel returns -1 before a null params gives -2.
    if (!usableChannel(channel)) {
        return -1;
    }
    if (!params) {
        return -2;
    }
    MediaLibrary &m = mediaLib();
    std::lock_guard guard(m.voxLock);
    // Stored in converted form; vbx_getvox converts amplitudes and run-on units back to dB and
    // milliseconds.
    m.vox[channel] = voxFromUser(params->on_level_db, params->off_level_db, params->run_on_ms);
    return 0;
}

int vbx_getvox(int channel, VBX_VOX_PARAMS *params)
{
    if (!usableChannel(channel)) {
        return -1;
    }
    if (!params) {
        return -2;
    }
    MediaLibrary &m = mediaLib();
    std::lock_guard guard(m.voxLock);
    const VoxSettings &settings = m.vox[channel];
    params->on_level_db = voxAmplitudeToDb(settings.onAmplitude);
    params->off_level_db = voxAmplitudeToDb(settings.offAmplitude);
    params->run_on_ms = static_cast<unsigned short>(voxRunOnMs(settings.runOnUnits));
    return 0;
}

} // extern "C"
