// Comma-separated text exports of call records (".txt" and ".csv" alike): the
// visible result columns in display order, a header line, one line per record,
// CR LF line ends, UTF-8 with a byte-order mark so spreadsheet programs show
// Chinese correctly. A field holding a comma, a double quote or a line break is
// quoted (RFC 4180), so a note with a comma keeps the columns in place.
#pragma once

#include "store/call_log_record.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace ls {

// Ids of the 16 result columns (their place in the default column table).
enum ResultColumn : int {
    kColDirection = 0,
    kColChannel,
    kColLineDescription,
    kColAgentName,
    kColDate,
    kColTime,
    kColCallerID,
    kColDialed,
    kColDuration,
    kColNote,
    kColAgentID,
    kColCallerName,
    kColCallSessionID,
    kColLockFlag,
    kColBackupFlag,
    kColRings,
    kResultColumnCount
};

// Fixed internal name of a column ("方向", "通道", ...).
QString resultColumnName(int columnId);

struct TextExportColumns {
    QList<int> ids;      // display order
    QStringList headers; // one per id: internal names or chooser names
};
// The first ten columns of the default table under their internal names.
TextExportColumns defaultTextExportColumns();

// The direction text of a call type ("呼入", "呼出", "未接", "未知").
QString directionText(int callType);

// The text of one field as the export writes it (before quoting).
QString exportFieldText(const ACallLogInfo &record, int columnId);
// A field quoted when it needs to be.
QString csvField(const QString &text);
// One line without its line end.
QString csvLine(const QStringList &fields);
QString csvRecordLine(const ACallLogInfo &record, const TextExportColumns &columns);

// Whether a target name asks for a database file (".dat", any case).
bool isDatabaseExportName(const QString &path);

} // namespace ls
