// The recorder without windows: the program folder, the one-recorder-per-machine
// guard, the operation log on standard error, and the recorder's runtime; SIGTERM,
// SIGHUP and SIGINT end it in order (every recording in progress is closed and
// its call record stored before the libraries are released).
#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace ls {

class InstanceGuard;
class RecorderRuntime;
class StderrLogSink;

class HeadlessRecorder : public QObject {
    Q_OBJECT
public:
    explicit HeadlessRecorder(QObject *parent = nullptr);
    ~HeadlessRecorder() override;

    // Runs the start-up on `programFolder` (already resolved) as the recorder
    // `instance` of this machine. False with `error` when the program must not
    // run (a folder cannot be created, a recorder already runs).
    bool start(const QString &programFolder, const QString &instance, const QString &executablePath,
               QString *error);
    // Closes every recording, saves what is saved at exit, releases the libraries.
    void stop();

    // Routes SIGTERM, SIGHUP and SIGINT into the event loop; each ends the program
    // through stop() and QCoreApplication::quit().
    static bool installSignalHandlers(HeadlessRecorder *recorder);

private:
    void onSignal(int signal);

    std::unique_ptr<InstanceGuard> guard_;
    std::unique_ptr<StderrLogSink> stderrSink_;
    std::unique_ptr<RecorderRuntime> runtime_;
};

} // namespace ls
