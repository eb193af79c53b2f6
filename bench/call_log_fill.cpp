/*
 * Generates a large synthetic call log straight through the SQLite C interface and caches
 * benchmark databases built from it. fillCallLog opens or creates the database and relaxes
 * durability. It prepares the shared insert statement once, then binds and steps one row per
 * record inside transactions of half a million rows. Every varying field comes from a fixed-seed
 * generator, so the same record count yields the same rows. filledCallLogs calls fillCallLog to
 * build a plain file, then copies that file and adds indexes, the text index and statistics to
 * make the indexed one; both are built under a temporary name and renamed only when complete.
 * fillSampleSeqId uses the same per-day spacing to derive the date and time that a middle row
 * three days back would get.
 */
#include "call_log_fill.h"

#include "store/call_log_sql.h"
#include "store/database.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>

#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <random>
#include <string>

namespace ls::bench {

namespace {

// fillAgentName uses indices 0 to 35 for this table and 36 to 47 for kLatinAgents.
const std::array<const char *, 36> kChineseAgents = {
    "王伟", "李娜",   "张敏", "刘洋", "陈静",   "杨磊", "黄丽", "赵强", "吴军",
    "周杰", "徐秀英", "孙涛", "马超", "朱娟",   "胡明", "郭平", "何霞", "高勇",
    "林艳", "罗晓东", "郑芳", "梁伟", "谢婷婷", "宋健", "唐敏", "许磊", "韩冰",
    "冯静", "邓超",   "曹丽", "彭涛", "曾小红", "萧然", "田甜", "董洁", "潘峰",
};
const std::array<const char *, 12> kLatinAgents = {
    "Mary Smith",  "John Chen", "Anna Lee",  "Peter Wong", "Linda Zhang", "David Liu",
    "Susan Huang", "Tom Ma",    "Grace Lin", "Kevin Zhao", "Amy Xu",      "Frank Wu",
};
// Gives 48 agents in all; agent numbers wrap modulo this count.
constexpr int kAgents = static_cast<int>(kChineseAgents.size() + kLatinAgents.size());

// About one record in twenty gets one of these notes.
const std::array<const char *, 16> kNotes = {
    "客户要求回访", "投诉处理中", "报价已发送",
    "预约上门安装", "已转技术部", "重要客户",
    "退货申请",     "发票问题",   "customer called back",
    "wrong number", "催款",       "合同续签",
    "询问价格",     "地址变更",   "VIP",
    "需要经理处理",
};

// Line numbers run from 1 to this count.
constexpr int kChannels = 240;

// Two-digit fields without the cost of a formatter.
void put2(char *p, int v)
{
    // v must be 0 to 99; for 7 this writes '0' then '7'. No terminator is written, so the
    // separators already in the caller's buffer stay in place.
    p[0] = static_cast<char>('0' + v / 10);
    p[1] = static_cast<char>('0' + v % 10);
}

// Finalizes the prepared statement when it leaves scope; sqlite3_finalize does nothing for a null
// statement, so one that was never prepared needs no special case.
struct Statement {
    sqlite3_stmt *stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

bool run(sqlite3 *db, const char *text)
{
    char *error = nullptr;
    // Runs statements that return no rows. On failure it prints the SQL text with SQLite's
    // message, then frees that message because sqlite3_exec allocated it.
    if (sqlite3_exec(db, text, nullptr, nullptr, &error) == SQLITE_OK)
        return true;
    std::fprintf(stderr, "%s: %s\n", text, error ? error : "?");
    sqlite3_free(error);
    return false;
}

bool hasCallLogTable(sqlite3 *db)
{
    // Preparing a select on the table fails when the table does not exist, so a successful prepare
    // means it is there; no row is ever stepped.
    sqlite3_stmt *probe = nullptr;
    const bool found =
        sqlite3_prepare_v2(db, "select 1 from CallLogTable", -1, &probe, nullptr) == SQLITE_OK;
    sqlite3_finalize(probe);
    return found;
}

} // namespace

QString fillAgentName(int agent)
{
    // For example, agent 40 is past the 36 Chinese names and maps to index 4 of kLatinAgents,
    // while agent 50 wraps to 2 and takes a Chinese name.
    agent %= kAgents;
    return QString::fromUtf8(
        agent < static_cast<int>(kChineseAgents.size())
            ? kChineseAgents[static_cast<size_t>(agent)]
            : kLatinAgents[static_cast<size_t>(agent) - kChineseAgents.size()]);
}

namespace {

std::int64_t perDay(std::int64_t records)
{
    // Works out the rows given to each day: for ten million records, 10,000,000 / 730 = 13,698.
    // The result is never zero, so callers can divide by it.
    return std::max<std::int64_t>(1, records / kFillDays);
}

// Calls spread over 08:00 to 20:00.
int secondOfDay(std::int64_t k, std::int64_t perDayCount)
{
    // k is the row's position within its day. With 13,698 rows a day, k = 6,849 gives 28,800 +
    // 6,849 × 43,200 / 13,698 = 50,400, that is 14:00:00. A k beyond perDayCount, as on the last
    // day, lands after 20:00.
    return 8 * 3600 + static_cast<int>(k * (12 * 3600) / perDayCount);
}

} // namespace

QString fillSampleSeqId(std::int64_t records)
{
    // Takes the middle row of a day and the date three days back, in the same yyMMddhhmmss layout
    // that fillCallLog writes at the start of each sequence number.
    const int second = secondOfDay(perDay(records) / 2, perDay(records));
    return QDate::currentDate().addDays(-3).toString(QStringLiteral("yyMMdd")) +
           QStringLiteral("%1%2%3")
               .arg(second / 3600, 2, 10, QLatin1Char('0'))
               .arg(second / 60 % 60, 2, 10, QLatin1Char('0'))
               .arg(second % 60, 2, 10, QLatin1Char('0'));
}

bool fillCallLog(const QString &path, std::int64_t records)
{
    sqlite3 *db = nullptr;
    // An open that fails can still hand back a handle, and that handle must be closed too.
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        sqlite3_close(db);
        return false;
    }
    // Closes the database on every return. insert is declared after this guard, so its statement
    // is finalized before the connection closes.
    const auto close = qScopeGuard([db] { sqlite3_close(db); });
    const QByteArray create = QString(sql::kCreateTable).toUtf8();
    // synchronous=OFF skips syncing to disk, and a negative cache_size is counted in KiB, here 256
    // MiB. The table is created only when the probe cannot find it, so a second call on an
    // existing file appends.
    if (!run(db, "pragma synchronous=OFF") || !run(db, "pragma cache_size=-262144") ||
        (!hasCallLogTable(db) && !run(db, create.constData())))
        return false;
    Statement insert;
    const QByteArray insertText = QString(sql::kInsert).toUtf8();
    if (sqlite3_prepare_v2(db, insertText.constData(), -1, &insert.stmt, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "prepare: %s\n", sqlite3_errmsg(db));
        return false;
    }

    // The fixed seed makes the same record count always produce the same rows.
    std::mt19937_64 random(42);
    // Day 0 is 729 days before today, and the last day is today.
    const QDate first = QDate::currentDate().addDays(-(kFillDays - 1));
    const std::int64_t dayRows = perDay(records);
    // These are declared outside the loop because the text binds use SQLITE_STATIC: SQLite reads
    // these buffers at step time without copying them. They must outlive the step, and every text
    // column must be rebound on each row.
    std::string lineId, agentId, agentName, date, time, during, caller, dtmf, wave, note, seq;
    QElapsedTimer clock;
    clock.start();
    if (!run(db, "begin"))
        return false;
    QDate day;
    std::int64_t dayIndex = -1;
    // The date strings are reformatted only when the row moves on to a new day.
    char dayText[11] = "yyyy-MM-dd";
    char folder[9] = "yyyyMMdd";
    char seqDay[7] = "yyMMdd";
    for (std::int64_t i = 0; i < records; ++i) {
        // Rows past kFillDays × dayRows stay on the last day. With 1,000 records and one row a
        // day, rows 729 to 999 all fall on today.
        const std::int64_t d = std::min<std::int64_t>(kFillDays - 1, i / dayRows);
        if (d != dayIndex) {
            dayIndex = d;
            day = first.addDays(d);
            std::snprintf(dayText, sizeof dayText, "%04d-%02d-%02d", day.year(), day.month(),
                          day.day());
            std::snprintf(folder, sizeof folder, "%04d%02d%02d", day.year(), day.month(),
                          day.day());
            std::snprintf(seqDay, sizeof seqDay, "%02d%02d%02d", day.year() % 100, day.month(),
                          day.day());
        }
        // The modulo wraps the times of those extra last-day rows, whose position exceeds dayRows,
        // back into a single day.
        const int second = secondOfDay(i - d * dayRows, dayRows) % 86400;
        const int chan = static_cast<int>(random() % kChannels) + 1;
        // Most lines have their own agent; some calls are taken by another one.
        const int agent = random() % 8 == 0 ? static_cast<int>(random() % kAgents) : chan % kAgents;
        const unsigned roll = static_cast<unsigned>(random() % 100);
        // The split is 55 % inbound, 35 % outbound and 10 % missed.
        const int type = roll < 55 ? kCallInbound : roll < 90 ? kCallOutbound : kCallMissed;

        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "线路%03d", chan);
        lineId = buffer;
        std::snprintf(buffer, sizeof buffer, "A%03d", agent);
        agentId = buffer;
        agentName = fillAgentName(agent).toStdString();
        date = dayText;
        char hms[9] = "hh:mm:ss";
        put2(hms, second / 3600);
        put2(hms + 3, second / 60 % 60);
        put2(hms + 6, second % 60);
        time = hms;
        // Missed calls have zero duration; all others last 5 to 604 seconds, so at most 00:10:04.
        const int seconds = type == kCallMissed ? 0 : static_cast<int>(5 + random() % 600);
        std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
        during = buffer;

        // Mobile numbers, landlines with an area code, some withheld.
        const auto number = [&] {
            // Gives 65 % eleven-digit numbers starting 13 to 18, 30 % an area code followed by
            // eight digits, and 5 % empty.
            const unsigned kind = static_cast<unsigned>(random() % 100);
            if (kind < 65) {
                std::snprintf(buffer, sizeof buffer, "1%d%09llu",
                              3 + static_cast<int>(random() % 6),
                              static_cast<unsigned long long>(random() % 1000000000ULL));
            } else if (kind < 95) {
                static const char *const areas[] = {"010", "021", "020", "0755", "0571", "028"};
                std::snprintf(buffer, sizeof buffer, "%s%08llu", areas[random() % 6],
                              static_cast<unsigned long long>(random() % 100000000ULL));
            } else {
                buffer[0] = '\0';
            }
            return std::string(buffer);
        };
        // Outbound calls put the number in the dtmf column and leave the caller empty; the other
        // types do the reverse. number() draws from the generator only when it is called, so the
        // draw sequence depends on the call type.
        caller = type == kCallOutbound ? std::string() : number();
        dtmf = type == kCallOutbound ? number() : std::string();
        // Builds the recording path from the day's folder, the channel, the time and the row
        // index; missed calls get no extension.
        std::snprintf(buffer, sizeof buffer, "%s\\%03d_%02d%02d%02d_%lld%s", folder, chan,
                      second / 3600, second / 60 % 60, second % 60, static_cast<long long>(i),
                      type == kCallMissed ? "" : ".wav");
        wave = buffer;
        note.clear();
        if (random() % 20 == 0) {
            note = kNotes[random() % kNotes.size()];
            if (random() % 2 == 0)
                note += " 单号" + std::to_string(100000 + random() % 900000);
        }
        // Writes the sequence number as yyMMddhhmmss, then a counter from 0001 to 9999 that cycles
        // with the row index.
        std::snprintf(buffer, sizeof buffer, "%s%02d%02d%02d-%04lld", seqDay, second / 3600,
                      second / 60 % 60, second % 60, static_cast<long long>(i % 9999 + 1));
        seq = buffer;

        sqlite3_stmt *s = insert.stmt;
        const auto text = [s](int column, const std::string &value) {
            sqlite3_bind_text(s, column, value.data(), static_cast<int>(value.size()),
                              SQLITE_STATIC);
        };
        text(1, lineId);
        sqlite3_bind_int(s, 2, chan);
        text(3, agentId);
        text(4, agentName);
        text(5, date);
        text(6, time);
        text(7, during);
        text(8, caller);
        text(9, dtmf);
        text(10, wave);
        text(11, note);
        sqlite3_bind_int(s, 12, type);
        // Outbound rows get 0 here and in column 18, while the other types get random values.
        sqlite3_bind_int(s, 13, type == kCallOutbound ? 0 : static_cast<int>(1 + random() % 5));
        sqlite3_bind_int(s, 14, random() % 50 == 0 ? 1 : 0);
        sqlite3_bind_int(s, 15, 0);
        text(16, seq);
        sqlite3_bind_int(s, 17, 1);
        sqlite3_bind_int(s, 18, type == kCallOutbound ? 0 : static_cast<int>(random() % 20));
        sqlite3_bind_double(s, 19, 0);
        sqlite3_bind_int(s, 20, 0);
        sqlite3_bind_double(s, 21, 0);
        if (sqlite3_step(s) != SQLITE_DONE) {
            std::fprintf(stderr, "insert: %s\n", sqlite3_errmsg(db));
            return false;
        }
        sqlite3_reset(s);
        // Commits every 500,000 rows and opens a new transaction, which bounds how much work a
        // single transaction holds.
        if (i % 500000 == 499999 && (!run(db, "commit") || !run(db, "begin")))
            return false;
    }
    if (!run(db, "commit"))
        return false;
    std::fprintf(stderr, "filled %lld records in %.1f s\n", static_cast<long long>(records),
                 static_cast<double>(clock.elapsed()) / 1000.0);
    return true;
}

FilledCallLogs filledCallLogs(const QString &dir, std::int64_t records)
{
    // The file names carry the record count, so runs with different counts keep separate files.
    FilledCallLogs files{dir + QStringLiteral("/bench_%1_plain.dat").arg(records),
                         dir + QStringLiteral("/bench_%1_indexed.dat").arg(records)};
    if (!QFileInfo::exists(files.plain)) {
        std::fprintf(stderr, "filling %lld records...\n", static_cast<long long>(records));
        // The file is built under a temporary name and renamed only after a complete fill, so an
        // interrupted run leaves nothing that passes the exists check. Any leftover temporary file
        // is removed first.
        const QString building = files.plain + QStringLiteral(".building");
        QFile::remove(building);
        if (!fillCallLog(building, records) || !QFile::rename(building, files.plain))
            return {};
    }
    if (!QFileInfo::exists(files.indexed)) {
        std::fprintf(stderr, "indexing a copy...\n");
        const QString building = files.indexed + QStringLiteral(".building");
        QFile::remove(building);
        // The indexed file starts as a copy, and the plain file stays unindexed.
        if (!QFile::copy(files.plain, building))
            return {};
        QElapsedTimer clock;
        clock.start();
        {
            // The connection is scoped so it closes before the file is renamed.
            DbConnection connection(building, DbMode::Exchange, false);
            if (!connection.isOpen())
                return {};
            connection.ensureIndexes();
            std::fprintf(stderr, "indexes: %.1f s\n", static_cast<double>(clock.restart()) / 1e3);
            QSqlDatabase db = connection.database();
            if (!ensureTextIndex(db))
                return {};
            std::fprintf(stderr, "text index: %.1f s\n",
                         static_cast<double>(clock.restart()) / 1e3);
            // Refreshes the statistics the query planner uses; the result of this query is not
            // checked.
            QSqlQuery(db).exec(QStringLiteral("analyze"));
        }
        if (!QFile::rename(building, files.indexed))
            return {};
    }
    return files;
}

} // namespace ls::bench
