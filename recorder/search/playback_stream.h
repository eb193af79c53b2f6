// The sound of a recording as it is played: decoded samples, passed through
// SoundTouch when the speed is not 1 so the pitch stays where it was. The stream
// knows which frame of the recording its next output frame belongs to, which is
// the player's position.
#pragma once

#include "search/recording_decoder.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace soundtouch {
class SoundTouch;
}

namespace ls {

inline constexpr double kMinPlaybackRate = 0.5;
inline constexpr double kMaxPlaybackRate = 1.5;

class PlaybackStream {
public:
    PlaybackStream();
    ~PlaybackStream();
    PlaybackStream(const PlaybackStream &) = delete;
    PlaybackStream &operator=(const PlaybackStream &) = delete;

    bool open(const QString &path);
    void close();
    bool isOpen() const { return decoder_.isOpen(); }
    QString errorText() const { return decoder_.errorText(); }

    int sampleRate() const { return decoder_.sampleRate(); }
    int64_t frameCount() const { return decoder_.frameCount(); }
    int64_t durationMs() const { return decoder_.durationMs(); }

    // Speed 0.5..1.5 (clamped), taking effect from the current position.
    void setRate(double rate);
    double rate() const { return rate_; }

    void seekFrame(int64_t frame);
    // The recording's frame that the next output frame belongs to.
    int64_t positionFrame() const;

    // Up to `maxFrames` output frames; 0 once the recording is played out.
    int64_t read(int16_t *out, int64_t maxFrames);
    bool atEnd() const { return ended_; }

private:
    int64_t readStretched(int16_t *out, int64_t maxFrames);

    RecordingDecoder decoder_;
    std::unique_ptr<soundtouch::SoundTouch> touch_;
    double rate_ = 1.0;
    int64_t baseFrame_ = 0; // position at the last seek or speed change
    int64_t outputSinceBase_ = 0;
    bool flushed_ = false;
    bool ended_ = false;
    std::vector<int16_t> samples_;
    std::vector<float> floats_;
};

} // namespace ls
