// Filling large call logs for the store and search benchmarks: realistic records
// written through SQLite's own interface in large transactions, so ten million
// rows take minutes, not an hour. Benchmark use only: the recorder inserts
// one record per call through the call log store.
#pragma once

#include <QDate>
#include <QString>

#include <cstdint>

namespace ls::bench {

// Records are spread over this many days up to today, in ID (time) order.
inline constexpr int kFillDays = 730;

// A few dozen agents, Chinese and Latin names.
QString fillAgentName(int agent);

// Appends `records` call records to the call log at `path`, creating the file and
// its table when missing. Prints the rate to stderr. False on any error.
bool fillCallLog(const QString &path, std::int64_t records);

// The date and time part ("yyMMddhhnnss") of the sequence number of a record
// filled three days before today, as an operator would type it.
QString fillSampleSeqId(std::int64_t records);

// A filled call log kept in `dir` and reused by later runs with the same
// number of records: `plain` holds only the table, `indexed` is what the
// recorder's own call log holds after its daily compaction (every index, the
// text index, fresh statistics). Empty paths when filling failed.
struct FilledCallLogs {
    QString plain;
    QString indexed;
};
FilledCallLogs filledCallLogs(const QString &dir, std::int64_t records);

} // namespace ls::bench
