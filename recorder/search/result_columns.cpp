/*
 * Builds the result list's column table and turns stored column settings into it and back: the 16
 * defaults are indexed by column id, loadVisibleColumns and saveVisibleColumns map them to and
 * from the [CallColumnsInfo] keys TotalColumnsNum, ColumnN and ColumnNWidth, and the cell,
 * alignment and comparison helpers let the model show and sort any column by its id alone. Text
 * columns sort by the same byte keys that compareRecords uses, so textSortKey and compareRecords
 * give one order.
 */
#include "search/result_columns.h"

#include "config/language_table.h"
#include "shell/gui_texts.h"
#include "store/text_export.h"

#include "ini_file.h"
#include "text_codec.h"

#include <QByteArray>

#include <algorithm>

namespace ls {

namespace {

// One row of the default table; name is the fixed internal name, key looks up the caption in the
// current language with name as its fallback, and hasCaption false leaves the header caption
// empty.
struct ColumnDefault {
    const char *name;
    bool hasCaption;
    int width;
    const char *key;
};

// Position in this array is the column id: defaultColumns reads kDefaults[id] and stores id in the
// column.
constexpr ColumnDefault kDefaults[kColumnCount] = {
    {"方向", false, 60, "Col.Direction"},
    {"通道", true, 50, "Col.Channel"},
    {"线路名称", true, 80, "Col.LineDescription"},
    {"坐席名称", true, 80, "Col.AgentName"},
    {"日期", true, 70, "Col.Date"},
    {"时间", true, 70, "Col.Time"},
    {"主叫", true, 80, "Col.CallerID"},
    {"按键码", true, 80, "Col.Dialed"},
    {"持续时间", true, 80, "Col.Duration"},
    {"备注", true, 80, "Col.Note"},
    {"坐席工号", true, 70, "Col.AgentID"},
    {"主叫名称", true, 80, "Col.CallerName"},
    {"呼叫序号", true, 150, "Col.CallSessionID"},
    {"锁定标志", false, 30, "Col.LockFlag"},
    {"备份标志", false, 30, "Col.BackupFlag"},
    {"振铃次数", true, 80, "Col.Rings"},
};

constexpr int kInitialVisible = 10;
constexpr const char *kSection = "CallColumnsInfo";

// Three-way result of two integers, limited to -1, 0 and 1 like the text comparisons.
int compareNumbers(long long a, long long b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Encodes to GB18030 and raises only the ASCII bytes a..z to A..Z, so "abc" and "ABC" give equal
// keys while every other byte stays as encoded.
QByteArray sortKey(const QString &text)
{
    QByteArray bytes =
        QByteArray::fromStdString(encodeText(text.toStdString(), TextEncoding::Gb18030));
    for (char &c : bytes) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return bytes;
}

int compareKeys(const QByteArray &a, const QByteArray &b)
{
    const int result = a.compare(b);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

int compareTexts(const QString &a, const QString &b)
{
    const int result = sortKey(a).compare(sortKey(b));
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

} // namespace

// The chooser name is always the translated text; the caption is that text only for columns with
// hasCaption, otherwise empty.
std::array<AColumnInfo, kColumnCount> defaultColumns()
{
    std::array<AColumnInfo, kColumnCount> columns;
    for (int id = 0; id < kColumnCount; ++id) {
        const ColumnDefault &d = kDefaults[id];
        const QString name = QString::fromUtf8(d.name);
        const QString text = windowText(d.key, name);
        columns[static_cast<size_t>(id)] = {name, d.hasCaption ? text : QString(), id, d.width,
                                            text};
    }
    return columns;
}

std::vector<AColumnInfo> initialVisibleColumns()
{
    const auto all = defaultColumns();
    return {all.begin(), all.begin() + kInitialVisible};
}

// Only positions 1..TotalColumnsNum are read, never more than 16; a missing count gives -1, so
// nothing is read and the first ten are used. Example: count 3, Column1=4, Column2=4, Column3=99
// keeps only id 4, with Column1Width or else the default width.
std::vector<AColumnInfo> loadVisibleColumns(const std::string &path)
{
    IniFile ini(path);
    ini.load();
    const auto all = defaultColumns();
    const int listed =
        std::min(ini.readProfileInt(kSection, "TotalColumnsNum", -1), int(kColumnCount));
    std::vector<AColumnInfo> visible;
    std::array<bool, kColumnCount> taken{};
    for (int position = 1; position <= listed; ++position) {
        const std::string key = "Column" + std::to_string(position);
        const int id = ini.readProfileInt(kSection, key, -1);
        if (id < 0 || id >= kColumnCount || taken[static_cast<size_t>(id)])
            continue;
        taken[static_cast<size_t>(id)] = true;
        AColumnInfo column = all[static_cast<size_t>(id)];
        column.width = ini.readProfileInt(kSection, key + "Width", column.width);
        visible.push_back(column);
    }
    return visible.empty() ? initialVisibleColumns() : visible;
}

// Reads the file before setting the keys, so the save starts from its current contents. Positions
// are written from 1 in vector order, and TotalColumnsNum limits what loadVisibleColumns reads
// back.
bool saveVisibleColumns(const std::string &path, const std::vector<AColumnInfo> &columns)
{
    IniFile ini(path);
    ini.load();
    ini.setInt(kSection, "TotalColumnsNum", static_cast<int>(columns.size()));
    for (size_t i = 0; i < columns.size(); ++i) {
        const std::string key = "Column" + std::to_string(i + 1);
        ini.setInt(kSection, key, columns[i].id);
        ini.setInt(kSection, key + "Width", columns[i].width);
    }
    return ini.save();
}

bool isCentredColumn(int id)
{
    return id == kColChannel || id == kColDate || id == kColTime || id == kColDuration ||
           id == kColRings;
}

bool isFlagColumn(int id)
{
    return id == kColLockFlag || id == kColBackupFlag;
}

QString cellText(const ACallLogInfo &r, int id)
{
    // The list shows the flags as icons and no ring count for calls without rings;
    // every other cell reads as in a text export.
    if (isFlagColumn(id))
        return {};
    // A call with zero or fewer rings shows an empty cell rather than "0".
    if (id == kColRings)
        return r.Rings > 0 ? QString::number(r.Rings) : QString();
    return exportFieldText(r, id);
}

// Numeric columns compare their stored integers; every other column falls to its byte sort key, so
// time, duration and the texts sort by their GB18030 bytes with ASCII case ignored.
int compareRecords(const ACallLogInfo &a, const ACallLogInfo &b, int id)
{
    switch (id) {
    case kColDirection:
        return compareNumbers(a.CallType, b.CallType);
    case kColLockFlag:
        return compareNumbers(a.VIFlag, b.VIFlag);
    case kColBackupFlag:
        return compareNumbers(a.BackUpFlag, b.BackUpFlag);
    case kColChannel:
        return compareNumbers(a.Chan, b.Chan);
    case kColRings:
        return compareNumbers(a.Rings, b.Rings);
    case kColDate:
        if (const int byDate = compareTexts(a.StartDate, b.StartDate); byDate != 0)
            return byDate;
        return compareTexts(a.StartTime, b.StartTime);
    default:
        return compareKeys(textSortKey(a, id), textSortKey(b, id));
    }
}

// False exactly for the five columns that compareRecords compares as numbers.
bool sortsAsText(int id)
{
    return id != kColDirection && id != kColLockFlag && id != kColBackupFlag && id != kColChannel &&
           id != kColRings;
}

QByteArray textSortKey(const ACallLogInfo &record, int id)
{
    if (id == kColDate) {
        // A NUL sorts below every character, so the date decides before the time.
        return sortKey(record.StartDate) + '\0' + sortKey(record.StartTime);
    }
    return sortKey(cellText(record, id));
}

} // namespace ls
