// The small dialogs: the disk space view's figures on a real file system and
// its texts, the message and confirmation dialogs' sizes and answers, the
// language chooser, the progress window, the About box and the mixer without a
// sound card.
#include "config/language_file.h"
#include "config/language_table.h"
#include "config/system_settings.h"
#include "dialogs/about_dialog.h"
#include "dialogs/disk_dialog.h"
#include "dialogs/disk_volumes.h"
#include "dialogs/lang_select_dialog.h"
#include "dialogs/message_dialogs.h"
#include "dialogs/progress_dialog.h"
#include "dialogs/sound_mixer.h"
#include "engine_fakes.h"
#include "screenshot_checks.h"
#include "shell/beeper.h"
#include "shell/gui_icons.h"
#include "shell/gui_texts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QAudioDevice>
#include <QCheckBox>
#include <QDirIterator>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QMediaDevices>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QStyle>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#include <sys/statvfs.h>

using namespace ls;

namespace {

// Clicks a button of the next modal dialog; `text` gets its message, if any.
// The message dialog of a kind: 0 information, 1 confirmation, 2 confirmation
// with "all" buttons.
std::unique_ptr<QDialog> messageDialog(int kind, const QString &text)
{
    // Kind 0 gives an information MsgForm titled 提示, kind 1 a ConfForm, and any other kind a
    // MultiConfForm titled 确认. They are returned as QDialog so the width and wrap tests treat all
    // three alike.
    if (kind == 0) {
        auto d = std::make_unique<MsgForm>();
        d->setMessage(QStringLiteral("提示"), text, MessageKind::Information);
        return d;
    }
    if (kind == 1) {
        auto d = std::make_unique<ConfForm>();
        d->setMessage(text);
        return d;
    }
    auto d = std::make_unique<MultiConfForm>();
    d->setMessage(QStringLiteral("确认"), text);
    return d;
}

// Must be called just before exec() or a blocking show. The zero timer fires only once the modal
// loop runs, and then acts on whichever window is modal. An empty button name closes the window
// like its close box. The message is the trimmed lblMessage text, or empty if there is no such
// label.
void clickInNextModal(const QString &button, QString *text = nullptr)
{
    QTimer::singleShot(0, [button, text] {
        QWidget *modal = QApplication::activeModalWidget();
        QVERIFY(modal);
        if (text) {
            auto *label = modal->findChild<QLabel *>(QStringLiteral("lblMessage"));
            *text = label ? label->text().trimmed() : QString();
        }
        if (button.isEmpty())
            modal->close();
        else
            modal->findChild<QAbstractButton *>(button)->click();
    });
}

} // namespace

class DialogsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { RestoreLanguageDefaults(); }
    void bundledIconsDraw();
    void sizeTexts_data();
    void sizeTexts();
    void driveTypes_data();
    void driveTypes();
    void diskViewOfARealFileSystem();
    void messageWidths_data();
    void messageWidths();
    void longMessagesWrap_data();
    void longMessagesWrap();
    void messageIcons_data();
    void messageIcons();
    void confirmationAnswers_data();
    void confirmationAnswers();
    void fourWayAnswer();
    void languageChooserNeedsASelection();
    void progressWindowClosesOnRequest();
    void cancelableProgressWindow();
    void aboutBoxShowsTheLogo();
    void mixerWithoutSoundCard();
    void beepsWithoutSoundOutput();
};

// Figures are in MB. Below 1024 MB the text stays "N  MB" (two spaces); 3000 MB becomes 3000/1024
// = 2.93 GB. The share is free/capacity as a whole percent: 900/2000 = 45 %, 3000/9000 = 33 %. A
// zero capacity gives 0 % rather than a division by zero.
void DialogsTest::sizeTexts_data()
{
    QTest::addColumn<qint64>("capacity");
    QTest::addColumn<qint64>("free");
    QTest::addColumn<QString>("freeText");
    QTest::addColumn<QString>("share");
    QTest::newRow("900 MB") << qint64(2000) << qint64(900) << QStringLiteral("900  MB")
                            << QStringLiteral("45 %");
    QTest::newRow("1023 MB") << qint64(1023) << qint64(1023) << QStringLiteral("1023  MB")
                             << QStringLiteral("100 %");
    QTest::newRow("3000 MB") << qint64(9000) << qint64(3000) << QStringLiteral("2.93  GB")
                             << QStringLiteral("33 %");
    QTest::newRow("zero capacity")
        << qint64(0) << qint64(0) << QStringLiteral("0  MB") << QStringLiteral("0 %");
}

void DialogsTest::sizeTexts()
{
    QFETCH(qint64, capacity);
    QFETCH(qint64, free);
    QTEST(diskSizeText(free), "freeText");
    QTEST(freeShareText(capacity, free), "share");
}

// An ext4 entry whose device does not exist still counts as fixed. The type of a pseudo file
// system is not checked.
void DialogsTest::driveTypes_data()
{
    QTest::addColumn<QString>("fsType");
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("pseudo");
    QTest::newRow("nfs") << QStringLiteral("nfs4") << QStringLiteral("server:/export")
                         << int(DriveType::Remote) << false;
    QTest::newRow("cifs") << QStringLiteral("cifs") << QStringLiteral("//nas/rec")
                          << int(DriveType::Remote) << false;
    QTest::newRow("cd") << QStringLiteral("iso9660") << QStringLiteral("/dev/sr0")
                        << int(DriveType::CdRom) << false;
    QTest::newRow("tmpfs") << QStringLiteral("tmpfs") << QStringLiteral("tmpfs")
                           << int(DriveType::RamDisk) << false;
    QTest::newRow("disk") << QStringLiteral("ext4") << QStringLiteral("/dev/no-such-disk9")
                          << int(DriveType::Fixed) << false;
    QTest::newRow("proc") << QStringLiteral("proc") << QStringLiteral("proc")
                          << int(DriveType::Fixed) << true;
    QTest::newRow("cgroup2") << QStringLiteral("cgroup2") << QStringLiteral("cgroup2")
                             << int(DriveType::Fixed) << true;
}

void DialogsTest::driveTypes()
{
    QFETCH(QString, fsType);
    QFETCH(QString, device);
    QTEST(isPseudoFileSystem(fsType), "pseudo");
    QFETCH(bool, pseudo);
    if (!pseudo)
        QTEST(int(driveTypeOf(fsType, device)), "type");
    // Every volume this machine lists must also be a real file system. On failure, the volume's
    // root names the culprit.
    for (const DiskVolume &v : listDiskVolumes())
        QVERIFY2(!isPseudoFileSystem(v.fsType), qPrintable(v.root));
}

// The MB figures are checked against statvfs. For example, 1,000,000 blocks of 4096 bytes give
// 4,096,000,000 / 1,048,576 = 3906 MB. Free space uses f_bavail, the space available to an
// unprivileged user.
void DialogsTest::diskViewOfARealFileSystem()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QStorageInfo storage(dir.path());
    const DiskVolume volume = diskVolumeOf(storage);
    struct statvfs fs {};
    QCOMPARE(::statvfs(dir.path().toLocal8Bit().constData(), &fs), 0);
    const qint64 capacity = qint64(fs.f_blocks) * qint64(fs.f_frsize) / 1048576;
    QVERIFY(volume.capacityMb && volume.freeMb);
    QCOMPARE(*volume.capacityMb, capacity);
    const qint64 free = qint64(fs.f_bavail) * qint64(fs.f_frsize) / 1048576;
    QVERIFY(std::abs(*volume.freeMb - free) <= 16); // others write meanwhile

    SystemSettings settings;
    DiskDialog dialog(settings, dir.path());
    dialog.fill({volume});
    QTableWidget *table = dialog.table();
    QCOMPARE(table->rowCount(), 1);
    // Column 0 holds the root in parentheses with padding, column 2 the capacity text, column 4
    // the free share, and column 5 whether a recording folder is set on the volume.
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("  (") + volume.root + QStringLiteral(") "));
    QCOMPARE(table->item(0, 2)->text(), diskSizeText(*volume.capacityMb));
    QCOMPARE(table->item(0, 4)->text(), freeShareText(*volume.capacityMb, *volume.freeMb));
    // No recording folder: the program's own file system is the default.
    QCOMPARE(table->item(0, 5)->text(), QStringLiteral("默认"));
    QCOMPARE(dialog.pie()->title(), u'(' + volume.root + u')');
    // The pie's used and free parts add up to the capacity in GB, within rounding.
    QVERIFY(std::abs(dialog.pie()->usedGb() + dialog.pie()->freeGb() -
                     *volume.capacityMb / 1024.0) < 0.02);
    QCOMPARE(table->horizontalHeaderItem(4)->text(), QStringLiteral("% 可用空间"));

    // A recording folder counts as set even before it exists on disk.
    settings.RecordFolders.set({dir.filePath(QStringLiteral("rec/not-yet-created"))});
    dialog.fill({volume});
    QCOMPARE(table->item(0, 5)->text(), QStringLiteral("已设置"));
    // A volume whose space cannot be read keeps its figures empty and no pie.
    DiskVolume unreadable = volume;
    unreadable.capacityMb.reset();
    unreadable.freeMb.reset();
    dialog.fill({unreadable});
    QCOMPARE(table->item(0, 2)->text(), QString());
    QCOMPARE(dialog.pie()->title(), QString());
}

void DialogsTest::messageWidths_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("minimum");
    QTest::newRow("message, short") << 0 << QStringLiteral("OK") << 100;
    QTest::newRow("confirmation, short") << 1 << QStringLiteral("是吗") << 180;
    QTest::newRow("four-way, short") << 2 << QStringLiteral("覆盖?") << 380;
    QTest::newRow("confirmation, long")
        << 1 << QStringLiteral("共有 12345 个记录未备份。备份可能要花一些时间，确定要备份吗?")
        << 180;
}

// The width a text needs is the label's size hint, plus 18 for the plain message dialog, plus 70.
// For example, a hint of 200 in kind 0 needs 288, which is above the 100 minimum, so the dialog
// must be exactly 288 wide.
void DialogsTest::messageWidths()
{
    QFETCH(int, kind);
    QFETCH(QString, text);
    QFETCH(int, minimum);
    std::unique_ptr<QDialog> dialog = messageDialog(kind, text);
    dialog->show();
    auto *label = dialog->findChild<QLabel *>(QStringLiteral("lblMessage"));
    // The message dialog's label is 18 pixels wider than its text (as the label
    // measures it: a fraction of a pixel counts as a whole).
    QVERIFY(!label->wordWrap());
    const int needed = label->sizeHint().width() + (kind == 0 ? 18 : 0) + 70;
    QVERIFY(dialog->width() >= std::max(minimum, needed));
    // Short texts keep the least width (the one-button box may need its icon's room).
    if (needed < minimum && kind != 0)
        QCOMPARE(dialog->width(), std::max(minimum, dialog->layout()->minimumSize().width()));
    if (needed > minimum)
        QCOMPARE(dialog->width(), needed);
    // The whole text fits.
    QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(text));
}

// A long message wraps inside a dialog of a sensible width and shows whole.
void DialogsTest::longMessagesWrap_data()
{
    // Three texts for each of three kinds make nine rows, such as "kind 2, path".
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    const QString chinese = QStringLiteral("录音文件已经被移动到备份路径上，"
                                           "如果要播放这些录音，请先将备份盘连接到本机，")
                                .repeated(4);
    const QString english =
        QStringLiteral("The recordings were moved to the backup folder; to play them, "
                       "connect the backup disk to this computer first. ")
            .repeated(4);
    // A path has no blank to wrap at.
    const QString path = QStringLiteral("文件'/srv/recordings/") +
                         QStringLiteral("20261213/").repeated(12) +
                         QStringLiteral("8_20261213_084557_U.wav'已存在，要覆盖它吗?");
    for (int kind = 0; kind < 3; ++kind) {
        QTest::addRow("kind %d, Chinese", kind) << kind << chinese;
        QTest::addRow("kind %d, English", kind) << kind << english;
        QTest::addRow("kind %d, path", kind) << kind << path;
    }
}

// The dialog stays at most 640 wide and the label wraps. message() returns the text trimmed, no
// text on the dialog is elided, and every button lies inside the dialog.
void DialogsTest::longMessagesWrap()
{
    QFETCH(int, kind);
    QFETCH(QString, text);
    std::unique_ptr<QDialog> dialog = messageDialog(kind, text);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QVERIFY2(dialog->width() <= 640, qPrintable(QString::number(dialog->width())));
    auto *label = dialog->findChild<QLabel *>(QStringLiteral("lblMessage"));
    QVERIFY(label->wordWrap());
    QCOMPARE(static_cast<MessageDialogBase *>(dialog.get())->message(), text.trimmed());
    LS_VERIFY_NONE(ls::testing::elidedTexts(dialog.get()));
    // Every button in view.
    for (QPushButton *button : dialog->findChildren<QPushButton *>())
        QVERIFY(dialog->rect().contains(button->geometry()));
}

// The icon beside the message tells its kind; the questions carry the question icon.
void DialogsTest::messageIcons_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("icon");
    QTest::newRow("information") << int(MessageKind::Information)
                                 << int(QStyle::SP_MessageBoxInformation);
    QTest::newRow("warning") << int(MessageKind::Warning) << int(QStyle::SP_MessageBoxWarning);
    QTest::newRow("error") << int(MessageKind::Error) << int(QStyle::SP_MessageBoxCritical);
}

void DialogsTest::messageIcons()
{
    QFETCH(int, kind);
    QFETCH(int, icon);
    // Compares the Image1 label's picture pixel by pixel with the style's standard icon at the
    // message box icon size.
    const auto shows = [](QDialog &dialog, int standard) {
        const int size = dialog.style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
        const QImage expected = dialog.style()
                                    ->standardIcon(static_cast<QStyle::StandardPixmap>(standard))
                                    .pixmap(size)
                                    .toImage();
        return dialog.findChild<QLabel *>(QStringLiteral("Image1"))->pixmap().toImage() == expected;
    };
    // Through the helper every window uses, as the operator sees it.
    bool seen = false;
    // The timer is set first because showMessage blocks in the modal dialog until it closes. If
    // the timer never finds a MsgForm, seen stays false and the test fails.
    QTimer::singleShot(0, [&] {
        auto *modal = qobject_cast<MsgForm *>(QApplication::activeModalWidget());
        QVERIFY(modal);
        seen = shows(*modal, icon);
        modal->close();
    });
    showMessage(nullptr, QStringLiteral("提示"), QStringLiteral("操作失败!"),
                static_cast<MessageKind>(kind));
    QVERIFY(seen);
    // The reused dialog changes its icon with the next message's kind.
    MsgForm reused;
    // The Error icon is shown first, so the second call must replace it. In the "error" row both
    // calls use the same icon.
    reused.setMessage(QStringLiteral("提示"), QStringLiteral("a"), MessageKind::Error);
    reused.setMessage(QStringLiteral("提示"), QStringLiteral("b"), static_cast<MessageKind>(kind));
    QVERIFY(shows(reused, icon));

    // The two question dialogs carry the question icon even before any message is set.
    ConfForm confirm;
    MultiConfForm fourWay;
    QVERIFY(shows(confirm, QStyle::SP_MessageBoxQuestion));
    QVERIFY(shows(fourWay, QStyle::SP_MessageBoxQuestion));
}

void DialogsTest::confirmationAnswers_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("confirmed");
    QTest::newRow("yes") << QStringLiteral("btnYes") << true;
    QTest::newRow("no") << QStringLiteral("btnNo") << false;
    QTest::newRow("close box") << QString() << false;
}

void DialogsTest::confirmationAnswers()
{
    QFETCH(QString, button);
    ConfForm dialog;
    dialog.setMessage(QStringLiteral("您确定要关闭本系统吗？"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("确认"));
    // A yes of an earlier show does not stay.
    clickInNextModal(QStringLiteral("btnYes"));
    dialog.exec();
    // In the close-box row the window is closed without a button, and that must count as not
    // confirmed.
    clickInNextModal(button);
    dialog.exec();
    QTEST(dialog.confirmed(), "confirmed");
}

void DialogsTest::fourWayAnswer()
{
    MultiConfForm dialog;
    dialog.setMessage(QStringLiteral("确认"), QStringLiteral("文件已存在，要覆盖它吗?"));
    clickInNextModal(QStringLiteral("btnNoToAll"));
    // exec() returns the pressed button's value, here NoToAll.
    QCOMPARE(dialog.exec(), int(MultiConfForm::NoToAll));
}

void DialogsTest::languageChooserNeedsASelection()
{
    LangSelectDialog chooser;
    QCOMPARE(chooser.windowTitle(), QStringLiteral("选择使用的语言"));
    // The current language is not in the list, so nothing is selected. confirm() then shows a
    // message box, which clickInNextModal answers, and returns false.
    chooser.setLanguages({QStringLiteral("English"), QStringLiteral("Test")},
                         QStringLiteral("简体中文"));
    QCOMPARE(chooser.chosenLanguage(), QString());
    QString message;
    clickInNextModal(QStringLiteral("btnOK"), &message);
    QVERIFY(!chooser.confirm());
    QCOMPARE(message, QStringLiteral("请选择一种语言!"));
    // Once the current language is in the list it is preselected, so confirm() succeeds and keeps
    // the "don't show again" tick.
    chooser.setLanguages({QStringLiteral("English"), QStringLiteral("Test")},
                         QStringLiteral("Test"));
    QCOMPARE(chooser.chosenLanguage(), QStringLiteral("Test"));
    chooser.findChild<QCheckBox *>(QStringLiteral("chkNotShowAgain"))->setChecked(true);
    QVERIFY(chooser.confirm());
    QVERIFY(chooser.dontShowAgain());
}

void DialogsTest::progressWindowClosesOnRequest()
{
    ProgressDialog progress;
    progress.start();
    QVERIFY(progress.isVisible());
    QVERIFY(progress.showing());
    QCOMPARE(progress.percent(), 0);
    progress.setStatusText(QStringLiteral("正在备份呼叫记录..."));
    progress.setPercent(50);
    QCOMPARE(progress.percent(), 50);
    QCOMPARE(progress.statusText(), QStringLiteral("正在备份呼叫记录..."));
    // Closing happens later, on a timer, so the test waits up to 5 s for the window to hide.
    progress.requestClose();
    QTRY_VERIFY_WITH_TIMEOUT(!progress.isVisible(), 5000);
    QVERIFY(!progress.showing());
    // Shown again it starts from nothing.
    progress.start();
    QCOMPARE(progress.percent(), 0);
    QCOMPARE(progress.statusText(), QString());
    // The earlier request does not close it: it stays up past a few ticks of
    // the close timer.
    QVERIFY(!QTest::qWaitFor([&] { return !progress.isVisible(); }, 250));
}

// A cancelable window: "取消", Esc and closing it all ask the operation to stop
// (once per start); the window stays up until the operation requests the close.
void DialogsTest::cancelableProgressWindow()
{
    ProgressDialog progress;
    auto *cancel = progress.findChild<QPushButton *>(QStringLiteral("btnCancel"));
    progress.start();
    QVERIFY(cancel->isHidden()); // not cancelable unless asked
    progress.setCancelable(true);
    QSignalSpy asked(&progress, &ProgressDialog::cancelRequested);
    QVERIFY(cancel->isVisible() && cancel->isEnabled());
    progress.close();
    QVERIFY(progress.isVisible());
    QTest::keyClick(&progress, Qt::Key_Escape);
    cancel->click();
    QCOMPARE(asked.count(), 1);
    QVERIFY(progress.cancelled() && !cancel->isEnabled());
    progress.requestClose();
    QTRY_VERIFY_WITH_TIMEOUT(!progress.isVisible(), 5000);
    progress.start();
    QVERIFY(!progress.cancelled() && cancel->isEnabled());
    QTest::keyClick(&progress, Qt::Key_Escape);
    QCOMPARE(asked.count(), 2);
    QVERIFY(progress.isVisible());
}

void DialogsTest::aboutBoxShowsTheLogo()
{
    QTemporaryDir home;
    QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("system"))));
    {
        // Without a logo file the program's own picture stands in, or no empty box.
        AboutDialog without(home.path());
        without.show();
        auto *logo = without.findChild<QLabel *>(QStringLiteral("imgLogo"));
        QVERIFY(logo->isHidden() || !logo->pixmap().isNull());
        QCOMPARE(without.findChild<QLabel *>(QStringLiteral("lblProductName"))->text(),
                 QStringLiteral("电话录音系统 LineScribe"));
        // The version is the program's, as "linescribe --version" tells it.
        QCOMPARE(without.findChild<QLabel *>(QStringLiteral("lblVersion"))->text(),
                 QStringLiteral("版本:  " LS_VERSION));
    }
    {
        QWidget owner;
        QPixmap picture(32, 32);
        picture.fill(Qt::darkRed);
        owner.setWindowIcon(QIcon(picture));
        // A parent window's icon is enough to fill the logo.
        AboutDialog withIcon(home.path(), &owner);
        withIcon.show();
        auto *logo = withIcon.findChild<QLabel *>(QStringLiteral("imgLogo"));
        QVERIFY(logo->isVisible());
        QVERIFY(!logo->pixmap().isNull());
    }
    QImage logo(40, 30, QImage::Format_RGB32);
    logo.fill(Qt::darkCyan);
    // A logo file in the system folder takes precedence. JPEG is lossy, so the test checks only
    // that the green channel stays high; dark cyan is (0,128,128).
    QVERIFY(logo.save(home.filePath(QStringLiteral("system/software_logo.jpg"))));
    AboutDialog with(home.path());
    with.show();
    auto *shown = with.findChild<QLabel *>(QStringLiteral("imgLogo"));
    QVERIFY(shown->isVisible());
    QCOMPARE(shown->pixmap().toImage().pixelColor(5, 5).green() > 100, true);

    // A language file's version caption names its own version: the program's shows.
    const QString lang = home.filePath(QStringLiteral("English.ini"));
    QFile file(lang);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[TAboutForm]\nlblVersion.Caption=Version:  1.0\n");
    file.close();
    languageFile().load(lang);
    setBuiltInWindowTexts(false);
    AboutDialog english(home.path());
    setBuiltInWindowTexts(true);
    QCOMPARE(english.findChild<QLabel *>(QStringLiteral("lblVersion"))->text(),
             QStringLiteral("Version:  " LS_VERSION));
}

void DialogsTest::mixerWithoutSoundCard()
{
    // With a mixer, full volume (65535) must be read back unchanged, and the old level is then
    // restored.
    if (mixerAvailable()) {
        const unsigned old = mixerGetVolume(MixerSpeakers);
        QCOMPARE(mixerSetVolume(MixerSpeakers, 65535), 0);
        QCOMPARE(mixerGetVolume(MixerSpeakers), 65535u);
        mixerSetVolume(MixerSpeakers, old);
        return;
    }
    // Without a mixer, reads give 0 and not muted. A set either reports failure or leaves the
    // volume reading 0.
    QCOMPARE(mixerGetVolume(MixerSpeakers), 0u);
    QVERIFY(!mixerGetMute(MixerSpeakers));
    QVERIFY(mixerSetVolume(MixerSpeakers, 30000) != 0 || mixerGetVolume(MixerSpeakers) == 0);
    QCOMPARE(mixerGetVolume(7), 0u); // not a line
}

void DialogsTest::beepsWithoutSoundOutput()
{
    // Runs only on a machine with no sound output, where the beeper must still count its tones.
    if (!QMediaDevices::audioOutputs().isEmpty())
        QSKIP("this machine has a sound output");
    testing::LogCapture log;
    Beeper beeper;
    beeper.beep(1000, 60);
    beeper.beep(1200, 50);
    QCOMPARE(beeper.beepCount(), 2);
    // Said once, not at every tone.
    QCOMPARE(std::count_if(log.lines.begin(), log.lines.end(),
                           [](const ALogInfo &l) {
                               return l.Message.contains(QStringLiteral("No sound output"));
                           }),
             1);
}

// Every bundled drawing is read by Qt's SVG renderer into a picture with more than
// a background; a name not bundled gives a null icon.
void DialogsTest::bundledIconsDraw()
{
    (void)actionIcon("media-record");
    QStringList names;
    // Each resource name loses its four-character extension, so "media-record.svg" becomes
    // "media-record", the name actionIcon takes.
    for (QDirIterator it(QStringLiteral(":/tango")); it.hasNext();)
        names << it.next().section(u'/', -1).chopped(4);
    QVERIFY(names.size() > 40);
    for (const QString &name : names) {
        const QImage image = actionIcon(name.toUtf8().constData()).pixmap(32, 32).toImage();
        QVERIFY2(!image.isNull(), qPrintable(name));
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                colours.insert(image.pixel(x, y));
        }
        // More than 8 distinct colours in a 32×32 picture show that a drawing was rendered, not
        // just a flat background.
        QVERIFY2(colours.size() > 8, qPrintable(name));
    }
    QVERIFY(actionIcon("no-such-icon").isNull());
}

QTEST_MAIN(DialogsTest)
#include "gui_dialogs_test.moc"
