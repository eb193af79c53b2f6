// What backup, export and import share: progress reports to the operator, and
// how they walk a large call log.
#pragma once

#include <QString>

namespace ls {

class ProgressReporter {
public:
    virtual ~ProgressReporter() = default;
    virtual void progress(const QString &text, int percent) = 0;
    // Asked between records; true stops the operation after the current one.
    virtual bool cancelRequested() { return false; }
};

// The progress window's caption: the text, " (", the percentage and "%)".
QString progressCaption(const QString &text, int percent);

namespace transfer_detail {

// Rows read from a call log at a time: a large log never sits in memory.
constexpr int kBatchRows = 500;

inline int percentOf(qint64 done, qint64 total)
{
    return total > 0 ? static_cast<int>(done * 100 / total) : 100;
}

} // namespace transfer_detail

} // namespace ls
