/*
 * Tests backups and transfers against a store in a temporary program folder: checkBackup's
 * refusals, and runBackup copying settings and recordings while setting BackUpFlag only for
 * records it both saved to the backup log and copied. Other tests cover a record stored during a
 * backup and a cancelled backup. They also cover exports while another store inserts, text and
 * selected exports, imports, recording exports, and a program folder spelled System and Data.
 * RecordingProgress captures every progress report and can ask for a stop, and StoreTransfer gives
 * each test a backup folder and the two settings files the backup copies.
 */
#include "store_test_support.h"

#include "store/file_ops.h"
#include "store/transfers.h"

#include <QSqlQuery>

#include <atomic>
#include <functional>
#include <thread>

using namespace ls;
using namespace ls::test;

// Paths in failure messages as text.
static void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Keeps the last caption and every percent in order; onProgress runs after each report so a test
// can act part way through an operation.
class RecordingProgress : public ProgressReporter {
public:
    void progress(const QString &text, int percent) override
    {
        last = progressCaption(text, percent);
        percents.push_back(percent);
        if (onProgress)
            onProgress();
    }
    // With cancelAfter -1 it never asks to stop; with n it asks once more than n reports are
    // recorded, so 6 stops from the seventh report on.
    bool cancelRequested() override
    {
        return cancelAfter >= 0 && int(percents.size()) > cancelAfter;
    }

    QString last;
    std::vector<int> percents;
    std::function<void()> onProgress;
    int cancelAfter = -1;
};

// A missing or unreadable file reads as empty, so a comparison with expected bytes fails rather
// than throwing.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives the first row of integrity_check, which is 'ok' for a sound file, or 'unreadable' when the
// file cannot be queried.
QString integrity(const QString &path)
{
    DbConnection connection(path, DbMode::ReadOnly, false);
    QSqlQuery query(connection.database());
    if (!query.exec(QStringLiteral("pragma integrity_check")) || !query.next())
        return QStringLiteral("unreadable");
    return query.value(0).toString();
}

} // namespace

class StoreTransfer : public StoreFixture {
protected:
    // The backup folder exists before each test, and system.ini and linepro.ini carry known bytes
    // the backup must copy unchanged.
    void SetUp() override
    {
        StoreFixture::SetUp();
        backup_ = homePath(QStringLiteral("backup"));
        QDir().mkpath(backup_);
        writeFile(homePath(QStringLiteral("system/system.ini")), "[BackupInfo]\r\n");
        writeFile(homePath(QStringLiteral("system/linepro.ini")), "[Line1]\r\n");
    }

    // A recorded call with its file in the data folder (or without a file).
    void addRecording(const QString &stored, bool withFile = true, int type = kCallInbound)
    {
        // The record is stored first; the file, when wanted, goes under data at the stored path
        // and holds that path plus ' audio', the bytes the tests compare against.
        ASSERT_EQ(store_->InsertCallLog(makeRecord(stored, type)), 0);
        if (withFile)
            writeFile(joinStoredPath(homePath(QStringLiteral("data")), stored),
                      stored.toUtf8() + " audio");
    }

    // Maps each WaveFilePath to its BackUpFlag in the live log; paths are unique in these tests,
    // so no flag is overwritten.
    std::map<QString, int> backupFlags()
    {
        std::map<QString, int> flags;
        for (const ACallLogInfo &r : readAll(livePath()))
            flags[r.WaveFilePath] = r.BackUpFlag;
        return flags;
    }

    QString backup_;
    RecordingProgress progress_;
};

TEST_F(StoreTransfer, BackupChecks)
{
    // An empty path gives NoBackupPath and a missing folder BackupPathNotExist.
    EXPECT_EQ(checkBackup(*store_, QString()).check, BackupCheck::NoBackupPath);
    EXPECT_EQ(checkBackup(*store_, homePath(QStringLiteral("nowhere"))).check,
              BackupCheck::BackupPathNotExist);
    // The program folder under another spelling is still the program folder.
    EXPECT_EQ(checkBackup(*store_, home_.path() + QStringLiteral("/data/..")).check,
              BackupCheck::BackupPathError);
    // With no record in the log there is nothing to back up, so a ready folder reports
    // AlreadyBackup; one new record makes it Ready with one record.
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
    // The missed call has no recording and needs none; lost.wav should have one but its file is
    // absent; voice_U.wav is of unknown type yet has a file.
    addRecording(QStringLiteral("2_20240506_101010"), false, kCallMissed);
    addRecording(QStringLiteral("20240506\\lost.wav"), false);
    addRecording(QStringLiteral("20240506\\voice_U.wav"), true, kCallUnknown);
    // An earlier backup holds the only copy of the lost recording.
    const QString earlierCopy =
        writeFile(backup_ + QStringLiteral("/Data/20240506/lost.wav"), "earlier copy");

    // Trace: all four are read; ok.wav, the missed call and voice_U.wav are backed up, lost.wav
    // fails once, and the earlier backup's copy of it is left as it was.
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
    EXPECT_EQ(readBytes(earlierCopy), "earlier copy");
    const auto flags = backupFlags();
    // Only records both saved and copied are marked 1; lost.wav stays 0, so the next run takes it
    // up again.
    EXPECT_EQ(flags.at(QStringLiteral("20240506\\ok.wav")), 1);
    EXPECT_EQ(flags.at(QStringLiteral("2_20240506_101010")), 1);
    EXPECT_EQ(flags.at(QStringLiteral("20240506\\lost.wav")), 0);
    // The backup log holds all four rows, lost.wav included, and exactly one error is logged for
    // its failure.
    const QString backupLog = backup_ + QStringLiteral("/System/CallLog.dat");
    EXPECT_EQ(readAll(backupLog).size(), 4u);
    EXPECT_EQ(log.countAtLevel(LogError), 1);

    // Next time only the record that failed is tried again; once its recording
    // is back it is copied, and the backup file gains no second row.
    writeFile(homePath(QStringLiteral("data/20240506/lost.wav")), "found again");
    addRecording(QStringLiteral("20240507\\new.wav"));
    // Two records wait: the lost one, now back, and the new one.
    EXPECT_EQ(checkBackup(*store_, backup_).recordsToBackUp, 2);
    result = runBackup(*store_, backup_, progress_);
    EXPECT_EQ(result.recordsRead, 2);
    EXPECT_EQ(result.recordsBackedUp, 2);
    EXPECT_EQ(readBytes(earlierCopy), "found again");
    // The copy of lost.wav is overwritten with the found bytes, and the backup log goes from 4 to
    // 5 rows, one for new.wav only.
    EXPECT_EQ(readAll(backupLog).size(), 5u);
    EXPECT_EQ(checkBackup(*store_, backup_).check, BackupCheck::AlreadyBackup);
    // The backup copy is found for showing once the live one is gone.
    ASSERT_TRUE(QFile::remove(homePath(QStringLiteral("data/20240506/ok.wav"))));
    // With the live ok.wav deleted, a lookup that includes backups finds the copy once the finder
    // knows the backup folder.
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
    // The hook fires once, after more than five progress reports while the backup runs, and stores
    // one more record through the same store.
    progress_.onProgress = [&] {
        if (!inserted && progress_.percents.size() > 5) {
            inserted = true;
            // The recording engine goes on storing calls meanwhile.
            EXPECT_EQ(store_->InsertCallLog(makeRecord(QStringLiteral("20240506\\late.wav"))), 0);
        }
    };
    const BackupResult result = runBackup(*store_, backup_, progress_);
    ASSERT_TRUE(inserted);
    // The backup works on the five records present at its start: late.wav neither reaches the
    // backup log nor is marked.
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
    // Every record read was marked before the stop, fewer than six were reached, and CountCallLogs
    // with these flags gives 6 minus those marked.
    EXPECT_EQ(result.recordsBackedUp, result.recordsRead);
    EXPECT_LT(result.recordsBackedUp, 6);
    EXPECT_EQ(store_->CountCallLogs(livePath(), true, false), 6 - result.recordsBackedUp);
}

TEST_F(StoreTransfer, DatExportIsAConsistentCopyWhileInsertsGoOn)
{
    for (int i = 0; i < 200; ++i)
        addRecording(QStringLiteral("20240506\\%1.wav").arg(i), false);
    std::atomic<bool> stop{false};
    std::atomic<int> inserted{0};
    // A second CallLogStore on the same folder inserts in a loop until stop; only inserts
    // returning 0 are counted.
    std::thread writer([&] {
        CallLogStore engine(home_.path());
        while (!stop) {
            if (engine.InsertCallLog(makeRecord(QStringLiteral("live\\%1.wav").arg(inserted))) == 0)
                ++inserted;
        }
    });
    const QString target = homePath(QStringLiteral("out/Call Log.dat"));
    QDir().mkpath(QFileInfo(target).path());
    writeFile(target, "old export");
    // Passing false with the target present must give TargetExists; passing true then replaces the
    // old bytes.
    const ExportResult refused =
        exportAllRecords(*store_, target, false, defaultTextExportColumns(), progress_);
    const ExportResult result =
        exportAllRecords(*store_, target, true, defaultTextExportColumns(), progress_);
    // Joining first freezes inserted; the export must hold at least the 200 original rows, at most
    // every later insert as well, and exactly as many rows as it reports.
    stop = true;
    writer.join();
    EXPECT_EQ(refused.status, TransferStatus::TargetExists);
    ASSERT_EQ(result.status, TransferStatus::Done) << result.message.toStdString();
    EXPECT_EQ(integrity(target), QStringLiteral("ok"));
    EXPECT_GE(result.records, 200);
    EXPECT_LE(result.records, 200 + inserted.load());
    EXPECT_EQ(int(readAll(target).size()), result.records);
    // An exchange file is one file.
    DbConnection copy(target, DbMode::ReadOnly, false);
    QSqlQuery mode(copy.database());
    ASSERT_TRUE(mode.exec(QStringLiteral("pragma journal_mode")) && mode.next());
    EXPECT_EQ(mode.value(0).toString(), QStringLiteral("delete"));
    // No temporary files stay beside it.
    EXPECT_EQ(QDir(QFileInfo(target).path()).entryList(QDir::Files).size(), 1);

    // A '..' that leads back into system still names system/CallLog.dat, so the export refuses it.
    EXPECT_EQ(exportAllRecords(*store_, homePath(QStringLiteral("system/../system/CallLog.dat")),
                               true, defaultTextExportColumns(), progress_)
                  .status,
              TransferStatus::DestPathInvalid);
}

TEST_F(StoreTransfer, TextExportsQuoteFieldsAndKeepOrder)
{
    // Inserted later-first, the rows still come out by date, so the 2024-05-06 record is the first
    // data line.
    ACallLogInfo later = makeRecord(QStringLiteral("d\\2.wav"), kCallMissed, 2,
                                    QStringLiteral("2024-05-07"), QStringLiteral("09:00:00"));
    // Comma, quotes and a line break force the field into quotes, with each inner quote doubled.
    later.CNote = QStringLiteral("call back, \"urgent\"\nline two");
    later.VIFlag = 1;
    ACallLogInfo earlier = makeRecord(QStringLiteral("d\\1.wav"), kCallInbound, 1,
                                      QStringLiteral("2024-05-06"), QStringLiteral("09:00:00"));
    earlier.LineID = QStringLiteral("前台");
    ASSERT_EQ(store_->InsertCallLog(later), 0);
    ASSERT_EQ(store_->InsertCallLog(earlier), 0);

    TextExportColumns columns;
    columns.ids = {kColDirection, kColChannel, kColLineDescription, kColDate, kColNote,
                   kColLockFlag,  kColRings};
    for (const int id : columns.ids)
        columns.headers << resultColumnName(id);
    const QString target = homePath(QStringLiteral("all.csv"));
    const ExportResult result = exportAllRecords(*store_, target, false, columns, progress_);
    ASSERT_EQ(result.status, TransferStatus::Done);
    EXPECT_EQ(result.records, 2);
    const QByteArray expected = "\xEF\xBB\xBF"
                                "方向,通道,线路名称,日期,备注,锁定标志,振铃次数\r\n"
                                "呼入,1,前台,2024-05-06,,,2\r\n"
                                "未接,2,Line 2,2024-05-07,\"call back, \"\"urgent\"\"\nline two\","
                                "已锁,2\r\n";
    EXPECT_EQ(readBytes(target), expected);

    // Selected records under the chooser names, in list order.
    TextExportColumns chooser = columns;
    chooser.headers[0] = QStringLiteral("Direction");
    const QString selected = homePath(QStringLiteral("selected.txt"));
    // The first row readAll returns is the missed call on channel 2, so its line is what the
    // selected file holds, under the renamed first header.
    const ExportResult part =
        exportSelectedRecords(*store_, {readAll(livePath())[0]}, selected, false,
                              ExistingDatFile::Replace, chooser, progress_);
    ASSERT_EQ(part.status, TransferStatus::Done);
    EXPECT_TRUE(readBytes(selected).startsWith("\xEF\xBB\xBF"
                                               "Direction,通道"));
    EXPECT_TRUE(readBytes(selected).contains("未接,2"));
}

TEST_F(StoreTransfer, SelectedRecordsToDatReplaceOrMerge)
{
    for (int i = 0; i < 3; ++i)
        addRecording(QStringLiteral("d\\%1.wav").arg(i), false);
    std::vector<ACallLogInfo> rows = readAll(livePath());
    const QString target = homePath(QStringLiteral("part.dat"));
    // Two rows are written; a merge of rows 1 and 2 then updates row 1 and adds row 2, giving
    // three rows with the changed note; a Replace with row 2 alone leaves one row.
    ASSERT_EQ(exportSelectedRecords(*store_, {rows[0], rows[1]}, target, false,
                                    ExistingDatFile::Replace, {}, progress_)
                  .status,
              TransferStatus::Done);
    rows[1].CNote = QStringLiteral("changed");
    ASSERT_EQ(exportSelectedRecords(*store_, {rows[1], rows[2]}, target, true,
                                    ExistingDatFile::Merge, {}, progress_)
                  .status,
              TransferStatus::Done);
    auto stored = readAll(target);
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[1].CNote, QStringLiteral("changed"));
    ASSERT_EQ(exportSelectedRecords(*store_, {rows[2]}, target, true, ExistingDatFile::Replace, {},
                                    progress_)
                  .status,
              TransferStatus::Done);
    EXPECT_EQ(readAll(target).size(), 1u);
}

TEST_F(StoreTransfer, ImportRefusesForeignFilesAndSkipsUnsafePaths)
{
    addRecording(QStringLiteral("d\\live.wav"), false);
    const auto liveBefore = readAll(livePath());

    struct Refused {
        const char *name;
        QByteArray bytes;
        ImportStatus status;
    };
    // A Jet header gives JetFile and comma text NotCallLog; both must come with a message.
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
    EXPECT_EQ(importRecords(*store_, livePath(), progress_).status, ImportStatus::SameAsLive);
    const QString noTable = homePath(QStringLiteral("notable.dat"));
    {
        // A database with no CallLogTable imports nothing and leaves the live log as it was.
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
    CallLogStore other(homePath(QStringLiteral("other")));
    for (const QString &wave :
         {QStringLiteral("20240101\\in1.wav"), QStringLiteral("..\\..\\etc\\passwd"),
          QStringLiteral("/etc/shadow"), QStringLiteral("20240101\\in2.wav"),
          QStringLiteral("d\\live.wav")})
        ASSERT_EQ(other.SaveCallLog(makeRecord(wave), source), 0);
    // The two path rows are skipped with a warning each; of the three imported, d\live.wav is
    // already live, so the log reaches 3 rows, and a second import adds none.
    ImportResult result = importRecords(*store_, source, progress_);
    EXPECT_EQ(result.status, ImportStatus::Done);
    EXPECT_EQ(result.imported, 3);
    EXPECT_EQ(result.skippedUnsafe, 2);
    EXPECT_EQ(log.countAtLevel(LogWarning), 2);
    EXPECT_EQ(readAll(livePath()).size(), 3u);
    result = importRecords(*store_, source, progress_);
    EXPECT_EQ(result.imported, 3);
    EXPECT_EQ(readAll(livePath()).size(), 3u);
}

TEST_F(StoreTransfer, ExportAllRecordingsAsksAboutExistingTargets)
{
    for (int i = 0; i < 4; ++i)
        addRecording(QStringLiteral("20240506\\%1.wav").arg(i));
    addRecording(QStringLiteral("20240506\\gone.wav"), false);
    addRecording(QStringLiteral("9_20240506_101010"), false, kCallMissed);
    // With the missed call excluded, four files plus gone.wav make 5.
    EXPECT_EQ(countRecordingsToExport(*store_), 5);

    const QString out = homePath(QStringLiteral("export"));
    for (int i = 0; i < 4; ++i)
        writeFile(out + QStringLiteral("/20240506/%1.wav").arg(i), "existing");
    std::vector<OverwriteAnswer> answers = {OverwriteAnswer::No, OverwriteAnswer::Yes,
                                            OverwriteAnswer::YesToAll};
    int asked = 0;
    // at() throws when the answers run out, so any extra question ends the test.
    const auto ask = [&](const QString &) { return answers.at(asked++); };
    // No keeps 0.wav, Yes copies 1.wav, YesToAll copies 2.wav and then 3.wav without asking: 3
    // copied, while the refusal plus gone.wav make 2 failed.
    RecordingsExportResult result = exportAllRecordings(*store_, out, ask, progress_);
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(result.copied, 3);
    EXPECT_EQ(result.failed, 2); // the "no" and the missing file
    EXPECT_EQ(readBytes(out + QStringLiteral("/20240506/0.wav")), "existing");
    EXPECT_EQ(readBytes(out + QStringLiteral("/20240506/3.wav")), "20240506\\3.wav audio");
    EXPECT_TRUE(result.message.contains(QStringLiteral("5")));

    // "No to all" stops asking; with every recording deleted nothing is copied.
    asked = 0;
    answers = {OverwriteAnswer::NoToAll};
    // NoToAll answers every remaining conflict after the first question.
    result = exportAllRecordings(*store_, out, ask, progress_);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(result.copied, 0);
    QDir(homePath(QStringLiteral("data/20240506"))).removeRecursively();
    // In a fresh folder no question arises, and each of the five recordings fails for lack of a
    // file.
    result = exportAllRecordings(*store_, homePath(QStringLiteral("export2")), ask, progress_);
    EXPECT_EQ(result.copied, 0);
    EXPECT_EQ(result.failed, 5);
}

TEST_F(StoreTransfer, ImportTakesEveryRowWhateverItsId)
{
    // A foreign file whose ID column is no row number: text, NULL and repeats.
    const QString source = homePath(QStringLiteral("foreign.dat"));
    {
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
            // IDs cycle 'abc', NULL and 5, so many rows repeat an ID; the import must still take
            // all 1200.
            query.addBindValue(i % 3 == 0   ? QVariant(QStringLiteral("abc"))
                               : i % 3 == 1 ? QVariant()
                                            : QVariant(5));
            query.addBindValue(QStringLiteral("d\\%1.wav").arg(i));
            ASSERT_TRUE(query.exec());
        }
        ASSERT_TRUE(connection.database().commit());
    }
    const ImportResult result = importRecords(*store_, source, progress_);
    EXPECT_EQ(result.status, ImportStatus::Done);
    EXPECT_EQ(result.imported, 1200);
    EXPECT_EQ(readAll(livePath()).size(), 1200u);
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

    // The store takes the folders as they are spelled: its log path is System/CallLog.dat, and the
    // first insert creates that file.
    CallLogStore store(home.path());
    EXPECT_EQ(store.callLogPath(), home.filePath(QStringLiteral("System/CallLog.dat")));
    ASSERT_EQ(store.InsertCallLog(makeRecord(QStringLiteral("20240506\\a.wav"))), 0);
    EXPECT_TRUE(QFileInfo(home.filePath(QStringLiteral("System/CallLog.dat"))).isFile());
    // A LiveOnly lookup finds the recording under Data.
    EXPECT_EQ(store.FindRecordingFile(QStringLiteral("20240506\\a.wav"), LookupMode::LiveOnly),
              home.filePath(QStringLiteral("Data/20240506/a.wav")));

    RecordingProgress progress;
    // The backup writes into the lowercase system and data folders already present and adds no
    // differently cased folders beside them.
    const BackupResult result = runBackup(store, backup, progress);
    EXPECT_EQ(result.recordsBackedUp, 1);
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
    // Once the live file is deleted, the lookup with backups returns the copy under backup/data.
    store.finder().setBackupFolder(backup);
    EXPECT_EQ(store.FindRecordingFile(QStringLiteral("20240506\\a.wav"), LookupMode::WithBackups),
              backup + QStringLiteral("/data/20240506/a.wav"));
}
