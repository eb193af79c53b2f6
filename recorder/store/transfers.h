// Backup, export and import: moving call records and recordings out of and into
// the live store.
//
// Each operation may run on any thread except the one that processes device
// events, with its own database connections, so recording and call-record
// inserts go on meanwhile. Progress (a text and a percentage) goes to a
// ProgressReporter on the operation's thread, which is also asked between records
// whether to stop. Questions (the four-way overwrite answer) are callbacks on the
// same thread. Messages for the operator come back in the results; the
// operation-log lines are written here.
#pragma once

#include "store/call_log_record.h"
#include "store/call_log_store.h"
#include "store/text_export.h"

#include <QString>

#include <functional>
#include <vector>

namespace ls {

class ProgressReporter {
public:
    virtual ~ProgressReporter() = default;
    virtual void progress(const QString &text, int percent) = 0;
    // Asked between records; true stops the operation after the current one.
    virtual bool cancelRequested() { return false; }
};

// The progress window's caption: the text, " (", the percentage and "%)".
QString progressCaption(const QString &text, int percent);

// ---- backup ----------------------------------------------------------------

enum class BackupCheck { Ready, NoBackupPath, BackupPathNotExist, BackupPathError, AlreadyBackup };

struct BackupPlan {
    BackupCheck check = BackupCheck::Ready;
    int recordsToBackUp = 0; // for the confirmation ("共有 %d 个记录未备份...")
    QString message;         // the refusal text, empty when ready
};

// The backup command's checks: a backup folder that is set, exists and is not the
// program folder (compared as canonical paths), and records not yet backed up.
BackupPlan checkBackup(CallLogStore &store, const QString &backupFolder);

struct BackupResult {
    bool started = false;    // got past creating the System folder
    QString error;           // "Cannot create ..." when it stopped early
    int recordsRead = 0;     // records found not backed up
    int recordsBackedUp = 0; // saved (and, where recorded, copied) and marked
    int failures = 0;
    bool cancelled = false;
    QString lastBackupDate; // "yyyy-MM-dd hh:nn:ss" to store as LastBackupDate
    QString message;        // the closing text for the operator
};

// Copies the settings files, every record not yet backed up and its recording
// into the backup folder, and marks exactly the records that were saved and
// whose recording was copied. Records that arrive meanwhile stay for next time.
BackupResult runBackup(CallLogStore &store, const QString &backupFolder,
                       ProgressReporter &progress);

// ---- export of records -----------------------------------------------------

enum class TransferStatus { Done, DestPathInvalid, TargetExists, Failed, Cancelled };

struct ExportResult {
    TransferStatus status = TransferStatus::Failed;
    int records = 0;
    QString message;
};

// All records of the live log into `target`: a ".dat" target gets a consistent
// copy of the database, any other name the text export (rows by date, time and
// line). The target is replaced only when `overwrite` and only once the new file
// is complete; the live log itself is refused.
ExportResult exportAllRecords(CallLogStore &store, const QString &target, bool overwrite,
                              const TextExportColumns &columns, ProgressReporter &progress);

enum class ExistingDatFile {
    Replace, // the file is replaced by one holding the selected records only
    Merge,   // the selected records are saved into it (existing rows updated)
};

// The given records into `target` (".dat" through SaveCallLog, else text with
// the given headers, usually the columns' chooser names).
ExportResult exportSelectedRecords(CallLogStore &store, const std::vector<ACallLogInfo> &records,
                                   const QString &target, bool overwrite, ExistingDatFile existing,
                                   const TextExportColumns &columns, ProgressReporter &progress);

// ---- import ----------------------------------------------------------------

enum class ImportStatus { Done, FileNotExist, SameAsLive, JetFile, NotCallLog, Failed, Cancelled };

struct ImportResult {
    ImportStatus status = ImportStatus::Failed;
    int imported = 0;
    int skippedUnsafe = 0; // records whose WaveFilePath is absolute or climbs out
    QString message;
};

// Adds the records of an SQLite call log file to the live log, keyed by
// WaveFilePath (importing a file twice adds nothing). A file without
// CallLogTable imports 0 records.
ImportResult importRecords(CallLogStore &store, const QString &source, ProgressReporter &progress);

// ---- export of recordings --------------------------------------------------

enum class OverwriteAnswer { Yes, No, YesToAll, NoToAll };
using OverwriteQuestion = std::function<OverwriteAnswer(const QString &target)>;

struct RecordingsExportResult {
    TransferStatus status = TransferStatus::Failed;
    int copied = 0;
    int failed = 0;
    QString message;
};

// Recordings the export would copy (records that are not missed calls), -1 when
// the live log is missing.
int countRecordingsToExport(CallLogStore &store);

// Copies every recording of the live log into `targetFolder`, keeping the stored
// day folders. `ask` decides about each existing target until "all" is answered.
RecordingsExportResult exportAllRecordings(CallLogStore &store, const QString &targetFolder,
                                           const OverwriteQuestion &ask,
                                           ProgressReporter &progress);

} // namespace ls
