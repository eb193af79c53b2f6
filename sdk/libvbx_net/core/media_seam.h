// Where the media part of the library (recording, monitor, caller-ID decoding,
// timers, web monitor) hooks into the frame and the network. The frame calls
// each hook that is set, at a fixed point:
//
//   vbx_init:    afterConfig   once the configuration is read, before the network
//                               starts (VOX settings, timer thread, monitor prep)
//                afterReady    after the channel table is filled (audio rings,
//                               recording states)
//   vbx_release: beforeNetworkStop  stop recordings and monitoring, free audio rings
//                afterNetworkStop   close the sound output, stop the timer thread
//   receive path: onAudioPacket      160 A-law bytes of a valid channel, any state
//                 onFskBytes         caller-ID bytes of message 6 (count <= 152)
//   supervisor:  onSupervisorPass   every 100 ms after the boards (DTMF caller ID,
//                                   recordings that hear nothing)
//   login:       onBoardLoggedIn    after an accepted login (re-stream the monitor)
//
// Media installs its table once with setMediaHooks(), from a static initialiser
// of one of its files (the shared library links every object of the library).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vbx {

struct LibConfig;

struct MediaHooks {
    void (*afterConfig)(const LibConfig &config) = nullptr;
    void (*afterReady)() = nullptr;
    void (*beforeNetworkStop)() = nullptr;
    void (*afterNetworkStop)() = nullptr;
    void (*onAudioPacket)(int channel, const uint8_t *alaw, size_t bytes) = nullptr;
    void (*onFskBytes)(int channel, const uint8_t *bytes, size_t count) = nullptr;
    void (*onSupervisorPass)(uint32_t nowMs) = nullptr;
    void (*onBoardLoggedIn)(int board) = nullptr;
};

// Installs the table (copied); null clears it.
void setMediaHooks(const MediaHooks *hooks);
const MediaHooks &mediaHooks();

// Queues the stream start (command 2) or stop (command 3) of a valid channel's
// line, with the board's local port. 0, or the command queue's result.
int requestStream(int channel, bool start);

} // namespace vbx
