// The player of the search view: plays one recording at a time into the default
// sound device through QAudioSink. Without a sound device (or when asked to) it
// runs on a silent clock that consumes the sound at the speed it would be heard,
// so position, speed and the end of the media behave the same.
//
// The view polls positionMs() every 50 ms; state changes are signalled.
#pragma once

#include "search/playback_stream.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>

class QAudioSink;
class QIODevice;

namespace ls {

class RecordingPlayer : public QObject {
    Q_OBJECT
public:
    enum class State { Stopped, Paused, Playing };
    enum class Output { SoundDevice, Silent };

    // SoundDevice falls back to the silent clock when the system has no output.
    explicit RecordingPlayer(Output output = Output::SoundDevice, QObject *parent = nullptr);
    ~RecordingPlayer() override;

    // Opens a recording, stopped at its start. False with errorText() when it
    // cannot be read; the player is then closed.
    bool load(const QString &path);
    void close();
    QString mediaPath() const { return path_; }
    QString errorText() const { return error_; }

    void play();
    void pause();
    void stop();

    State state() const { return state_; }
    bool usesSoundDevice() const { return sink_ != nullptr; }
    int64_t durationMs() const;
    int64_t positionMs() const;
    // Clamped to the recording; keeps the state.
    void seekMs(int64_t ms);
    // 0.5..1.5, pitch kept.
    void setRate(double rate);
    double rate() const { return stream_.rate(); }

Q_SIGNALS:
    void stateChanged(ls::RecordingPlayer::State state);
    // The recording was played to its end (the player is stopped).
    void mediaEnded();

private:
    void pump();
    void setState(State state);
    void restartOutput();
    void stopOutput();
    int64_t bufferedFrames() const;

    Output output_;
    PlaybackStream stream_;
    QString path_;
    QString error_;
    State state_ = State::Stopped;
    QTimer pumpTimer_;
    std::unique_ptr<QAudioSink> sink_;
    QIODevice *sinkDevice_ = nullptr;
    QElapsedTimer clock_;          // silent clock since play or the last seek
    int64_t clockFramesTaken_ = 0; // frames consumed since clock_ started
};

} // namespace ls
