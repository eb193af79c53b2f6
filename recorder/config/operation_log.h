// The operation log: one writer for every notable event of the recorder. A line
// that passes the level filter is appended to the day's file in the Logs folder
// ("yyyy-mm-dd Logs.txt", UTF-8, CR LF) and handed to every registered sink (the
// main window's log panel, standard error when running headless).
//
// The file is opened, appended with one write() and closed for every line, so
// nothing is held in a buffer: a crash loses no line, and other programs can read
// the file between lines.
#pragma once

#include "date_time.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <vector>

namespace ls {

enum LogLevel { LogInformation = 1, LogAlerting = 2, LogWarning = 3, LogError = 4 };

// One operation-log entry.
struct ALogInfo {
    qint32 Reserved = 0; // not set by the writer
    QString Date;        // "yyyy-mm-dd"
    QString Time;        // "hh:nn:ss"
    QString Message;
    QString Level; // decimal, 1 .. 4
};

// Receives every line that passes the level filter, after it went to the file.
// Called on the writing thread, one line at a time (the writer's lock is held,
// so a sink must not wait for another thread that may itself write a line).
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void logWritten(const ALogInfo &entry) = 0;
};

class OperationLog {
public:
    // The folder of the daily files (the program folder's Logs). Empty: lines
    // reach the sinks only.
    void setFolder(const QString &logsFolder);
    QString folder() const;

    // The [LogLevel] level setting: 0 writes nothing, otherwise lines below it
    // are dropped.
    void setLevelFilter(int level) { levelFilter_.store(level); }
    int levelFilter() const { return levelFilter_.load(); }

    void addSink(LogSink *sink);
    void removeSink(LogSink *sink);

    void write(const QString &message, int level);

    // Appends the entry to the file of the current date (the date at writing,
    // not the entry's). False when it could not be written; the line is lost.
    bool appendToFile(const ALogInfo &entry);

    // Full path of the file holding the lines written on `day`.
    QString filePathFor(DateTime day) const;

    // Lines that could not be appended to a file since start.
    quint64 lostLines() const { return lostLines_.load(); }

private:
    mutable std::recursive_mutex mutex_;
    QString folder_;
    std::vector<LogSink *> sinks_;
    std::atomic<int> levelFilter_{1};
    std::atomic<quint64> lostLines_{0};
    bool lastAppendFailed_ = false;
};

// The process-wide operation log.
OperationLog &operationLog();

// Writes one line through the process-wide log (safe from any thread).
void WriteLog(const QString &message, int level);
// Appends an entry to the day's file of the process-wide log.
bool WriteOperationLog(const ALogInfo &entry);

// Name of a level from the language table ("消息", "提醒", "警告", "错误");
// empty for any other value.
QString logLevelName(int level);
// The file line without its line end: time, blank, level name, tab, message.
QString logFileLine(const ALogInfo &entry);
// The log panel's line: blank, time, four blanks, message.
QString logPanelLine(const ALogInfo &entry);

// The lines of the main window's log panel: at most 9, newest last.
class LogPanelBuffer {
public:
    static constexpr int kMaxLines = 9;
    void add(const ALogInfo &entry);
    const QStringList &lines() const { return lines_; }

private:
    QStringList lines_;
};

// One file of the log viewer's list.
struct LogFileEntry {
    QString name; // file name without its extension
    QString path;
};

// Every file ending in ".txt" (any letter case) in the folder and, recursively,
// its sub-folders, in the order the file system gives them; a sub-folder's files
// where the sub-folder is met. A missing folder gives an empty list.
QList<LogFileEntry> listLogFiles(const QString &logsFolder);
// Deletes the files that still exist; returns how many were deleted.
int deleteLogFiles(const QStringList &paths);

// Writes each line to standard error, for running without a window.
class StderrLogSink : public LogSink {
public:
    void logWritten(const ALogInfo &entry) override;
};

} // namespace ls
