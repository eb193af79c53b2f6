// Reads a recording as 16-bit mono samples through libsndfile, which decodes
// every WAV format the recorder writes (16-bit PCM, A-law, µ-law, Microsoft ADPCM
// and GSM 06.10 in WAV49 framing). Several channels are mixed down to one.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

struct sf_private_tag;

namespace ls {

class RecordingDecoder {
public:
    RecordingDecoder() = default;
    ~RecordingDecoder();
    RecordingDecoder(const RecordingDecoder &) = delete;
    RecordingDecoder &operator=(const RecordingDecoder &) = delete;

    // False with errorText() when the file cannot be opened or holds no audio.
    bool open(const QString &path);
    void close();
    bool isOpen() const { return file_ != nullptr; }
    QString errorText() const { return error_; }

    int sampleRate() const { return sampleRate_; }
    int64_t frameCount() const { return frames_; }
    int64_t durationMs() const;

    // Up to `maxFrames` samples from the read position; 0 at the end.
    int64_t read(int16_t *out, int64_t maxFrames);
    // Moves the read position, clamped to the recording.
    bool seek(int64_t frame);
    int64_t position() const { return position_; }

private:
    sf_private_tag *file_ = nullptr;
    int sampleRate_ = 0;
    int channels_ = 0;
    int64_t frames_ = 0;
    int64_t position_ = 0;
    QString error_;
    std::vector<int16_t> interleaved_;
};

// Peak levels (0..32767) of `buckets` equal slices of a recording, for the
// waveform strip. Empty when the file cannot be read.
std::vector<int16_t> recordingPeaks(const QString &path, int buckets);

} // namespace ls
