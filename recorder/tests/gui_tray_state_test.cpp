// The tray tells the recorder's state: its picture and tool tip for idle,
// recording and every alarm, in Chinese and in English, and the main window
// following a real box on 127.0.0.1 (lines lifted, a line lost and back) while
// the window keeps the program's icon. The offscreen platform has no tray; the
// program's tray entry exists all the same (a desktop's tray may come up after the
// program) and shows the state's picture and tool tip.
#include "config/language_file.h"
#include "config/program_folder.h"
#include "engine/alarm_mail.h"
#include "engine/channel_tables.h"
#include "engine/recorder_session.h"
#include "engine/recording_engine.h"
#include "shell/gui_texts.h"
#include "shell/main_window.h"
#include "shell/tray_state.h"
#include "vbxsim_process.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace ls;
using vbxsim::testing::VbxSimProcess;

// Registers the two types so QTest::addColumn and QFETCH can carry them in data rows.
Q_DECLARE_METATYPE(ls::AlarmConditions)
Q_DECLARE_METATYPE(ls::TrayState)

namespace {

QImage picture(const QIcon &icon)
{
    // A 32×32 ARGB32 image makes pictures from different icons comparable pixel by pixel, whatever
    // the format they were stored in.
    return icon.pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Same as the screenshot test's helper: it makes the folders, truncates the file, and a failed
// open ends only this helper.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

// The first four functions test the pure helpers chooseTrayStatus and trayIconPath. The last
// builds a real window against one simulated box.
class TrayStateTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void statusOfTheState_data();
    void statusOfTheState();
    void longListsAreCut();
    void englishTexts();
    void threeDistinctPictures();
    void mainWindowFollowsTheLines();
};

// The rows show how the tool tip is laid out: the title, then a line with the recording count or
// idle, then one line per alarm. The alarm lines always come in the order boxes, lines, space,
// folders, whatever order the fields were set in.
void TrayStateTest::statusOfTheState_data()
{
    QTest::addColumn<int>("recording");
    QTest::addColumn<AlarmConditions>("alarms");
    QTest::addColumn<TrayState>("state");
    QTest::addColumn<QStringList>("toolTip");

    const QString title = QStringLiteral("电话录音系统");
    QTest::newRow("idle") << 0 << AlarmConditions{} << TrayState::Idle
                          << QStringList{title, QStringLiteral("空闲，没有线路在录音")};
    QTest::newRow("recording") << 3 << AlarmConditions{} << TrayState::Recording
                               << QStringList{title, QStringLiteral("正在录音的线路: 3")};
    // A box alarm alone, with no recording, still keeps the idle line under the title.
    AlarmConditions box;
    box.boxesDown = true;
    box.boxes = QStringLiteral("1 192.168.1.20");
    QTest::newRow("box lost") << 0 << box << TrayState::Alarm
                              << QStringList{title, QStringLiteral("空闲，没有线路在录音"),
                                             QStringLiteral("设备未登录: 1 192.168.1.20")};
    AlarmConditions line;
    line.linesDisconnected = true;
    line.lines = QStringLiteral("Front desk, 2");
    // An alarm outranks recording; the tool tip tells both.
    QTest::newRow("line lost while recording")
        << 1 << line << TrayState::Alarm
        << QStringList{title, QStringLiteral("正在录音的线路: 1"),
                       QStringLiteral("线路断开: Front desk, 2")};
    AlarmConditions low;
    low.lowSpace = true;
    low.recordableMb = 42;
    QTest::newRow("low space") << 0 << low << TrayState::Alarm
                               << QStringList{title, QStringLiteral("空闲，没有线路在录音"),
                                              QStringLiteral("可录空间不足: 42 MB")};
    // The clean-up finding nothing to delete is a space alarm above the threshold too.
    AlarmConditions stuck;
    // lowSpace stays false here; cleanupCannotFree alone is enough for the space line, which gets
    // an extra clause.
    stuck.cleanupCannotFree = true;
    stuck.recordableMb = 900;
    QTest::newRow("clean-up can free none")
        << 0 << stuck << TrayState::Alarm
        << QStringList{title, QStringLiteral("空闲，没有线路在录音"),
                       QStringLiteral("可录空间不足: 900 MB，自动清理无法释放空间")};
    AlarmConditions all = box;
    all.linesDisconnected = true;
    all.lines = QStringLiteral("3");
    all.lowSpace = true;
    all.foldersUnavailable = true;
    all.folders = QStringLiteral("/mnt/rec");
    // recordableMb is left at its default, so the space line shows 0 MB.
    QTest::newRow("every alarm") << 2 << all << TrayState::Alarm
                                 << QStringList{title,
                                                QStringLiteral("正在录音的线路: 2"),
                                                QStringLiteral("设备未登录: 1 192.168.1.20"),
                                                QStringLiteral("线路断开: 3"),
                                                QStringLiteral("可录空间不足: 0 MB"),
                                                QStringLiteral("录音文件夹不可用: /mnt/rec")};
}

void TrayStateTest::statusOfTheState()
{
    QFETCH(int, recording);
    QFETCH(AlarmConditions, alarms);
    QFETCH(TrayState, state);
    QFETCH(QStringList, toolTip);
    // The title is passed in, so it becomes the tool tip's first line unchanged.
    const TrayStatus status = chooseTrayStatus(recording, alarms, QStringLiteral("电话录音系统"));
    QCOMPARE(status.state, state);
    // The icon path is checked to match the one trayIconPath gives for the same state.
    QCOMPARE(status.iconPath, trayIconPath(state));
    // Comparing split lines shows which line differs when a row fails.
    QCOMPARE(status.toolTip.split(u'\n'), toolTip);
}

// 64 names joined with ", " come to 565 characters: 9 names of 6 characters, 55 of 7, and 63
// separators. The line must be cut to under 100 characters and end with U+2026, the horizontal
// ellipsis.
void TrayStateTest::longListsAreCut()
{
    AlarmConditions alarms;
    alarms.linesDisconnected = true;
    QStringList names;
    for (int n = 1; n <= 64; ++n)
        names << QStringLiteral("Line %1").arg(n);
    alarms.lines = names.join(QStringLiteral(", "));
    const QStringList tip = chooseTrayStatus(0, alarms, QStringLiteral("T")).toolTip.split(u'\n');
    // Three lines: the title, the idle line and the cut line list.
    QCOMPARE(tip.size(), 3);
    QVERIFY(tip[2].startsWith(QStringLiteral("线路断开: Line 1, Line 2, ")));
    QVERIFY(tip[2].endsWith(QChar(0x2026)));
    QVERIFY2(tip[2].size() < 100, qPrintable(tip[2]));
}

void TrayStateTest::englishTexts()
{
    // The English file is read from the source tree named by LS_SOURCE_DIR.
    languageFile().load(qEnvironmentVariable("LS_SOURCE_DIR") +
                        QStringLiteral("/recorder/lang/English.ini"));
    // Switches the tray texts from built-in to the loaded file. The call at the end switches them
    // back, so the later test functions see the built-in texts again.
    setBuiltInWindowTexts(false);
    AlarmConditions all;
    all.boxesDown = true;
    all.boxes = QStringLiteral("1 10.0.0.5");
    all.linesDisconnected = true;
    all.lines = QStringLiteral("Store");
    all.cleanupCannotFree = true;
    all.recordableMb = 12;
    all.foldersUnavailable = true;
    all.folders = QStringLiteral("/mnt/rec");
    QCOMPARE(chooseTrayStatus(0, all, uiText("App.Title")).toolTip.split(u'\n'),
             (QStringList{QStringLiteral("Telephone Recording System"),
                          QStringLiteral("Idle: no line is recording"),
                          QStringLiteral("Box not logged in: 1 10.0.0.5"),
                          QStringLiteral("Line disconnected: Store"),
                          QStringLiteral("Low recordable space: 12 MB, the automatic clean-up "
                                         "can free none"),
                          QStringLiteral("Recording folder unavailable: /mnt/rec")}));
    // Empty conditions give just the title and the count line.
    QCOMPARE(chooseTrayStatus(5, {}, QStringLiteral("T")).toolTip,
             QStringLiteral("T\nLines recording: 5"));
    setBuiltInWindowTexts(true);
    QCOMPARE(chooseTrayStatus(5, {}, QStringLiteral("T")).toolTip,
             QStringLiteral("T\n正在录音的线路: 5"));
}

// seen starts with the program icon, so each of the three tray pictures must differ from it and
// from the others.
void TrayStateTest::threeDistinctPictures()
{
    const QImage program = picture(MainWindow::programIcon());
    QVERIFY(!program.isNull());
    QList<QImage> seen{program};
    for (TrayState state : {TrayState::Idle, TrayState::Recording, TrayState::Alarm}) {
        const QImage image = picture(QIcon(trayIconPath(state)));
        QVERIFY2(!image.isNull(), qPrintable(trayIconPath(state)));
        // Drawn, not blank: the corners are clear, the middle is not.
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QVERIFY(qAlpha(image.pixel(16, 16)) > 0);
        QVERIFY2(!seen.contains(image), qPrintable(trayIconPath(state)));
        seen << image;
    }
}

// Box 1 channel 1 is the [Line2] section named "Front desk", which is why the alarm after taking
// it offline must name it.
void TrayStateTest::mainWindowFollowsTheLines()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    VbxSimProcess sim;
    QVERIFY2(sim.start({"--box", "serial=TRAY0001,channels=4"}), sim.error().c_str());
    writeFile(home.filePath(QStringLiteral("libvbx.ini")),
              QStringLiteral("[Network]\nConnMode=1\nCount=1\nIP1=127.0.0.1\nPort1=%1\n"
                             "Board1ChanCount=4\n[LocalIP]\nIP=127.0.0.1\nPort=0\n")
                  .arg(sim.port(1))
                  .toUtf8());
    writeFile(home.filePath(QStringLiteral("system/system.ini")),
              "[CommonInfo]\nShowLangSelAtStart=0\n[RecInfo]\nRecCompressMode=1\n");
    writeFile(home.filePath(QStringLiteral("system/linepro.ini")),
              "[Line2]\nLineName=Front desk\n");
    QString error;
    QVERIFY2(initProgramFolder(home.path(), &error), qPrintable(error));
    MainWindowOptions options;
    options.programFolder = home.path();
    options.executablePath = QStringLiteral("/opt/linescribe/linescribe");
    options.arguments = {QStringLiteral("linescribe")};
    options.askLanguage = false;
    auto window = std::make_unique<MainWindow>(options);
    const ChannelTables &tables = window->session().engine().tables();
    // Reads the status the window holds now; it is called again at every QTRY poll.
    const auto state = [&] { return window->trayStatus().state; };
    // The tray status is set up in the constructor, before the window is shown.
    QCOMPARE(state(), TrayState::Idle);
    // The tray entry shows what the status says, picture and tool tip.
    const auto *tray = window->findChild<QSystemTrayIcon *>(QStringLiteral("TrayIcon1"));
    QVERIFY(tray != nullptr);
    const auto trayShows = [&](TrayState expected) {
        return state() == expected &&
               picture(tray->icon()) == picture(QIcon(trayIconPath(expected))) &&
               tray->toolTip() == window->trayStatus().toolTip;
    };
    QVERIFY(trayShows(TrayState::Idle));
    window->show();
    QTRY_VERIFY_WITH_TIMEOUT(window->firstShowDone(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(tables.boards[0].Connected, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(tables.chans[1].HookState == kOnHook, 5000);
    QCOMPARE(state(), TrayState::Idle);

    // Lifting two lines records on both (voltage control): one change each.
    const int before = window->trayChanges();
    QVERIFY(sim.sendAndSync("1:0 offhook"));
    QTRY_VERIFY_WITH_TIMEOUT(trayShows(TrayState::Recording), 10000);
    QVERIFY(window->trayStatus().toolTip.endsWith(QStringLiteral(": 1")));
    QVERIFY(sim.sendAndSync("1:3 offhook"));
    QTRY_VERIFY_WITH_TIMEOUT(window->trayStatus().toolTip.endsWith(QStringLiteral(": 2")), 10000);
    QCOMPARE(window->trayChanges(), before + 2);
    // Nothing new for a few refreshes: the tray is left alone.
    for (int i = 0; i < 3; ++i)
        window->onSecondTimer();
    QCOMPARE(window->trayChanges(), before + 2);

    // A line that should record is lost: an alarm naming it, until it is back.
    QVERIFY(sim.sendAndSync("1:1 offline"));
    // Gets the longest timeout, 15 s.
    QTRY_VERIFY_WITH_TIMEOUT(trayShows(TrayState::Alarm), 15000);
    QVERIFY2(window->trayStatus().toolTip.contains(QStringLiteral("Front desk")),
             qPrintable(window->trayStatus().toolTip));
    QCOMPARE(window->trayStatus().iconPath, trayIconPath(TrayState::Alarm));
    QVERIFY(sim.sendAndSync("1:1 online"));
    // The two lifted lines still record once the lost line is back, so the alarm gives way to
    // Recording, not to Idle.
    QTRY_COMPARE_WITH_TIMEOUT(state(), TrayState::Recording, 10000);
    QVERIFY(sim.sendAndSync("1:0 onhook"));
    QVERIFY(sim.sendAndSync("1:3 onhook"));
    QTRY_VERIFY_WITH_TIMEOUT(trayShows(TrayState::Idle), 10000);

    // The windows keep the program's icon whatever the tray shows.
    QCOMPARE(picture(window->windowIcon()), picture(MainWindow::programIcon()));

    // The window goes before the simulator, as in the screenshot test.
    window.reset();
    sim.stop();
}

QTEST_MAIN(TrayStateTest)
#include "gui_tray_state_test.moc"
