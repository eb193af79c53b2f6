// The disk watch: the recording folder a new recording goes to, the recordable
// space of all recording folders, the low-space beep and the automatic clean-up
// of the oldest unlocked recordings.
#include "engine/recording_engine.h"

#include "config/operation_log.h"
#include "config/program_folder.h"
#include "config/system_settings.h"
#include "engine/engine_support.h"

#include <QDir>
#include <QFileInfo>

namespace ls {

using namespace engine_support;

QString RecordingEngine::ChooseRecordFolder()
{
    const QStringList folders = settings_.RecordFolders.get();
    const int minSpace = settings_.values.MinDiskSpace;
    if (folders.isEmpty()) {
        const QString data = subFolder(QStringLiteral("data"));
        // The program's own sub-folder is made again when it went, the program
        // folder never.
        if (!QFileInfo::exists(data) && disk_.folderState(programFolder_) == FolderState::Ready)
            QDir().mkdir(data);
        if (!recordFolderReady(data))
            return {};
        const auto free = disk_.freeMegabytes(data);
        if (free && minSpace < *free)
            return data;
        return {};
    }
    for (const QString &folder : folders) {
        if (!recordFolderReady(folder))
            continue;
        const auto free = disk_.freeMegabytes(folder);
        if (free && *free >= minSpace)
            return folder;
    }
    return {};
}

bool RecordingEngine::recordFolderReady(const QString &folder)
{
    const FolderState state = disk_.folderState(folder);
    const bool ready = state == FolderState::Ready;
    const bool wasUnusable = unusableFolders_.contains(folder);
    if (!ready && !wasUnusable) {
        unusableFolders_ << folder;
        WriteLog(state == FolderState::DiskNotMounted
                     ? QStringLiteral("The disk of the recording folder %1 is not mounted: no "
                                      "recording goes there until it is")
                           .arg(folder)
                     : QStringLiteral("The recording folder %1 is not there: no recording goes "
                                      "there until it is back (the recorder does not create it)")
                           .arg(folder),
                 LogError);
    } else if (ready && wasUnusable) {
        unusableFolders_.removeAll(folder);
        WriteLog(QStringLiteral("The recording folder %1 is back and takes recordings again")
                     .arg(folder),
                 LogAlerting);
    }
    return ready;
}

int64_t RecordingEngine::FreeRecordSpace()
{
    QStringList folders = settings_.RecordFolders.get();
    const bool configured = !folders.isEmpty();
    if (!configured)
        folders << programFolder_;
    // Folders taken off the list are forgotten; the data folder is checked
    // when a recording starts.
    const QString data = subFolder(QStringLiteral("data"));
    unusableFolders_.removeIf(
        [&](const QString &f) { return configured ? !folders.contains(f) : f != data; });
    const int64_t minSpace = settings_.values.MinDiskSpace;
    int64_t sum = 0;
    measuredFree_.clear();
    for (const QString &folder : folders) {
        const auto free =
            configured && !recordFolderReady(folder) ? std::nullopt : disk_.freeMegabytes(folder);
        measuredFree_.push_back(free);
        if (!free)
            continue;
        if (*free >= minSpace || minSpace < 0)
            sum += *free - minSpace;
    }
    return sum;
}

void RecordingEngine::RunSecondsTick()
{
    lastRecordableSpace_ = FreeRecordSpace();
    callLog_.retryPending();
    if (++secondsTickCount_ >= 2) {
        secondsTickCount_ = 0;
        RunCleanupCheck();
    }
}

void RecordingEngine::RunCleanupCheck()
{
    const ASystemSettings &v = settings_.values;
    if (!v.AutoDelEnable || lastRecordableSpace_ > v.SpaceThreshToDel || v.FileNumToDel <= 0) {
        cleanupPausedAt_.reset();
        cleanupCannotFree_ = false;
        return;
    }
    // Below MinDiskSpace the recordable figure stays 0 whatever happens on the
    // disk: the pause ends on the measured free space.
    if (cleanupPausedAt_) {
        if (*cleanupPausedAt_ == measuredFree_)
            return;
        cleanupPausedAt_.reset();
    }
    WriteLog(fillText(L("Log.ClearingStart"), {num(v.FileNumToDel)}), LogAlerting);
    int records = 0;
    const int files = callLog_.deleteOldest(v.FileNumToDel, &records);
    WriteLog(fillText(L("Log.ClearingEnd"), {num(records), num(files)}), LogAlerting);
    if (files > 0) {
        cleanupCannotFree_ = false;
        return;
    }
    // No unlocked recording is left to delete: the space is taken by locked
    // recordings or by something the call log does not own.
    cleanupPausedAt_ = measuredFree_;
    cleanupCannotFree_ = true;
    WriteLog(QStringLiteral("The clean-up could free no space: no unlocked call record has a "
                            "recording it could delete. Automatic clean-up waits until the free "
                            "space of the recording disks changes"),
             LogError);
}

void RecordingEngine::RunLowSpaceCheck()
{
    const ASystemSettings &v = settings_.values;
    if (v.AutoAlertEnable && lastRecordableSpace_ < v.SpaceThreshToAlert)
        alerts_.lowSpaceBeep();
}

} // namespace ls
