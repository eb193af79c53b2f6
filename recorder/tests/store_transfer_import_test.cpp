/*
 * Checks importRecords: the statuses with which it refuses files, that a database without
 * CallLogTable imports nothing, that rows with parent-relative or absolute recording paths are
 * skipped with a warning, and that a repeated import adds no duplicates. Further tests import a
 * foreign table whose ID column holds text, NULL and repeats, run out of space part way, and meet
 * a live log that rejects one row. In each the live log's row count must agree with the figures
 * the result reports.
 */
#include "store_transfer_support.h"

using namespace ls;
using namespace ls::test;

TEST_F(StoreTransfer, ImportRefusesForeignFilesAndSkipsUnsafePaths)
{
    addRecording(QStringLiteral("d\\live.wav"), false);
    const auto liveBefore = readAll(livePath());

    struct Refused {
        const char *name;
        QByteArray bytes;
        ImportStatus status;
    };
    // The first file starts with a Jet database header followed by 2000 zero bytes and must be
    // reported as JetFile; the comma-separated text gives NotCallLog, and both carry a message.
    const Refused refused[] = {
        {"jet.dat", QByteArray("\x00\x01\x00\x00Standard Jet DB\x00", 20) + QByteArray(2000, '\0'),
         ImportStatus::JetFile},
        {"text.dat", "ID,LineID\r\n1,x\r\n", ImportStatus::NotCallLog},
    };
    for (const Refused &r : refused) {
        const QString path = writeFile(homePath(QString::fromLatin1(r.name)), r.bytes);
        const ImportResult result = importRecords(*store_, path, progress_);
        EXPECT_EQ(result.status, r.status) << r.name;
        EXPECT_FALSE(result.message.isEmpty());
    }
    EXPECT_EQ(importRecords(*store_, homePath(QStringLiteral("none.dat")), progress_).status,
              ImportStatus::FileNotExist);
    // Importing the live log into itself is refused with SameAsLive.
    EXPECT_EQ(importRecords(*store_, livePath(), progress_).status, ImportStatus::SameAsLive);
    const QString noTable = homePath(QStringLiteral("notable.dat"));
    {
        // Opening with create true leaves a CallLogTable that is dropped here, so the file is a
        // readable database lacking the table; import reports Done with nothing imported and the
        // live log unchanged.
        DbConnection connection(noTable, DbMode::Exchange, true);
        QSqlQuery query(connection.database());
        ASSERT_TRUE(query.exec(QStringLiteral("drop table CallLogTable")));
        ASSERT_TRUE(query.exec(QStringLiteral("create table Other (x)")));
    }
    const ImportResult empty = importRecords(*store_, noTable, progress_);
    EXPECT_EQ(empty.status, ImportStatus::Done);
    EXPECT_EQ(empty.imported, 0);
    EXPECT_EQ(readAll(livePath()), liveBefore);

    // A file with safe and unsafe paths, imported twice.
    LogCapture log;
    const QString source = homePath(QStringLiteral("import.dat"));
    // other is a separate store whose SaveCallLog writes the five records into source.
    CallLogStore other(homePath(QStringLiteral("other")));
    for (const QString &wave :
         {QStringLiteral("20240101\\in1.wav"), QStringLiteral("..\\..\\etc\\passwd"),
          QStringLiteral("/etc/shadow"), QStringLiteral("20240101\\in2.wav"),
          QStringLiteral("d\\live.wav")})
        ASSERT_EQ(other.SaveCallLog(makeRecord(wave), source), 0);
    // Trace: the '..' row and the absolute row are skipped with one warning each; in1, in2 and
    // d\live.wav make imported 3, yet the live log grows from 1 row to only 3 because d\live.wav
    // is already there.
    ImportResult result = importRecords(*store_, source, progress_);
    EXPECT_EQ(result.status, ImportStatus::Done);
    EXPECT_EQ(result.imported, 3);
    EXPECT_EQ(result.skippedUnsafe, 2);
    EXPECT_EQ(log.countAtLevel(LogWarning), 2);
    EXPECT_EQ(readAll(livePath()).size(), 3u);
    // A second import reports the same 3 and the live log stays at 3 rows, so records already
    // present are not added again.
    result = importRecords(*store_, source, progress_);
    EXPECT_EQ(result.imported, 3);
    EXPECT_EQ(readAll(livePath()).size(), 3u);
}

TEST_F(StoreTransfer, ImportTakesEveryRowWhateverItsId)
{
    // A foreign file whose ID column is no row number: text, NULL and repeats.
    const QString source = homePath(QStringLiteral("foreign.dat"));
    {
        // Exchange mode with create true makes a CallLogTable; it is replaced by one whose ID
        // column is typed text.
        DbConnection connection(source, DbMode::Exchange, true);
        QSqlQuery query(connection.database());
        ASSERT_TRUE(query.exec(QStringLiteral("drop table CallLogTable")));
        ASSERT_TRUE(query.exec(QStringLiteral(
            "create table CallLogTable (ID text, LineID, Chan, AgentID, AgentName, StartDate, "
            "StartTime, DuringTime, CallerID, DTMF, WaveFilePath, CNote, CallType, Rings, VIFlag, "
            "BackUpFlag, SeqID, VerID, RingSecs, TestScore, MaxScore, TestGrade)")));
        ASSERT_TRUE(connection.database().transaction());
        for (int i = 0; i < 1200; ++i) {
            query.prepare(QStringLiteral("insert into CallLogTable (ID, WaveFilePath, StartDate) "
                                         "values (?, ?, '2024-05-06')"));
            // IDs cycle through 'abc', NULL and 5, so 400 rows share the ID 5 and none is a row
            // number, while every wave path differs.
            query.addBindValue(i % 3 == 0   ? QVariant(QStringLiteral("abc"))
                               : i % 3 == 1 ? QVariant()
                                            : QVariant(5));
            query.addBindValue(QStringLiteral("d\\%1.wav").arg(i));
            ASSERT_TRUE(query.exec());
        }
        ASSERT_TRUE(connection.database().commit());
    }
    // All 1200 rows must arrive, so the import does not depend on the source ID.
    const ImportResult result = importRecords(*store_, source, progress_);
    EXPECT_EQ(result.status, ImportStatus::Done);
    EXPECT_EQ(result.imported, 1200);
    EXPECT_EQ(readAll(livePath()).size(), 1200u);
}

TEST(StoreTransferImport, AnImportThatRunsOutOfSpaceSaysSo)
{
    // A 1 MB tmpfs holds the store; the source, 1500 rows at about 1.5 kB each, lives in another
    // temporary folder and is roughly twice the size of the disk.
    SmallDisk disk(1024);
    LS_REQUIRE_SMALL_DISK(disk);
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString source = elsewhere.filePath(QStringLiteral("import.dat"));
    writeBulkyLog(source, DbMode::Exchange, 1500);
    ASSERT_TRUE(QDir(disk.path()).mkpath(QStringLiteral("system")));
    ASSERT_TRUE(QDir(disk.path()).mkpath(QStringLiteral("data")));
    // The store's root gets system and data folders, created above, before its first insert.
    CallLogStore store(disk.path());
    ASSERT_EQ(store.InsertCallLog(makeRecord(QStringLiteral("d\\live.wav"))), 0);
    // With 256 kB free the import fails part way; the live log must still pass integrity_check and
    // hold its first row plus exactly the rows reported imported, so committed batches stay and
    // nothing else does.
    disk.fillLeaving(256 * 1024);

    RecordingProgress progress;
    const ImportResult result = importRecords(store, source, progress);
    EXPECT_EQ(result.status, ImportStatus::Failed);
    EXPECT_LT(result.imported, 1500);
    EXPECT_EQ(integrity(store.callLogPath()), QStringLiteral("ok"));
    EXPECT_EQ(int(readAll(store.callLogPath()).size()), 1 + result.imported);
}

TEST_F(StoreTransfer, AnImportSaysHowManyRecordsItCouldNotSave)
{
    // The live log refuses one record; the rest of its batch commits.
    addRecording(QStringLiteral("d\\live.wav"), false);
    {
        // The trigger aborts any insert whose WaveFilePath contains 'refused', so exactly one of
        // the three source rows fails.
        DbConnection live(livePath(), DbMode::Live, false);
        QSqlQuery query(live.database());
        ASSERT_TRUE(query.exec(QStringLiteral(
            "create trigger refuse before insert on CallLogTable "
            "when new.WaveFilePath like '%refused%' begin select raise(abort, 'refused'); end")));
    }
    const QString source = homePath(QStringLiteral("import.dat"));
    CallLogStore other(homePath(QStringLiteral("other")));
    for (const QString &wave :
         {QStringLiteral("d\\a.wav"), QStringLiteral("d\\refused.wav"), QStringLiteral("d\\b.wav")})
        ASSERT_EQ(other.SaveCallLog(makeRecord(wave), source), 0);

    LogCapture log;
    // Trace: a and b are saved and refused.wav fails, giving imported 2, notSaved 1 and three live
    // rows counting d\live.wav.
    const ImportResult result = importRecords(*store_, source, progress_);
    EXPECT_EQ(result.status, ImportStatus::Done);
    EXPECT_EQ(result.imported, 2);
    EXPECT_EQ(result.notSaved, 1);
    EXPECT_EQ(readAll(livePath()).size(), 3u);
    // The operator sees the count in the result and in the operation log.
    const QString notImported = QStringLiteral("1 条记录未能导入");
    EXPECT_TRUE(result.message.contains(notImported)) << result.message.toStdString();
    int warnings = 0;
    for (const auto &[message, level] : log.lines())
        warnings += level == LogWarning && message.contains(notImported) ? 1 : 0;
    EXPECT_EQ(warnings, 1);
}
