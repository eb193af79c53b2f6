/*
 * Tests CallLogSearch against a call log filled with six records around 2024-05-06, whose wave
 * paths are single letters. Each query is paged to its end, and the concatenated letters give both
 * which records matched and their order. The number of rows must equal the count the search
 * reports. Also covers a missing log file, the distinct channel and line lists, date presets, and
 * duration formatting.
 */
#include "store_test_support.h"

#include "store/call_log_search.h"

using namespace ls;
using namespace ls::test;

namespace {

QStringList channelItems(int n)
{
    QStringList items;
    for (int i = 1; i <= n; ++i)
        items << QString::number(i);
    return items;
}

} // namespace

// The fixture inserts, in this order, four records on 2024-05-06 (at the first and last second of
// the day among them), then one on the next day and one on the day before.
class StoreSearch : public StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        struct Row {
            const char *wave;
            int chan;
            const char *date;
            const char *time;
            int type;
            const char *during;
            int rings;
            const char *line;
        };
        // Today is 2024-05-06.
        const Row rows[] = {
            {"a", 1, "2024-05-06", "00:00:00", kCallInbound, "00:00:10", 2, "前台"},
            {"b", 3, "2024-05-06", "23:59:59", kCallOutbound, "00:01:00", 0, " 销售 "},
            {"c", 2, "2024-05-06", "12:00:00", kCallMissed, "00:00:00", 4, "前台"},
            {"d", 9, "2024-05-06", "08:00:00", kCallUnknown, "00:00:05", 1, ""},
            {"e", 1, "2024-05-07", "00:00:00", kCallInbound, "00:00:10", 2, "前台"},
            {"f", 1, "2024-05-05", "23:59:59", kCallInbound, "00:00:10", 2, "前台"},
        };
        // CallerID is "0755-" followed by chan*1111, so channel 3 gives "0755-3333", which the
        // caller-number case finds with "333".
        for (const Row &row : rows) {
            ACallLogInfo r =
                makeRecord(QString::fromLatin1(row.wave), row.type, row.chan,
                           QString::fromLatin1(row.date), QString::fromLatin1(row.time));
            r.DuringTime = QString::fromLatin1(row.during);
            r.Rings = row.rings;
            // Line names hold non-Latin text, so they are decoded as UTF-8; " 销售 " keeps its
            // spaces so that trimming is tested.
            r.LineID = QString::fromUtf8(row.line);
            r.CallerID = QStringLiteral("0755-%1").arg(row.chan * 1111);
            ASSERT_EQ(store_->InsertCallLog(r), 0);
        }
    }

    // The Today preset gives 2024-05-06 as both ends, which picks records a to d and leaves out e
    // and f.
    static SearchQuery today()
    {
        SearchQuery q;
        const auto [from, to] = presetRange(DatePreset::Today, QDate(2024, 5, 6));
        q.fromDate = from.toString(QStringLiteral("yyyy-MM-dd"));
        q.toDate = to.toString(QStringLiteral("yyyy-MM-dd"));
        return q;
    }

    // The stored paths found, in result order, checked against the count.
    QString found(const SearchQuery &q, int pageSize = 100)
    {
        CallLogSearch search(livePath(), q);
        std::vector<ACallLogInfo> rows;
        // nextPage adds its rows to the same vector, so after the last page it holds every match
        // in result order.
        while (!search.atEnd()) {
            EXPECT_TRUE(search.nextPage(pageSize, &rows));
        }
        QString paths;
        for (const ACallLogInfo &r : rows)
            paths += r.WaveFilePath;
        // A missing count becomes -1, which can never equal a row count and so fails.
        EXPECT_EQ(search.count().value_or(-1), int(rows.size()));
        return paths;
    }
};

TEST_F(StoreSearch, OptionsSelectTheRightRecords)
{
    struct Case {
        const char *name;
        std::function<void(SearchQuery &)> set;
        const char *expected;
    };
    // With no direction flag set, or all three set, the unknown-type record d is still listed;
    // with only inbound and outbound, c and d drop out. Duration and ring limits are inclusive (a
    // has 10 s, a has 2 rings). Contradictory ring bounds are not swapped and match nothing.
    const Case cases[] = {
        {"today includes 00:00:00 and 23:59:59", [](SearchQuery &) {}, "abcd"},
        {"all directions", [](SearchQuery &q) { q.inbound = q.outbound = q.missed = true; },
         "abcd"},
        {"inbound and outbound", [](SearchQuery &q) { q.inbound = q.outbound = true; }, "ab"},
        {"missed", [](SearchQuery &q) { q.missed = true; }, "c"},
        {"missed longer than 1 s",
         [](SearchQuery &q) {
             q.missed = true;
             q.longerThanSeconds = 1;
         },
         ""},
        {"at most 10 s", [](SearchQuery &q) { q.shorterThanSeconds = 10; }, "acd"},
        {"channels 1 and 3 of 8",
         [](SearchQuery &q) {
             // Only some channels checked filters by channel; all or none checked is no filter at
             // all, so channel 9 still appears.
             q.listItems = channelItems(8);
             q.checkedItems = {QStringLiteral("1"), QStringLiteral("3")};
         },
         "ab"},
        {"all 8 channels checked lists channel 9 too",
         [](SearchQuery &q) { q.listItems = q.checkedItems = channelItems(8); }, "abcd"},
        {"no channel checked lists all", [](SearchQuery &q) { q.listItems = channelItems(8); },
         "abcd"},
        {"line name, trimmed",
         [](SearchQuery &q) {
             // Stored " 销售 " matches the checked "销售", so line names are compared after trimming.
             q.listMode = SearchQuery::ListMode::LineName;
             q.listItems = {QStringLiteral("前台"), QStringLiteral("销售")};
             q.checkedItems = {QStringLiteral("销售")};
         },
         "b"},
        {"rings at least 3 and at most 1",
         [](SearchQuery &q) {
             q.ringsAtLeast = 3;
             q.ringsAtMost = 1;
         },
         ""},
        {"rings at least 2", [](SearchQuery &q) { q.ringsAtLeast = 2; }, "ac"},
        {"caller number anywhere", [](SearchQuery &q) { q.callerId = QStringLiteral(" 333 "); },
         "b"},
        {"checked but empty text", [](SearchQuery &q) { q.note = QString(); }, "abcd"},
        {"two days",
         [](SearchQuery &q) {
             // Endpoints are inclusive: f at 05-05 23:59:59 and e at 05-07 00:00:00 both match,
             // and they come last because they were inserted last.
             q.fromTime = QStringLiteral("23:59:59");
             q.fromDate = QStringLiteral("2024-05-05");
             q.toDate = QStringLiteral("2024-05-07");
             q.toTime = QStringLiteral("00:00:00");
         },
         "abcdef"},
    };
    for (const Case &c : cases) {
        SearchQuery q = today();
        c.set(q);
        EXPECT_EQ(found(q), QString::fromLatin1(c.expected)) << c.name;
    }
}

// g is inserted after e and f and is timed before c, yet it comes last: results follow insertion
// id, not date or time.
TEST_F(StoreSearch, PagesFollowIdOrderAcrossInterleavedDates)
{
    // A late record of the day after records of other days.
    ASSERT_EQ(
        store_->InsertCallLog(makeRecord(QStringLiteral("g"), kCallInbound, 4,
                                         QStringLiteral("2024-05-06"), QStringLiteral("10:00:00"))),
        0);
    // Page sizes 1 and 2 cross page boundaries, 5 is exactly the match count, and 100 fits
    // everything in one page.
    for (const int pageSize : {1, 2, 5, 100})
        EXPECT_EQ(found(today(), pageSize), QStringLiteral("abcdg")) << pageSize;
    SearchQuery empty = today();
    // A day with no records gives no rows and a count of 0.
    empty.fromDate = empty.toDate = QStringLiteral("2024-05-08");
    EXPECT_EQ(found(empty), QString());
}

TEST_F(StoreSearch, OddTextsMatchAsTyped)
{
    // Texts holding LIKE wildcards, quotes, SQL syntax, a backslash and non-Latin text must match
    // literally. The decoy contains "1000", "axb", "OBrien" and "backslash", which a wildcard,
    // dropped quote or eaten escape would also match.
    const QString texts[] = {
        QStringLiteral("100%"),         QStringLiteral("a_b"),
        QStringLiteral("O'Brien"),      QStringLiteral("'; DROP TABLE CallLogTable; --"),
        QStringLiteral("张三"),         QStringLiteral("back\\slash"),
        QString(300, QLatin1Char('y')),
    };
    int n = 0;
    for (const QString &text : texts) {
        ACallLogInfo r = makeRecord(QStringLiteral("odd%1").arg(n++), kCallInbound, 1,
                                    QStringLiteral("2024-05-06"));
        r.CallerID = r.DTMF = r.CNote = r.AgentName = r.SeqID = text;
        ASSERT_EQ(store_->InsertCallLog(r), 0);
    }
    // Decoys that a wildcard would also match.
    ACallLogInfo decoy = makeRecord(QStringLiteral("decoy"));
    decoy.CallerID = decoy.DTMF = decoy.CNote = decoy.AgentName = decoy.SeqID =
        QStringLiteral("1000 axb OBrien backslash");
    ASSERT_EQ(store_->InsertCallLog(decoy), 0);

    using Option = std::optional<QString> SearchQuery::*;
    // Member pointers run the same checks over all five optional text fields.
    for (const Option option : {&SearchQuery::callerId, &SearchQuery::dialed, &SearchQuery::note,
                                &SearchQuery::agentName, &SearchQuery::seqId}) {
        n = 0;
        for (const QString &text : texts) {
            SearchQuery q = today();
            // Input is cut to kMaxDtmfLength for the dialed field and to 255 otherwise; a cut run
            // of 'y' is still found inside its own 300-character record only.
            q.*option = text.left(option == &SearchQuery::dialed ? kMaxDtmfLength : 255);
            EXPECT_EQ(found(q), QStringLiteral("odd%1").arg(n++)) << text.toStdString();
        }
    }
    // 6 fixture records plus 7 odd texts plus 1 decoy gives 14 in all.
    EXPECT_EQ(store_->CountCallLogs(livePath(), true, true), 6 + int(std::size(texts)) + 1);
}

TEST_F(StoreSearch, MissingCallLogAndDistinctLists)
{
    CallLogSearch missing(homePath(QStringLiteral("system/none.dat")), today());
    EXPECT_FALSE(missing.callLogExists());
    std::vector<ACallLogInfo> rows;
    EXPECT_FALSE(missing.nextPage(10, &rows));
    EXPECT_FALSE(missing.count().has_value());
    // Searching a missing log must not create the file.
    EXPECT_FALSE(QFile::exists(homePath(QStringLiteral("system/none.dat"))));

    // Channels come back as distinct values in ascending order. Line names are trimmed, duplicates
    // are merged, and d's empty name is left out.
    EXPECT_EQ(distinctChannels(livePath()).value_or(std::vector<int>{}),
              (std::vector<int>{1, 2, 3, 9}));
    EXPECT_EQ(distinctLineNames(livePath()).value_or(QStringList{}),
              (QStringList{QStringLiteral("前台"), QStringLiteral("销售")}));
}

TEST(StoreSearchPresets, DateRanges)
{
    struct Case {
        DatePreset preset;
        QDate today;
        QDate from;
        QDate to;
    };
    // Weeks start on Monday: Sunday 2024-05-12 gives 05-06 to 05-12. 2024 is a leap year, so
    // February ends on the 29th. The first-quarter case gives its last quarter in the previous
    // year.
    const Case cases[] = {
        {DatePreset::Yesterday, QDate(2024, 3, 1), QDate(2024, 2, 29), QDate(2024, 2, 29)},
        {DatePreset::ThisWeek, QDate(2024, 5, 12), QDate(2024, 5, 6), QDate(2024, 5, 12)},
        {DatePreset::LastWeek, QDate(2024, 5, 6), QDate(2024, 4, 29), QDate(2024, 5, 5)},
        {DatePreset::ThisMonth, QDate(2024, 2, 10), QDate(2024, 2, 1), QDate(2024, 2, 29)},
        {DatePreset::LastMonth, QDate(2024, 1, 10), QDate(2023, 12, 1), QDate(2023, 12, 31)},
        {DatePreset::ThisQuarter, QDate(2024, 3, 31), QDate(2024, 1, 1), QDate(2024, 3, 31)},
        {DatePreset::ThisQuarter, QDate(2024, 12, 1), QDate(2024, 10, 1), QDate(2024, 12, 31)},
        {DatePreset::LastQuarter, QDate(2024, 2, 1), QDate(2023, 10, 1), QDate(2023, 12, 31)},
        {DatePreset::ThisYear, QDate(2024, 6, 1), QDate(2024, 1, 1), QDate(2024, 12, 31)},
        {DatePreset::LastYear, QDate(2024, 6, 1), QDate(2023, 1, 1), QDate(2023, 12, 31)},
    };
    for (const Case &c : cases) {
        const auto [from, to] = presetRange(c.preset, c.today);
        EXPECT_EQ(from, c.from) << int(c.preset);
        EXPECT_EQ(to, c.to) << int(c.preset);
    }
    // 3725 s is 1 h 2 min 5 s; one day plus one second shows as "00:00:01", so hours wrap at 24.
    EXPECT_EQ(secondsAsDuration(3725), QStringLiteral("01:02:05"));
    EXPECT_EQ(secondsAsDuration(86400 + 1), QStringLiteral("00:00:01"));
}
