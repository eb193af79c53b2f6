// Short warning tones (low space, offline line, disconnected box) played as a
// generated sine through the sound output, without blocking the caller. Where
// there is no sound device the tone is dropped and this is logged once.
#pragma once

#include "engine/engine_ports.h"

#include <QObject>

#include <memory>

class QAudioSink;
class QBuffer;

namespace ls {

class Beeper : public QObject {
    Q_OBJECT
public:
    explicit Beeper(QObject *parent = nullptr);
    ~Beeper() override;

    void beep(int frequencyHz, int durationMs);
    int beepCount() const { return beeps_; }

private:
    std::unique_ptr<QAudioSink> sink_;
    std::unique_ptr<QBuffer> buffer_;
    int beeps_ = 0;
    bool noDeviceLogged_ = false;
};

// The engine's low-space signal as a 1000 Hz, 60 ms tone.
class BeeperAlerts : public AlertPort {
public:
    explicit BeeperAlerts(Beeper &beeper) : beeper_(beeper) {}
    void lowSpaceBeep() override { beeper_.beep(1000, 60); }

private:
    Beeper &beeper_;
};

} // namespace ls
