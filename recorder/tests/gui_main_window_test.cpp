// The main window as the operator meets it, against the real engine, the device
// library and emulated boxes on 127.0.0.1: start-up and its log lines, the
// channel view following the lines, manual recording, listening in, pausing a
// box, the log panel, the status texts, language files, the program's icon,
// close to the tray (only when there is one) and exit, "-logon", one recorder
// per machine, and SIGTERM in the middle of a call.
#include "config/language_table.h"
#include "config/operation_log.h"
#include "config/program_folder.h"
#include "config/system_settings.h"
#include "dialogs/message_dialogs.h"
#include "dialogs/progress_dialog.h"
#include "engine/recorder_session.h"
#include "engine/recording_engine.h"
#include "monitor/board_list_model.h"
#include "monitor/channel_controller.h"
#include "monitor/channel_view_model.h"
#include "monitor/line_prop_dialog.h"
#include "monitor/state_frame.h"
#include "search/result_columns.h"
#include "settings/settings_dialog.h"
#include "shell/beeper.h"
#include "shell/file_commands.h"
#include "shell/instance_guard.h"
#include "shell/log_panel.h"
#include "shell/main_window.h"
#include "store/call_log_store.h"
#include "vbxsim_process.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStyleOptionViewItem>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

using namespace ls;

namespace {

// The captions a language file may set in a window: its title, the captions and
// hints of its controls and the items of its fixed lists.
QStringList captionsOf(QWidget *window)
{
    QStringList out{window->property("languageSection").toString() + QStringLiteral("/title: ") +
                    window->windowTitle()};
    for (QObject *o : window->findChildren<QObject *>()) {
        const QString name = o->objectName() + u'/';
        if (auto *label = qobject_cast<QLabel *>(o))
            out << name + QStringLiteral("text: ") + label->text();
        if (auto *button = qobject_cast<QAbstractButton *>(o))
            out << name + QStringLiteral("text: ") + button->text();
        if (auto *group = qobject_cast<QGroupBox *>(o))
            out << name + QStringLiteral("title: ") + group->title();
        if (auto *widget = qobject_cast<QWidget *>(o))
            out << name + QStringLiteral("hint: ") + widget->toolTip();
        if (auto *action = qobject_cast<QAction *>(o))
            out << name + QStringLiteral("text: ") + action->text() + QStringLiteral(" hint: ") +
                       action->toolTip();
        if (auto *combo = qobject_cast<QComboBox *>(o); combo && !combo->isEditable()) {
            for (int i = 0; i < combo->count(); ++i)
                out << name + QStringLiteral("item: ") + combo->itemText(i);
        }
    }
    return out;
}

// A command of the main window or the lines view, and the toolbar it sits on (none
// for a menu item).
struct Command {
    QAction *action;
    QToolBar *bar;
};

void addMenuCommands(QMenu *menu, QList<Command> &out)
{
    for (QAction *action : menu->actions()) {
        if (action->isSeparator())
            continue;
        out << Command{action, nullptr};
        // The language items are the files' names; the sort items follow the result
        // columns and belong to the search view.
        const QString name = action->menu() ? action->menu()->objectName() : QString();
        if (action->menu() && name != QStringLiteral("menuLanguage") &&
            name != QStringLiteral("menuSort"))
            addMenuCommands(action->menu(), out);
    }
}

// Every toolbar button and menu command of the main window and the lines view.
QList<Command> windowCommands(MainWindow *window)
{
    QList<Command> out;
    StateFrame *frame = window->stateFrame();
    const QList<QToolBar *> bars{
        window->findChild<QToolBar *>(QStringLiteral("ToolBar1"), Qt::FindDirectChildrenOnly),
        window->findChild<QToolBar *>(QStringLiteral("ToolBarPages"), Qt::FindDirectChildrenOnly),
        frame->findChild<QToolBar *>(QStringLiteral("ToolBar1")),
        frame->findChild<QToolBar *>(QStringLiteral("ToolBar2"))};
    for (QToolBar *bar : bars) {
        for (QAction *action : bar->actions()) {
            if (qobject_cast<QToolButton *>(bar->widgetForAction(action)))
                out << Command{action, bar};
        }
    }
    for (QAction *top : window->menuBar()->actions())
        addMenuCommands(top->menu(), out);
    addMenuCommands(frame->findChild<QMenu *>(QStringLiteral("PopupMenu1")), out);
    addMenuCommands(frame->findChild<QMenu *>(QStringLiteral("PopupMenu2")), out);
    return out;
}

// What the operator reads of the main window: its title and every command.
QStringList commandCaptions(MainWindow *window)
{
    QStringList out{window->windowTitle(),
                    window->findChild<QLabel *>(QStringLiteral("lblMainMenu"))->text()};
    // The toolbars' names, as the main window's own menu of toolbars lists them.
    for (QToolBar *bar : window->findChildren<QToolBar *>(QString(), Qt::FindDirectChildrenOnly))
        out << bar->windowTitle();
    for (const Command &c : windowCommands(window))
        out << c.action->objectName() + u'/' + c.action->text() + u'/' + c.action->toolTip() +
                   u'/' + c.action->statusTip();
    return out;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray libVbxIni(int port, int channels)
{
    return QStringLiteral("[Network]\nConnMode=1\nCount=1\nIP1=127.0.0.1\nPort1=%1\n"
                          "Board1ChanCount=%2\n[LocalIP]\nIP=127.0.0.1\nPort=0\n")
        .arg(port)
        .arg(channels)
        .toUtf8();
}

// Clicks the named button of the next modal dialog that opens.
void answerNextModal(const QString &buttonName)
{
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, buttonName] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (auto *button = modal->findChild<QAbstractButton *>(buttonName))
            button->click();
        timer->deleteLater();
    });
    timer->start();
}

int callLogCount(const QString &path)
{
    int count = -1;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("gui-test-check"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(QStringLiteral("select count(*) from CallLogTable"), db);
            if (q.next())
                count = q.value(0).toInt();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("gui-test-check"));
    return count;
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void startUpInOrder();
    void channelViewFollowsTheLines();
    void keysOnThePages();
    void manualRecordAndStop();
    void listenInSwitchesLines();
    void channelSettingsNameTheLine();
    void boxPauseAndResume();
    void logPanelKeepsNineLines();
    void alarmBeepsOncePerSecond();
    void statusTexts_data();
    void statusTexts();
    void languageFileReachesEveryWindow();
    void fileCommandsMoveRecordsAndRecordings();
    void topToolbarOrder();
    void commandsShowIconCaptionAndHint_data();
    void commandsShowIconCaptionAndHint();
    void linesViewFitsItsTexts_data();
    void linesViewFitsItsTexts();
    void settingsDialogRewritesABoxComment();
    void closeHidesAndExitAsks();
    void restartKeepsTheLanguage();
    void logonStartWithoutBoxesOrLanguages();
    void secondInstanceWakesTheFirst();
    void sigtermMidCallStoresTheRecord();

private:
    void selectRow(int row);
    AChanInfo &chan(int n) { return window_->session().engine().tables().chans[size_t(n)]; }

    vbxsim::testing::VbxSimProcess sim_;
    QTemporaryDir home_;
    std::unique_ptr<MainWindow> window_;
};

void MainWindowTest::initTestCase()
{
    QVERIFY(home_.isValid());
    QVERIFY2(sim_.start({"--box", "serial=GUI0001,channels=8"}), sim_.error().c_str());
    writeFile(home_.filePath(QStringLiteral("libvbx.ini")), libVbxIni(sim_.port(1), 8));
    writeFile(home_.filePath(QStringLiteral("system/system.ini")),
              "[CommonInfo]\nShowLangSelAtStart=0\n[RecInfo]\nRecCompressMode=1\n");
    writeFile(home_.filePath(QStringLiteral("system/linepro.ini")),
              "[Line1]\nLineName=Front desk\n\n[Line2]\nRecStartKey=*1\nRecStopKey=#9\n"
              "WPRecStopKey=##\n\n[Line3]\nLineName=Store\nMaxRecfileLen=99:99:99\n");
    const QString source = qEnvironmentVariable("LS_SOURCE_DIR");
    QVERIFY(QDir().mkpath(home_.filePath(QStringLiteral("Lang"))));
    QVERIFY(QFile::copy(source + QStringLiteral("/recorder/lang/English.ini"),
                        home_.filePath(QStringLiteral("Lang/English.ini"))));
    writeFile(home_.filePath(QStringLiteral("Lang/Test.ini")),
              "garbage without equals\n@@@\n[common]\nMsg.FreeRecSpace=Free:\n=nothing\n"
              "[TMainForm]\n.Caption=Recorder\nbtnSearch.Caption=Search\n"
              "NoSuchThing.Caption=x\nbtnMonitor.Caption=Must not apply\n"
              "[TStateFrame]\nbtnMonitor.Hint=Listen\n[TLinePropForm]\n.Caption=Line\n");
    // Listed in the menu; taken away before it is chosen, so the built-in texts apply.
    writeFile(home_.filePath(QStringLiteral("Lang/简体中文.ini")), "[common]\n");
    QString error;
    QVERIFY2(initProgramFolder(home_.path(), &error), qPrintable(error));

    MainWindowOptions options;
    options.programFolder = home_.path();
    options.executablePath = QStringLiteral("/opt/linescribe/linescribe");
    options.arguments = {QStringLiteral("linescribe")};
    options.askLanguage = false;
    window_ = std::make_unique<MainWindow>(options);
    window_->show();
    QTRY_VERIFY_WITH_TIMEOUT(window_->firstShowDone(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(window_->session().engine().tables().boards[0].Connected, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(chan(0).HookState == kOnHook, 5000);
}

void MainWindowTest::cleanupTestCase()
{
    window_.reset();
    sim_.stop();
}

void MainWindowTest::selectRow(int row)
{
    QTableView *view = window_->stateFrame()->detailView();
    view->selectionModel()->clearSelection();
    view->selectRow(row);
}

void MainWindowTest::startUpInOrder()
{
    // The day's file holds the start-up lines in order (the panel has moved on
    // to the boxes' log-in lines by now); the start may have been yesterday's
    // when the test runs across midnight.
    QStringList lines;
    const auto find = [&](const QString &text) {
        for (int i = 0; i < lines.size(); ++i) {
            if (lines[i].contains(text))
                return i;
        }
        return -1;
    };
    int started = -1;
    for (const DateTime day : {dateTimeNow(), dateTimeNow() - 1}) {
        lines = QString::fromUtf8(readFile(operationLog().filePathFor(day)))
                    .split(QStringLiteral("\r\n"));
        started = find(QStringLiteral("提醒\t") + QString::fromStdString(formatDate(day)) +
                       QStringLiteral(" 启动程序 /opt/linescribe/linescribe"));
        if (started >= 0)
            break;
    }
    const int devices = find(QStringLiteral("提醒\t配置的设备数为 1, 总通道数为 8"));
    QVERIFY2(started >= 0, qPrintable(lines.join(u'\n')));
    QVERIFY(devices > started);
    // The channel page is in front, its button down; the search page exists too.
    QCOMPARE(window_->activePage(), MainWindow::kPageChannels);
    QVERIFY(window_->findChild<QAction *>(QStringLiteral("btnMonitor"))->isChecked());
    QVERIFY(!window_->findChild<QAction *>(QStringLiteral("btnSearch"))->isChecked());
    QVERIFY(window_->findChild<QWidget *>(QStringLiteral("TSearchRecFrame")));
    // With the search page came the sort menu: a column per visible column and
    // the two directions.
    auto *sortMenu = window_->findChild<QMenu *>(QStringLiteral("menuSort"));
    QVERIFY(sortMenu && sortMenu->isEnabled());
    QVERIFY(sortMenu->findChild<QAction *>(QStringLiteral("menuSortDescending")) ||
            window_->findChild<QAction *>(QStringLiteral("menuSortDescending")));
    QVERIFY(sortMenu->actions().size() > 3);
    QCOMPARE(window_->stateFrame()->channelModel()->rowCount(), 8);
    QCOMPARE(window_->stateFrame()->boardModel()->rowCount(), 1);
    // The invalid length of line 3 kept its default.
    QCOMPARE(chan(2).LinePro.MaxRecfileLen, QStringLiteral("03:00:00"));
    QCOMPARE(chan(2).LinePro.LineName, QStringLiteral("Store"));
    // Opening the front page again changes nothing.
    window_->openPage(MainWindow::kPageChannels);
    QVERIFY(window_->stateFrame()->started());
}

void MainWindowTest::channelViewFollowsTheLines()
{
    ChannelViewModel *model = window_->stateFrame()->channelModel();
    QVERIFY(sim_.sendAndSync("1:4 offhook"));
    QTRY_COMPARE_WITH_TIMEOUT(model->data(model->index(4, 0), Qt::UserRole).toInt(), 1, 10000);
    // Voltage control records from the off-hook.
    QTRY_COMPARE_WITH_TIMEOUT(model->data(model->index(4, 9), Qt::DisplayRole).toString(),
                              QStringLiteral("录音中"), 10000);
    QVERIFY(!model->data(model->index(4, 8), Qt::DisplayRole).toString().isEmpty());
    QVERIFY(sim_.sendAndSync("1:4 onhook"));
    QTRY_COMPARE_WITH_TIMEOUT(model->data(model->index(4, 0), Qt::UserRole).toInt(), 0, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(model->data(model->index(4, 9), Qt::DisplayRole).toString(),
                              QStringLiteral("空闲"), 10000);
    QCOMPARE(model->data(model->index(4, 8), Qt::DisplayRole).toString(), QString());
    QCOMPARE(model->data(model->index(4, 11), Qt::DisplayRole).toString(),
             QStringLiteral("127.0.0.1"));
}

// The keys of the pages: F5 refreshes the page in front (the lines view with
// its timer stopped here, so only the key can show the new state; the search
// view's results), and Tab reaches the page buttons.
void MainWindowTest::keysOnThePages()
{
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    StateFrame *frame = window_->stateFrame();
    ChannelViewModel *model = frame->channelModel();
    QTableView *lines = frame->detailView();
    lines->setFocus();
    frame->stop();
    QVERIFY(sim_.sendAndSync("1:5 offhook"));
    QTRY_COMPARE_WITH_TIMEOUT(chan(5).HookState, kOffHook, 5000);
    QCOMPARE(model->data(model->index(5, 0), Qt::UserRole).toInt(), 0);
    QTest::keyClick(lines, Qt::Key_F5);
    QCOMPARE(model->data(model->index(5, 0), Qt::UserRole).toInt(), 1);
    QVERIFY(sim_.sendAndSync("1:5 onhook"));
    QTRY_COMPARE_WITH_TIMEOUT(chan(5).HookState, kOnHook, 5000);
    QTest::keyClick(lines, Qt::Key_F5);
    QCOMPARE(model->data(model->index(5, 0), Qt::UserRole).toInt(), 0);
    frame->start();

    window_->openPage(MainWindow::kPageSearch);
    auto *results = window_->findChild<QTableView *>(QStringLiteral("lvResults"));
    auto *status = window_->findChild<QLabel *>(QStringLiteral("lblStatus"));
    results->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), results);
    status->clear();
    QTest::keyClick(results, Qt::Key_F5);
    QTRY_VERIFY(!status->text().isEmpty());
    window_->openPage(MainWindow::kPageChannels);

    // Tab reaches the page buttons (no menu item switches the page); Space presses one.
    auto *pages = window_->findChild<QToolBar *>(QStringLiteral("ToolBarPages"));
    QWidget *search =
        pages->widgetForAction(window_->findChild<QAction *>(QStringLiteral("btnSearch")));
    lines->setFocus();
    for (int i = 0; i < 300 && QApplication::focusWidget() != search; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), search);
    QTest::keyClick(search, Qt::Key_Space);
    QCOMPARE(window_->activePage(), MainWindow::kPageSearch);
    window_->openPage(MainWindow::kPageChannels);
}

void MainWindowTest::manualRecordAndStop()
{
    const QString callLog = home_.filePath(QStringLiteral("system/CallLog.dat"));
    const int before = std::max(0, callLogCount(callLog));
    // Line 2 to manual control with a one-second minimum, through its dialog.
    LinePropDialog *dialog = window_->linePropDialog();
    dialog->setChannel(1);
    dialog->load();
    dialog->findChild<QComboBox *>(QStringLiteral("cbStartMode"))->setCurrentIndex(4);
    dialog->findChild<QTimeEdit *>(QStringLiteral("dtpMinLen"))->setTime(QTime(0, 0, 1));
    QVERIFY(dialog->save());
    QCOMPARE(chan(1).StartMode, 3);

    // The button works on idle manual lines only: line 1 (voltage) is skipped.
    QTableView *view = window_->stateFrame()->detailView();
    view->selectionModel()->clearSelection();
    view->selectRow(0);
    view->selectionModel()->select(view->model()->index(1, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QCOMPARE(window_->stateFrame()->selectedChannels(), (QList<int>{0, 1}));
    window_->stateFrame()->recordSelected();
    QCOMPARE(chan(1).RecState, kRecRecording);
    QCOMPARE(chan(0).RecState, kRecIdle);
    const QString file = chan(1).FilePath;
    QVERIFY(!file.isEmpty());
    QTest::qWait(1500);
    window_->stateFrame()->stopRecordSelected();
    QCOMPARE(chan(1).RecState, kRecIdle);
    QTRY_COMPARE_WITH_TIMEOUT(callLogCount(callLog), before + 1, 10000);
    QDir data(home_.filePath(QStringLiteral("data")));
    bool wavFound = false;
    for (const QFileInfo &info : data.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        for (const QFileInfo &wav : QDir(info.filePath()).entryInfoList({QStringLiteral("*.wav")}))
            wavFound = wavFound || wav.size() > 44;
    }
    QVERIFY(wavFound);
}

void MainWindowTest::listenInSwitchesLines()
{
    StateFrame *frame = window_->stateFrame();
    ChannelViewModel *model = frame->channelModel();
    selectRow(0);
    frame->monitorSelected();
    QCOMPARE(model->monitoredChannel(), 0);
    QVERIFY(!model->data(model->index(0, 1), Qt::DecorationRole).isNull());
    selectRow(5);
    frame->monitorSelected();
    QCOMPARE(model->monitoredChannel(), 5);
    QVERIFY(model->data(model->index(0, 1), Qt::DecorationRole).isNull());
    QVERIFY(!model->data(model->index(5, 1), Qt::DecorationRole).isNull());
    QVERIFY(frame->findChild<QAction *>(QStringLiteral("btnStopMonitor"))->isEnabled());
    frame->stopMonitor();
    QCOMPARE(model->monitoredChannel(), -1);
    QVERIFY(model->data(model->index(5, 1), Qt::DecorationRole).isNull());
}

void MainWindowTest::channelSettingsNameTheLine()
{
    StateFrame *frame = window_->stateFrame();
    selectRow(4);
    // The operator empties the line name and confirms.
    QTimer::singleShot(0, window_.get(), [this] {
        QVERIFY(QApplication::activeModalWidget() == window_->linePropDialog());
        window_->linePropDialog()->findChild<QLineEdit *>(QStringLiteral("edtLineName"))->clear();
        window_->linePropDialog()->findChild<QAbstractButton *>(QStringLiteral("btnOK"))->click();
    });
    frame->channelSettings();
    QCOMPARE(chan(4).DisplayName, QStringLiteral("通道5"));
    frame->setIconView(true);
    QCOMPARE(frame->channelModel()->data(frame->channelModel()->index(4, 0)).toString(),
             QStringLiteral("通道5"));
    QCOMPARE(window_->session().settings().values.ChanViewMode, 0);
    frame->setIconView(false);
    QCOMPARE(frame->channelModel()->data(frame->channelModel()->index(4, 0)).toString(), QString());
}

void MainWindowTest::settingsDialogRewritesABoxComment()
{
    // The operator gives the box a comment on the device page and confirms.
    QTimer::singleShot(0, window_.get(), [] {
        auto *dialog = qobject_cast<SettingsDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog != nullptr);
        auto *table = dialog->findChild<QTableWidget *>(QStringLiteral("lvDevices"));
        table->selectRow(0);
        Q_EMIT table->cellDoubleClicked(0, 0);
        dialog->findChild<QLineEdit *>(QStringLiteral("edtDevComment"))
            ->setText(QStringLiteral("Reception"));
        dialog->findChild<QAbstractButton *>(QStringLiteral("btnEditDevice"))->click();
        dialog->findChild<QDialogButtonBox *>()->buttons().constFirst()->click();
    });
    window_->findChild<QAction *>(QStringLiteral("menuSysSettings"))->trigger();
    QCOMPARE(window_->session().engine().tables().boards[0].Comment, QStringLiteral("Reception"));
    QVERIFY(window_->session().settings().BoxListChanged);
}

void MainWindowTest::boxPauseAndResume()
{
    StateFrame *frame = window_->stateFrame();
    ChannelViewModel *model = frame->channelModel();
    QAction *pause = frame->findChild<QAction *>(QStringLiteral("btnDisableDev"));
    QAction *resume = frame->findChild<QAction *>(QStringLiteral("btnEnableDev"));
    frame->boardView()->setCurrentIndex(frame->boardModel()->index(0));
    QVERIFY(pause->isEnabled());
    QVERIFY(!resume->isEnabled());
    pause->trigger();
    QVERIFY(!window_->session().engine().tables().boards[0].DevEnable);
    QVERIFY(resume->isEnabled());
    QVERIFY(!pause->isEnabled());
    QCOMPARE(model->data(model->index(7, 11), Qt::DisplayRole).toString(),
             QStringLiteral("127.0.0.1 (已暂停)"));
    QCOMPARE(frame->boardModel()->data(frame->boardModel()->index(0), Qt::DisplayRole).toString(),
             QStringLiteral("127.0.0.1 (已暂停)"));
    QVERIFY(
        window_->logPanel()->lines().last().endsWith(QStringLiteral("暂停使用设备1 (127.0.0.1)")));
    resume->trigger();
    QVERIFY(window_->session().engine().tables().boards[0].DevEnable);
    // The box logs in again before the next test uses its lines.
    QTRY_VERIFY_WITH_TIMEOUT(window_->session().engine().tables().boards[0].Connected, 20000);
    QCOMPARE(model->data(model->index(7, 11), Qt::DisplayRole).toString(),
             QStringLiteral("127.0.0.1"));
    // Double-clicking a box selects its lines.
    frame->selectBoxChannels(0);
    QCOMPARE(frame->selectedChannels().size(), 8);
}

void MainWindowTest::logPanelKeepsNineLines()
{
    for (int i = 1; i <= 12; ++i)
        WriteLog(QStringLiteral("line %1").arg(i), LogAlerting);
    const QStringList lines = window_->logPanel()->lines();
    QCOMPARE(lines.size(), 9);
    QVERIFY(lines.first().endsWith(QStringLiteral("    line 4")));
    QVERIFY(lines.last().endsWith(QStringLiteral("    line 12")));
    QVERIFY(lines.last().startsWith(u' '));
    QVERIFY(window_->logPanel()->list()->selectedItems().isEmpty());
    // The panel toggle follows into the settings kept at exit.
    window_->toggleLogPanel();
    QVERIFY(!window_->logPanel()->isVisible());
    QVERIFY(!window_->session().settings().values.LogPanelVisible);
    window_->toggleLogPanel();
    QVERIFY(window_->logPanel()->isVisible());
}

void MainWindowTest::alarmBeepsOncePerSecond()
{
    AWarnParams &warn = window_->session().settings().values.WarnParams;
    const int before = window_->beeper().beepCount();
    // Nothing disconnected: no beep.
    warn.OfflineAlarmEnable = warn.ByBuzzle = true;
    for (int i = 0; i < 20; ++i)
        window_->onMainTimer();
    QCOMPARE(window_->beeper().beepCount(), before);
    // An enabled line unplugged: one beep every 20 ticks (a second).
    chan(3).HookState = kLineDisconnected;
    for (int i = 0; i < 40; ++i)
        window_->onMainTimer();
    QCOMPARE(window_->beeper().beepCount(), before + 2);
    // Without the buzzer switch it stays silent.
    warn.ByBuzzle = false;
    for (int i = 0; i < 20; ++i)
        window_->onMainTimer();
    QCOMPARE(window_->beeper().beepCount(), before + 2);
    warn.OfflineAlarmEnable = false;
    chan(3).HookState = kOnHook;
}

void MainWindowTest::statusTexts_data()
{
    QTest::addColumn<qint64>("megabytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("0 MB") << qint64(0) << QStringLiteral("可录磁盘空间:  0 MB");
    QTest::newRow("1023 MB") << qint64(1023) << QStringLiteral("可录磁盘空间:  1023 MB");
    QTest::newRow("1024 MB") << qint64(1024) << QStringLiteral("可录磁盘空间:  1.00 GB");
    QTest::newRow("1536 MB") << qint64(1536) << QStringLiteral("可录磁盘空间:  1.50 GB");
    QTest::newRow("2 TB") << qint64(2097152) << QStringLiteral("可录磁盘空间:  2048.00 GB");
}

void MainWindowTest::statusTexts()
{
    QFETCH(qint64, megabytes);
    QTEST(MainWindow::freeSpacePaneText(QStringLiteral("可录磁盘空间: "), megabytes), "text");
    // The panes of the running window.
    QVERIFY(window_->freeSpaceText().startsWith(QStringLiteral("可录磁盘空间: ")));
    QVERIFY(window_->recordPathText().startsWith(QStringLiteral("录音路径: ")));
}

void MainWindowTest::languageFileReachesEveryWindow()
{
    QCOMPARE(window_->languageMenuCaptions(),
             (QStringList{QStringLiteral("English"), QStringLiteral("Test"),
                          QStringLiteral("简体中文")}));
    // The lines view and the line property dialog live as long as the window.
    const auto lastingCaptions = [this] {
        return captionsOf(window_->stateFrame()) + captionsOf(window_->linePropDialog()) +
               commandCaptions(window_.get());
    };
    const QStringList builtIn = lastingCaptions();
    QVERIFY(builtIn.contains(QStringLiteral("TLinePropForm/title: 线路属性")));
    window_->chooseLanguageItem(QStringLiteral("Test"));
    QCOMPARE(window_->checkedLanguage(), QStringLiteral("Test"));
    QCOMPARE(window_->session().settings().values.LangName, QStringLiteral("Test"));
    QCOMPARE(window_->windowTitle(), QStringLiteral("Recorder"));
    QCOMPARE(window_->findChild<QAction *>(QStringLiteral("btnSearch"))->text(),
             QStringLiteral("Search"));
    // The unknown component ended the section.
    QCOMPARE(window_->findChild<QAction *>(QStringLiteral("btnMonitor"))->text(),
             QStringLiteral("监控"));
    QCOMPARE(window_->stateFrame()->findChild<QAction *>(QStringLiteral("btnMonitor"))->toolTip(),
             QStringLiteral("Listen"));
    QCOMPARE(window_->linePropDialog()->windowTitle(), QStringLiteral("Line"));
    // Keys the file lacks keep their built-in texts: of the table and of the windows.
    QCOMPARE(LangText(u"Log.Offhook"), QStringLiteral("[%s] 摘机"));
    const QAbstractItemModel *model = window_->stateFrame()->channelModel();
    QCOMPARE(model->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("通道"));
    window_->onSecondTimer();
    QVERIFY(window_->freeSpaceText().startsWith(QStringLiteral("Free: ")));

    // The shipped English file names every text.
    window_->chooseLanguageItem(QStringLiteral("English"));
    QCOMPARE(window_->checkedLanguage(), QStringLiteral("English"));
    QCOMPARE(model->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("Channel"));
    QCOMPARE(LangText(u"RecState.Free"), QStringLiteral("Idle"));
    QCOMPARE(window_->findChild<QAction *>(QStringLiteral("btnMonitor"))->text(),
             QStringLiteral("Monitor"));
    for (const auto &key : languageTableKeys())
        QVERIFY2(!LangText(QString::fromLatin1(key.key)).isEmpty(), key.key);
    const QStringList english = lastingCaptions();
    QVERIFY(english.contains(QStringLiteral("TLinePropForm/title: Line properties")));

    // Back on the built-in language, they are Chinese again.
    QVERIFY(QFile::remove(home_.filePath(QStringLiteral("Lang/简体中文.ini"))));
    window_->chooseLanguageItem(QStringLiteral("简体中文"));
    QCOMPARE(window_->checkedLanguage(), QStringLiteral("简体中文"));
    QCOMPARE(lastingCaptions(), builtIn);
    // And English once more is all English, hints that follow a caption too.
    window_->chooseLanguageItem(QStringLiteral("English"));
    QCOMPARE(lastingCaptions(), english);
}

void MainWindowTest::topToolbarOrder()
{
    QStringList names;
    for (const QAction *action :
         window_->findChild<QToolBar *>(QStringLiteral("ToolBar1"))->actions())
        names << action->objectName();
    QCOMPARE(names, QStringList({QStringLiteral("btnSettings"), QStringLiteral("btnClose"),
                                 QStringLiteral("btnBackup")}));
}

void MainWindowTest::commandsShowIconCaptionAndHint_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("built-in") << QStringLiteral("简体中文");
    QTest::newRow("English") << QStringLiteral("English");
}

void MainWindowTest::commandsShowIconCaptionAndHint()
{
    QFETCH(QString, language);
    window_->chooseLanguageItem(language);
    window_->openPage(MainWindow::kPageChannels);
    window_->showNormal();
    window_->resize(1100, 720);
    const bool english = language == QStringLiteral("English");
    static const QRegularExpression chinese(QStringLiteral("\\p{Han}"));
    const QList<Command> commands = windowCommands(window_.get());
    QVERIFY(commands.size() > 30);
    for (QToolBar *bar : window_->findChildren<QToolBar *>(QString(), Qt::FindDirectChildrenOnly))
        QVERIFY2(!english || !bar->windowTitle().contains(chinese), qPrintable(bar->windowTitle()));
    for (const Command &c : commands) {
        QAction *a = c.action;
        const QString what = a->objectName() + u' ' + a->text() + u' ' + a->toolTip();
        QVERIFY2(!a->icon().isNull(), qPrintable(what));
        QVERIFY2(!a->text().trimmed().isEmpty(), qPrintable(what));
        QVERIFY2(!a->toolTip().isEmpty(), qPrintable(what));
        if (english) {
            for (const QString &text : {a->text(), a->toolTip(), a->statusTip()})
                QVERIFY2(!text.contains(chinese), qPrintable(what));
        }
        if (c.bar == nullptr)
            continue;
        // A short caption beside the icon; the long text as tool tip and status tip.
        QVERIFY2(a->toolTip() != a->text(), qPrintable(what));
        QCOMPARE(a->statusTip(), a->toolTip());
        QVERIFY2(c.bar->toolButtonStyle() == Qt::ToolButtonTextBesideIcon ||
                     c.bar->toolButtonStyle() == Qt::ToolButtonTextUnderIcon,
                 qPrintable(what));
        if (!a->isVisible())
            continue;
        // Every button of the bar is on it at 1100x720, none in an overflow menu.
        QTRY_VERIFY2(c.bar->widgetForAction(a)->isVisible(), qPrintable(what));
        QVERIFY2(c.bar->rect().contains(c.bar->widgetForAction(a)->geometry()), qPrintable(what));
        const auto *more = c.bar->findChild<QWidget *>(QStringLiteral("qt_toolbar_ext_button"));
        QVERIFY2(more == nullptr || !more->isVisible(), qPrintable(c.bar->objectName()));
    }
}

void MainWindowTest::linesViewFitsItsTexts_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("pointSize"); // 0: the desktop's font
    QTest::newRow("built-in") << QStringLiteral("简体中文") << 0;
    QTest::newRow("built-in, large font") << QStringLiteral("简体中文") << 16;
    QTest::newRow("English") << QStringLiteral("English") << 0;
    QTest::newRow("English, large font") << QStringLiteral("English") << 16;
}

void MainWindowTest::linesViewFitsItsTexts()
{
    QFETCH(QString, language);
    QFETCH(int, pointSize);
    window_->chooseLanguageItem(language);
    window_->openPage(MainWindow::kPageChannels);
    StateFrame *frame = window_->stateFrame();
    const QFont desktopFont = frame->font();
    const QString savedName = chan(0).DisplayName;
    const bool wasIconView = window_->session().settings().values.ChanViewMode == 0;
    const auto restore = qScopeGuard([&] {
        chan(0).DisplayName = savedName;
        frame->setIconView(wasIconView);
        frame->setFont(desktopFont);
    });
    if (pointSize > 0) {
        QFont large = desktopFont;
        large.setPointSize(pointSize);
        frame->setFont(large);
    }

    // A line name of six Chinese characters shows whole under its picture.
    const QString name = QStringLiteral("前台接待电话");
    chan(0).DisplayName = name;
    frame->setIconView(true);
    frame->refresh();
    QListView *icons = frame->iconView();
    QTRY_VERIFY(icons->isVisible());
    const QModelIndex first = icons->model()->index(0, 0);
    QCOMPARE(first.data().toString(), name);
    // The room the style gives the item's text, beside the name's width.
    const auto textRoom = [&] {
        QStyleOptionViewItem option;
        option.initFrom(icons);
        option.font = icons->font();
        option.rect = icons->visualRect(first);
        option.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration |
                          QStyleOptionViewItem::WrapText;
        option.decorationPosition = QStyleOptionViewItem::Top;
        option.decorationSize = icons->iconSize();
        option.displayAlignment = Qt::AlignHCenter | Qt::AlignTop;
        option.text = name;
        option.icon = first.data(Qt::DecorationRole).value<QIcon>();
        return icons->style()->subElementRect(QStyle::SE_ItemViewItemText, &option, icons).width();
    };
    QTRY_VERIFY2(textRoom() >= icons->fontMetrics().horizontalAdvance(name),
                 qPrintable(QStringLiteral("%1 < %2")
                                .arg(textRoom())
                                .arg(icons->fontMetrics().horizontalAdvance(name))));
    QVERIFY(icons->gridSize().width() >= icons->visualRect(first).width());

    // Every column of the detail view is as wide as its caption.
    frame->setIconView(false);
    QTableView *details = frame->detailView();
    QHeaderView *header = details->horizontalHeader();
    const int margins = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int c = 1; c < details->model()->columnCount(); ++c) {
        const QString caption = details->model()->headerData(c, Qt::Horizontal).toString();
        QVERIFY2(header->sectionSize(c) >=
                     header->fontMetrics().horizontalAdvance(caption) + margins,
                 qPrintable(caption));
    }
}

void MainWindowTest::fileCommandsMoveRecordsAndRecordings()
{
    FileCommands *commands = window_->fileCommands();
    const QString live = home_.filePath(QStringLiteral("system/CallLog.dat"));
    const int records = callLogCount(live);
    QVERIFY(records >= 1);
    QTemporaryDir out;

    // The text file holds the columns chosen for the result list, in their order.
    const QString ini = window_->session().settings().iniPath();
    const auto defaults = defaultColumns();
    QVERIFY(saveVisibleColumns(ini.toStdString(), {defaults[kColCallerID], defaults[kColDirection],
                                                   defaults[kColChannel], defaults[kColRings]}));
    const CommandMessage exported =
        commands->exportAllRecordsTo(out.filePath(QStringLiteral("all.csv")));
    QCOMPARE(exported.text, LangText(u"Log.OperationSucc"));
    QCOMPARE(exported.kind, MessageKind::Information);
    QStringList lines = QString::fromUtf8(readFile(out.filePath(QStringLiteral("all.csv"))))
                            .remove(QChar(0xFEFF))
                            .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), records + 1);
    QCOMPARE(lines.takeFirst(), QStringLiteral("主叫,方向,通道,振铃次数"));
    for (const QString &line : lines) {
        const QStringList fields = line.split(u',');
        QCOMPARE(fields.size(), 4);
        QVERIFY2(QStringList({directionText(kCallInbound), directionText(kCallOutbound),
                              directionText(kCallMissed), directionText(kCallUnknown)})
                     .contains(fields[1]),
                 qPrintable(line));
        bool numbers = false;
        fields[2].toInt(&numbers);
        QVERIFY2(numbers, qPrintable(line));
    }
    QVERIFY(saveVisibleColumns(ini.toStdString(), initialVisibleColumns()));
    commands->exportAllRecordsTo(out.filePath(QStringLiteral("all.dat")));
    QCOMPARE(callLogCount(out.filePath(QStringLiteral("all.dat"))), records);
    // Importing what the log holds already adds nothing.
    QVERIFY(!commands->importRecordsFrom(out.filePath(QStringLiteral("all.dat"))).text.isEmpty());
    QCOMPARE(callLogCount(live), records);
    // A file that is not there: an error, titled so.
    const CommandMessage missing =
        commands->importRecordsFrom(out.filePath(QStringLiteral("missing.dat")));
    QCOMPARE(missing.caption, LangText(u"MsgBox.Error"));
    QCOMPARE(missing.text, LangText(u"Log.ImportFileNotExist"));
    QCOMPARE(missing.kind, MessageKind::Error);

    const QString folder = out.filePath(QStringLiteral("recordings"));
    commands->exportAllRecordingsTo(folder);
    const auto wavCount = [&] {
        int n = 0;
        for (const QFileInfo &day : QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
            n += static_cast<int>(QDir(day.filePath()).entryList({QStringLiteral("*.wav")}).size());
        return n;
    };
    const int copied = wavCount();
    QVERIFY(copied >= 1);
    // Again: the four-way question for the existing files, "no to all".
    answerNextModal(QStringLiteral("btnNoToAll"));
    commands->exportAllRecordingsTo(folder);
    QCOMPARE(wavCount(), copied);
    // Once more with a second recording after the existing one, cancelled in
    // the progress window at the question about the first: the second is left out.
    const QFileInfo day(QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot).constFirst());
    const QString first = QDir(day.filePath()).entryList({QStringLiteral("*.wav")}).constFirst();
    QVERIFY(QFile::copy(day.filePath() + u'/' + first,
                        home_.filePath(QStringLiteral("data/%1/later.wav").arg(day.fileName()))));
    ACallLogInfo later;
    later.StartDate = QStringLiteral("2099-01-01");
    later.StartTime = QStringLiteral("00:00:00");
    later.WaveFilePath = day.fileName() + QStringLiteral("\\later.wav");
    QCOMPARE(window_->session().store().InsertCallLog(later), 0);
    int questions = 0;
    QTimer cancelAtQuestion;
    cancelAtQuestion.setInterval(20);
    connect(&cancelAtQuestion, &QTimer::timeout, this, [&questions] {
        auto *question = qobject_cast<MultiConfForm *>(QApplication::activeModalWidget());
        if (question == nullptr)
            return;
        ++questions;
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (auto *progress = qobject_cast<ProgressDialog *>(top);
                progress && progress->isVisible())
                progress->findChild<QAbstractButton *>(QStringLiteral("btnCancel"))->click();
        }
        question->findChild<QAbstractButton *>(QStringLiteral("btnNo"))->click();
    });
    cancelAtQuestion.start();
    commands->exportAllRecordingsTo(folder);
    cancelAtQuestion.stop();
    QCOMPARE(questions, 1);
    QVERIFY(!QFile::exists(day.filePath() + QStringLiteral("/later.wav")));

    // Backup: confirmed, then the closing message.
    window_->session().settings().values.BackupPath = out.filePath(QStringLiteral("backup"));
    QVERIFY(QDir().mkpath(window_->session().settings().values.BackupPath));
    answerNextModal(QStringLiteral("btnYes"));
    answerNextModal(QStringLiteral("btnOK"));
    commands->backup();
    QVERIFY(!commands->busy());
    QVERIFY(!window_->session().settings().values.LastBackupDate.isEmpty());
    QVERIFY(!QDir(out.filePath(QStringLiteral("backup")))
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                 .isEmpty());
}

void MainWindowTest::closeHidesAndExitAsks()
{
    // The program has a picture, for its window and its tray entry.
    const QImage picture = window_->windowIcon().pixmap(32, 32).toImage();
    QVERIFY(!picture.isNull());
    QVERIFY(qAlpha(picture.pixel(16, 16)) == 255); // drawn, not blank
    QVERIFY(!QImage(QStringLiteral(":/icons/linescribe.svg")).isNull());
    // Drawn for each usual size, so a small one is sharp and a large one is not blurred.
    const QList<QSize> sizes = window_->windowIcon().availableSizes();
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QString::number(size)));
    // The tray entry is there even without a tray now: one may come up later.
    const auto *tray = window_->findChild<QSystemTrayIcon *>(QStringLiteral("TrayIcon1"));
    QVERIFY(tray != nullptr);
    QVERIFY(!tray->icon().isNull());

    // The close box hides into the tray only when there is one to come back
    // from; without one (offscreen has none) the window stays, minimised.
    window_->close();
    QVERIFY(window_->session().running());
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        QVERIFY(!window_->isVisible());
    } else {
        QVERIFY(window_->isVisible());
        QVERIFY(window_->isMinimized());
    }
    window_->restoreFromTray();
    QVERIFY(window_->isVisible());

    // A call in progress when the operator ends the program.
    QVERIFY(sim_.sendAndSync("1:6 offhook"));
    QTRY_COMPARE_WITH_TIMEOUT(chan(6).RecState, kRecRecording, 10000);
    const QString callLog = home_.filePath(QStringLiteral("system/CallLog.dat"));
    const int before = std::max(0, callLogCount(callLog));

    answerNextModal(QStringLiteral("btnNo"));
    window_->exitCommand();
    QVERIFY(window_->session().running());
    QCOMPARE(chan(6).RecState, kRecRecording);

    QTest::qWait(3200); // longer than the shortest recording kept
    answerNextModal(QStringLiteral("btnYes"));
    window_->exitCommand();
    QVERIFY(!window_->session().running());
    QCOMPARE(callLogCount(callLog), before + 1);
    QVERIFY(window_->logPanel()->lines().last().endsWith(QStringLiteral("Exit program")));
    QVERIFY(
        readFile(home_.filePath(QStringLiteral("system/system.ini"))).contains("LangName=English"));
    window_.reset();
}

void MainWindowTest::restartKeepsTheLanguage()
{
    // The language of the last run applies before the start-up lines are written.
    MainWindowOptions options;
    options.programFolder = home_.path();
    options.executablePath = QStringLiteral("/opt/linescribe/linescribe");
    options.arguments = {QStringLiteral("linescribe")};
    options.askLanguage = false;
    QString error;
    QVERIFY2(initProgramFolder(home_.path(), &error), qPrintable(error));
    MainWindow window(options);
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(window.firstShowDone(), 5000);
    QCOMPARE(window.checkedLanguage(), QStringLiteral("English"));
    const QStringList lines = window.logPanel()->lines();
    QVERIFY2(!lines.filter(QStringLiteral(" Program started /opt/linescribe/linescribe")).isEmpty(),
             qPrintable(lines.join(u'\n')));
    QVERIFY(!lines.filter(QStringLiteral("Configured boxes: 1, lines in all: 8")).isEmpty());
    QCOMPARE(window.windowTitle(), QStringLiteral("Telephone Recording System"));
    // Dialogs made now come up in English too.
    ConfForm confirm(&window);
    QCOMPARE(confirm.findChild<QAbstractButton *>(QStringLiteral("btnYes"))->text(),
             QStringLiteral("&Yes"));
    QCOMPARE(confirm.windowTitle(), QStringLiteral("Confirm"));
    // The mail template got its built-in lines.
    QCOMPARE(window.session().settings().MailTemplate.size(), 12);
    window.endSession();
    QVERIFY(!window.session().running());
}

void MainWindowTest::logonStartWithoutBoxesOrLanguages()
{
    QTemporaryDir home;
    QString error;
    QVERIFY2(initProgramFolder(home.path(), &error), qPrintable(error));
    QDir(home.filePath(QStringLiteral("Lang"))).removeRecursively();
    writeFile(home.filePath(QStringLiteral("system/system.ini")),
              "[CommonInfo]\nLangName=English\n");
    MainWindowOptions options;
    options.programFolder = home.path();
    options.executablePath = QStringLiteral("/opt/linescribe/linescribe");
    options.arguments = {QStringLiteral("linescribe"), QStringLiteral("-logon")};
    options.askLanguage = true;
    MainWindow window(options);
    window.show();
    QTRY_VERIFY(window.firstShowDone());
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible() || window.isMinimized(), 5000);
    QVERIFY(window.languageMenuCaptions().isEmpty());
    // No libvbx.ini: the library refuses and the program runs without lines.
    const QStringList lines = window.logPanel()->lines();
    QVERIFY2(lines.filter(QStringLiteral("系统初始化失败(-3)!")).size() == 1,
             qPrintable(lines.join(u'\n')));
    QCOMPARE(window.stateFrame()->channelModel()->rowCount(), 0);
    QCOMPARE(window.stateFrame()->refresh(), 0);
    // A session end closes without a question.
    window.endSession();
    QVERIFY(!window.session().running());
}

void MainWindowTest::secondInstanceWakesTheFirst()
{
    // Names of this test's own, so recorders of other tests do not interfere.
    const QString instance = QStringLiteral("gui-guard-%1").arg(QCoreApplication::applicationPid());
    QTemporaryDir home;
    QTemporaryDir otherHome;
    const QString lock = home.filePath(QStringLiteral("linescribe.lock"));
    auto first = std::make_unique<InstanceGuard>(instance, home.path());
    QVERIFY(first->acquire());
    QVERIFY(first->lockFolder(lock));
    QSignalSpy woken(first.get(), &InstanceGuard::wakeRequested);

    // The running recorder answers from its event loop, so a second start runs
    // on a thread of its own while this one waits with the loop running.
    auto onThread = [](const std::function<void()> &work) {
        std::atomic<bool> done{false};
        std::thread thread([&] {
            work();
            done = true;
        });
        const bool finished = QTest::qWaitFor([&] { return done.load(); }, 15000);
        thread.join();
        return finished;
    };

    // One recorder per machine: the same folder or another is refused, and the
    // refusal names the running recorder's folder.
    for (const QString &folder : {home.path(), otherHome.path()}) {
        QString refusal;
        bool acquired = true;
        QVERIFY(onThread([&] {
            InstanceGuard guard(instance, folder);
            acquired = guard.acquire(&refusal);
        }));
        QVERIFY(!acquired);
        QVERIFY2(refusal.contains(QStringLiteral("already running on this machine")),
                 qPrintable(refusal));
        QVERIFY2(refusal.contains(home.path()), qPrintable(refusal));
    }
    QCOMPARE(woken.count(), 0);

    // A windowed second start brings the first to the front.
    RunningRecorder running;
    bool reached = false;
    QVERIFY(onThread([&] {
        reached = InstanceGuard(instance, otherHome.path()).wakeRunningInstance(5000, &running);
    }));
    QVERIFY(reached);
    QTRY_COMPARE(woken.count(), 1);
    QCOMPARE(running.programFolder, home.path());
    QCOMPARE(running.pid, QCoreApplication::applicationPid());

    // Another instance on the same folder is stopped by the folder's lock.
    InstanceGuard other(instance + QStringLiteral("-b"), home.path());
    QVERIFY(other.acquire());
    QString refusal;
    QVERIFY(!other.lockFolder(lock, &refusal));
    QVERIFY2(refusal.contains(home.path()), qPrintable(refusal));

    // Once the first has ended, the next start runs: nothing stale is left.
    first.reset();
    InstanceGuard next(instance, otherHome.path());
    QVERIFY(next.acquire());
}

void MainWindowTest::sigtermMidCallStoresTheRecord()
{
    vbxsim::testing::VbxSimProcess sim;
    QVERIFY2(sim.start({"--box", "serial=GUI0002,channels=4"}), sim.error().c_str());
    QTemporaryDir home;
    writeFile(home.filePath(QStringLiteral("libvbx.ini")), libVbxIni(sim.port(1), 4));
    writeFile(home.filePath(QStringLiteral("system/system.ini")),
              "[CommonInfo]\nShowLangSelAtStart=0\n");
    const QString program = qEnvironmentVariable("LS_BIN_DIR") + QStringLiteral("/linescribe");
    QProcess recorder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // This test's own recorder instance: other tests start recorders meanwhile.
    env.insert(QStringLiteral("LINESCRIBE_INSTANCE"),
               QStringLiteral("gui-main-%1").arg(QCoreApplication::applicationPid()));
    recorder.setProcessEnvironment(env);
    recorder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    recorder.start(program, {QStringLiteral("--home"), home.path()});
    QVERIFY(recorder.waitForStarted(5000));
    QVERIFY(sim.waitFor("login box=1", 15000));
    const QString logs = home.filePath(QStringLiteral("Logs"));
    auto logText = [&] {
        QString all;
        for (const QFileInfo &f : QDir(logs).entryInfoList({QStringLiteral("*.txt")}))
            all += QString::fromUtf8(readFile(f.filePath()));
        return all;
    };
    QTRY_VERIFY_WITH_TIMEOUT(logText().contains(QStringLiteral("配置的设备数为 1, 总通道数为 4")),
                             15000);

    // A second start, on this folder or another, wakes the first and ends at once.
    QTemporaryDir otherHome;
    for (const QString &folder : {home.path(), otherHome.path()}) {
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(program, {QStringLiteral("--home"), folder});
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 0);
        const QString said = QString::fromUtf8(second.readAllStandardError());
        QVERIFY2(said.contains(QStringLiteral("already running on this machine")),
                 qPrintable(said));
        QCOMPARE(recorder.state(), QProcess::Running);
    }

    QVERIFY(sim.sendAndSync("1:0 offhook"));
    QTRY_VERIFY_WITH_TIMEOUT(logText().contains(QStringLiteral("正在录音")), 10000);
    QTest::qWait(3500);
    ::kill(static_cast<pid_t>(recorder.processId()), SIGTERM);
    QVERIFY(recorder.waitForFinished(15000));
    QCOMPARE(recorder.exitStatus(), QProcess::NormalExit);
    QCOMPARE(recorder.exitCode(), 0);
    QVERIFY(logText().contains(QStringLiteral("退出程序")));
    QCOMPARE(callLogCount(home.filePath(QStringLiteral("system/CallLog.dat"))), 1);
    sim.stop();
}

QTEST_MAIN(MainWindowTest)
#include "gui_main_window_test.moc"
