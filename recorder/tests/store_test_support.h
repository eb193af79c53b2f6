// Shared pieces of the store tests: a program folder in a temporary folder, call
// records, direct reads of a call log file and a capture of operation-log lines.
#pragma once

#include "config/operation_log.h"
#include "store/call_log_sql.h"
#include "store/call_log_store.h"
#include "store/database.h"
#include "store/file_ops.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

namespace ls::test {

inline ACallLogInfo makeRecord(const QString &wave, int callType = kCallInbound, int chan = 1,
                               const QString &date = QStringLiteral("2024-05-06"),
                               const QString &time = QStringLiteral("10:00:00"))
{
    ACallLogInfo r;
    r.LineID = QStringLiteral("Line %1").arg(chan);
    r.Chan = chan;
    r.AgentID = QStringLiteral("A%1").arg(chan);
    r.AgentName = QStringLiteral("Agent %1").arg(chan);
    r.StartDate = date;
    r.StartTime = time;
    r.DuringTime =
        callType == kCallMissed ? QStringLiteral("00:00:00") : QStringLiteral("00:01:05");
    r.CallerID = QStringLiteral("13800138000");
    r.DTMF = QStringLiteral("8001");
    r.WaveFilePath = wave;
    r.CallType = callType;
    r.Rings = callType == kCallOutbound ? 0 : 2;
    r.SeqID = QStringLiteral("240506100000-0001");
    r.RingSecs = 7;
    return r;
}

// Every row of a call log file in ID order (texts as stored).
inline std::vector<ACallLogInfo> readAll(const QString &path)
{
    std::vector<ACallLogInfo> rows;
    DbConnection connection(path, DbMode::ReadOnly, false);
    if (!connection.isOpen())
        return rows;
    QSqlQuery query(connection.database());
    if (!query.exec(QStringLiteral("select ") + sql::kColumns +
                    QStringLiteral(" from CallLogTable order by ID")))
        return rows;
    while (query.next())
        rows.push_back(store_detail::recordFromRow(query, false));
    return rows;
}

// Collects the operation-log lines written while it lives.
class LogCapture : public LogSink {
public:
    LogCapture() { operationLog().addSink(this); }
    ~LogCapture() override { operationLog().removeSink(this); }
    void logWritten(const ALogInfo &entry) override
    {
        std::lock_guard lock(mutex_);
        lines_.push_back({entry.Message, entry.Level.toInt()});
    }
    std::vector<std::pair<QString, int>> lines() const
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    int countAtLevel(int level) const
    {
        int n = 0;
        for (const auto &line : lines())
            n += line.second == level ? 1 : 0;
        return n;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<QString, int>> lines_;
};

// A program folder with its system and data folders.
class StoreFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home_.isValid());
        ASSERT_TRUE(QDir(home_.path()).mkpath(QStringLiteral("system")));
        ASSERT_TRUE(QDir(home_.path()).mkpath(QStringLiteral("data")));
        store_ = std::make_unique<CallLogStore>(home_.path());
    }

    QString homePath(const QString &relative) const { return home_.filePath(relative); }
    QString livePath() const { return store_->callLogPath(); }

    // Writes a file (folders made on the way) and returns its path.
    QString writeFile(const QString &path, const QByteArray &bytes = "RIFF....WAVE")
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(bytes);
        return path;
    }

    QTemporaryDir home_;
    std::unique_ptr<CallLogStore> store_;
};

} // namespace ls::test
