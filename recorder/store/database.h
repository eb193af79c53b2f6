// Database files of the call log store: opening, creating, compacting, and
// telling an SQLite call log from other files.
//
// Every operation opens its own connection and drops it when done. A QtSql
// connection belongs to the thread that made it, so this is what lets the event
// thread insert while a backup or export runs on another thread; SQLite opens in
// well under a millisecond, which costs nothing beside a call.
//
// The live call log runs in WAL journal mode with synchronous=FULL: a commit is on
// disk before the insert returns (a killed process or a power cut keeps it), and
// a long read (search, backup, export) never makes an insert wait. Files made for
// exchange (backups, exports) use the classic rollback journal, so the single
// .dat file is all there is to copy. Whole-file copies are never made with a raw
// file copy but with VACUUM INTO.
#pragma once

#include "store/call_log_record.h"

#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace ls {

enum class DbMode {
    Live,     // the recorder's own call log: WAL
    Exchange, // backup targets and exported files: rollback journal
    ReadOnly, // a file offered for import, the agent list
};

// Waiting for another connection's lock before an operation gives up.
inline constexpr int kDefaultBusyTimeoutMs = 10000;

// One connection to one file, for the calling thread, removed on destruction.
class DbConnection {
public:
    // Opens `path`. With `create`, a missing file is created with CallLogTable
    // (and a file that lacks the table gets it; a live one with its text index);
    // without, a missing file fails.
    DbConnection(const QString &path, DbMode mode, bool create,
                 int busyTimeoutMs = kDefaultBusyTimeoutMs);
    ~DbConnection();
    DbConnection(const DbConnection &) = delete;
    DbConnection &operator=(const DbConnection &) = delete;

    bool isOpen() const { return open_; }
    QSqlDatabase database() const;
    const QString &error() const { return error_; }
    bool hasCallLogTable() const;
    // Adds the indexes the recorder's own call log is searched and cleaned up
    // through (once per file and process).
    void ensureIndexes();

private:
    QString name_;
    QString path_;
    bool open_ = false;
    QString error_;
};

// Creates a call log file with its empty table when it does not exist yet; true
// when the file exists with the table afterwards.
bool CreateCallLogDatabase(const QString &path);

// Compacts the call log in place, first adding the indexes and the text index
// it lacks. SQLite's VACUUM is transactional: a compaction that fails or is
// killed leaves the file as it was.
bool compactCallLog(const QString &path);

// Once a day: when `lastDate` is not `today` ("yyyy-MM-dd"), `storeLastDate` is
// called with today first (so a failing compaction is not retried until
// tomorrow), then an existing call log is compacted. Returns whether it compacted.
bool CompactCallLogDaily(const QString &callLogPath, const QString &lastDate, const QString &today,
                         const std::function<void(const QString &)> &storeLastDate);

enum class DatabaseFileKind { Missing, SQLite, Jet, Other };
// Looks at a file's first bytes.
DatabaseFileKind databaseFileKind(const QString &path);

// Writes a consistent copy of a call log to `target` (which must not exist)
// while other connections go on writing: CallLogTable with its rows, indexes and
// AUTOINCREMENT counter, without the search's text index. The copy uses a
// rollback journal.
bool copyDatabaseTo(const QString &source, const QString &target, QString *error = nullptr);

struct AgentEntry {
    QString AgentID;
    QString AgentName;
};
// The agent directory, or nothing when Agents.dat is missing or unreadable.
std::optional<std::vector<AgentEntry>> readAgents(const QString &agentsPath);

// Whether the database has an index of that name.
bool hasIndex(const QSqlDatabase &db, QLatin1String name);

// The search's text index (see call_log_sql.h) on a file with CallLogTable:
// made and filled from the table in one transaction when missing. On a large
// call log this reads every row (minutes at ten million), so it is made when
// the live call log is created and at the daily compaction, not at every open.
bool ensureTextIndex(QSqlDatabase &db);
bool hasTextIndex(const QSqlDatabase &db);

// Cuts texts to what a column holds.
QString fitColumn(const QString &text, int maxLength = kMaxTextColumnLength);

} // namespace ls
