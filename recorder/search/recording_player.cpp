/*
 * Plays a recording on the default audio output by pulling frames from stream_ on a 10 ms timer
 * and writing them into a QAudioSink. When output is silent or no usable device exists, frames are
 * taken at the pace of an elapsed timer, so position and end still advance. State changes go
 * through setState, which emits only on change, and reaching the end stops, rewinds and emits
 * mediaEnded.
 */
#include "search/recording_player.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>

#include <algorithm>
#include <vector>

namespace ls {

namespace {
constexpr int kPumpIntervalMs = 10;
// Sink buffer length: at 8000 Hz it is 8000*2*200/1000 = 3200 bytes.
constexpr int kSinkBufferMs = 200;
} // namespace

RecordingPlayer::RecordingPlayer(Output output, QObject *parent) : QObject(parent), output_(output)
{
    pumpTimer_.setInterval(kPumpIntervalMs);
    pumpTimer_.setTimerType(Qt::PreciseTimer);
    connect(&pumpTimer_, &QTimer::timeout, this, &RecordingPlayer::pump);
}

RecordingPlayer::~RecordingPlayer()
{
    stopOutput();
}

bool RecordingPlayer::load(const QString &path)
{
    close();
    if (!stream_.open(path)) {
        error_ = stream_.errorText();
        return false;
    }
    path_ = path;
    error_.clear();
    return true;
}

void RecordingPlayer::close()
{
    stop();
    stream_.close();
    path_.clear();
}

int64_t RecordingPlayer::durationMs() const
{
    return stream_.durationMs();
}

int64_t RecordingPlayer::bufferedFrames() const
{
    // Bytes queued in the sink and not yet played, halved for 16-bit mono; an idle sink counts as
    // empty.
    if (!sink_ || sink_->state() == QAudio::IdleState)
        return 0;
    return std::max<int64_t>(0, (sink_->bufferSize() - sink_->bytesFree()) / 2);
}

// Example at rate 1.0: stream at frame 16000 of an 8000 Hz file with 1600 frames buffered gives
// frame 14400, which is 1800 ms.
int64_t RecordingPlayer::positionMs() const
{
    if (!stream_.isOpen() || stream_.sampleRate() <= 0)
        return 0;
    // What the sound device still holds has not been heard yet.
    const auto buffered =
        static_cast<int64_t>(static_cast<double>(bufferedFrames()) * stream_.rate());
    const int64_t frame = std::max<int64_t>(0, stream_.positionFrame() - buffered);
    return frame * 1000 / stream_.sampleRate();
}

void RecordingPlayer::play()
{
    if (!stream_.isOpen() || state_ == State::Playing)
        return;
    if (stream_.atEnd())
        stream_.seekFrame(0);
    restartOutput();
    pumpTimer_.start();
    setState(State::Playing);
    // Pumping at once fills the sink without waiting for the first tick.
    pump();
}

void RecordingPlayer::pause()
{
    if (state_ != State::Playing)
        return;
    // Keep the unheard part: the position goes back to what was heard.
    const int64_t heard = positionMs();
    pumpTimer_.stop();
    stopOutput();
    // stopOutput drops the buffered audio, so seeking back to what was heard replays it on resume.
    stream_.seekFrame(heard * stream_.sampleRate() / 1000);
    setState(State::Paused);
}

void RecordingPlayer::stop()
{
    pumpTimer_.stop();
    stopOutput();
    if (stream_.isOpen())
        stream_.seekFrame(0);
    setState(State::Stopped);
}

void RecordingPlayer::seekMs(int64_t ms)
{
    if (!stream_.isOpen())
        return;
    ms = std::clamp<int64_t>(ms, 0, durationMs());
    stream_.seekFrame(ms * stream_.sampleRate() / 1000);
    if (state_ == State::Playing) {
        // Restarting the output discards audio buffered from the old position.
        restartOutput();
        pump();
    }
}

void RecordingPlayer::setRate(double rate)
{
    if (!stream_.isOpen()) {
        stream_.setRate(rate);
        return;
    }
    // The heard position is kept across the rate change, and a playing output restarts at the new
    // rate.
    const int64_t heard = positionMs();
    stream_.setRate(rate);
    stream_.seekFrame(heard * stream_.sampleRate() / 1000);
    if (state_ == State::Playing) {
        restartOutput();
        pump();
    }
}

void RecordingPlayer::setState(State state)
{
    if (state_ == state)
        return;
    state_ = state;
    Q_EMIT stateChanged(state_);
}

// The clock restarts on every call. Silent output, no device or an unsupported format return
// without a sink, which leaves clock-paced silent playback.
void RecordingPlayer::restartOutput()
{
    stopOutput();
    clock_.start();
    clockFramesTaken_ = 0;
    if (output_ == Output::Silent)
        return;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return;
    QAudioFormat format;
    format.setSampleRate(stream_.sampleRate());
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format))
        return;
    sink_ = std::make_unique<QAudioSink>(device, format);
    sink_->setBufferSize(stream_.sampleRate() * 2 * kSinkBufferMs / 1000);
    sinkDevice_ = sink_->start();
    if (sinkDevice_ == nullptr || sink_->error() != QAudio::NoError) {
        // A device that refuses to start is as good as none: play silently.
        sink_.reset();
        sinkDevice_ = nullptr;
        // The clock restarts again because time passed during the failed start.
        clock_.start();
    }
}

void RecordingPlayer::stopOutput()
{
    if (sink_) {
        sink_->stop();
        sink_.reset();
    }
    sinkDevice_ = nullptr;
}

void RecordingPlayer::pump()
{
    if (state_ != State::Playing)
        return;
    int64_t wanted = 0;
    if (sink_) {
        wanted = sink_->bytesFree() / 2;
    } else {
        // Frames due since the clock started minus those already taken: 25 ms at 8000 Hz makes 200
        // due.
        const int64_t due = clock_.nsecsElapsed() * stream_.sampleRate() / 1000000000;
        wanted = due - clockFramesTaken_;
    }
    if (wanted > 0 && !stream_.atEnd()) {
        std::vector<int16_t> frames(static_cast<size_t>(wanted));
        const int64_t got = stream_.read(frames.data(), wanted);
        clockFramesTaken_ += got;
        if (sinkDevice_ != nullptr && got > 0)
            sinkDevice_->write(reinterpret_cast<const char *>(frames.data()), got * 2);
    }
    // The end counts only when the stream is exhausted and the sink has drained, so the tail is
    // heard before rewinding.
    if (stream_.atEnd() && bufferedFrames() == 0) {
        pumpTimer_.stop();
        stopOutput();
        stream_.seekFrame(0);
        setState(State::Stopped);
        Q_EMIT mediaEnded();
    }
}

} // namespace ls
