/*
 * Turns the engine's periodic alarm conditions into SMTP mails. evaluate keeps a state per alarm
 * kind and decides whether a condition is new, changed or cleared and whether the mail interval
 * allows a mail. It then queues a finished AlarmMail, and the one worker thread started by the
 * constructor takes the queue in order and sends each mail with sendMailNow, which builds a UTF-8,
 * base64 message and posts it through libcurl. flush waits for the queue to drain, and the
 * destructor stops the worker.
 */
#include "engine/alarm_mail.h"

#include "config/operation_log.h"

#include <QByteArray>
#include <QDateTime>
#include <QLocale>

#include <curl/curl.h>

#include <chrono>
#include <cstring>

namespace ls {

namespace {

constexpr long kMailTimeoutSeconds = 20;

// The message being uploaded, and how far libcurl has read into it.
struct Payload {
    QByteArray data;
    qsizetype offset = 0;
};

// libcurl's read callback: copies as much of the remaining message as fits in the buffer;
// returning 0 once everything is copied ends the upload.
size_t readPayload(char *buffer, size_t size, size_t count, void *user)
{
    auto *p = static_cast<Payload *>(user);
    const size_t room = size * count;
    const size_t left = static_cast<size_t>(p->data.size() - p->offset);
    const size_t n = std::min(room, left);
    std::memcpy(buffer, p->data.constData() + p->offset, n);
    p->offset += static_cast<qsizetype>(n);
    return n;
}

QByteArray encodedHeader(const QString &text)
{
    // An RFC 2047 encoded word, so a subject with non-ASCII text survives in the ASCII header.
    return "=?UTF-8?B?" + text.toUtf8().toBase64() + "?=";
}

QByteArray messageOf(const AlarmMail &mail)
{
    const QByteArray body = mail.body.toUtf8().toBase64();
    QByteArray wrapped;
    // The base64 body is split into lines of at most 76 characters: a 100-byte body becomes 136
    // characters, sent as lines of 76 and 60.
    for (qsizetype i = 0; i < body.size(); i += 76)
        wrapped += body.mid(i, 76) + "\r\n";
    // The C locale keeps the day and month names in English, as mail headers expect, whatever the
    // system language.
    const QString date = QLocale::c().toString(QDateTime::currentDateTime(),
                                               QStringLiteral("ddd, dd MMM yyyy HH:mm:ss t"));
    return "Date: " + date.toUtf8() + "\r\n" + "To: <" + mail.params.MailToAddress.toUtf8() +
           ">\r\n" + "From: <" + mail.params.MailFromAddress.toUtf8() + ">\r\n" +
           "Subject: " + encodedHeader(mail.subject) + "\r\n" + "MIME-Version: 1.0\r\n" +
           "Content-Type: text/plain; charset=UTF-8\r\n" +
           "Content-Transfer-Encoding: base64\r\n\r\n" + wrapped;
}

QString kindText(AlarmKind kind)
{
    switch (kind) {
    case AlarmKind::LineDisconnected:
        return QStringLiteral("线路断开");
    case AlarmKind::BoxNotLoggedIn:
        return QStringLiteral("设备未登录");
    case AlarmKind::LowSpace:
        return QStringLiteral("可录空间不足");
    case AlarmKind::RecordFolderUnavailable:
        return QStringLiteral("录音文件夹不可用");
    }
    return {};
}

} // namespace

QString sendMailNow(const AlarmMail &mail)
{
    // The static local runs curl_global_init once per process, on first use, and remembers whether
    // it succeeded.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised)
        return QStringLiteral("libcurl could not be initialised");
    CURL *curl = curl_easy_init();
    if (curl == nullptr)
        return QStringLiteral("libcurl could not be initialised");
    Payload payload{messageOf(mail), 0};
    const QByteArray url = "smtp://" + mail.params.SmtpServer.toUtf8() + ":" +
                           QByteArray::number(mail.params.SmtpPort);
    const QByteArray from = "<" + mail.params.MailFromAddress.toUtf8() + ">";
    const QByteArray to = "<" + mail.params.MailToAddress.toUtf8() + ">";
    const QByteArray user = mail.params.SmtpAccount.toUtf8();
    const QByteArray password = mail.params.SmtpPassword.toUtf8();
    // The recipient list stays allocated until after curl_easy_perform, which reads it.
    curl_slist *recipients = curl_slist_append(nullptr, to.constData());
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readPayload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &payload);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, kMailTimeoutSeconds);
    // NOSIGNAL lets the 20-second timeout work on the worker thread without signals;
    // CURLUSESSL_TRY upgrades to TLS when the server offers it and goes on in plain text
    // otherwise.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    // A server that asks for no login gets none: the default account is only a
    // placeholder until a password is set.
    if (!password.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    }
    const CURLcode r = curl_easy_perform(curl);
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    if (r == CURLE_OK)
        return {};
    // Prefers libcurl's detailed error buffer and falls back to the generic text of the result
    // code.
    return QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(r));
}

// thread_ is the last member, so every other member is constructed before the worker starts using
// them.
AlarmMailer::AlarmMailer() : thread_([this] { worker(); }) {}

AlarmMailer::~AlarmMailer()
{
    {
        std::lock_guard lock(mutex_);
        // The worker checks quit_ before the queue, so mails still pending are not sent; call
        // flush first to wait for them.
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void AlarmMailer::evaluate(const AlarmConditions &conditions, const AWarnParams &params,
                           DateTime now)
{
    if (!params.ByMail)
        return;
    struct Check {
        AlarmKind kind;
        bool enabled;
        bool active;
        QString detail;
        // A new key while the alarm lasts is mailed again; an empty one is not.
        QString key = {};
    };
    const bool cannotFree = conditions.cleanupCannotFree;
    const Check checks[] = {
        {AlarmKind::LineDisconnected, params.OfflineAlarmEnable, conditions.linesDisconnected,
         conditions.lines},
        {AlarmKind::BoxNotLoggedIn, params.DisconnAlarmEnable, conditions.boxesDown,
         conditions.boxes},
        {AlarmKind::LowSpace, true, conditions.lowSpace || cannotFree,
         QStringLiteral("%1 MB").arg(conditions.recordableMb) +
             (cannotFree ? QStringLiteral("，自动清理无法释放空间") : QString()),
         cannotFree ? QStringLiteral("cleanup") : QString()},
        {AlarmKind::RecordFolderUnavailable, true, conditions.foldersUnavailable,
         conditions.folders, conditions.folders},
    };
    // MailInterval is in minutes and DateTime differences are in days: 60 minutes gives 0.0417
    // days, and a negative interval counts as 0.
    const double intervalDays = std::max(0, params.MailInterval) / 1440.0;
    for (const Check &c : checks) {
        KindState &s = states_[static_cast<size_t>(c.kind)];
        const QString when = QString::fromStdString(formatDate(now) + " " + formatTime(now));
        // A mail is news when this episode has not been mailed yet, or when a non-empty key
        // differs from the one last mailed: low space turning into "cleanup", or a different
        // folder list, mails again, still subject to the interval.
        const bool news = !s.mailedThisEpisode || (!c.key.isEmpty() && c.key != s.mailedKey);
        // The first mail of a kind ever ignores the interval.
        if (c.enabled && c.active && news && (!s.everMailed || now - s.lastMail >= intervalDays)) {
            s.mailedThisEpisode = s.everMailed = true;
            s.lastMail = now;
            s.mailedKey = c.key;
            const QString subject =
                (params.MailSubject.isEmpty() ? QStringLiteral("LineScribe") : params.MailSubject) +
                QStringLiteral(" - ") + kindText(c.kind);
            queue({params, subject,
                   params.MailContent + QStringLiteral("\n\n") + when + QLatin1Char(' ') +
                       kindText(c.kind) + QStringLiteral(": ") + c.detail + QLatin1Char('\n')});
        } else if (!c.active && s.mailedThisEpisode) {
            // Reached when a mailed episode has ended, whatever the enable flag or interval;
            // setting lastMail makes the interval run from the recovery.
            s.mailedThisEpisode = false;
            s.lastMail = now;
            s.mailedKey.clear();
            const QString subject =
                (params.MailSubject.isEmpty() ? QStringLiteral("LineScribe") : params.MailSubject) +
                QStringLiteral(" - ") + kindText(c.kind) + QStringLiteral(" 已恢复");
            queue({params, subject,
                   params.MailContent + QStringLiteral("\n\n") + when + QLatin1Char(' ') +
                       kindText(c.kind) + QStringLiteral(" 已恢复\n")});
        }
    }
}

void AlarmMailer::queue(AlarmMail mail)
{
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(mail));
        ++queued_;
    }
    wake_.notify_one();
}

bool AlarmMailer::flush(int timeoutMs)
{
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [this] { return pending_.empty() && !sending_; });
}

void AlarmMailer::worker()
{
    // The lock is held except while sending, so queue never waits on the SMTP server.
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return quit_ || !pending_.empty(); });
        if (quit_)
            return;
        AlarmMail mail = std::move(pending_.front());
        pending_.pop_front();
        sending_ = true;
        lock.unlock();
        const QString error = sendMailNow(mail);
        if (error.isEmpty())
            WriteLog(QStringLiteral("Alarm mail \"%1\" sent to %2")
                         .arg(mail.subject, mail.params.MailToAddress),
                     LogInformation);
        else
            WriteLog(QStringLiteral("Alarm mail \"%1\" to %2 through %3:%4 could not be sent: %5")
                         .arg(mail.subject, mail.params.MailToAddress, mail.params.SmtpServer)
                         .arg(mail.params.SmtpPort)
                         .arg(error),
                     LogWarning);
        lock.lock();
        sending_ = false;
        // idle_ is signalled only once the queue is empty, which is what flush's predicate waits
        // for.
        if (pending_.empty())
            idle_.notify_all();
    }
}

} // namespace ls
