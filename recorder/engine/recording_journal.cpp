/*
 * Keeps one small JSON file per recording in progress, plus record-only files for missed calls, in
 * folder_. Each write goes to a ".new" file that is then renamed over the entry. entries_ holds
 * each channel's current entry path: begin sets it; update, renamed and complete rewrite that
 * file; finish deletes it; detach hands it to whoever stores the record, and EntryRelease removes
 * it once both the store and the file close have arrived. At start-up, takeLeftovers turns each
 * file still present into a RecoveredRecording and deletes it.
 */
#include "engine/recording_journal.h"

#include "config/operation_log.h"
#include "engine/wav_repair.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstdio>

namespace ls {

namespace {

// Snapshot of the channel fields recovery needs; Chan is the zero-based index, and
// interruptedCallOf adds 1 to it.
QJsonObject entryOf(int channel, const AChanInfo &c)
{
    QJsonObject o;
    o[QStringLiteral("Chan")] = channel;
    o[QStringLiteral("FilePath")] = c.FilePath;
    o[QStringLiteral("RelFilePath")] = c.RelFilePath;
    o[QStringLiteral("RecStartTime")] = c.RecStartTime;
    o[QStringLiteral("OffhookTime")] = c.OffhookTime;
    o[QStringLiteral("LineName")] = c.LinePro.LineName;
    o[QStringLiteral("AgentID")] = c.LinePro.AgentID;
    o[QStringLiteral("AgentName")] = c.LinePro.AgentName;
    o[QStringLiteral("MinRecfileLen")] = c.LinePro.MinRecfileLen;
    o[QStringLiteral("DisplayName")] = c.DisplayName;
    o[QStringLiteral("CallerID")] = c.CallerID;
    o[QStringLiteral("Dialed")] = c.Dialed;
    o[QStringLiteral("Incoming")] = c.Incoming;
    o[QStringLiteral("StartMode")] = c.StartMode;
    o[QStringLiteral("Rings")] = c.Rings;
    o[QStringLiteral("SeqID")] = c.SeqID;
    o[QStringLiteral("ClientNote")] = c.ClientNote;
    return o;
}

// Key names match recordFromJson, so a record written here reads back field for field.
QJsonObject recordToJson(const ACallLogInfo &r)
{
    QJsonObject o;
    o[QStringLiteral("LineID")] = r.LineID;
    o[QStringLiteral("Chan")] = r.Chan;
    o[QStringLiteral("AgentID")] = r.AgentID;
    o[QStringLiteral("AgentName")] = r.AgentName;
    o[QStringLiteral("StartDate")] = r.StartDate;
    o[QStringLiteral("StartTime")] = r.StartTime;
    o[QStringLiteral("DuringTime")] = r.DuringTime;
    o[QStringLiteral("CallerID")] = r.CallerID;
    o[QStringLiteral("DTMF")] = r.DTMF;
    o[QStringLiteral("WaveFilePath")] = r.WaveFilePath;
    o[QStringLiteral("CallType")] = r.CallType;
    o[QStringLiteral("Rings")] = r.Rings;
    o[QStringLiteral("CNote")] = r.CNote;
    o[QStringLiteral("SeqID")] = r.SeqID;
    o[QStringLiteral("VerID")] = r.VerID;
    o[QStringLiteral("RingSecs")] = r.RingSecs;
    return o;
}

// Missing keys read as empty strings or 0, except VerID, which defaults to 1.
ACallLogInfo recordFromJson(const QJsonObject &o)
{
    ACallLogInfo r;
    r.LineID = o[QStringLiteral("LineID")].toString();
    r.Chan = o[QStringLiteral("Chan")].toInt();
    r.AgentID = o[QStringLiteral("AgentID")].toString();
    r.AgentName = o[QStringLiteral("AgentName")].toString();
    r.StartDate = o[QStringLiteral("StartDate")].toString();
    r.StartTime = o[QStringLiteral("StartTime")].toString();
    r.DuringTime = o[QStringLiteral("DuringTime")].toString();
    r.CallerID = o[QStringLiteral("CallerID")].toString();
    r.DTMF = o[QStringLiteral("DTMF")].toString();
    r.WaveFilePath = o[QStringLiteral("WaveFilePath")].toString();
    r.CallType = o[QStringLiteral("CallType")].toInt();
    r.Rings = o[QStringLiteral("Rings")].toInt();
    r.CNote = o[QStringLiteral("CNote")].toString();
    r.SeqID = o[QStringLiteral("SeqID")].toString();
    r.VerID = o[QStringLiteral("VerID")].toInt(1);
    r.RingSecs = o[QStringLiteral("RingSecs")].toInt();
    return r;
}

} // namespace

RecordingJournal::RecordingJournal(QString folder) : folder_(std::move(folder)) {}

// Empty when the channel has no current entry; channel must lie in 0..kMaxChannels-1.
QString RecordingJournal::entryPath(int channel) const
{
    return entries_[static_cast<size_t>(channel)];
}

void RecordingJournal::write(const QString &path, const QByteArray &json)
{
    // The folder is made on every write; if that fails the entry is not written and the recording
    // carries on without one.
    if (!QDir().mkpath(folder_)) {
        WriteLog(QStringLiteral("Cannot create %1: recordings in progress are not protected "
                                "against a crash")
                     .arg(folder_),
                 LogError);
        return;
    }
    // Written beside and renamed over, so an entry is always whole. No sync: the
    // entry guards against the death of the process, whose written pages the
    // system keeps, and the tick must not wait for the disk.
    const QString temporary = path + QStringLiteral(".new");
    QFile file(temporary);
    // A short write counts as a failure, and in that case the previous entry stays as it was.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(json) != json.size()) {
        WriteLog(QStringLiteral("Cannot write %1: %2").arg(temporary, file.errorString()),
                 LogError);
        return;
    }
    file.close();
    // If the rename fails, the ".new" file and the previous entry are both left in place.
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) !=
        0)
        WriteLog(QStringLiteral("Cannot write %1").arg(path), LogError);
}

// The channel number (one-based), the millisecond clock and a running counter make each name
// unique within the process, e.g. channel index 2 gives "ch3-<ms>-7.json".
void RecordingJournal::begin(int channel, const AChanInfo &chan, int formatWord)
{
    // One entry per recording: the record of the previous one may still be on
    // its way to the call log.
    entries_[static_cast<size_t>(channel)] = folder_ + QStringLiteral("/ch%1-%2-%3.json")
                                                           .arg(channel + 1)
                                                           .arg(QDateTime::currentMSecsSinceEpoch())
                                                           .arg(++counter_);
    QJsonObject o = entryOf(channel, chan);
    o[QStringLiteral("FormatWord")] = formatWord;
    write(entryPath(channel), QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// An entry that opens but holds no valid JSON still returns true, with an empty object.
bool RecordingJournal::readEntry(int channel, QJsonObject *entry) const
{
    if (entryPath(channel).isEmpty())
        return false;
    QFile existing(entryPath(channel));
    if (!existing.open(QIODevice::ReadOnly))
        return false;
    *entry = QJsonDocument::fromJson(existing.readAll()).object();
    return true;
}

// Only the five call fields are taken from the fresh snapshot, so FilePath, RelFilePath,
// FormatWord and any Record stay as they were; this does nothing when the channel has no readable
// entry.
void RecordingJournal::update(int channel, const AChanInfo &chan)
{
    QJsonObject o;
    if (!readEntry(channel, &o))
        return;
    const QJsonObject fresh = entryOf(channel, chan);
    for (const QString &key :
         {QStringLiteral("CallerID"), QStringLiteral("Dialed"), QStringLiteral("ClientNote"),
          QStringLiteral("Incoming"), QStringLiteral("Rings")})
        o[key] = fresh[key];
    write(entryPath(channel), QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Keeps the path in step with each rename, so recovery repairs and records the file under its
// current name.
void RecordingJournal::renamed(int channel, const QString &filePath, const QString &relFilePath)
{
    QJsonObject o;
    if (!readEntry(channel, &o))
        return;
    o[QStringLiteral("FilePath")] = filePath;
    o[QStringLiteral("RelFilePath")] = relFilePath;
    write(entryPath(channel), QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// A "Record" key is what makes takeLeftovers treat the entry as a finished call rather than an
// interrupted one.
void RecordingJournal::complete(int channel, const ACallLogInfo &record)
{
    QJsonObject o;
    if (!readEntry(channel, &o))
        return;
    o[QStringLiteral("Record")] = recordToJson(record);
    write(entryPath(channel), QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Has no channel and no FilePath, so recovery stores its record as it is; counter_ is shared with
// begin, so names do not repeat within the process.
QString RecordingJournal::recordOnly(const ACallLogInfo &record)
{
    const QString path =
        folder_ +
        QStringLiteral("/rec-%1-%2.json").arg(QDateTime::currentMSecsSinceEpoch()).arg(++counter_);
    QJsonObject o;
    o[QStringLiteral("Record")] = recordToJson(record);
    write(path, QJsonDocument(o).toJson(QJsonDocument::Compact));
    return path;
}

// Detaching first empties the channel's slot; an empty path makes remove a no-op.
void RecordingJournal::finish(int channel)
{
    remove(detach(channel));
}

// After the swap the slot is empty, so update, renamed and complete do nothing for this channel
// until the next begin.
QString RecordingJournal::detach(int channel)
{
    QString path;
    std::swap(path, entries_[static_cast<size_t>(channel)]);
    return path;
}

// Flags are ORed per path, so the two arrivals can come in either order, and a repeated one
// changes nothing. For example, a stored record gives 1 and is kept; the file close then gives 1|2
// = 3, and the entry leaves the map and its file is deleted. The file is deleted after the lock is
// released.
void EntryRelease::arrive(const QString &entryPath, int what)
{
    if (entryPath.isEmpty())
        return;
    {
        std::lock_guard lock(mutex_);
        const int seen = arrived_.value(entryPath) | what;
        if (seen != (kStored | kClosed)) {
            arrived_.insert(entryPath, seen);
            return;
        }
        arrived_.remove(entryPath);
    }
    RecordingJournal::remove(entryPath);
}

// Static, so EntryRelease can delete entries without a journal object.
void RecordingJournal::remove(const QString &entryPath)
{
    if (!entryPath.isEmpty())
        QFile::remove(entryPath);
}

namespace {

// A complete call's entry: its record only waited for the call log.
RecoveredRecording completeCallOf(const QJsonObject &o)
{
    // Record-only entries have no FilePath, so fileFound stays false and audioSeconds stays 0.
    RecoveredRecording done;
    done.record = recordFromJson(o[QStringLiteral("Record")].toObject());
    done.filePath = o[QStringLiteral("FilePath")].toString();
    done.complete = true;
    if (!done.filePath.isEmpty()) {
        const auto repaired = repairWavHeader(done.filePath);
        done.fileFound = repaired.has_value();
        done.audioSeconds = repaired ? repaired->seconds : 0;
    }
    return done;
}

// A recording's entry: the file is made playable and the record is measured
// from the audio it holds.
RecoveredRecording interruptedCallOf(const QJsonObject &o)
{
    // When repairWavHeader finds no file, fileFound is false, audioSeconds is 0 and the duration
    // comes out as "00:00:00".
    RecoveredRecording rec;
    rec.filePath = o[QStringLiteral("FilePath")].toString();
    rec.displayName = o[QStringLiteral("DisplayName")].toString();
    rec.minRecfileLen = o[QStringLiteral("MinRecfileLen")].toString();
    const auto repaired = repairWavHeader(rec.filePath);
    rec.fileFound = repaired.has_value();
    rec.audioSeconds = repaired ? repaired->seconds : 0;

    ACallLogInfo &r = rec.record;
    const DateTime start = o[QStringLiteral("RecStartTime")].toDouble();
    const DateTime offhook = o[QStringLiteral("OffhookTime")].toDouble();
    const auto startMode = static_cast<StartMode>(o[QStringLiteral("StartMode")].toInt());
    const bool incoming = o[QStringLiteral("Incoming")].toBool();
    // Whole seconds of audio, converted to days: 125.7 s gives 125/86400, so DuringTime is
    // "00:02:05".
    const DateTime end = start + std::floor(rec.audioSeconds) / 86400.0;
    r.LineID = o[QStringLiteral("LineName")].toString();
    // The journal keeps the zero-based index; the call record uses the one-based number.
    r.Chan = o[QStringLiteral("Chan")].toInt() + 1;
    r.AgentID = o[QStringLiteral("AgentID")].toString();
    r.AgentName = o[QStringLiteral("AgentName")].toString();
    r.StartDate = QString::fromStdString(formatDate(start));
    r.StartTime = QString::fromStdString(formatTime(start));
    r.DuringTime = durationText(start, end);
    r.CallerID = o[QStringLiteral("CallerID")].toString();
    r.DTMF = o[QStringLiteral("Dialed")].toString().left(kMaxDtmfLength);
    r.WaveFilePath = o[QStringLiteral("RelFilePath")].toString();
    r.CallType = recordedCallType(startMode, incoming);
    r.Rings = o[QStringLiteral("Rings")].toInt();
    const QString note = o[QStringLiteral("ClientNote")].toString();
    // A note longer than the limit is dropped whole, while DTMF above is cut to kMaxDtmfLength.
    r.CNote = note.size() <= kMaxClientNoteLength ? note : QString();
    r.SeqID = o[QStringLiteral("SeqID")].toString();
    // Measured from the off-hook time to the end of the audio, not to the start of the recording.
    r.RingSecs = static_cast<int>(secondsBetween(offhook, end));
    return rec;
}

} // namespace

std::vector<RecoveredRecording> RecordingJournal::takeLeftovers()
{
    std::vector<RecoveredRecording> out;
    const QDir dir(folder_);
    // Temporary ".new" files do not match these patterns and are left alone.
    const QStringList names = dir.entryList(
        {QStringLiteral("ch*.json"), QStringLiteral("rec-*.json")}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        const QString path = dir.filePath(name);
        QFile f(path);
        // A file that cannot be opened is skipped and kept for the next start.
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
        f.close();
        // An empty object means the file was empty, was not valid JSON or was not a JSON object.
        if (o.isEmpty())
            WriteLog(QStringLiteral("Unreadable entry %1 of the recordings in progress "
                                    "removed")
                         .arg(path),
                     LogWarning);
        else if (o.contains(QStringLiteral("Record")))
            out.push_back(completeCallOf(o));
        else
            out.push_back(interruptedCallOf(o));
        // Each file that was read is deleted here, unreadable ones included, so the returned
        // vector holds the only copy of each record.
        QFile::remove(path);
    }
    return out;
}

} // namespace ls
