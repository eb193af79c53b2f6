// The result list over a call log made through the store: paging, columns and
// their [CallColumnsInfo] writes, sorting by every column, and the record
// actions with the store's failures.
#include "config/operation_log.h"
#include "search/record_actions.h"
#include "search/recording_player.h"
#include "search/result_columns.h"
#include "search/result_model.h"
#include "store/call_log_store.h"
#include "test_wav.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <deque>
#include <mutex>

using namespace ls;

namespace {

// Rows in the fixture log; more than the first page, so paging and fetchMore have work to do.
constexpr int kFixtureRecords = 3000;

// Log sink that keeps each entry as "level message"; the mutex guards lines between logWritten and
// contains.
class CapturedLog : public LogSink {
public:
    void logWritten(const ALogInfo &entry) override
    {
        std::lock_guard lock(mutex_);
        lines.push_back(entry.Level + QLatin1Char(' ') + entry.Message);
    }
    bool contains(const QString &line)
    {
        std::lock_guard lock(mutex_);
        return lines.contains(line);
    }
    QStringList lines;

private:
    std::mutex mutex_;
};

// Answers the actions' dialogs from its public fields and records each message as "caption|text"
// with its kind and each question's text.
class ScriptedPrompts : public ActionPrompts {
public:
    void message(const QString &caption, const QString &text, MessageKind kind) override
    {
        messages << caption + u'|' + text;
        kinds << kind;
    }
    bool confirm(const QString &text) override
    {
        questions << text;
        return confirmAnswer;
    }
    OverwriteAnswer confirmOverwrite(const QString &text) override
    {
        questions << text;
        // Queued answers are used one per question, in order; once the queue is empty every
        // further question is answered No.
        const OverwriteAnswer answer =
            overwriteAnswers.empty() ? OverwriteAnswer::No : overwriteAnswers.front();
        if (!overwriteAnswers.empty())
            overwriteAnswers.pop_front();
        return answer;
    }
    QString saveFileName(const QString &, const QString &, const QString &) override
    {
        return saveTarget;
    }
    QString folder(const QString &) override { return folderAnswer; }
    // An empty optional means no note came back, which lockUnlockAndNote treats as a cancelled
    // edit.
    std::optional<QString> editNote(const QString &) override { return noteAnswer; }

    bool confirmAnswer = true;
    std::deque<OverwriteAnswer> overwriteAnswers;
    QString saveTarget;
    QString folderAnswer;
    std::optional<QString> noteAnswer;
    QStringList messages;
    QList<MessageKind> kinds;
    QStringList questions;
};

// Builds record n purely from n, so tests can predict rows: n=0 is on channel 1 and locked
// (VIFlag), n=1 is on channel 2 with type 1, n=3 is a missed call.
ACallLogInfo fixtureRecord(int n)
{
    ACallLogInfo r;
    // Channels cycle through 1 to 9.
    r.Chan = n % 9 + 1;
    r.LineID = QStringLiteral("Line %1").arg(r.Chan);
    r.AgentID = QStringLiteral("A%1").arg(n % 7);
    r.AgentName = n % 5 == 0 ? QStringLiteral("张三") : QStringLiteral("agent%1").arg(n % 4);
    r.StartDate = QDate(2024, 1, 1).addDays(n % 40).toString(Qt::ISODate);
    r.StartTime = QTime(0, 0).addSecs(n * 37 % 86400).toString(QStringLiteral("HH:mm:ss"));
    // Every n with n%4==3 is a missed call with zero duration; the others get type n%3, so 0, 1 or
    // 2.
    r.CallType = n % 4 == 3 ? kCallMissed : n % 3;
    r.DuringTime =
        r.CallType == kCallMissed ? QStringLiteral("00:00:00") : secondsAsDuration(n % 500);
    r.CallerID = QStringLiteral("1380%1").arg(n * 7919 % 100000);
    r.DTMF = QString::number(n % 13);
    r.CNote = n % 6 == 0 ? QStringLiteral("Note %1").arg(n % 11) : QString();
    // SeqID is zero-padded to six digits, e.g. n=42 gives seq000042.
    r.SeqID = QStringLiteral("seq%1").arg(n, 6, 10, QLatin1Char('0'));
    r.Rings = n % 5;
    r.VIFlag = n % 10 == 0 ? 1 : 0;
    r.BackUpFlag = n % 8 == 0 ? 1 : 0;
    // The path is "yyyymmdd\chan_n.wav" with a backslash, e.g. n=1 gives "20240102\2_1.wav".
    r.WaveFilePath = QStringLiteral("%1\\%2_%3.wav")
                         .arg(r.StartDate.remove(QLatin1Char('-')))
                         .arg(r.Chan)
                         .arg(n);
    // QString::remove changed r.StartDate itself above, so the ISO date is set again.
    r.StartDate = QDate(2024, 1, 1).addDays(n % 40).toString(Qt::ISODate);
    return r;
}

// A date span wide enough to match every fixture date.
SearchQuery everything()
{
    SearchQuery q;
    q.fromDate = QStringLiteral("2000-01-01");
    q.toDate = QStringLiteral("2099-12-31");
    return q;
}

// A search with its count, as the view makes it.
bool searchAll(ResultListModel &model, const QString &path)
{
    const bool found = model.search(path, everything());
    if (model.needsCount())
        model.setTotal(CallLogSearch(path, everything()).count());
    return found;
}

} // namespace

class SearchResultsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        // The store is rooted in the temporary folder, and its system folder is created before the
        // first insert.
        store_ = std::make_unique<CallLogStore>(dir_.path());
        QDir().mkpath(store_->systemFolder());
        // The first record goes through InsertCallLog, which must return 0, before a raw
        // connection opens the same file for the rest.
        QCOMPARE(store_->InsertCallLog(fixtureRecord(0)), 0);
        {
            // One transaction: a few thousand separate inserts would each wait for the disk.
            DbConnection connection(store_->callLogPath(), DbMode::Live, false);
            QVERIFY(connection.isOpen());
            QSqlDatabase db = connection.database();
            QVERIFY(db.transaction());
            for (int n = 1; n < kFixtureRecords; ++n)
                QVERIFY(store_detail::saveOn(db, fixtureRecord(n)));
            QVERIFY(db.commit());
        }
        // A copy of the filled log, which init restores before every case.
        fixtureCopy_ = dir_.filePath(QStringLiteral("fixture.dat"));
        QVERIFY(QFile::copy(store_->callLogPath(), fixtureCopy_));
        // The sink is added once for all cases and removed in cleanupTestCase.
        operationLog().addSink(&log_);
    }
    void cleanupTestCase() { operationLog().removeSink(&log_); }

    void init()
    {
        // Every case starts from the whole fixture.
        QFile::remove(store_->callLogPath());
        QVERIFY(QFile::copy(fixtureCopy_, store_->callLogPath()));
        // Permissions are set explicitly so the restored copy is writable by its owner.
        QFile(store_->callLogPath()).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        // Cleared so each case sees only its own log lines.
        log_.lines.clear();
    }

    void pagesFeedTheList()
    {
        ResultListModel model;
        QVERIFY(model.search(store_->callLogPath(), everything()));
        // Only the first page is read; totalRows reports the loaded rows until setTotal supplies
        // the count.
        QCOMPARE(model.rowCount(), ResultListModel::kFirstPageRows);
        QVERIFY(model.needsCount());
        QCOMPARE(model.totalRows(), ResultListModel::kFirstPageRows); // until the count arrives
        model.setTotal(kFixtureRecords);
        QCOMPARE(model.totalRows(), kFixtureRecords);
        QVERIFY(model.canFetchMore({}));
        model.fetchMore({});
        QCOMPARE(model.rowCount(), ResultListModel::kFirstPageRows + ResultListModel::kPageRows);
        model.fetchAll();
        QCOMPARE(model.rowCount(), kFixtureRecords);
        QVERIFY(!model.canFetchMore({}));
        // In the default order the IDs rise strictly from row to row.
        for (int row = 1; row < model.rowCount(); ++row)
            QVERIFY(model.record(row - 1).ID < model.record(row).ID);

        // A missing file makes search fail and leaves the model empty with a total of 0.
        QVERIFY(!searchAll(model, dir_.filePath(QStringLiteral("none.dat"))));
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.totalRows(), 0);
    }

    // Each row gives the text under [CallColumnsInfo], then the expected column ids and widths; an
    // empty section writes an empty file.
    void visibleColumnsFromTheSettings_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QList<int>>("ids");
        QTest::addColumn<QList<int>>("widths");
        QTest::newRow("fresh file") << QString() << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}
                                    << QList<int>{60, 50, 80, 80, 70, 70, 80, 80, 80, 80};
        // The repeated 5 is kept once and the out-of-range 20 is dropped.
        QTest::newRow("repeated and invalid ids")
            << QStringLiteral("TotalColumnsNum=3\nColumn1=5\nColumn2=5\nColumn3=20\n")
            << QList<int>{5} << QList<int>{70};
        // Column1Width gives id 9 a width of 123; id 0 keeps its default of 60.
        QTest::newRow("widths and order")
            << QStringLiteral("TotalColumnsNum=2\nColumn1=9\nColumn1Width=123\nColumn2=0\n")
            << QList<int>{9, 0} << QList<int>{123, 60};
        // With no valid id the ten default columns come back.
        QTest::newRow("nothing valid") << QStringLiteral("TotalColumnsNum=1\nColumn1=-1\n")
                                       << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}
                                       << QList<int>{60, 50, 80, 80, 70, 70, 80, 80, 80, 80};
        // Twenty entries list ids 15 down to -4 while TotalColumnsNum claims 40; only 0 to 15 are
        // valid, giving sixteen columns at default widths.
        QString all = QStringLiteral("TotalColumnsNum=40\n");
        for (int i = 1; i <= 20; ++i)
            all += QStringLiteral("Column%1=%2\n").arg(i).arg(16 - i);
        QTest::newRow("more than sixteen")
            << all << QList<int>{15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}
            << QList<int>{80, 30, 30, 150, 80, 70, 80, 80, 80, 80, 70, 70, 80, 80, 50, 60};
    }
    void visibleColumnsFromTheSettings()
    {
        QFETCH(QString, section);
        QFETCH(QList<int>, ids);
        QFETCH(QList<int>, widths);
        const QString path = dir_.filePath(QStringLiteral("columns.ini"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        if (!section.isEmpty())
            file.write((QStringLiteral("[CallColumnsInfo]\n") + section).toUtf8());
        file.close();
        const std::vector<AColumnInfo> columns = loadVisibleColumns(path.toStdString());
        QList<int> gotIds;
        QList<int> gotWidths;
        for (const AColumnInfo &c : columns) {
            gotIds << c.id;
            gotWidths << c.width;
        }
        QCOMPARE(gotIds, ids);
        QCOMPARE(gotWidths, widths);
    }

    void columnWritesKeepOtherLines()
    {
        const QString path = dir_.filePath(QStringLiteral("system.ini"));
        // CRLF line ends, a comment line, other sections and the spaces in "Key = value " must all
        // survive the rewrite.
        const QByteArray before =
            "; kept\r\n[Other]\r\nKey = value \r\n[CallColumnsInfo]\r\nTotalColumnsNum=12\r\n"
            "Column1=4\r\n[Tail]\r\nX=1\r\n";
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(before);
        file.close();
        // Swapping columns 0 and 9, widening the first and keeping three gives ids 9, 1 and 2.
        auto columns = initialVisibleColumns();
        std::swap(columns[0], columns[9]);
        columns[0].width = 222;
        columns.resize(3);
        QVERIFY(saveVisibleColumns(path.toStdString(), columns));
        const auto reread = loadVisibleColumns(path.toStdString());
        QCOMPARE(reread.size(), size_t(3));
        QCOMPARE(reread[0].id, int(kColNote));
        QCOMPARE(reread[0].width, 222);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray after = file.readAll();
        // The section is rewritten in place with the new count and Column1=9; only the start and
        // the end of the file are compared.
        QVERIFY(after.startsWith(
            "; kept\r\n[Other]\r\nKey = value \r\n[CallColumnsInfo]\r\nTotalColumnsNum=3\r\n"
            "Column1=9\r\n"));
        QVERIFY(after.endsWith("[Tail]\r\nX=1\r\n"));
    }

    void sortingByEveryColumn_data()
    {
        QTest::addColumn<int>("id");
        // One row per column id, named by resultColumnName.
        for (int id = 0; id < kColumnCount; ++id)
            QTest::newRow(qPrintable(resultColumnName(id))) << id;
    }
    void sortingByEveryColumn()
    {
        QFETCH(int, id);
        ResultListModel model;
        std::vector<AColumnInfo> columns = initialVisibleColumns();
        // The tested column is appended after the defaults, so the last position is always the one
        // sorted, even when its id is already shown.
        columns.push_back(defaultColumns()[static_cast<size_t>(id)]);
        const int position = static_cast<int>(columns.size()) - 1;
        model.setColumns(columns);
        QVERIFY(searchAll(model, store_->callLogPath()));

        // The first click sorts descending, the next ascending; all rows are read.
        for (const int sign : {-1, 1}) {
            model.sortByPosition(position);
            QCOMPARE(model.rowCount(), kFixtureRecords);
            QCOMPARE(model.sortOrder(position),
                     sign < 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
            QCOMPARE(model.headerData(position, Qt::Horizontal, Qt::DecorationRole).isNull(),
                     false);
            // Counting unequal pairs keeps a column whose values never differ from passing on
            // order alone; caller names are the exception.
            int changes = 0;
            for (int row = 1; row < model.rowCount(); ++row) {
                const int c = compareRecords(model.record(row - 1), model.record(row), id);
                QVERIFY2(c * sign <= 0, qPrintable(QStringLiteral("row %1").arg(row)));
                changes += c != 0;
            }
            QVERIFY(changes > 0 || id == kColCallerName); // caller names are never stored
        }
        // An explicit order overrides the toggling of the clicks.
        model.sortByPosition(position, Qt::DescendingOrder);
        QCOMPARE(model.sortOrder(position), Qt::DescendingOrder);
    }

    void comparisonsOfTheColumns()
    {
        ACallLogInfo a = fixtureRecord(1);
        ACallLogInfo b = a;
        a.Rings = 0;
        b.Rings = 1;
        // Zero rings show as an empty cell but still compare as 0 < 1.
        QCOMPARE(cellText(a, kColRings), QString());
        QVERIFY(compareRecords(a, b, kColRings) < 0);
        b.StartTime = QStringLiteral("23:00:00");
        a.StartTime = QStringLiteral("01:00:00");
        // On the same date the time decides; then a later date wins whatever the time.
        QVERIFY(compareRecords(a, b, kColDate) < 0);
        a.StartDate = QStringLiteral("2024-02-01");
        QVERIFY(compareRecords(a, b, kColDate) > 0);
        a.Chan = 10;
        b.Chan = 9;
        QVERIFY(compareRecords(a, b, kColChannel) > 0); // as numbers, not text
        a.AgentName = QStringLiteral("abc");
        b.AgentName = QStringLiteral("ABD");
        QVERIFY(compareRecords(a, b, kColAgentName) < 0); // ASCII case ignored
        a.AgentName = QStringLiteral("啊"); // first in the GB order, after 张 in Unicode
        b.AgentName = QStringLiteral("张");
        QVERIFY(compareRecords(a, b, kColAgentName) < 0);
    }

    void deleteRefusesLockedAndRemovesFiles()
    {
        ResultListModel model;
        QVERIFY(searchAll(model, store_->callLogPath()));
        ScriptedPrompts prompts;
        RecordingPlayer player(RecordingPlayer::Output::Silent);
        RecordActions actions(*store_, model, prompts, &player);

        // Rows 1..3: ID 1 (n=0) is locked.
        QCOMPARE(model.record(0).VIFlag, 1);
        // One locked row refuses the whole deletion with a single warning, before any question,
        // and removes nothing.
        QVERIFY(!actions.deleteRecords({0, 1, 2}));
        QCOMPARE(prompts.messages, QStringList{QStringLiteral(
                                       "提示|要删除的文件中有的已被锁定。请先解除锁定,再删除!")});
        QCOMPARE(prompts.kinds, QList<MessageKind>{MessageKind::Warning});
        QCOMPARE(model.totalRows(), kFixtureRecords);

        // Row 1 (n=1) has a recording that is playing; row 3 (n=3) is a missed call.
        const QString wave = placeRecording(model.record(1));
        const QString missedWave = placeRecording(model.record(3));
        QVERIFY(player.load(wave));
        player.play();
        // Answering no deletes nothing; the question counts the two selected records.
        prompts.confirmAnswer = false;
        QVERIFY(!actions.deleteRecords({1, 3}));
        QCOMPARE(prompts.questions.last(), QStringLiteral("您确定要删除选中的 2 条记录吗?"));
        QCOMPARE(model.totalRows(), kFixtureRecords);

        prompts.confirmAnswer = true;
        // The record at row 2 moves up to row 1 once rows 1 and 3 are gone.
        const int kept = model.record(2).ID;
        QVERIFY(actions.deleteRecords({1, 3}));
        // The player is stopped and unloaded because its file is being deleted.
        QCOMPARE(player.state(), RecordingPlayer::State::Stopped);
        QVERIFY(player.mediaPath().isEmpty());
        QVERIFY(!QFile::exists(wave));
        QVERIFY(QFile::exists(missedWave)); // a missed call's row touches no file
        QCOMPARE(model.totalRows(), kFixtureRecords - 2);
        QCOMPARE(model.record(1).ID, kept);
        QVERIFY(log_.contains(QStringLiteral("2 删除掉 2 条录音记录!")));
        // The store's own count confirms the rows left the file, not just the model.
        QCOMPARE(store_->CountCallLogs(store_->callLogPath(), true, true), kFixtureRecords - 2);

        prompts.questions.clear();
        // A single row is asked about with the wording that has no count.
        QVERIFY(actions.deleteRecords({1}));
        QCOMPARE(prompts.questions, QStringList{QStringLiteral("您确定要删除选中的记录吗?")});
    }

    void removingManyRows()
    {
        ResultListModel model;
        QVERIFY(searchAll(model, store_->callLogPath()));
        // All 3000 rows are loaded before removing.
        model.fetchAll();
        std::vector<int> rows;
        // Even rows 0 to 2998 make 1500, and row 1 adds one more distinct row, so 1501 go and 1499
        // remain.
        for (int row = 0; row < kFixtureRecords; row += 2)
            rows.push_back(row);
        rows.push_back(1); // out of order and repeated rows are fine
        rows.push_back(1);
        const int lastId = model.record(kFixtureRecords - 1).ID;
        model.removeRecords(rows);
        QCOMPARE(model.rowCount(), kFixtureRecords / 2 - 1);
        QCOMPARE(model.totalRows(), kFixtureRecords / 2 - 1);
        QCOMPARE(model.record(0).ID, 4); // IDs 1, 2, 3 (rows 0, 1, 2) are gone
        QCOMPARE(model.record(model.rowCount() - 1).ID, lastId);
    }

    void failedChangesLeaveTheListAsItWas()
    {
        ResultListModel model;
        QVERIFY(searchAll(model, store_->callLogPath()));
        ScriptedPrompts prompts;
        RecordActions actions(*store_, model, prompts);
        // Copies of rows 1 and 2, compared after the failures.
        const std::vector<ACallLogInfo> before{model.record(1), model.record(2)};

        // The store fails every change once its file has gone.
        QVERIFY(
            QFile::rename(store_->callLogPath(), store_->callLogPath() + QStringLiteral(".away")));
        // Each of the three failing actions shows the same error once, giving three messages.
        QVERIFY(!actions.setLocked({1, 2}, true));
        prompts.noteAnswer = QStringLiteral("new note");
        QVERIFY(!actions.editNote(1));
        QVERIFY(!actions.deleteRecords({1, 2}));
        QCOMPARE(prompts.messages, QStringList(3, QStringLiteral("错误|操作失败!")));
        QCOMPARE(model.rowCount(), ResultListModel::kFirstPageRows);
        QCOMPARE(model.record(1), before[0]);
        QCOMPARE(model.record(2), before[1]);
    }

    void lockUnlockAndNote()
    {
        ResultListModel model;
        QVERIFY(searchAll(model, store_->callLogPath()));
        ScriptedPrompts prompts;
        RecordActions actions(*store_, model, prompts);
        // Row 0 (n=0) is locked already; locking it again still reports success.
        QVERIFY(actions.setLocked({0, 1}, true)); // row 0 was locked already
        QCOMPARE(model.record(1).VIFlag, 1);
        QVERIFY(actions.setLocked({0}, false));
        // The spaces around the note are trimmed before it is stored.
        prompts.noteAnswer = QStringLiteral("  客户要求回电  ");
        QVERIFY(actions.editNote(1));
        QCOMPARE(model.record(1).CNote, QStringLiteral("客户要求回电"));
        // No note, as from a cancelled edit, returns false and changes nothing.
        prompts.noteAnswer.reset();
        QVERIFY(!actions.editNote(1));

        // A fresh search reads back from the store, showing the lock, unlock and note were
        // written.
        QVERIFY(searchAll(model, store_->callLogPath()));
        QCOMPARE(model.record(0).VIFlag, 0);
        QCOMPARE(model.record(1).VIFlag, 1);
        QCOMPARE(model.record(1).CNote, QStringLiteral("客户要求回电"));
    }

    void noteLimits_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        // By the row names' byte widths, 200 ASCII characters are kept; double-byte 125 x 2 = 250,
        // 1 + 124 x 2 = 249 and four-byte 62 x 4 = 248 each stop where one more character would
        // pass 250.
        QTest::newRow("300 ASCII") << QString(300, u'x') << QString(200, u'x');
        QTest::newRow("200 double-byte") << QString(200, u'备') << QString(125, u'备');
        QTest::newRow("cut between characters")
            << QString(1, u'a') + QString(199, u'注') << QString(1, u'a') + QString(124, u'注');
        QTest::newRow("four-byte characters")
            << QString::fromUtf8("😀").repeated(100) << QString::fromUtf8("😀").repeated(62);
    }
    void noteLimits()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QCOMPARE(limitNote(typed), stored);
    }

    void saveOneNeverDestroysTheRecording()
    {
        ResultListModel model;
        QVERIFY(searchAll(model, store_->callLogPath()));
        ScriptedPrompts prompts;
        RecordActions actions(*store_, model, prompts);
        // Row 1 gets a 1000-byte recording to save.
        const QString wave = placeRecording(model.record(1));

        // Saving over the recording itself is refused, and the source keeps its 1000 bytes.
        prompts.saveTarget = wave;
        QVERIFY(!actions.saveOne(1));
        QCOMPARE(QFile(wave).size(), qint64(1000));

        const QString target = dir_.filePath(QStringLiteral("saved.wav"));
        QFile::remove(target);
        prompts.saveTarget = target;
        QVERIFY(actions.saveOne(1));
        QCOMPARE(QFile(target).size(), qint64(1000));
        // An existing target leads to a question; answering no fails the save.
        prompts.confirmAnswer = false;
        QVERIFY(!actions.saveOne(1));
        QCOMPARE(prompts.questions.last(),
                 QStringLiteral("文件'%1'已存在，要覆盖它吗?").arg(target));

        prompts.messages.clear();
        // Row 2 has no file placed in this case, so the error names its stored WaveFilePath.
        QVERIFY(!actions.saveOne(2)); // no recording
        QCOMPARE(prompts.messages,
                 QStringList{
                     QStringLiteral("错误|找不到录音文件 '%1'").arg(model.record(2).WaveFilePath)});
        QCOMPARE(prompts.kinds.last(), MessageKind::Error);
    }

    void saveSeveralAsksAboutExistingTargets_data()
    {
        // Answers are used in order, for rows 1 and then 2, whose targets exist.
        QTest::addColumn<QList<int>>("answers"); // OverwriteAnswer values
        QTest::addColumn<int>("questions");
        QTest::addColumn<int>("copied");
        QTest::addColumn<QString>("outcome");
        // "No to all" is asked once at row 1 and also covers row 2, so only row 4 is copied.
        QTest::newRow("全否") << QList<int>{int(OverwriteAnswer::NoToAll)} << 1 << 1
                              << QStringLiteral("导出完成! 选中了 4 个文件，成功导出了 1 个文件");
        // "Yes to all" is asked once and overwrites both, so three are copied.
        QTest::newRow("全是") << QList<int>{int(OverwriteAnswer::YesToAll)} << 1 << 3
                              << QStringLiteral("导出完成! 选中了 4 个文件，成功导出了 3 个文件");
        // Yes for row 1 and No for row 2 takes two questions and copies rows 1 and 4.
        QTest::newRow("是 then 否")
            << QList<int>{int(OverwriteAnswer::Yes), int(OverwriteAnswer::No)} << 2 << 2
            << QStringLiteral("导出完成! 选中了 4 个文件，成功导出了 2 个文件");
    }
    void saveSeveralAsksAboutExistingTargets()
    {
        QFETCH(QList<int>, answers);
        QFETCH(int, questions);
        QFETCH(int, copied);
        QFETCH(QString, outcome);
        ResultListModel model;
        QVERIFY(searchAll(model, store_->callLogPath()));
        ScriptedPrompts prompts;
        for (const int a : answers)
            prompts.overwriteAnswers.push_back(static_cast<OverwriteAnswer>(a));
        RecordActions actions(*store_, model, prompts);
        QTemporaryDir target;
        prompts.folderAnswer = target.path();
        // Rows 1, 2 and 4 have recordings, row 5 has none; 1 and 2 exist at the target.
        for (const int row : {1, 2, 4})
            placeRecording(model.record(row));
        // Ten-byte files make the targets of rows 1 and 2 already exist.
        for (const int row : {1, 2})
            placeRecording(model.record(row), target.path(), 10);

        // `failed` counts every row not copied, including row 5 with no recording.
        const auto [done, failed] = actions.saveSeveral({1, 2, 4, 5});
        QCOMPARE(done, copied);
        QCOMPARE(failed, 4 - copied);
        QCOMPARE(prompts.questions.size(), questions);
        QCOMPARE(prompts.messages, QStringList{QStringLiteral("提示|") + outcome});
        // Some recordings were not saved: a warning.
        QCOMPARE(prompts.kinds, QList<MessageKind>{MessageKind::Warning});
        // The same outcome text is also logged at level 2.
        QVERIFY(log_.contains(QStringLiteral("2 ") + outcome));
        // The copy keeps the record's relative path under the folder, with backslashes turned into
        // slashes.
        QVERIFY(QFile::exists(target.path() + u'/' +
                              QString(model.record(4).WaveFilePath).replace(u'\\', u'/')));
    }

    // Selected records into a ".dat" file or a text file; an existing file is
    // replaced only after "是", the live call log never.
    void exportSelectedRecords()
    {
        ResultListModel model;
        QVERIFY(searchAll(model, store_->callLogPath()));
        ScriptedPrompts prompts;
        RecordActions actions(*store_, model, prompts);
        const TextExportColumns columns{{kColDate, kColCallerID},
                                        {QStringLiteral("Date"), QStringLiteral("Caller")}};

        // The live call log as target is refused without any question.
        prompts.saveTarget = store_->callLogPath();
        QVERIFY(!actions.exportRecords({1, 2}, columns));
        QCOMPARE(prompts.messages, QStringList{QStringLiteral("提示|目的路径无效!")});
        QVERIFY(prompts.questions.isEmpty());

        QTemporaryDir target;
        const QString dat = target.filePath(QStringLiteral("Call Log.dat"));
        prompts.saveTarget = dat;
        QVERIFY(actions.exportRecords({1, 2, 4}, columns));
        ResultListModel exported;
        // The exported .dat file can be searched like a call log and holds the three records.
        QVERIFY(searchAll(exported, dat));
        QCOMPARE(exported.totalRows(), 3);
        // The existing file triggers the overwrite question; answering no leaves it unchanged.
        prompts.confirmAnswer = false; // "否" keeps the file
        QVERIFY(!actions.exportRecords({5}, columns));
        QCOMPARE(prompts.questions,
                 QStringList{QStringLiteral("文件'%1'已存在，要覆盖它吗?").arg(dat)});
        prompts.confirmAnswer = true; // "是" replaces it
        QVERIFY(actions.exportRecords({5}, columns));
        QVERIFY(searchAll(exported, dat));
        QCOMPARE(exported.totalRows(), 1);
        QCOMPARE(exported.record(0).WaveFilePath, model.record(5).WaveFilePath);

        const QString csv = target.filePath(QStringLiteral("calls.csv"));
        prompts.saveTarget = csv;
        QVERIFY(actions.exportRecords({1, 2}, columns));
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The text file starts with the UTF-8 byte order mark.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
        // The trailing CRLF leaves an empty last piece after the split.
        QCOMPARE(lines.size(), 4); // header, two rows, the last line end
        QCOMPARE(lines[0], QStringLiteral("Date,Caller"));
        // Columns come in the given order, separated by commas; lines[2] is the second selected
        // record, row 2.
        QCOMPARE(lines[2], model.record(2).StartDate + u',' + model.record(2).CallerID);
        QVERIFY(log_.contains(QStringLiteral("2 成功导出了 2 条记录")));
    }

    void mailFillsThePlaceholders()
    {
        ACallLogInfo r = fixtureRecord(1);
        r.CNote = QStringLiteral("n");
        // The subject names %cid% twice; the expected subject replaces only the first.
        const MailMessage mail =
            buildMail(r, QStringLiteral("%direction% %cid% %cid%"),
                      {QStringLiteral("%date% %time% %line%"), QStringLiteral("%comment%%during%")},
                      QStringLiteral("/x/y.wav"));
        // Record 1 has call type 1, which gives the direction text in the subject.
        QCOMPARE(mail.subject, QStringLiteral("呼出 %1 %cid%").arg(r.CallerID));
        QCOMPARE(mail.body, (QStringList{r.StartDate + u' ' + r.StartTime + u' ' + r.LineID,
                                         QStringLiteral("n") + r.DuringTime}));
        // From the sixth argument on come the attachment flag and the path.
        QCOMPARE(xdgEmailArguments(mail).mid(5),
                 (QStringList{QStringLiteral("--attach"), QStringLiteral("/x/y.wav")}));
        // A missing template file falls back to the built-in template.
        QCOMPARE(loadMailTemplate(dir_.filePath(QStringLiteral("missing.txt"))),
                 builtInMailTemplate());
    }

private:
    // A recording of the record in `folder` (the data folder by default).
    QString placeRecording(const ACallLogInfo &r, QString folder = {}, int size = 1000)
    {
        // By default recordings go in "data" under the temporary folder.
        if (folder.isEmpty())
            folder = dir_.filePath(QStringLiteral("data"));
        // The stored path uses backslashes, which become slashes here.
        const QString path = folder + u'/' + QString(r.WaveFilePath).replace(u'\\', u'/');
        QDir().mkpath(QFileInfo(path).absolutePath());
        // A playable 8 kHz 16-bit WAV file of `size` bytes.
        const QByteArray wav = ls::testing::pcmWav8k(size - 44, [](int) { return qint16(0); });
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(wav);
        return path;
    }

    QTemporaryDir dir_;
    // One store for all cases, created in initTestCase; init only swaps its file.
    std::unique_ptr<CallLogStore> store_;
    QString fixtureCopy_;
    // Sink that captures the operation log for every case.
    CapturedLog log_;
};

// A full application main, since the actions and the player run in the event loop.
QTEST_MAIN(SearchResultsTest)
#include "search_results_test.moc"
