// The settings dialog offscreen against a real system.ini and call log: the
// checks of "确定", writes of changed keys only, owner-only permissions, the
// backup flag, the no-record numbers and the autostart entry (read back by
// GLib's launcher).
#include "config/program_folder.h"
#include "config/system_settings.h"
#include "engine/engine_ports.h"
#include "ini_file.h"
#include "settings/settings_dialog.h"
#include "settings/settings_rules.h"
#include "store/call_log_store.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace ls;

namespace {

// The seed system.ini has CRLF line ends, comment lines, a value with blanks around it and a
// password. Several tests compare the whole file byte for byte against this text, so any rewrite
// beyond the changed key fails them: changed line ends, dropped comments, trimmed spacing or
// reordered keys.
const QByteArray kIni =
    "; the operators' notes\r\n"
    "[CommonInfo]\r\nAutoRunEnable=0\r\nAutoRunMode=0\r\nLangName = English \r\n"
    "[RecInfo]\r\nRecControlMode=0\r\nRecCompressMode=1\r\n; keep me\r\nAgcEnable=1\r\n"
    "[BackupInfo]\r\nBackupPath=/backup\r\nLastBackupDate=2024-05-06 10:00:00\r\n"
    "[MailInfo]\r\nSendMode=0\r\nSmtpPassword=secret\r\n";

// A file that cannot be opened reads as an empty array rather than failing here, so a missing file
// simply compares unequal or contains nothing.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The channel-state server as the dialog drives it.
class RecordingServer : public ClientServerPort {
public:
    int init() override { return 0; }
    int release() override { return 0; }
    int setChannelCount(int) override { return 0; }
    int setAuthCode(int, const QString &) override { return 0; }
    // Each start is logged as "start address:port" so the channel-state test can compare the exact
    // order of starts and stops. Every other port method reports 0 and records nothing.
    int start(const QString &address, int port) override
    {
        calls << QStringLiteral("start %1:%2").arg(address).arg(port);
        return 0;
    }
    // Stops are logged without their flag, so only their position among the starts is checked.
    int stop(bool) override
    {
        calls << QStringLiteral("stop");
        return 0;
    }
    int takeEvent(ClientEvent *) override { return 0; }
    int takeMessage(ClientMessage *) override { return 0; }
    int clientInfo(int, QString *, int *) override { return 0; }
    int setChannelState(int, int, int) override { return 0; }
    // This is the ordered log of starts and stops, read after the dialog has applied its settings.
    QStringList calls;
};

} // namespace

// Every private slot is a test that QtTest runs in turn, and init runs before each one, so every
// test starts with a new temporary folder, a reseeded system.ini and libvbx.ini, a new settings
// object, a new call log store and a new dialog.
class SettingsDialogTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The steps are ordered by what each object needs. The ini must be on disk before
    // SystemSettings loads it. The settings and store must exist before the dialog, which takes
    // the settings by reference and the store by pointer. libvbx.ini must be written before the
    // dialog is built, since the device tests read its two boxes without calling load.
    void init()
    {
        // Replacing the pointer gives each test an empty folder, so files left by an earlier test
        // cannot affect a later one.
        dir_ = std::make_unique<QTemporaryDir>();
        ini_ = dir_->filePath(QStringLiteral("system/system.ini"));
        // The system subfolder is made first because QFile does not create missing folders.
        QDir().mkpath(QFileInfo(ini_).path());
        QFile file(ini_);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kIni);
        file.close();
        settings_ = std::make_unique<SystemSettings>(
            ini_, dir_->filePath(QStringLiteral("system/mailtemplate.txt")));
        // Loading before the dialog exists lets the dialog show the seeded values, and later
        // "changed only" checks compare against them.
        settings_->load();
        store_ = std::make_unique<CallLogStore>(dir_->path());
        vbxIni_ = dir_->filePath(QStringLiteral("libvbx.ini"));
        QFile vbx(vbxIni_);
        QVERIFY(vbx.open(QIODevice::WriteOnly));
        // Two boxes are seeded: the first has a password, the second a comment "old". The General
        // section must survive any rewrite of the device page.
        vbx.write(
            "[General]\nLogLevel=2\n[Network]\nConnMode=1\nCount=2\nIP1=192.168.1.10\nPort1=6000\n"
            "Board1ChanCount=8\nPassword1=p1\nIP2=192.168.1.11\nPort2=6001\nBoard2ChanCount="
            "4\nComment2=old\n");
        vbx.close();
        // autostartEntryPath picks a folder by mode: index 0 for mode 0 and index 1 for mode 1, as
        // the autostart test checks.
        autostart_ = {dir_->filePath(QStringLiteral("etc-autostart")),
                      dir_->filePath(QStringLiteral("home-autostart"))};
        // The fixed program path is what the autostart test expects, quoted, in the Exec line.
        dialog_ = std::make_unique<SettingsDialog>(
            *settings_, store_.get(), dir_->filePath(QStringLiteral("system/mailtemplate.txt")),
            QStringLiteral("/opt/linescribe/linescribe"), autostart_, vbxIni_);
        messages_.clear();
        // Message boxes are redirected into messages_ as "caption|text", so tests check them
        // without modal windows. The list is cleared first so each test sees only its own
        // messages.
        dialog_->setMessage([this](const QString &caption, const QString &text) {
            messages_ << caption + u'|' + text;
        });
    }

    // Choosing encoding index 4 sets RecCompressMode to 4 and FormatCode to 7 in memory.
    void onlyChangedKeysAreWritten()
    {
        dialog_->findChild<QComboBox *>(QStringLiteral("cbEncoding"))->setCurrentIndex(4);
        QVERIFY(dialog_->apply());
        QCOMPARE(settings_->values.RecCompressMode, 4);
        QCOMPARE(settings_->values.FormatCode, 7);
        QByteArray expected = kIni;
        expected.replace("RecCompressMode=1", "RecCompressMode=4");
        // The expected file is the seed with one value swapped, so FormatCode, though it is 7 in
        // memory, must not appear in system.ini, and nothing else may move.
        QCOMPARE(readFile(ini_), expected);
        // system.ini holds passwords.
        QCOMPARE(QFile::permissions(ini_) &
                     (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
    }

    // The hidden third folder rule is kept by "确定"; the offered ones are written.
    void folderRuleTwoSurvives()
    {
        // The rule is set in memory only; system.ini never holds FolderRule. load must then show
        // it as combo index 2.
        settings_->values.FolderRule = 2;
        dialog_->load();
        auto *rule = dialog_->findChild<QComboBox *>(QStringLiteral("cbFolderRule"));
        QCOMPARE(rule->currentIndex(), 2);
        QVERIFY(dialog_->apply());
        QCOMPARE(settings_->values.FolderRule, 2);
        // The file still equals the seed because apply judges changes against the in-memory
        // values, not against the file, so an unchanged rule writes nothing.
        QCOMPARE(readFile(ini_), kIni);
        rule->setCurrentIndex(1);
        QVERIFY(dialog_->apply());
        // After choosing index 1 the key is read back from the file with default 0, so a missing
        // key would fail the check.
        QCOMPARE(settings_->readInt(QStringLiteral("RecInfo"), QStringLiteral("FolderRule"), 0), 1);
    }

    // Key control (rbControlMode1) with a stop key but no start key is refused with one prompt.
    void keyControlNeedsAStartKey()
    {
        dialog_->findChild<QRadioButton *>(QStringLiteral("rbControlMode1"))->setChecked(true);
        dialog_->findChild<QLineEdit *>(QStringLiteral("edtStopKey"))->setText(QStringLiteral("#"));
        QVERIFY(!dialog_->apply());
        QCOMPARE(messages_, QStringList{QStringLiteral("提示|请选择按键控制的录音启动键!")});
        // A refused apply leaves system.ini untouched.
        QCOMPARE(readFile(ini_), kIni);
        dialog_->findChild<QLineEdit *>(QStringLiteral("edtStartKey"))
            ->setText(QStringLiteral("*1"));
        // Once a start key is set, the same apply succeeds and RecStartKey is written as typed.
        QVERIFY(dialog_->apply());
        QCOMPARE(settings_->readString(QStringLiteral("RecInfo"), QStringLiteral("RecStartKey")),
                 QStringLiteral("*1"));
    }

    // Both folders lie inside the same temporary folder and so on one file system. Each is
    // accepted when added, and the clash is only reported by apply.
    void recordingFoldersNeedTheirOwnFileSystem()
    {
        const QString a = dir_->filePath(QStringLiteral("rec-a"));
        const QString b = dir_->filePath(QStringLiteral("rec-b/not-yet"));
        QDir().mkpath(a);
        QVERIFY(dialog_->addRecordFolder(a));
        QDir().mkpath(b);
        QVERIFY(dialog_->addRecordFolder(b));
        QVERIFY(!dialog_->apply());
        QCOMPARE(messages_.size(), 1);
        // Only the ends of the message are checked. The caption is followed by text starting with
        // '/', and the middle depends on the machine's mounts.
        QVERIFY2(messages_[0].startsWith(QStringLiteral("错误|/")), qPrintable(messages_[0]));
        QVERIFY(messages_[0].endsWith(QStringLiteral(" 磁盘指定了一个以上的路径!")));
        QCOMPARE(readFile(ini_), kIni);

        // One folder per file system is accepted, and reordering alone is saved.
        delete dialog_->recordFolders()->takeItem(1);
        // /dev/shm is added only where it is writable and on a different file system from a.
        // Elsewhere the list keeps one folder and the reorder block below is skipped.
        if (QFileInfo(QStringLiteral("/dev/shm")).isWritable() &&
            !recordingFoldersSharingADisk({a, QStringLiteral("/dev/shm")}))
            QVERIFY(dialog_->addRecordFolder(QStringLiteral("/dev/shm")));
        // One folder per file system passes, and a stays first.
        QVERIFY(dialog_->apply());
        QCOMPARE(settings_->RecordFolders.get().front(), a);
        // There are two entries only when /dev/shm was added.
        if (dialog_->recordFolders()->count() == 2) {
            // Selecting the second row and pressing up swaps the two, and apply must save the new
            // order even though the set of folders is unchanged.
            dialog_->recordFolders()->setCurrentRow(1, QItemSelectionModel::ClearAndSelect);
            dialog_->findChild<QPushButton *>(QStringLiteral("btnRecordFolderUp"))->click();
            QVERIFY(dialog_->apply());
            QCOMPARE(settings_->RecordFolders.get(), (QStringList{QStringLiteral("/dev/shm"), a}));
        }
    }

    // Both folder lists: typing offers add and replace, a click on an entry fills
    // the edit and withdraws both, delete needs a selection, up and down a neighbour.
    void folderListButtons_data()
    {
        // The name fills the object-name patterns lst%1s, edt%1, btnAdd%1, btnReplace%1,
        // btnDelete%1, btn%1Up and btn%1Down, so one body tests both lists.
        QTest::addColumn<QString>("name");
        QTest::newRow("recording folders") << QStringLiteral("RecordFolder");
        QTest::newRow("search folders") << QStringLiteral("SearchFolder");
    }
    void folderListButtons()
    {
        QFETCH(QString, name);
        // The dialog is shown so mouse clicks reach real widgets and visualItemRect has geometry.
        dialog_->show();
        auto *list = dialog_->findChild<QListWidget *>(QStringLiteral("lst%1s").arg(name));
        auto *edit = dialog_->findChild<QLineEdit *>(QStringLiteral("edt%1").arg(name));
        const auto button = [&](const char *pattern) {
            return dialog_->findChild<QPushButton *>(QString::fromLatin1(pattern).arg(name));
        };
        QPushButton *add = button("btnAdd%1");
        QPushButton *replace = button("btnReplace%1");
        QPushButton *remove = button("btnDelete%1");
        QPushButton *up = button("btn%1Up");
        QPushButton *down = button("btn%1Down");
        QVERIFY(list && edit && add && replace && remove && up && down);
        // This gives a five-character state in the order add, replace, delete, up, down. For
        // example, "11000" means only add and replace are enabled.
        const auto enabled = [&] {
            QString flags;
            for (QPushButton *b : {add, replace, remove, up, down})
                flags += b->isEnabled() ? u'1' : u'0';
            return flags;
        };
        QCOMPARE(enabled(), QStringLiteral("00000"));

        const QString a = dir_->filePath(QStringLiteral("a"));
        const QString b = dir_->filePath(QStringLiteral("b"));
        QDir().mkpath(a);
        QDir().mkpath(b);
        QTest::keyClicks(edit, QStringLiteral("  "));
        QCOMPARE(enabled(), QStringLiteral("00000")); // blanks only
        edit->clear();
        QTest::keyClicks(edit, a);
        // Typing a real folder enables add and also replace, even though the list is still empty.
        QCOMPARE(enabled(), QStringLiteral("11000"));
        // Adding clears the edit and selects the new entry. With one entry there is no neighbour,
        // so only delete is on ("00100").
        QTest::mouseClick(add, Qt::LeftButton);
        QCOMPARE(edit->text(), QString());
        QCOMPARE(list->currentRow(), 0); // the first entry is selected
        QCOMPARE(enabled(), QStringLiteral("00100"));
        QTest::keyClicks(edit, b);
        QTest::mouseClick(add, Qt::LeftButton);
        QCOMPARE(list->count(), 2);
        // The second add leaves the first entry selected, so only delete and down are on.
        QCOMPARE(enabled(), QStringLiteral("00101")); // first entry: only down

        // A click at the centre of the second entry copies its text into the edit and turns off
        // add and replace, even though the edit now holds text.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(1)).center());
        QCOMPARE(edit->text(), b);
        QCOMPARE(enabled(), QStringLiteral("00110")); // last entry: only up
        // Up swaps the two entries, and the selection follows the moved entry to row 0, so down is
        // offered again.
        QTest::mouseClick(up, Qt::LeftButton);
        QCOMPARE(list->item(0)->text(), b);
        QCOMPARE(list->currentRow(), 0);
        QCOMPARE(enabled(), QStringLiteral("00101"));

        // Replace puts the typed folder into the selected entry.
        edit->clear();
        // a + "/x" is never created, yet replace still puts it into the selected entry.
        QTest::keyClicks(edit, a + QStringLiteral("/x"));
        QTest::mouseClick(replace, Qt::LeftButton);
        QCOMPARE(list->item(0)->text(), a + QStringLiteral("/x"));

        // With both entries selected, up and down are off. Add and replace stay on because the
        // edit still holds text.
        list->selectAll();
        QCOMPARE(enabled(), QStringLiteral("11100")); // several selected: no moving
        QTest::mouseClick(remove, Qt::LeftButton);
        QCOMPARE(list->count(), 0);
        // Only delete, up and down are checked after deleting, since add and replace depend on the
        // edit. The edit is checked as emptied only for the search folders.
        QCOMPARE(enabled().right(3), QStringLiteral("000"));
        if (name == QStringLiteral("SearchFolder"))
            QCOMPARE(edit->text(), QString());

        // Each show starts again from the settings.
        dialog_->load();
        // Nothing was applied, so reloading from the settings gives an empty list with every
        // button off.
        QCOMPARE(list->count(), 0);
        QCOMPARE(enabled(), QStringLiteral("00000"));
    }

    // A missing search folder is refused with a message, whereas a missing recording folder is
    // offered for creation.
    void searchFoldersAreSavedInTheirOrder()
    {
        const QString a = dir_->filePath(QStringLiteral("a"));
        const QString b = dir_->filePath(QStringLiteral("b"));
        QDir().mkpath(a);
        QDir().mkpath(b);
        QVERIFY(!dialog_->addSearchFolder(dir_->filePath(QStringLiteral("missing"))));
        QCOMPARE(messages_, QStringList{QStringLiteral("错误|路径不存在!")});
        QVERIFY(dialog_->addSearchFolder(a));
        QVERIFY(dialog_->addSearchFolder(b));
        auto *down = dialog_->findChild<QPushButton *>(QStringLiteral("btnSearchFolderDown"));
        // Selecting row 0 and pressing down turns a, b into b, a.
        dialog_->searchFolders()->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
        down->click();
        QVERIFY(dialog_->apply());
        QCOMPARE(settings_->SearchFolders.get().Folders, (QStringList{b, a}));
        // The first saved entry is DirPath[1], so the keys are numbered from 1, and it holds b.
        QCOMPARE(settings_->readString(QStringLiteral("FindDirInfo"), QStringLiteral("DirPath[1]")),
                 b);
    }

    // A recording folder that does not exist is offered for creation: created,
    // declined (listed all the same) or failed (reported, not listed).
    void recordingFolderCreation_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("agree");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<bool>("exists");
        // In this row the confirmation is accepted, and mkpath makes both new and rec, so the
        // folder is listed and exists.
        QTest::newRow("created") << QStringLiteral("new/rec") << true << true << true;
        // In this row the question is declined, yet the folder is listed while it stays absent on
        // disk.
        QTest::newRow("declined") << QStringLiteral("later") << false << true << false;
        // "file" is created below as a plain file, so file/rec cannot be made, and the folder is
        // reported and not listed.
        QTest::newRow("cannot be created") << QStringLiteral("file/rec") << true << false << false;
    }
    void recordingFolderCreation()
    {
        QFETCH(QString, folder);
        QFETCH(bool, agree);
        QFETCH(bool, listed);
        QFETCH(bool, exists);
        // The blocking file is made in every row; only the third row's path passes through it.
        QFile blocker(dir_->filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where a folder is wanted
        blocker.close();
        const QString path = dir_->filePath(folder);
        QStringList questions;
        // The yes/no question is replaced by a lambda that records its text and answers with the
        // row's choice.
        dialog_->setConfirm([&](const QString &text) {
            questions << text;
            return agree;
        });
        // The return value tells whether the folder was listed, not whether it was created.
        QCOMPARE(dialog_->addRecordFolder(path), listed);
        // Each row asks exactly one question, naming the full path.
        QCOMPARE(questions,
                 QStringList{QStringLiteral("路径 '%1' 不存在。要创建它吗？").arg(path)});
        QCOMPARE(dialog_->recordFolders()->count(), listed ? 1 : 0);
        QCOMPARE(QFileInfo(path).isDir(), exists);
        QCOMPARE(messages_,
                 listed ? QStringList()
                        : QStringList{QStringLiteral("提示|创建文件夹 '%1' 失败!").arg(path)});
    }

    // Typing "12a3" leaves "123" because the edit accepts digits only. Add clears the edit, which
    // turns add off again, and delete needs a selected entry.
    void numberButtons()
    {
        dialog_->show();
        auto *edit = dialog_->findChild<QLineEdit *>(QStringLiteral("edtNumber"));
        auto *add = dialog_->findChild<QPushButton *>(QStringLiteral("btnAddNumber"));
        auto *remove = dialog_->findChild<QPushButton *>(QStringLiteral("btnDeleteNumber"));
        QVERIFY(!add->isEnabled() && !remove->isEnabled());
        QTest::keyClicks(edit, QStringLiteral("12a3"));
        QCOMPARE(edit->text(), QStringLiteral("123")); // digits only
        QVERIFY(add->isEnabled());
        add->click();
        QCOMPARE(edit->text(), QString());
        QVERIFY(!add->isEnabled());
        dialog_->numbers()->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
        QVERIFY(remove->isEnabled());
        remove->click();
        QCOMPARE(dialog_->numbers()->count(), 0);
        QVERIFY(!remove->isEnabled());
    }

    void defaultRecordingFolders_data()
    {
        // Each mount is "root:type", and any third part marks it read-only, since only the part
        // count is tested below.
        QTest::addColumn<QStringList>("mounts"); // root:type[:ro]
        QTest::addColumn<QStringList>("folders");
        const auto list = [](const char *text) {
            return QString::fromLatin1(text).split(u',', Qt::SkipEmptyParts);
        };
        // In this row tmpfs and proc mounts are passed over, and the folder goes under the root.
        QTest::newRow("system disk only")
            << list("/:ext4,/dev/shm:tmpfs,/proc:proc") << list("/Temp/Ringbook Rec Files");
        // In this row xfs and ntfs3 mounts each get a folder. nfs4, iso9660 and the root get none
        // when such other disks exist.
        QTest::newRow("other disks")
            << list("/:ext4,/data:xfs,/mnt/win:ntfs3,/nfs:nfs4,/cd:iso9660")
            << list("/data/Temp/Ringbook Rec Files,/mnt/win/Temp/Ringbook Rec Files");
        // In this row the read-only ext4 mount is skipped, so the root is used as if it were the
        // only disk.
        QTest::newRow("read-only disk skipped")
            << list("/:ext4,/ro:ext4:ro") << list("/Temp/Ringbook Rec Files");
    }
    void defaultRecordingFolders()
    {
        QFETCH(QStringList, mounts);
        QFETCH(QStringList, folders);
        QList<MountedVolume> volumes;
        for (const QString &m : mounts) {
            const QStringList parts = m.split(u':');
            // Each volume is built from the root, the type and whether a third part was present.
            volumes << MountedVolume{parts[0], parts[1], parts.size() > 2};
        }
        // The ls:: qualifier calls the free function and not this test slot of the same name.
        QCOMPARE(ls::defaultRecordingFolders(volumes), folders);
    }

    void numbersAreKeptOnce()
    {
        // " 110 " is trimmed to "110", so the second add counts as a duplicate and is refused with
        // a prompt.
        QVERIFY(dialog_->addNumber(QStringLiteral(" 110 ")));
        QVERIFY(!dialog_->addNumber(QStringLiteral("110")));
        QCOMPARE(messages_, QStringList{QStringLiteral("提示|号码已存在!")});
        QCOMPARE(dialog_->numbers()->count(), 1);
        QVERIFY(dialog_->apply());
        // The number is saved in memory and as Callee1, so the keys are numbered from 1.
        QCOMPARE(settings_->NoRecordCallees.get(), QStringList{QStringLiteral("110")});
        QCOMPARE(settings_->readString(QStringLiteral("DisableRecCalleesInfo"),
                                       QStringLiteral("Callee1")),
                 QStringLiteral("110"));
    }

    void clearingTheBackupFlag()
    {
        // The store's system folder is made first, and the insert must then return 0.
        QDir().mkpath(store_->systemFolder());
        ACallLogInfo r;
        r.StartDate = QStringLiteral("2024-05-06");
        r.StartTime = QStringLiteral("10:00:00");
        r.WaveFilePath = QStringLiteral("d\\1.wav");
        r.BackUpFlag = 1;
        QCOMPARE(store_->InsertCallLog(r), 0);
        // Before the flag is cleared, this count finds no record for the flagged entry.
        QCOMPARE(store_->CountCallLogs(store_->callLogPath(), true, false), 0);

        auto *clear = dialog_->findChild<QPushButton *>(QStringLiteral("btnClearBackupFlag"));
        QVERIFY(clear->isEnabled());
        // Clearing only marks a pending change: after load the edit shows the seeded date again,
        // so nothing was done before apply.
        dialog_->clearBackupFlag();
        dialog_->load(); // "取消" then showing again: nothing changed
        QCOMPARE(dialog_->findChild<QLineEdit *>(QStringLiteral("edtLastBackup"))->text(),
                 QStringLiteral("2024-05-06 10:00:00"));

        dialog_->clearBackupFlag();
        QVERIFY(dialog_->apply());
        QCOMPARE(settings_->values.LastBackupDate, QString());
        // The default "x" tells an empty value from a missing key, so the key must be written and
        // empty.
        QCOMPARE(settings_->readString(QStringLiteral("BackupInfo"),
                                       QStringLiteral("LastBackupDate"), QStringLiteral("x")),
                 QString());
        // After apply the same count finds the record, so its flag was cleared in the store.
        QCOMPARE(store_->CountCallLogs(store_->callLogPath(), true, false), 1);
    }

    // After the first box is deleted, an added box without an address is refused in the first
    // mode. The accepted one carries user, password and comment.
    void devicePageWritesLibVbxIni()
    {
        QCOMPARE(dialog_->devices().size(), 2);
        QCOMPARE(dialog_->devices()[1].comment, QStringLiteral("old"));
        dialog_->findChild<QTableWidget *>(QStringLiteral("lvDevices"))->selectRow(0);
        dialog_->findChild<QPushButton *>(QStringLiteral("btnDeleteDevice"))->click();
        QVERIFY(!dialog_->addDevice(
            {QString(), 6000, 8, QStringLiteral("SN1"), {}, {}, {}})); // first mode needs the
                                                                       // address
        QVERIFY(dialog_->addDevice({QStringLiteral("10.0.0.5"), 6002, 2, QStringLiteral("SN1"),
                                    QStringLiteral("u"), QStringLiteral("pw"),
                                    QStringLiteral("desk")}));
        // A refused check still writes the device page.
        dialog_->findChild<QRadioButton *>(QStringLiteral("rbControlMode1"))->setChecked(true);
        // The prompt for a missing start key refuses apply, yet BoxListChanged is set and
        // libvbx.ini below is already rewritten.
        QVERIFY(!dialog_->apply());
        QVERIFY(settings_->BoxListChanged);
        // The file is reread independently of the dialog. The former second box is now entry 1
        // with its comment, and the new box is entry 2.
        IniFile vbx(vbxIni_.toStdString());
        QVERIFY(vbx.load());
        QCOMPARE(vbx.readInt("Network", "Count", 0), 2);
        QCOMPARE(vbx.readString("Network", "IP1", ""), std::string("192.168.1.11"));
        QCOMPARE(vbx.readString("Network", "Comment1", ""), std::string("old"));
        QCOMPARE(vbx.readString("Network", "IP2", ""), std::string("10.0.0.5"));
        // The default "x" shows that Serial2 is written as an empty value and not left out.
        QCOMPARE(vbx.readString("Network", "Serial2", "x"),
                 std::string()); // dropped in the first mode
        QCOMPARE(vbx.readString("Network", "Password2", ""), std::string("pw"));
        QCOMPARE(vbx.readInt("Network", "Board2ChanCount", 0), 2);
        // LogLevel from the General section survives the rewrite, and group and others may not
        // read the file.
        QCOMPARE(vbx.readInt("General", "LogLevel", 0), 2);
        QCOMPARE(QFile::permissions(vbxIni_) & (QFile::ReadGroup | QFile::ReadOther),
                 QFile::Permissions());

        // The second mode identifies boxes by serial.
        dialog_->setConnectionMode(1);
        // In the second mode an address without a serial is refused, and an accepted box has its
        // address emptied.
        QVERIFY(!dialog_->addDevice({QStringLiteral("10.0.0.6"), 6000, 8, QString(), {}, {}, {}}));
        QVERIFY(dialog_->addDevice(
            {QStringLiteral("10.0.0.6"), 6000, 8, QStringLiteral("SN9"), {}, {}, {}}));
        QCOMPARE(dialog_->devices().last().ip, QString());
    }

    // "增加 " follows the field that identifies a box in the connection mode.
    void deviceAddButton_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<bool>("enabled");
        // In this row trimming leaves 7 characters, and add is enabled.
        QTest::newRow("address of 7 characters")
            << 0 << QStringLiteral(" 1.2.3.4 ") << QString() << true;
        // In this row 6 characters keep add off, so the address needs at least 7 characters after
        // trimming.
        QTest::newRow("address of 6 characters")
            << 0 << QStringLiteral("1.2.34") << QString() << false;
        // In this row a serial alone does not identify a box in the first mode.
        QTest::newRow("serial without address") << 0 << QString() << QStringLiteral("SN1") << false;
        QTest::newRow("second mode, serial") << 1 << QString() << QStringLiteral("SN1") << true;
        // In this row a single blank as the serial counts as none in the second mode.
        QTest::newRow("second mode, address only")
            << 1 << QStringLiteral("10.0.0.1") << QStringLiteral(" ") << false;
    }
    void deviceAddButton()
    {
        QFETCH(int, mode);
        QFETCH(QString, ip);
        QFETCH(QString, serial);
        QFETCH(bool, enabled);
        dialog_->setConnectionMode(mode);
        dialog_->findChild<QLineEdit *>(QStringLiteral("edtDevIP"))->setText(ip);
        dialog_->findChild<QLineEdit *>(QStringLiteral("edtDevSerial"))->setText(serial);
        auto *add = dialog_->findChild<QPushButton *>(QStringLiteral("btnAddDevice"));
        QCOMPARE(add->isEnabled(), enabled);
        if (enabled) {
            add->click();
            // A successful add gives the two seeded boxes plus one.
            QCOMPARE(dialog_->devices().size(), 3);
            QVERIFY(!add->isEnabled()); // the fields were cleared
        }
    }

    void deviceRowsMoveAndDelete()
    {
        dialog_->show();
        auto *table = dialog_->findChild<QTableWidget *>(QStringLiteral("lvDevices"));
        const auto button = [&](const char *name) {
            return dialog_->findChild<QPushButton *>(QString::fromLatin1(name));
        };
        QPushButton *edit = button("btnEditDevice");
        QPushButton *remove = button("btnDeleteDevice");
        QPushButton *up = button("btnDeviceUp");
        QPushButton *down = button("btnDeviceDown");
        // This gives a four-character state in the order edit, delete, up, down.
        const auto enabled = [&] {
            QString flags;
            for (QPushButton *b : {edit, remove, up, down})
                flags += b->isEnabled() ? u'1' : u'0';
            return flags;
        };
        QCOMPARE(enabled(), QStringLiteral("0000"));
        table->selectRow(0);
        // The first row offers edit, delete and down, but not up.
        QCOMPARE(enabled(), QStringLiteral("1101"));
        down->click();
        QCOMPARE(dialog_->devices()[0].comment, QStringLiteral("old"));
        // Moving carries every field of a box, which the comment of one box and the password of
        // the other show.
        QCOMPARE(dialog_->devices()[1].password, QStringLiteral("p1")); // all seven values
        // Column 0 is the renumbered position and column 1 the address, so the first box now shows
        // as "2".
        QCOMPARE(table->item(1, 1)->text(), QStringLiteral("192.168.1.10"));
        QCOMPARE(table->item(1, 0)->text(), QStringLiteral("2"));
        QCOMPARE(enabled(), QStringLiteral("1110")); // the moved row stays selected
        up->click();
        QCOMPARE(dialog_->devices()[0].ip, QStringLiteral("192.168.1.10"));
        // Down then up restores the loaded order, yet the page still reports a change.
        QVERIFY(dialog_->devicePageChanged());

        // Deleting the selected rows renumbers the rest and empties the fields.
        auto *ip = dialog_->findChild<QLineEdit *>(QStringLiteral("edtDevIP"));
        auto *comment = dialog_->findChild<QLineEdit *>(QStringLiteral("edtDevComment"));
        // These fields are filled so the delete below can be seen to empty them. addDevice takes
        // its own values and leaves them as typed.
        ip->setText(QStringLiteral("10.9.9.9"));
        comment->setText(QStringLiteral("x"));
        QVERIFY(dialog_->addDevice({QStringLiteral("10.0.0.3"), 6000, 8, {}, {}, {}, {}}));
        table->clearSelection();
        table->selectRow(0);
        table->selectionModel()->select(table->model()->index(1, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // With two rows selected, only delete stays on.
        QCOMPARE(enabled(), QStringLiteral("0100"));
        remove->click();
        // Deleting both selected rows leaves the added box, renumbered from 1.
        QCOMPARE(dialog_->devices().size(), 1);
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("1"));
        QCOMPARE(table->item(0, 1)->text(), QStringLiteral("10.0.0.3"));
        QCOMPARE(ip->text(), QString());
        QCOMPARE(comment->text(), QString());
        QCOMPARE(enabled(), QStringLiteral("0000"));
    }

    // The desktop-client page's address and port belong to the device page too.
    void clientServerAddressRewritesTheDevicePage()
    {
        // The spy counts device-page saves. An apply with nothing changed saves none, and a new
        // server port alone saves once and sets BoxListChanged.
        QSignalSpy saved(dialog_.get(), &SettingsDialog::devicePageSaved);
        QVERIFY(dialog_->apply());
        QCOMPARE(saved.count(), 0);
        dialog_->findChild<QSpinBox *>(QStringLiteral("spServerPort"))->setValue(9001);
        QVERIFY(dialog_->apply());
        QCOMPARE(saved.count(), 1);
        QVERIFY(settings_->BoxListChanged);
    }

    void channelStateServerFollowsItsSettings()
    {
        RecordingServer server;
        dialog_->setClientServer(&server);
        auto *enable = dialog_->findChild<QCheckBox *>(QStringLiteral("chkServerEnable"));
        auto *address = dialog_->findChild<QComboBox *>(QStringLiteral("cbServerIP"));
        auto *port = dialog_->findChild<QSpinBox *>(QStringLiteral("spServerPort"));
        QVERIFY(dialog_->apply()); // unchanged: nothing happens
        // With the server still disabled, the first apply neither starts nor stops it.
        QCOMPARE(server.calls, QStringList());
        enable->setChecked(true);
        address->setEditText(QStringLiteral(" 127.0.0.1 "));
        // Ticking and setting the address starts the server at the trimmed address on port 8860, a
        // port the seed never sets.
        QVERIFY(dialog_->apply());
        port->setValue(9000); // a new port restarts it
        // The new port logs a stop followed by a start on 9000.
        QVERIFY(dialog_->apply());
        enable->setChecked(false); // unticked: stopped
        // Unticking gives one more stop. The port stays saved as 9000 while RunEnable is saved
        // false.
        QVERIFY(dialog_->apply());
        QCOMPARE(server.calls,
                 (QStringList{QStringLiteral("start 127.0.0.1:8860"), QStringLiteral("stop"),
                              QStringLiteral("start 127.0.0.1:9000"), QStringLiteral("stop")}));
        QCOMPARE(settings_->readInt(QStringLiteral("MsgServer"), QStringLiteral("LocalPort"), 0),
                 9000);
        QCOMPARE(settings_->values.MsgServer.RunEnable, false);
    }

    void onBoardModeHidesTheRecordingPages()
    {
        dialog_->show();
        auto *pages = dialog_->findChild<QTabWidget *>();
        // The mode is switched after show, so the visibility checks see the live state.
        dialog_->setOnBoardMode(true);
        // The list beside the pages names the pages shown, and opens the one chosen.
        auto *list = dialog_->findChild<QListWidget *>(QStringLiteral("lbPages"));
        QStringList shown;
        for (int i = 0; i < list->count(); ++i) {
            // Row i of the page list must carry tab i's text and be hidden exactly when that tab
            // is hidden.
            QCOMPARE(list->item(i)->text(), pages->tabText(i));
            QCOMPARE(list->isRowHidden(i), !pages->isTabVisible(i));
            if (!list->isRowHidden(i))
                shown << list->item(i)->text();
        }
        // The link works both ways: choosing a row opens its tab, and opening a tab selects its
        // row.
        list->setCurrentRow(pages->count() - 1);
        QCOMPARE(pages->currentIndex(), pages->count() - 1);
        pages->setCurrentIndex(1);
        QCOMPARE(list->currentRow(), 1);
        // The two recording pages must be absent from the rows shown, and the general, backup and
        // search-path pages present.
        QVERIFY(!shown.contains(QStringLiteral("录音方式")) &&
                !shown.contains(QStringLiteral("无线座机录音")));
        QVERIFY(shown.contains(QStringLiteral("通用")) && shown.contains(QStringLiteral("备份")) &&
                shown.contains(QStringLiteral("搜索路径")));
        // The check box is hidden as well; isVisible is meaningful because the dialog is shown.
        QVERIFY(!dialog_->findChild<QCheckBox *>(QStringLiteral("chkSendToDevice"))->isVisible());
    }

    void autostartEntryFollowsTheMode()
    {
        auto *autoRun = dialog_->findChild<QCheckBox *>(QStringLiteral("chkAutoRun"));
        auto *mode = dialog_->findChild<QComboBox *>(QStringLiteral("cbAutoRunMode"));
        // The mode combo is disabled until autostart is ticked.
        QVERIFY(!mode->isEnabled());
        autoRun->setChecked(true);
        QVERIFY(mode->isEnabled());
        QVERIFY(dialog_->apply());
        const QString anyUser = autostartEntryPath(autostart_, 0);
        const QString thisUser = autostartEntryPath(autostart_, 1);
        // Mode 0 writes the entry into the first folder, with the program path quoted and -logon
        // passed.
        QVERIFY(readFile(anyUser).contains("Exec=\"/opt/linescribe/linescribe\" -logon\n"));
        mode->setCurrentIndex(1);
        QVERIFY(dialog_->apply());
        // Changing to mode 1 removes the first folder's entry and writes the second.
        QVERIFY(!QFile::exists(anyUser));
        QVERIFY(QFile::exists(thisUser));
        autoRun->setChecked(false);
        QVERIFY(dialog_->apply());
        // Unticking removes the entry of the current mode.
        QVERIFY(!QFile::exists(thisUser));
    }

    // The entry starts this program on the program folder in use, whatever its
    // name, as a desktop's own launcher reads it (gio, GLib's launcher).
    void autostartStartsTheProgramFolder_data()
    {
        QTest::addColumn<QString>("folderName");
        QTest::addColumn<QString>("instance");
        // Each row names the program folder to start. The names with blanks, quotes, $, backticks,
        // a backslash, % and a line break must reach the program unchanged as one argument.
        QTest::newRow("plain") << QStringLiteral("linescribe") << QString();
        QTest::newRow("blanks") << QStringLiteral("Line Scribe/call records") << QString();
        QTest::newRow("shell characters")
            << QStringLiteral("a \"quoted\" $HOME `date` back\\slash 100% 'x'") << QString();
        QTest::newRow("line break") << QStringLiteral("two\nlines") << QString();
        // An instance is passed through --instance, and "default" is expected to add no --instance
        // at all.
        QTest::newRow("instance") << QStringLiteral("second folder") << QStringLiteral("second");
        QTest::newRow("default instance") << QStringLiteral("third") << QStringLiteral("default");
    }
    void autostartStartsTheProgramFolder()
    {
        QFETCH(QString, folderName);
        QFETCH(QString, instance);
        // gio is looked up on PATH, and the test is skipped where it is absent.
        const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
        if (gio.isEmpty())
            QSKIP("gio (libglib2.0-bin) is not installed");
        // A stand-in for the program: it writes its arguments, each ended by NUL.
        const QString args = dir_->filePath(QStringLiteral("args"));
        // The blank in "bin dir" makes the program path itself need quoting in the Exec line.
        const QString program = dir_->filePath(QStringLiteral("bin dir/linescribe"));
        QDir().mkpath(QFileInfo(program).path());
        QFile script(program);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The script writes its arguments to a .new file and then renames it, so the wait below
        // never sees a half-written file.
        script.write("#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + args.toUtf8() + ".new'\nmv '" +
                     args.toUtf8() + ".new' '" + args.toUtf8() + "'\n");
        script.close();
        // The owner execute bit is added so gio can run the script.
        QVERIFY(script.setPermissions(script.permissions() | QFile::ExeOwner));

        // The program folder in use, as the running program has it.
        const QString folder = programFolders_.filePath(folderName);
        QString error;
        // The folder is prepared as the running program would have it, and any error text is shown
        // on failure.
        QVERIFY2(initProgramFolder(folder, &error), qPrintable(error));
        // This local dialog uses the script as its program path and the same settings, store and
        // folders as the others.
        SettingsDialog dialog(*settings_, store_.get(),
                              dir_->filePath(QStringLiteral("system/mailtemplate.txt")), program,
                              autostart_, vbxIni_);
        // Rows without an instance set no command, yet still expect --home with the folder
        // prepared above.
        if (!instance.isEmpty())
            dialog.setAutostartCommand({program, folder, instance});
        dialog.findChild<QCheckBox *>(QStringLiteral("chkAutoRun"))->setChecked(true);
        QVERIFY(dialog.apply());
        const QString entry = autostartEntryPath(autostart_, 0);
        QVERIFY(QFile::exists(entry));

        QProcess launch;
        // gio launches the entry as a desktop's launcher reads it. It is given 10 seconds to
        // finish and 10 more for the arguments file to appear.
        launch.start(gio, {QStringLiteral("launch"), entry});
        QVERIFY(launch.waitForFinished(10000));
        QVERIFY2(launch.exitCode() == 0, launch.readAllStandardError().constData());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(args), 10000);
        QStringList got;
        for (const QByteArray &arg : readFile(args).split('\0'))
            got << QString::fromUtf8(arg);
        // Splitting on NUL leaves one empty element after the final terminator, which is removed
        // here.
        got.removeLast(); // after the last NUL
        // Expected are -logon, then --home and the folder, and --instance only for a named
        // instance other than "default".
        QStringList expected{QStringLiteral("-logon"), QStringLiteral("--home"), folder};
        if (!instance.isEmpty() && instance != QLatin1String("default"))
            expected << QStringLiteral("--instance") << instance;
        QCOMPARE(got, expected);
    }

private:
    QTemporaryDir programFolders_; // the program keeps its folder to the end
    // The temporary folder is replaced in each init, which drops the previous test's files.
    std::unique_ptr<QTemporaryDir> dir_;
    QString ini_;
    QString vbxIni_;
    // The settings outlive no test; the dialog holds them by reference.
    std::unique_ptr<SystemSettings> settings_;
    std::unique_ptr<CallLogStore> store_;
    AutostartFolders autostart_;
    // The dialog is rebuilt in each init after the settings, store and folders it is given.
    std::unique_ptr<SettingsDialog> dialog_;
    // These are the redirected messages as "caption|text", emptied in each init.
    QStringList messages_;
};

QTEST_MAIN(SettingsDialogTest)
#include "settings_dialog_test.moc"
