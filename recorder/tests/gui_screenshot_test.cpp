// Screenshots of the main window with 16 emulated lines in mixed states and of
// each dialog, in the built-in Chinese and in English, checked for what a person
// would notice (screenshot_checks.h): Chinese text rendered with a CJK font, no
// blank window, every toolbar button shown, nothing elided or clipped at the
// default size, no empty caption, no Chinese left in English. Runs on the
// offscreen platform and under Xvfb at 100 % and 200 %; with LS_SCREENSHOT_DIR
// set the pictures are kept there in zh/ and en/ (scripts/screenshots), and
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
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

using namespace ls;
using ls::testing::chineseTexts;
using ls::testing::colourCount;
using ls::testing::elidedTexts;
using ls::testing::emptyCaptions;
using ls::testing::hiddenToolbarActions;

// Switches the main window's language through its Language menu to the row's
// language; `english` tells which it is.
#define USE_LANGUAGE()                                                                             \
    QFETCH(QString, language);                                                                     \
    window_->chooseLanguageItem(language);                                                         \
    QCOMPARE(window_->checkedLanguage(), language);                                                \
    const bool english = language != builtInLanguageName()

namespace {

// Creates the parent folders first, because QFile does not create them. The file is truncated, so
// a rerun leaves no old text behind. A failed open is recorded as a test failure but returns only
// from this helper, and the caller goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

// One simulator, one program folder and one main window are built once in initTestCase and shared
// by every test function. Each function that has a _data twin runs once per language row, and the
// rows switch the same window's language in turn.
class ScreenshotTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void chineseTextHasAFont();
    // The rows from languageRows carry the "language" column that both USE_LANGUAGE and shoot
    // fetch.
    void mainWindowWithSixteenLines_data() { ls::testing::languageRows(); }
    void mainWindowWithSixteenLines();
    void linePropertyDialog_data() { ls::testing::languageRows(); }
    void linePropertyDialog();
    void diskView_data() { ls::testing::languageRows(); }
    void diskView();
    void aboutBox_data() { ls::testing::languageRows(); }
    void aboutBox();
    void languageChooser_data() { ls::testing::languageRows(); }
    void languageChooser();
    void messageDialogs_data() { ls::testing::languageRows(); }
    void messageDialogs();
    void progressDialog_data() { ls::testing::languageRows(); }
    void progressDialog();

private:
    // Fetches the row's language itself, so it may only be called from inside a data-driven test
    // function.
    QImage shoot(QWidget *widget, const QString &name);
    void setMixedStates();

    // Started before the ini files are written, because libvbx.ini needs the ports of its two
    // boxes.
    vbxsim::testing::VbxSimProcess sim_;
    // Used only when LS_SCREENSHOT_HOME is not set; its folder is removed with the test object.
    QTemporaryDir tempHome_;
    QString home_;
    // Held by pointer so that cleanupTestCase can destroy the window before the simulator stops.
    std::unique_ptr<MainWindow> window_;
    QString outDir_;
};

// The order matters: check the folder is empty, start the boxes, write the ini files, install the
// languages, initialise the folder, then build and show the window, wait for the boxes and lines,
// and only then set the line states.
void ScreenshotTest::initTestCase()
{
    // The log panel and the status bar show the program folder's paths.
    home_ = qEnvironmentVariable("LS_SCREENSHOT_HOME", tempHome_.path());
    QVERIFY(QDir(home_).isEmpty());
    outDir_ = qEnvironmentVariable("LS_SCREENSHOT_DIR");
    // Without LS_SCREENSHOT_DIR the pictures go into the program folder, so they are lost with the
    // temporary folder.
    if (outDir_.isEmpty())
        outDir_ = QDir(home_).filePath(QStringLiteral("shots"));
    QVERIFY(QDir().mkpath(outDir_));
    // Two boxes of 8 channels each make the 16 lines. On failure the simulator's error text is the
    // message.
    QVERIFY2(
        sim_.start({"--box", "serial=SHOT0001,channels=8", "--box", "serial=SHOT0002,channels=8"}),
        sim_.error().c_str());
    // Count=2 and Board1ChanCount/Board2ChanCount=8 must match the two 8-channel boxes. Each
    // IP/Port pair points at the simulator's local port for that box.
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
    // Builds one [LineN] section per line, with N running from 1 to 16 while n runs from 0 to 15.
    // Agent IDs run from 1000 to 1015. The first agent name goes to n = 0, 3, 6, 9, 12 and 15,
    // that is to sections 1, 4, 7, 10, 13 and 16.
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
        // The extra keys go to sections [Line7], [Line8], [Line13] and [Line14], because n is
        // zero-based.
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
    QVERIFY(ls::testing::installLanguageFiles(QDir(home_).filePath(QStringLiteral("Lang"))));
    QString error;
    // Runs after the ini files are written, so the folder is initialised around them.
    QVERIFY2(initProgramFolder(home_, &error), qPrintable(error));

    MainWindowOptions options;
    options.programFolder = home_;
    // A fixed executable path, not the test binary's own.
    options.executablePath = QStringLiteral("/opt/linescribe/linescribe");
    options.arguments = {QStringLiteral("linescribe")};
    options.askLanguage = false;
    window_ = std::make_unique<MainWindow>(options);
    window_->show();
    // Waits in stages: up to 5 s for the first show, up to 10 s for both boards to connect, then
    // up to 5 s for index 15, the last of the 16 lines, to report on hook.
    QTRY_VERIFY_WITH_TIMEOUT(window_->firstShowDone(), 5000);
    const ChannelTables &t = window_->session().engine().tables();
    QTRY_VERIFY_WITH_TIMEOUT(t.boards[0].Connected && t.boards[1].Connected, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(t.chans[15].HookState == kOnHook, 5000);
    setMixedStates();
}

// Each command must be acknowledged by the simulator. A failed one ends setMixedStates, but
// initTestCase still goes on.
void ScreenshotTest::setMixedStates()
{
    // Calls, ringing, digits, a lost line, manual and voice recordings.
    for (const char *command :
         {"1:0 offhook", "1:1 ring 2", "1:2 offhook", "1:2 digits 8001 60", "1:3 ring 1",
          "1:5 offline", "1:7 voice on", "2:0 offhook", "2:3 ring 3", "2:5 offhook"})
        QVERIFY(sim_.sendAndSync(command));
    ChannelTables &t = window_->session().engine().tables();
    // Index 6 is the line whose [Line7] section was given RecordStartMode=3.
    window_->session().engine().ManualStart(6);
    // The wait shows how box 1 channels map onto the table: 1:0 and 1:7 are chans[0] and chans[7],
    // 1:2 dials into chans[2], and 1:5 going offline changes chans[5]. Only these four are
    // awaited; the pause after the wait covers the rest.
    QTRY_VERIFY_WITH_TIMEOUT(t.chans[0].RecState == kRecRecording && t.chans[5].HookState == 2 &&
                                 t.chans[7].RecState == kRecRecording &&
                                 t.chans[2].Dialed == QStringLiteral("8001"),
                             10000);
    QTest::qWait(1200); // lengths tick, the view refreshes
}

void ScreenshotTest::cleanupTestCase()
{
    // The window is released while the simulated boxes still answer, and only then is the
    // simulator stopped.
    window_.reset();
    sim_.stop();
}

// Returns the grabbed image whether or not saving succeeds, so the colour checks still run without
// an output folder.
QImage ScreenshotTest::shoot(QWidget *widget, const QString &name)
{
    // The short wait lets queued layout and paint events run before the widget is rendered.
    QTest::qWait(50);
    const QImage image = widget->grab().toImage();
    QFETCH(QString, language);
    // Only the built-in language goes to zh/; any other row's language goes to en/.
    const QString folder = outDir_ + (language == builtInLanguageName() ? QStringLiteral("/zh/")
                                                                        : QStringLiteral("/en/"));
    QDir().mkpath(folder);
    // Quality 0 is PNG's strongest compression: the pictures go into the README.
    image.save(folder + name + QStringLiteral(".png"), "PNG", 0);
    return image;
}

// Runs once, not per language, and uses the window's own font so that its fallback is what gets
// tested.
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
        // U+FFFF is a Unicode noncharacter that no font has a glyph for. Six of them match the six
        // characters of the caption, so a caption drawn only as missing-glyph boxes gives an
        // identical image.
        p.drawText(boxes.rect(), Qt::AlignCenter, QString(6, QChar(0xFFFF)));
    }
    QVERIFY(colourCount(drawn) > 2);
    QVERIFY2(drawn != boxes, "the Chinese caption is drawn as missing-glyph boxes");
}

// Refreshes the frame first so the picture shows the states set in initTestCase.
void ScreenshotTest::mainWindowWithSixteenLines()
{
    USE_LANGUAGE();
    StateFrame *frame = window_->stateFrame();
    frame->refresh();

    const QImage image = shoot(window_.get(), QStringLiteral("main-window"));
    QVERIFY(colourCount(image) > 50);
    // At the default size every line is in view, every toolbar button shows.
    QTableView *view = frame->detailView();
    QVERIFY2(!view->verticalScrollBar()->isVisible(),
             "16 lines need a scroll bar at the default size");
    // rowAt returns -1 below the last row. For example, with rows 20 px high, 16 rows end at
    // y=320; in a 400 px viewport y=398 gives -1 and passes, but in a 300 px viewport y=298 falls
    // in row 14 and fails.
    QCOMPARE(view->rowAt(view->viewport()->height() - 2) == -1 ||
                 view->rowAt(view->viewport()->height() - 2) >= 15,
             true);
    QVERIFY(window_->statusBar()->isVisible());
    // The language menu lists each language by its own name.
    const QList<const QObject *> data{window_->findChild<QMenu *>(QStringLiteral("menuLanguage"))};
    QWidget *w = window_.get();
    LS_VERIFY_NONE(hiddenToolbarActions(w));
    LS_VERIFY_NONE(elidedTexts(w, data));
    LS_VERIFY_NONE(emptyCaptions(w, data));
    // The check for leftover Chinese only applies when the row's language is not the built-in one.
    if (english)
        LS_VERIFY_NONE(chineseTexts(w, data));

    // The icon layout is shot and checked for elided text too. It is switched back afterwards so
    // the next row and later tests start from the detail view.
    frame->setIconView(true);
    const QImage icons = shoot(window_.get(), QStringLiteral("main-window-icons"));
    QVERIFY(colourCount(icons) > 50);
    LS_VERIFY_NONE(elidedTexts(w, data));
    frame->setIconView(false);
}

// The dialog belongs to the window and is reused for each row. It is hidden at the end so the next
// row shows it afresh with that row's language.
void ScreenshotTest::linePropertyDialog()
{
    USE_LANGUAGE();
    LinePropDialog *line = window_->linePropDialog();
    line->setChannel(6);
    // load runs after setChannel, so the dialog holds index 6's settings, the line put into manual
    // recording.
    line->load();
    line->show();
    // Sized after show, so the picture has the dialog's natural size.
    line->adjustSize();
    QVERIFY(colourCount(shoot(line, QStringLiteral("line-properties"))) > 20);
    LS_VERIFY_WINDOW(line, english);
    line->hide();
}

// The dialog is made anew for each row and is destroyed when the function returns.
void ScreenshotTest::diskView()
{
    USE_LANGUAGE();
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
    // For example, the root volume is 245760 MB with 71680 MB free, and the removable one is 30528
    // MB with 12000 MB free.
    disk.fill({volume("/", "ext4", DriveType::Fixed, 245760, 71680),
               volume("/srv/recordings", "xfs", DriveType::Fixed, 1907729, 1536000),
               volume("/media/usb", "vfat", DriveType::Removable, 30528, 12000)});
    disk.show();
    QVERIFY(colourCount(shoot(&disk, QStringLiteral("disk-space"))) > 20);
    // The column that marks the recording folders' disk shows without scrolling.
    QTableWidget *table = disk.table();
    // The marker is the second-to-last column, and row 0 (the "/" volume) must show something in
    // it. Its right edge must lie inside the viewport: a section at 300 px that is 80 px wide ends
    // at 380 and passes in a 400 px viewport.
    const int marker = table->columnCount() - 2;
    QVERIFY(!table->item(0, marker)->text().isEmpty());
    QVERIFY2(table->horizontalHeader()->sectionViewportPosition(marker) +
                     table->horizontalHeader()->sectionSize(marker) <=
                 table->viewport()->width(),
             "the recording folder column is scrolled out of view");
    LS_VERIFY_WINDOW(&disk, english);
}

void ScreenshotTest::aboutBox()
{
    USE_LANGUAGE();
    // Given the program folder, whose path can then appear in the picture.
    AboutDialog about(home_, window_.get());
    about.show();
    QVERIFY(colourCount(shoot(&about, QStringLiteral("about"))) > 5);
    LS_VERIFY_WINDOW(&about, english);
}

void ScreenshotTest::languageChooser()
{
    USE_LANGUAGE();
    LangSelectDialog chooser(window_.get());
    // The same two entries, with the built-in language current, are used in both rows, so only the
    // dialog's own texts change.
    chooser.setLanguages({QStringLiteral("English"), QStringLiteral("简体中文")},
                         QStringLiteral("简体中文"));
    chooser.show();
    QVERIFY(colourCount(shoot(&chooser, QStringLiteral("language-chooser"))) > 5);
    LS_VERIFY_WINDOW(&chooser, english);
}

// Three dialogs are shot one after another. A failed check ends the function, so the later ones
// are then neither shot nor checked.
void ScreenshotTest::messageDialogs()
{
    USE_LANGUAGE();
    ConfForm confirm(window_.get());
    confirm.setMessage(LangText(u"Log.ConfirmExit"));
    confirm.show();
    QVERIFY(colourCount(shoot(&confirm, QStringLiteral("confirmation"))) > 5);
    LS_VERIFY_WINDOW(&confirm, english);

    MultiConfForm fourWay(window_.get());
    // fillText puts "a.wav" into the overwrite text's placeholder.
    fourWay.setMessage(LangText(u"MsgBox.Alerting"),
                       fillText(LangText(u"Log.ConfirmOverwrite"), {QStringLiteral("a.wav")}));
    fourWay.show();
    QVERIFY(colourCount(shoot(&fourWay, QStringLiteral("four-way"))) > 5);
    LS_VERIFY_WINDOW(&fourWay, english);

    MsgForm message(window_.get());
    message.setMessage(LangText(u"MsgBox.Alerting"), LangText(u"Log.OperationFail"),
                       MessageKind::Error);
    message.show();
    QVERIFY(colourCount(shoot(&message, QStringLiteral("message"))) > 5);
    LS_VERIFY_WINDOW(&message, english);
}

void ScreenshotTest::progressDialog()
{
    USE_LANGUAGE();
    ProgressDialog progress(window_.get());
    // Started before its text and percentage are set, so the picture shows them.
    progress.start();
    progress.setStatusText(LangText(u"Log.OnBackuping"));
    progress.setPercent(40);
    QVERIFY(colourCount(shoot(&progress, QStringLiteral("progress"))) > 5);
    LS_VERIFY_WINDOW(&progress, english);
}

// QTEST_MAIN makes the application object. The moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_MAIN(ScreenshotTest)
#include "gui_screenshot_test.moc"
