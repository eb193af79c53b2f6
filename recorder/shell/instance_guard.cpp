/*
 * Keeps one recorder per instance name on the machine. acquire() listens on an abstract-namespace
 * local socket named after the instance; if the name is in use, the holder is asked who it is so
 * the refusal can name it. While listening, each connection gets one answer line (pid, uid, wake
 * flag, folder); request() is the client that sends "wake" or "who" and parses that line.
 * lockFolder() adds a lock file in the program folder.
 */
#include "shell/instance_guard.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QMetaMethod>
#include <QThread>

#include <sys/socket.h>
#include <unistd.h>

namespace ls {

namespace {

// The two requests and the answer prefix of the line protocol; requests and answers each end with
// a newline.
const QByteArray kWake = QByteArrayLiteral("wake");
const QByteArray kWho = QByteArrayLiteral("who");
const QByteArray kAnswer = QByteArrayLiteral("linescribe ");
constexpr int kMaxInstanceName = 64;

bool validInstanceName(const QString &name)
{
    if (name.isEmpty() || name.size() > kMaxInstanceName)
        return false;
    for (const QChar c : name) {
        // Only ASCII letters, digits, '.', '_' and '-' pass, so a name never brings '/' or a space
        // into the server name.
        const char16_t u = c.unicode();
        const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') ||
                        (u >= u'0' && u <= u'9') || u == u'.' || u == u'_' || u == u'-';
        if (!ok)
            return false;
    }
    return true;
}

// The user at the other end of a local socket; nullopt when the system does not say.
std::optional<uint> peerUid(const QLocalSocket *socket)
{
    struct ucred cred {};
    socklen_t size = sizeof cred;
    if (::getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred,
                     &size) != 0)
        return std::nullopt;
    return static_cast<uint>(cred.uid);
}

} // namespace

std::optional<QString> resolveInstanceName(const QStringList &arguments, QString *error)
{
    std::optional<QString> chosen;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments[i];
        // The first --instance in either form wins; a trailing "--instance" with no value gives an
        // empty name, which the check below refuses.
        if (arg == QLatin1String("--instance")) {
            chosen = i + 1 < arguments.size() ? arguments[i + 1] : QString();
            break;
        }
        if (arg.startsWith(QLatin1String("--instance="))) {
            // 11 is the length of "--instance=", so "--instance=test.1" yields "test.1".
            chosen = arg.mid(11);
            break;
        }
    }
    if (!chosen) {
        const QString fromEnvironment = qEnvironmentVariable("LINESCRIBE_INSTANCE");
        chosen =
            fromEnvironment.isEmpty() ? QString::fromLatin1(kDefaultInstance) : fromEnvironment;
    }
    if (!validInstanceName(*chosen)) {
        if (error)
            *error = QStringLiteral("--instance needs a name of 1 to %1 letters, digits, '.', "
                                    "'_' or '-' (not \"%2\")")
                         .arg(kMaxInstanceName)
                         .arg(*chosen);
        return std::nullopt;
    }
    return chosen;
}

// The folder is kept absolute and cleaned, as sent in answers and shown in refusals; for instance
// "default" the server name is "/linescribe/recorder/default".
InstanceGuard::InstanceGuard(const QString &instance, const QString &programFolder, QObject *parent)
    : QObject(parent), instance_(instance),
      programFolder_(QDir::cleanPath(QDir(programFolder).absolutePath())),
      // An absolute name: Qt would otherwise put TMPDIR in front of it, and two
      // recorders with different TMPDIRs would not see each other.
      serverName_(QStringLiteral("/linescribe/recorder/") + instance)
{}

InstanceGuard::~InstanceGuard() = default;

bool InstanceGuard::acquire(QString *refusal)
{
    server_ = std::make_unique<QLocalServer>();
    // In the abstract namespace no socket file exists, so a dead recorder leaves no name behind,
    // and listen fails for a name in use only while another process holds it.
    server_->setSocketOptions(QLocalServer::AbstractNamespaceOption);
    if (!server_->listen(serverName_)) {
        const bool inUse = server_->serverError() == QAbstractSocket::AddressInUseError;
        const QString why = server_->errorString();
        server_.reset();
        if (refusal) {
            if (inUse) {
                // The other recorder may have bound its name a moment ago and
                // not be listening yet: ask it for a little while.
                std::optional<RunningRecorder> running;
                QDeadlineTimer deadline(3000);
                // A try that fails at once is repeated every 100 ms, and one that waits can take 1
                // s. After 3 s the loop gives up and running stays empty, which gives the shorter
                // refusal without folder and pid.
                while (!(running = askRunningInstance(1000)) && !deadline.hasExpired())
                    QThread::msleep(100);
                *refusal = refusalMessage(running);
            } else {
                *refusal = QStringLiteral("linescribe cannot make sure it is the only recorder on "
                                          "this machine (%1); it does not start")
                               .arg(why);
            }
        }
        return false;
    }

    // Several clients may connect before this slot runs, so every pending connection is taken;
    // each socket deletes itself once the peer disconnects.
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { answer(socket); });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            answer(socket); // the request may be here already
        }
    });
    return true;
}

bool InstanceGuard::lockFolder(const QString &lockPath, QString *refusal)
{
    lock_ = std::make_unique<QLockFile>(lockPath);
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0))
        return true;
    qint64 pid = 0;
    QString host, app;
    // If the holder's details cannot be read, pid stays 0 and host stays empty, so the message
    // says "an unknown host".
    lock_->getLockInfo(&pid, &host, &app);
    if (refusal)
        *refusal = QStringLiteral("linescribe is already running on %1 (process %2 on %3); a "
                                  "second recorder does not start")
                       .arg(programFolder_)
                       .arg(pid)
                       .arg(host.isEmpty() ? QStringLiteral("an unknown host") : host);
    lock_.reset();
    return false;
}

void InstanceGuard::answer(QLocalSocket *socket)
{
    // answer() runs on both a new connection and readyRead, so a partial request waits for more
    // data; 256 bytes without a newline ends the connection.
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > 256) // no request is that long
            socket->abort();
        return;
    }
    const QByteArray request = socket->readLine().trimmed();
    // If SO_PEERCRED fails, uid stays empty and a wake is ignored, though the answer is still
    // sent.
    const std::optional<uint> uid = peerUid(socket);
    // The answer says "w" only while some receiver is connected to wakeRequested; with nothing
    // connected it says "-".
    const bool window = isSignalConnected(QMetaMethod::fromSignal(&InstanceGuard::wakeRequested));
    // Example: "linescribe 4242 1000 w %2Fsrv%2Frec%20a\n". Percent-encoding keeps spaces out of
    // the folder, so split(' ') on the client yields exactly four fields.
    socket->write(kAnswer + QByteArray::number(QCoreApplication::applicationPid()) + ' ' +
                  QByteArray::number(::getuid()) + (window ? " w " : " - ") +
                  programFolder_.toUtf8().toPercentEncoding() + '\n');
    socket->disconnectFromServer(); // once the answer is written
    // Another user's start must not bring up this user's window.
    if (request == kWake && uid && *uid == ::getuid())
        Q_EMIT wakeRequested();
}

std::optional<RunningRecorder> InstanceGuard::request(const QByteArray &command,
                                                      int timeoutMs) const
{
    // One deadline covers connecting, writing and reading, so the whole exchange waits at most
    // about timeoutMs.
    QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    socket.connectToServer(serverName_);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return std::nullopt;
    socket.write(command + '\n');
    if (socket.bytesToWrite() > 0 && !socket.waitForBytesWritten(int(deadline.remainingTime())))
        return std::nullopt;
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime())))
            return std::nullopt;
    }
    const QByteArray line = socket.readLine().chopped(1);
    if (!line.startsWith(kAnswer))
        return std::nullopt;
    // "<pid> <uid> <w or -> <folder, percent-encoded>".
    const QList<QByteArray> fields = line.mid(kAnswer.size()).split(' ');
    // An answer that does not split into four fields, or whose pid or uid is not a number, counts
    // as no recorder reached.
    if (fields.size() != 4)
        return std::nullopt;
    RunningRecorder running;
    bool pidOk = false, uidOk = false;
    running.pid = fields[0].toLongLong(&pidOk);
    running.uid = fields[1].toUInt(&uidOk);
    running.window = fields[2] == "w";
    running.programFolder = QString::fromUtf8(QByteArray::fromPercentEncoding(fields[3]));
    if (!pidOk || !uidOk)
        return std::nullopt;
    return running;
}

bool InstanceGuard::wakeRunningInstance(int timeoutMs, RunningRecorder *running) const
{
    // True whenever the recorder answered, even if it ignored the wake because the caller is
    // another user.
    const std::optional<RunningRecorder> answer = request(kWake, timeoutMs);
    if (answer && running)
        *running = *answer;
    return answer.has_value();
}

std::optional<RunningRecorder> InstanceGuard::askRunningInstance(int timeoutMs) const
{
    return request(kWho, timeoutMs);
}

QString InstanceGuard::refusalMessage(const std::optional<RunningRecorder> &running) const
{
    const QString instance = instance_ == QLatin1String(kDefaultInstance)
                                 ? QString()
                                 : QStringLiteral(" as instance \"%1\"").arg(instance_);
    if (!running)
        return QStringLiteral("linescribe is already running on this machine%1; a second "
                              "recorder does not start")
            .arg(instance);
    return QStringLiteral("linescribe is already running on this machine%1 (program folder %2, "
                          "process %3); a second recorder does not start")
        .arg(instance, running->programFolder)
        .arg(running->pid);
}

} // namespace ls
