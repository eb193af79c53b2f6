/*
 * Turns call records into comma-separated text. Each column id maps to one record field, fields
 * are quoted only when needed, and they are joined with commas without a line end. Column ids
 * index both the fixed name table and the field switch, so the ResultColumn order must match
 * kColumnNames.
 */
#include "store/text_export.h"

#include "config/language_table.h"

namespace ls {

namespace {

const char *const kColumnNames[kResultColumnCount] = {
    "方向",     "通道", "线路名称", "坐席名称", "日期",     "时间",     "主叫",     "按键码",
    "持续时间", "备注", "坐席工号", "主叫名称", "呼叫序号", "锁定标志", "备份标志", "振铃次数",
};

} // namespace

// Ids outside 0..kResultColumnCount-1 give an empty name instead of reading past the table.
QString resultColumnName(int columnId)
{
    if (columnId < 0 || columnId >= kResultColumnCount)
        return {};
    return QString::fromUtf8(kColumnNames[columnId]);
}

TextExportColumns defaultTextExportColumns()
{
    TextExportColumns columns;
    // Ids 0 to 9 run from direction through note; the other six columns are left out of the
    // default.
    for (int id = 0; id < 10; ++id) {
        columns.ids << id;
        columns.headers << resultColumnName(id);
    }
    return columns;
}

QString directionText(int callType)
{
    switch (callType) {
    case kCallInbound:
        return LangText("Col.CallInbound");
    case kCallOutbound:
        return LangText("Col.CallOutbound");
    case kCallMissed:
        return LangText("Col.CallMissed");
    default:
        return LangText("Col.CallUnknown");
    }
}

// An unknown id yields an empty field, so the line keeps one field per requested id. The lock and
// backup flags give text only for the value 1; any other value is empty.
QString exportFieldText(const ACallLogInfo &r, int columnId)
{
    switch (columnId) {
    case kColDirection:
        return directionText(r.CallType);
    case kColChannel:
        return QString::number(r.Chan);
    case kColLineDescription:
        return r.LineID;
    case kColAgentName:
        return r.AgentName;
    case kColDate:
        return r.StartDate;
    case kColTime:
        return r.StartTime;
    case kColCallerID:
        return r.CallerID;
    case kColDialed:
        return r.DTMF;
    case kColDuration:
        return r.DuringTime;
    case kColNote:
        return r.CNote;
    case kColAgentID:
        return r.AgentID;
    case kColCallerName:
        return r.CallerName;
    case kColCallSessionID:
        return r.SeqID;
    case kColLockFlag:
        return r.VIFlag == 1 ? QStringLiteral("已锁") : QString();
    case kColBackupFlag:
        return r.BackUpFlag == 1 ? QStringLiteral("已备份") : QString();
    case kColRings:
        return QString::number(r.Rings);
    default:
        return {};
    }
}

// For example, He said "hi", ok becomes "He said ""hi"", ok" with the inner quotes doubled. Text
// without a comma, quote or line break is returned untouched.
QString csvField(const QString &text)
{
    const bool needsQuotes = text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
                             text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
    if (!needsQuotes)
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString csvLine(const QStringList &fields)
{
    QString line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += QLatin1Char(',');
        line += csvField(fields.at(i));
    }
    return line;
}

// Fields follow the order of columns.ids; columns.headers is not read here.
QString csvRecordLine(const ACallLogInfo &record, const TextExportColumns &columns)
{
    QStringList fields;
    fields.reserve(columns.ids.size());
    for (const int id : columns.ids)
        fields << exportFieldText(record, id);
    return csvLine(fields);
}

// Only the suffix counts: "log.DAT" matches, "log.dat.txt" does not.
bool isDatabaseExportName(const QString &path)
{
    return path.endsWith(QLatin1String(".dat"), Qt::CaseInsensitive);
}

} // namespace ls
