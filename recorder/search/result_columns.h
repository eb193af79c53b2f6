// The columns of the result list: the 16 columns every call record can show, the
// visible ones in display order with their widths ([CallColumnsInfo] of
// system.ini), each cell's text, and the comparison each column sorts by.
#pragma once

#include "store/call_log_record.h"
#include "store/text_export.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <string>
#include <vector>

namespace ls {

inline constexpr int kColumnCount = kResultColumnCount;

struct AColumnInfo {
    QString name;    // fixed internal name
    QString caption; // header caption; empty for the icon columns
    int id = 0;
    int width = 0;
    QString chooserName;
};

// The default table with the captions and chooser names of the current language.
std::array<AColumnInfo, kColumnCount> defaultColumns();

// The first ten default columns: the visible set when nothing valid is stored.
std::vector<AColumnInfo> initialVisibleColumns();

// The visible columns stored in [CallColumnsInfo] of the INI file at `path`
// (invalid and repeated ids skipped, at most 16; nothing valid gives the first ten).
std::vector<AColumnInfo> loadVisibleColumns(const std::string &path);
// Writes the visible columns, renumbered from 1. False when the file cannot be written.
bool saveVisibleColumns(const std::string &path, const std::vector<AColumnInfo> &columns);

// Centred columns: channel, date, time, duration, rings.
bool isCentredColumn(int id);
bool isFlagColumn(int id);

// The text a cell shows (empty for the icon columns).
QString cellText(const ACallLogInfo &record, int id);

// <0, 0, >0 in ascending order of column `id`. Texts compare as their GB18030
// bytes with ASCII case ignored, the order the operators know from the stored files.
int compareRecords(const ACallLogInfo &a, const ACallLogInfo &b, int id);
// Whether column `id` sorts by text; its records then compare as their sort keys.
bool sortsAsText(int id);
QByteArray textSortKey(const ACallLogInfo &record, int id);

} // namespace ls
