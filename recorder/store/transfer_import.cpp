/*
 * Adds the records of another SQLite call log to the live log. refusedSource turns away missing,
 * Jet and other files and the live log itself; the source is then opened read-only and, when it
 * has the call log table, both connections go to ImportRun. ImportRun pulls batches with
 * readImportBatch, keyed on the last row read, and saves each batch in its own transaction on the
 * live log, skipping records with unsafe recording paths. The shared ImportResult gathers the
 * counts and holds the status that ends the loop, and the closing message adds the skipped and
 * unsaved counts.
 */
#include "store/transfer_import.h"

#include "store/call_log_sql.h"
#include "store/database.h"
#include "store/file_ops.h"
#include "store/store_texts.h"

#include "config/operation_log.h"

#include <QSqlError>
#include <QSqlQuery>

#include <optional>
#include <vector>

namespace ls {

using store_detail::recordFromRow;
using store_detail::saveOn;
using transfer_detail::kBatchRows;
using transfer_detail::percentOf;

namespace {

ImportResult refused(ImportStatus status, const QString &message)
{
    ImportResult result;
    result.status = status;
    result.message = message;
    WriteLog(message, LogWarning);
    return result;
}

QString notCallLogText(const QString &source)
{
    return QStringLiteral("文件 '%1' 不是录音记录数据库文件!").arg(source);
}

// The checks before anything is read: a file that is missing, of another kind,
// or the live log itself is refused.
std::optional<ImportResult> refusedSource(const QString &source, const QString &livePath)
{
    switch (databaseFileKind(source)) {
    case DatabaseFileKind::Missing:
        return refused(ImportStatus::FileNotExist, storeText("Log.ImportFileNotExist"));
    case DatabaseFileKind::Jet:
        return refused(ImportStatus::JetFile,
                       QStringLiteral("文件 '%1' 是 Access (Jet) 数据库。只能导入本系统 (SQLite) "
                                      "格式的录音记录文件，请在原系统中导出后再导入。")
                           .arg(source));
    case DatabaseFileKind::Other:
        return refused(ImportStatus::NotCallLog, notCallLogText(source));
    case DatabaseFileKind::SQLite:
        break;
    }
    // Checked after the kind, so only an SQLite file is compared with the live log.
    if (samePath(source, livePath))
        return refused(ImportStatus::SameAsLive,
                       QStringLiteral("不能导入系统正在使用的录音记录文件 '%1'!").arg(source));
    return std::nullopt;
}

// Reads the rows after the row `*after` of the source, in row order; false when
// the source cannot be read.
bool readImportBatch(QSqlDatabase from, qint64 *after, std::vector<ACallLogInfo> *batch)
{
    QSqlQuery query(from);
    query.setForwardOnly(true);
    query.prepare(QString(sql::kSelectByRowAfter).arg(sql::kColumns));
    query.addBindValue(*after);
    query.addBindValue(kBatchRows);
    if (!query.exec())
        return false;
    // Kept so that a batch which does not move the key forward ends the read as a failure rather
    // than looping: after rows 1 to 500 the key goes from 0 to 500.
    const qint64 before = *after;
    while (query.next()) {
        batch->push_back(recordFromRow(query, false));
        *after = query.value(22).toLongLong();
    }
    // A table whose "rowid" is a column of its own could repeat rows.
    return !query.lastError().isValid() && (batch->empty() || *after > before);
}

// One run over the rows of the source, a batch per transaction of the live log.
class ImportRun {
public:
    // A total of 0 or less makes every percentage 100.
    ImportRun(ProgressReporter &progress, int total, ImportResult &result)
        : progress_(progress), onImporting_(storeText("Log.OnImportingRecords")), total_(total),
          result_(result)
    {}

    // The caller sets the status to Done first; a failed read, a cancel or a failed commit changes
    // it and ends the loop, and an empty batch is the normal end.
    void copyRows(QSqlDatabase from, QSqlDatabase live)
    {
        qint64 after = 0;
        while (result_.status == ImportStatus::Done) {
            std::vector<ACallLogInfo> batch;
            if (!readImportBatch(from, &after, &batch)) {
                result_.status = ImportStatus::Failed;
                break;
            }
            if (batch.empty())
                break;
            saveBatch(live, batch);
        }
    }

private:
    void saveBatch(QSqlDatabase db, const std::vector<ACallLogInfo> &batch)
    {
        // A failed start is not checked here; a failed commit below marks the run Failed.
        db.transaction();
        // Kept local until the commit, so counts from a rolled-back batch never reach the result.
        int saved = 0;
        int refused = 0;
        for (const ACallLogInfo &record : batch) {
            ++read_;
            // Skipped records are counted and logged with their ID but never saved.
            if (!isSafeStoredPath(record.WaveFilePath.trimmed())) {
                ++result_.skippedUnsafe;
                WriteLog(QStringLiteral("导入时跳过记录 %1: 录音文件路径 '%2' 不安全")
                             .arg(record.ID)
                             .arg(record.WaveFilePath),
                         LogWarning);
            } else if (saveOn(db, record)) {
                ++saved;
            } else {
                ++refused;
            }
            progress_.progress(onImporting_, std::min(100, percentOf(read_, total_)));
            // A cancel stops mid-batch, yet the records saved so far in this batch are still
            // committed below.
            if (progress_.cancelRequested()) {
                result_.status = ImportStatus::Cancelled;
                break;
            }
        }
        if (db.commit()) {
            result_.imported += saved;
            result_.notSaved += refused;
        } else {
            // Only this batch is dropped; batches committed earlier stay in the live log.
            db.rollback();
            result_.status = ImportStatus::Failed;
        }
    }

    ProgressReporter &progress_;
    const QString onImporting_;
    const int total_;
    ImportResult &result_;
    // Runs across all batches, so the percentage covers the whole source.
    int read_ = 0;
};

} // namespace

ImportResult importRecords(CallLogStore &store, const QString &source, ProgressReporter &progress)
{
    const QString livePath = store.callLogPath();
    if (std::optional<ImportResult> refusal = refusedSource(source, livePath))
        return *refusal;

    const QString onImporting = storeText("Log.OnImportingRecords");
    progress.progress(onImporting, 0);
    DbConnection from(source, DbMode::ReadOnly, false, store.busyTimeoutMs());
    if (!from.isOpen())
        return refused(ImportStatus::NotCallLog, notCallLogText(source));
    ImportResult result;
    result.status = ImportStatus::Done;
    // Without the table the status stays Done with 0 imported.
    if (from.hasCallLogTable()) {
        const int total = store.CountCallLogs(source, true, true);
        DbConnection live(livePath, DbMode::Live, true, store.busyTimeoutMs());
        // A failed open leaves the status Failed, so copyRows never starts its loop.
        if (!live.isOpen())
            result.status = ImportStatus::Failed;
        live.ensureIndexes();
        ImportRun(progress, total, result).copyRows(from.database(), live.database());
    }
    progress.progress(onImporting, 100);
    // Reports the committed count even after a failure or cancel, because imported only grows when
    // a batch commits.
    result.message = storeText("Log.ImportRecordsEnd", {QString::number(result.imported)});
    if (result.skippedUnsafe > 0)
        result.message +=
            QStringLiteral(" (跳过 %1 条录音文件路径不安全的记录)").arg(result.skippedUnsafe);
    if (result.notSaved > 0) {
        // A lower count alone would not tell the operator that records are missing.
        const QString notSaved = QStringLiteral("%1 条记录未能导入").arg(result.notSaved);
        result.message += QStringLiteral(" (") + notSaved + QLatin1Char(')');
        WriteLog(notSaved, LogWarning);
    }
    WriteLog(result.message, result.status == ImportStatus::Done ? LogAlerting : LogError);
    return result;
}

} // namespace ls
