// The recorder's parts: settings, call log store, the engine and its ports on the
// device library, the channel-state server and the file systems, set up and
// ended in the program's order. The main window drives it (prepare() when the
// window is created, initDevice() and startClientServer() at its first show,
// shutdown() at close); so does the headless runtime, in one go.
#pragma once

#include <QString>

#include <memory>

namespace ls {

class AlarmMailer;
class AlertPort;
class AsyncCallLogPort;
class CallLogStore;
class ChanpubClientPort;
class ClientServerPort;
class RecordingEngine;
class StatvfsDiskSpace;
class StoreCallLogPort;
class VbxDevicePort;
class SystemSettings;

class RecorderSession {
public:
    explicit RecorderSession(AlertPort &alerts);
    ~RecorderSession();

    // The program folder is set up already: defaults of the language table,
    // daily compaction of the call log, system.ini, the store and the engine.
    void prepare(const QString &programFolder);
    // The device library and the tables; recordings a dead process left behind
    // are stored first. False when the library could not be initialised.
    bool initDevice();
    void applyOnBoardMode();
    void startClientServer();
    // The seconds tick's alarm mail: judged from the third tick on, when the
    // boxes had time to log in and report their lines.
    void evaluateAlarms();
    // Closes every recording (records stored), logs the exit, saves the settings
    // kept at exit and releases the libraries. Runs once.
    void shutdown();
    bool running() const { return running_; }

    RecordingEngine &engine() { return *engine_; }
    ClientServerPort &clients();
    CallLogStore &store() { return *store_; }
    SystemSettings &settings();
    QString programFolder() const { return programFolder_; }

private:
    AlertPort &alerts_;
    QString programFolder_;
    std::unique_ptr<CallLogStore> store_;
    std::unique_ptr<VbxDevicePort> device_;
    std::unique_ptr<ChanpubClientPort> clients_;
    std::unique_ptr<StoreCallLogPort> callLog_;
    // Call records are stored on a worker, so a tick never waits for the disk.
    std::unique_ptr<AsyncCallLogPort> asyncCallLog_;
    std::unique_ptr<StatvfsDiskSpace> disk_;
    std::unique_ptr<RecordingEngine> engine_;
    std::unique_ptr<AlarmMailer> mailer_;
    int secondsTicks_ = 0;
    bool running_ = false;
};

} // namespace ls
