// The search's text index: the same rows and counts as the plain statement, kept
// up to date by every path that writes the call log, absent from exported
// copies, and not needed for a search.
#include "store_test_support.h"

#include "store/call_log_search.h"
#include "store/transfers.h"

#include <QSqlError>

using namespace ls;
using namespace ls::test;

namespace {

// Reporter that drops every report, for the import, export and backup calls whose progress these
// tests don't check.
class NoProgress : public ProgressReporter {
public:
    void progress(const QString &, int) override {}
};

// Query for 2024-05-06 alone, the date makeRecord and add use by default, so the one record added
// for the day before stays out of every count.
SearchQuery today()
{
    SearchQuery q;
    q.fromDate = q.toDate = QStringLiteral("2024-05-06");
    return q;
}

// What a search gave: the IDs from every page in order, and the total count. The count starts at
// -1, so an empty count() can't pass for a real one; the defaulted == demands the same rows in the
// same order as well as the same count.
struct Found {
    std::vector<int> ids;
    int count = -1;
    bool operator==(const Found &) const = default;
};

// Every page (small ones, so paging is crossed) and the count.
Found search(const QString &path, const SearchQuery &q)
{
    Found found;
    // rows is read only after the loop, so the expected ID lists depend on nextPage adding each
    // page of two to it rather than replacing it.
    CallLogSearch s(path, q);
    std::vector<ACallLogInfo> rows;
    while (!s.atEnd()) {
        // A failed page is reported and ends the loop, so a broken search fails the test instead
        // of looping forever.
        if (!s.nextPage(2, &rows)) {
            ADD_FAILURE() << "page failed";
            break;
        }
    }
    for (const ACallLogInfo &r : rows)
        found.ids.push_back(r.ID);
    found.count = s.count().value_or(-1);
    return found;
}

// Whether the query's statement goes through the text index on that file.
bool usesIndex(const QString &path, const SearchQuery &q)
{
    DbConnection connection(path, DbMode::ReadOnly, false);
    QSqlDatabase db = connection.database();
    // With no index use reported, the statement can only be the plain one.
    const std::optional<TextIndexUse> use = textIndexUse(db, q);
    if (!use)
        return false;
    // Any of four pieces counts as the index shaping the statement: the CallLogText table itself,
    // an AgentName in list, the always-false 1 = 0, or the CNote <> '' test. A statement with none
    // of them counts as the plain LIKE one.
    const QString text = buildSearchStatement(q, true, *use).text;
    return text.contains(QLatin1String("CallLogText")) ||
           text.contains(QLatin1String("AgentName in")) || text.contains(QLatin1String("1 = 0")) ||
           text.contains(QLatin1String("CNote <> ''"));
}

bool textIndexOn(const QString &path)
{
    DbConnection connection(path, DbMode::ReadOnly, false);
    // A file that can't be opened also counts as having no index.
    return connection.isOpen() && hasTextIndex(connection.database());
}

// The rows the index itself names for a query of its own language (no LIKE
// behind it, so a stale entry shows).
std::vector<int> indexHits(const QString &path, const QString &match)
{
    std::vector<int> ids;
    DbConnection connection(path, DbMode::ReadOnly, false);
    QSqlQuery query(connection.database());
    // The match text is bound, not spliced, so its quotes and column filters such as CNote :
    // "first" reach the index's own query language unchanged.
    query.prepare(
        QStringLiteral("select rowid from CallLogText where CallLogText match ? order by rowid"));
    query.addBindValue(match);
    EXPECT_TRUE(query.exec()) << query.lastError().text().toStdString();
    while (query.next())
        ids.push_back(query.value(0).toInt());
    return ids;
}

QStringList agentNamesTable(const QString &path)
{
    QStringList names;
    DbConnection connection(path, DbMode::ReadOnly, false);
    QSqlQuery query(connection.database());
    // The exec result is not checked, so a file without the names table gives an empty list.
    query.exec(QStringLiteral("select AgentName from CallLogAgentNames order by AgentName"));
    while (query.next())
        names << query.value(0).toString();
    return names;
}

} // namespace

// Fixture that adds records through the store. add returns its running count as the record's ID,
// which holds because each test starts from an empty call log whose IDs run 1, 2, 3; the wave
// names f1, f2 and so on follow the same count.
class StoreTextIndex : public StoreFixture {
protected:
    // Adds a record of today with the five searched texts.
    int add(const QString &caller, const QString &dialed, const QString &note, const QString &agent,
            const QString &seq, const QString &date = QStringLiteral("2024-05-06"))
    {
        ACallLogInfo r = makeRecord(QStringLiteral("f%1").arg(++added_), kCallInbound, 1, date);
        r.CallerID = caller;
        r.DTMF = dialed;
        r.CNote = note;
        r.AgentName = agent;
        r.SeqID = seq;
        EXPECT_EQ(store_->InsertCallLog(r), 0);
        return added_;
    }

    int added_ = 0;
};

TEST_F(StoreTextIndex, SameRowsAndCountsWithAndWithoutTheIndex)
{
    // Converts UTF-8 literals, since the texts below mix CJK, accented capitals and an emoji
    // outside the basic plane.
    const auto s = [](const char *text) { return QString::fromUtf8(text); };
    // Today's eight records carry the traps the cases probe: LIKE's wildcards % and _ as data,
    // quotes, a backslash, case pairs in ASCII and beyond it, an emoji, runs of spaces, a tab and
    // a 255-digit sequence number.
    add(s("13800138000"), s("8001"), s("客户要求回访"), s("王伟"), s("261209100000-0001"));
    add(s("0755-83210000"), s(""), s("要求回访 单号123"), s("王伟东"), s("261209100001-0002"));
    add(s(""), s("95588"), s(""), s("Mary Smith"), s("SZ01-261209100002-0003"));
    add(s("100%"), s("a_b"), s("O'Brien said \"yes\""), s("MARY SMITH"), s("x"));
    add(s("1000"), s("axb"), s("OBrien said yes"), s("mary smith "), s("back\\slash"));
    add(s("ÄBCDEF"), s("äbcdef"), s("Ärger mit der Rechnung"), s("Émile Zola"), s("ÉMILE"));
    add(s("😀ab😀"), s("ab"), s("回访"), s("张"), s("😀ab"));
    add(s("  spaced  out  "), s("tab\there"), s(""), s("李娜"), QString(255, QLatin1Char('9')));
    // The first record's texts again, dated the day before: today the note 回访 finds only the
    // first, second and seventh records, so 3 rather than 4.
    add(s("13800138000"), s("8001"), s("回访 yesterday"), s("王伟"), s("261208100000-0009"),
        s("2024-05-05"));
    {
        // A row from an imported file may hold NULLs where the recorder writes texts.
        DbConnection connection(livePath(), DbMode::Live, false);
        // This insert goes straight to the table and leaves caller, dialed, note and sequence
        // NULL. It is the one row the empty dialed case leaves out, and the third match for the
        // agent 王伟.
        QSqlQuery insert(connection.database());
        ASSERT_TRUE(insert.exec(
            QStringLiteral("insert into CallLogTable (StartDate,StartTime,WaveFilePath,AgentName) "
                           "values ('2024-05-06','11:00:00','null row','王伟')")))
            << insert.lastError().text().toStdString();
    }
    // The same file without the index: an exported copy.
    const QString plain = homePath(QStringLiteral("plain.dat"));
    // Both files then hold the same ten rows, so each case compares the index path with the plain
    // statement on the same data.
    ASSERT_TRUE(copyDatabaseTo(livePath(), plain));
    ASSERT_TRUE(textIndexOn(livePath()));
    ASSERT_FALSE(textIndexOn(plain));

    using Option = std::optional<QString> SearchQuery::*;
    struct Case {
        Option option;
        const char *text;
        int rows; // today, as LIKE finds them
    };
    // Some expectations traced: "%" finds only 100%, and "_b" finds a_b but not axb, so the
    // wildcards match as plain characters. " 1380 " still finds 13800138000, so the ends are
    // trimmed, while "d  o" keeps its inner double space.
    const Case cases[] = {
        {&SearchQuery::callerId, "138", 1},
        {&SearchQuery::callerId, " 1380 ", 1},
        {&SearchQuery::callerId, "0755-8321", 1},
        {&SearchQuery::callerId, "100%", 1},
        {&SearchQuery::callerId, "0%", 1},
        {&SearchQuery::callerId, "%", 1},
        {&SearchQuery::callerId, "ÄBC", 1},
        {&SearchQuery::callerId, "äbc", 0}, // LIKE folds ASCII only
        {&SearchQuery::callerId, "bcd", 1},
        {&SearchQuery::callerId, "😀ab", 1},
        {&SearchQuery::callerId, "d  o", 1},
        {&SearchQuery::dialed, "a_b", 1},
        {&SearchQuery::dialed, "_b", 1},
        {&SearchQuery::dialed, "ÄBCD", 0},
        {&SearchQuery::dialed, "b\th", 1},
        {&SearchQuery::dialed, "", 8}, // every row of today but the NULL one
        {&SearchQuery::note, "回访", 3},
        {&SearchQuery::note, "要求回访", 2},
        {&SearchQuery::note, "\"yes\"", 1},
        {&SearchQuery::note, "o'brien", 1},
        {&SearchQuery::note, "ärger", 0},
        {&SearchQuery::note, "Ärger", 1},
        {&SearchQuery::note, "RECHNUNG", 1},
        {&SearchQuery::agentName, "王伟", 3},
        {&SearchQuery::agentName, "伟", 3},
        {&SearchQuery::agentName, "smith", 3},
        {&SearchQuery::agentName, "MARY SMITH", 3},
        {&SearchQuery::agentName, "émile", 0},
        {&SearchQuery::agentName, "Émile", 1},
        {&SearchQuery::agentName, "nobody", 0},
        {&SearchQuery::agentName, "%", 0},
        {&SearchQuery::seqId, "261209", 3},
        {&SearchQuery::seqId, "sz01", 1},
        {&SearchQuery::seqId, "\\slash", 1},
        {&SearchQuery::seqId, "émile", 0},
        {&SearchQuery::seqId, "999999999", 1},
        {&SearchQuery::seqId, "😀a", 1},
    };
    // Counts the cases whose live search goes through the index; the plain copy must never use it.
    int indexed = 0;
    for (const Case &c : cases) {
        SearchQuery q = today();
        q.*(c.option) = QString::fromUtf8(c.text);
        const Found withIndex = search(livePath(), q);
        const Found without = search(plain, q);
        EXPECT_EQ(withIndex, without) << c.text;
        EXPECT_EQ(withIndex.count, c.rows) << c.text;
        EXPECT_EQ(int(withIndex.ids.size()), c.rows) << c.text;
        EXPECT_FALSE(usesIndex(plain, q));
        // Of the 37 cases, five are left to the plain statement: the short texts 0%, %, _b, the
        // empty one and 😀a, whose emoji counts as one character. That leaves 32.
        indexed += usesIndex(livePath(), q) ? 1 : 0;
    }
    // Every text of three or more characters, every agent text, the short note.
    EXPECT_EQ(indexed, 32);

    // Several options at once, the list filter and the call types beside them.
    SearchQuery q = today();
    // Only the first record meets all of these: caller 138, note 回访, an agent containing 王, a
    // sequence containing 0000- and an inbound call. The record with the same texts is dated the
    // day before, hence the count of 1.
    q.callerId = s("138");
    q.note = s("回访");
    q.agentName = s("王");
    q.seqId = s("0000-");
    q.inbound = true;
    q.listItems = {s("1"), s("2")};
    q.checkedItems = {s("1")};
    EXPECT_TRUE(usesIndex(livePath(), q));
    EXPECT_EQ(search(livePath(), q), search(plain, q));
    EXPECT_EQ(search(livePath(), q).count, 1);
}

TEST_F(StoreTextIndex, FollowsEveryChangeOfTheCallLog)
{
    const int first = add(QStringLiteral("5550001"), {}, QStringLiteral("first words"),
                          QStringLiteral("Zhang San"), QStringLiteral("seq-aaa"));
    const int second = add(QStringLiteral("5550002"), {}, {}, QStringLiteral("Li Si"), {});
    // A column filter in the index's own syntax, so only the note column is searched.
    EXPECT_EQ(indexHits(livePath(), QStringLiteral("CNote : \"first\"")),
              (std::vector<int>{first}));

    // The old word must leave the index, and the new one must enter it under the same rowid.
    ASSERT_TRUE(store_->SetCallLogNote(first, QStringLiteral("other words")));
    EXPECT_TRUE(indexHits(livePath(), QStringLiteral("CNote : \"first\"")).empty());
    EXPECT_EQ(indexHits(livePath(), QStringLiteral("CNote : \"other\"")),
              (std::vector<int>{first}));

    // A copy saved over the record by its file changes its texts.
    ACallLogInfo changed = makeRecord(QStringLiteral("f2"));
    // f2 is the wave name add gave the second record, so this save lands on ID second.
    changed.CallerID = QStringLiteral("5559999");
    changed.AgentName = QStringLiteral("Wang Wu");
    ASSERT_EQ(store_->SaveCallLog(changed, livePath()), 0);
    EXPECT_TRUE(indexHits(livePath(), QStringLiteral("CallerID : \"5550002\"")).empty());
    EXPECT_EQ(indexHits(livePath(), QStringLiteral("CallerID : \"5559999\"")),
              (std::vector<int>{second}));
    SearchQuery byAgent = today();
    byAgent.agentName = QStringLiteral("wang");
    EXPECT_EQ(search(livePath(), byAgent).ids, (std::vector<int>{second}));

    // Flags leave the index alone; deletes take the rows out.
    ASSERT_TRUE(store_->SetCallLogFlag(FlagScope::AllRecords, 0, CallLogFlag::Lock, 0));
    EXPECT_EQ(indexHits(livePath(), QStringLiteral("CallerID : \"555\"")),
              (std::vector<int>{first, second}));
    ASSERT_TRUE(store_->DeleteCallLog(first));
    int deleted = 0;
    // With first gone, the oldest record left is second, so after this no row with a 555 caller
    // remains.
    store_->DeleteOldestRecords(1, deleted);
    EXPECT_EQ(deleted, 1);
    EXPECT_TRUE(indexHits(livePath(), QStringLiteral("CallerID : \"555\"")).empty());

    // Imported records and records that waited in the pending file.
    const QString source = homePath(QStringLiteral("import.dat"));
    // The record goes into a separate file first; importRecords then copies it into the live call
    // log, the one whose index is checked here.
    ACallLogInfo imported = makeRecord(QStringLiteral("20240506\\imported.wav"));
    imported.CNote = QStringLiteral("from elsewhere");
    ASSERT_EQ(store_->InsertCallLog(imported, source), 0);
    NoProgress progress;
    ASSERT_EQ(importRecords(*store_, source, progress).imported, 1);
    SearchQuery byNote = today();
    byNote.note = QStringLiteral("ELSEWHERE");
    EXPECT_EQ(search(livePath(), byNote).count, 1);
    EXPECT_TRUE(usesIndex(livePath(), byNote));

    // The daily compaction keeps the index and drops names no row has any more.
    EXPECT_EQ(agentNamesTable(livePath()),
              (QStringList{QStringLiteral("Agent 1"), QStringLiteral("Li Si"),
                           QStringLiteral("Wang Wu"), QStringLiteral("Zhang San")}));
    ASSERT_TRUE(compactCallLog(livePath()));
    EXPECT_EQ(agentNamesTable(livePath()), (QStringList{QStringLiteral("Agent 1")}));
    EXPECT_EQ(search(livePath(), byNote).count, 1);
}

TEST_F(StoreTextIndex, OldFilesAreSearchedAndGainTheIndexAtCompaction)
{
    // A call log made before the index existed.
    ASSERT_TRUE(CreateCallLogDatabase(livePath()));
    for (int i = 0; i < 3; ++i)
        add(QStringLiteral("1380013800%1").arg(i), {}, {}, QStringLiteral("王伟"), {});
    ASSERT_FALSE(textIndexOn(livePath()));
    SearchQuery q = today();
    // 800138 occurs inside all three callers, so the count is 3 both before and after compaction.
    q.callerId = QStringLiteral("800138");
    q.agentName = QStringLiteral("王伟");
    const Found before = search(livePath(), q);
    EXPECT_EQ(before.count, 3);
    EXPECT_FALSE(usesIndex(livePath(), q));

    ASSERT_TRUE(compactCallLog(livePath()));
    ASSERT_TRUE(textIndexOn(livePath()));
    EXPECT_TRUE(usesIndex(livePath(), q));
    EXPECT_EQ(search(livePath(), q), before);

    // Exported and backed-up call logs hold the table without the index.
    NoProgress progress;
    const QString exported = homePath(QStringLiteral("export.dat"));
    ASSERT_EQ(
        exportAllRecords(*store_, exported, false, defaultTextExportColumns(), progress).status,
        TransferStatus::Done);
    EXPECT_FALSE(textIndexOn(exported));
    EXPECT_EQ(readAll(exported).size(), 3u);
    {
        DbConnection connection(exported, DbMode::ReadOnly, false);
        QSqlQuery query(connection.database());
        // integrity_check answers ok for a sound file, and journal_mode delete means the copy
        // works without a write-ahead log file beside it.
        for (const auto &[pragma, expected] : {std::pair{"pragma integrity_check", "ok"},
                                               std::pair{"pragma journal_mode", "delete"}}) {
            ASSERT_TRUE(query.exec(QLatin1String(pragma)) && query.next());
            EXPECT_EQ(query.value(0).toString(), QLatin1String(expected)) << pragma;
        }
    }
    EXPECT_EQ(search(exported, q), before);
    {
        DbConnection connection(exported, DbMode::ReadOnly, false);
        QSqlQuery query(connection.database());
        // Names starting with sqlite_ are SQLite's own tables; the expected list holds neither
        // CallLogText nor CallLogAgentNames.
        ASSERT_TRUE(query.exec(QStringLiteral("select name from sqlite_master where "
                                              "name not like 'sqlite_%' order by name")));
        QStringList names;
        while (query.next())
            names << query.value(0).toString();
        EXPECT_EQ(names, (QStringList{QStringLiteral("CallLogDate"), QStringLiteral("CallLogFile"),
                                      QStringLiteral("CallLogTable")}));
    }
    // The copy goes on counting IDs where the call log stands, past deleted rows.
    ASSERT_TRUE(store_->DeleteCallLog(3));
    const QString second = homePath(QStringLiteral("export2.dat"));
    ASSERT_TRUE(copyDatabaseTo(livePath(), second));
    ASSERT_FALSE(copyDatabaseTo(livePath(), second)); // never over an existing file
    EXPECT_EQ(readAll(second).size(), 2u);
    // The copy keeps rows 1 and 2, yet the new row gets 4, not 3.
    ASSERT_EQ(store_->InsertCallLog(makeRecord(QStringLiteral("later")), second), 0);
    EXPECT_EQ(readAll(second).back().ID, 4);

    const QString backup = homePath(QStringLiteral("backup"));
    ASSERT_TRUE(QDir().mkpath(backup));
    EXPECT_TRUE(runBackup(*store_, backup, progress).started);
    const QString backupLog = backup + QStringLiteral("/System/CallLog.dat");
    EXPECT_EQ(readAll(backupLog).size(), 2u);
    EXPECT_FALSE(textIndexOn(backupLog));
}

TEST_F(StoreTextIndex, ManyMatchingAgentNamesReadTheRows)
{
    // Every name contains agent, and there are six more of them than sql::kMaxAgentNames.
    for (int i = 0; i < sql::kMaxAgentNames + 6; ++i)
        add({}, {}, {}, QStringLiteral("Agent %1").arg(i), {});
    SearchQuery q = today();
    q.agentName = QStringLiteral("agent");
    {
        DbConnection connection(livePath(), DbMode::ReadOnly, false);
        QSqlDatabase db = connection.database();
        const std::optional<TextIndexUse> use = textIndexUse(db, q);
        ASSERT_TRUE(use.has_value());
        EXPECT_TRUE(use->available);
        // The index is available, but with no name list the statement can't narrow by names, and
        // the count must still cover every record.
        EXPECT_FALSE(use->agentNames.has_value());
    }
    EXPECT_EQ(search(livePath(), q).count, sql::kMaxAgentNames + 6);
    q.agentName = QStringLiteral("agent 7");
    EXPECT_EQ(search(livePath(), q).count, 1);
}
