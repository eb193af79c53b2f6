// Alarm mail: when [AlarmInfo] ByMail is set, a mail goes to MailToAddress through
// the configured SMTP server when a recording-enabled line is disconnected
// (OfflineAlarmEnable), an enabled box is not logged in (DisconnAlarmEnable), the
// recordable space falls below SpaceThreshToAlert or the clean-up can free none,
// or a recording folder is not there or its disk is not mounted. Per kind of
// alarm at most one mail goes out per MailInterval minutes, and one more when the
// condition clears; within one alarm, the clean-up giving up and a change in the
// set of unusable folders are mailed too. Mails are sent by libcurl on a worker thread, one at a
// time: the engine's tick never waits for a server, and a mail that cannot be sent is logged and
// dropped, never retried in a loop.
#pragma once

#include "config/system_settings.h"
#include "date_time.h"

#include <QString>

#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace ls {

enum class AlarmKind {
    LineDisconnected = 0,
    BoxNotLoggedIn = 1,
    LowSpace = 2,
    RecordFolderUnavailable = 3,
};

struct AlarmConditions {
    bool linesDisconnected = false;
    QString lines; // display names of the lines
    bool boxesDown = false;
    QString boxes;
    bool lowSpace = false;
    int64_t recordableMb = 0;
    // The clean-up found no unlocked recording it could delete.
    bool cleanupCannotFree = false;
    bool foldersUnavailable = false;
    QString folders;
};

struct AlarmMail {
    AWarnParams params;
    QString subject;
    QString body;
};

// Sends one mail over SMTP; empty on success, else the error text.
QString sendMailNow(const AlarmMail &mail);

class AlarmMailer {
public:
    AlarmMailer();
    ~AlarmMailer();
    AlarmMailer(const AlarmMailer &) = delete;
    AlarmMailer &operator=(const AlarmMailer &) = delete;

    // Called periodically with the present conditions; queues the mails due.
    void evaluate(const AlarmConditions &conditions, const AWarnParams &params, DateTime now);
    // Waits until every queued mail was handed to the server or failed (tests,
    // shutdown); false when `timeoutMs` passed first.
    bool flush(int timeoutMs);
    int mailsQueued() const { return queued_; }

private:
    struct KindState {
        bool mailedThisEpisode = false;
        bool everMailed = false;
        DateTime lastMail = 0;
        QString mailedKey; // what the alarm's last mail told
    };
    void queue(AlarmMail mail);
    void worker();

    std::array<KindState, 4> states_{};
    int queued_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<AlarmMail> pending_;
    bool sending_ = false;
    bool quit_ = false;
    std::thread thread_;
};

} // namespace ls
