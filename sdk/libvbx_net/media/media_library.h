// The media side of the device library: per-channel audio rings, recording
// and playback states, the sound monitor, the VOX table, the timers and the
// web monitor link. The frame reaches it through the media hooks (installed by
// media_library.cpp): configuration read, library ready, audio packets, FSK
// caller-ID bytes, supervisor passes, board logins and the release.
//
// Audio path: the receive thread writes each 160-byte A-law packet as 80 words
// into the channel's record ring (while it records), the monitor ring (while it
// is monitored) and to the web client (while it listens). One recording thread
// per asynchronous recording takes blocks out of the record ring.
#pragma once

#include "codec.h"
#include "gain_stage.h"
#include "lib_config.h"
#include "oki_adpcm.h"
#include "vox_settings.h"
#include "word_ring.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vbx::media {

inline constexpr size_t kAudioRingWords = 8000; // 2 s of A-law, at most 7999 words stored
inline constexpr int kAudioPollMs = 20;
// A file recording looks for audio this often and takes every whole block
// waiting; stop requests wake it at once. Waking 240 recordings every 20 ms
// cost more than encoding their audio. Buffer recordings keep kAudioPollMs.
inline constexpr int kRecordPollMs = 200;
inline constexpr size_t kTermDigitsBytes = 32;
// A box streams a line only after a stream request, which travels in one
// datagram. A recording that has heard nothing for this long asks again (the
// box sends a packet every 20 ms): a lost request costs a call well under a
// second of its audio.
inline constexpr int64_t kRestreamAfterMs = 500;

enum RecordState { kRecordIdle = 0, kRecordRunning = 2 };
enum class RecordTarget { WavFile, RawFile, Buffer };

struct PlaybackState {
    uint16_t codec = 0;
    char termDigits[kTermDigitsBytes] = {};
    std::atomic<int> playing{0};
    std::atomic<int> stopRequest{0};
    std::atomic<int> stopRequest2{0};
    float gainDb = 0.0f;
    float gainFactor = 1.0f;
    ThreeTapFilter filter;
    OkiAdpcmState oki;
    std::atomic<int> listenSource{-1}; // set by vbx_listen; not used for audio
};

struct ChannelMedia {
    // Written by the receive thread, read by the recording thread; the write
    // lock also orders writes against clear() and free().
    WordRing recordRing;
    std::mutex ringWriteLock;
    WordRing playRing;

    // Start and end of a recording, and the state, are changed under `lock`.
    std::mutex lock;
    std::atomic<int> state{kRecordIdle};
    std::atomic<int> stopRequest{0};
    // Wakes a recording waiting for audio when a stop is requested.
    std::mutex wakeLock;
    std::condition_variable wake;
    RecordTarget target = RecordTarget::WavFile;
    const Codec *codec = nullptr;
    bool agc = false;
    int64_t startMs = 0;
    // Steady ms of the last audio packet taken and of the last stream request.
    std::atomic<int64_t> lastAudioMs{0};
    std::atomic<int64_t> streamAskedMs{0};

    char termDigits[kTermDigitsBytes] = {};
    std::atomic<uint32_t> maxLengthMs{0};
    uint32_t prerecordMs = 0;
    std::atomic<float> gainDb{0.0f};
    std::atomic<float> gainFactor{1.0f};

    AgcState agcState;
    ThreeTapFilter filter;
    std::unique_ptr<ChannelEncoder> encoder;
    std::thread thread; // the asynchronous recording, joined before the next one

    // The end of a file recording: the words received before it, still to take.
    bool ending = false;
    size_t endingWords = 0;
    int endReason = 0;
    // Samples a file recording has taken so far: the maximum length caps them.
    size_t takenSamples = 0;

    // Buffer recordings: encoded bytes of the last block not yet handed out.
    uint8_t pending[kMaxBlockBytes] = {};
    size_t pendingBytes = 0;
    size_t pendingOffset = 0;

    PlaybackState play;
};

struct MediaLibrary {
    std::atomic<bool> statesReady{false}; // rings and recording states exist
    std::array<ChannelMedia, 240> channels;
    std::array<VoxSettings, 240> vox{};
    std::mutex voxLock;
    std::string soundDevice = "default";
    std::atomic<bool> evtLogEnable{false};
    bool dtmfCidEnable = true;
    int dtmfCidMinLen = 3;
    int dtmfCidTimeoutMs = 400;
};

MediaLibrary &mediaLib();

// Library initialised and the channel valid and opened.
bool usableChannel(int channel);
// The library is being released.
bool releasing();

// The [Monitor] key of libvbx.ini that names the ALSA sound device.
inline constexpr const char *kSoundDeviceSection = "Monitor";
inline constexpr const char *kSoundDeviceKey = "SoundDevice";

// Hooks of the recording side (recorder.cpp).
void requestRecordStop(ChannelMedia &m);
void recorderOnAudio(int channel, const uint8_t *alaw, size_t bytes);
void stopAllRecordings();
bool channelRecords(int channel);
void restreamBoardRecordings(int board);
// Asks again for the stream of every recording on a connected board that has
// heard no audio for kRestreamAfterMs (the supervisor pass).
void restreamSilentRecordings();

// Hooks of the sound monitor (monitor.cpp).
void monitorOnAudio(int channel, const uint8_t *alaw, size_t bytes);
bool monitorListensTo(int channel);
void monitorOnBoardLoggedIn(int board);
void monitorShutdown();
void monitorResetLogOnce();

// Playback (playback.cpp).
void stopAllPlaybacks();

// Caller ID (callerid_hooks.cpp).
void onFskBytes(int channel, const uint8_t *bytes, size_t count);
void completeDtmfCallerIds(uint32_t nowMs);
void loadVoxSettings(const LibConfig &config);

// Timers (timers_api.cpp).
void startTimers();
void stopTimers();

// Web monitor (webmon.cpp).
void webmonConfigure(const LibConfig &config);
void webmonOnAudio(int channel, const uint8_t *alaw, size_t bytes);
bool webmonListensTo(int channel);
void webmonOnBoardLoggedIn(int board);
void webmonStop();

// Queues the stream stop of a channel unless it still records, is listened to
// in the sound monitor, or the web client listens to it.
void stopStreamUnlessWanted(int channel);

} // namespace vbx::media
