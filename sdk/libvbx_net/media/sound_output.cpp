/*
 * Plays A-law from a caller-supplied source on an ALSA device through one worker thread. open
 * replaces any earlier session and starts run, which waits for each buffer's due time, pulls A-law
 * from the source, expands it and writes it. close sets the stop flag under the mutex, wakes and
 * joins the thread, and only then drops and closes the PCM, so the thread is gone before the
 * handle is.
 */
#include "sound_output.h"

#include "g711.h"

#include <alsa/asoundlib.h>

#include <chrono>

namespace vbx::media {
namespace {

constexpr unsigned kSampleRate = 8000;
constexpr unsigned kBufferMs = 512;
// 2 × 512 × 1000 = 1,024,000 µs of device latency.
constexpr unsigned kLatencyUs = 2 * kBufferMs * 1000; // two buffers in turn

} // namespace

int SoundOutput::open(const std::string &device, Source source)
{
    // Reopening first stops the old thread and closes the old device.
    close();
    snd_pcm_t *pcm = nullptr;
    int error = snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
    if (error < 0) {
        return error;
    }
    error = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                               kSampleRate, 1, kLatencyUs);
    if (error < 0) {
        // Closed on failure so pcm_ stays null and isOpen reports false.
        snd_pcm_close(pcm);
        return error;
    }
    pcm_ = pcm;
    source_ = std::move(source);
    {
        std::lock_guard lock(mutex_);
        // Reset before the thread starts, so a reopen after close does not see the old stop
        // request.
        stopping_ = false;
        buffersPlayed_ = 0;
    }
    thread_ = std::thread([this] { run(); });
    return 0;
}

void SoundOutput::close()
{
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    if (pcm_) {
        snd_pcm_drop(pcm_);
        snd_pcm_close(pcm_);
        pcm_ = nullptr;
    }
}

uint64_t SoundOutput::buffersPlayed() const
{
    std::lock_guard lock(mutex_);
    return buffersPlayed_;
}

void SoundOutput::run()
{
    uint8_t alaw[kBufferBytes];
    int16_t samples[kBufferBytes];
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t index = 0;; ++index) {
        {
            // Keep one buffer queued ahead of the one playing.
            std::unique_lock lock(mutex_);
            const auto due =
                start + std::chrono::milliseconds(kBufferMs) * (index > 0 ? index - 1 : 0);
            // Returns true only when stopping_ is set, so close ends the wait at once instead of
            // after the timeout.
            if (wake_.wait_until(lock, due, [this] { return stopping_; })) {
                return;
            }
        }
        source_(alaw);
        for (size_t i = 0; i < kBufferBytes; ++i) {
            samples[i] = alawToLinear(alaw[i]);
        }
        snd_pcm_sframes_t written = snd_pcm_writei(pcm_, samples, kBufferBytes);
        if (written < 0) {
            // Recovers without printing and retries the write once; the result of that retry is
            // not checked, and the buffer is counted either way.
            written = snd_pcm_recover(pcm_, static_cast<int>(written), 1);
            if (written >= 0) {
                snd_pcm_writei(pcm_, samples, kBufferBytes);
            }
        }
        std::lock_guard lock(mutex_);
        ++buffersPlayed_;
    }
}

} // namespace vbx::media
