/*
 * Plays a recording at a variable speed. At speed 1 it copies decoded samples straight through; at
 * any other speed it sends them as mono floats through a SoundTouch stretcher. Position is tracked
 * as the frame at the last seek or speed change plus the output frames since then, scaled by the
 * speed. Open with open() first; seekFrame() resets the stretcher and the end flags.
 */
#include "search/playback_stream.h"

#include <SoundTouch.h>

#include <algorithm>
#include <cmath>

namespace ls {

namespace {
constexpr int64_t kDecodeBlockFrames = 1024;
}

PlaybackStream::PlaybackStream() = default;
PlaybackStream::~PlaybackStream() = default;

bool PlaybackStream::open(const QString &path)
{
    // Starts from a clean state, so reopening discards the previous stretcher and position.
    close();
    if (!decoder_.open(path))
        return false;
    touch_ = std::make_unique<soundtouch::SoundTouch>();
    touch_->setSampleRate(static_cast<unsigned>(decoder_.sampleRate()));
    touch_->setChannels(1);
    touch_->setTempo(rate_);
    // Resets the position, the flushed flag and the stretcher for the new file.
    seekFrame(0);
    return true;
}

void PlaybackStream::close()
{
    decoder_.close();
    touch_.reset();
    baseFrame_ = 0;
    outputSinceBase_ = 0;
    ended_ = false;
}

void PlaybackStream::setRate(double rate)
{
    rate = std::clamp(rate, kMinPlaybackRate, kMaxPlaybackRate);
    if (rate == rate_)
        return;
    // The position is read before rate_ changes because positionFrame() scales by rate_. Seeking
    // to it then rebases the count, so earlier output is not rescaled by the new speed.
    const int64_t position = positionFrame();
    rate_ = rate;
    if (touch_)
        touch_->setTempo(rate_);
    if (isOpen())
        seekFrame(position);
}

void PlaybackStream::seekFrame(int64_t frame)
{
    if (!isOpen())
        return;
    frame = std::clamp<int64_t>(frame, 0, decoder_.frameCount());
    decoder_.seek(frame);
    // A codec that cannot seek leaves the decoder where it was; follow it.
    baseFrame_ = decoder_.position();
    outputSinceBase_ = 0;
    flushed_ = false;
    ended_ = false;
    touch_->clear();
}

int64_t PlaybackStream::positionFrame() const
{
    // Each output frame covers rate_ source frames. At 1.5, 8000 output frames after a base of 0
    // give position 12000.
    const auto advanced =
        static_cast<int64_t>(std::llround(static_cast<double>(outputSinceBase_) * rate_));
    // The stretcher's flushed tail can push the count past the end, so the result is capped at
    // frameCount().
    return std::min(baseFrame_ + advanced, decoder_.frameCount());
}

int64_t PlaybackStream::read(int16_t *out, int64_t maxFrames)
{
    if (!isOpen() || ended_ || maxFrames <= 0)
        return 0;
    int64_t got = 0;
    if (rate_ == 1.0) {
        // Plain decoding: the exact samples, and no stretcher latency.
        while (got < maxFrames) {
            const int64_t n = decoder_.read(out + got, maxFrames - got);
            if (n <= 0)
                break;
            got += n;
        }
    } else {
        got = readStretched(out, maxFrames);
    }
    outputSinceBase_ += got;
    // Once a read yields nothing, reads return 0 until the next seek or reopen.
    if (got == 0)
        ended_ = true;
    return got;
}

int64_t PlaybackStream::readStretched(int16_t *out, int64_t maxFrames)
{
    int64_t produced = 0;
    // floats_ serves both as the output buffer (up to maxFrames) and as the buffer for converting
    // one decode block, so it is sized for whichever is larger.
    floats_.resize(static_cast<size_t>(std::max(maxFrames, kDecodeBlockFrames)));
    samples_.resize(static_cast<size_t>(kDecodeBlockFrames));
    while (produced < maxFrames) {
        const auto n = static_cast<int64_t>(
            touch_->receiveSamples(floats_.data(), static_cast<unsigned>(maxFrames - produced)));
        for (int64_t i = 0; i < n; ++i) {
            // Scaling by 32768 would turn +1.0 into 32768, which int16 cannot hold, so values are
            // clamped to 32767.
            const float v =
                std::clamp(floats_[static_cast<size_t>(i)] * 32768.0f, -32768.0f, 32767.0f);
            out[produced + i] = static_cast<int16_t>(std::lrint(v));
        }
        produced += n;
        if (n > 0)
            continue;
        if (flushed_)
            break;
        const int64_t decoded = decoder_.read(samples_.data(), kDecodeBlockFrames);
        if (decoded <= 0) {
            // At the end of the decoded input, flush() pushes out the stretcher's buffered tail.
            // The loop stops once a flushed stretcher returns nothing.
            touch_->flush();
            flushed_ = true;
            continue;
        }
        for (int64_t i = 0; i < decoded; ++i)
            floats_[static_cast<size_t>(i)] =
                static_cast<float>(samples_[static_cast<size_t>(i)]) / 32768.0f;
        touch_->putSamples(floats_.data(), static_cast<unsigned>(decoded));
    }
    return produced;
}

} // namespace ls
