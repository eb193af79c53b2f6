// One running recorder per machine. Two recorders would log on to the same
// boxes and fight over their lines, whoever runs them and whatever their
// program folders, so the first recorder listens on a local socket in the
// abstract namespace: one name for the whole machine (every user, any TMPDIR),
// gone with the process, so a crash leaves nothing stale behind. A second start
// asks it who it is (its process and program folder, for the refusal message);
// a windowed second start of the same user has it show its window.
//
// Several recorders on one machine (tests, benchmarks) each name their own
// instance: "--instance NAME" or LINESCRIBE_INSTANCE. The program folder keeps
// its lock file as well, so that two instances, or two machines sharing the
// folder over the network, never record into one folder.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace ls {

inline constexpr char kDefaultInstance[] = "default";

// The instance named by "--instance NAME" / "--instance=NAME" in the arguments,
// else by LINESCRIBE_INSTANCE, else "default". Empty optional with `error` set
// when the name is missing or not 1 to 64 of letters, digits, '.', '_' and '-'.
std::optional<QString> resolveInstanceName(const QStringList &arguments, QString *error);

// What the running recorder says of itself.
struct RunningRecorder {
    qint64 pid = 0;
    uint uid = 0;
    bool window = false; // it has a window to show when woken
    QString programFolder;
};

class InstanceGuard : public QObject {
    Q_OBJECT
public:
    InstanceGuard(const QString &instance, const QString &programFolder, QObject *parent = nullptr);
    ~InstanceGuard() override;

    // True when this process is now the instance's recorder on this machine (and
    // answers the next starts). Otherwise false with `refusal` saying which
    // recorder runs ("already running on this machine" and its program folder).
    // Called before the program folder is touched.
    bool acquire(QString *refusal = nullptr);
    // Then the program folder's lock file `lockPath` (in its system folder):
    // false with `refusal` when another instance or machine records into it.
    bool lockFolder(const QString &lockPath, QString *refusal = nullptr);
    // Asks the running recorder to show its window (honoured for the same user
    // only); false when it cannot be reached. `running` receives what it said.
    bool wakeRunningInstance(int timeoutMs = 2000, RunningRecorder *running = nullptr) const;
    // Asks the running recorder who it is; empty when it cannot be reached.
    std::optional<RunningRecorder> askRunningInstance(int timeoutMs = 2000) const;
    QString serverName() const { return serverName_; }

Q_SIGNALS:
    void wakeRequested();

private:
    std::optional<RunningRecorder> request(const QByteArray &command, int timeoutMs) const;
    void answer(QLocalSocket *socket);
    QString refusalMessage(const std::optional<RunningRecorder> &running) const;

    QString instance_;
    QString programFolder_;
    QString serverName_;
    std::unique_ptr<QLocalServer> server_;
    std::unique_ptr<QLockFile> lock_;
};

} // namespace ls
