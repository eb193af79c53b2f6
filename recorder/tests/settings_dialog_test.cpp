// The settings dialog offscreen against a real system.ini and call log: the
// checks of "确定", writes of changed keys only, owner-only permissions, the
// backup flag, the no-record numbers and the autostart entry.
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
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace ls;

namespace {

const QByteArray kIni =
    "; the operators' notes\r\n"
    "[CommonInfo]\r\nAutoRunEnable=0\r\nAutoRunMode=0\r\nLangName = English \r\n"
    "[RecInfo]\r\nRecControlMode=0\r\nRecCompressMode=1\r\n; keep me\r\nAgcEnable=1\r\n"
    "[BackupInfo]\r\nBackupPath=/backup\r\nLastBackupDate=2024-05-06 10:00:00\r\n"
    "[MailInfo]\r\nSendMode=0\r\nSmtpPassword=secret\r\n";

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
    int start(const QString &address, int port) override
    {
        calls << QStringLiteral("start %1:%2").arg(address).arg(port);
        return 0;
    }
    int stop(bool) override
    {
        calls << QStringLiteral("stop");
        return 0;
    }
    int takeEvent(ClientEvent *) override { return 0; }
    int takeMessage(ClientMessage *) override { return 0; }
    int clientInfo(int, QString *, int *) override { return 0; }
    int setChannelState(int, int, int) override { return 0; }
    QStringList calls;
};

} // namespace

class SettingsDialogTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        ini_ = dir_->filePath(QStringLiteral("system/system.ini"));
        QDir().mkpath(QFileInfo(ini_).path());
        QFile file(ini_);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kIni);
        file.close();
        settings_ = std::make_unique<SystemSettings>(
            ini_, dir_->filePath(QStringLiteral("system/mailtemplate.txt")));
        settings_->load();
        store_ = std::make_unique<CallLogStore>(dir_->path());
        vbxIni_ = dir_->filePath(QStringLiteral("libvbx.ini"));
        QFile vbx(vbxIni_);
        QVERIFY(vbx.open(QIODevice::WriteOnly));
        vbx.write(
            "[General]\nLogLevel=2\n[Network]\nConnMode=1\nCount=2\nIP1=192.168.1.10\nPort1=6000\n"
            "Board1ChanCount=8\nPassword1=p1\nIP2=192.168.1.11\nPort2=6001\nBoard2ChanCount="
            "4\nComment2=old\n");
        vbx.close();
        autostart_ = {dir_->filePath(QStringLiteral("etc-autostart")),
                      dir_->filePath(QStringLiteral("home-autostart"))};
        dialog_ = std::make_unique<SettingsDialog>(
            *settings_, store_.get(), dir_->filePath(QStringLiteral("system/mailtemplate.txt")),
            QStringLiteral("/opt/linescribe/linescribe"), autostart_, vbxIni_);
        messages_.clear();
        dialog_->setMessage([this](const QString &caption, const QString &text) {
            messages_ << caption + u'|' + text;
        });
    }

    void onlyChangedKeysAreWritten()
    {
        dialog_->findChild<QComboBox *>(QStringLiteral("cbEncoding"))->setCurrentIndex(4);
        QVERIFY(dialog_->apply());
        QCOMPARE(settings_->values.RecCompressMode, 4);
        QCOMPARE(settings_->values.FormatCode, 7);
        QByteArray expected = kIni;
        expected.replace("RecCompressMode=1", "RecCompressMode=4");
        QCOMPARE(readFile(ini_), expected);
        // system.ini holds passwords.
        QCOMPARE(QFile::permissions(ini_) &
                     (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
    }

    void keyControlNeedsAStartKey()
    {
        dialog_->findChild<QRadioButton *>(QStringLiteral("rbControlMode1"))->setChecked(true);
        dialog_->findChild<QLineEdit *>(QStringLiteral("edtStopKey"))->setText(QStringLiteral("#"));
        QVERIFY(!dialog_->apply());
        QCOMPARE(messages_, QStringList{QStringLiteral("提示|请选择按键控制的录音启动键!")});
        QCOMPARE(readFile(ini_), kIni);
        dialog_->findChild<QLineEdit *>(QStringLiteral("edtStartKey"))
            ->setText(QStringLiteral("*1"));
        QVERIFY(dialog_->apply());
        QCOMPARE(settings_->readString(QStringLiteral("RecInfo"), QStringLiteral("RecStartKey")),
                 QStringLiteral("*1"));
    }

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
        QVERIFY2(messages_[0].startsWith(QStringLiteral("错误|/")), qPrintable(messages_[0]));
        QVERIFY(messages_[0].endsWith(QStringLiteral(" 磁盘指定了一个以上的路径!")));
        QCOMPARE(readFile(ini_), kIni);

        // One folder per file system is accepted, and reordering alone is saved.
        delete dialog_->recordFolders()->takeItem(1);
        if (QFileInfo(QStringLiteral("/dev/shm")).isWritable() &&
            !recordingFoldersSharingADisk({a, QStringLiteral("/dev/shm")}))
            QVERIFY(dialog_->addRecordFolder(QStringLiteral("/dev/shm")));
        QVERIFY(dialog_->apply());
        QCOMPARE(settings_->RecordFolders.get().front(), a);
        if (dialog_->recordFolders()->count() == 2) {
            dialog_->moveRecordFolder(1, true);
            QVERIFY(dialog_->apply());
            QCOMPARE(settings_->RecordFolders.get(), (QStringList{QStringLiteral("/dev/shm"), a}));
        }
    }

    void defaultRecordingFolders_data()
    {
        QTest::addColumn<QStringList>("mounts"); // root:type[:ro]
        QTest::addColumn<QStringList>("folders");
        const auto list = [](const char *text) {
            return QString::fromLatin1(text).split(u',', Qt::SkipEmptyParts);
        };
        QTest::newRow("system disk only")
            << list("/:ext4,/dev/shm:tmpfs,/proc:proc") << list("/Temp/Ringbook Rec Files");
        QTest::newRow("other disks")
            << list("/:ext4,/data:xfs,/mnt/win:ntfs3,/nfs:nfs4,/cd:iso9660")
            << list("/data/Temp/Ringbook Rec Files,/mnt/win/Temp/Ringbook Rec Files");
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
            volumes << MountedVolume{parts[0], parts[1], parts.size() > 2};
        }
        QCOMPARE(ls::defaultRecordingFolders(volumes), folders);
    }

    void numbersAreKeptOnce()
    {
        QVERIFY(dialog_->addNumber(QStringLiteral(" 110 ")));
        QVERIFY(!dialog_->addNumber(QStringLiteral("110")));
        QCOMPARE(messages_, QStringList{QStringLiteral("提示|号码已存在!")});
        QCOMPARE(dialog_->numbers()->count(), 1);
        QVERIFY(dialog_->apply());
        QCOMPARE(settings_->NoRecordCallees.get(), QStringList{QStringLiteral("110")});
        QCOMPARE(settings_->readString(QStringLiteral("DisableRecCalleesInfo"),
                                       QStringLiteral("Callee1")),
                 QStringLiteral("110"));
    }

    void clearingTheBackupFlag()
    {
        QDir().mkpath(store_->systemFolder());
        ACallLogInfo r;
        r.StartDate = QStringLiteral("2024-05-06");
        r.StartTime = QStringLiteral("10:00:00");
        r.WaveFilePath = QStringLiteral("d\\1.wav");
        r.BackUpFlag = 1;
        QCOMPARE(store_->InsertCallLog(r), 0);
        QCOMPARE(store_->CountCallLogs(store_->callLogPath(), true, false), 0);

        auto *clear = dialog_->findChild<QPushButton *>(QStringLiteral("btnClearBackupFlag"));
        QVERIFY(clear->isEnabled());
        dialog_->clearBackupFlag();
        dialog_->load(); // "取消" then showing again: nothing changed
        QCOMPARE(dialog_->findChild<QLineEdit *>(QStringLiteral("edtLastBackup"))->text(),
                 QStringLiteral("2024-05-06 10:00:00"));

        dialog_->clearBackupFlag();
        QVERIFY(dialog_->apply());
        QCOMPARE(settings_->values.LastBackupDate, QString());
        QCOMPARE(settings_->readString(QStringLiteral("BackupInfo"),
                                       QStringLiteral("LastBackupDate"), QStringLiteral("x")),
                 QString());
        QCOMPARE(store_->CountCallLogs(store_->callLogPath(), true, false), 1);
    }

    void devicePageWritesLibVbxIni()
    {
        QCOMPARE(dialog_->devices().size(), 2);
        QCOMPARE(dialog_->devices()[1].comment, QStringLiteral("old"));
        dialog_->removeDevice(0);
        QVERIFY(!dialog_->addDevice(
            {QString(), 6000, 8, QStringLiteral("SN1"), {}, {}, {}})); // first mode needs the
                                                                       // address
        QVERIFY(dialog_->addDevice({QStringLiteral("10.0.0.5"), 6002, 2, QStringLiteral("SN1"),
                                    QStringLiteral("u"), QStringLiteral("pw"),
                                    QStringLiteral("desk")}));
        // A refused check still writes the device page.
        dialog_->findChild<QRadioButton *>(QStringLiteral("rbControlMode1"))->setChecked(true);
        QVERIFY(!dialog_->apply());
        QVERIFY(settings_->BoxListChanged);
        IniFile vbx(vbxIni_.toStdString());
        QVERIFY(vbx.load());
        QCOMPARE(vbx.readInt("Network", "Count", 0), 2);
        QCOMPARE(vbx.readString("Network", "IP1", ""), std::string("192.168.1.11"));
        QCOMPARE(vbx.readString("Network", "Comment1", ""), std::string("old"));
        QCOMPARE(vbx.readString("Network", "IP2", ""), std::string("10.0.0.5"));
        QCOMPARE(vbx.readString("Network", "Serial2", "x"),
                 std::string()); // dropped in the first mode
        QCOMPARE(vbx.readString("Network", "Password2", ""), std::string("pw"));
        QCOMPARE(vbx.readInt("Network", "Board2ChanCount", 0), 2);
        QCOMPARE(vbx.readInt("General", "LogLevel", 0), 2);
        QCOMPARE(QFile::permissions(vbxIni_) & (QFile::ReadGroup | QFile::ReadOther),
                 QFile::Permissions());

        // The second mode identifies boxes by serial.
        dialog_->setConnectionMode(1);
        QVERIFY(!dialog_->addDevice({QStringLiteral("10.0.0.6"), 6000, 8, QString(), {}, {}, {}}));
        QVERIFY(dialog_->addDevice(
            {QStringLiteral("10.0.0.6"), 6000, 8, QStringLiteral("SN9"), {}, {}, {}}));
        QCOMPARE(dialog_->devices().last().ip, QString());
    }

    void channelStateServerFollowsItsSettings()
    {
        RecordingServer server;
        dialog_->setClientServer(&server);
        auto *enable = dialog_->findChild<QCheckBox *>(QStringLiteral("chkServerEnable"));
        auto *address = dialog_->findChild<QComboBox *>(QStringLiteral("cbServerIP"));
        auto *port = dialog_->findChild<QSpinBox *>(QStringLiteral("spServerPort"));
        QVERIFY(dialog_->apply()); // unchanged: nothing happens
        QCOMPARE(server.calls, QStringList());
        enable->setChecked(true);
        address->setEditText(QStringLiteral(" 127.0.0.1 "));
        QVERIFY(dialog_->apply());
        port->setValue(9000); // a new port restarts it
        QVERIFY(dialog_->apply());
        enable->setChecked(false); // unticked: stopped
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
        dialog_->setOnBoardMode(true);
        QStringList shown;
        for (int i = 0; i < pages->count(); ++i) {
            if (pages->isTabVisible(i))
                shown << pages->tabText(i);
        }
        QVERIFY(!shown.contains(QStringLiteral("录音方式")) &&
                !shown.contains(QStringLiteral("无线座机录音")));
        QVERIFY(shown.contains(QStringLiteral("通用")) && shown.contains(QStringLiteral("备份")));
        QVERIFY(!dialog_->findChild<QCheckBox *>(QStringLiteral("chkSendToDevice"))->isVisible());
    }

    void autostartEntryFollowsTheMode()
    {
        auto *autoRun = dialog_->findChild<QCheckBox *>(QStringLiteral("chkAutoRun"));
        auto *mode = dialog_->findChild<QComboBox *>(QStringLiteral("cbAutoRunMode"));
        QVERIFY(!mode->isEnabled());
        autoRun->setChecked(true);
        QVERIFY(mode->isEnabled());
        QVERIFY(dialog_->apply());
        const QString anyUser = autostartEntryPath(autostart_, 0);
        const QString thisUser = autostartEntryPath(autostart_, 1);
        QVERIFY(readFile(anyUser).contains("Exec=\"/opt/linescribe/linescribe\" -logon\n"));
        mode->setCurrentIndex(1);
        QVERIFY(dialog_->apply());
        QVERIFY(!QFile::exists(anyUser));
        QVERIFY(QFile::exists(thisUser));
        autoRun->setChecked(false);
        QVERIFY(dialog_->apply());
        QVERIFY(!QFile::exists(thisUser));
    }

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString ini_;
    QString vbxIni_;
    std::unique_ptr<SystemSettings> settings_;
    std::unique_ptr<CallLogStore> store_;
    AutostartFolders autostart_;
    std::unique_ptr<SettingsDialog> dialog_;
    QStringList messages_;
};

QTEST_MAIN(SettingsDialogTest)
#include "settings_dialog_test.moc"
