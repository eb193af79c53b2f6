/*
 * Tests the call log store, the recording finder and the daily compaction against real database
 * files in the fixture's temporary home. Each case writes through store_ or a free function, then
 * reads the result back with readAll, a direct query or a file check. WriteLockHolder opens a
 * second connection and holds a write transaction, so that with a short busy timeout the store's
 * writes fail on demand. The durability case runs this same test binary as a child process and
 * kills it while it is inserting. makeUndeletable forces a file deletion to fail for
 * DeleteOldestRecords.
 */
#include "store_test_support.h"

#include "clock.h"
#include "config/system_settings.h"
#include "store/recording_finder.h"
#include "store/store_settings.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QSqlError>
#include <QThread>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace ls;
using namespace ls::test;

namespace {

// Holds a write lock on a database file until released.
class WriteLockHolder {
public:
    // Opens its own Live connection and starts an exclusive transaction on it, so writes from any
    // other connection must wait for the busy timeout and then fail until release(). locked_ is
    // true only if the begin succeeded.
    explicit WriteLockHolder(const QString &path) : connection_(path, DbMode::Live, false)
    {
        QSqlQuery query(connection_.database());
        locked_ = query.exec(QStringLiteral("begin exclusive"));
    }
    ~WriteLockHolder() { release(); }
    bool locked() const { return locked_; }
    // Commits the transaction and clears locked_, so an explicit release() followed by the
    // destructor commits only once. If the begin had failed, nothing is sent.
    void release()
    {
        if (!locked_)
            return;
        QSqlQuery query(connection_.database());
        query.exec(QStringLiteral("commit"));
        locked_ = false;
    }

private:
    // The connection carries the open transaction, so it must stay alive until release() has
    // committed. The destructor's call to release() runs before the members are destroyed.
    DbConnection connection_;
    bool locked_ = false;
};

// Makes a file impossible to delete: the immutable attribute for root, a
// read-only folder for anyone else. Returns false when neither works here.
bool makeUndeletable(const QString &file, bool undeletable)
{
    // Root ignores folder permissions, so only non-root users can rely on them. Without write
    // permission on the parent folder, no entry in it can be unlinked. Restoring the permissions
    // sets the owner's read, write and execute bits again.
    if (::geteuid() != 0) {
        const QString folder = QFileInfo(file).path();
        return QFile::setPermissions(folder, undeletable ? QFile::ReadOwner | QFile::ExeOwner
                                                         : QFile::ReadOwner | QFile::WriteOwner |
                                                               QFile::ExeOwner);
    }
    // Root path: opens the file read-only so the inode flags can be read and written through
    // ioctl.
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    int flags = 0;
    // Reads the current flags first so that only FS_IMMUTABLE_FL changes and the other attributes
    // are kept. On a filesystem without these ioctls the call fails and the function returns
    // false.
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = undeletable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

} // namespace

// Adds nothing to StoreFixture; the name only groups these cases.
class StoreCallLog : public StoreFixture {};

// Only an insert creates the file. The table's columns must appear in exactly the order of
// sql::kColumns. CallerName is not a stored column, so it reads back empty. A successful insert
// leaves nothing in the pending file.
TEST_F(StoreCallLog, FirstInsertCreatesTheFileWithTheTableAndStoresTheRecord)
{
    ASSERT_FALSE(QFile::exists(livePath()));
    ACallLogInfo record = makeRecord(QStringLiteral("20240506\\1_20240506_100000_139.wav"));
    record.CallerName = QStringLiteral("not stored");
    ASSERT_EQ(store_->InsertCallLog(record), 0);

    DbConnection connection(livePath(), DbMode::ReadOnly, false);
    QSqlQuery columns(connection.database());
    ASSERT_TRUE(columns.exec(QStringLiteral("pragma table_info(CallLogTable)")));
    QStringList names;
    while (columns.next())
        names << columns.value(1).toString();
    EXPECT_EQ(names.join(QLatin1Char(',')), QString(sql::kColumns));

    const auto rows = readAll(livePath());
    ASSERT_EQ(rows.size(), 1u);
    // The ID comes from the database, so it is copied in before the whole record is compared.
    record.ID = rows[0].ID;
    record.CallerName.clear();
    EXPECT_EQ(rows[0], record);
    EXPECT_EQ(CallLogStore::pendingCallLogCount(livePath()), 0);
}

// The texts cover quotes, text that looks like SQL, LIKE wildcards, a backslash, CJK characters
// and two 300-character strings. Each must come back exactly as typed, cut to
// kMaxTextColumnLength, with DTMF cut to kMaxDtmfLength. left() returns a shorter string whole, so
// only the long texts are cut.
TEST_F(StoreCallLog, OddTextsAreStoredAsTypedAndLongTextsCut)
{
    const QString texts[] = {
        QStringLiteral("O'Brien \"quoted\""),  QStringLiteral("'; DROP TABLE CallLogTable; --"),
        QStringLiteral("100% _sure_ \\ back"), QStringLiteral("销售部 张三 备注"),
        QString(300, QLatin1Char('x')),        QString(300, QChar(0x4e2d)),
    };
    int n = 0;
    for (const QString &text : texts) {
        ACallLogInfo r = makeRecord(QStringLiteral("d\\f%1.wav").arg(n++));
        // The chained assignment puts the same text into all seven text fields of one record.
        r.LineID = r.AgentID = r.AgentName = r.CallerID = r.DTMF = r.CNote = r.SeqID = text;
        ASSERT_EQ(store_->InsertCallLog(r), 0) << text.toStdString();
    }
    const auto rows = readAll(livePath());
    ASSERT_EQ(rows.size(), std::size(texts));
    for (size_t i = 0; i < rows.size(); ++i) {
        const QString &text = texts[i];
        const QString cut = text.left(kMaxTextColumnLength);
        for (const QString *stored : {&rows[i].LineID, &rows[i].AgentID, &rows[i].AgentName,
                                      &rows[i].CallerID, &rows[i].CNote, &rows[i].SeqID})
            EXPECT_EQ(*stored, cut);
        EXPECT_EQ(rows[i].DTMF, text.left(kMaxDtmfLength));
    }
    // With both switches on, every row is counted.
    EXPECT_EQ(store_->CountCallLogs(livePath(), true, true), int(std::size(texts)));

    // A note written later takes the same way.
    EXPECT_TRUE(store_->SetCallLogNote(rows[0].ID, texts[1]));
    EXPECT_EQ(readAll(livePath())[0].CNote, texts[1]);
}

// SaveCallLog writes to any target file, not just the live path. A second save whose WaveFilePath
// differs only in letter case updates the same row. It takes the changed values and keeps
// WaveFilePath, Rings, VerID, RingSecs, TestScore, MaxScore and TestGrade from the first save.
TEST_F(StoreCallLog, SaveCallLogUpdatesTheFourteenColumnsAndKeepsTheOthers)
{
    const QString target = homePath(QStringLiteral("backup/CallLog.dat"));
    QDir().mkpath(QFileInfo(target).path());
    ACallLogInfo first = makeRecord(QStringLiteral("20240506\\a.wav"));
    first.Rings = 3;
    first.VerID = 1;
    first.RingSecs = 9;
    first.TestScore = 1.5;
    first.MaxScore = 10;
    first.TestGrade = 15;
    ASSERT_EQ(store_->SaveCallLog(first, target), 0);

    ACallLogInfo changed = makeRecord(QStringLiteral("20240506\\A.WAV"), kCallOutbound, 4,
                                      QStringLiteral("2024-06-01"), QStringLiteral("11:11:11"));
    changed.LineID = QStringLiteral("new line");
    changed.AgentID = QStringLiteral("B9");
    changed.AgentName = QStringLiteral("new agent");
    changed.DuringTime = QStringLiteral("00:09:09");
    changed.CallerID = QStringLiteral("555");
    changed.DTMF = QStringLiteral("999");
    changed.CNote = QStringLiteral("new note");
    changed.VIFlag = 1;
    changed.BackUpFlag = 1;
    changed.SeqID = QStringLiteral("new seq");
    changed.Rings = 8;
    changed.VerID = 2;
    changed.RingSecs = 99;
    changed.TestScore = 7;
    changed.MaxScore = 70;
    changed.TestGrade = 70;
    ASSERT_EQ(store_->SaveCallLog(changed, target), 0);

    const auto rows = readAll(target);
    ASSERT_EQ(rows.size(), 1u) << "keyed by WaveFilePath without regard to case";
    // The expected row starts as the changed record, and then the fields a save leaves alone are
    // set back to the first record's values.
    ACallLogInfo expected = changed;
    expected.ID = rows[0].ID;
    expected.WaveFilePath = first.WaveFilePath;
    expected.Rings = first.Rings;
    expected.VerID = first.VerID;
    expected.RingSecs = first.RingSecs;
    expected.TestScore = first.TestScore;
    expected.MaxScore = first.MaxScore;
    expected.TestGrade = first.TestGrade;
    EXPECT_EQ(rows[0], expected);
}

// Before the file exists the count is -1. The rows are 3 missed calls, 2 backed-up records and 1
// new record. The first switch adds the missed calls and the second adds the backed-up ones,
// giving 1+3=4, 1+2=3 and 6. The new record is counted in all four cases.
TEST_F(StoreCallLog, CountCallLogsByTheTwoSwitches)
{
    EXPECT_EQ(store_->CountCallLogs(livePath(), true, true), -1);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(store_->InsertCallLog(makeRecord(QStringLiteral("%1_m").arg(i), kCallMissed)), 0);
    for (int i = 0; i < 2; ++i) {
        ACallLogInfo r = makeRecord(QStringLiteral("d\\b%1.wav").arg(i));
        r.BackUpFlag = 1;
        ASSERT_EQ(store_->InsertCallLog(r), 0);
    }
    ASSERT_EQ(store_->InsertCallLog(makeRecord(QStringLiteral("d\\new.wav"))), 0);
    EXPECT_EQ(store_->CountCallLogs(livePath(), true, false), 4);
    EXPECT_EQ(store_->CountCallLogs(livePath(), false, true), 3);
    EXPECT_EQ(store_->CountCallLogs(livePath(), true, true), 6);
    EXPECT_EQ(store_->CountCallLogs(livePath(), false, false), 1);
}

// Before any insert, all three calls return false and do not create the file. A flag set on an ID
// with no row, such as 999, also returns false. The Lock flag shows in VIFlag and the Backup flag
// in BackUpFlag, and AllRecords sets it on both rows.
TEST_F(StoreCallLog, FlagNoteAndDeleteReportWhetherTheyWereStored)
{
    EXPECT_FALSE(store_->SetCallLogFlag(FlagScope::OneRecord, 1, CallLogFlag::Lock, 1));
    EXPECT_FALSE(store_->SetCallLogNote(1, QStringLiteral("n")));
    EXPECT_FALSE(store_->DeleteCallLog(1));
    EXPECT_FALSE(QFile::exists(livePath())) << "nothing creates the file but an insert";

    ASSERT_EQ(store_->InsertCallLog(makeRecord(QStringLiteral("d\\1.wav"))), 0);
    ASSERT_EQ(store_->InsertCallLog(makeRecord(QStringLiteral("d\\2.wav"))), 0);
    const int id = readAll(livePath())[0].ID;
    EXPECT_TRUE(store_->SetCallLogFlag(FlagScope::OneRecord, id, CallLogFlag::Lock, 1));
    EXPECT_FALSE(store_->SetCallLogFlag(FlagScope::OneRecord, 999, CallLogFlag::Lock, 1));
    EXPECT_TRUE(store_->SetCallLogFlag(FlagScope::AllRecords, 0, CallLogFlag::Backup, 1));
    auto rows = readAll(livePath());
    EXPECT_EQ(rows[0].VIFlag, 1);
    EXPECT_EQ(rows[1].VIFlag, 0);
    EXPECT_EQ(rows[0].BackUpFlag + rows[1].BackUpFlag, 2);

    // A database that does not take the change says so.
    store_->setBusyTimeoutMs(50);
    {
        WriteLockHolder lock(livePath());
        ASSERT_TRUE(lock.locked());
        EXPECT_FALSE(store_->SetCallLogFlag(FlagScope::OneRecord, id, CallLogFlag::Lock, 0));
        EXPECT_FALSE(store_->SetCallLogNote(id, QStringLiteral("refused")));
        EXPECT_FALSE(store_->DeleteCallLog(id));
    }
    // None of the refused changes reached the file: both rows remain, the lock is still set and
    // the note is still empty.
    rows = readAll(livePath());
    EXPECT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].VIFlag, 1);
    EXPECT_TRUE(rows[0].CNote.isEmpty());

    // The second delete of the same ID finds no row, so it returns false.
    EXPECT_TRUE(store_->DeleteCallLog(id));
    EXPECT_FALSE(store_->DeleteCallLog(id));
    EXPECT_EQ(readAll(livePath()).size(), 1u);
}

// The other thread holds the lock for 400 ms. The insert only succeeds if the store's default busy
// timeout outlasts that hold. Because it does not fail, nothing is left in the pending file.
TEST_F(StoreCallLog, ASecondConnectionWaitsForTheLock)
{
    ASSERT_EQ(store_->InsertCallLog(makeRecord(QStringLiteral("d\\1.wav"))), 0);
    // held is written by the lock thread and read by this thread, hence the atomic.
    std::atomic<int> held{0}; // 1 once the lock is taken, -1 if it could not be
    std::thread holder([&] {
        WriteLockHolder lock(livePath());
        held = lock.locked() ? 1 : -1;
        // The insert below comes within these 400 ms and must wait them out.
        QThread::msleep(400);
    });
    // Waits up to 10 s for the thread to report. The insert must start only after the lock is
    // taken, or it would not test waiting at all.
    QDeadlineTimer deadline(10000);
    while (held == 0 && !deadline.hasExpired())
        QThread::msleep(5);
    EXPECT_EQ(held.load(), 1);
    EXPECT_EQ(store_->InsertCallLog(makeRecord(QStringLiteral("d\\2.wav"))), 0);
    holder.join();
    EXPECT_EQ(readAll(livePath()).size(), 2u);
    EXPECT_EQ(CallLogStore::pendingCallLogCount(livePath()), 0);
}

// A refused insert returns -1 and keeps the record in a pending file next to the call log. A flush
// under the same lock also fails. The next successful insert first writes the pending record, so
// d\2 lands before d\3.
TEST_F(StoreCallLog, ARecordTheDatabaseRefusedIsInsertedOnceTheFaultIsCleared)
{
    LogCapture log;
    ASSERT_EQ(store_->InsertCallLog(makeRecord(QStringLiteral("d\\1.wav"))), 0);
    store_->setBusyTimeoutMs(50);

    // Locked: kept in the pending file, inserted with the next insert.
    {
        WriteLockHolder lock(livePath());
        ASSERT_TRUE(lock.locked());
        EXPECT_EQ(store_->InsertCallLog(makeRecord(QStringLiteral("d\\2.wav"))), -1);
        EXPECT_EQ(store_->flushPendingCallLogs(), -1);
    }
    // Across the failed insert and the failed flush, exactly one error-level line is logged.
    EXPECT_EQ(log.countAtLevel(LogError), 1);
    EXPECT_EQ(CallLogStore::pendingCallLogCount(livePath()), 1);
    EXPECT_EQ(store_->InsertCallLog(makeRecord(QStringLiteral("d\\3.wav"))), 0);
    auto rows = readAll(livePath());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].WaveFilePath, QStringLiteral("d\\2.wav"));
    EXPECT_EQ(CallLogStore::pendingCallLogCount(livePath()), 0);

    // Damaged file: kept; once the operator moved the file away, the next start's
    // flush puts the records into a fresh call log.
    const QString damaged = homePath(QStringLiteral("damaged.dat"));
    ASSERT_TRUE(QFile::rename(livePath(), damaged));
    // The replacement file is 4096 bytes of 'Z', which is not a database. Inserts into it fail,
    // and both records go to the pending file.
    writeFile(livePath(), QByteArray(4096, 'Z'));
    EXPECT_EQ(store_->InsertCallLog(makeRecord(QStringLiteral("d\\4.wav"))), -1);
    EXPECT_EQ(store_->InsertCallLog(makeRecord(QStringLiteral("d\\5.wav"))), -1);
    EXPECT_EQ(QFile(livePath()).size(), 4096) << "a damaged file is left alone";
    ASSERT_TRUE(QFile::remove(livePath()));
    // A new store on the same home finds the pending file on its own. After the damaged file is
    // removed, its flush creates a fresh call log and returns 2, the number of records it wrote,
    // in their original order.
    CallLogStore restarted(home_.path());
    EXPECT_EQ(restarted.flushPendingCallLogs(), 2);
    rows = readAll(livePath());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].WaveFilePath, QStringLiteral("d\\4.wav"));
    EXPECT_EQ(rows[1].WaveFilePath, QStringLiteral("d\\5.wav"));
}

// A copy of the pending file is taken before the flush inserts its one record. Restoring the copy
// then presents the same record again, together with a truncated final line. The second flush must
// insert nothing, return 0 and remove the pending file, so the log holds exactly two rows.
TEST_F(StoreCallLog, PendingRecordsGoInOnceEvenWhenTheFlushIsRepeated)
{
    ASSERT_EQ(store_->InsertCallLog(makeRecord(QStringLiteral("d\\1.wav"))), 0);
    store_->setBusyTimeoutMs(50);
    {
        WriteLockHolder lock(livePath());
        EXPECT_EQ(store_->InsertCallLog(makeRecord(QStringLiteral("d\\2.wav"))), -1);
    }
    // As if the process died after the flush's commit but before the pending
    // file was removed.
    const QString pending = CallLogStore::pendingPathFor(livePath());
    const QString saved = pending + QStringLiteral(".saved");
    ASSERT_TRUE(QFile::copy(pending, saved));
    EXPECT_EQ(store_->flushPendingCallLogs(), 1);
    ASSERT_TRUE(QFile::rename(saved, pending));
    // A line cut short by a crash is skipped.
    QFile file(pending);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("{\"LineID\":\"cut");
    file.close();
    EXPECT_EQ(store_->flushPendingCallLogs(), 0);
    EXPECT_EQ(readAll(livePath()).size(), 2u);
    EXPECT_FALSE(QFile::exists(pending));
}

// Runs only as the child of KilledWriterLosesNoReturnedInsert: inserts until
// killed and prints each record's number once its insert has returned.
TEST(StoreDurability, ChildInserts)
{
    const QByteArray home = qgetenv("LS_STORE_CHILD_HOME");
    if (home.isEmpty())
        GTEST_SKIP() << "child of StoreDurability.KilledWriterLosesNoReturnedInsert";
    CallLogStore store(QString::fromLocal8Bit(home));
    for (int i = 1;; ++i) {
        if (store.InsertCallLog(makeRecord(QStringLiteral("d\\%1.wav").arg(i))) == 0) {
            // The number is printed only after the insert has returned 0, and is flushed at once,
            // so the parent never sees a number for an insert that had not returned.
            std::printf("inserted %d\n", i);
            std::fflush(stdout);
        }
    }
}

// Starts this same executable through /proc/self/exe, filtered to ChildInserts, with
// LS_STORE_CHILD_HOME pointing at a fresh home that has a system folder. After at least 150
// reported inserts it kills the child. Every reported number must then be in the database, and
// SQLite's integrity check must return "ok".
TEST(StoreDurability, KilledWriterLosesNoReturnedInsert)
{
    QTemporaryDir home;
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("system")));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LS_STORE_CHILD_HOME"), home.path());
    child.setProcessEnvironment(env);
    child.start(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
                {QStringLiteral("--gtest_filter=StoreDurability.ChildInserts")});
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray output;
    // Each round waits up to 1 s for output. The loop also stops if the child exits early, and the
    // check on returned below then fails.
    while (output.count("inserted") < 150 && child.state() == QProcess::Running) {
        child.waitForReadyRead(1000);
        output += child.readAllStandardOutput();
    }
    child.kill();
    child.waitForFinished(10000);
    output += child.readAllStandardOutput();

    const QList<QByteArray> lines = output.split('\n');
    CallLogStore store(home.path());
    QSet<QString> stored;
    for (const ACallLogInfo &r : readAll(store.callLogPath()))
        stored.insert(r.WaveFilePath);
    int returned = 0;
    for (const QByteArray &line : lines) {
        if (!line.startsWith("inserted "))
            continue;
        ++returned;
        // mid(9) skips the 9 characters of "inserted " to reach the number.
        EXPECT_TRUE(stored.contains(QStringLiteral("d\\%1.wav").arg(line.mid(9).toInt())))
            << "lost record " << line.toStdString();
    }
    EXPECT_GE(returned, 150);
    DbConnection connection(store.callLogPath(), DbMode::Live, false);
    QSqlQuery check(connection.database());
    ASSERT_TRUE(check.exec(QStringLiteral("pragma integrity_check")) && check.next());
    EXPECT_EQ(check.value(0).toString(), QStringLiteral("ok"));
}

// The oldest four by start time are requested. The locked record is skipped. The missed call has
// no file, so only its row goes. The stuck file cannot be removed, so its row stays and an error
// is logged. The gone record loses its row with an information line. old and newer lose both file
// and row. That gives records 4 and files 2.
TEST_F(StoreCallLog, DeleteOldestRecordsSkipsLockedAndUndeletableRecords)
{
    LogCapture log;
    const QString data = homePath(QStringLiteral("data"));
    // Oldest first: a locked record, a missed call, a recording that will not go,
    // a record whose file is gone, two deletable recordings.
    struct Row {
        const char *wave;
        int type;
        const char *time;
        bool file;
        bool locked;
    };
    const Row rows[] = {
        {"d\\locked.wav", kCallInbound, "08:00:00", true, true},
        {"3_20240506_080100", kCallMissed, "08:01:00", false, false},
        {"d\\stuck.wav", kCallInbound, "08:02:00", true, false},
        {"d\\gone.wav", kCallOutbound, "08:03:00", false, false},
        {"d\\old.wav", kCallInbound, "08:04:00", true, false},
        {"d\\newer.wav", kCallInbound, "08:05:00", true, false},
        {"d\\newest.wav", kCallInbound, "09:00:00", true, false},
    };
    // Inserted newest first, so ID order is not start order.
    for (int i = int(std::size(rows)) - 1; i >= 0; --i) {
        ACallLogInfo r =
            makeRecord(QString::fromLatin1(rows[i].wave), rows[i].type, 1,
                       QStringLiteral("2024-05-06"), QString::fromLatin1(rows[i].time));
        // VIFlag holds the lock flag, as the flag test above shows.
        r.VIFlag = rows[i].locked ? 1 : 0;
        ASSERT_EQ(store_->InsertCallLog(r), 0);
        if (rows[i].file)
            writeFile(joinStoredPath(data, r.WaveFilePath));
    }
    const QString stuck = joinStoredPath(data, QStringLiteral("d\\stuck.wav"));
    // Skipped when neither folder permissions nor the immutable flag can stop a deletion, for
    // example as root on a filesystem without the attribute.
    if (!makeUndeletable(stuck, true))
        GTEST_SKIP() << "cannot make a file undeletable here";

    int records = 0;
    const int files = store_->DeleteOldestRecords(4, records);
    // Undone at once so the temporary home can still be removed, whatever the checks below find.
    makeUndeletable(stuck, false);

    EXPECT_EQ(records, 4);
    EXPECT_EQ(files, 2);
    QStringList left;
    for (const ACallLogInfo &r : readAll(livePath()))
        left << r.WaveFilePath;
    left.sort();
    EXPECT_EQ(left.join(QLatin1Char(' ')),
              QStringLiteral("d\\locked.wav d\\newest.wav d\\stuck.wav"));
    EXPECT_TRUE(QFile::exists(stuck));
    EXPECT_TRUE(QFile::exists(joinStoredPath(data, QStringLiteral("d\\locked.wav"))));
    EXPECT_FALSE(QFile::exists(joinStoredPath(data, QStringLiteral("d\\old.wav"))));

    // One error line for the stuck file, one information line for the lost one,
    // nothing for the missed call.
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].second, LogError);
    EXPECT_TRUE(lines[0].first.contains(stuck));
    EXPECT_EQ(lines[1].second, LogInformation);
    EXPECT_TRUE(lines[1].first.contains(QStringLiteral("d\\gone.wav")));

    // Asking for zero records deletes no files.
    EXPECT_EQ(store_->DeleteOldestRecords(0, records), 0);
}

// Stored paths that climb out with .. or are absolute never resolve to a file. DeleteOldestRecords
// still removes all 3 rows, but 0 files, and the file outside the folders survives.
TEST_F(StoreCallLog, AnUnsafeStoredPathIsNeverFoundSoNeverDeleted)
{
    // A file outside every folder the recorder looks in.
    const QString victim = writeFile(homePath(QStringLiteral("system/precious.ini")));
    const QString stored[] = {
        QStringLiteral("..\\system\\precious.ini"),
        victim,
        QStringLiteral("d\\..\\..\\system\\precious.ini"),
    };
    store_->finder().setSearchFolders({homePath(QStringLiteral("data/d"))});
    for (const QString &path : stored) {
        EXPECT_TRUE(store_->FindRecordingFile(path, LookupMode::WithBackups).isEmpty());
        ASSERT_EQ(store_->InsertCallLog(makeRecord(path)), 0);
    }
    int records = 0;
    EXPECT_EQ(store_->DeleteOldestRecords(10, records), 0);
    EXPECT_EQ(records, 3);
    EXPECT_TRUE(QFile::exists(victim));
}

// Starting from nothing found, each step adds a file that must win over the earlier ones. A bare
// file name inside a search folder matches only with WithBackups. A copy under the backup folder's
// Data subfolder wins over that. Among live locations, a file in a search folder wins over one in
// a recording folder, and one in the data folder wins over both.
TEST_F(StoreCallLog, FindRecordingFileLooksInOrderAndBackupsOnlyWhenShowing)
{
    const QString stored = QStringLiteral("20240506\\1_x.wav");
    RecordingFinder &finder = store_->finder();
    const QString search = homePath(QStringLiteral("search"));
    const QString rec = homePath(QStringLiteral("rec"));
    const QString backup = homePath(QStringLiteral("backup"));
    finder.setSearchFolders({search});
    finder.setRecordingFolders({rec});
    finder.setBackupFolder(backup);

    EXPECT_TRUE(finder.FindRecordingFile(stored, LookupMode::WithBackups).isEmpty());

    // Step 6: only the file name, directly in a search folder.
    const QString moved = writeFile(search + QStringLiteral("/1_x.wav"));
    EXPECT_EQ(finder.FindRecordingFile(stored, LookupMode::WithBackups), moved);
    EXPECT_TRUE(finder.FindRecordingFile(stored, LookupMode::LiveOnly).isEmpty());

    // Step 5 comes before step 6.
    const QString backedUp = writeFile(backup + QStringLiteral("/Data/20240506/1_x.wav"));
    EXPECT_EQ(finder.FindRecordingFile(stored, LookupMode::WithBackups), backedUp);
    EXPECT_TRUE(finder.FindRecordingFile(stored, LookupMode::LiveOnly).isEmpty());

    // Live locations: recording folder, then search folder, then the data folder.
    const QString inRec = writeFile(rec + QStringLiteral("/20240506/1_x.wav"));
    EXPECT_EQ(finder.FindRecordingFile(stored, LookupMode::LiveOnly), inRec);
    const QString inSearch = writeFile(search + QStringLiteral("/20240506/1_x.wav"));
    EXPECT_EQ(finder.FindRecordingFile(stored, LookupMode::LiveOnly), inSearch);
    const QString inData = writeFile(homePath(QStringLiteral("data/20240506/1_x.wav")));
    // Spaces around the stored path and forward slashes are accepted: the path is trimmed and
    // still resolves.
    EXPECT_EQ(finder.FindRecordingFile(QStringLiteral(" 20240506/1_x.wav "), LookupMode::LiveOnly),
              inData);
}

// With a manual clock, the list of extra-path subfolders is built on first use and rebuilt only
// after 1200 seconds. A file placed in a new subfolder stays unseen at 1199 s and is found at 1200
// s. invalidateExtraPaths forces a rebuild on the next lookup whatever the clock says.
TEST_F(StoreCallLog, ExtraPathSubfoldersAreRebuiltEvery1200Seconds)
{
    ManualClock clock(encodeDateTime({2024, 5, 6, 10, 0, 0, 0}));
    setClock(&clock);
    RecordingFinder &finder = store_->finder();
    // "./moved" is relative to the program folder; the second path is disabled.
    finder.setExtraPaths({true, QStringLiteral("./moved")}, {false, homePath(QStringLiteral("x"))});
    writeFile(homePath(QStringLiteral("x/day/20240506/a.wav")));
    writeFile(homePath(QStringLiteral("moved/old/20240506/a.wav")));
    const QString stored = QStringLiteral("20240506\\b.wav");
    EXPECT_EQ(finder.FindRecordingFile(QStringLiteral("20240506\\a.wav"), LookupMode::LiveOnly),
              homePath(QStringLiteral("moved/old/20240506/a.wav")));
    EXPECT_EQ(finder.extraPathRebuilds(), 1);

    const QString late = writeFile(homePath(QStringLiteral("moved/new/20240506/b.wav")));
    clock.advanceSeconds(1199);
    EXPECT_TRUE(finder.FindRecordingFile(stored, LookupMode::LiveOnly).isEmpty());
    EXPECT_EQ(finder.extraPathRebuilds(), 1);
    clock.advanceSeconds(1);
    EXPECT_EQ(finder.FindRecordingFile(stored, LookupMode::LiveOnly), late);
    EXPECT_EQ(finder.extraPathRebuilds(), 2);

    // Changed settings mark the list as never built.
    finder.invalidateExtraPaths();
    finder.FindRecordingFile(stored, LookupMode::LiveOnly);
    EXPECT_EQ(finder.extraPathRebuilds(), 3);
    // Puts the real clock back so later tests do not see the manual one.
    setClock(nullptr);
}

// CompactCallLogDaily takes the last compaction date and today's date and passes the date to
// remember when it acts on a day. With no call log it still passes the date but returns false and
// creates no file. The same date again does nothing. A new day compacts, returns true and keeps
// the 10 remaining rows.
TEST_F(StoreCallLog, DailyCompactionRunsOnceADayAndKeepsTheRecords)
{
    QStringList stored;
    const auto remember = [&](const QString &date) { stored << date; };
    // No call log yet: the date is still written, no file is made.
    EXPECT_FALSE(
        CompactCallLogDaily(livePath(), QString(), QStringLiteral("2024-05-06"), remember));
    EXPECT_EQ(stored, QStringList{QStringLiteral("2024-05-06")});
    EXPECT_FALSE(QFile::exists(livePath()));

    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(store_->InsertCallLog(makeRecord(QStringLiteral("d\\%1.wav").arg(i))), 0);
    int deleted = 0;
    // These records have no files, so 40 of the 50 rows are deleted and 10 remain.
    store_->DeleteOldestRecords(40, deleted);
    EXPECT_FALSE(CompactCallLogDaily(livePath(), QStringLiteral("2024-05-06"),
                                     QStringLiteral("2024-05-06"), remember));
    EXPECT_EQ(stored.size(), 1);
    EXPECT_TRUE(CompactCallLogDaily(livePath(), QStringLiteral("2024-05-06"),
                                    QStringLiteral("2024-05-07"), remember));
    EXPECT_EQ(stored.last(), QStringLiteral("2024-05-07"));
    EXPECT_EQ(readAll(livePath()).size(), 10u);
}

TEST_F(StoreCallLog, AgentsAreReadSortedAndAMissingFileIsSkipped)
{
    const QString agents = homePath(QStringLiteral("system/Agents.dat"));
    // A missing agents file gives no value rather than an empty list.
    EXPECT_FALSE(readAgents(agents).has_value());
    {
        // The table is made here with the extra columns left null. The two rows are inserted in
        // reverse order so the check below shows sorting by AgentID.
        DbConnection connection(agents, DbMode::Exchange, true);
        QSqlQuery query(connection.database());
        ASSERT_TRUE(query.exec(QStringLiteral(
            "create table AgentTable (ID integer primary key autoincrement, AgentID text, "
            "AgentName text, Department text, IPAddress text, Comment text)")));
        ASSERT_TRUE(query.exec(QStringLiteral(
            "insert into AgentTable (AgentID, AgentName) values ('B2', '李四'), ('A1', '张三')")));
    }
    const auto list = readAgents(agents);
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].AgentID, QStringLiteral("A1"));
    EXPECT_EQ((*list)[0].AgentName, QStringLiteral("张三"));
}

// The INI text uses CRLF line ends. Each of the four locations from the settings (search folder,
// recording folder, enabled extra path and backup folder) holds a file that only that location can
// supply. The compaction date is written to the INI even though there is no call log, so a fresh
// read of the file sees it.
TEST_F(StoreCallLog, SettingsFolderListsReachTheFinderAndCompactionDateIsStored)
{
    const QString ini = homePath(QStringLiteral("system/system.ini"));
    writeFile(ini, QStringLiteral("[FindDirInfo]\r\nTotalDirNum=1\r\nDirPath[1]=%1\r\n"
                                  "NewPath1Enable=1\r\nNewPath1=%2\r\n"
                                  "[RecDirInfo]\r\nTotalDirNum=1\r\nDirPath[1]=%3\r\n"
                                  "[BackupInfo]\r\nBackupPath=%4\r\n")
                       .arg(homePath(QStringLiteral("search")), homePath(QStringLiteral("extra")),
                            homePath(QStringLiteral("rec")), homePath(QStringLiteral("backup")))
                       .toUtf8());
    SystemSettings settings(ini, QString());
    settings.load();
    applyFinderSettings(store_->finder(), settings);
    const QString files[] = {
        writeFile(homePath(QStringLiteral("search/d1/a.wav"))),
        writeFile(homePath(QStringLiteral("rec/d2/a.wav"))),
        writeFile(homePath(QStringLiteral("extra/sub/d3/a.wav"))),
        writeFile(homePath(QStringLiteral("backup/Data/d4/a.wav"))),
    };
    // d1 to d4 map to the search folder, the recording folder, an extra-path subfolder and the
    // backup folder's Data subfolder, in that order.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(store_->FindRecordingFile(QStringLiteral("d%1\\a.wav").arg(i + 1),
                                            LookupMode::WithBackups),
                  files[i]);

    EXPECT_FALSE(compactCallLogDaily(settings, livePath(), QStringLiteral("2024-05-06")));
    EXPECT_EQ(settings.compactDbLastDate(), QStringLiteral("2024-05-06"));
    SystemSettings reread(ini, QString());
    EXPECT_EQ(reread.compactDbLastDate(), QStringLiteral("2024-05-06"));
}
