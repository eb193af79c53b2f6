// Call log store benchmark: the typical searches on a large call log, each beside
// the same statement on a copy without indexes, and a backup of many records with
// small recordings.
//
//   store_bench [--records=N] [--backup-records=M] [--work-dir=DIR] [benchmark flags]
//
// N defaults to 1,000,000 (use 10000000 for the 10-million figure), M to 100,000.
// The filled call logs are kept in DIR (default: the system's temporary folder)
// and reused by later runs with the same N.
#include "store/call_log_search.h"
#include "store/call_log_sql.h"
#include "store/call_log_store.h"
#include "store/database.h"
#include "store/transfers.h"

#include "config/language_table.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>

using namespace ls;

namespace {

constexpr int kDays = 730; // records spread over two years up to today
constexpr int kPageRows = 200;

const char *const kSurnames[] = {"王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周"};
const char *const kGiven[] = {"伟", "芳", "娜", "敏", "静", "丽", "强", "磊",   "军", "洋",
                              "勇", "艳", "杰", "娟", "涛", "明", "超", "秀英", "霞", "平"};
const char *const kNotes[] = {"客户要求回访", "投诉处理中", "报价已发送", "预约上门",
                              "已转技术部",   "重要客户",   "退货申请",   "发票问题"};

QString agentName(int agent)
{
    return QString::fromUtf8(kSurnames[agent % 10]) + QString::fromUtf8(kGiven[agent / 10 % 20]);
}

QDate today()
{
    return QDate::currentDate();
}

// Fills a call log with `n` records over kDays days in ID (time) order.
void fill(const QString &path, qint64 n)
{
    std::mt19937 random(42);
    DbConnection connection(path, DbMode::Exchange, true);
    QSqlDatabase db = connection.database();
    QSqlQuery pragma(db);
    pragma.exec(QStringLiteral("pragma synchronous=OFF"));
    const QDate first = today().addDays(-(kDays - 1));
    const qint64 perDay = std::max<qint64>(1, n / kDays);
    db.transaction();
    QSqlQuery insert(db);
    insert.prepare(QString(sql::kInsert));
    for (qint64 i = 0; i < n; ++i) {
        const QDate day = first.addDays(std::min<qint64>(kDays - 1, i / perDay));
        const int second = static_cast<int>((i % perDay) * 86400 / perDay);
        const int chan = static_cast<int>(random() % 240) + 1;
        const int agent = static_cast<int>(random() % 200);
        const int type = static_cast<int>(random() % 10) < 5 ? kCallInbound
                         : random() % 10 < 8                 ? kCallOutbound
                                                             : kCallMissed;
        ACallLogInfo r;
        r.LineID = QStringLiteral("线路%1").arg(chan);
        r.Chan = chan;
        r.AgentID = QStringLiteral("%1").arg(1000 + agent);
        r.AgentName = agentName(agent);
        r.StartDate = day.toString(QStringLiteral("yyyy-MM-dd"));
        r.StartTime = QStringLiteral("%1:%2:%3")
                          .arg(second / 3600, 2, 10, QLatin1Char('0'))
                          .arg(second / 60 % 60, 2, 10, QLatin1Char('0'))
                          .arg(second % 60, 2, 10, QLatin1Char('0'));
        r.DuringTime = type == kCallMissed ? QStringLiteral("00:00:00")
                                           : secondsAsDuration(static_cast<int>(random() % 900));
        r.CallerID = QStringLiteral("1%1").arg(random() % 10000000000ULL, 10, 10, QLatin1Char('0'));
        r.DTMF =
            type == kCallOutbound ? QStringLiteral("0%1").arg(random() % 100000000) : QString();
        r.WaveFilePath = type == kCallMissed ? QStringLiteral("%1_%2").arg(chan).arg(i)
                                             : day.toString(QStringLiteral("yyyyMMdd")) +
                                                   QStringLiteral("\\%1_%2.wav").arg(chan).arg(i);
        r.CallType = type;
        r.Rings = type == kCallOutbound ? 0 : static_cast<int>(random() % 6);
        r.CNote = random() % 20 == 0 ? QString::fromUtf8(kNotes[random() % 8]) : QString();
        r.SeqID = day.toString(QStringLiteral("yyMMdd")) +
                  QString(r.StartTime).remove(QLatin1Char(':')) +
                  QStringLiteral("-%1").arg(i % 9999 + 1, 4, 10, QLatin1Char('0'));
        store_detail::bindInsertValues(insert, r);
        if (!insert.exec())
            std::fprintf(stderr, "insert failed: %s\n", qPrintable(insert.lastError().text()));
        if (i % 100000 == 99999) {
            db.commit();
            db.transaction();
        }
    }
    if (!db.commit())
        std::fprintf(stderr, "commit failed: %s\n", qPrintable(db.lastError().text()));
}

struct Files {
    QString indexed;
    QString plain;
};

Files prepare(const QString &dir, qint64 n)
{
    Files files{dir + QStringLiteral("/bench_%1_indexed.dat").arg(n),
                dir + QStringLiteral("/bench_%1_plain.dat").arg(n)};
    if (!QFileInfo::exists(files.plain)) {
        std::fprintf(stderr, "filling %lld records...\n", static_cast<long long>(n));
        const QString building = files.plain + QStringLiteral(".building");
        QFile::remove(building);
        fill(building, n);
        QFile::rename(building, files.plain);
    }
    if (!QFileInfo::exists(files.indexed)) {
        std::fprintf(stderr, "indexing a copy...\n");
        const QString building = files.indexed + QStringLiteral(".building");
        QFile::remove(building);
        QFile::copy(files.plain, building);
        {
            DbConnection connection(building, DbMode::Exchange, false);
            QSqlQuery query(connection.database());
            query.exec(QString(sql::kCreateIndexDate));
            query.exec(QString(sql::kCreateIndexFile));
            query.exec(QStringLiteral("analyze"));
        }
        QFile::rename(building, files.indexed);
    }
    return files;
}

struct TypicalSearch {
    const char *name;
    std::function<SearchQuery()> make;
};

SearchQuery range(QDate from, QDate to)
{
    SearchQuery q;
    q.fromDate = from.toString(QStringLiteral("yyyy-MM-dd"));
    q.toDate = to.toString(QStringLiteral("yyyy-MM-dd"));
    return q;
}

// The sequence number's date and time part of a record three days ago.
QString sampleSeqId(qint64 records)
{
    const qint64 perDay = std::max<qint64>(1, records / kDays);
    const qint64 k = perDay / 2;
    const int second = static_cast<int>(k * 86400 / perDay);
    return today().addDays(-3).toString(QStringLiteral("yyMMdd")) +
           QStringLiteral("%1%2%3")
               .arg(second / 3600, 2, 10, QLatin1Char('0'))
               .arg(second / 60 % 60, 2, 10, QLatin1Char('0'))
               .arg(second % 60, 2, 10, QLatin1Char('0'));
}

std::vector<TypicalSearch> typicalSearches(const QString &seq)
{
    return {
        {"today", [] { return range(today(), today()); }},
        {"month_caller",
         [] {
             const auto [from, to] = presetRange(DatePreset::ThisMonth, today());
             SearchQuery q = range(from, to);
             q.callerId = QStringLiteral("1380");
             return q;
         }},
        {"year_note",
         [] {
             const auto [from, to] = presetRange(DatePreset::ThisYear, today());
             SearchQuery q = range(from, to);
             q.note = QStringLiteral("回访");
             return q;
         }},
        {"year_agent",
         [] {
             const auto [from, to] = presetRange(DatePreset::ThisYear, today());
             SearchQuery q = range(from, to);
             q.agentName = agentName(17);
             return q;
         }},
        {"year_seq",
         [seq] {
             const auto [from, to] = presetRange(DatePreset::ThisYear, today());
             SearchQuery q = range(from, to);
             q.seqId = seq;
             return q;
         }},
    };
}

void registerSearches(const Files &files, qint64 records)
{
    for (const TypicalSearch &search : typicalSearches(sampleSeqId(records))) {
        for (const auto &[label, path] :
             {std::pair{"indexed", files.indexed}, std::pair{"no_index", files.plain}}) {
            const std::string base = std::string(search.name) + "/" + label;
            const QString file = path;
            const auto make = search.make;
            benchmark::RegisterBenchmark((base + "/first_page").c_str(),
                                         [file, make](benchmark::State &state) {
                                             std::size_t rows = 0;
                                             for (auto _ : state) {
                                                 CallLogSearch search(file, make());
                                                 std::vector<ACallLogInfo> page;
                                                 search.nextPage(kPageRows, &page);
                                                 rows = page.size();
                                             }
                                             state.counters["rows"] = static_cast<double>(rows);
                                         })
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.5);
            benchmark::RegisterBenchmark(
                (base + "/count").c_str(),
                [file, make](benchmark::State &state) {
                    int count = 0;
                    for (auto _ : state)
                        count = CallLogSearch(file, make()).count().value_or(-1);
                    state.counters["rows"] = count;
                })
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.5);
        }
    }
}

class NoProgress : public ProgressReporter {
public:
    void progress(const QString &, int) override {}
};

void registerBackup(const QString &dir, int records)
{
    benchmark::RegisterBenchmark(
        ("backup/" + std::to_string(records)).c_str(),
        [dir, records](benchmark::State &state) {
            for (auto _ : state) {
                state.PauseTiming();
                const QString home = dir + QStringLiteral("/backup_home");
                QDir(home).removeRecursively();
                QDir(dir + QStringLiteral("/backup_target")).removeRecursively();
                QDir().mkpath(home + QStringLiteral("/system"));
                QDir().mkpath(dir + QStringLiteral("/backup_target"));
                CallLogStore store(home);
                fill(store.callLogPath(), records);
                const QByteArray audio(2048, 'a');
                for (const ACallLogInfo &r : [&] {
                         std::vector<ACallLogInfo> rows;
                         DbConnection c(store.callLogPath(), DbMode::Live, false);
                         QSqlQuery q(c.database());
                         q.exec(QStringLiteral("select ") + sql::kColumns +
                                QStringLiteral(" from CallLogTable where CallType <> 2"));
                         while (q.next())
                             rows.push_back(store_detail::recordFromRow(q, false));
                         return rows;
                     }()) {
                    const QString file =
                        home + QStringLiteral("/data/") +
                        QString(r.WaveFilePath).replace(QLatin1Char('\\'), QLatin1Char('/'));
                    QDir().mkpath(QFileInfo(file).path());
                    QFile f(file);
                    f.open(QIODevice::WriteOnly);
                    f.write(audio);
                }
                NoProgress progress;
                state.ResumeTiming();
                const BackupResult result =
                    runBackup(store, dir + QStringLiteral("/backup_target"), progress);
                state.counters["backed_up"] = result.recordsBackedUp;
            }
        })
        ->Unit(benchmark::kSecond)
        ->Iterations(1);
}

} // namespace

int main(int argc, char **argv)
{
    qint64 records = 1000000;
    int backupRecords = 100000;
    QString dir = QDir::tempPath();
    std::vector<char *> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--records=", 10) == 0)
            records = std::atoll(argv[i] + 10);
        else if (std::strncmp(argv[i], "--backup-records=", 17) == 0)
            backupRecords = std::atoi(argv[i] + 17);
        else if (std::strncmp(argv[i], "--work-dir=", 11) == 0)
            dir = QString::fromLocal8Bit(argv[i] + 11);
        else
            rest.push_back(argv[i]);
    }
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    RestoreLanguageDefaults();
    const Files files = prepare(dir, records);
    registerSearches(files, records);
    if (backupRecords > 0)
        registerBackup(dir, backupRecords);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
