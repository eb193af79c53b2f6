// The line property dialog on a channel table: loading, the key edits per
// mode and their filters, the time checks, the writes to linepro.ini (other
// lines and other modes' keys untouched), the access code to the server only
// when it changed, the comment history and the agent lists from Agents.dat.
#include "config/language_table.h"
#include "config/system_settings.h"
#include "engine/channel_tables.h"
#include "engine_fakes.h"
#include "monitor/line_prop_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>

using namespace ls;

namespace {

// Records each access code the dialog sends, as (channel, code) pairs, and sends nothing anywhere.
// Returning 0 lets the dialog carry on as if the call had succeeded.
class RecordingClients : public testing::FakeClients {
public:
    std::vector<std::pair<int, QString>> codes;
    int setAuthCode(int channel, const QString &code) override
    {
        codes.emplace_back(channel, code);
        return 0;
    }
};

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Truncate replaces any earlier contents, so agentsFromTheDatabase can overwrite Agents.dat.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // An empty array when the file can't be opened.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The text of one [section] of an INI file, up to the next section.
QByteArray sectionText(const QByteArray &ini, const QByteArray &section)
{
    // Runs from "[section]" up to but not including the "\n" before the next "[". For Line1 of
    // kLinePro the text ends "...AgentID=007\r\n\r", and the last section runs to the end. Empty
    // if the section is absent.
    const qsizetype start = ini.indexOf(QByteArray("[" + section + "]"));
    if (start < 0)
        return QByteArray();
    const qsizetype end = ini.indexOf("\n[", start + 1);
    return ini.mid(start, end < 0 ? -1 : end - start);
}

// Dismisses the next modal message and remembers its text.
void dismissNextMessage(QString *text)
{
    // A zero timer fires once an event loop runs, which here means inside the modal message's own
    // loop started by save(). That is why it must be armed before save. If no modal widget is up
    // by then, it does nothing.
    QTimer::singleShot(0, [text] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (auto *label = modal->findChild<QWidget *>(QStringLiteral("lblMessage")))
            *text = label->property("text").toString().trimmed();
        // Clicking OK closes the message and lets save() return.
        modal->findChild<QAbstractButton *>(QStringLiteral("btnOK"))->click();
    });
}

// Line2 holds keys for several start modes plus an access code, and its caller ID flag is 1, so
// the tests can watch these change or stay. Line1 and Line3 must stay byte for byte as they are
// after a save of Line2.
const QByteArray kLinePro = "[Line1]\r\nLineName=Front\r\nAgentID=007\r\n\r\n"
                            "[Line2]\r\nLineName=Sales\r\nRecordStartMode=2\r\nRecStartKey=*1\r\n"
                            "RecStopKey=#9\r\nWPRecStopKey=##\r\nAuthCode=abc\r\n"
                            "CallerIDNotifyEnable=1\r\n\r\n"
                            "[Line3]\r\nLineName=Store\r\n";

} // namespace

// init and cleanup run around every test, so each test gets a new folder, file, channel table and
// dialog.
class LinePropTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void loadsAndSwitchesKeysByMode();
    void keyFilters_data();
    void keyFilters();
    void lengthsMustIncrease_data();
    void lengthsMustIncrease();
    void saveWritesOnlyItsLine();
    void accessCodeOnlyWhenChanged();
    void commentHistoryKeepsThirty();
    void sectionsFollowTheirBoxes();
    void agentsFromTheDatabase();

private:
    // The helpers look widgets up by object name and return null when none matches.
    QLineEdit *edit(const char *name)
    {
        return dialog_->findChild<QLineEdit *>(QLatin1String(name));
    }
    QComboBox *combo(const char *name)
    {
        return dialog_->findChild<QComboBox *>(QLatin1String(name));
    }
    QTimeEdit *time(const char *name)
    {
        return dialog_->findChild<QTimeEdit *>(QLatin1String(name));
    }
    QCheckBox *check(const char *name)
    {
        return dialog_->findChild<QCheckBox *>(QLatin1String(name));
    }
    QString path(const char *name) const { return home_->filePath(QLatin1String(name)); }

    std::unique_ptr<QTemporaryDir> home_;
    std::unique_ptr<ChannelTables> tables_;
    std::unique_ptr<SystemSettings> settings_;
    RecordingClients clients_;
    std::unique_ptr<LinePropDialog> dialog_;
};

void LinePropTest::init()
{
    // The default language is restored so messages compare against their built-in texts, as
    // lengthsMustIncrease does.
    RestoreLanguageDefaults();
    home_ = std::make_unique<QTemporaryDir>();
    writeFile(path("linepro.ini"), kLinePro);
    tables_ = std::make_unique<ChannelTables>();
    tables_->chanCount = 3;
    const QList<ALineProInfo> lines = loadLineProperties(path("linepro.ini"), 3);
    // The three loaded lines are copied into the channel table the dialog edits.
    for (int n = 0; n < 3; ++n)
        tables_->chans[size_t(n)].LinePro = lines[n];
    settings_ = std::make_unique<SystemSettings>(path("system.ini"), QString());
    // The system mode 1 is also applied to the channels. saveWritesOnlyItsLine relies on it when a
    // line set to system default takes StartMode 1.
    settings_->values.RecControlMode = 1;
    tables_->applyEffectiveStartModes(1);
    clients_.codes.clear();
    dialog_ = std::make_unique<LinePropDialog>(*tables_, *settings_, clients_, path("linepro.ini"),
                                               path("Agents.dat"));
}

void LinePropTest::cleanup()
{
    // The dialog is destroyed first, before the next init replaces the table and settings it was
    // built with.
    dialog_.reset();
}

void LinePropTest::loadsAndSwitchesKeysByMode()
{
    // Channel index 1 is the section Line2; the number field shows it counted from one, with a
    // leading space.
    dialog_->setChannel(1);
    dialog_->load();
    QCOMPARE(edit("edtChanNo")->text(), QStringLiteral(" 2"));
    QCOMPARE(edit("edtLineName")->text(), QStringLiteral("Sales"));
    // The combo index is the stored mode plus one: RecordStartMode=2 shows as index 3, and index 0
    // saves as -1 (see saveWritesOnlyItsLine).
    QCOMPARE(combo("cbStartMode")->currentIndex(), 3); // voice control
    QVERIFY(edit("edtStartKey")->isHidden());
    QVERIFY(edit("edtStopKey")->isHidden());
    // Key control shows both keys, filled from the stored ones whatever was typed.
    combo("cbStartMode")->setCurrentIndex(2);
    QCOMPARE(edit("edtStartKey")->text(), QStringLiteral("*1"));
    edit("edtStartKey")->setText(QStringLiteral("55"));
    // Index 5 shows only the stop key, filled from WPRecStopKey. Coming back to index 2 refills
    // both keys from the stored values, so the typed "55" is lost.
    combo("cbStartMode")->setCurrentIndex(5);
    QVERIFY(edit("edtStartKey")->isHidden());
    QVERIFY(!edit("edtStopKey")->isHidden());
    QCOMPARE(edit("edtStopKey")->text(), QStringLiteral("##"));
    combo("cbStartMode")->setCurrentIndex(2);
    QCOMPARE(edit("edtStartKey")->text(), QStringLiteral("*1"));
    QCOMPARE(edit("edtStopKey")->text(), QStringLiteral("#9"));
}

void LinePropTest::keyFilters_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("stop");
    // Each row gives the typed text and what the start and stop edits keep: X survives only in the
    // start key, letters are dropped, and at most four characters stay.
    QTest::newRow("digits") << QStringLiteral("12") << QStringLiteral("12") << QStringLiteral("12");
    QTest::newRow("star and hash")
        << QStringLiteral("*#") << QStringLiteral("*#") << QStringLiteral("*#");
    QTest::newRow("X only for start")
        << QStringLiteral("1X") << QStringLiteral("1X") << QStringLiteral("1");
    QTest::newRow("letters dropped")
        << QStringLiteral("a1xb2") << QStringLiteral("12") << QStringLiteral("12");
    QTest::newRow("four at most") << QStringLiteral("123456") << QStringLiteral("1234")
                                  << QStringLiteral("1234");
}

void LinePropTest::keyFilters()
{
    QFETCH(QString, typed);
    dialog_->setChannel(1);
    dialog_->load();
    combo("cbStartMode")->setCurrentIndex(2);
    for (const char *name : {"edtStartKey", "edtStopKey"}) {
        edit(name)->clear();
        // keyClicks types key by key, so the edits' input filtering applies, which setText would
        // bypass.
        QTest::keyClicks(edit(name), typed);
    }
    QTEST(edit("edtStartKey")->text(), "start");
    QTEST(edit("edtStopKey")->text(), "stop");
}

void LinePropTest::lengthsMustIncrease_data()
{
    QTest::addColumn<QTime>("minimum");
    QTest::addColumn<QTime>("maximum");
    QTest::addColumn<bool>("saved");
    // Equal or reversed limits are refused; 3 s against 4 s is enough to be accepted.
    QTest::newRow("equal") << QTime(0, 1, 0) << QTime(0, 1, 0) << false;
    QTest::newRow("reversed") << QTime(1, 0, 0) << QTime(0, 0, 30) << false;
    QTest::newRow("one second apart") << QTime(0, 0, 3) << QTime(0, 0, 4) << true;
}

void LinePropTest::lengthsMustIncrease()
{
    QFETCH(bool, saved);
    dialog_->setChannel(0);
    dialog_->load();
    QFETCH(QTime, minimum);
    QFETCH(QTime, maximum);
    time("dtpMinLen")->setTime(minimum);
    time("dtpMaxLen")->setTime(maximum);
    QString message;
    // The refusal is a modal message, so the timer that closes it is armed before save().
    if (!saved)
        dismissNextMessage(&message);
    QCOMPARE(dialog_->save(), saved);
    QCOMPARE(dialog_->okFlag(), saved);
    if (!saved) {
        QCOMPARE(message, QStringLiteral("最短时间必须小于最长时间!"));
        // A refused save leaves the file exactly as it was.
        QCOMPARE(readFile(path("linepro.ini")), kLinePro);
    } else {
        // A maximum of 00:00:04 is stored both as text and as 4 seconds.
        QCOMPARE(tables_->chans[0].LinePro.MaxRecfileLen, QStringLiteral("00:00:04"));
        QCOMPARE(tables_->chans[0].LinePro.MaxRecSeconds, 4);
    }
}

void LinePropTest::saveWritesOnlyItsLine()
{
    dialog_->setChannel(1);
    dialog_->load();
    // The padding around the name is trimmed before it is stored.
    edit("edtLineName")->setText(QStringLiteral("  销售部  "));
    combo("cbAgentName")->setEditText(QStringLiteral("王小明"));
    check("chkForbidAGC")->setChecked(true);
    QVERIFY(dialog_->save());
    const QByteArray ini = readFile(path("linepro.ini"));
    QCOMPARE(sectionText(ini, "Line1"), sectionText(kLinePro, "Line1"));
    QCOMPARE(sectionText(ini, "Line3"), sectionText(kLinePro, "Line3"));
    const QByteArray line2 = sectionText(ini, "Line2");
    QVERIFY(line2.contains("LineName=销售部"));
    QVERIFY(line2.contains("AgentName=王小明"));
    // A checked "forbid" box saves AGCEnable=0.
    QVERIFY(line2.contains("AGCEnable=0"));
    // The file had 1 here and nothing in this test touches the box, yet the save writes 0.
    QVERIFY(line2.contains("CallerIDNotifyEnable=0"));
    QVERIFY(line2.contains("RecordStartMode=2"));
    // Voice control leaves every key as it was.
    QVERIFY(line2.contains("RecStartKey=*1"));
    QVERIFY(line2.contains("RecStopKey=#9"));
    QVERIFY(line2.contains("WPRecStopKey=##"));
    const ALineProInfo &p = tables_->chans[1].LinePro;
    QCOMPARE(p.LineName, QStringLiteral("销售部"));
    QVERIFY(!p.AGCEnable);
    QVERIFY(!p.CallerIDNotifyEnable);
    QCOMPARE(dialog_->lineName().trimmed(), QStringLiteral("销售部"));
    // The file reads back as the table holds it.
    QCOMPARE(loadLineProperties(path("linepro.ini"), 3)[1], p);

    // "System default" takes the system's mode as the line's effective one.
    dialog_->load();
    combo("cbStartMode")->setCurrentIndex(0);
    QVERIFY(dialog_->save());
    QCOMPARE(tables_->chans[1].LinePro.RecordStartMode, -1);
    QCOMPARE(tables_->chans[1].StartMode, 1);
}

void LinePropTest::accessCodeOnlyWhenChanged()
{
    dialog_->setChannel(1);
    dialog_->load();
    // Spaces around the unchanged code are trimmed, so it matches "abc" and nothing is sent.
    edit("edtAuthCode")->setText(QStringLiteral(" abc "));
    QVERIFY(dialog_->save());
    QVERIFY(clients_.codes.empty());
    dialog_->load();
    edit("edtAuthCode")->setText(QStringLiteral("new code"));
    QVERIFY(dialog_->save());
    // The server gets the zero-based channel index and the new code, once.
    QCOMPARE(clients_.codes,
             (std::vector<std::pair<int, QString>>{{1, QStringLiteral("new code")}}));
    QCOMPARE(tables_->chans[1].LinePro.AuthCode, QStringLiteral("new code"));
    QCOMPARE(edit("edtAuthCode")->maxLength(), 30);
}

void LinePropTest::commentHistoryKeepsThirty()
{
    dialog_->setChannel(0);
    // Thirty-one saves with distinct comments: the newest goes first and the oldest, "note 1",
    // falls off at thirty.
    for (int i = 1; i <= 31; ++i) {
        dialog_->load();
        combo("cbComment")->setEditText(QStringLiteral("note %1").arg(i));
        QVERIFY(dialog_->save());
    }
    QStringList history = dialog_->commentHistory();
    QCOMPARE(history.size(), 30);
    QCOMPARE(history.first(), QStringLiteral("note 31"));
    QCOMPARE(history.last(), QStringLiteral("note 2"));
    // A known comment moves to the top; an empty one changes nothing.
    dialog_->load();
    combo("cbComment")->setEditText(QStringLiteral("note 10"));
    QVERIFY(dialog_->save());
    dialog_->load();
    combo("cbComment")->setEditText(QString());
    QVERIFY(dialog_->save());
    history = dialog_->commentHistory();
    QCOMPARE(history.size(), 30);
    QCOMPARE(history.first(), QStringLiteral("note 10"));
    QCOMPARE(history.count(QStringLiteral("note 10")), 1);

    // Saved at the end of the program, read back by the next dialog.
    QVERIFY(dialog_->historyChanged());
    // Histories are written only through this call. A new dialog built on the same paths then
    // starts with the same list.
    dialog_->saveHistories();
    LinePropDialog next(*tables_, *settings_, clients_, path("linepro.ini"), path("Agents.dat"));
    QCOMPARE(next.commentHistory(), history);
}

void LinePropTest::sectionsFollowTheirBoxes()
{
    dialog_->setChannel(0);
    dialog_->load();
    check("chk24Hours")->setChecked(true);
    QVERIFY(!check("chkTimeSec1")->isEnabled());
    QVERIFY(!time("dtpFrom1")->isEnabled());
    check("chk24Hours")->setChecked(false);
    check("chkTimeSec2")->setChecked(true);
    QVERIFY(check("chkTimeSec1")->isEnabled());
    QVERIFY(!time("dtpFrom1")->isEnabled());
    QVERIFY(time("dtpFrom2")->isEnabled());
    QVERIFY(time("dtpTo2")->isEnabled());
    time("dtpFrom2")->setTime(QTime(8, 30, 0));
    time("dtpTo2")->setTime(QTime(17, 45, 5));
    QVERIFY(dialog_->save());
    const QByteArray line1 = sectionText(readFile(path("linepro.ini")), "Line1");
    QVERIFY(line1.contains("24hoursEnable=0"));
    QVERIFY(line1.contains("TimeSec2Enable=1"));
    QVERIFY(line1.contains("TimeSec2From=08:30:00"));
    QVERIFY(line1.contains("TimeSec2To=17:45:05"));
}

void LinePropTest::agentsFromTheDatabase()
{
    // Not a database: the lists stay empty, no message, the typed texts stay.
    writeFile(path("Agents.dat"), "Standard Jet DB\0 this is not SQLite");
    dialog_->setChannel(0);
    dialog_->load();
    QCOMPARE(combo("cbAgentID")->count(), 0);
    QCOMPARE(combo("cbAgentID")->currentText(), QStringLiteral("007"));

    QFile::remove(path("Agents.dat"));
    {
        // A named connection keeps this setup apart from any default connection. The inner block
        // ends db and q before removeDatabase, because Qt expects a connection to be unused when
        // it is removed.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("agents"));
        db.setDatabaseName(path("Agents.dat"));
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("create table AgentTable (AgentID text, AgentName text)")));
        QVERIFY(q.exec(QStringLiteral(
            "insert into AgentTable values ('102','李四'),('007','Bond'),('101','张三')")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("agents"));
    dialog_->load();
    // The lists come back ordered by ID (007, 101, 102), with each name at the same index as its
    // ID: Bond at 0 and the name inserted with 102 at 2.
    QCOMPARE(combo("cbAgentID")->count(), 3);
    QCOMPARE(combo("cbAgentID")->itemText(0), QStringLiteral("007"));
    QCOMPARE(combo("cbAgentName")->itemText(2), QStringLiteral("李四"));
    QCOMPARE(combo("cbAgentID")->currentText(), QStringLiteral("007"));
    // Picking an ID picks the name at the same place.
    QTest::keyClick(combo("cbAgentID"), Qt::Key_Down);
    // Activating index 1 (ID 101) selects the name at index 1.
    Q_EMIT combo("cbAgentID")->activated(1);
    QCOMPARE(combo("cbAgentName")->currentText(), QStringLiteral("张三"));
}

QTEST_MAIN(LinePropTest)
#include "gui_line_prop_test.moc"
