#include "store/transfer_backup.h"

#include "store/call_log_sql.h"
#include "store/database.h"
#include "store/file_ops.h"
#include "store/store_texts.h"
#include "store/transfer_staging.h"

#include "config/operation_log.h"
#include "config/program_folder.h"

#include "clock.h"
#include "date_time.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace ls {

using store_detail::recordFromRow;
using store_detail::saveOn;
using transfer_detail::kBatchRows;
using transfer_detail::percentOf;

namespace {

QString nowText()
{
    const DateTime now = clock().now();
    return QString::fromStdString(formatDate(now)) + QLatin1Char(' ') +
           QString::fromStdString(formatTime(now));
}

std::optional<int> maxId(QSqlDatabase db)
{
    QSqlQuery query(db);
    if (!query.exec(QString(sql::kMaxId)) || !query.next())
        return std::nullopt;
    return query.value(0).toInt();
}

// Reads the next batch of records not yet backed up (ID above `after`, up to `last`).
bool readBackupBatch(const QString &livePath, int busyTimeoutMs, int after, int last,
                     std::vector<ACallLogInfo> *rows)
{
    DbConnection live(livePath, DbMode::Live, false, busyTimeoutMs);
    if (!live.isOpen())
        return false;
    QSqlQuery query(live.database());
    query.setForwardOnly(true);
    query.prepare(QString(sql::kSelectNotBackedUp).arg(sql::kColumns));
    query.addBindValue(0);
    query.addBindValue(after);
    query.addBindValue(last);
    query.addBindValue(kBatchRows);
    if (!query.exec())
        return false;
    while (query.next())
        rows->push_back(recordFromRow(query, false));
    return !query.lastError().isValid();
}

bool markBackedUp(const QString &livePath, int busyTimeoutMs, const std::vector<int> &ids)
{
    if (ids.empty())
        return true;
    DbConnection live(livePath, DbMode::Live, false, busyTimeoutMs);
    if (!live.isOpen())
        return false;
    QSqlDatabase db = live.database();
    if (!db.transaction())
        return false;
    {
        QSqlQuery query(db);
        query.prepare(QString(sql::kBackupFlagOne));
        for (const int id : ids) {
            query.addBindValue(1);
            query.addBindValue(id);
            if (!query.exec()) {
                query.finish();
                db.rollback();
                return false;
            }
        }
    }
    return db.commit();
}

void copySettingsFiles(const QString &fromFolder, const QString &toFolder,
                       ProgressReporter &progress)
{
    progress.progress(QString(), 0);
    for (const QString &name : {QStringLiteral("system.ini"), QStringLiteral("linepro.ini")}) {
        const QString from = QDir(fromFolder).filePath(name);
        StagedFile copy(QDir(toFolder).filePath(name));
        if (QFileInfo(from).isFile() && copy.copyFrom(from))
            copy.place();
        progress.progress(QString(), name == QLatin1String("system.ini") ? 50 : 100);
    }
}

// A recording copied into the backup, waiting for the batch's file-system sync
// before it is renamed into place.
struct StagedRecording {
    int id = 0;
    QString fileName;
    StagedFile file;
};

// Stages one record's recording for the backup's Data folder: the last eight
// characters of the stored folder part, then the file name.
std::optional<StagedRecording> stageRecording(CallLogStore &store, const QString &dataFolder,
                                              const ACallLogInfo &record)
{
    const QString stored = record.WaveFilePath.trimmed();
    const QString fileName = storedFileNamePart(stored);
    StagedRecording staged{record.ID, fileName,
                           StagedFile(joinStoredPath(dataFolder, storedFolderPart(stored).right(8) +
                                                                     QLatin1Char('/') + fileName))};
    const QString source = store.FindRecordingFile(stored, LookupMode::LiveOnly);
    const QString &target = staged.file.target();
    if (source.isEmpty() || target.isEmpty() || !QDir().mkpath(QFileInfo(target).path()) ||
        !staged.file.copyFrom(source)) {
        WriteLog(storeText("Log.CopyFileFail", {fileName}), LogError);
        return std::nullopt;
    }
    return staged;
}

// Puts the staged copies in place once their data is on disk; returns the IDs
// of the records whose copy is in place, folder entries synced.
std::vector<int> placeStagedRecordings(const QString &dataFolder,
                                       std::vector<StagedRecording> &staged, int *failures)
{
    std::vector<int> placed;
    if (staged.empty())
        return placed;
    // Some network file systems refuse syncfs; each file is synced alone there.
    const bool synced = syncFileSystem(dataFolder);
    std::set<QString> folders;
    for (StagedRecording &s : staged) {
        if (s.file.place({.dataSynced = synced, .syncFolder = false})) {
            placed.push_back(s.id);
            folders.insert(QFileInfo(s.file.target()).path());
        } else {
            WriteLog(storeText("Log.CopyFileFail", {s.fileName}), LogError);
            ++*failures;
        }
    }
    for (const QString &folder : folders)
        syncFolder(folder);
    return placed;
}

// One run over the records not yet backed up, a batch at a time.
class BackupRun {
public:
    BackupRun(CallLogStore &store, QString dataFolder, ProgressReporter &progress,
              BackupResult &result)
        : store_(store), dataFolder_(std::move(dataFolder)), progress_(progress), result_(result),
          livePath_(store.callLogPath()), onBackuping_(storeText("Log.OnBackuping"))
    {}

    // Copies the records into the backup file `backupLog` until every record
    // that was there at the start is read or the operator cancels; false when
    // the live log or the backup file could not be read, or the backup file
    // could not open a transaction.
    bool copyRecords(const QString &backupLog)
    {
        const int busyTimeoutMs = store_.busyTimeoutMs();
        total_ = std::max(0, store_.CountCallLogs(livePath_, true, false));
        std::optional<int> last;
        {
            DbConnection live(livePath_, DbMode::Live, false, busyTimeoutMs);
            if (live.isOpen())
                last = maxId(live.database());
        }
        DbConnection target(backupLog, DbMode::Exchange, true, busyTimeoutMs);
        target.ensureIndexes();
        if (!last || !target.isOpen())
            return false;
        int after = 0;
        while (!result_.cancelled) {
            std::vector<ACallLogInfo> batch;
            if (!readBackupBatch(livePath_, busyTimeoutMs, after, *last, &batch))
                return false;
            if (batch.empty())
                break;
            after = batch.back().ID;
            if (!copyBatch(target.database(), batch))
                return false;
        }
        return true;
    }

private:
    // False when the backup file takes no transaction: saved outside one, its
    // records could not be kept or dropped as a batch with their copies.
    bool copyBatch(QSqlDatabase db, const std::vector<ACallLogInfo> &batch)
    {
        if (!db.transaction())
            return false;
        std::vector<int> done;
        std::vector<StagedRecording> staged;
        for (const ACallLogInfo &record : batch) {
            ++result_.recordsRead;
            backUpRecord(db, record, done, staged);
            progress_.progress(onBackuping_, std::min(100, percentOf(result_.recordsRead, total_)));
            if (progress_.cancelRequested()) {
                result_.cancelled = true;
                break;
            }
        }
        // Marked only once the copies are on disk and committed in the backup file.
        const std::vector<int> placed =
            placeStagedRecordings(dataFolder_, staged, &result_.failures);
        done.insert(done.end(), placed.begin(), placed.end());
        if (!db.commit()) {
            db.rollback();
            result_.failures += static_cast<int>(done.size());
            done.clear();
        }
        if (markBackedUp(livePath_, store_.busyTimeoutMs(), done))
            result_.recordsBackedUp += static_cast<int>(done.size());
        else
            result_.failures += static_cast<int>(done.size());
        return true;
    }

    void backUpRecord(QSqlDatabase &db, const ACallLogInfo &record, std::vector<int> &done,
                      std::vector<StagedRecording> &staged)
    {
        // Every call but a missed one has a recording, voice-controlled ones
        // (unknown direction) included.
        const bool recorded = record.CallType != kCallMissed;
        std::optional<StagedRecording> copy;
        if (recorded)
            copy = stageRecording(store_, dataFolder_, record);
        // The record goes into the backup file even when its recording could not
        // be copied; it is marked only with its copy. A copy whose record could
        // not be saved is dropped with it.
        const bool saved = saveOn(db, record);
        if (saved && copy)
            staged.push_back(std::move(*copy));
        else if (saved && !recorded)
            done.push_back(record.ID);
        else
            ++result_.failures;
    }

    CallLogStore &store_;
    const QString dataFolder_;
    ProgressReporter &progress_;
    BackupResult &result_;
    const QString livePath_;
    const QString onBackuping_;
    int total_ = 0;
};

} // namespace

BackupPlan checkBackup(CallLogStore &store, const QString &backupFolder)
{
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
    if (!QDir().mkpath(systemFolder)) {
        result.error = QStringLiteral("Cannot create ") + systemFolder;
        result.message = result.error;
        return result;
    }
    result.started = true;
    copySettingsFiles(store.systemFolder(), systemFolder, progress);

    const QString onBackuping = storeText("Log.OnBackuping");
    progress.progress(onBackuping, 0);
    const QString backupLog = QDir(systemFolder).filePath(QStringLiteral("CallLog.dat"));
    const QString dataFolder = subFolderAnyCase(backupFolder, QStringLiteral("Data"));
    if (QFileInfo(store.callLogPath()).isFile()) {
        if (!CreateCallLogDatabase(backupLog)) {
            result.error = storeText("Log.OperationFail");
        } else if (!QDir().mkpath(dataFolder)) {
            result.error = QStringLiteral("Cannot create ") + dataFolder;
            result.message = result.error;
            result.lastBackupDate = nowText();
            return result;
        } else if (!BackupRun(store, dataFolder, progress, result).copyRecords(backupLog)) {
            result.error = storeText("Log.OperationFail");
        }
    }
    progress.progress(onBackuping, 100);
    result.lastBackupDate = nowText();
    result.message = storeText("Log.BackupEnd", {QString::number(result.recordsBackedUp)});
    WriteLog(result.message, LogAlerting);
    return result;
}

} // namespace ls
