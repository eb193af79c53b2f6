// Screenshots of the main window with 16 emulated lines in mixed states and of
// each dialog, checked for what a person would notice: Chinese text rendered
// with a CJK font, nothing clipped at the default size, no blank window. Runs
// on the offscreen platform and, registered a second time, under Xvfb; with
// LS_SCREENSHOT_DIR set the pictures are kept there (scripts/screenshots), and
// LS_SCREENSHOT_HOME names an empty program folder whose path may show in them.
#include "config/program_folder.h"
#include "dialogs/about_dialog.h"
#include "dialogs/disk_dialog.h"
#include "dialogs/lang_select_dialog.h"
#include "dialogs/message_dialogs.h"
#include "dialogs/progress_dialog.h"
#include "engine/recorder_session.h"
#include "engine/recording_engine.h"
#include "monitor/channel_controller.h"
#include "monitor/line_prop_dialog.h"
#include "monitor/state_frame.h"
#include "screenshot_checks.h"
#include "shell/main_window.h"
#include "vbxsim_process.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

using namespace ls;
using ls::testing::checkTextsFit;
using ls::testing::colourCount;

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

class ScreenshotTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void chineseTextHasAFont();
    void mainWindowWithSixteenLines();
    void dialogs();

private:
    QImage shoot(QWidget *widget, const QString &name);

    vbxsim::testing::VbxSimProcess sim_;
    QTemporaryDir tempHome_;
    QString home_;
    std::unique_ptr<MainWindow> window_;
    QString outDir_;
};

void ScreenshotTest::initTestCase()
{
    // The log panel and the status bar show the program folder's paths.
    home_ = qEnvironmentVariable("LS_SCREENSHOT_HOME", tempHome_.path());
    QVERIFY(QDir(home_).isEmpty());
    outDir_ = qEnvironmentVariable("LS_SCREENSHOT_DIR");
    if (outDir_.isEmpty())
        outDir_ = QDir(home_).filePath(QStringLiteral("shots"));
    QVERIFY(QDir().mkpath(outDir_));
    QVERIFY2(
        sim_.start({"--box", "serial=SHOT0001,channels=8", "--box", "serial=SHOT0002,channels=8"}),
        sim_.error().c_str());
    writeFile(
        QDir(home_).filePath(QStringLiteral("libvbx.ini")),
        QStringLiteral("[Network]\nConnMode=1\nCount=2\nIP1=127.0.0.1\nPort1=%1\n"
                       "Board1ChanCount=8\nComment1=前台\nIP2=127.0.0.1\nPort2=%2\n"
                       "Board2ChanCount=8\nComment2=销售部\n[LocalIP]\nIP=127.0.0.1\nPort=0\n")
            .arg(sim_.port(1))
            .arg(sim_.port(2))
            .toUtf8());
    writeFile(QDir(home_).filePath(QStringLiteral("system/system.ini")),
              "[CommonInfo]\nShowLangSelAtStart=0\n[ViewStyle]\nChanViewMode=1\n");
    QByteArray linePro;
    const char *names[] = {"总机",   "前台",   "客服一", "客服二", "客服三", "传真",
                           "经理室", "会议室", "销售一", "销售二", "销售三", "销售四",
                           "财务",   "仓库",   "门卫",   "备用"};
    for (int n = 0; n < 16; ++n) {
        linePro += QStringLiteral("[Line%1]\nLineName=%2\nAgentID=%3\nAgentName=%4\n")
                       .arg(n + 1)
                       .arg(QString::fromUtf8(names[n]))
                       .arg(1000 + n)
                       .arg(n % 3 == 0 ? QStringLiteral("张伟") : QStringLiteral("李娜"))
                       .toUtf8();
        if (n == 6)
            linePro += "RecordStartMode=3\n";
        if (n == 7)
            linePro += "RecordStartMode=2\n";
        if (n == 12)
            linePro += "RecordEnable=0\n";
        if (n == 13)
            linePro += "RecordStartMode=1\nRecStartKey=*1\n";
    }
    writeFile(QDir(home_).filePath(QStringLiteral("system/linepro.ini")), linePro);
    QString error;
    QVERIFY2(initProgramFolder(home_, &error), qPrintable(error));

    MainWindowOptions options;
    options.programFolder = home_;
    options.executablePath = QStringLiteral("/opt/linescribe/linescribe");
    options.arguments = {QStringLiteral("linescribe")};
    options.askLanguage = false;
    window_ = std::make_unique<MainWindow>(options);
    window_->show();
    QTRY_VERIFY_WITH_TIMEOUT(window_->firstShowDone(), 5000);
    const ChannelTables &t = window_->session().engine().tables();
    QTRY_VERIFY_WITH_TIMEOUT(t.boards[0].Connected && t.boards[1].Connected, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(t.chans[15].HookState == kOnHook, 5000);
}

void ScreenshotTest::cleanupTestCase()
{
    window_.reset();
    sim_.stop();
}

QImage ScreenshotTest::shoot(QWidget *widget, const QString &name)
{
    QTest::qWait(50);
    const QImage image = widget->grab().toImage();
    image.save(outDir_ + u'/' + name + QStringLiteral(".png"));
    return image;
}

void ScreenshotTest::chineseTextHasAFont()
{
    QVERIFY2(!QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty(),
             "no font with Chinese glyphs is installed (fonts-wqy-microhei)");
    // The window's own font falls back to one that has the glyphs.
    const QString text = QStringLiteral("电话录音系统");
    QImage drawn(200, 40, QImage::Format_RGB32);
    drawn.fill(Qt::white);
    {
        QPainter p(&drawn);
        p.setFont(window_->font());
        p.setPen(Qt::black);
        p.drawText(drawn.rect(), Qt::AlignCenter, text);
    }
    QImage boxes(200, 40, QImage::Format_RGB32);
    boxes.fill(Qt::white);
    {
        QPainter p(&boxes);
        p.setFont(window_->font());
        p.setPen(Qt::black);
        p.drawText(boxes.rect(), Qt::AlignCenter, QString(6, QChar(0xFFFF)));
    }
    QVERIFY(colourCount(drawn) > 2);
    QVERIFY2(drawn != boxes, "the Chinese caption is drawn as missing-glyph boxes");
}

void ScreenshotTest::mainWindowWithSixteenLines()
{
    // Mixed states: calls, ringing, digits, a lost line, manual and voice recordings.
    for (const char *command :
         {"1:0 offhook", "1:1 ring 2", "1:2 offhook", "1:2 digits 8001 60", "1:3 ring 1",
          "1:5 offline", "1:7 voice on", "2:0 offhook", "2:3 ring 3", "2:5 offhook"})
        QVERIFY(sim_.sendAndSync(command));
    ChannelTables &t = window_->session().engine().tables();
    window_->session().engine().ManualStart(6);
    QTRY_VERIFY_WITH_TIMEOUT(t.chans[0].RecState == kRecRecording && t.chans[5].HookState == 2 &&
                                 t.chans[7].RecState == kRecRecording &&
                                 t.chans[2].Dialed == QStringLiteral("8001"),
                             10000);
    QTest::qWait(1200); // lengths tick, the view refreshes
    StateFrame *frame = window_->stateFrame();
    frame->refresh();

    const QImage image = shoot(window_.get(), QStringLiteral("main-window"));
    QVERIFY(colourCount(image) > 50);
    // At the default size every line is in view, every toolbar button shows.
    QTableView *view = frame->detailView();
    QVERIFY2(!view->verticalScrollBar()->isVisible(),
             "16 lines need a scroll bar at the default size");
    QCOMPARE(view->rowAt(view->viewport()->height() - 2) == -1 ||
                 view->rowAt(view->viewport()->height() - 2) >= 15,
             true);
    for (QToolBar *bar : window_->findChildren<QToolBar *>()) {
        if (!bar->isVisible())
            continue; // the search page's, behind the channel page
        for (QAction *action : bar->actions()) {
            if (!action->isVisible() || action->isSeparator())
                continue;
            QWidget *button = bar->widgetForAction(action);
            QVERIFY2(button && button->isVisible(), qPrintable(action->objectName()));
        }
    }
    QVERIFY(window_->statusBar()->isVisible());
    checkTextsFit(window_.get());

    frame->setIconView(true);
    const QImage icons = shoot(window_.get(), QStringLiteral("main-window-icons"));
    QVERIFY(colourCount(icons) > 50);
    frame->setIconView(false);
}

void ScreenshotTest::dialogs()
{
    LinePropDialog *line = window_->linePropDialog();
    line->setChannel(6);
    line->load();
    line->show();
    line->adjustSize();
    QVERIFY(colourCount(shoot(line, QStringLiteral("line-properties"))) > 20);
    checkTextsFit(line);
    line->hide();

    DiskDialog disk(window_->session().settings(), home_, window_.get());
    // Disks of an office PC rather than this machine's mounts.
    const auto volume = [](const char *root, const char *fsType, DriveType type, int64_t capacityMb,
                           int64_t freeMb) {
        return DiskVolume{QString::fromLatin1(root),
                          QString(),
                          QString::fromLatin1(fsType),
                          type,
                          capacityMb,
                          freeMb,
                          QString()};
    };
    disk.fill({volume("/", "ext4", DriveType::Fixed, 245760, 71680),
               volume("/srv/recordings", "xfs", DriveType::Fixed, 1907729, 1536000),
               volume("/media/usb", "vfat", DriveType::Removable, 30528, 12000)});
    disk.show();
    QVERIFY(colourCount(shoot(&disk, QStringLiteral("disk-space"))) > 20);
    checkTextsFit(&disk);

    AboutDialog about(home_, window_.get());
    about.show();
    QVERIFY(colourCount(shoot(&about, QStringLiteral("about"))) > 5);
    checkTextsFit(&about);

    LangSelectDialog chooser(window_.get());
    chooser.setLanguages({QStringLiteral("English"), QStringLiteral("简体中文")},
                         QStringLiteral("简体中文"));
    chooser.show();
    QVERIFY(colourCount(shoot(&chooser, QStringLiteral("language-chooser"))) > 5);
    checkTextsFit(&chooser);

    ConfForm confirm(window_.get());
    confirm.setMessage(QStringLiteral("您确定要关闭本系统吗？"));
    confirm.show();
    QVERIFY(colourCount(shoot(&confirm, QStringLiteral("confirmation"))) > 5);
    checkTextsFit(&confirm);

    MultiConfForm fourWay(window_.get());
    fourWay.setMessage(QStringLiteral("确认"), QStringLiteral("文件'a.wav'已存在，要覆盖它吗?"));
    fourWay.show();
    QVERIFY(colourCount(shoot(&fourWay, QStringLiteral("four-way"))) > 5);
    checkTextsFit(&fourWay);

    MsgForm message(window_.get());
    message.setMessage(QStringLiteral("提示"), QStringLiteral("操作失败!"), MessageKind::Error);
    message.show();
    QVERIFY(colourCount(shoot(&message, QStringLiteral("message"))) > 5);
    checkTextsFit(&message);

    ProgressDialog progress(window_.get());
    progress.start();
    progress.setStatusText(QStringLiteral("正在备份呼叫记录..."));
    progress.setPercent(40);
    QVERIFY(colourCount(shoot(&progress, QStringLiteral("progress"))) > 5);
    checkTextsFit(&progress);
}

QTEST_MAIN(ScreenshotTest)
#include "gui_screenshot_test.moc"
