/*
 * Wraps a libsndfile handle so recordings are read as mono 16-bit frames, keeping its own frame
 * position next to the library's. open closes any previous file first, so one decoder can be
 * reused. recordingPeaks uses it to compute waveform levels.
 */
#include "search/recording_decoder.h"

#include <QFile>

#include <sndfile.h>

#include <algorithm>
#include <cstdlib>

namespace ls {

RecordingDecoder::~RecordingDecoder()
{
    close();
}

bool RecordingDecoder::open(const QString &path)
{
    close();
    SF_INFO info{};
    file_ = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (file_ == nullptr) {
        // With a null handle sf_strerror reports the error of the last failed open.
        error_ = QString::fromUtf8(sf_strerror(nullptr));
        return false;
    }
    if (info.channels < 1 || info.samplerate < 1) {
        error_ = QStringLiteral("no audio");
        close();
        return false;
    }
    sampleRate_ = info.samplerate;
    channels_ = info.channels;
    frames_ = info.frames;
    position_ = 0;
    error_.clear();
    return true;
}

void RecordingDecoder::close()
{
    if (file_ != nullptr)
        sf_close(file_);
    file_ = nullptr;
    frames_ = 0;
    position_ = 0;
}

int64_t RecordingDecoder::durationMs() const
{
    // Truncates: 80000 frames at 8000 Hz give 10000 ms.
    return sampleRate_ > 0 ? frames_ * 1000 / sampleRate_ : 0;
}

int64_t RecordingDecoder::read(int16_t *out, int64_t maxFrames)
{
    if (file_ == nullptr || maxFrames <= 0)
        return 0;
    if (channels_ == 1) {
        const sf_count_t got = sf_readf_short(file_, out, maxFrames);
        position_ += got;
        return got;
    }
    // Several channels are averaged with integer division: stereo samples 100 and -301 sum to -201
    // and give -100.
    interleaved_.resize(static_cast<size_t>(maxFrames * channels_));
    const sf_count_t got = sf_readf_short(file_, interleaved_.data(), maxFrames);
    for (sf_count_t i = 0; i < got; ++i) {
        int sum = 0;
        for (int c = 0; c < channels_; ++c)
            sum += interleaved_[static_cast<size_t>(i * channels_ + c)];
        out[i] = static_cast<int16_t>(sum / channels_);
    }
    position_ += got;
    return got;
}

bool RecordingDecoder::seek(int64_t frame)
{
    if (file_ == nullptr)
        return false;
    // Clamping allows seeking exactly to the end.
    frame = std::clamp<int64_t>(frame, 0, frames_);
    if (sf_seek(file_, frame, SEEK_SET) < 0)
        return false;
    position_ = frame;
    return true;
}

// A frame goes to bucket index*buckets/frames: with 1000 frames and 10 buckets, frames 0 to 99
// fill bucket 0. The min with buckets-1 keeps frames past frameCount in the last bucket.
std::vector<int16_t> recordingPeaks(const QString &path, int buckets)
{
    RecordingDecoder decoder;
    if (buckets <= 0 || !decoder.open(path) || decoder.frameCount() <= 0)
        return {};
    std::vector<int16_t> peaks(static_cast<size_t>(buckets), 0);
    const int64_t frames = decoder.frameCount();
    std::vector<int16_t> block(4096);
    int64_t index = 0;
    for (;;) {
        const int64_t got = decoder.read(block.data(), static_cast<int64_t>(block.size()));
        if (got <= 0)
            break;
        for (int64_t i = 0; i < got; ++i, ++index) {
            const auto bucket =
                static_cast<size_t>(std::min<int64_t>(index * buckets / frames, buckets - 1));
            // The absolute value of -32768 is 32768, which is capped so it fits int16_t.
            const int level =
                std::min(std::abs(static_cast<int>(block[static_cast<size_t>(i)])), 32767);
            peaks[bucket] = std::max(peaks[bucket], static_cast<int16_t>(level));
        }
    }
    return peaks;
}

} // namespace ls
