// The record search: the operator's options turned into one statement with bound
// parameters, read in pages of ascending ID so the first rows of a huge result
// show at once while the rest follows; plus the total count for the status text
// and the distinct channel and line-name lists of the check list.
//
// Text options match as typed: "%", "_" and quotes in the operator's text match
// themselves, anywhere in the column, without regard to ASCII case. The channel
// or line-name filter runs inside the statement with the same results as a filter
// over the fetched rows.
#pragma once

#include "store/call_log_record.h"
#include "store/database.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace ls {

struct SearchQuery {
    // The range of StartDate followed by StartTime, both ends included.
    QString fromDate; // "yyyy-MM-dd"
    QString fromTime = QStringLiteral("00:00:00");
    QString toDate;
    QString toTime = QStringLiteral("23:59:59");

    // A set option is a checked box; its text is trimmed, an empty text still
    // restricts nothing but the column's presence.
    std::optional<QString> callerId;
    std::optional<QString> dialed;
    std::optional<QString> note;
    std::optional<QString> agentName;
    std::optional<QString> seqId;

    bool inbound = false;
    bool outbound = false;
    bool missed = false;

    std::optional<int> longerThanSeconds;  // DuringTime at least
    std::optional<int> shorterThanSeconds; // DuringTime at most
    std::optional<int> ringsAtLeast;
    std::optional<int> ringsAtMost;

    // The channel / line-name check list.
    enum class ListMode { Channel, LineName };
    ListMode listMode = ListMode::Channel;
    QStringList listItems;    // every item of the list
    QStringList checkedItems; // the checked ones
};

// "hh:nn:ss" of a number of seconds, the form DuringTime is stored in.
QString secondsAsDuration(int seconds);

struct SearchStatement {
    QString text;
    QVariantList leading; // bound first
    QVariantList values;
};

// How a call log's text index serves a query.
struct TextIndexUse {
    bool available = false; // the file has the text index
    // The stored agent names the agent text can match, when few enough to be
    // looked up through the AgentName index.
    std::optional<QVariantList> agentNames;
};
// Reads what the query needs from the file; nothing on an error.
std::optional<TextIndexUse> textIndexUse(QSqlDatabase &db, const SearchQuery &query);

// The statement of a query: rows or the count, with or without the text index
// (the same rows either way). The placeholders take `leading`, the ID range,
// `values`, then for rows the last ID seen and the page size.
SearchStatement buildSearchStatement(const SearchQuery &query, bool forCount,
                                     const TextIndexUse &index = {});

class CallLogSearch {
public:
    CallLogSearch(QString callLogPath, SearchQuery query,
                  int busyTimeoutMs = kDefaultBusyTimeoutMs);

    // False when the call log does not exist: the list stays as it is.
    bool callLogExists() const;

    // Appends up to `maxRows` further rows (texts trimmed, CallerName empty).
    // False on an error (the rows read so far stay valid). After the last row
    // atEnd() is true.
    bool nextPage(int maxRows, std::vector<ACallLogInfo> *rows);
    bool atEnd() const { return atEnd_; }

    // Rows of the whole result, or nothing on an error.
    std::optional<int> count();

private:
    struct IdRange {
        qint64 first = 0;
        qint64 last = -1; // empty when last < first
    };
    // The IDs of the rows whose StartDate lies in the range, found once.
    bool readIdRange(QSqlDatabase &db);
    // The statements for this file, made once.
    bool prepareStatements(QSqlDatabase &db);

    QString path_;
    SearchQuery query_;
    int busyTimeoutMs_;
    std::optional<SearchStatement> rows_;
    std::optional<SearchStatement> countStatement_;
    std::optional<IdRange> idRange_;
    qint64 lastId_ = 0;
    bool atEnd_ = false;
};

// Distinct Chan values in ascending order, or nothing when the file is missing.
std::optional<std::vector<int>> distinctChannels(const QString &callLogPath);
// Distinct non-empty LineID values, trimmed, in ascending order.
std::optional<QStringList> distinctLineNames(const QString &callLogPath);

// The date presets of the search view. Weeks run Monday to Sunday.
enum class DatePreset {
    Today,
    Yesterday,
    ThisWeek,
    LastWeek,
    ThisMonth,
    LastMonth,
    ThisQuarter,
    LastQuarter,
    ThisYear,
    LastYear,
};
// First and last day of a preset seen from `today`.
std::pair<QDate, QDate> presetRange(DatePreset preset, QDate today);

} // namespace ls
