// The call log store: the operations through which the recorder reads and changes
// call records, and the rule by which a record's recording is found on disk.
//
// Every operation opens its own connection (see database.h), so any thread may
// call any operation; the recording engine inserts while a backup or export runs
// elsewhere.
//
// A call record is never lost: when the database cannot take an insert (locked,
// disk full, damaged), the record goes to a pending file beside the database,
// synced to disk, and is inserted as soon as the database takes records again
// (the next insert, or flushPendingCallLogs() at start-up).
#pragma once

#include "store/call_log_record.h"
#include "store/database.h"
#include "store/recording_finder.h"

#include <QSqlDatabase>
#include <QString>

#include <optional>
#include <vector>

namespace ls {

enum class CallLogFlag { Lock, Backup };
enum class FlagScope { AllRecords, OneRecord };

class CallLogStore {
public:
    // The store of the program folder: its "system/CallLog.dat", its "data" folder.
    explicit CallLogStore(QString programFolder);

    const QString &programFolder() const { return programFolder_; }
    QString systemFolder() const;
    QString callLogPath() const;
    // The pending file of a call log file.
    static QString pendingPathFor(const QString &callLogPath);

    RecordingFinder &finder() { return finder_; }
    // How long an operation waits for another connection's lock.
    void setBusyTimeoutMs(int ms) { busyTimeoutMs_ = ms; }
    int busyTimeoutMs() const { return busyTimeoutMs_; }

    // Appends the record (creating the file and its table when missing). 0 on
    // success; -1 when the database refused it, the record then waits in the
    // pending file.
    int InsertCallLog(const ACallLogInfo &record, const QString &path);
    int InsertCallLog(const ACallLogInfo &record) { return InsertCallLog(record, callLogPath()); }
    // Inserts the records waiting in the pending file of `path`. Returns how many
    // went in (0 when none waited), or -1 when the database still refuses them.
    int flushPendingCallLogs(const QString &path);
    int flushPendingCallLogs() { return flushPendingCallLogs(callLogPath()); }
    // Records waiting in the pending file of `path`.
    static int pendingCallLogCount(const QString &path);

    // Insert or update keyed by WaveFilePath. 0 or -1.
    int SaveCallLog(const ACallLogInfo &record, const QString &path);

    // Records of the file, or -1 when it is missing or cannot be read.
    int CountCallLogs(const QString &path, bool includeMissed, bool includeBackedUp);

    // Changes on the live call log; false when nothing was stored (missing file,
    // refused statement, no such record).
    bool SetCallLogFlag(FlagScope scope, int id, CallLogFlag flag, int value);
    bool SetCallLogNote(int id, const QString &note);
    bool DeleteCallLog(int id);

    // Deletes up to `count` of the oldest unlocked records with their recordings.
    // Returns the files deleted and adds the records deleted to `deletedRecords`.
    // A record whose recording exists but cannot be deleted is kept and the next
    // oldest is taken instead.
    int DeleteOldestRecords(int count, int &deletedRecords);
    // The automatic clean-up: DeleteOldestRecords, and when that deleted no file
    // (the oldest records are missed calls, say), the oldest unlocked record whose
    // recording can be deleted goes with every unlocked record before it, which
    // has none. So a run frees space while any unlocked recording is left, and
    // deletes no further record when none is.
    int CleanUpOldestRecords(int count, int &deletedRecords);

    QString FindRecordingFile(const QString &storedPath, LookupMode mode)
    {
        return finder_.FindRecordingFile(storedPath, mode);
    }

    // Live mode for the store's own call log, exchange mode for any other file.
    DbMode modeFor(const QString &path) const;

private:
    struct OldestRecord {
        int id;
        QString storedPath;
        int callType;
    };
    // Unlocked records, oldest first; nothing when the call log cannot be read.
    std::optional<std::vector<OldestRecord>> oldestUnlocked(int limit, int offset);
    int deleteOldest(int count, int &deletedRecords, std::vector<int> &keptIds);
    int deleteThroughOldestRecording(const std::vector<int> &keptIds, int &deletedRecords);
    int deleteRecords(const std::vector<int> &ids);

    const QString programFolder_;
    RecordingFinder finder_;
    int busyTimeoutMs_ = kDefaultBusyTimeoutMs;
};

// Helpers shared with the search and the transfers.
namespace store_detail {
// Binds the 21 inserted values (texts cut to what their columns hold).
void bindInsertValues(class QSqlQuery &query, const ACallLogInfo &record);
// Insert-or-update on an open connection; false on any error.
bool saveOn(QSqlDatabase &db, const ACallLogInfo &record);
// A record from a row selected with sql::kColumns (texts trimmed when asked).
ACallLogInfo recordFromRow(const class QSqlQuery &query, bool trimTexts);
} // namespace store_detail

} // namespace ls
