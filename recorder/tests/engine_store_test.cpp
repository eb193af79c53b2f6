// The engine with the real call log store: clean-up of the oldest unlocked
// records and their files with the pause when nothing can be deleted, and call
// records kept while the database refuses inserts.
#include "engine_fixture.h"

#include "clock.h"
#include "config/system_settings.h"
#include "engine/async_call_log.h"
#include "engine/library_ports.h"
#include "engine/recording_engine.h"
#include "store/call_log_sql.h"
#include "store/call_log_store.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace ls;
using namespace ls::testing;

namespace {

class EngineWithStore : public EngineFixture<> {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        if (!HasFatalFailure())
            makeEngineWithStore();
    }

    // A stored call with its recording file.
    void addCall(const char *time, int lockFlag, const QString &name)
    {
        const QString rel = QStringLiteral("20240101\\") + name;
        QDir(home.path()).mkpath(QStringLiteral("data/20240101"));
        QFile f(home.filePath(QStringLiteral("data/20240101/") + name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("RIFF");
        f.close();
        addRecord(time, kCallInbound, rel, lockFlag);
    }
    bool fileExists(const QString &name) const
    {
        return QFile::exists(home.filePath(QStringLiteral("data/20240101/") + name));
    }
};

} // namespace

TEST_F(EngineWithStore, CleanupDeletesOldestUnlockedAndPausesWhenNothingCanGo)
{
    addCall("08:00:00", 0, QStringLiteral("a.wav"));
    addCall("09:00:00", 1, QStringLiteral("b.wav"));
    addCall("10:00:00", 0, QStringLiteral("c.wav"));
    addCall("11:00:00", 0, QStringLiteral("d.wav"));
    disk.defaultFree = 60; // 10 MB recordable, below the threshold of 50
    settings.values.FileNumToDel = 2;
    engine->RunSecondsTick();
    engine->RunSecondsTick();
    EXPECT_FALSE(fileExists(QStringLiteral("a.wav")));
    EXPECT_TRUE(fileExists(QStringLiteral("b.wav")));
    EXPECT_FALSE(fileExists(QStringLiteral("c.wav")));
    EXPECT_TRUE(fileExists(QStringLiteral("d.wav")));
    EXPECT_EQ(rows(), 2);
    EXPECT_TRUE(log.contains(QString::fromUtf8("共删除了 2 条录音记录 \\ 2 个录音文件")));

    // The rest is locked, or its file is gone: nothing frees space, so the
    // clean-up waits for the free space to change.
    QFile::remove(home.filePath(QStringLiteral("data/20240101/d.wav")));
    engine->RunSecondsTick();
    engine->RunSecondsTick();
    EXPECT_TRUE(engine->cleanupPaused());
    EXPECT_EQ(rows(), 1);
    for (int i = 0; i < 6; ++i)
        engine->RunSecondsTick();
    EXPECT_EQ(countLines(log, q("开始清理")), 2);
    EXPECT_TRUE(fileExists(QStringLiteral("b.wav")));
    disk.defaultFree = 55;
    engine->RunSecondsTick();
    engine->RunSecondsTick();
    EXPECT_EQ(countLines(log, q("开始清理")), 3);
    EXPECT_EQ(rows(), 1);
}

TEST_F(EngineWithStore, RecordsRefusedByTheDatabaseAreStoredWhenItAcceptsAgain)
{
    ASSERT_TRUE(CreateCallLogDatabase(store->callLogPath()));
    {
        QSqlDatabase blocker =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("blocker"));
        blocker.setDatabaseName(store->callLogPath());
        ASSERT_TRUE(blocker.open());
        QSqlQuery q(blocker);
        ASSERT_TRUE(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        call(0, 4);
        EXPECT_EQ(CallLogStore::pendingCallLogCount(store->callLogPath()), 1);
        EXPECT_TRUE(log.contains(QStringLiteral("1_20240506_100000_O.wav"), 4));
        ASSERT_TRUE(q.exec(QStringLiteral("COMMIT")));
        blocker.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("blocker"));
    EXPECT_EQ(rows(), 0);
    // No further call is needed: the engine's periodic check stores it.
    engine->RunSecondsTick();
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(CallLogStore::pendingCallLogCount(store->callLogPath()), 0);
    call(1, 5);
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(CallLogStore::pendingCallLogCount(store->callLogPath()), 0);
}

namespace {
// Holds every insert until the test opens the gate.
class GatedCallLog : public CallLogPort {
public:
    explicit GatedCallLog(CallLogPort &inner) : inner_(inner) {}
    bool insert(const ACallLogInfo &record) override
    {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return open_; });
        return inner_.insert(record);
    }
    int deleteOldest(int count, int *records) override
    {
        return inner_.deleteOldest(count, records);
    }
    void open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }

private:
    CallLogPort &inner_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};
} // namespace

TEST_F(EngineWithStore, AsynchronousStoreKeepsTheJournalEntryUntilTheRecordIsIn)
{
    ASSERT_TRUE(CreateCallLogDatabase(store->callLogPath()));
    GatedCallLog gated(*storePort);
    AsyncCallLogPort async(gated);
    auto otherTables = std::make_unique<ChannelTables>();
    RecordingEngine asyncEngine(*otherTables, settings, device, clients, async, disk, alerts,
                                home.path());
    ASSERT_TRUE(asyncEngine.initDevice(files()));
    const QDir journal(asyncEngine.journalFolder());
    device.push(50, 0);
    asyncEngine.RunEngineTick();
    clock.advanceSeconds(4);
    device.push(51, 0);
    device.push(50, 0); // the next call on the line starts at once
    asyncEngine.RunEngineTick();
    // The first call's record waits for the database; its entry stays beside the
    // second call's.
    EXPECT_EQ(journal.entryList(QDir::Files).size(), 2);
    EXPECT_EQ(rows(), 0);
    gated.open();
    async.flush();
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(journal.entryList(QDir::Files).size(), 1);
    clock.advanceSeconds(4);
    asyncEngine.shutdown();
    EXPECT_EQ(rows(), 2);
    EXPECT_TRUE(journal.entryList(QDir::Files).isEmpty());
}

namespace {
// A call log that takes records and never stores them: the process dies first.
class LostOnTheWay : public CallLogPort {
public:
    bool insert(const ACallLogInfo &) override { return true; }
    void insertThen(const ACallLogInfo &, std::function<void(bool)>) override {}
    int deleteOldest(int, int *records) override
    {
        *records = 0;
        return 0;
    }
};
} // namespace

TEST_F(EngineWithStore, RecordsNotYetStoredWhenTheProcessDiesAreStoredAtTheNextStart)
{
    LostOnTheWay lost;
    auto otherTables = std::make_unique<ChannelTables>();
    RecordingEngine dying(*otherTables, settings, device, clients, lost, disk, alerts, home.path());
    ASSERT_TRUE(dying.initDevice(files()));
    device.push(52, 1); // rings, never answered
    device.push(50, 0);
    dying.RunEngineTick();
    clock.advanceSeconds(4);
    device.push(51, 0);
    dying.RunEngineTick();
    clock.advanceSeconds(7);
    dying.RunEngineTick();

    // The missed call's entry, kept to be put back below as if the process had
    // died between the record's insert and the entry's removal.
    const QStringList entries =
        QDir(engine->journalFolder()).entryList({QStringLiteral("rec-*.json")}, QDir::Files);
    ASSERT_EQ(entries.size(), 1);
    QFile missedEntry(QDir(engine->journalFolder()).filePath(entries[0]));
    ASSERT_TRUE(missedEntry.open(QIODevice::ReadOnly));
    const QByteArray missedJson = missedEntry.readAll();
    missedEntry.close();
    EXPECT_EQ(engine->recoverInterruptedRecordings(), 2);
    QFile again(missedEntry.fileName());
    ASSERT_TRUE(again.open(QIODevice::WriteOnly));
    again.write(missedJson);
    again.close();
    EXPECT_EQ(engine->recoverInterruptedRecordings(), 1); // found in the log: not stored twice
    DbConnection db(store->callLogPath(), DbMode::ReadOnly, false);
    QSqlQuery q(db.database());
    ASSERT_TRUE(q.exec(QStringLiteral("Select CallType, DuringTime, Chan from CallLogTable "
                                      "order by Chan")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), kCallOutbound);
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("00:00:04"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), kCallMissed);
    EXPECT_EQ(q.value(2).toInt(), 2);
    EXPECT_FALSE(q.next());
    EXPECT_TRUE(QDir(engine->journalFolder()).entryList(QDir::Files).isEmpty());
}

// Missed calls, which have no file, are the oldest records and the disk is below
// MinDiskSpace, so the recordable figure stays 0: a run goes on past them to the
// oldest recording, and the pause waits for the measured free space to change.
TEST_F(EngineWithStore, CleanupGoesPastMissedCallsToTheOldestRecording)
{
    for (int i = 0; i < 25; ++i) {
        ACallLogInfo missed;
        missed.Chan = 1;
        missed.CallType = kCallMissed;
        missed.StartDate = QStringLiteral("2024-01-01");
        missed.StartTime = QStringLiteral("07:%1:00").arg(i, 2, 10, QLatin1Char('0'));
        missed.WaveFilePath = QStringLiteral("1_20240101_07%1").arg(i, 2, 10, QLatin1Char('0'));
        ASSERT_EQ(store->InsertCallLog(missed), 0);
    }
    addCall("08:00:00", 0, QStringLiteral("a.wav"));
    disk.defaultFree = 40;
    engine->RunSecondsTick();
    engine->RunSecondsTick();
    EXPECT_EQ(engine->lastRecordableSpace(), 0);
    EXPECT_FALSE(fileExists(QStringLiteral("a.wav")));
    EXPECT_EQ(rows(), 0);
    EXPECT_FALSE(engine->cleanupPaused());

    engine->RunSecondsTick();
    engine->RunSecondsTick();
    EXPECT_TRUE(engine->cleanupPaused());
    disk.defaultFree = 30;
    engine->RunSecondsTick();
    engine->RunSecondsTick();
    EXPECT_EQ(engine->lastRecordableSpace(), 0);
    EXPECT_EQ(countLines(log, q("开始清理")), 3);
}
