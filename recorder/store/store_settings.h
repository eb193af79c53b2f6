// The store's settings come from the settings record: the folder lists the
// recording finder looks through and the day of the last daily compaction.
#pragma once

#include "store/recording_finder.h"

#include <QString>

namespace ls {

class SystemSettings;

// Copies the search folders, recording folders, extra search paths and the backup
// folder into the finder. Call at start-up and whenever the settings are saved;
// the extra-path subfolder list is then rebuilt at the next lookup that needs it.
void applyFinderSettings(RecordingFinder &finder, const SystemSettings &settings);

// The daily compaction of the call log with [CompactDBInfo] LastDate of the
// settings; `today` is "yyyy-MM-dd". Returns whether it compacted.
bool compactCallLogDaily(SystemSettings &settings, const QString &callLogPath,
                         const QString &today);

} // namespace ls
