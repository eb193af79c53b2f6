/*
 * Searches the call log page by page. buildSearchStatement turns a SearchQuery into SQL text plus
 * bind values, optionally narrowed first through a trigram text index. CallLogSearch opens a fresh
 * connection for each call and finds, once, the lowest and highest ID of the rows in the date
 * range. It also builds its row and count statements once, then pages by ID, keeping the last ID
 * read so each nextPage continues after it. count reuses the same range and statements; free
 * functions list distinct channels and line names and turn date presets into ranges.
 */
#include "store/call_log_search.h"

#include "store/call_log_sql.h"
#include "store/call_log_store.h"

#include <QSqlError>
#include <QSqlQuery>

#include <limits>

namespace ls {

namespace {

// The operator's text as a LIKE pattern that matches it anywhere, literally.
QString containsPattern(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size() + 4);
    for (const QChar c : text) {
        // For example, the text a_b becomes the pattern %a\_b%, so the underscore matches only
        // itself.
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

// Texts of at least three characters have trigrams the text index can find.
bool trigramSearchable(const QString &text)
{
    // toUcs4 counts code points rather than UTF-16 units, so three characters outside the basic
    // plane still qualify; text containing a NUL is left to the LIKE test alone.
    return text.toUcs4().size() >= 3 && !text.contains(QChar(0));
}

// A phrase of the text index's query language: the text in double quotes, its
// own double quotes doubled; nothing else inside is syntax.
QString matchPhrase(const char *column, const QString &text)
{
    // For example, column DTMF with the text a"b gives DTMF : "a""b".
    return QLatin1String(column) + QStringLiteral(" : \"") +
           QString(text).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

void appendLike(SearchStatement &s, const char *column, const std::optional<QString> &text)
{
    if (!text)
        return;
    s.text += QStringLiteral(" and ") + QLatin1String(column) + QStringLiteral(" like ?") +
              sql::kLikeEscape;
    // The pattern is built from the trimmed text, so spaces around the operator's input do not
    // have to match.
    s.values << containsPattern(text->trimmed());
}

void appendListFilter(SearchStatement &s, const SearchQuery &q)
{
    const qsizetype checked = q.checkedItems.size();
    // No filter is added when nothing is listed, nothing is checked, or at least as many items are
    // checked as are listed, since every row would pass anyway.
    if (q.listItems.isEmpty() || checked == 0 || checked >= q.listItems.size())
        return;
    QVariantList values;
    for (const QString &item : q.checkedItems) {
        if (q.listMode == SearchQuery::ListMode::LineName) {
            values << item;
            continue;
        }
        // The row's Chan as decimal text must equal the item's text exactly.
        bool ok = false;
        const int chan = item.toInt(&ok);
        // The round trip rejects items such as "07" or "+7", whose number would not print back as
        // the same text.
        if (ok && QString::number(chan) == item)
            values << chan;
    }
    if (values.isEmpty()) {
        // Items were checked but none was usable, so the clause makes the search return no rows
        // rather than all of them.
        s.text += QStringLiteral(" and 1 = 0");
        return;
    }
    s.text += q.listMode == SearchQuery::ListMode::LineName
                  ? QStringLiteral(" and trim(LineID) in (")
                  : QStringLiteral(" and Chan in (");
    for (qsizetype i = 0; i < values.size(); ++i)
        s.text += i == 0 ? QStringLiteral("?") : QStringLiteral(",?");
    s.text += QLatin1Char(')');
    s.values += values;
}

} // namespace

QString secondsAsDuration(int seconds)
{
    // Whole days are dropped and hours wrap at 24: 90061 seconds gives 01:01:01. The fixed
    // two-digit fields keep text order equal to time order when compared with DuringTime.
    const int hours = seconds % 86400 / 3600;
    const int minutes = seconds % 3600 / 60;
    return QStringLiteral("%1:%2:%3")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

SearchStatement buildSearchStatement(const SearchQuery &q, bool forCount, const TextIndexUse &index)
{
    SearchStatement s;
    // The text options the index narrows; the LIKE tests below stay the judge.
    QStringList phrases;
    const auto phrase = [&](const char *column, const std::optional<QString> &text) {
        // Only texts long enough to have trigrams become index phrases; shorter ones are filtered
        // by LIKE alone.
        if (index.available && text && trigramSearchable(text->trimmed()))
            phrases << matchPhrase(column, text->trimmed());
    };
    phrase("CallerID", q.callerId);
    phrase("DTMF", q.dialed);
    phrase("CNote", q.note);
    // When the matching agent names were already looked up, AgentName is filtered through that
    // list instead of a phrase.
    if (!index.agentNames)
        phrase("AgentName", q.agentName);
    phrase("SeqID", q.seqId);
    const bool narrowed = !phrases.isEmpty();
    if (narrowed) {
        // All phrases are joined into one match expression; bindAll binds it ahead of the ID range
        // and the other values.
        s.leading << phrases.join(QStringLiteral(" AND "));
        s.text = forCount ? QString(sql::kSearchTextCountHead)
                          : QString(sql::kSearchTextHead).arg(sql::kColumns);
    } else {
        s.text = forCount ? QString(sql::kSearchCountHead)
                          : QString(sql::kSearchHead).arg(sql::kColumns);
    }
    // Order matters: the two dates come first, then each end's date joined with its time, matching
    // the placeholders of the head text.
    s.values << q.fromDate << q.toDate << QString(q.fromDate + q.fromTime)
             << QString(q.toDate + q.toTime);
    appendLike(s, "CallerID", q.callerId);
    appendLike(s, "DTMF", q.dialed);
    appendLike(s, "CNote", q.note);
    if (index.available && q.note && !q.note->trimmed().isEmpty() &&
        !trigramSearchable(q.note->trimmed())) {
        s.text += sql::kOnlyWithNote;
    }
    appendLike(s, "AgentName", q.agentName);
    if (index.agentNames) {
        // The names that can match: the rows come through the AgentName index.
        if (index.agentNames->isEmpty()) {
            // An empty list means no agent name contains the text, so no row can match.
            s.text += QStringLiteral(" and 1 = 0");
        } else {
            s.text += QStringLiteral(" and AgentName in (");
            for (qsizetype i = 0; i < index.agentNames->size(); ++i)
                s.text += i == 0 ? QStringLiteral("?") : QStringLiteral(",?");
            s.text += QLatin1Char(')');
            s.values += *index.agentNames;
        }
    }
    appendLike(s, "SeqID", q.seqId);
    QList<int> types;
    if (q.inbound)
        types << kCallInbound;
    if (q.outbound)
        types << kCallOutbound;
    if (q.missed)
        types << kCallMissed;
    // Checking all three types, or none, adds no CallType filter.
    if (!types.isEmpty() && types.size() < 3) {
        s.text += QStringLiteral(" and (");
        for (qsizetype i = 0; i < types.size(); ++i) {
            s.text += i == 0 ? QStringLiteral("CallType=?") : QStringLiteral(" Or CallType=?");
            s.values << types.at(i);
        }
        s.text += QLatin1Char(')');
    }
    if (q.longerThanSeconds) {
        s.text += QStringLiteral(" and DuringTime >= ?");
        s.values << secondsAsDuration(*q.longerThanSeconds);
    }
    if (q.shorterThanSeconds) {
        s.text += QStringLiteral(" and DuringTime <= ?");
        s.values << secondsAsDuration(*q.shorterThanSeconds);
    }
    if (q.ringsAtLeast) {
        s.text += QStringLiteral(" and Rings >= ?");
        s.values << *q.ringsAtLeast;
    }
    if (q.ringsAtMost) {
        s.text += QStringLiteral(" and Rings <= ?");
        s.values << *q.ringsAtMost;
    }
    appendListFilter(s, q);
    // Only the row statement gets the page tail; nextPage binds the last ID and the page size
    // after all other values.
    if (!forCount)
        s.text += narrowed ? sql::kSearchTextPageTail : sql::kSearchPageTail;
    return s;
}

CallLogSearch::CallLogSearch(QString callLogPath, SearchQuery query, int busyTimeoutMs)
    : path_(std::move(callLogPath)), query_(std::move(query)), busyTimeoutMs_(busyTimeoutMs)
{}

std::optional<TextIndexUse> textIndexUse(QSqlDatabase &db, const SearchQuery &query)
{
    TextIndexUse use;
    use.available = hasTextIndex(db);
    // Without the index, or without an agent name to look for, no name lookup runs and agentNames
    // stays unset.
    if (!use.available || !query.agentName || query.agentName->trimmed().isEmpty())
        return use;
    QSqlQuery names(db);
    names.setForwardOnly(true);
    // Any failure of the lookup returns no value, which makes prepareStatements, and so the page
    // or count, fail.
    if (!names.prepare(QString(sql::kAgentNamesLike)))
        return std::nullopt;
    names.addBindValue(containsPattern(query.agentName->trimmed()));
    // One more than the limit is asked for, so that too many names can be told apart from exactly
    // the limit.
    names.addBindValue(sql::kMaxAgentNames + 1);
    if (!names.exec())
        return std::nullopt;
    QVariantList found;
    while (names.next())
        found << names.value(0);
    if (names.lastError().isValid())
        return std::nullopt;
    // Too many names would cost more than reading the rows.
    if (found.size() <= sql::kMaxAgentNames)
        use.agentNames = found;
    return use;
}

bool CallLogSearch::prepareStatements(QSqlDatabase &db)
{
    // Statements are built once per search, so later pages and counts reuse them and the name
    // lookup runs only once.
    if (rows_ && countStatement_)
        return true;
    const std::optional<TextIndexUse> use = textIndexUse(db, query_);
    if (!use)
        return false;
    rows_ = buildSearchStatement(query_, false, *use);
    countStatement_ = buildSearchStatement(query_, true, *use);
    return true;
}

namespace {

void bindAll(QSqlQuery &query, const SearchStatement &s, qint64 firstId, qint64 lastId)
{
    for (const QVariant &value : s.leading)
        query.addBindValue(value);
    query.addBindValue(firstId);
    query.addBindValue(lastId);
    for (const QVariant &value : s.values)
        query.addBindValue(value);
}

} // namespace

bool CallLogSearch::callLogExists() const
{
    return databaseFileKind(path_) != DatabaseFileKind::Missing;
}

bool CallLogSearch::readIdRange(QSqlDatabase &db)
{
    if (idRange_)
        return true;
    if (!hasIndex(db, sql::kDateIndexName)) {
        // Without the date index the walk would read the table once per date.
        QSqlQuery all(db);
        if (!all.exec(QString(sql::kAllIds)) || !all.next())
            return false;
        // A null first value is taken to mean no rows, and the default IdRange is stored.
        idRange_ = all.value(0).isNull()
                       ? IdRange{}
                       : IdRange{all.value(0).toLongLong(), all.value(1).toLongLong()};
        // lastId_ is the cursor bound into the page statement; it starts just below the first ID.
        lastId_ = idRange_->first - 1;
        return true;
    }
    // Walk the distinct dates of the range through the date index; each date's
    // entries are in ID order, so its first and last ID are one lookup each.
    IdRange range{std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min()};
    QSqlQuery firstDate(db);
    QSqlQuery nextDate(db);
    QSqlQuery firstId(db);
    QSqlQuery lastId(db);
    if (!firstDate.prepare(QString(sql::kFirstDateFrom)) ||
        !nextDate.prepare(QString(sql::kNextDateAfter)) ||
        !firstId.prepare(QString(sql::kFirstIdOfDate)) ||
        !lastId.prepare(QString(sql::kLastIdOfDate)))
        return false;
    firstDate.addBindValue(query_.fromDate);
    firstDate.addBindValue(query_.toDate);
    if (!firstDate.exec())
        return false;
    QVariant date = firstDate.next() ? firstDate.value(0) : QVariant();
    // finish releases each statement's result before the statement runs again with new values.
    firstDate.finish();
    while (date.isValid()) {
        firstId.addBindValue(date);
        lastId.addBindValue(date);
        if (!firstId.exec() || !firstId.next() || !lastId.exec() || !lastId.next())
            return false;
        range.first = std::min(range.first, firstId.value(0).toLongLong());
        range.last = std::max(range.last, lastId.value(0).toLongLong());
        firstId.finish();
        lastId.finish();
        nextDate.addBindValue(date);
        nextDate.addBindValue(query_.toDate);
        if (!nextDate.exec())
            return false;
        date = nextDate.next() ? nextDate.value(0) : QVariant();
        nextDate.finish();
    }
    // If no date fell in the range, the range is still inverted and becomes the default IdRange.
    if (range.last < range.first)
        range = IdRange{};
    idRange_ = range;
    lastId_ = range.first - 1;
    return true;
}

bool CallLogSearch::nextPage(int maxRows, std::vector<ACallLogInfo> *rows)
{
    // Once a short page has been read, further calls return true without adding rows.
    if (atEnd_)
        return true;
    // Each call opens its own connection; the cached range and statements hold only text and
    // values, so they outlive it.
    DbConnection connection(path_, DbMode::Live, false, busyTimeoutMs_);
    if (!connection.isOpen())
        return false;
    QSqlDatabase db = connection.database();
    if (!readIdRange(db) || !prepareStatements(db))
        return false;
    // An empty ID range ends the search without running the row statement.
    if (idRange_->last < idRange_->first) {
        atEnd_ = true;
        return true;
    }
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(rows_->text))
        return false;
    bindAll(query, *rows_, idRange_->first, idRange_->last);
    query.addBindValue(lastId_);
    query.addBindValue(maxRows);
    if (!query.exec())
        return false;
    int read = 0;
    while (query.next()) {
        rows->push_back(store_detail::recordFromRow(query, true));
        // The last row's ID becomes the bound passed to the next page.
        lastId_ = rows->back().ID;
        ++read;
    }
    if (query.lastError().isValid())
        return false;
    // A page shorter than maxRows marks the end, so a full page always needs one more call, which
    // may read nothing. For example, 50 rows with maxRows 25 take three calls: 25, 25, then 0.
    atEnd_ = read < maxRows;
    return true;
}

std::optional<int> CallLogSearch::count()
{
    DbConnection connection(path_, DbMode::Live, false, busyTimeoutMs_);
    if (!connection.isOpen())
        return std::nullopt;
    QSqlDatabase db = connection.database();
    if (!readIdRange(db) || !prepareStatements(db))
        return std::nullopt;
    // An empty ID range counts as zero without querying.
    if (idRange_->last < idRange_->first)
        return 0;
    QSqlQuery query(db);
    if (!query.prepare(countStatement_->text))
        return std::nullopt;
    bindAll(query, *countStatement_, idRange_->first, idRange_->last);
    if (!query.exec() || !query.next())
        return std::nullopt;
    return query.value(0).toInt();
}

std::optional<std::vector<int>> distinctChannels(const QString &callLogPath)
{
    DbConnection connection(callLogPath, DbMode::Live, false);
    if (!connection.isOpen())
        return std::nullopt;
    QSqlQuery query(connection.database());
    if (!query.exec(QString(sql::kDistinctChannels)))
        return std::nullopt;
    std::vector<int> channels;
    while (query.next())
        channels.push_back(query.value(0).toInt());
    return channels;
}

std::optional<QStringList> distinctLineNames(const QString &callLogPath)
{
    DbConnection connection(callLogPath, DbMode::Live, false);
    if (!connection.isOpen())
        return std::nullopt;
    QSqlQuery query(connection.database());
    if (!query.exec(QString(sql::kDistinctLineNames)))
        return std::nullopt;
    QStringList names;
    while (query.next()) {
        const QString name = query.value(0).toString().trimmed();
        // Trimmed names that are blank or already listed are skipped, and the list is sorted
        // afterwards.
        if (!name.isEmpty() && !names.contains(name))
            names << name;
    }
    names.sort();
    return names;
}

std::pair<QDate, QDate> presetRange(DatePreset preset, QDate today)
{
    // dayOfWeek runs from 1 for Monday to 7 for Sunday, so this steps back to the week's Monday; a
    // Thursday (day 4) goes back 3 days.
    const QDate monday = today.addDays(1 - today.dayOfWeek());
    const QDate monthStart(today.year(), today.month(), 1);
    // For example, month 8 gives (8 - 1) / 3 * 3 + 1 = 7, so the quarter starts in the seventh
    // month.
    const int quarterFirstMonth = (today.month() - 1) / 3 * 3 + 1;
    const QDate quarterStart(today.year(), quarterFirstMonth, 1);
    const QDate yearStart(today.year(), 1, 1);
    switch (preset) {
    case DatePreset::Today:
        return {today, today};
    case DatePreset::Yesterday:
        return {today.addDays(-1), today.addDays(-1)};
    case DatePreset::ThisWeek:
        return {monday, monday.addDays(6)};
    case DatePreset::LastWeek:
        return {monday.addDays(-7), monday.addDays(-1)};
    case DatePreset::ThisMonth:
        // The month's last day is the day before the next month's first, which follows month
        // lengths and leap years.
        return {monthStart, monthStart.addMonths(1).addDays(-1)};
    case DatePreset::LastMonth:
        // The range runs from the previous month's first day to the day before this month's first.
        return {monthStart.addMonths(-1), monthStart.addDays(-1)};
    case DatePreset::ThisQuarter:
        return {quarterStart, quarterStart.addMonths(3).addDays(-1)};
    case DatePreset::LastQuarter:
        return {quarterStart.addMonths(-3), quarterStart.addDays(-1)};
    case DatePreset::ThisYear:
        return {yearStart, QDate(today.year(), 12, 31)};
    case DatePreset::LastYear:
        return {yearStart.addYears(-1), QDate(today.year() - 1, 12, 31)};
    }
    // Reached only for a value outside the enum.
    return {today, today};
}

} // namespace ls
