// Alarm mail against a local SMTP server (python3 -m aiosmtpd) started by the
// test: one mail per kind and interval, one when the condition clears, and a
// server that is not there only costs a log line.
#include "engine/alarm_mail.h"

#include "engine_fakes.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace ls;
using namespace ls::testing;

namespace {

sockaddr_in loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

// Binds to port 0 so the kernel picks an unused loopback port, reads the chosen port back with
// getsockname, and closes the socket. The number is returned in host order.
int freeTcpPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(0);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// True when a TCP connect to the loopback port succeeds, meaning something is listening there. The
// server's start-up wait uses it, and so does SetUp's early assertion.
bool accepting(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in a = loopback(port);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// The headers end at the first blank line, and section(..., 1) returns everything after it. That
// text is base64-decoded and read as UTF-8, so these checks only work if the mailer sends base64
// bodies.
QString bodyOf(const QString &mail)
{
    return QString::fromUtf8(
        QByteArray::fromBase64(mail.section(QStringLiteral("\n\n"), 1).toLatin1()));
}

// Runs aiosmtpd as a child process on a free loopback port. Its Mailbox handler writes each
// received message as one file into the maildir, and mails() reads them back from the "new"
// subfolder.
class SmtpServer {
public:
    explicit SmtpServer(const QString &maildir) : maildir_(maildir)
    {
        port_ = freeTcpPort();
        // Debian's interpreter carries python3-aiosmtpd; another python3 earlier
        // in PATH may not.
        const QString python = QFile::exists(QStringLiteral("/usr/bin/python3"))
                                   ? QStringLiteral("/usr/bin/python3")
                                   : QStringLiteral("python3");
        // -l sets the listen address and port, and -c selects the Mailbox handler, which takes the
        // maildir path as its argument.
        process_.start(python, {QStringLiteral("-m"), QStringLiteral("aiosmtpd"),
                                QStringLiteral("-n"), QStringLiteral("-l"),
                                QStringLiteral("127.0.0.1:%1").arg(port_), QStringLiteral("-c"),
                                QStringLiteral("aiosmtpd.handlers.Mailbox"), maildir});
        process_.waitForStarted(5000);
        // Waits at most 200 × 50 ms = 10 s for the port to accept. If it never does, the
        // constructor still returns, and SetUp's assertion reports it.
        for (int i = 0; i < 200 && !accepting(port_); ++i)
            QThread::msleep(50);
    }
    ~SmtpServer()
    {
        // Killing rather than asking the server to stop ends it in any state. The wait, of at most
        // 3 s, lets it exit before the fixture's other members are destroyed.
        process_.kill();
        process_.waitForFinished(3000);
    }
    int port() const { return port_; }
    QStringList mails() const
    {
        QStringList out;
        const QDir dir(maildir_ + QStringLiteral("/new"));
        // Files are listed sorted by name. Each file holds one whole message, headers included.
        for (const QString &name : dir.entryList(QDir::Files, QDir::Name)) {
            QFile f(dir.filePath(name));
            f.open(QIODevice::ReadOnly);
            out << QString::fromUtf8(f.readAll());
        }
        return out;
    }

private:
    QString maildir_;
    int port_ = 0;
    QProcess process_;
};

// Alarm mail on, through a local server to ops@example.com, at most one
// mail of a kind every 4 minutes.
class AlarmMailToServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Stops the test at once when the server is absent, so a missing python3-aiosmtpd shows as
        // this message and not as wrong mail counts.
        ASSERT_TRUE(accepting(server.port())) << "python3 -m aiosmtpd did not start";
        params.ByMail = true;
        params.SmtpServer = QStringLiteral("127.0.0.1");
        params.SmtpPort = server.port();
        params.MailToAddress = QStringLiteral("ops@example.com");
        params.MailInterval = 4;
    }

    QTemporaryDir dir;
    // Must be declared after dir: members are built in declaration order, and the server's maildir
    // path comes from dir. In reverse order, the server is destroyed before the temporary
    // directory.
    SmtpServer server{dir.filePath(QStringLiteral("mail"))};
    AWarnParams params;
};

} // namespace

TEST_F(AlarmMailToServer, OnePerKindAndIntervalAndOneWhenCleared)
{
    params.OfflineAlarmEnable = true;
    params.DisconnAlarmEnable = false;
    params.MailSubject = QStringLiteral("录音告警");

    AlarmMailer mailer;
    const DateTime t0 = encodeDate(2024, 5, 6) + encodeTime(10, 0, 0);
    AlarmConditions down;
    down.linesDisconnected = true;
    down.lines = QStringLiteral("通道3");
    down.boxesDown = true; // not enabled: no mail
    // Times are DateTime day fractions, so N seconds is N / 86400. The first call queues one mail.
    // The same condition 60 s later queues none.
    mailer.evaluate(down, params, t0);
    mailer.evaluate(down, params, t0 + 60 / 86400.0);
    EXPECT_EQ(mailer.mailsQueued(), 1);
    // Empty conditions clear the alarm and queue the recovery mail.
    mailer.evaluate(AlarmConditions{}, params, t0 + 120 / 86400.0);
    EXPECT_EQ(mailer.mailsQueued(), 2);
    // Back within the interval: the next mail waits until 4 minutes have passed.
    mailer.evaluate(down, params, t0 + 180 / 86400.0);
    EXPECT_EQ(mailer.mailsQueued(), 2);
    // At 360 s, 240 s (4 minutes) have passed since both earlier mails, so the third mail is
    // queued.
    mailer.evaluate(down, params, t0 + 360 / 86400.0);
    EXPECT_EQ(mailer.mailsQueued(), 3);
    // All three mails must be sent within 20000 ms before the maildir is read.
    ASSERT_TRUE(mailer.flush(20000));

    const QStringList mails = server.mails();
    ASSERT_EQ(mails.size(), 3);
    int alarms = 0, cleared = 0;
    for (const QString &m : mails) {
        EXPECT_TRUE(m.contains(QStringLiteral("To: <ops@example.com>")));
        const QString body = bodyOf(m);
        EXPECT_TRUE(body.contains(QString::fromUtf8("线路断开"))) << body.toStdString();
        if (body.contains(QString::fromUtf8("已恢复")))
            ++cleared;
        else if (body.contains(QString::fromUtf8("通道3")))
            ++alarms;
    }
    // Two alarm mails naming 通道3 and one recovery mail. Every body names the 线路断开 kind, and every
    // mail's headers name the recipient.
    EXPECT_EQ(alarms, 2);
    EXPECT_EQ(cleared, 1);
}

TEST(AlarmMail, UnreachableServerIsLoggedNotRetried)
{
    LogCapture log;
    AWarnParams params;
    params.ByMail = true;
    params.SmtpServer = QStringLiteral("127.0.0.1");
    // A port just freed by freeTcpPort, so connecting to it fails.
    params.SmtpPort = freeTcpPort(); // nobody listens
    AlarmMailer mailer;
    AlarmConditions low;
    low.lowSpace = true;
    low.recordableMb = 12;
    mailer.evaluate(low, params, encodeDate(2024, 5, 6));
    // One second later the same condition queues nothing more.
    mailer.evaluate(low, params, encodeDate(2024, 5, 6) + 1 / 86400.0);
    // flush still returns true: a failed send counts as finished. Its only trace is the log line
    // at level 3.
    ASSERT_TRUE(mailer.flush(20000));
    EXPECT_EQ(mailer.mailsQueued(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("could not be sent"), 3));
}

// Within one alarm, news is mailed too (no more often than the interval): the
// clean-up giving up while space is low, a further recording folder gone.
TEST_F(AlarmMailToServer, CleanupGivingUpAndEachChangeOfUnusableFoldersAreMailed)
{
    // Converts seconds after 10:00:00 into a DateTime.
    const auto at = [](int seconds) {
        return encodeDate(2024, 5, 6) + encodeTime(10, 0, 0) + seconds / 86400.0;
    };
    // Low space at 30 MB is always set. foldersUnavailable follows whether the folder list is
    // non-empty.
    const auto conditions = [](bool cannotFree, const char *folders) {
        AlarmConditions c;
        c.lowSpace = true;
        c.recordableMb = 30;
        c.cleanupCannotFree = cannotFree;
        c.folders = QString::fromUtf8(folders);
        c.foldersUnavailable = !c.folders.isEmpty();
        return c;
    };

    AlarmMailer mailer;
    // At 0 s, low space and the unusable /rec/a each give a mail.
    mailer.evaluate(conditions(false, "/rec/a"), params, at(0));
    EXPECT_EQ(mailer.mailsQueued(), 2);
    // At 60 s the clean-up gives up and /rec/b joins the list, but both pieces of news wait
    // because 4 minutes have not passed.
    mailer.evaluate(conditions(true, "/rec/a, /rec/b"), params, at(60));
    EXPECT_EQ(mailer.mailsQueued(), 2);
    // At 300 s the interval has passed, so the two waiting pieces of news go out.
    mailer.evaluate(conditions(true, "/rec/a, /rec/b"), params, at(300));
    EXPECT_EQ(mailer.mailsQueued(), 4);
    mailer.evaluate(conditions(true, "/rec/a, /rec/b"), params, at(600));
    EXPECT_EQ(mailer.mailsQueued(), 4);
    // At 610 s the folder list is empty, which queues the folders' recovery mail.
    mailer.evaluate(conditions(true, ""), params, at(610));
    EXPECT_EQ(mailer.mailsQueued(), 5);
    ASSERT_TRUE(mailer.flush(20000));

    QStringList bodies;
    for (const QString &m : server.mails())
        bodies << bodyOf(m);
    ASSERT_EQ(bodies.size(), 5);
    // The trailing "\n" makes the match end at the value, so "/rec/a\n" cannot match the longer
    // list "/rec/a, /rec/b".
    EXPECT_EQ(bodies.filter(QString::fromUtf8("可录空间不足: 30 MB\n")).size(), 1);
    EXPECT_EQ(bodies.filter(QString::fromUtf8("自动清理无法释放空间")).size(), 1);
    EXPECT_EQ(bodies.filter(QString::fromUtf8("录音文件夹不可用: /rec/a\n")).size(), 1);
    EXPECT_EQ(bodies.filter(QString::fromUtf8("录音文件夹不可用: /rec/a, /rec/b")).size(), 1);
    EXPECT_EQ(bodies.filter(QString::fromUtf8("录音文件夹不可用 已恢复")).size(), 1);
}
