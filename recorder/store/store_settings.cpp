/*
 * Bridges the settings record to the store. It copies folder settings into a RecordingFinder and
 * runs the daily call-log compaction with the last-compaction date kept in the settings.
 */
#include "store/store_settings.h"

#include "store/database.h"

#include "config/system_settings.h"

namespace ls {

void applyFinderSettings(RecordingFinder &finder, const SystemSettings &settings)
{
    finder.setSearchFolders(settings.SearchFolders.get().Folders);
    finder.setRecordingFolders(settings.RecordFolders.get());
    const ANewSearchPathParams &extra = settings.values.NewSearchPath;
    finder.setExtraPaths({extra.NewPath1Enable, extra.NewPath1},
                         {extra.NewPath2Enable, extra.NewPath2});
    finder.setBackupFolder(settings.values.BackupPath);
}

bool compactCallLogDaily(SystemSettings &settings, const QString &callLogPath, const QString &today)
{
    // The callback writes a new date back into the settings, which is why they are taken by
    // non-const reference.
    return CompactCallLogDaily(callLogPath, settings.compactDbLastDate(), today,
                               [&](const QString &date) { settings.setCompactDbLastDate(date); });
}

} // namespace ls
