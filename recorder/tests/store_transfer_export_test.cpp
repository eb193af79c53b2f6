/*
 * Exercises the record and recording exports: whole-log copies to a .dat file while another store
 * keeps inserting, text exports with quoting and row order, selected records replaced in or merged
 * into a .dat, and recording copies that ask before overwriting. The later tests run every export
 * kind in kExportCases through exportCase against the same two failures, a full disk and a cancel.
 * Each run starts over a file an earlier export left, and must leave that file byte for byte with
 * no other file beside it. Tests that need the small disk skip unless the process can mount it.
 */
#include "store_transfer_support.h"

#include "store/store_texts.h"

#include <atomic>
#include <thread>

using namespace ls;
using namespace ls::test;

// The writer thread has its own CallLogStore on the same program folder, so its inserts reach the
// live log through a separate connection while the export reads it; inserted counts only inserts
// that returned 0.
TEST_F(StoreTransfer, DatExportIsAConsistentCopyWhileInsertsGoOn)
{
    for (int i = 0; i < 200; ++i)
        addRecording(QStringLiteral("20240506\\%1.wav").arg(i), false);
    std::atomic<bool> stop{false};
    std::atomic<int> inserted{0};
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
    // With the target present, the export passing false must refuse with TargetExists, and the one
    // passing true replaces the old bytes.
    const ExportResult refused =
        exportAllRecords(*store_, target, false, defaultTextExportColumns(), progress_);
    const ExportResult result =
        exportAllRecords(*store_, target, true, defaultTextExportColumns(), progress_);
    // The writer is stopped and joined before the checks so inserted no longer changes; the count
    // must lie between the 200 rows present at the start and 200 plus every later insert, and
    // equal the rows the copy really holds.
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

    // Spelled with a '..' step, the path still names system/CallLog.dat, and the export refuses it
    // as a destination.
    EXPECT_EQ(exportAllRecords(*store_, homePath(QStringLiteral("system/../system/CallLog.dat")),
                               true, defaultTextExportColumns(), progress_)
                  .status,
              TransferStatus::DestPathInvalid);
}

TEST_F(StoreTransfer, TextExportsQuoteFieldsAndKeepOrder)
{
    // later is inserted first and earlier second, yet the expected file lists the 2024-05-06 row
    // first, so rows come out by date and time rather than by insertion.
    ACallLogInfo later = makeRecord(QStringLiteral("d\\2.wav"), kCallMissed, 2,
                                    QStringLiteral("2024-05-07"), QStringLiteral("09:00:00"));
    // The note holds a comma, double quotes and a line break, so the expected field is wrapped in
    // quotes, each inner quote is doubled and the break is kept inside the quotes.
    later.CNote = QStringLiteral("call back, \"urgent\"\nline two");
    // VIFlag 1 fills the lock column with text; earlier keeps the default and that column is empty
    // in its row.
    later.VIFlag = 1;
    ACallLogInfo earlier = makeRecord(QStringLiteral("d\\1.wav"), kCallInbound, 1,
                                      QStringLiteral("2024-05-06"), QStringLiteral("09:00:00"));
    earlier.LineID = QStringLiteral("前台");
    ASSERT_EQ(store_->InsertCallLog(later), 0);
    ASSERT_EQ(store_->InsertCallLog(earlier), 0);

    // Headers come from resultColumnName in the order of ids, and the expected header row is
    // exactly those names joined by commas.
    TextExportColumns columns;
    columns.ids = {kColDirection, kColChannel, kColLineDescription, kColDate, kColNote,
                   kColLockFlag,  kColRings};
    for (const int id : columns.ids)
        columns.headers << resultColumnName(id);
    const QString target = homePath(QStringLiteral("all.csv"));
    const ExportResult result = exportAllRecords(*store_, target, false, columns, progress_);
    ASSERT_EQ(result.status, TransferStatus::Done);
    EXPECT_EQ(result.records, 2);
    // Every line, the header included, ends in \r\n, and the file starts with the three bytes that
    // the selected export is also checked to begin with.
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
    // The first row readAll returns is the missed call on channel 2, so the selected file carries
    // its row even though the full export put it second.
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
    // The three records have no recording files; only their rows go into the .dat.
    for (int i = 0; i < 3; ++i)
        addRecording(QStringLiteral("d\\%1.wav").arg(i), false);
    std::vector<ACallLogInfo> rows = readAll(livePath());
    const QString target = homePath(QStringLiteral("part.dat"));
    // The target does not exist yet, so overwrite false is accepted, and the empty column set is
    // passed because a .dat target takes no text columns.
    ASSERT_EQ(exportSelectedRecords(*store_, {rows[0], rows[1]}, target, false,
                                    ExistingDatFile::Replace, {}, progress_)
                  .status,
              TransferStatus::Done);
    // rows[1] now differs from its copy in part.dat; the merge must end with three rows and the
    // changed note in the second, so a record already in the file is updated, not added again.
    rows[1].CNote = QStringLiteral("changed");
    ASSERT_EQ(exportSelectedRecords(*store_, {rows[1], rows[2]}, target, true,
                                    ExistingDatFile::Merge, {}, progress_)
                  .status,
              TransferStatus::Done);
    auto stored = readAll(target);
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[1].CNote, QStringLiteral("changed"));
    // Replace drops the three merged rows and keeps only rows[2].
    ASSERT_EQ(exportSelectedRecords(*store_, {rows[2]}, target, true, ExistingDatFile::Replace, {},
                                    progress_)
                  .status,
              TransferStatus::Done);
    EXPECT_EQ(readAll(target).size(), 1u);
}

TEST_F(StoreTransfer, ExportAllRecordingsAsksAboutExistingTargets)
{
    // Four recordings have files and gone.wav has none; the missed call has no file and is left
    // out, so countRecordingsToExport gives 4 plus gone.wav = 5.
    for (int i = 0; i < 4; ++i)
        addRecording(QStringLiteral("20240506\\%1.wav").arg(i));
    addRecording(QStringLiteral("20240506\\gone.wav"), false);
    addRecording(QStringLiteral("9_20240506_101010"), false, kCallMissed);
    EXPECT_EQ(countRecordingsToExport(*store_), 5);

    const QString out = homePath(QStringLiteral("export"));
    for (int i = 0; i < 4; ++i)
        writeFile(out + QStringLiteral("/20240506/%1.wav").arg(i), "existing");
    std::vector<OverwriteAnswer> answers = {OverwriteAnswer::No, OverwriteAnswer::Yes,
                                            OverwriteAnswer::YesToAll};
    int asked = 0;
    // ask hands out answers in order and throws from at() once they run out, so any question
    // beyond the list ends the test.
    const auto ask = [&](const QString &) { return answers.at(asked++); };
    RecordingsExportResult result = exportAllRecordings(*store_, out, ask, progress_);
    // Trace: 0.wav gets No and keeps its bytes, 1.wav Yes, 2.wav YesToAll, and 3.wav is then
    // overwritten without a question; copied counts 1, 2 and 3, failed the refused 0.wav and
    // gone.wav.
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(result.copied, 3);
    EXPECT_EQ(result.failed, 2); // the "no" and the missing file
    EXPECT_EQ(readBytes(out + QStringLiteral("/20240506/0.wav")), "existing");
    EXPECT_EQ(readBytes(out + QStringLiteral("/20240506/3.wav")), "20240506\\3.wav audio");
    // The message must carry the total of 5 recordings the export covered.
    EXPECT_TRUE(result.message.contains(QStringLiteral("5")));

    // "No to all" stops asking; with every recording deleted nothing is copied.
    asked = 0;
    answers = {OverwriteAnswer::NoToAll};
    // NoToAll on the first existing file answers for the other three as well, so asked stays at 1
    // and nothing is copied.
    result = exportAllRecordings(*store_, out, ask, progress_);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(result.copied, 0);
    QDir(homePath(QStringLiteral("data/20240506"))).removeRecursively();
    // export2 is empty, so no question arises; all five recordings now lack a file and count as
    // failed.
    result = exportAllRecordings(*store_, homePath(QStringLiteral("export2")), ask, progress_);
    EXPECT_EQ(result.copied, 0);
    EXPECT_EQ(result.failed, 5);
}

namespace {

// One export kind: the file name picks .dat or text output, selected picks the function, and
// existing says how a selected export treats a .dat already there.
struct ExportCase {
    const char *target;
    bool selected; // exportSelectedRecords, else exportAllRecords
    ExistingDatFile existing;
};

// Every way of writing records out, each over an existing file.
constexpr ExportCase kExportCases[] = {
    {"all.dat", false, ExistingDatFile::Replace}, {"all.csv", false, ExistingDatFile::Replace},
    {"part.dat", true, ExistingDatFile::Replace}, {"merged.dat", true, ExistingDatFile::Merge},
    {"part.txt", true, ExistingDatFile::Replace},
};

// Runs one case with overwrite true, so the existing target is never refused; a selected case
// exports every row read from the store's own log, giving it as much to write as the whole-log
// case.
ExportResult exportCase(CallLogStore &store, const ExportCase &c, const QString &target,
                        ProgressReporter &progress)
{
    return c.selected ? exportSelectedRecords(store, readAll(store.callLogPath()), target, true,
                                              c.existing, defaultTextExportColumns(), progress)
                      : exportAllRecords(store, target, true, defaultTextExportColumns(), progress);
}

// The file an earlier export left: a call log of one record, or a text.
void writeEarlierExport(CallLogStore &store, const QString &target)
{
    // isDatabaseExportName picks the format from the target's name, so each earlier file is the
    // kind an export to that name produces.
    if (isDatabaseExportName(target)) {
        // ASSERT in this void helper only returns from it; the calling test goes on with whatever
        // was written.
        ASSERT_EQ(store.SaveCallLog(makeRecord(QStringLiteral("old\\1.wav")), target), 0);
    } else {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("earlier export\r\n");
    }
}

} // namespace

TEST_F(StoreTransfer, AnExportThatRunsOutOfSpaceLeavesTheEarlierFileWhole)
{
    // The live log stays in the fixture's folder; only the targets and the ballast sit on the 512
    // kB tmpfs.
    SmallDisk disk;
    LS_REQUIRE_SMALL_DISK(disk);
    // 400 records at about 1.5 kB each make a copy of roughly 600 kB, more than the whole disk, so
    // every export must fail part way.
    writeBulkyLog(livePath(), DbMode::Live, 400);
    // expected is ballast plus the five earlier exports, sorted as filesBelow sorts; after each
    // failed export the disk must hold exactly these, so no staged or journal file stays behind.
    QStringList expected{QStringLiteral("ballast")};
    for (const ExportCase &c : kExportCases) {
        writeEarlierExport(*store_, disk.filePath(QString::fromLatin1(c.target)));
        expected << QString::fromLatin1(c.target);
    }
    expected.sort();
    // Filling comes after the earlier files exist, so they are written with room to spare and 96
    // kB is all the new exports get.
    disk.fillLeaving(96 * 1024);
    for (const ExportCase &c : kExportCases) {
        SCOPED_TRACE(c.target);
        const QString target = disk.filePath(QString::fromLatin1(c.target));
        const QByteArray before = readBytes(target);
        const ExportResult result = exportCase(*store_, c, target, progress_);
        EXPECT_EQ(result.status, TransferStatus::Failed);
        EXPECT_EQ(result.message, storeText("Log.OperationFail"));
        EXPECT_EQ(readBytes(target), before);
        EXPECT_EQ(filesBelow(disk.path()), expected);
    }
}

TEST_F(StoreTransfer, ACancelledExportLeavesTheEarlierFileWhole)
{
    // Twenty rows give enough progress reports for the cancel to land before the export finishes.
    for (int i = 0; i < 20; ++i)
        addRecording(QStringLiteral("d\\%1.wav").arg(i), false);
    const QString out = homePath(QStringLiteral("out"));
    QDir().mkpath(out);
    QStringList expected;
    for (const ExportCase &c : kExportCases) {
        // A database copy of the whole log is one step and cannot be stopped.
        if (!c.selected && isDatabaseExportName(QString::fromLatin1(c.target)))
            continue;
        SCOPED_TRACE(c.target);
        const QString target = out + QLatin1Char('/') + QString::fromLatin1(c.target);
        writeEarlierExport(*store_, target);
        // expected grows by one name per case because each case adds its earlier file to the same
        // folder.
        expected << QString::fromLatin1(c.target);
        expected.sort();
        const QByteArray before = readBytes(target);
        // A fresh reporter per case: cancelAfter 5 makes cancelRequested true once six reports of
        // this export have been recorded.
        progress_ = RecordingProgress();
        progress_.cancelAfter = 5;
        const ExportResult result = exportCase(*store_, c, target, progress_);
        EXPECT_EQ(result.status, TransferStatus::Cancelled);
        EXPECT_EQ(readBytes(target), before);
        EXPECT_EQ(filesBelow(out), expected);
    }
}

TEST_F(StoreTransfer, RecordingsThatDoNotFitLeaveTheExistingCopiesWhole)
{
    SmallDisk disk;
    LS_REQUIRE_SMALL_DISK(disk);
    // Each recording is 300 kB and only 128 kB will be free, so neither copy fits; big.wav also
    // has an existing copy that YesToAll allows to be replaced.
    addRecording(QStringLiteral("20240506\\big.wav"), true, kCallInbound,
                 QByteArray(300 * 1024, 'a'));
    addRecording(QStringLiteral("20240506\\new.wav"), true, kCallInbound,
                 QByteArray(300 * 1024, 'b'));
    const QString out = disk.filePath(QStringLiteral("export"));
    writeFile(out + QStringLiteral("/20240506/big.wav"), "existing");
    disk.fillLeaving(128 * 1024);
    const RecordingsExportResult result = exportAllRecordings(
        *store_, out, [](const QString &) { return OverwriteAnswer::YesToAll; }, progress_);
    // Both count as failed; the existing big.wav keeps its bytes and no partial new.wav is left.
    EXPECT_EQ(result.copied, 0);
    EXPECT_EQ(result.failed, 2);
    EXPECT_EQ(readBytes(out + QStringLiteral("/20240506/big.wav")), "existing");
    EXPECT_EQ(filesBelow(out), QStringList{QStringLiteral("20240506/big.wav")});
}
