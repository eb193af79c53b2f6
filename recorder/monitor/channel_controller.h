// The channel view's commands: listening in, manual recording, pausing and
// resuming a box, its web server switch, the state of voice-and-remote lines
// for the channel-state server, and the on-board record mode polling. The
// widget calls these; they work on the engine and the device library.
#pragma once

#include <QList>
#include <QObject>

namespace ls {

class RecordingEngine;

// The device library calls the view makes itself.
class MonitorPort {
public:
    virtual ~MonitorPort() = default;
    virtual int monitorStart(int handle) = 0; // vbx_aud_monitor_async
    virtual int monitorStop() = 0;            // vbx_aud_monitor_terminate
    virtual int setBoardParam(int board, int id, int value) = 0;
    virtual int channelParam(int channel, int id, int *value) = 0;
};

class VbxMonitorPort : public MonitorPort {
public:
    int monitorStart(int handle) override;
    int monitorStop() override;
    int setBoardParam(int board, int id, int value) override;
    int channelParam(int channel, int id, int *value) override;
};

inline constexpr int kBoxParamWeb = 1107;
inline constexpr int kBoxParamEnable = 1109;
inline constexpr int kChanParamOnboardMode = 2101;

class ChannelController : public QObject {
    Q_OBJECT
public:
    ChannelController(RecordingEngine &engine, MonitorPort &port, QObject *parent = nullptr);

    RecordingEngine &engine() { return engine_; }

    // Listens to the channel; false when the library refused.
    bool startMonitor(int channel);
    void stopMonitor();
    int monitoredChannel() const { return monitored_; }

    // Manual start: idle lines in manual mode only; others are skipped.
    void manualStart(const QList<int> &channels);
    // Manual stop: every recording line, whatever its mode.
    void manualStop(const QList<int> &channels);

    // Pause (false) or resume (true) a box: 1109 to the library, DevEnable, a log line.
    void setBoxEnabled(int board, bool enable);
    // The box's web server on or off; false (and a log line) when refused.
    bool setBoxWeb(int board, bool on);

    // Recording state of voice-and-remote lines to the channel-state server.
    void pushClientStates();
    // On-board mode: the record mode each box reports for its lines.
    void pollOnboardModes();

Q_SIGNALS:
    void monitorChanged(int channel);

private:
    RecordingEngine &engine_;
    MonitorPort &port_;
    int monitored_ = -1;
};

} // namespace ls
