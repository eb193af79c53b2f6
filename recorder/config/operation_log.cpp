/*
 * Implements the process-wide operation log. write() drops lines below the level filter, stamps
 * the rest with the clock's date and time, appends each to the day's file and then hands it to
 * every registered sink. Each append opens, writes and closes the file; a failed line is counted,
 * and a warning is printed once per run of failures. One recursive mutex guards the folder, the
 * sinks and the failure flag. It must stay recursive because write() holds it while calling
 * appendToFile(), which calls filePathFor(), and both lock it again.
 */
#include "config/operation_log.h"

#include "clock.h"
#include "config/language_table.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace ls {

namespace {

// Writes the whole buffer with one append; retries only what a signal cut short.
bool appendBytes(const QString &path, const QByteArray &bytes)
{
    // ::open takes the local 8-bit form of the file name, not a QString.
    const QByteArray name = QFile::encodeName(path);
    // O_APPEND puts each write at the current end of the file, so lines from separate opens never
    // overwrite one another. O_CREAT makes the day's first line create the file.
    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    bool ok = true;
    while (left > 0) {
        // write() may accept fewer bytes than asked. For example, with 100 bytes left and 60
        // written, the next pass writes the remaining 40 from the advanced pointer.
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0) {
            // Only an interrupted call is retried; any other error ends the append as failed.
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        data += n;
        left -= n;
    }
    // A failing close() also makes the whole append count as failed.
    if (::close(fd) != 0)
        ok = false;
    return ok;
}

// A message may carry texts from outside (caller numbers, client notes); a line
// break inside it must not start a forged line of its own in the file.
QString oneLine(QString text)
{
    // For example, "a\r\nb" becomes "a  b", with two blanks.
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

} // namespace

void OperationLog::setFolder(const QString &logsFolder)
{
    std::lock_guard lock(mutex_);
    folder_ = logsFolder;
}

QString OperationLog::folder() const
{
    std::lock_guard lock(mutex_);
    return folder_;
}

void OperationLog::addSink(LogSink *sink)
{
    std::lock_guard lock(mutex_);
    if (sink && std::find(sinks_.begin(), sinks_.end(), sink) == sinks_.end())
        sinks_.push_back(sink);
}

void OperationLog::removeSink(LogSink *sink)
{
    std::lock_guard lock(mutex_);
    sinks_.erase(std::remove(sinks_.begin(), sinks_.end(), sink), sinks_.end());
}

void OperationLog::write(const QString &message, int level)
{
    const int filter = levelFilter();
    // A filter of 0 silences everything. With a filter of 3, Information (1) and Alerting (2)
    // lines return here before the lock is taken.
    if (filter == 0 || level < filter)
        return;

    // The lock is held from stamping through every sink, so lines from different threads reach the
    // file and the sinks in the same order.
    std::lock_guard lock(mutex_);
    const DateTime now = clock().now();
    ALogInfo entry;
    entry.Date = QString::fromStdString(formatDate(now));
    entry.Time = QString::fromStdString(formatTime(now));
    entry.Message = message;
    entry.Level = QString::number(level);
    // The result is not checked here: a line that misses the file is counted there and still goes
    // to the sinks.
    appendToFile(entry);
    // A copy: a sink may remove itself while being called.
    const std::vector<LogSink *> sinks = sinks_;
    for (LogSink *sink : sinks)
        sink->logWritten(entry);
}

bool OperationLog::appendToFile(const ALogInfo &entry)
{
    std::lock_guard lock(mutex_);
    bool ok = false;
    // An empty folder leaves ok false, so such lines are counted in lostLines() as well.
    if (!folder_.isEmpty()) {
        // The date is read from the clock again here, not taken from entry.Date.
        const QString path = filePathFor(clock().now());
        ok = appendBytes(path, (logFileLine(entry) + QStringLiteral("\r\n")).toUtf8());
    }
    if (!ok) {
        lostLines_.fetch_add(1);
        // Said once per run of failures, so a full disk does not flood the console.
        if (!lastAppendFailed_ && !folder_.isEmpty())
            qWarning("operation log: cannot append to %s",
                     qUtf8Printable(filePathFor(clock().now())));
    }
    // A success clears the flag, so the next failure warns again.
    lastAppendFailed_ = !ok;
    return ok;
}

QString OperationLog::filePathFor(DateTime day) const
{
    std::lock_guard lock(mutex_);
    // The result has the form "<folder>/<formatted date> Logs.txt".
    return folder_ + QLatin1Char('/') + QString::fromStdString(formatDate(day)) +
           QStringLiteral(" Logs.txt");
}

OperationLog &operationLog()
{
    // A function-local static is built on first use, and C++ makes that first construction
    // thread-safe.
    static OperationLog log;
    return log;
}

void WriteLog(const QString &message, int level)
{
    operationLog().write(message, level);
}

bool WriteOperationLog(const ALogInfo &entry)
{
    return operationLog().appendToFile(entry);
}

QString logLevelName(int level)
{
    switch (level) {
    case LogInformation:
        return LangText(u"Log.Information");
    case LogAlerting:
        return LangText(u"Log.Alerting");
    case LogWarning:
        return LangText(u"Log.Warning");
    case LogError:
        return LangText(u"Log.Error");
    default:
        return QString();
    }
}

QString logFileLine(const ALogInfo &entry)
{
    bool numeric = false;
    // A Level that is not a number gets an empty level name, but the tab and message still follow.
    const int level = entry.Level.toInt(&numeric);
    return entry.Time + QLatin1Char(' ') + (numeric ? logLevelName(level) : QString()) +
           QLatin1Char('\t') + oneLine(entry.Message);
}

QString logPanelLine(const ALogInfo &entry)
{
    return QLatin1Char(' ') + entry.Time + QStringLiteral("    ") + entry.Message;
}

void LogPanelBuffer::add(const ALogInfo &entry)
{
    // Drops the oldest lines until there is room. Adding a tenth line removes the first, keeping
    // nine.
    while (lines_.size() >= kMaxLines)
        lines_.removeFirst();
    lines_ << logPanelLine(entry);
}

namespace {

void collectLogFiles(const QString &folder, QList<LogFileEntry> &out, int depth)
{
    // Deep enough for any real tree; a symbolic-link loop must not recurse forever.
    if (depth > 32)
        return;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir()) {
            collectLogFiles(entry.filePath(), out, depth + 1);
        } else if (entry.fileName().endsWith(QLatin1String(".txt"), Qt::CaseInsensitive)) {
            // chopped(4) removes the ".txt" in whatever case it was found: "X Logs.TXT" gives "X
            // Logs".
            out.push_back({entry.fileName().chopped(4), entry.filePath()});
        }
    }
}

} // namespace

QList<LogFileEntry> listLogFiles(const QString &logsFolder)
{
    QList<LogFileEntry> files;
    collectLogFiles(logsFolder, files, 0);
    return files;
}

int deleteLogFiles(const QStringList &paths)
{
    int deleted = 0;
    for (const QString &path : paths) {
        // The isFile() check skips folders and paths that are already gone, so they are not
        // counted.
        if (QFileInfo(path).isFile() && QFile::remove(path))
            ++deleted;
    }
    return deleted;
}

void StderrLogSink::logWritten(const ALogInfo &entry)
{
    bool numeric = false;
    const int level = entry.Level.toInt(&numeric);
    // Unlike the file line, the standard-error line starts with the date and uses blanks as
    // separators.
    const QByteArray line = (entry.Date + QLatin1Char(' ') + entry.Time + QLatin1Char(' ') +
                             (numeric ? logLevelName(level) : QString()) + QLatin1Char(' ') +
                             oneLine(entry.Message) + QLatin1Char('\n'))
                                .toUtf8();
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    // Flushed after each line so that it shows at once even when stderr is buffered.
    std::fflush(stderr);
}

} // namespace ls
