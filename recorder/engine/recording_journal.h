// The durable list of recordings in progress: one small file per recording in
// system/InProgress, written (renamed into place) when a recording starts and
// brought up to date when the call's fields or the file's name change, removed
// once the call record is stored (or the recording dropped). Entries still there when the
// program starts were left by a process that died: their files are made
// playable and their call records stored.
#pragma once

#include "engine/channel_tables.h"
#include "engine/recording_rules.h"
#include "store/call_log_record.h"

#include <QJsonObject>
#include <QString>

#include <QHash>

#include <array>
#include <mutex>
#include <vector>

namespace ls {

struct RecoveredRecording {
    ACallLogInfo record; // complete, with the duration of the audio found
    QString filePath;
    QString displayName;
    QString minRecfileLen;
    double audioSeconds = 0;
    bool fileFound = false;
    // The call had ended and its record was complete (missed calls included):
    // it is stored as it was.
    bool complete = false;
};

// A finished recording's entry goes only when both its call record is stored
// (on the call log's worker thread) and the library has closed its file (seen by
// the engine), in whichever order they come: until then a crash still leaves
// the entry that repairs the file's header.
class EntryRelease {
public:
    void recordStored(const QString &entryPath) { arrive(entryPath, kStored); }
    void fileClosed(const QString &entryPath) { arrive(entryPath, kClosed); }

private:
    enum : int { kStored = 1, kClosed = 2 };
    void arrive(const QString &entryPath, int what);

    std::mutex mutex_;
    QHash<QString, int> arrived_;
};

class RecordingJournal {
public:
    explicit RecordingJournal(QString folder);

    void begin(int channel, const AChanInfo &chan, int formatWord);
    // The call's numbers or note changed.
    void update(int channel, const AChanInfo &chan);
    void renamed(int channel, const QString &filePath, const QString &relFilePath);
    // The call's record is complete (kept in the entry until it is stored).
    void complete(int channel, const ACallLogInfo &record);
    // An entry holding only a record (a missed call) until it is stored; returns
    // its path for remove().
    QString recordOnly(const ACallLogInfo &record);
    // The recording was dropped: its entry goes.
    void finish(int channel);
    // The recording is complete and its record on its way to the call log: the
    // entry is no longer the channel's; whoever stores the record removes it
    // afterwards with remove(). Empty when the channel had no entry.
    QString detach(int channel);
    static void remove(const QString &entryPath);

    // The entries left by an earlier process, removed from the journal, each with
    // its WAV header repaired and its call record built.
    std::vector<RecoveredRecording> takeLeftovers();

private:
    QString entryPath(int channel) const;
    // The channel's current entry, or false when it has none or it cannot be read.
    bool readEntry(int channel, QJsonObject *entry) const;
    void write(const QString &path, const QByteArray &json);

    QString folder_;
    std::array<QString, kMaxChannels> entries_{};
    quint64 counter_ = 0;
};

} // namespace ls
