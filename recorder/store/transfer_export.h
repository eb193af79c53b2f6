// Exports: the call records (all of the live log, or those selected in the
// search) into a ".dat" call log file or a text file, and the recordings into a
// folder of their own.
//
// No export ever writes under the target's name: each new file is written
// beside it under a temporary name and renamed over it once complete (see
// transfer_staging.h), so a failed or cancelled export leaves the earlier file
// as it was. Merging into an existing ".dat" file is one transaction.
#pragma once

#include "store/call_log_record.h"
#include "store/call_log_store.h"
#include "store/text_export.h"
#include "store/transfer_progress.h"

#include <QString>

#include <functional>
#include <vector>

namespace ls {

enum class TransferStatus { Done, DestPathInvalid, TargetExists, Failed, Cancelled };

// ---- records ---------------------------------------------------------------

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

// ---- recordings ------------------------------------------------------------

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
