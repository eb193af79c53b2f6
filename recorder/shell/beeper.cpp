/*
 * Builds each tone in memory as 16-bit mono sine samples at 8000 Hz and plays it through a
 * QAudioSink reading a QBuffer. Both are kept as members, so the sound plays on after beep
 * returns.
 */
#include "shell/beeper.h"

#include "config/operation_log.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>

#include <cmath>
#include <numbers>

namespace ls {

namespace {
constexpr int kSampleRateHz = 8000;
constexpr double kToneAmplitude = 0.4 * 32767;
} // namespace

Beeper::Beeper(QObject *parent) : QObject(parent) {}

Beeper::~Beeper()
{
    // The sink is stopped first because buffer_, declared later, is destroyed before it.
    if (sink_)
        sink_->stop();
}

void Beeper::beep(int frequencyHz, int durationMs)
{
    // Dropped tones are counted too.
    ++beeps_;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        if (!noDeviceLogged_) {
            noDeviceLogged_ = true;
            WriteLog(QStringLiteral("No sound output: warning tones are not played"),
                     LogInformation);
        }
        return;
    }
    QAudioFormat format;
    format.setSampleRate(kSampleRateHz);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    // For example, 60 ms gives 8000*60/1000 = 480 samples, which is 960 bytes.
    const int samples = kSampleRateHz * durationMs / 1000;
    QByteArray pcm(samples * 2, Qt::Uninitialized);
    auto *out = reinterpret_cast<qint16 *>(pcm.data());
    for (int i = 0; i < samples; ++i)
        out[i] = static_cast<qint16>(
            kToneAmplitude * std::sin(2 * std::numbers::pi * frequencyHz * i / kSampleRateHz));
    // A tone still playing is stopped before its buffer is replaced.
    if (sink_)
        sink_->stop();
    buffer_ = std::make_unique<QBuffer>();
    buffer_->setData(pcm);
    buffer_->open(QIODevice::ReadOnly);
    sink_ = std::make_unique<QAudioSink>(device, format);
    sink_->start(buffer_.get());
}

} // namespace ls
