// Call log store benchmark: the typical searches on a large call log, each beside
// the same statement on a copy without indexes, and a backup of many records with
// small recordings.
//
//   store_bench [--records=N] [--backup-records=M] [--work-dir=DIR] [--export]
//               [benchmark flags]
//
// N defaults to 1,000,000 (use 10000000 for the 10-million figure), M to 100,000
// (0 leaves the backup out). The filled call logs are kept in DIR (default: the
// system's temporary folder) and reused by later runs with the same N. --export
// adds the ".dat" export of the N-record call log. Every run also times single
// inserts into a live call log with and without the text index.
#include "call_log_fill.h"

#include "store/call_log_search.h"
#include "store/call_log_sql.h"
#include "store/call_log_store.h"
#include "store/database.h"
#include "store/transfers.h"

#include "config/language_table.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

using namespace ls;

namespace {

constexpr int kPageRows = 200;

// Evaluated on every call, so each query built inside a timed loop uses the current date, and a
// run that crosses midnight switches to the next day's range.
QDate today()
{
    return QDate::currentDate();
}

// One named search. The name becomes the first part of the benchmark names, and make builds a
// fresh SearchQuery each time it is called, so every iteration pays for building its query.
struct TypicalSearch {
    const char *name;
    std::function<SearchQuery()> make;
};

// Both bounds are written as yyyy-MM-dd text; equal dates, as in the "today" search, give a
// single-day range.
SearchQuery range(QDate from, QDate to)
{
    SearchQuery q;
    q.fromDate = from.toString(QStringLiteral("yyyy-MM-dd"));
    q.toDate = to.toString(QStringLiteral("yyyy-MM-dd"));
    return q;
}

// The seq argument is captured by value in the year_seq lambda, so the returned searches do not
// depend on the caller's string staying alive.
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
         [note = "要求回访"] {
             // The year_note2 search below uses a shorter note that is contained in this one, so
             // the two differ only in the length of the note text.
             const auto [from, to] = presetRange(DatePreset::ThisYear, today());
             SearchQuery q = range(from, to);
             q.note = QString::fromUtf8(note);
             return q;
         }},
        {"year_note2",
         [] {
             const auto [from, to] = presetRange(DatePreset::ThisYear, today());
             SearchQuery q = range(from, to);
             q.note = QStringLiteral("回访");
             return q;
         }},
        {"year_agent_latin",
         [] {
             const auto [from, to] = presetRange(DatePreset::ThisYear, today());
             SearchQuery q = range(from, to);
             q.agentName = QStringLiteral("smith");
             return q;
         }},
        {"year_agent",
         [] {
             const auto [from, to] = presetRange(DatePreset::ThisYear, today());
             SearchQuery q = range(from, to);
             // The agent name comes from the same fill helper that writes the records, so the
             // search looks for a name the filled call logs use.
             q.agentName = bench::fillAgentName(17);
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

// Registers two benchmarks per search and file: 7 searches times 2 files times 2 benchmarks gives
// 28 entries, named like "today/indexed/first_page".
void registerSearches(const bench::FilledCallLogs &files, qint64 records)
{
    for (const TypicalSearch &search : typicalSearches(bench::fillSampleSeqId(records))) {
        for (const auto &[label, path] :
             {std::pair{"indexed", files.indexed}, std::pair{"no_index", files.plain}}) {
            const std::string base = std::string(search.name) + "/" + label;
            // The lambdas run later, inside RunSpecifiedBenchmarks, after the temporary vector of
            // searches is gone, so the file path and the factory are copied into the captures.
            const QString file = path;
            const auto make = search.make;
            benchmark::RegisterBenchmark((base + "/first_page").c_str(),
                                         [file, make](benchmark::State &state) {
                                             std::size_t rows = 0;
                                             for (auto _ : state) {
                                                 // A new CallLogSearch is opened on every iteration,
                                                 // so the timing includes opening the file as well as
                                                 // fetching the first kPageRows rows.
                                                 CallLogSearch search(file, make());
                                                 std::vector<ACallLogInfo> page;
                                                 search.nextPage(kPageRows, &page);
                                                 rows = page.size();
                                             }
                                             // Reports the row count of the last iteration; all
                                             // iterations run the same query.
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

// Discards every progress message, so reporting costs nothing during the timed backup.
class NoProgress : public ProgressReporter {
public:
    void progress(const QString &, int) override {}
};

// Each iteration rebuilds the store from scratch with timing paused. Only runBackup is timed, and
// Iterations(1) keeps the costly setup to a single run.
void registerBackup(const QString &dir, int records)
{
    benchmark::RegisterBenchmark(
        ("backup/" + std::to_string(records)).c_str(),
        [dir, records](benchmark::State &state) {
            for (auto _ : state) {
                state.PauseTiming();
                const QString home = dir + QStringLiteral("/backup_home");
                // Clearing both folders first means a store or backup target left by an earlier
                // run cannot change the result.
                QDir(home).removeRecursively();
                QDir(dir + QStringLiteral("/backup_target")).removeRecursively();
                QDir().mkpath(home + QStringLiteral("/system"));
                QDir().mkpath(dir + QStringLiteral("/backup_target"));
                CallLogStore store(home);
                bench::fillCallLog(store.callLogPath(), records);
                // Each recording file holds 2048 bytes of 'a'.
                const QByteArray audio(2048, 'a');
                // The lambda is invoked immediately. It reads every record whose CallType is not
                // 2, and its DbConnection closes when the lambda returns, before the files are
                // written and the backup starts.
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
                    // Backslashes in WaveFilePath become slashes; for example insert\5.wav becomes
                    // home/data/insert/5.wav.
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
                // With a single iteration, this counter holds that run's backed-up record count.
                state.counters["backed_up"] = result.recordsBackedUp;
            }
        })
        ->Unit(benchmark::kSecond)
        ->Iterations(1);
}

// The ".dat" export's copy of the call log: the whole file, then the text index
// dropped from the copy and the copy compacted.
void registerExport(const QString &dir, const QString &callLog)
{
    // The target is deleted before every copy, so each copy starts without an earlier file. The MB
    // counter is read after the loop from the last copy (decimal megabytes), and the file is then
    // removed.
    benchmark::RegisterBenchmark("export_dat",
                                 [dir, callLog](benchmark::State &state) {
                                     const QString target =
                                         dir + QStringLiteral("/export_copy.dat");
                                     for (auto _ : state) {
                                         QFile::remove(target);
                                         if (!copyDatabaseTo(callLog, target))
                                             state.SkipWithError("copy failed");
                                     }
                                     state.counters["MB"] =
                                         static_cast<double>(QFileInfo(target).size()) / 1e6;
                                     QFile::remove(target);
                                 })
        ->Unit(benchmark::kSecond)
        ->Iterations(1);
}

// One call record per call, as the engine inserts them: the live call log (WAL,
// synchronous=FULL) of a store with 100,000 records, with and without the text
// index and its triggers.
void registerInsert(const QString &dir, bool withTextIndex)
{
    // The label appears both in the benchmark name and in the home folder name, so the two
    // variants never share a store.
    const QString label =
        withTextIndex ? QStringLiteral("text_index") : QStringLiteral("no_text_index");
    benchmark::RegisterBenchmark(
        ("insert/" + label.toStdString()).c_str(),
        [dir, label, withTextIndex](benchmark::State &state) {
            // This setup runs before the state loop, so the fill and the index creation are not
            // timed.
            const QString home = dir + QStringLiteral("/insert_") + label;
            QDir(home).removeRecursively();
            QDir().mkpath(home + QStringLiteral("/system"));
            CallLogStore store(home);
            bench::fillCallLog(store.callLogPath(), 100000);
            {
                // The connection lives in its own block, so it is closed before the store starts
                // inserting.
                DbConnection connection(store.callLogPath(), DbMode::Live, false);
                connection.ensureIndexes();
                QSqlDatabase db = connection.database();
                if (withTextIndex)
                    ensureTextIndex(db);
                // The inserts start on a checkpointed call log, as after a compaction.
                QSqlQuery(db).exec(QStringLiteral("pragma wal_checkpoint(TRUNCATE)"));
            }
            int n = 0;
            QElapsedTimer clock;
            std::vector<qint64> times;
            for (auto _ : state) {
                ACallLogInfo r;
                r.LineID = QStringLiteral("线路%1").arg(n % 240 + 1);
                r.Chan = n % 240 + 1;
                r.AgentID = QStringLiteral("A%1").arg(n % 48);
                r.AgentName = bench::fillAgentName(n % 48);
                r.StartDate = today().toString(QStringLiteral("yyyy-MM-dd"));
                r.StartTime = QStringLiteral("12:00:00");
                r.DuringTime = QStringLiteral("00:02:13");
                // The caller ID is unique per insert: n = 0 gives 13910000000.
                r.CallerID = QStringLiteral("139%1").arg(10000000 + n);
                r.WaveFilePath = QStringLiteral("insert\\%1.wav").arg(n);
                // The suffix is zero-padded to four digits and cycles from 0001 to 9999; for
                // example, n = 0 gives ...-0001.
                r.SeqID =
                    QStringLiteral("261212120000-%1").arg(n % 9999 + 1, 4, 10, QLatin1Char('0'));
                // Only the InsertCallLog call is measured for the percentile counters.
                clock.start();
                if (store.InsertCallLog(r) != 0)
                    state.SkipWithError("insert failed");
                times.push_back(clock.nsecsElapsed());
                ++n;
            }
            // The times are sorted so that the percentile can be read by index. With 500
            // iterations, the p99 index is 500 * 99 / 100 = 495, and back() is the slowest insert.
            std::sort(times.begin(), times.end());
            if (!times.empty()) {
                state.counters["p99_ms"] =
                    static_cast<double>(times[times.size() * 99 / 100]) / 1e6;
                state.counters["max_ms"] = static_cast<double>(times.back()) / 1e6;
            }
            // The live store is removed, so nothing from this benchmark is reused by later runs.
            QDir(home).removeRecursively();
        })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(500);
}

} // namespace

int main(int argc, char **argv)
{
    // Defaults used when the matching flag is absent. atoll and atoi turn an unparsable value into
    // 0, and 0 backup records leaves the backup out.
    qint64 records = 1000000;
    int backupRecords = 100000;
    bool exportCopy = false;
    QString dir = QDir::tempPath();
    std::vector<char *> rest;
    // Starting at index 0 keeps argv[0] in rest, where benchmark::Initialize expects the program
    // name. Only the flags this program does not recognise are passed on.
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--records=", 10) == 0)
            records = std::atoll(argv[i] + 10);
        else if (std::strncmp(argv[i], "--backup-records=", 17) == 0)
            backupRecords = std::atoi(argv[i] + 17);
        else if (std::strcmp(argv[i], "--export") == 0)
            exportCopy = true;
        else if (std::strncmp(argv[i], "--work-dir=", 11) == 0)
            dir = QString::fromLocal8Bit(argv[i] + 11);
        else
            rest.push_back(argv[i]);
    }
    // Initialize takes the count by pointer and can shrink it as it consumes its own flags.
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    // Called before the call logs are filled, searched or inserted into.
    RestoreLanguageDefaults();
    const bench::FilledCallLogs files = bench::filledCallLogs(dir, records);
    // An empty path for the plain copy is treated as a failed fill, and the run stops before
    // registering anything.
    if (files.plain.isEmpty()) {
        std::fprintf(stderr, "cannot fill the call logs in %s\n", qPrintable(dir));
        return 1;
    }
    registerSearches(files, records);
    if (exportCopy)
        registerExport(dir, files.indexed);
    // The insert benchmarks are registered on every run, whatever --records is set to, because
    // they fill their own 100,000-record store.
    registerInsert(dir, false);
    registerInsert(dir, true);
    if (backupRecords > 0)
        registerBackup(dir, backupRecords);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
