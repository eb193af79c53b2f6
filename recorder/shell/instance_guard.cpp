#include "shell/instance_guard.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

namespace ls {

namespace {
const QByteArray kWake = QByteArrayLiteral("wake\n");
}

InstanceGuard::InstanceGuard(const QString &programFolder, const QString &lockPath, QObject *parent)
    : QObject(parent), lockPath_(lockPath)
{
    const QString canonical = QFileInfo(programFolder).canonicalFilePath();
    const QString folder = canonical.isEmpty() ? QDir(programFolder).absolutePath() : canonical;
    const QByteArray hash =
        QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    serverName_ = QStringLiteral("linescribe-") + QString::fromLatin1(hash);
}

InstanceGuard::~InstanceGuard() = default;

bool InstanceGuard::acquire()
{
    lock_ = std::make_unique<QLockFile>(lockPath_);
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(0)) {
        lock_.reset();
        return false;
    }
    server_ = std::make_unique<QLocalServer>();
    QLocalServer::removeServer(serverName_); // left by a process that died
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (server_->listen(serverName_)) {
        connect(server_.get(), &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket *socket = server_->nextPendingConnection()) {
                connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                    if (socket->readAll().startsWith(kWake.trimmed()))
                        Q_EMIT wakeRequested();
                    socket->disconnectFromServer();
                });
                connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    return true;
}

bool InstanceGuard::wakeRunningInstance(int timeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(serverName_);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(kWake);
    const bool written = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    return written;
}

} // namespace ls
