// The backup: copies the settings files, every call record not yet backed up
// and its recording into a backup folder (System/CallLog.dat, Data/<day>/...),
// and marks in the live log exactly the records that were saved there and whose
// recording was copied.
//
// Records are read a batch at a time. Each recording of a batch is staged in
// the Data folder, the file system is synced once, the copies are renamed into
// place and only then are their records marked, so a crash or a power cut never
// leaves a record marked without a whole copy.
#pragma once

#include "store/call_log_store.h"
#include "store/transfer_progress.h"

#include <QString>

namespace ls {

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

} // namespace ls
