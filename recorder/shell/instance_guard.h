// One running recorder per program folder. The first instance holds a lock
// file in the system folder and listens on a local socket whose name derives
// from the folder; a second start sends "wake" to it (the first shows its
// window) and ends without a window.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

namespace ls {

class InstanceGuard : public QObject {
    Q_OBJECT
public:
    // `lockPath`: the lock file in the program folder's system folder.
    InstanceGuard(const QString &programFolder, const QString &lockPath, QObject *parent = nullptr);
    ~InstanceGuard() override;

    // True when this process now owns the folder (and listens for wake-ups).
    bool acquire();
    // Asks the running instance to show itself; false when it cannot be reached.
    bool wakeRunningInstance(int timeoutMs = 2000) const;
    QString serverName() const { return serverName_; }

Q_SIGNALS:
    void wakeRequested();

private:
    QString lockPath_;
    QString serverName_;
    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<QLocalServer> server_;
};

} // namespace ls
