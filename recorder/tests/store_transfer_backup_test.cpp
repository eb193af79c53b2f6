/*
 * Tests of the backup run and its preflight check, on the shared StoreTransfer fixture.
 * checkBackup judges the target folder and counts the records still to back up. runBackup copies
 * the settings files, a call log and each record's recording into the target's System and Data
 * folders, and sets a live record's backup flag only once its copy is whole. The fixture's
 * progress_ records every percent and can run a hook or cancel after a set number of reports, so a
 * test can insert a record, cancel or close a connection partway through a run. Other tests fill a
 * small disk so that copies fail.
 */
#include "store_transfer_support.h"

using namespace ls;
using namespace ls::test;

TEST_F(StoreTransfer, BackupChecks)
{
    // An empty path, a missing folder and a path that resolves to the program folder each get
    // their own verdict; with no records yet, a valid folder reports nothing to do.
    EXPECT_EQ(checkBackup(*store_, QString()).check, BackupCheck::NoBackupPath);
    EXPECT_EQ(checkBackup(*store_, homePath(QStringLiteral("nowhere"))).check,
              BackupCheck::BackupPathNotExist);
    // The program folder under another spelling is still the program folder.
    EXPECT_EQ(checkBackup(*store_, home_.path() + QStringLiteral("/data/..")).check,
              BackupCheck::BackupPathError);
    EXPECT_EQ(checkBackup(*store_, backup_).check, BackupCheck::AlreadyBackup);
    addRecording(QStringLiteral("20240506\\a.wav"));
    const BackupPlan plan = checkBackup(*store_, backup_);
    EXPECT_EQ(plan.check, BackupCheck::Ready);
    EXPECT_EQ(plan.recordsToBackUp, 1);
}

TEST_F(StoreTransfer, BackupMarksOnlyWhatItSavedAndCopied)
{
    LogCapture log;
    addRecording(QStringLiteral("20240506\\ok.wav"));
    // The missed call and lost.wav both lack a file: the missed call is still marked, while
    // lost.wav becomes the one failure.
    addRecording(QStringLiteral("2_20240506_101010"), false, kCallMissed);
    addRecording(QStringLiteral("20240506\\lost.wav"), false);
    addRecording(QStringLiteral("20240506\\voice_U.wav"), true, kCallUnknown);
    // An earlier backup holds the only copy of the lost recording.
    const QString earlierCopy =
        writeFile(backup_ + QStringLiteral("/Data/20240506/lost.wav"), "earlier copy");

    // Four records read and three marked (ok, the missed call and voice_U); the one failure,
    // lost.wav, also writes the single error-level log line counted below.
    BackupResult result = runBackup(*store_, backup_, progress_);
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.recordsRead, 4);
    EXPECT_EQ(result.recordsBackedUp, 3);
    EXPECT_EQ(result.failures, 1);
    EXPECT_FALSE(result.lastBackupDate.isEmpty());
    EXPECT_EQ(progress_.percents.back(), 100);

    EXPECT_EQ(readBytes(backup_ + QStringLiteral("/System/system.ini")), "[BackupInfo]\r\n");
    EXPECT_EQ(readBytes(backup_ + QStringLiteral("/System/linepro.ini")), "[Line1]\r\n");
    EXPECT_EQ(readBytes(backup_ + QStringLiteral("/Data/20240506/ok.wav")),
              "20240506\\ok.wav audio");
    EXPECT_EQ(readBytes(backup_ + QStringLiteral("/Data/20240506/voice_U.wav")),
              "20240506\\voice_U.wav audio");
    // The earlier copy of lost.wav is left as it was, since there was nothing to replace it with.
    EXPECT_EQ(readBytes(earlierCopy), "earlier copy");
    const auto flags = backupFlags();
    EXPECT_EQ(flags.at(QStringLiteral("20240506\\ok.wav")), 1);
    EXPECT_EQ(flags.at(QStringLiteral("2_20240506_101010")), 1);
    EXPECT_EQ(flags.at(QStringLiteral("20240506\\lost.wav")), 0);
    const QString backupLog = backup_ + QStringLiteral("/System/CallLog.dat");
    // The backup call log holds all four rows, the failed one too, so the next run must not add
    // lost.wav a second time.
    EXPECT_EQ(readAll(backupLog).size(), 4u);
    EXPECT_EQ(log.countAtLevel(LogError), 1);

    // Next time only the record that failed is tried again; once its recording
    // is back it is copied, and the backup file gains no second row.
    writeFile(homePath(QStringLiteral("data/20240506/lost.wav")), "found again");
    addRecording(QStringLiteral("20240507\\new.wav"));
    // Two to do: lost.wav, still unmarked, and the new record.
    EXPECT_EQ(checkBackup(*store_, backup_).recordsToBackUp, 2);
    result = runBackup(*store_, backup_, progress_);
    EXPECT_EQ(result.recordsRead, 2);
    EXPECT_EQ(result.recordsBackedUp, 2);
    // The restored recording replaces the earlier copy, and the call log grows by the new record
    // alone: 4 + 1 = 5.
    EXPECT_EQ(readBytes(earlierCopy), "found again");
    EXPECT_EQ(readAll(backupLog).size(), 5u);
    EXPECT_EQ(checkBackup(*store_, backup_).check, BackupCheck::AlreadyBackup);
    // The backup copy is found for showing once the live one is gone.
    ASSERT_TRUE(QFile::remove(homePath(QStringLiteral("data/20240506/ok.wav"))));
    // A lookup WithBackups falls back to the backup folder set here.
    store_->finder().setBackupFolder(backup_);
    EXPECT_FALSE(
        store_->FindRecordingFile(QStringLiteral("20240506\\ok.wav"), LookupMode::WithBackups)
            .isEmpty());
}

TEST_F(StoreTransfer, ARecordArrivingDuringTheBackupStaysUnmarked)
{
    for (int i = 0; i < 5; ++i)
        addRecording(QStringLiteral("20240506\\%1.wav").arg(i));
    bool inserted = false;
    // After more than five reports the hook stores one more call while the backup is still
    // running; inserted keeps it to a single call.
    progress_.onProgress = [&] {
        if (!inserted && progress_.percents.size() > 5) {
            inserted = true;
            // The recording engine goes on storing calls meanwhile.
            EXPECT_EQ(store_->InsertCallLog(makeRecord(QStringLiteral("20240506\\late.wav"))), 0);
        }
    };
    const BackupResult result = runBackup(*store_, backup_, progress_);
    ASSERT_TRUE(inserted);
    // The late record is neither counted, marked nor written to the backup call log; the run
    // covers only the five records it started with.
    EXPECT_EQ(result.recordsBackedUp, 5);
    EXPECT_EQ(backupFlags().at(QStringLiteral("20240506\\late.wav")), 0);
    EXPECT_EQ(readAll(backup_ + QStringLiteral("/System/CallLog.dat")).size(), 5u);
}

TEST_F(StoreTransfer, CancelledBackupMarksWhatItFinished)
{
    for (int i = 0; i < 6; ++i)
        addRecording(QStringLiteral("20240506\\%1.wav").arg(i));
    progress_.cancelAfter = 6; // settings progress takes four reports
    const BackupResult result = runBackup(*store_, backup_, progress_);
    EXPECT_TRUE(result.cancelled);
    // No record is left read but unmarked, fewer than six are done, and CountCallLogs with these
    // arguments gives the rest, 6 minus those done.
    EXPECT_EQ(result.recordsBackedUp, result.recordsRead);
    EXPECT_LT(result.recordsBackedUp, 6);
    EXPECT_EQ(store_->CountCallLogs(livePath(), true, false), 6 - result.recordsBackedUp);
}

TEST(StoreFolders, AProgramFolderCopiedFromWindowsIsUsedAsItIs)
{
    // "System" and "Data" as a Windows install spells them; a backup folder made
    // by hand on this machine holds "system" and "data".
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const auto write = [](const QString &path, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(bytes);
    };
    write(home.filePath(QStringLiteral("System/system.ini")), "[BackupInfo]\r\n");
    write(home.filePath(QStringLiteral("System/linepro.ini")), "[Line1]\r\n");
    write(home.filePath(QStringLiteral("Data/20240506/a.wav")), "audio");
    const QString backup = home.filePath(QStringLiteral("backup"));
    ASSERT_TRUE(QDir().mkpath(backup + QStringLiteral("/system")));
    ASSERT_TRUE(QDir().mkpath(backup + QStringLiteral("/data")));

    CallLogStore store(home.path());
    // The store uses the existing capitalised System folder for its call log instead of making a
    // lowercase one.
    EXPECT_EQ(store.callLogPath(), home.filePath(QStringLiteral("System/CallLog.dat")));
    ASSERT_EQ(store.InsertCallLog(makeRecord(QStringLiteral("20240506\\a.wav"))), 0);
    EXPECT_TRUE(QFileInfo(home.filePath(QStringLiteral("System/CallLog.dat"))).isFile());
    EXPECT_EQ(store.FindRecordingFile(QStringLiteral("20240506\\a.wav"), LookupMode::LiveOnly),
              home.filePath(QStringLiteral("Data/20240506/a.wav")));

    RecordingProgress progress;
    const BackupResult result = runBackup(store, backup, progress);
    EXPECT_EQ(result.recordsBackedUp, 1);
    // The backup writes into the lowercase folders it finds, and the listing shows no capitalised
    // pair added beside them.
    EXPECT_EQ(readBytes(backup + QStringLiteral("/system/system.ini")), "[BackupInfo]\r\n");
    EXPECT_EQ(readBytes(backup + QStringLiteral("/system/linepro.ini")), "[Line1]\r\n");
    EXPECT_EQ(readBytes(backup + QStringLiteral("/data/20240506/a.wav")), "audio");
    EXPECT_EQ(QDir(backup).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("data"), QStringLiteral("system")}));
    // No second set of folders beside the copied ones.
    EXPECT_EQ(
        QDir(home.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
        (QStringList{QStringLiteral("backup"), QStringLiteral("Data"), QStringLiteral("System")}));

    // The backup copy is found once the live one is gone.
    ASSERT_TRUE(QFile::remove(home.filePath(QStringLiteral("Data/20240506/a.wav"))));
    store.finder().setBackupFolder(backup);
    EXPECT_EQ(store.FindRecordingFile(QStringLiteral("20240506\\a.wav"), LookupMode::WithBackups),
              backup + QStringLiteral("/data/20240506/a.wav"));
}

TEST_F(StoreTransfer, ABackupThatRunsOutOfSpaceMarksOnlyWholeCopies)
{
    SmallDisk disk(1024);
    LS_REQUIRE_SMALL_DISK(disk);
    addRecording(QStringLiteral("20240506\\small.wav"));
    // The room that fillLeaving leaves lets small.wav through but not this big one, as the flags
    // below expect.
    addRecording(QStringLiteral("20240506\\big.wav"), true, kCallInbound,
                 QByteArray(400 * 1024, 'a'));
    const QString backup = disk.path();
    const QString earlierCopy =
        writeFile(backup + QStringLiteral("/Data/20240506/big.wav"), "earlier copy");
    disk.fillLeaving(200 * 1024);

    const BackupResult result = runBackup(*store_, backup, progress_);
    EXPECT_EQ(result.recordsRead, 2);
    EXPECT_EQ(result.recordsBackedUp, 1);
    EXPECT_EQ(result.failures, 1);
    // The failed copy leaves the earlier big.wav whole, the call log still passes integrity_check,
    // and no partial file is left beside the listed ones.
    EXPECT_EQ(readBytes(earlierCopy), "earlier copy");
    EXPECT_EQ(readBytes(backup + QStringLiteral("/Data/20240506/small.wav")),
              "20240506\\small.wav audio");
    const auto flags = backupFlags();
    EXPECT_EQ(flags.at(QStringLiteral("20240506\\small.wav")), 1);
    EXPECT_EQ(flags.at(QStringLiteral("20240506\\big.wav")), 0);
    EXPECT_EQ(integrity(backup + QStringLiteral("/System/CallLog.dat")), QStringLiteral("ok"));
    EXPECT_EQ(
        filesBelow(backup),
        (QStringList{QStringLiteral("Data/20240506/big.wav"),
                     QStringLiteral("Data/20240506/small.wav"),
                     QStringLiteral("System/CallLog.dat"), QStringLiteral("System/linepro.ini"),
                     QStringLiteral("System/system.ini"), QStringLiteral("ballast")}));
}

TEST_F(StoreTransfer, ABackupWithNoRoomForItsCallLogSaysSo)
{
    SmallDisk disk;
    LS_REQUIRE_SMALL_DISK(disk);
    addRecording(QStringLiteral("20240506\\a.wav"));
    // With no room even for the call log, the run reports an error and marks nothing.
    disk.fillLeaving(0);
    const BackupResult result = runBackup(*store_, disk.path(), progress_);
    EXPECT_EQ(result.recordsBackedUp, 0);
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_EQ(backupFlags().at(QStringLiteral("20240506\\a.wav")), 0);
}

TEST_F(StoreTransfer, ACancelledBackupLeavesOnlyWholeCopies)
{
    for (int i = 0; i < 6; ++i)
        addRecording(QStringLiteral("20240506\\%1.wav").arg(i));
    const QString earlierCopy =
        writeFile(backup_ + QStringLiteral("/Data/20240506/5.wav"), "earlier copy");
    progress_.cancelAfter = 7; // settings progress takes four reports
    const BackupResult result = runBackup(*store_, backup_, progress_);
    ASSERT_TRUE(result.cancelled);
    QStringList expected{QStringLiteral("System/CallLog.dat"), QStringLiteral("System/linepro.ini"),
                         QStringLiteral("System/system.ini")};
    // Each recording the run reports as done is there in full; the earlier 5.wav keeps its old
    // content, because fewer than five copies were made.
    for (int i = 0; i < result.recordsBackedUp; ++i) {
        const QString name = QStringLiteral("20240506/%1.wav").arg(i);
        expected << QStringLiteral("Data/") + name;
        EXPECT_EQ(readBytes(backup_ + QStringLiteral("/Data/") + name),
                  QStringLiteral("20240506\\%1.wav audio").arg(i).toUtf8());
    }
    expected << QStringLiteral("Data/20240506/5.wav");
    expected.sort();
    EXPECT_LT(result.recordsBackedUp, 5);
    EXPECT_EQ(readBytes(earlierCopy), "earlier copy");
    EXPECT_EQ(filesBelow(backup_), expected);
}

TEST_F(StoreTransfer, ABackupWhoseCallLogCannotTakeATransactionFails)
{
    // More missed calls than one batch holds: no recordings to copy.
    {
        // Rows go straight in through saveOn in a single transaction: twice the backup's batch
        // size, all missed calls.
        DbConnection live(livePath(), DbMode::Live, true);
        QSqlDatabase db = live.database();
        ASSERT_TRUE(db.transaction());
        for (int i = 0; i < 2 * transfer_detail::kBatchRows; ++i)
            ASSERT_TRUE(store_detail::saveOn(
                db, makeRecord(QStringLiteral("2_20240506_%1").arg(i), kCallMissed)));
        ASSERT_TRUE(db.commit());
    }
    // Partway through the first batch the backup's connection to its call log
    // goes away; no later transaction can be opened on it.
    const QString backupLog = backup_ + QStringLiteral("/System/CallLog.dat");
    bool closed = false;
    // After ten reports the hook closes the connection whose database is the backup call log;
    // closed makes it fire only once.
    progress_.onProgress = [&] {
        if (closed || progress_.percents.size() < 10)
            return;
        for (const QString &name : QSqlDatabase::connectionNames()) {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            if (db.databaseName() == backupLog) {
                db.close();
                closed = true;
            }
        }
    };
    const BackupResult result = runBackup(*store_, backup_, progress_);
    ASSERT_TRUE(closed);
    EXPECT_FALSE(result.error.isEmpty());
    // The run stops within the first batch and marks nothing, so every live record stays unmarked.
    EXPECT_LE(result.recordsRead, transfer_detail::kBatchRows);
    EXPECT_EQ(result.recordsBackedUp, 0);
    EXPECT_EQ(store_->CountCallLogs(livePath(), true, false), 2 * transfer_detail::kBatchRows);
}
