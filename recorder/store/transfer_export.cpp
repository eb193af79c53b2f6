/*
 * Writes call records and recordings out of the live log. A record export first passes
 * refusedTarget. A ".dat" target then gets either a database copy of the live log or the given
 * records saved in one transaction, and any other name gets CSV text written into a StagedFile. A
 * new file is built under a temporary name and renamed over the target only once complete, so a
 * failure or cancel leaves the old target alone; a merge instead writes straight into the existing
 * file inside one transaction. Recordings are exported by walking the live log a batch of stored
 * paths at a time, copying each recording that can be found and remembering an "all" answer about
 * existing targets.
 */
#include "store/transfer_export.h"

#include "store/call_log_sql.h"
#include "store/database.h"
#include "store/file_ops.h"
#include "store/store_texts.h"
#include "store/transfer_staging.h"

#include "config/operation_log.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <optional>

namespace ls {

using store_detail::recordFromRow;
using store_detail::saveOn;
using transfer_detail::kBatchRows;
using transfer_detail::percentOf;

namespace {

// The checks of every record export: never over the live log, and over an
// existing file only when told.
std::optional<ExportResult> refusedTarget(CallLogStore &store, const QString &target,
                                          bool overwrite)
{
    ExportResult result;
    // The live-log comparison comes first, so even with `overwrite` set the live log can never be
    // the target; nullopt tells the caller to go on.
    if (samePath(target, store.callLogPath())) {
        result.status = TransferStatus::DestPathInvalid;
        result.message = storeText("Log.DestPathInvalid");
    } else if (QFileInfo::exists(target) && !overwrite) {
        result.status = TransferStatus::TargetExists;
        result.message = storeText("Log.ConfirmOverwrite", {target});
    } else {
        return std::nullopt;
    }
    return result;
}

// A text export opens with a byte order mark, for the spreadsheets that need it.
void writeTextHeader(StagedFile &file, const TextExportColumns &columns)
{
    // Written before anything else so the mark is the file's first bytes; every line after it, the
    // header included, is UTF-8 ending in CRLF.
    file.write(QByteArrayLiteral("\xEF\xBB\xBF"));
    file.write((csvLine(columns.headers) + QStringLiteral("\r\n")).toUtf8());
}

void writeTextRecord(StagedFile &file, const ACallLogInfo &record, const TextExportColumns &columns)
{
    // A failed write is only noted inside the StagedFile; it surfaces when place() returns false.
    file.write((csvRecordLine(record, columns) + QStringLiteral("\r\n")).toUtf8());
}

TransferStatus copyLiveLog(const QString &livePath, const QString &target)
{
    StagedFile copy(target);
    // reserve() only hands out a temporary name and copyDatabaseTo creates the file there; the &&
    // keeps place() from running after a failed copy, and the StagedFile destructor then removes
    // what was left, journal included.
    return copyDatabaseTo(livePath, copy.reserve()) && copy.place() ? TransferStatus::Done
                                                                    : TransferStatus::Failed;
}

// The live log as text, rows by date, time and line.
TransferStatus writeLiveLogAsText(CallLogStore &store, const QString &target,
                                  const TextExportColumns &columns, ProgressReporter &progress,
                                  int *records)
{
    StagedFile staged(target);
    if (!staged.open())
        return TransferStatus::Failed;
    writeTextHeader(staged, columns);
    const QString livePath = store.callLogPath();
    // Used only for the percentage; a negative count becomes 0, and percentOf turns a total of 0
    // into 100.
    const int total = std::max(0, store.CountCallLogs(livePath, true, true));
    DbConnection live(livePath, DbMode::Live, false, store.busyTimeoutMs());
    if (!live.isOpen())
        return TransferStatus::Failed;
    QSqlQuery query(live.database());
    query.setForwardOnly(true);
    if (!query.exec(QString(sql::kSelectForTextExport).arg(sql::kColumns)))
        return TransferStatus::Failed;
    while (query.next()) {
        writeTextRecord(staged, recordFromRow(query, false), columns);
        ++*records;
        // The total was counted before the query ran, so records added meanwhile can push past
        // 100: 510 rows against a count of 500 give 102, shown as 100.
        progress.progress(QString(), std::min(100, percentOf(*records, total)));
        if (progress.cancelRequested())
            return TransferStatus::Cancelled;
    }
    // A query error part-way would otherwise look like the end of the rows and place a truncated
    // file.
    return !query.lastError().isValid() && staged.place() ? TransferStatus::Done
                                                          : TransferStatus::Failed;
}

TransferStatus writeRecordsAsText(const std::vector<ACallLogInfo> &records, const QString &target,
                                  const TextExportColumns &columns, ProgressReporter &progress,
                                  int *count)
{
    StagedFile staged(target);
    if (!staged.open())
        return TransferStatus::Failed;
    writeTextHeader(staged, columns);
    // An empty list writes the header only and still places the file.
    const qint64 total = static_cast<qint64>(records.size());
    for (const ACallLogInfo &record : records) {
        writeTextRecord(staged, record, columns);
        ++*count;
        // The count includes this record, so the 3rd of 4 shows 75.
        progress.progress(QString(), percentOf(*count, total));
        if (progress.cancelRequested())
            return TransferStatus::Cancelled;
    }
    return staged.place() ? TransferStatus::Done : TransferStatus::Failed;
}

// Saves the records into the call log file `file` in one transaction.
TransferStatus saveRecordsInto(const QString &file, const std::vector<ACallLogInfo> &records,
                               int busyTimeoutMs, ProgressReporter &progress, int *count)
{
    DbConnection connection(file, DbMode::Exchange, true, busyTimeoutMs);
    QSqlDatabase db = connection.database();
    // A failed open or transaction start returns before any record is saved.
    if (!connection.isOpen() || !db.transaction())
        return TransferStatus::Failed;
    const qint64 total = static_cast<qint64>(records.size());
    TransferStatus status = TransferStatus::Done;
    for (const ACallLogInfo &record : records) {
        if (!saveOn(db, record)) {
            status = TransferStatus::Failed;
            break;
        }
        ++*count;
        progress.progress(QString(), percentOf(*count, total));
        if (progress.cancelRequested()) {
            status = TransferStatus::Cancelled;
            break;
        }
    }
    // A complete run commits; a failure or cancel rolls back so none of the records stay, and a
    // failed commit or rollback becomes Failed. *count still holds the records saved before a
    // rollback, which is why exportSelectedRecords zeroes it for any status but Done.
    if (status == TransferStatus::Done ? !db.commit() : !db.rollback())
        status = TransferStatus::Failed;
    return status;
}

TransferStatus writeRecordsAsDat(CallLogStore &store, const std::vector<ACallLogInfo> &records,
                                 const QString &target, bool merge, ProgressReporter &progress,
                                 int *count)
{
    if (merge)
        return saveRecordsInto(target, records, store.busyTimeoutMs(), progress, count);
    StagedFile staged(target);
    // A fresh database at the reserved name, so the placed file holds only these records.
    TransferStatus status =
        saveRecordsInto(staged.reserve(), records, store.busyTimeoutMs(), progress, count);
    if (status == TransferStatus::Done && !staged.place())
        status = TransferStatus::Failed;
    return status;
}

void exportOneRecording(CallLogStore &store, const QString &stored, const QString &targetFolder,
                        const OverwriteQuestion &ask, std::optional<OverwriteAnswer> &forAll,
                        RecordingsExportResult &result)
{
    const QString source = store.FindRecordingFile(stored, LookupMode::WithBackups);
    // An empty path means no copy was found, counted as a failure with the stored file name
    // logged.
    if (source.isEmpty()) {
        ++result.failed;
        WriteLog(storeText("Log.CantFindFile", {storedFileNamePart(stored)}), LogError);
        return;
    }
    // The target keeps the stored relative path under targetFolder, so mkpath recreates its day
    // folder.
    const QString target = joinStoredPath(targetFolder, stored);
    const QString folder = QFileInfo(target).path();
    if (!QDir().mkpath(folder)) {
        ++result.failed;
        WriteLog(storeText("Log.CreateFolderFail", {folder}), LogError);
        return;
    }
    if (QFileInfo::exists(target)) {
        // A remembered "all" answer wins over asking, and without a callback an existing file is
        // kept. Example: answering YesToAll at the first clash overwrites every later clash
        // without a question.
        const OverwriteAnswer answer = forAll ? *forAll : (ask ? ask(target) : OverwriteAnswer::No);
        if (answer == OverwriteAnswer::YesToAll || answer == OverwriteAnswer::NoToAll)
            forAll = answer;
        if (answer == OverwriteAnswer::No || answer == OverwriteAnswer::NoToAll) {
            // A kept existing file counts as a failure in the closing message.
            ++result.failed;
            return;
        }
    }
    StagedFile copy(target);
    if (copy.copyFrom(source) && copy.place()) {
        ++result.copied;
    } else {
        ++result.failed;
        WriteLog(storeText("Log.CopyFileFail", {QFileInfo(source).fileName()}), LogError);
    }
}

// The next batch of stored recording paths after the record `*after`; empty at
// the end or when the live log cannot be read.
QStringList readRecordingPaths(CallLogStore &store, int *after)
{
    // The live log is opened afresh for each batch and closed again when the function returns.
    DbConnection live(store.callLogPath(), DbMode::Live, false, store.busyTimeoutMs());
    if (!live.isOpen())
        return {};
    QSqlQuery query(live.database());
    query.setForwardOnly(true);
    query.prepare(QString(sql::kSelectRecordingPaths));
    // Positional parameters in order: the missed-call value, the last record already read and the
    // batch size.
    query.addBindValue(int(kCallMissed));
    query.addBindValue(*after);
    query.addBindValue(kBatchRows);
    if (!query.exec())
        return {};
    QStringList paths;
    while (query.next()) {
        *after = query.value(0).toInt();
        paths << query.value(1).toString().trimmed();
    }
    return paths;
}

} // namespace

ExportResult exportAllRecords(CallLogStore &store, const QString &target, bool overwrite,
                              const TextExportColumns &columns, ProgressReporter &progress)
{
    if (std::optional<ExportResult> refused = refusedTarget(store, target, overwrite))
        return *refused;
    ExportResult result;
    if (isDatabaseExportName(target)) {
        progress.progress(QString(), 0);
        result.status = copyLiveLog(store.callLogPath(), target);
        if (result.status == TransferStatus::Done) {
            // Counted on the copy, so records that reached the live log during the copy are
            // included.
            result.records = std::max(0, store.CountCallLogs(target, true, true));
            progress.progress(QString(), 100);
        }
    } else {
        result.status = writeLiveLogAsText(store, target, columns, progress, &result.records);
    }
    result.message = storeText(result.status == TransferStatus::Done ? "Log.OperationSucc"
                                                                     : "Log.OperationFail");
    return result;
}

ExportResult exportSelectedRecords(CallLogStore &store, const std::vector<ACallLogInfo> &records,
                                   const QString &target, bool overwrite, ExistingDatFile existing,
                                   const TextExportColumns &columns, ProgressReporter &progress)
{
    if (std::optional<ExportResult> refused = refusedTarget(store, target, overwrite))
        return *refused;
    ExportResult result;
    if (isDatabaseExportName(target)) {
        // Merge falls back to a new staged file when the target does not exist yet.
        const bool merge = existing == ExistingDatFile::Merge && QFileInfo::exists(target);
        result.status = writeRecordsAsDat(store, records, target, merge, progress, &result.records);
    } else {
        result.status = writeRecordsAsText(records, target, columns, progress, &result.records);
    }
    // A rolled-back or unplaced export never reports records as exported.
    if (result.status != TransferStatus::Done)
        result.records = 0;
    result.message = result.status == TransferStatus::Done
                         ? storeText("Log.ExportRecordsEnd", {QString::number(result.records)})
                         : storeText("Log.OperationFail");
    WriteLog(result.message, result.status == TransferStatus::Done ? LogAlerting : LogError);
    return result;
}

int countRecordingsToExport(CallLogStore &store)
{
    return store.CountCallLogs(store.callLogPath(), false, true);
}

RecordingsExportResult exportAllRecordings(CallLogStore &store, const QString &targetFolder,
                                           const OverwriteQuestion &ask, ProgressReporter &progress)
{
    RecordingsExportResult result;
    // Kept at least 1 so a missing log's -1 or an empty count still gives a positive divisor.
    const qint64 total = std::max(1, countRecordingsToExport(store));
    const QString onExporting = storeText("Log.OnExportingFiles");
    std::optional<OverwriteAnswer> forAll;
    qint64 seen = 0;
    int after = 0;
    // Runs batch by batch until an empty batch or a cancel.
    while (result.status != TransferStatus::Cancelled) {
        const QStringList paths = readRecordingPaths(store, &after);
        // An unreadable live log also gives an empty batch, so it ends the loop just like the last
        // batch.
        if (paths.isEmpty())
            break;
        // Status starts as Failed and turns Done only at the first non-empty batch, so a log
        // without recordings, or one that cannot be read, ends in OperationFail below.
        if (seen == 0) {
            result.status = TransferStatus::Done;
            progress.progress(onExporting, 0);
        }
        for (const QString &stored : paths) {
            if (progress.cancelRequested()) {
                result.status = TransferStatus::Cancelled;
                break;
            }
            // The percentage counts the recordings before this one: the 3rd of 4 shows 50.
            progress.progress(onExporting, std::min(100, percentOf(seen++, total)));
            exportOneRecording(store, stored, targetFolder, ask, forAll, result);
        }
    }
    if (seen == 0) {
        result.message = storeText("Log.OperationFail");
        return result;
    }
    progress.progress(onExporting, 100);
    // With 8 copied and 2 failed, the second text gets 10 and 8; with no failures the first text
    // gets the copied count alone.
    result.message =
        result.failed == 0
            ? storeText("Log.ExportFilesEnd1", {QString::number(result.copied)})
            : storeText("Log.ExportFilesEnd2", {QString::number(result.copied + result.failed),
                                                QString::number(result.copied)});
    WriteLog(result.message, LogWarning);
    return result;
}

} // namespace ls
