// The recorder without windows: start-up in the program's order (folders, daily
// compaction, settings, interrupted recordings, device library and tables,
// channel-state server), the engine's 50 ms and 5 s ticks, and an orderly end on
// SIGTERM, SIGHUP or SIGINT: every recording in progress is closed and its call
// record stored before the libraries are released.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class QLockFile;
class QSocketNotifier;

namespace ls {

class CallLogStore;
class RecordingEngine;
class VbxDevicePort;
class ChanpubClientPort;
class StoreCallLogPort;
class StatvfsDiskSpace;
class AlertPort;
class StderrLogSink;
class AlarmMailer;

class HeadlessRecorder : public QObject {
    Q_OBJECT
public:
    explicit HeadlessRecorder(QObject *parent = nullptr);
    ~HeadlessRecorder() override;

    // Runs the start-up on `programFolder` (already resolved). False with `error`
    // when the program must not run (a folder cannot be created, another
    // instance holds the folder).
    bool start(const QString &programFolder, const QString &executablePath, QString *error);
    // Closes every recording, saves what is saved at exit, releases the libraries.
    void stop();

    RecordingEngine *engine() { return engine_.get(); }

    // Routes SIGTERM, SIGHUP and SIGINT into the event loop; each ends the program
    // through stop() and QCoreApplication::quit().
    static bool installSignalHandlers(HeadlessRecorder *recorder);

private:
    void onMainTick();
    void onSecondsTick();
    void onSignal();

    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<StderrLogSink> stderrSink_;
    std::unique_ptr<CallLogStore> store_;
    std::unique_ptr<VbxDevicePort> device_;
    std::unique_ptr<ChanpubClientPort> clients_;
    std::unique_ptr<StoreCallLogPort> callLog_;
    std::unique_ptr<StatvfsDiskSpace> disk_;
    std::unique_ptr<AlertPort> alerts_;
    std::unique_ptr<RecordingEngine> engine_;
    std::unique_ptr<AlarmMailer> mailer_;
    std::unique_ptr<QSocketNotifier> signalNotifier_;
    QTimer mainTimer_;
    QTimer secondsTimer_;
    int mainTicks_ = 0;
    int secondsTicks_ = 0;
    bool stopped_ = true;
};

} // namespace ls
