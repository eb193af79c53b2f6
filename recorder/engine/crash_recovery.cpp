// Crash recovery: recordings a process left behind when it died are made
// playable from the journal and their call records stored, once each.
#include "engine/recording_engine.h"

#include "config/operation_log.h"
#include "engine/engine_support.h"
#include "engine/recording_journal.h"

#include <QFile>

namespace ls {

using namespace engine_support;

int RecordingEngine::recoverInterruptedRecordings()
{
    int recovered = 0;
    // Every leftover counts toward the result, including those skipped as already stored or
    // deleted as too short.
    for (const RecoveredRecording &rec : journal_->takeLeftovers()) {
        ++recovered;
        // A complete record the call log already holds is skipped, so it is not stored twice.
        if (rec.complete && callLog_.contains(rec.record))
            continue;
        if (rec.complete) {
            WriteLog(QStringLiteral("Stored the call record of %1, which waited for the call log "
                                    "when the program ended")
                         .arg(rec.record.WaveFilePath),
                     LogWarning);
            storeRecord(rec.record, rec.filePath, QString());
            continue;
        }
        // A missing file is only logged; the record is still stored below.
        if (!rec.fileFound) {
            WriteLog(QStringLiteral("The recording %1 of an interrupted call is missing; its "
                                    "call record is stored without it")
                         .arg(rec.filePath),
                     LogWarning);
        } else {
            WriteLog(QStringLiteral("Recovered the recording %1 of a call interrupted by the "
                                    "end of the program (%2 s of audio)")
                         .arg(rec.filePath)
                         .arg(rec.audioSeconds),
                     LogWarning);
        }
        const auto minSecs = secondsOfTimeText(rec.minRecfileLen);
        // If the minimum length text gives no seconds, no length check is made. A found file below
        // the minimum is deleted and its record is not stored.
        if (rec.fileFound && minSecs && rec.audioSeconds < *minSecs) {
            WriteLog(fillText(L("Log.FileTooShort"), {rec.displayName}), LogAlerting);
            if (!QFile::remove(rec.filePath))
                WriteLog(fillText(L("Log.DeleteFileFail"), {rec.filePath}), LogError);
            continue;
        }
        storeRecord(rec.record, rec.filePath, QString());
    }
    return recovered;
}

} // namespace ls
