// Naming and completion of recordings: the call's sequence number, the
// recording's folder and free file name, and at the end the record measured,
// the file renamed with the call's number and the record stored, with the
// journal entry kept until both the record is in and the file is closed.
#include "engine/recording_engine.h"

#include "config/operation_log.h"
#include "config/system_settings.h"
#include "engine/engine_support.h"
#include "engine/recording_journal.h"
#include "store/file_ops.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>

namespace ls {

using namespace engine_support;

namespace {

// Collision names "_t0" .. "_t49"; after these many tries the counter runs on.
constexpr int kCollisionRange = 50;

} // namespace

QString RecordingEngine::NewSeqID()
{
    ASystemSettings &v = settings_.values;
    // A counter outside 1..9999 restarts at 1 before use; the stored value is advanced only after
    // the id is built.
    if (v.CurrentSequence < 1 || v.CurrentSequence > 9999)
        v.CurrentSequence = 1;
    // Only the first 20 characters of SystemID go into the id.
    const QString id = formatSeqId(v.SystemID.left(20), now(), v.CurrentSequence);
    v.CurrentSequence = nextSequenceCounter(v.CurrentSequence);
    return id;
}

bool RecordingEngine::prepareRecordingFile(int n, const QString &folder)
{
    AChanInfo &c = ch(n);
    const QString sub = recordingSubFolder(settings_.values.FolderRule, n, c.RecStartTime);
    const QString subPath = folder + QLatin1Char('/') + sub;
    // Only the day or channel folder is made, below a folder that is there.
    if (!QFileInfo(subPath).isDir() && !QDir().mkdir(subPath)) {
        WriteLog(fillText(L("Log.CreateFolderFail"), {subPath}), LogError);
        return false;
    }
    const QString first = fileNameFirstPart(settings_.values.FileNameRule, n, c.LinePro.LineName);
    const QChar letter = directionLetter(line(n).startMode(), c.Incoming);
    QString name = recordingFileName(first, c.RecStartTime, letter);
    // A free name is searched for until one is found: the library would truncate
    // an existing recording.
    for (int attempt = 0; QFileInfo::exists(subPath + QLatin1Char('/') + name); ++attempt) {
        // The first 50 collisions try a random number in 0..49; from attempt 50 on the attempt
        // count itself is used (50, 51 and so on), so the search ends even when every random name
        // is taken.
        const int number =
            attempt < kCollisionRange
                ? static_cast<int>(QRandomGenerator::global()->bounded(kCollisionRange))
                : attempt;
        name = recordingFileName(first, c.RecStartTime, letter, number);
    }
    c.FilePath = subPath + QLatin1Char('/') + name;
    // The stored relative path uses a backslash separator, while FilePath uses '/'.
    c.RelFilePath = sub + QLatin1Char('\\') + name;
    return true;
}

void RecordingEngine::renameWithSuffix(int n, const QString &suffix)
{
    AChanInfo &c = ch(n);
    if (suffix.isEmpty())
        return;
    const QFileInfo info(c.FilePath);
    const QString newName = renamedFileName(info.fileName(), suffix);
    const QString newPath = info.path() + QLatin1Char('/') + newName;
    // renameNoReplace leaves an existing file intact; on success the journal is given the new
    // paths so its entry points at the renamed file.
    if (renameNoReplace(c.FilePath, newPath)) {
        WriteLog(fillText(L("Log.ChangeFileName"), {info.fileName(), newName}), LogInformation);
        c.RelFilePath = storedFolderPart(c.RelFilePath) + QLatin1Char('\\') + newName;
        c.FilePath = newPath;
        journal_->renamed(n, c.FilePath, c.RelFilePath);
    } else {
        // On failure the recording keeps its old name, and the record stores that name.
        WriteLog(QStringLiteral("rename fail"), LogInformation);
        if (QFileInfo::exists(newPath))
            WriteLog(QStringLiteral("[%1] %2 exists already; the recording keeps the name %3")
                         .arg(c.DisplayName, newName, info.fileName()),
                     LogWarning);
    }
}

void RecordingEngine::storeRecord(const ACallLogInfo &record, const QString &filePath,
                                  const QString &journalEntry, bool awaitClose)
{
    const QString where = filePath.isEmpty() ? record.WaveFilePath : filePath;
    // With awaitClose the journal entry is dropped only after both the record is stored and the
    // file is closed; otherwise the store alone releases it.
    std::shared_ptr<EntryRelease> release = awaitClose ? entryRelease_ : nullptr;
    // Everything the completion needs is captured by value, since it may run after this call
    // returns.
    callLog_.insertThen(record, [where, journalEntry, release](bool stored) {
        if (!stored)
            WriteLog(QStringLiteral("The call record of %1 could not be stored now; it is kept "
                                    "and stored when the call log takes records again")
                         .arg(where),
                     LogError);
        // The store keeps a refused record in its pending file: either way the
        // record no longer depends on the journal.
        if (release)
            release->recordStored(journalEntry);
        else
            RecordingJournal::remove(journalEntry);
    });
}

void RecordingEngine::recordingEnded(int n, const QString &journalEntry)
{
    // The entry is released only once a file is both ended by the engine and closed by the
    // library, whichever happens first.
    auto &files = line(n).openFiles;
    if (files.empty()) {
        entryRelease_->fileClosed(journalEntry);
        return;
    }
    OpenRecordingFile &current = files.back();
    current.ended = true;
    current.journalEntry = journalEntry;
    // The library already closed the file, so both conditions hold now.
    if (current.closed) {
        entryRelease_->fileClosed(journalEntry);
        files.pop_back();
    }
}

void RecordingEngine::recordingFileClosed(int n)
{
    auto &files = line(n).openFiles;
    // Only the first file not yet closed is considered.
    const auto open = std::find_if(files.begin(), files.end(),
                                   [](const OpenRecordingFile &f) { return !f.closed; });
    if (open == files.end())
        return;
    if (!open->ended) {
        // The library ended it on its own (a write error, such as a full disk):
        // the engine's stop follows and finds it closed.
        open->closed = true;
        WriteLog(QStringLiteral("[%1] The recording %2 ended before the call did (see the "
                                "device library's log for the write error)")
                     .arg(ch(n).DisplayName, ch(n).FilePath),
                 LogError);
        return;
    }
    entryRelease_->fileClosed(open->journalEntry);
    files.erase(open);
}

void RecordingEngine::CompleteCall(int n, CallKind kind)
{
    AChanInfo &c = ch(n);
    const DateTime t = now();
    ACallLogInfo r;
    r.LineID = c.LinePro.LineName;
    r.Chan = n + 1;
    r.AgentID = c.LinePro.AgentID;
    r.AgentName = c.LinePro.AgentName;
    r.CallerID = c.CallerID;
    r.DTMF = c.Dialed.left(kMaxDtmfLength);
    r.Rings = c.Rings;
    r.CNote = c.ClientNote.size() <= kMaxClientNoteLength ? c.ClientNote : QString();
    r.SeqID = c.SeqID;
    r.VerID = 1;

    if (kind == CallKind::Missed) {
        // A missed call has no file: its times come from the first ring, and the path field holds
        // the channel, day folder and ring time without colons, such as 3_<folder>_090507 for
        // channel 3 at 09:05:07.
        r.StartDate = QString::fromStdString(formatDate(c.FirstRingTime));
        r.StartTime = QString::fromStdString(formatTime(c.FirstRingTime));
        r.DuringTime = QStringLiteral("00:00:00");
        r.WaveFilePath =
            num(n + 1) + QLatin1Char('_') + recordingSubFolder(0, n, c.FirstRingTime) +
            QLatin1Char('_') +
            QString::fromStdString(formatTime(c.FirstRingTime)).remove(QLatin1Char(':'));
        r.CallType = kCallMissed;
        r.RingSecs = static_cast<int>(secondsBetween(c.FirstRingTime, t));
        // With no file to wait for, the journal entry is removed as soon as the record is stored.
        storeRecord(r, QString(), journal_->recordOnly(r));
        return;
    }

    const QString duration = durationText(c.RecStartTime, c.RecEndTime);
    // The durations are compared as text, so "00:00:03" sorts before "00:00:05"; a recording that
    // is too short is deleted and stores no record.
    if (duration < c.LinePro.MinRecfileLen) {
        WriteLog(fillText(L("Log.FileTooShort"), {c.DisplayName}), LogAlerting);
        if (QFileInfo::exists(c.FilePath) && !QFile::remove(c.FilePath))
            WriteLog(fillText(L("Log.DeleteFileFail"), {c.FilePath}), LogError);
        journal_->finish(n);
        // Marks the file ended with no journal entry, so its close still clears it from the
        // open-file list.
        recordingEnded(n, QString());
        return;
    }
    r.StartDate = QString::fromStdString(formatDate(c.RecStartTime));
    r.StartTime = QString::fromStdString(formatTime(c.RecStartTime));
    r.DuringTime = duration;
    r.CallType = recordedCallType(line(n).startMode(), c.Incoming);
    // The file is renamed before WaveFilePath is read, so the record holds the final name; inbound
    // calls use the caller ID, the others at most kMaxSuffixDigits dialed digits.
    renameWithSuffix(
        n,
        fileNameSuffix(r.CallType == kCallInbound ? c.CallerID : c.Dialed.left(kMaxSuffixDigits)));
    r.WaveFilePath = c.RelFilePath;
    r.RingSecs = static_cast<int>(secondsBetween(c.OffhookTime, t));
    journal_->complete(n, r);
    // The entry is completed with the record before it is detached, so it holds the record until
    // both the store and the close release it.
    const QString entry = journal_->detach(n);
    storeRecord(r, c.FilePath, entry, true);
    recordingEnded(n, entry);
}

void RecordingEngine::FinishRecording(int n)
{
    AChanInfo &c = ch(n);
    // Clears only the recording's paths, note and flag; the other call fields are cleared by
    // ResetCall.
    c.FilePath.clear();
    c.RelFilePath.clear();
    line(n).setRecording(false);
    c.ClientNote.clear();
}

void RecordingEngine::ResetCall(int n)
{
    resetCallFields(ch(n), now());
}

} // namespace ls
