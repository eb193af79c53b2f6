// The recorder's running core, with or without windows: the start-up in the
// program's order (daily compaction, settings, language, call log, interrupted
// recordings, device library and tables, start-up log lines, on-board mode,
// channel-state server), the engine's 50 ms tick with the 2 s low-space check, the
// 5 s tick (recordable space, clean-up, box serial numbers, alarm mail), and the
// orderly end (every recording closed and stored, settings saved, libraries
// released). The program folder must be set up (initProgramFolder) first.
#pragma once

#include "engine/engine_ports.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

namespace ls {

class CallLogStore;
class RecorderSession;
class RecordingEngine;

class RecorderRuntime : public QObject {
    Q_OBJECT
public:
    explicit RecorderRuntime(QObject *parent = nullptr);
    ~RecorderRuntime() override;

    // The low-space beep goes here (the windows' sound output); without one it is
    // silent. Not owned; set before start().
    void setAlerts(AlertPort *alerts) { externalAlerts_ = alerts; }

    // Runs the start-up and starts the ticks; `executablePath` goes into the
    // start-up log line.
    void start(const QString &executablePath);
    // Stops the ticks, closes every recording and stores its record, saves the
    // values kept at exit, releases the libraries. Runs once.
    void stop();
    bool running() const { return running_; }

    RecordingEngine *engine();
    CallLogStore *store();

Q_SIGNALS:
    // After every engine tick and every seconds tick: views refresh from the tables.
    void engineTicked();
    void secondsTicked();

private:
    void onMainTick();
    void onSecondsTick();

    AlertPort silentAlerts_;
    AlertPort *externalAlerts_ = nullptr;
    std::unique_ptr<RecorderSession> session_;
    QTimer mainTimer_;
    QTimer secondsTimer_;
    int mainTicks_ = 0;
    bool running_ = false;
};

} // namespace ls
