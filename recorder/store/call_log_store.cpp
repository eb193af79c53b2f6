/*
 * Keeps the call log table: inserts, upserts by recording file, counts, flag and note changes,
 * single deletes and an oldest-first clean-up. A record whose insert fails is appended as one
 * compact JSON line to a ".pending" file beside the database and synced to disk. The next
 * InsertCallLog or flushPendingCallLogs on that path inserts those lines in one transaction,
 * skipping any already present, and only then removes the file. One process-wide mutex orders
 * every read, append and flush of the pending files. Each database call opens its own
 * DbConnection: Live for the program's own CallLog.dat, Exchange for any other path.
 */
#include "store/call_log_store.h"

#include "store/call_log_sql.h"
#include "store/file_ops.h"
#include "store/store_texts.h"

#include "config/operation_log.h"
#include "config/program_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace ls {

namespace store_detail {

// Binds the 21 values in kInsert's column order, leaving ID out so AUTOINCREMENT assigns it. Texts
// pass through fitColumn, and DTMF gets its own kMaxDtmfLength limit. Binding is positional, so
// any change to kInsert's column list must be mirrored here; saveOn and insertPendingOn both
// depend on it.
void bindInsertValues(QSqlQuery &query, const ACallLogInfo &r)
{
    query.addBindValue(fitColumn(r.LineID));
    query.addBindValue(r.Chan);
    query.addBindValue(fitColumn(r.AgentID));
    query.addBindValue(fitColumn(r.AgentName));
    query.addBindValue(fitColumn(r.StartDate));
    query.addBindValue(fitColumn(r.StartTime));
    query.addBindValue(fitColumn(r.DuringTime));
    query.addBindValue(fitColumn(r.CallerID));
    query.addBindValue(fitColumn(r.DTMF, kMaxDtmfLength));
    query.addBindValue(fitColumn(r.WaveFilePath));
    query.addBindValue(fitColumn(r.CNote));
    query.addBindValue(r.CallType);
    query.addBindValue(r.Rings);
    query.addBindValue(r.VIFlag);
    query.addBindValue(r.BackUpFlag);
    query.addBindValue(fitColumn(r.SeqID));
    query.addBindValue(r.VerID);
    query.addBindValue(r.RingSecs);
    query.addBindValue(r.TestScore);
    query.addBindValue(r.MaxScore);
    query.addBindValue(r.TestGrade);
}

// Upserts by recording file. When no row has the fitted WaveFilePath, it inserts the whole record.
// Otherwise it updates the fourteen kUpdateByFile columns on every row with that path, and Rings,
// VerID, RingSecs and the grading columns keep their stored values. The column's NOCASE collation
// makes paths that differ only in ASCII case count as one.
bool saveOn(QSqlDatabase &db, const ACallLogInfo &r)
{
    // The path is fitted once and used for both the lookup and the update's WHERE, so both compare
    // against the same stored form.
    const QString file = fitColumn(r.WaveFilePath);
    QSqlQuery exists(db);
    exists.prepare(QString(sql::kExistsByFile));
    exists.addBindValue(file);
    if (!exists.exec())
        return false;
    const bool found = exists.next();
    // Ends the lookup's result before the connection runs the write.
    exists.finish();
    QSqlQuery change(db);
    if (!found) {
        change.prepare(QString(sql::kInsert));
        bindInsertValues(change, r);
        return change.exec();
    }
    // Values follow the SET list of kUpdateByFile, and the path comes last for its WHERE.
    change.prepare(QString(sql::kUpdateByFile));
    change.addBindValue(fitColumn(r.LineID));
    change.addBindValue(r.Chan);
    change.addBindValue(fitColumn(r.AgentID));
    change.addBindValue(fitColumn(r.AgentName));
    change.addBindValue(fitColumn(r.StartDate));
    change.addBindValue(fitColumn(r.StartTime));
    change.addBindValue(fitColumn(r.DuringTime));
    change.addBindValue(fitColumn(r.CallerID));
    change.addBindValue(fitColumn(r.DTMF, kMaxDtmfLength));
    change.addBindValue(fitColumn(r.CNote));
    change.addBindValue(r.CallType);
    change.addBindValue(r.VIFlag);
    change.addBindValue(r.BackUpFlag);
    change.addBindValue(fitColumn(r.SeqID));
    change.addBindValue(file);
    return change.exec();
}

ACallLogInfo recordFromRow(const QSqlQuery &q, bool trimTexts)
{
    const auto text = [&](int column) {
        const QString value = q.value(column).toString();
        return trimTexts ? value.trimmed() : value;
    };
    ACallLogInfo r;
    r.ID = q.value(0).toInt();
    r.LineID = text(1);
    r.Chan = q.value(2).toInt();
    r.AgentID = text(3);
    r.AgentName = text(4);
    r.StartDate = text(5);
    r.StartTime = text(6);
    r.DuringTime = text(7);
    r.CallerID = text(8);
    r.DTMF = text(9);
    r.WaveFilePath = text(10);
    r.CNote = text(11);
    r.CallType = q.value(12).toInt();
    r.Rings = q.value(13).toInt();
    r.VIFlag = q.value(14).toInt();
    r.BackUpFlag = q.value(15).toInt();
    r.SeqID = text(16);
    r.VerID = q.value(17).toInt();
    r.RingSecs = q.value(18).toInt();
    r.TestScore = q.value(19).toDouble();
    r.MaxScore = q.value(20).toInt();
    r.TestGrade = q.value(21).toDouble();
    return r;
}

} // namespace store_detail

using namespace store_detail;

namespace {

// One lock for every pending file: appends and flushes never interleave.
std::mutex &pendingMutex()
{
    // A function-local static is initialised once, thread-safely, on first use and is shared by
    // every caller.
    static std::mutex mutex;
    return mutex;
}

// Holds every field except ID, so a record flushed later gets a fresh ID at insert. Key names must
// match those read by fromJson.
QJsonObject toJson(const ACallLogInfo &r)
{
    QJsonObject o;
    o.insert(QStringLiteral("LineID"), r.LineID);
    o.insert(QStringLiteral("Chan"), r.Chan);
    o.insert(QStringLiteral("AgentID"), r.AgentID);
    o.insert(QStringLiteral("AgentName"), r.AgentName);
    o.insert(QStringLiteral("StartDate"), r.StartDate);
    o.insert(QStringLiteral("StartTime"), r.StartTime);
    o.insert(QStringLiteral("DuringTime"), r.DuringTime);
    o.insert(QStringLiteral("CallerID"), r.CallerID);
    o.insert(QStringLiteral("DTMF"), r.DTMF);
    o.insert(QStringLiteral("WaveFilePath"), r.WaveFilePath);
    o.insert(QStringLiteral("CNote"), r.CNote);
    o.insert(QStringLiteral("CallType"), r.CallType);
    o.insert(QStringLiteral("Rings"), r.Rings);
    o.insert(QStringLiteral("VIFlag"), r.VIFlag);
    o.insert(QStringLiteral("BackUpFlag"), r.BackUpFlag);
    o.insert(QStringLiteral("SeqID"), r.SeqID);
    o.insert(QStringLiteral("VerID"), r.VerID);
    o.insert(QStringLiteral("RingSecs"), r.RingSecs);
    o.insert(QStringLiteral("MaxScore"), r.MaxScore);
    o.insert(QStringLiteral("TestScore"), r.TestScore);
    o.insert(QStringLiteral("TestGrade"), r.TestGrade);
    return o;
}

// Missing keys read as empty strings or 0, so a line lacking some fields still yields a record.
ACallLogInfo fromJson(const QJsonObject &o)
{
    ACallLogInfo r;
    const auto s = [&](const char *key) { return o.value(QLatin1String(key)).toString(); };
    const auto i = [&](const char *key) { return o.value(QLatin1String(key)).toInt(); };
    r.LineID = s("LineID");
    r.Chan = i("Chan");
    r.AgentID = s("AgentID");
    r.AgentName = s("AgentName");
    r.StartDate = s("StartDate");
    r.StartTime = s("StartTime");
    r.DuringTime = s("DuringTime");
    r.CallerID = s("CallerID");
    r.DTMF = s("DTMF");
    r.WaveFilePath = s("WaveFilePath");
    r.CNote = s("CNote");
    r.CallType = i("CallType");
    r.Rings = i("Rings");
    r.VIFlag = i("VIFlag");
    r.BackUpFlag = i("BackUpFlag");
    r.SeqID = s("SeqID");
    r.VerID = i("VerID");
    r.RingSecs = i("RingSecs");
    r.MaxScore = i("MaxScore");
    r.TestScore = o.value(QLatin1String("TestScore")).toDouble();
    r.TestGrade = o.value(QLatin1String("TestGrade")).toDouble();
    return r;
}

// Appends one record as a line and syncs it; the caller holds pendingMutex().
bool appendPending(const QString &pendingPath, const ACallLogInfo &record)
{
    // Compact JSON holds no newline, so each record is exactly one line, which readPending relies
    // on.
    QByteArray line = QJsonDocument(toJson(record)).toJson(QJsonDocument::Compact);
    line += '\n';
    // O_APPEND makes every write land at the current end; the file is created with mode 0644 when
    // absent.
    const int fd = ::open(QFile::encodeName(pendingPath).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // A short write counts as a failure. fsync and close still run so the descriptor is always
    // closed, and ok keeps the first failure.
    bool ok = ::write(fd, line.constData(), static_cast<size_t>(line.size())) == line.size();
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    // Syncing the folder also makes a newly created file's directory entry durable.
    if (ok)
        syncFolder(QFileInfo(pendingPath).absolutePath());
    return ok;
}

// Records of a pending file; a line cut short by a crash is skipped.
std::vector<ACallLogInfo> readPending(const QString &pendingPath)
{
    std::vector<ACallLogInfo> records;
    QFile file(pendingPath);
    // A missing or unreadable file gives an empty list, the same as having no pending records.
    if (!file.open(QIODevice::ReadOnly))
        return records;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        // A truncated or blank line does not parse to an object and is dropped without stopping
        // the read.
        if (doc.isObject())
            records.push_back(fromJson(doc.object()));
    }
    return records;
}

// Inserts pending records on an open connection, each once. Caller holds the lock.
int insertPendingOn(QSqlDatabase &db, const QString &pendingPath)
{
    // The file is read before the transaction starts. The caller holds pendingMutex, so no append
    // can come between this read and the file's removal.
    const std::vector<ACallLogInfo> records = readPending(pendingPath);
    if (!db.transaction())
        return -1;
    int inserted = 0;
    // A record matching on WaveFilePath, SeqID, StartDate, StartTime and Chan is skipped. Example:
    // a file of three lines whose first two went in before a crash inserts one row and returns 1.
    for (const ACallLogInfo &r : records) {
        QSqlQuery exists(db);
        exists.prepare(QString(sql::kExistsSame));
        exists.addBindValue(fitColumn(r.WaveFilePath));
        exists.addBindValue(fitColumn(r.SeqID));
        exists.addBindValue(fitColumn(r.StartDate));
        exists.addBindValue(fitColumn(r.StartTime));
        exists.addBindValue(r.Chan);
        if (!exists.exec()) {
            // Any failure rolls back the whole batch, keeps the pending file for the next try and
            // returns -1.
            db.rollback();
            return -1;
        }
        if (exists.next())
            continue;
        QSqlQuery insert(db);
        insert.prepare(QString(sql::kInsert));
        bindInsertValues(insert, r);
        if (!insert.exec()) {
            db.rollback();
            return -1;
        }
        ++inserted;
    }
    if (!db.commit()) {
        db.rollback();
        return -1;
    }
    // The file is removed only after the commit succeeds. If the process stops between commit and
    // removal, the next flush finds every row through the duplicate check and inserts 0.
    QFile::remove(pendingPath);
    syncFolder(QFileInfo(pendingPath).absolutePath());
    return inserted;
}

} // namespace

// Only the program's own CallLog.dat is opened Live; exported or foreign files are opened as
// Exchange.
DbMode CallLogStore::modeFor(const QString &path) const
{
    return samePath(path, callLogPath()) ? DbMode::Live : DbMode::Exchange;
}

CallLogStore::CallLogStore(QString programFolder)
    : programFolder_(std::move(programFolder)), finder_(programFolder_)
{}

QString CallLogStore::systemFolder() const
{
    return programSubFolder(programFolder_, ProgramSubFolder::System);
}

QString CallLogStore::callLogPath() const
{
    return QDir(systemFolder()).filePath(QStringLiteral("CallLog.dat"));
}

// For example, CallLog.dat gets CallLog.dat.pending in the same folder.
QString CallLogStore::pendingPathFor(const QString &callLogPath)
{
    return callLogPath + QStringLiteral(".pending");
}

// Counts only the lines that parse, and holds the lock so a concurrent flush cannot remove the
// file mid-read.
int CallLogStore::pendingCallLogCount(const QString &path)
{
    std::lock_guard lock(pendingMutex());
    return static_cast<int>(readPending(pendingPathFor(path)).size());
}

// Returns 0 once the record is in the database, -1 otherwise. Earlier pending records are flushed
// first so they keep arrival order; if that flush fails the new record is not inserted but
// appended after them. An open, flush or insert failure all end in appendPending below.
int CallLogStore::InsertCallLog(const ACallLogInfo &record, const QString &path)
{
    const QString pendingPath = pendingPathFor(path);
    // The lock is taken before anything touches the pending file and is held through the fallback
    // append.
    std::lock_guard lock(pendingMutex());
    // Creates the database's folder so the connection can create a missing file.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QString error;
    {
        const DbMode mode = modeFor(path);
        DbConnection connection(path, mode, true, busyTimeoutMs_);
        if (connection.isOpen()) {
            // Indexes are ensured only on the program's own call log.
            if (mode == DbMode::Live)
                connection.ensureIndexes();
            QSqlDatabase db = connection.database();
            const bool hadPending = QFileInfo::exists(pendingPath);
            const int flushed = hadPending ? insertPendingOn(db, pendingPath) : 0;
            if (flushed > 0)
                WriteLog(
                    QStringLiteral("已将 %1 条暂存的呼叫记录写入数据库 %2").arg(flushed).arg(path),
                    LogAlerting);
            // A negative count means the flush failed and rolled back, so the new record goes to
            // the pending file instead.
            if (flushed >= 0) {
                QSqlQuery insert(db);
                insert.prepare(QString(sql::kInsert));
                bindInsertValues(insert, record);
                if (insert.exec())
                    return 0;
                error = insert.lastError().text();
            } else {
                error = db.lastError().text();
            }
        } else {
            error = connection.error();
        }
    }
    // Reached on every failure path. The log line says whether the record was kept for a later
    // flush or lost.
    const bool kept = appendPending(pendingPath, record);
    WriteLog(kept ? QStringLiteral("呼叫记录 %1 写入数据库失败 (%2)，已暂存，数据库恢复后自动补写")
                        .arg(record.WaveFilePath, error)
                  : QStringLiteral("呼叫记录 %1 写入数据库失败 (%2)，暂存也失败，记录丢失!")
                        .arg(record.WaveFilePath, error),
             LogError);
    return -1;
}

// Returns 0 when there is no pending file, -1 when the database will not open or the batch fails,
// and otherwise the number of rows newly inserted.
int CallLogStore::flushPendingCallLogs(const QString &path)
{
    const QString pendingPath = pendingPathFor(path);
    std::lock_guard lock(pendingMutex());
    if (!QFileInfo::exists(pendingPath))
        return 0;
    const DbMode mode = modeFor(path);
    DbConnection connection(path, mode, true, busyTimeoutMs_);
    if (!connection.isOpen())
        return -1;
    if (mode == DbMode::Live)
        connection.ensureIndexes();
    QSqlDatabase db = connection.database();
    const int flushed = insertPendingOn(db, pendingPath);
    if (flushed > 0)
        WriteLog(QStringLiteral("已将 %1 条暂存的呼叫记录写入数据库 %2").arg(flushed).arg(path),
                 LogAlerting);
    return flushed;
}

// Has no pending fallback: on failure it returns -1 and the record is not kept anywhere.
int CallLogStore::SaveCallLog(const ACallLogInfo &record, const QString &path)
{
    const DbMode mode = modeFor(path);
    DbConnection connection(path, mode, true, busyTimeoutMs_);
    if (!connection.isOpen())
        return -1;
    QSqlDatabase db = connection.database();
    return saveOn(db, record) ? 0 : -1;
}

// The two flags choose one of four count statements. includeMissed false excludes rows whose
// CallType is kCallMissed, and includeBackedUp false excludes rows whose BackUpFlag is 1. The
// result is -1 on an open or query failure.
int CallLogStore::CountCallLogs(const QString &path, bool includeMissed, bool includeBackedUp)
{
    DbConnection connection(path, modeFor(path), false, busyTimeoutMs_);
    if (!connection.isOpen())
        return -1;
    QSqlQuery query(connection.database());
    if (includeMissed && includeBackedUp) {
        query.prepare(QString(sql::kCountAll));
    } else if (includeBackedUp) {
        query.prepare(QString(sql::kCountWithoutMissed));
        query.addBindValue(int(kCallMissed));
    } else if (includeMissed) {
        query.prepare(QString(sql::kCountNotBackedUp));
        query.addBindValue(1);
    } else {
        query.prepare(QString(sql::kCountNewRecordings));
        query.addBindValue(int(kCallMissed));
        query.addBindValue(1);
    }
    if (!query.exec() || !query.next())
        return -1;
    return query.value(0).toInt();
}

// Always works on the program's own CallLog.dat. AllRecords succeeds even on an empty table, while
// a single ID succeeds only if a row with that ID exists.
bool CallLogStore::SetCallLogFlag(FlagScope scope, int id, CallLogFlag flag, int value)
{
    DbConnection connection(callLogPath(), DbMode::Live, false, busyTimeoutMs_);
    if (!connection.isOpen())
        return false;
    QSqlQuery query(connection.database());
    if (scope == FlagScope::AllRecords) {
        query.prepare(QString(flag == CallLogFlag::Lock ? sql::kLockAll : sql::kBackupFlagAll));
        query.addBindValue(value);
        return query.exec();
    }
    query.prepare(QString(flag == CallLogFlag::Lock ? sql::kLockOne : sql::kBackupFlagOne));
    query.addBindValue(value);
    query.addBindValue(id);
    return query.exec() && query.numRowsAffected() > 0;
}

bool CallLogStore::SetCallLogNote(int id, const QString &note)
{
    DbConnection connection(callLogPath(), DbMode::Live, false, busyTimeoutMs_);
    if (!connection.isOpen())
        return false;
    QSqlQuery query(connection.database());
    query.prepare(QString(sql::kNote));
    query.addBindValue(fitColumn(note));
    query.addBindValue(id);
    return query.exec() && query.numRowsAffected() > 0;
}

bool CallLogStore::DeleteCallLog(int id)
{
    DbConnection connection(callLogPath(), DbMode::Live, false, busyTimeoutMs_);
    if (!connection.isOpen())
        return false;
    QSqlQuery query(connection.database());
    query.prepare(QString(sql::kDelete));
    query.addBindValue(id);
    return query.exec() && query.numRowsAffected() > 0;
}

// Rows with VIFlag 1 are left out, and the rest are ordered by StartDate, StartTime and then ID.
// Stored paths are trimmed.
std::optional<std::vector<CallLogStore::OldestRecord>> CallLogStore::oldestUnlocked(int limit,
                                                                                    int offset)
{
    // Read into memory first: the rows are deleted through another connection
    // of the same file.
    DbConnection connection(callLogPath(), DbMode::Live, false, busyTimeoutMs_);
    if (!connection.isOpen())
        return std::nullopt;
    QSqlQuery query(connection.database());
    query.setForwardOnly(true);
    query.prepare(QString(sql::kOldestUnlocked));
    query.addBindValue(1);
    query.addBindValue(limit);
    query.addBindValue(offset);
    if (!query.exec())
        return std::nullopt;
    std::vector<OldestRecord> records;
    while (query.next())
        records.push_back(
            {query.value(0).toInt(), query.value(1).toString().trimmed(), query.value(2).toInt()});
    return records;
}

int CallLogStore::DeleteOldestRecords(int count, int &deletedRecords)
{
    std::vector<int> kept;
    return deleteOldest(count, deletedRecords, kept);
}

// Deletes up to count unlocked records, oldest first, removing each recording file before its row.
// It adds the deleted rows to deletedRecords and returns the number of files removed. Rows left in
// place stay first in the order, so an offset of keptIds.size() reaches fresh rows. Example: count
// 10 with 2 undeletable files deletes 8 rows, then asks for 2 rows at offset 2.
int CallLogStore::deleteOldest(int count, int &deletedRecords, std::vector<int> &keptIds)
{
    if (count <= 0 || !QFileInfo(callLogPath()).isFile())
        return 0;
    int filesDeleted = 0;
    int recordsDeleted = 0;
    while (recordsDeleted < count) {
        // Rows left in place because their file would not go keep their place.
        const auto candidates =
            oldestUnlocked(count - recordsDeleted, static_cast<int>(keptIds.size()));
        // The loop stops on a query failure or when no unlocked row remains, so it ends even when
        // fewer than count rows can go.
        if (!candidates || candidates->empty())
            break;
        for (const OldestRecord &c : *candidates) {
            const QString file = FindRecordingFile(c.storedPath, LookupMode::LiveOnly);
            // A missing file does not stop the row's deletion. Only non-missed calls are expected
            // to have a file, so only those are logged.
            if (!file.isEmpty()) {
                if (!QFile::remove(file)) {
                    WriteLog(storeText("Log.DeleteFileFail", {file}), LogError);
                    keptIds.push_back(c.id);
                    continue;
                }
                ++filesDeleted;
            } else if (c.callType != kCallMissed) {
                WriteLog(storeText("Log.CantFindFile", {c.storedPath}), LogInformation);
            }
            // A row whose delete fails is also added to keptIds, so the offset keeps skipping it.
            if (DeleteCallLog(c.id))
                ++recordsDeleted;
            else
                keptIds.push_back(c.id);
        }
    }
    deletedRecords += recordsDeleted;
    return filesDeleted;
}

// The first pass may delete count rows yet free no file, for example when the oldest rows are
// missed calls. In that case it falls through to deleteThroughOldestRecording, which frees one
// recording.
int CallLogStore::CleanUpOldestRecords(int count, int &deletedRecords)
{
    std::vector<int> kept;
    int records = 0;
    const int files = deleteOldest(count, records, kept);
    deletedRecords += records;
    // Fewer records than asked: every unlocked record has been looked at.
    if (files > 0 || records < count)
        return files;
    return deleteThroughOldestRecording(kept, deletedRecords);
}

// Pages through unlocked rows 500 at a time until it finds one whose recording file it removes. It
// then deletes that row and every earlier row without a file in one transaction, and returns 1.
// Nothing is deleted before that point, so plain offset paging stays aligned. It returns 0 when a
// page fails or the rows run out.
int CallLogStore::deleteThroughOldestRecording(const std::vector<int> &keptIds, int &deletedRecords)
{
    constexpr int kPage = 500;
    std::vector<int> passed; // records before it, without a file
    QStringList notFound;    // of these, calls that were recorded
    for (int offset = 0;; offset += kPage) {
        const auto page = oldestUnlocked(kPage, offset);
        if (!page || page->empty())
            return 0;
        for (const OldestRecord &r : *page) {
            if (std::find(keptIds.begin(), keptIds.end(), r.id) != keptIds.end())
                continue;
            // A missed call never had a file: no look through every folder for it.
            const QString file = r.callType == kCallMissed
                                     ? QString()
                                     : FindRecordingFile(r.storedPath, LookupMode::LiveOnly);
            if (file.isEmpty()) {
                passed.push_back(r.id);
                if (r.callType != kCallMissed)
                    notFound << r.storedPath;
                continue;
            }
            // A row whose file will not go stays in the table, and the search moves on to the next
            // row.
            if (!QFile::remove(file)) {
                WriteLog(storeText("Log.DeleteFileFail", {file}), LogError);
                continue;
            }
            // The not-found messages are written only once a recording has really been removed,
            // since otherwise no row is deleted.
            for (const QString &stored : notFound)
                WriteLog(storeText("Log.CantFindFile", {stored}), LogInformation);
            passed.push_back(r.id);
            deletedRecords += deleteRecords(passed);
            return 1;
        }
    }
}

// All or nothing: a failed delete or commit rolls back and returns 0. Otherwise it returns how
// many of the IDs matched a row, reusing one prepared statement for every ID.
int CallLogStore::deleteRecords(const std::vector<int> &ids)
{
    DbConnection connection(callLogPath(), DbMode::Live, false, busyTimeoutMs_);
    if (!connection.isOpen())
        return 0;
    QSqlDatabase db = connection.database();
    if (!db.transaction())
        return 0;
    QSqlQuery query(db);
    query.prepare(QString(sql::kDelete));
    int deleted = 0;
    for (const int id : ids) {
        query.addBindValue(id);
        if (!query.exec()) {
            db.rollback();
            return 0;
        }
        deleted += query.numRowsAffected() > 0 ? 1 : 0;
    }
    if (!db.commit()) {
        db.rollback();
        return 0;
    }
    return deleted;
}

} // namespace ls
