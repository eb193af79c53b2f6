#include "store_transfer_support.h"

#include <atomic>
#include <thread>

using namespace ls;
using namespace ls::test;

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
    const ExportResult refused =
        exportAllRecords(*store_, target, false, defaultTextExportColumns(), progress_);
    const ExportResult result =
        exportAllRecords(*store_, target, true, defaultTextExportColumns(), progress_);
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

    EXPECT_EQ(exportAllRecords(*store_, homePath(QStringLiteral("system/../system/CallLog.dat")),
                               true, defaultTextExportColumns(), progress_)
                  .status,
              TransferStatus::DestPathInvalid);
}

TEST_F(StoreTransfer, TextExportsQuoteFieldsAndKeepOrder)
{
    ACallLogInfo later = makeRecord(QStringLiteral("d\\2.wav"), kCallMissed, 2,
                                    QStringLiteral("2024-05-07"), QStringLiteral("09:00:00"));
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

TEST_F(StoreTransfer, ExportAllRecordingsAsksAboutExistingTargets)
{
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
    const auto ask = [&](const QString &) { return answers.at(asked++); };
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
    result = exportAllRecordings(*store_, out, ask, progress_);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(result.copied, 0);
    QDir(homePath(QStringLiteral("data/20240506"))).removeRecursively();
    result = exportAllRecordings(*store_, homePath(QStringLiteral("export2")), ask, progress_);
    EXPECT_EQ(result.copied, 0);
    EXPECT_EQ(result.failed, 5);
}
