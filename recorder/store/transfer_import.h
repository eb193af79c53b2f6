// Import: the records of another SQLite call log file (an export, a backup's
// CallLog.dat) added to the live log, a batch per transaction. Records whose
// recording path is absolute or climbs out of the data folder are skipped: the
// path would be joined to a folder when the recording is played or copied.
#pragma once

#include "store/call_log_store.h"
#include "store/transfer_progress.h"

#include <QString>

namespace ls {

enum class ImportStatus { Done, FileNotExist, SameAsLive, JetFile, NotCallLog, Failed, Cancelled };

struct ImportResult {
    ImportStatus status = ImportStatus::Failed;
    int imported = 0;
    int skippedUnsafe = 0; // records whose WaveFilePath is absolute or climbs out
    int notSaved = 0;      // records the live log refused in a batch that committed
    QString message;
};

// Adds the records of an SQLite call log file to the live log, keyed by
// WaveFilePath (importing a file twice adds nothing). A file without
// CallLogTable imports 0 records.
ImportResult importRecords(CallLogStore &store, const QString &source, ProgressReporter &progress);

} // namespace ls
