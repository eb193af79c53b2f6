// The PC's sound output for listening in: an ALSA PCM (8 kHz, mono, S16_LE;
// the A-law is expanded here since not every device takes A-law) fed by a
// thread with buffers of 4096 samples (512 ms). Before each buffer the thread
// asks its source for 4096 A-law bytes; the source answers with audio or
// silence, so the output never stalls. The thread paces itself by the clock
// as well, so a device that does not block (ALSA "null") plays in real time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

typedef struct _snd_pcm snd_pcm_t;

namespace vbx::media {

class SoundOutput {
public:
    static constexpr size_t kBufferBytes = 4096;
    using Source = std::function<void(uint8_t (&alaw)[kBufferBytes])>;

    SoundOutput() = default;
    ~SoundOutput() { close(); }
    SoundOutput(const SoundOutput &) = delete;
    SoundOutput &operator=(const SoundOutput &) = delete;

    // Opens the device and starts the thread. Returns 0, or the ALSA error code
    // (negative) when the device cannot be opened or set up.
    int open(const std::string &device, Source source);
    void close();
    bool isOpen() const { return pcm_ != nullptr; }
    // Buffers handed to the device since open (for tests and diagnostics).
    uint64_t buffersPlayed() const;

private:
    void run();

    snd_pcm_t *pcm_ = nullptr;
    Source source_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    uint64_t buffersPlayed_ = 0;
};

} // namespace vbx::media
