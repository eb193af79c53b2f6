/*
 * Carries call records and their recordings between the live call log and other places: a backup
 * folder, database or CSV export files, a recordings folder, and an import from another SQLite
 * call log. Each operation opens its own short-lived DbConnection for each batch or step and reads
 * the source in ID- or row-ordered batches of kBatchRows. After each record it reports progress to
 * the ProgressReporter and asks whether to stop. New files are built under a temporary name beside
 * the target, or through QSaveFile, and are renamed or committed into place only once complete. A
 * live record is marked as backed up only after its backup row is committed and its recording copy
 * is synced and renamed into place.
 */
#include "store/transfers.h"

#include "store/call_log_sql.h"
#include "store/database.h"
#include "store/file_ops.h"
#include "store/store_texts.h"

#include "config/operation_log.h"
#include "config/program_folder.h"

#include "clock.h"
#include "date_time.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>
#include <set>
#include <unistd.h>

namespace ls {

using store_detail::recordFromRow;
using store_detail::saveOn;

namespace {

// Rows fetched per query. Each batch is saved in one transaction on the receiving side, so this
// also bounds how many records sit in memory and how many one failed commit affects.
constexpr int kBatchRows = 500;

int percentOf(qint64 done, qint64 total)
{
    // Integer percent, truncated: 7 of 40 done gives 700 / 40 = 17. A total of zero or less
    // reports 100, so an empty source shows as finished instead of dividing by zero.
    return total > 0 ? static_cast<int>(done * 100 / total) : 100;
}

// A name beside `target` that does not exist yet, for building a file in place.
QString temporaryBeside(const QString &target)
{
    // The process ID separates programs, and the atomic counter separates calls within this
    // process, threads included. Target 'a.dat' in process 4321 gives 'a.dat.4321-1.tmp', then
    // 'a.dat.4321-2.tmp'.
    static std::atomic<quint64> counter{0};
    return target + QStringLiteral(".%1-%2.tmp").arg(::getpid()).arg(++counter);
}

QString nowText()
{
    // Reads the clock once, so the date and the time come from the same instant; the result is the
    // date, a space, then the time.
    const DateTime now = clock().now();
    return QString::fromStdString(formatDate(now)) + QLatin1Char(' ') +
           QString::fromStdString(formatTime(now));
}

std::optional<int> maxId(QSqlDatabase db)
{
    QSqlQuery query(db);
    // Gives no value when the query fails or returns no row. A NULL value converts to 0 through
    // toInt.
    if (!query.exec(QString(sql::kMaxId)) || !query.next())
        return std::nullopt;
    return query.value(0).toInt();
}

// Reads the next batch of records not yet backed up (ID above `after`, up to `last`).
bool readBackupBatch(const QString &livePath, int busyTimeoutMs, int after, int last,
                     std::vector<ACallLogInfo> *rows)
{
    // A fresh connection for each batch means no live-log connection stays open between batches
    // while recordings are copied.
    DbConnection live(livePath, DbMode::Live, false, busyTimeoutMs);
    if (!live.isOpen())
        return false;
    QSqlQuery query(live.database());
    query.setForwardOnly(true);
    query.prepare(QString(sql::kSelectNotBackedUp).arg(sql::kColumns));
    // The binding order must match the placeholders of sql::kSelectNotBackedUp: flag value 0, the
    // lower ID bound, the upper ID bound, then the row limit.
    query.addBindValue(0);
    query.addBindValue(after);
    query.addBindValue(last);
    query.addBindValue(kBatchRows);
    if (!query.exec())
        return false;
    while (query.next())
        rows->push_back(recordFromRow(query, false));
    // An error while stepping through rows reports a failed read, even if some rows were already
    // appended to rows.
    return !query.lastError().isValid();
}

bool markBackedUp(const QString &livePath, int busyTimeoutMs, const std::vector<int> &ids)
{
    // Nothing to mark counts as success, so a batch with no finished records is not counted as
    // failures.
    if (ids.empty())
        return true;
    DbConnection live(livePath, DbMode::Live, false, busyTimeoutMs);
    if (!live.isOpen())
        return false;
    QSqlDatabase db = live.database();
    // All flags of the batch are set in one transaction. At the first failed update the rollback
    // leaves none of the batch marked, and the caller counts them all as failures.
    if (!db.transaction())
        return false;
    {
        QSqlQuery query(db);
        query.prepare(QString(sql::kBackupFlagOne));
        for (const int id : ids) {
            // Each update binds flag 1 and then the record ID.
            query.addBindValue(1);
            query.addBindValue(id);
            if (!query.exec()) {
                // The statement is finished before rolling back, so it no longer holds the
                // transaction.
                query.finish();
                db.rollback();
                return false;
            }
        }
    }
    return db.commit();
}

// A recording copied into the backup under a temporary name, waiting for the
// batch's file-system sync before it is renamed into place.
struct StagedRecording {
    // ID of the live record to mark once its copy is placed.
    int id = 0;
    // Path of the staged copy; it is removed if placement fails.
    QString temporary;
    // Final path under the Data folder.
    QString target;
    // Bare file name, used in the log line when the copy fails.
    QString fileName;
};

// Stages one record's recording for the backup's Data folder: the last eight
// characters of the stored folder part, then the file name.
std::optional<StagedRecording> stageRecording(CallLogStore &store, const QString &dataFolder,
                                              const ACallLogInfo &record)
{
    // If storedFolderPart returns 'X/ChannelA12', the copy goes to dataFolder + 'annelA12/' + the
    // file name. A folder part shorter than eight characters is used whole.
    const QString stored = record.WaveFilePath.trimmed();
    StagedRecording staged{record.ID, QString(), QString(), storedFileNamePart(stored)};
    // LiveOnly lookup, unlike the WithBackups lookup used by the recordings export.
    const QString source = store.FindRecordingFile(stored, LookupMode::LiveOnly);
    staged.target = joinStoredPath(dataFolder, storedFolderPart(stored).right(8) +
                                                   QLatin1Char('/') + staged.fileName);
    // stageCopy runs only when the source was found, a target path was built and its folder
    // exists. If any of these fails, temporary stays empty and the check below turns that into a
    // logged failure.
    if (!source.isEmpty() && !staged.target.isEmpty() &&
        QDir().mkpath(QFileInfo(staged.target).path()))
        staged.temporary = stageCopy(source, staged.target);
    if (staged.temporary.isEmpty()) {
        WriteLog(storeText("Log.CopyFileFail", {staged.fileName}), LogError);
        return std::nullopt;
    }
    return staged;
}

// Puts the staged copies in place once their data is on disk; returns the IDs
// of the records whose copy is in place, folder entries synced.
std::vector<int> placeStagedRecordings(const QString &dataFolder,
                                       const std::vector<StagedRecording> &staged, int *failures)
{
    std::vector<int> placed;
    if (staged.empty())
        return placed;
    // Some network file systems refuse syncfs; each file is synced alone there.
    const bool synced = syncFileSystem(dataFolder);
    // Folders of placed files are gathered in a set, so each folder's entries are synced once,
    // after all renames.
    std::set<QString> folders;
    for (const StagedRecording &s : staged) {
        // A file is renamed only after its data is synced, so the target name does not point at
        // unsynced data. On POSIX, rename replaces an existing target.
        if ((synced || syncFile(s.temporary)) &&
            ::rename(QFile::encodeName(s.temporary).constData(),
                     QFile::encodeName(s.target).constData()) == 0) {
            placed.push_back(s.id);
            folders.insert(QFileInfo(s.target).path());
        } else {
            QFile::remove(s.temporary);
            WriteLog(storeText("Log.CopyFileFail", {s.fileName}), LogError);
            // failures is the caller's running count, shared across batches.
            ++*failures;
        }
    }
    for (const QString &folder : folders)
        syncFolder(folder);
    return placed;
}

bool copySettingsFile(const QString &from, const QString &to)
{
    // A missing settings file, or one that is not a regular file, gives false. runBackup ignores
    // the result, so the backup goes on without that file.
    if (!QFileInfo(from).isFile())
        return false;
    return copyFileSafely(from, to, true) == CopyResult::Copied;
}

// Copies one recording to targetFolder under its full stored path and counts the outcome in
// result. For an existing target it uses forAll first, then the ask callback, and answers No when
// there is no callback. YesToAll and NoToAll are stored in forAll, so later files are not asked
// about. No and NoToAll count as failed without a log line.
void exportOneRecording(CallLogStore &store, const QString &stored, const QString &targetFolder,
                        const OverwriteQuestion &ask, std::optional<OverwriteAnswer> &forAll,
                        RecordingsExportResult &result)
{
    // WithBackups lets a recording that is no longer in live storage be taken from a backup.
    const QString source = store.FindRecordingFile(stored, LookupMode::WithBackups);
    if (source.isEmpty()) {
        ++result.failed;
        WriteLog(storeText("Log.CantFindFile", {storedFileNamePart(stored)}), LogError);
        return;
    }
    const QString target = joinStoredPath(targetFolder, stored);
    const QString folder = QFileInfo(target).path();
    if (!QDir().mkpath(folder)) {
        ++result.failed;
        WriteLog(storeText("Log.CreateFolderFail", {folder}), LogError);
        return;
    }
    if (QFileInfo::exists(target)) {
        const OverwriteAnswer answer = forAll ? *forAll : (ask ? ask(target) : OverwriteAnswer::No);
        if (answer == OverwriteAnswer::YesToAll || answer == OverwriteAnswer::NoToAll)
            forAll = answer;
        if (answer == OverwriteAnswer::No || answer == OverwriteAnswer::NoToAll) {
            ++result.failed;
            return;
        }
    }
    if (copyFileSafely(source, target, true) == CopyResult::Copied) {
        ++result.copied;
    } else {
        ++result.failed;
        WriteLog(storeText("Log.CopyFileFail", {QFileInfo(source).fileName()}), LogError);
    }
}

} // namespace

QString progressCaption(const QString &text, int percent)
{
    // For example, 'Saving' and 42 give 'Saving (42%)'.
    return text + QStringLiteral(" (") + QString::number(percent) + QStringLiteral("%)");
}

BackupPlan checkBackup(CallLogStore &store, const QString &backupFolder)
{
    // The checks run in order: empty folder, folder not a directory, folder equal to the program
    // folder, then the record count; the first failing check sets check and message. When all
    // pass, check keeps BackupPlan's default value.
    BackupPlan plan;
    if (backupFolder.trimmed().isEmpty()) {
        plan.check = BackupCheck::NoBackupPath;
        plan.message = storeText("Log.NoBackupPath");
    } else if (!QFileInfo(backupFolder).isDir()) {
        plan.check = BackupCheck::BackupPathNotExist;
        plan.message = storeText("Log.BackupPathNotExist");
    } else if (samePath(backupFolder, store.programFolder())) {
        plan.check = BackupCheck::BackupPathError;
        plan.message = storeText("Log.BackupPathError");
    } else {
        plan.recordsToBackUp = store.CountCallLogs(store.callLogPath(), true, false);
        // A count of zero or less reports AlreadyBackup.
        if (plan.recordsToBackUp <= 0) {
            plan.check = BackupCheck::AlreadyBackup;
            plan.message = storeText("Log.AlreadyBackup");
        }
    }
    return plan;
}

BackupResult runBackup(CallLogStore &store, const QString &backupFolder, ProgressReporter &progress)
{
    BackupResult result;
    WriteLog(storeText("Log.BackupStart", {backupFolder}), LogAlerting);
    const QString systemFolder = subFolderAnyCase(backupFolder, QStringLiteral("System"));
    // The System folder must exist before anything is written. If it cannot be created, started
    // stays false and nothing else is touched.
    if (!QDir().mkpath(systemFolder)) {
        result.error = QStringLiteral("Cannot create ") + systemFolder;
        result.message = result.error;
        return result;
    }
    // From here on, the result counts as a started backup, even if later steps fail.
    result.started = true;

    progress.progress(QString(), 0);
    const QDir liveSystem(store.systemFolder());
    const QDir targetSystem(systemFolder);
    // The two settings files are copied first, reporting 50 after system.ini and 100 after
    // linepro.ini. A missing or failed copy does not stop the backup.
    for (const QString &name : {QStringLiteral("system.ini"), QStringLiteral("linepro.ini")}) {
        copySettingsFile(liveSystem.filePath(name), targetSystem.filePath(name));
        progress.progress(QString(), name == QLatin1String("system.ini") ? 50 : 100);
    }

    const QString onBackuping = storeText("Log.OnBackuping");
    progress.progress(onBackuping, 0);
    const QString livePath = store.callLogPath();
    const QString backupLog = targetSystem.filePath(QStringLiteral("CallLog.dat"));
    const QString dataFolder = subFolderAnyCase(backupFolder, QStringLiteral("Data"));
    // When the live log exists but CreateCallLogDatabase fails, the else branch reports
    // OperationFail. When the live log does not exist, no error is set and the backup ends with
    // zero records.
    if (QFileInfo(livePath).isFile() && CreateCallLogDatabase(backupLog)) {
        if (!QDir().mkpath(dataFolder)) {
            result.error = QStringLiteral("Cannot create ") + dataFolder;
            result.message = result.error;
            // lastBackupDate is stamped even on this early failure.
            result.lastBackupDate = nowText();
            return result;
        }
        // Progress total; a negative count is clamped to zero, which percentOf reports as 100.
        const int total = std::max(0, store.CountCallLogs(livePath, true, false));
        std::optional<int> last;
        {
            // The highest live ID is fixed before copying, so records inserted during the backup
            // are beyond last and are not read. The connection closes at the end of the block.
            DbConnection live(livePath, DbMode::Live, false, store.busyTimeoutMs());
            if (live.isOpen())
                last = maxId(live.database());
        }
        DbConnection target(backupLog, DbMode::Exchange, true, store.busyTimeoutMs());
        target.ensureIndexes();
        int after = 0;
        // Without an upper bound or an open backup connection, nothing is read and OperationFail
        // is reported.
        bool readFailed = !last || !target.isOpen();
        while (!readFailed && !result.cancelled) {
            std::vector<ACallLogInfo> batch;
            if (!readBackupBatch(livePath, store.busyTimeoutMs(), after, *last, &batch)) {
                readFailed = true;
                break;
            }
            if (batch.empty())
                break;
            QSqlDatabase db = target.database();
            // One transaction per batch on the backup log; it is committed after the batch's
            // recordings are placed.
            db.transaction();
            std::vector<int> done;
            std::vector<StagedRecording> staged;
            for (const ACallLogInfo &record : batch) {
                // after moves past every record read, failed ones too, so a failing record is not
                // read again in this run. It stays unmarked for a later backup.
                after = record.ID;
                ++result.recordsRead;
                // Every call but a missed one has a recording, voice-controlled
                // ones (unknown direction) included.
                const bool recorded = record.CallType != kCallMissed;
                std::optional<StagedRecording> copy;
                if (recorded)
                    copy = stageRecording(store, dataFolder, record);
                // The record goes into the backup file even when its recording could
                // not be copied; it is marked only with its copy.
                const bool saved = saveOn(db, record);
                // Three outcomes. A saved record with a staged copy waits for placement. A saved
                // missed call needs no recording and is done at once. Anything else counts as a
                // failure and stays unmarked.
                if (saved && copy)
                    staged.push_back(*copy);
                else if (saved && !recorded)
                    done.push_back(record.ID);
                else
                    ++result.failures;
                // A staged copy whose record was not saved is removed, so no temporary file is
                // left behind.
                if (copy && !saved)
                    QFile::remove(copy->temporary);
                progress.progress(onBackuping, std::min(100, percentOf(result.recordsRead, total)));
                // Cancelling ends the batch early, but the records already handled are still
                // placed, committed and marked below.
                if (progress.cancelRequested()) {
                    result.cancelled = true;
                    break;
                }
            }
            // Marked only once the copies are on disk and committed in the backup file.
            const std::vector<int> placed =
                placeStagedRecordings(dataFolder, staged, &result.failures);
            done.insert(done.end(), placed.begin(), placed.end());
            // If the commit fails, none of the batch is in the backup log, so none is marked;
            // copies already renamed into Data stay in place.
            if (!db.commit()) {
                db.rollback();
                result.failures += static_cast<int>(done.size());
                done.clear();
            }
            // Marking uses its own live connection after the backup commit. If it fails, the
            // records count as failures even though they are in the backup, and they stay unmarked
            // for a later run.
            if (markBackedUp(livePath, store.busyTimeoutMs(), done))
                result.recordsBackedUp += static_cast<int>(done.size());
            else
                result.failures += static_cast<int>(done.size());
        }
        if (readFailed)
            result.error = storeText("Log.OperationFail");
    } else if (QFileInfo(livePath).isFile()) {
        // No backup file to save into (a full disk, no write access).
        result.error = storeText("Log.OperationFail");
    }
    // Whether the backup finished, was cancelled or failed, progress ends at 100, the date is
    // stamped and the message reports recordsBackedUp.
    progress.progress(onBackuping, 100);
    result.lastBackupDate = nowText();
    result.message = storeText("Log.BackupEnd", {QString::number(result.recordsBackedUp)});
    WriteLog(result.message, LogAlerting);
    return result;
}

ExportResult exportAllRecords(CallLogStore &store, const QString &target, bool overwrite,
                              const TextExportColumns &columns, ProgressReporter &progress)
{
    ExportResult result;
    const QString livePath = store.callLogPath();
    // A target equal to the live log is refused, and an existing target needs overwrite. Both
    // checks return before any file is touched.
    if (samePath(target, livePath)) {
        result.status = TransferStatus::DestPathInvalid;
        result.message = storeText("Log.DestPathInvalid");
        return result;
    }
    if (QFileInfo::exists(target) && !overwrite) {
        result.status = TransferStatus::TargetExists;
        result.message = storeText("Log.ConfirmOverwrite", {target});
        return result;
    }
    // Sets the status and its message; Cancelled also gets the failure text.
    const auto finish = [&](TransferStatus status) {
        result.status = status;
        result.message =
            storeText(status == TransferStatus::Done ? "Log.OperationSucc" : "Log.OperationFail");
        return result;
    };

    if (isDatabaseExportName(target)) {
        progress.progress(QString(), 0);
        // The copy is built under a temporary name and renamed over the target only when complete,
        // so a failed copy leaves an existing target untouched. Syncing the folder afterwards
        // makes the rename durable.
        const QString temporary = temporaryBeside(target);
        if (!copyDatabaseTo(livePath, temporary)) {
            QFile::remove(temporary);
            return finish(TransferStatus::Failed);
        }
        if (::rename(QFile::encodeName(temporary).constData(),
                     QFile::encodeName(target).constData()) != 0) {
            QFile::remove(temporary);
            return finish(TransferStatus::Failed);
        }
        syncFolder(QFileInfo(target).absolutePath());
        // Counts the records in the new file, not in the live log, so the figure matches what was
        // written.
        result.records = std::max(0, store.CountCallLogs(target, true, true));
        progress.progress(QString(), 100);
        return finish(TransferStatus::Done);
    }

    // QSaveFile writes to a temporary file and replaces target only on commit. cancelWriting, or
    // leaving scope without a commit, discards it, so an earlier file stays as it was.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        return finish(TransferStatus::Failed);
    // The UTF-8 byte order mark comes first; every line ends in CRLF.
    file.write("\xEF\xBB\xBF");
    file.write((csvLine(columns.headers) + QStringLiteral("\r\n")).toUtf8());
    // Counted before the live query runs, so records inserted meanwhile can push the percentage
    // past 100, which min caps.
    const int total = std::max(0, store.CountCallLogs(livePath, true, true));
    DbConnection live(livePath, DbMode::Live, false, store.busyTimeoutMs());
    if (!live.isOpen()) {
        file.cancelWriting();
        return finish(TransferStatus::Failed);
    }
    QSqlQuery query(live.database());
    query.setForwardOnly(true);
    if (!query.exec(QString(sql::kSelectForTextExport).arg(sql::kColumns))) {
        file.cancelWriting();
        return finish(TransferStatus::Failed);
    }
    while (query.next()) {
        const ACallLogInfo record = recordFromRow(query, false);
        file.write((csvRecordLine(record, columns) + QStringLiteral("\r\n")).toUtf8());
        ++result.records;
        progress.progress(QString(), std::min(100, percentOf(result.records, total)));
        if (progress.cancelRequested()) {
            file.cancelWriting();
            return finish(TransferStatus::Cancelled);
        }
    }
    // A row-stepping error fails the export, and the uncommitted file is discarded when QSaveFile
    // goes out of scope.
    if (query.lastError().isValid() || !file.commit())
        return finish(TransferStatus::Failed);
    return finish(TransferStatus::Done);
}

ExportResult exportSelectedRecords(CallLogStore &store, const std::vector<ACallLogInfo> &records,
                                   const QString &target, bool overwrite, ExistingDatFile existing,
                                   const TextExportColumns &columns, ProgressReporter &progress)
{
    ExportResult result;
    if (samePath(target, store.callLogPath())) {
        result.status = TransferStatus::DestPathInvalid;
        result.message = storeText("Log.DestPathInvalid");
        return result;
    }
    const bool exists = QFileInfo::exists(target);
    if (exists && !overwrite) {
        result.status = TransferStatus::TargetExists;
        result.message = storeText("Log.ConfirmOverwrite", {target});
        return result;
    }
    // Records come from the caller, so the count cannot exceed total and no cap is needed below.
    const qint64 total = static_cast<qint64>(records.size());
    result.status = TransferStatus::Done;

    if (isDatabaseExportName(target)) {
        // Merge writes straight into the existing file inside one transaction, so a failure or a
        // cancel rolls back and leaves its earlier contents. Otherwise a temporary file is filled
        // and renamed into place.
        const bool merge = exists && existing == ExistingDatFile::Merge;
        const QString file = merge ? target : temporaryBeside(target);
        {
            DbConnection connection(file, DbMode::Exchange, true, store.busyTimeoutMs());
            QSqlDatabase db = connection.database();
            if (!connection.isOpen() || !db.transaction()) {
                result.status = TransferStatus::Failed;
            } else {
                for (const ACallLogInfo &record : records) {
                    if (!saveOn(db, record)) {
                        result.status = TransferStatus::Failed;
                        break;
                    }
                    ++result.records;
                    progress.progress(QString(), percentOf(result.records, total));
                    if (progress.cancelRequested()) {
                        result.status = TransferStatus::Cancelled;
                        break;
                    }
                }
                // Done commits, while Failed and Cancelled roll back. A failing commit or rollback
                // turns the status into Failed.
                if (result.status == TransferStatus::Done ? !db.commit() : !db.rollback())
                    result.status = TransferStatus::Failed;
            }
        }
        if (!merge) {
            // A cancelled or failed fresh export removes its temporary file and leaves target
            // alone; a failed rename turns Done into Failed.
            const bool placed = result.status == TransferStatus::Done &&
                                ::rename(QFile::encodeName(file).constData(),
                                         QFile::encodeName(target).constData()) == 0;
            if (!placed) {
                QFile::remove(file);
                if (result.status == TransferStatus::Done)
                    result.status = TransferStatus::Failed;
            }
        }
    } else {
        QSaveFile file(target);
        if (!file.open(QIODevice::WriteOnly)) {
            result.status = TransferStatus::Failed;
        } else {
            file.write("\xEF\xBB\xBF");
            file.write((csvLine(columns.headers) + QStringLiteral("\r\n")).toUtf8());
            for (const ACallLogInfo &record : records) {
                file.write((csvRecordLine(record, columns) + QStringLiteral("\r\n")).toUtf8());
                ++result.records;
                progress.progress(QString(), percentOf(result.records, total));
                if (progress.cancelRequested()) {
                    result.status = TransferStatus::Cancelled;
                    break;
                }
            }
            if (result.status != TransferStatus::Done)
                file.cancelWriting();
            else if (!file.commit())
                result.status = TransferStatus::Failed;
        }
    }
    // Any status but Done reports zero records, because nothing was kept.
    if (result.status != TransferStatus::Done)
        result.records = 0;
    result.message = result.status == TransferStatus::Done
                         ? storeText("Log.ExportRecordsEnd", {QString::number(result.records)})
                         : storeText("Log.OperationFail");
    WriteLog(result.message, result.status == TransferStatus::Done ? LogAlerting : LogError);
    return result;
}

ImportResult importRecords(CallLogStore &store, const QString &source, ProgressReporter &progress)
{
    ImportResult result;
    const auto refuse = [&](ImportStatus status, const QString &message) {
        result.status = status;
        result.message = message;
        WriteLog(message, LogWarning);
        return result;
    };
    // The file kind is checked first. Missing, Jet and other files are refused with a warning and
    // nothing is opened.
    switch (databaseFileKind(source)) {
    case DatabaseFileKind::Missing:
        return refuse(ImportStatus::FileNotExist, storeText("Log.ImportFileNotExist"));
    case DatabaseFileKind::Jet:
        return refuse(ImportStatus::JetFile,
                      QStringLiteral("文件 '%1' 是 Access (Jet) 数据库。只能导入本系统 (SQLite) "
                                     "格式的录音记录文件，请在原系统中导出后再导入。")
                          .arg(source));
    case DatabaseFileKind::Other:
        return refuse(ImportStatus::NotCallLog,
                      QStringLiteral("文件 '%1' 不是录音记录数据库文件!").arg(source));
    case DatabaseFileKind::SQLite:
        break;
    }
    const QString livePath = store.callLogPath();
    if (samePath(source, livePath))
        return refuse(ImportStatus::SameAsLive,
                      QStringLiteral("不能导入系统正在使用的录音记录文件 '%1'!").arg(source));

    const QString onImporting = storeText("Log.OnImportingRecords");
    progress.progress(onImporting, 0);
    DbConnection from(source, DbMode::ReadOnly, false, store.busyTimeoutMs());
    // A source that cannot be opened is refused as not a call log.
    if (!from.isOpen())
        return refuse(ImportStatus::NotCallLog,
                      QStringLiteral("文件 '%1' 不是录音记录数据库文件!").arg(source));
    result.status = ImportStatus::Done;
    // A database without the call-log table imports nothing and still ends Done with zero
    // imported.
    if (from.hasCallLogTable()) {
        const int total = store.CountCallLogs(source, true, true);
        DbConnection live(livePath, DbMode::Live, true, store.busyTimeoutMs());
        // A live connection that fails sets Failed, so the batch loop never starts.
        if (!live.isOpen())
            result.status = ImportStatus::Failed;
        live.ensureIndexes();
        // Lower bound for each query, bound together with kBatchRows to sql::kSelectByRowAfter.
        qint64 after = 0;
        int read = 0;
        while (result.status == ImportStatus::Done) {
            std::vector<ACallLogInfo> batch;
            {
                QSqlQuery query(from.database());
                query.setForwardOnly(true);
                query.prepare(QString(sql::kSelectByRowAfter).arg(sql::kColumns));
                query.addBindValue(after);
                query.addBindValue(kBatchRows);
                if (!query.exec()) {
                    result.status = ImportStatus::Failed;
                    break;
                }
                // before keeps the previous bound. A non-empty batch that does not move after
                // forward ends the import as Failed instead of fetching the same rows again.
                const qint64 before = after;
                while (query.next()) {
                    batch.push_back(recordFromRow(query, false));
                    // The value at column 22 of the last row read becomes the next lower bound.
                    after = query.value(22).toLongLong();
                }
                // A table whose "rowid" is a column of its own could repeat rows.
                if (query.lastError().isValid() || (!batch.empty() && after <= before)) {
                    result.status = ImportStatus::Failed;
                    break;
                }
            }
            if (batch.empty())
                break;
            QSqlDatabase db = live.database();
            // Each batch commits on its own, so records of earlier batches stay imported if a
            // later batch fails or the import is cancelled.
            db.transaction();
            int saved = 0;
            for (const ACallLogInfo &record : batch) {
                ++read;
                // An unsafe path skips the record; its ID and path go to the operation log.
                if (!isSafeStoredPath(record.WaveFilePath.trimmed())) {
                    ++result.skippedUnsafe;
                    WriteLog(QStringLiteral("导入时跳过记录 %1: 录音文件路径 '%2' 不安全")
                                 .arg(record.ID)
                                 .arg(record.WaveFilePath),
                             LogWarning);
                } else if (saveOn(db, record)) {
                    ++saved;
                }
                // Progress counts every record read, skipped ones included; total comes from the
                // source file.
                progress.progress(onImporting, std::min(100, percentOf(read, total)));
                if (progress.cancelRequested()) {
                    result.status = ImportStatus::Cancelled;
                    break;
                }
            }
            // If the commit fails, the batch's saved records are not added to imported.
            if (db.commit()) {
                result.imported += saved;
            } else {
                db.rollback();
                result.status = ImportStatus::Failed;
            }
        }
    }
    progress.progress(onImporting, 100);
    result.message = storeText("Log.ImportRecordsEnd", {QString::number(result.imported)});
    if (result.skippedUnsafe > 0)
        result.message +=
            QStringLiteral(" (跳过 %1 条录音文件路径不安全的记录)").arg(result.skippedUnsafe);
    WriteLog(result.message, result.status == ImportStatus::Done ? LogAlerting : LogError);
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
    // Kept at least 1 so total stays positive when the count is zero or negative.
    const qint64 total = std::max(1, countRecordingsToExport(store));
    const QString onExporting = storeText("Log.OnExportingFiles");
    // Holds a YesToAll or NoToAll answer across all batches, so each answer applies to the whole
    // export.
    std::optional<OverwriteAnswer> forAll;
    qint64 seen = 0;
    int after = 0;
    for (;;) {
        // The paths are read a batch at a time: a large log never sits in memory.
        QStringList paths;
        {
            DbConnection live(store.callLogPath(), DbMode::Live, false, store.busyTimeoutMs());
            // If the live log cannot be opened on the first pass, seen stays 0 and the export
            // reports OperationFail.
            if (!live.isOpen())
                break;
            QSqlQuery query(live.database());
            query.setForwardOnly(true);
            query.prepare(QString(sql::kSelectRecordingPaths));
            // Binds the missed-call type, the last ID seen and the batch size. In each row, column
            // 0 is the ID used as the next bound and column 1 is the stored path.
            query.addBindValue(int(kCallMissed));
            query.addBindValue(after);
            query.addBindValue(kBatchRows);
            if (!query.exec())
                break;
            while (query.next()) {
                after = query.value(0).toInt();
                paths << query.value(1).toString().trimmed();
            }
        }
        if (paths.isEmpty())
            break;
        // The status becomes Done only when the first non-empty batch arrives.
        if (seen == 0) {
            result.status = TransferStatus::Done;
            progress.progress(onExporting, 0);
        }
        for (const QString &stored : paths) {
            if (progress.cancelRequested()) {
                result.status = TransferStatus::Cancelled;
                break;
            }
            // seen is counted before the copy, so the first file reports 0 and 100 is shown only
            // after the loop.
            progress.progress(onExporting, std::min(100, percentOf(seen++, total)));
            exportOneRecording(store, stored, targetFolder, ask, forAll, result);
        }
        if (result.status == TransferStatus::Cancelled)
            break;
    }
    if (seen == 0) {
        result.message = storeText("Log.OperationFail");
        return result;
    }
    progress.progress(onExporting, 100);
    // With no failures, the message gives the copied count; otherwise it gives both the attempted
    // and the copied counts.
    result.message =
        result.failed == 0
            ? storeText("Log.ExportFilesEnd1", {QString::number(result.copied)})
            : storeText("Log.ExportFilesEnd2", {QString::number(result.copied + result.failed),
                                                QString::number(result.copied)});
    WriteLog(result.message, LogWarning);
    return result;
}

} // namespace ls
