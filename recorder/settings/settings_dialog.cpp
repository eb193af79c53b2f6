#include "settings/settings_dialog.h"

#include "config/language_table.h"
#include "config/operation_log.h"
#include "config/system_settings.h"
#include "dialogs/message_dialogs.h"
#include "engine/engine_ports.h"
#include "store/call_log_store.h"
#include "store/store_texts.h"

#include "ini_file.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkInterface>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSaveFile>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace ls {

namespace {

const QString kCommon = QStringLiteral("CommonInfo");
const QString kSession = QStringLiteral("SessionIDInfo");
const QString kRec = QStringLiteral("RecInfo");
const QString kFind = QStringLiteral("FindDirInfo");
const QString kLack = QStringLiteral("LackSpaceInfo");
const QString kBackup = QStringLiteral("BackupInfo");

QSpinBox *spin(QWidget *parent, const char *name, int min, int max, int step)
{
    auto *box = new QSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(min, max);
    box->setSingleStep(step);
    return box;
}

QCheckBox *check(QWidget *parent, const char *name, const QString &caption)
{
    auto *box = new QCheckBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

void fillList(QListWidget *list, const QStringList &entries)
{
    list->clear();
    for (const QString &entry : entries) {
        if (!entry.trimmed().isEmpty())
            list->addItem(entry.trimmed());
    }
    if (list->count() > 0)
        list->setCurrentRow(0);
}

// The PC's own IPv4 addresses for the address lists.
QStringList localAddresses()
{
    QStringList addresses;
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            addresses << address.toString();
    }
    return addresses;
}

} // namespace

SettingsDialog::SettingsDialog(SystemSettings &settings, CallLogStore *store,
                               QString mailTemplatePath, QString executablePath,
                               AutostartFolders autostart, QString libVbxIni, QWidget *parent)
    : QDialog(parent), settings_(settings), store_(store),
      mailTemplatePath_(std::move(mailTemplatePath)), executablePath_(std::move(executablePath)),
      autostart_(std::move(autostart)), libVbxIni_(std::move(libVbxIni))
{
    setObjectName(QStringLiteral("TSysSettingsForm"));
    setWindowTitle(QStringLiteral("系统设置"));
    message_ = [this](const QString &caption, const QString &text) {
        showMessage(this, caption, text);
    };
    auto *layout = new QVBoxLayout(this);
    pages_ = new QTabWidget(this);
    // Eleven pages with long captions: a column of tabs shows them all at once.
    pages_->setTabPosition(QTabWidget::West);
    pages_->setUsesScrollButtons(false);
    pages_->addTab(buildGeneralPage(), QStringLiteral("通用"));
    pages_->addTab(buildDevicePage(), QStringLiteral("设备地址"));
    pages_->addTab(buildRecordingPage(), QStringLiteral("录音方式"));
    pages_->addTab(buildFoldersPage(), QStringLiteral("录音路径"));
    pages_->addTab(buildClientServerPage(), QStringLiteral("无线座机录音"));
    pages_->addTab(buildBackupPage(), QStringLiteral("备份"));
    pages_->addTab(buildDiskPage(), QStringLiteral("磁盘空间不足时的策略"));
    pages_->addTab(buildNumbersPage(), QStringLiteral("禁止录音的号码"));
    pages_->addTab(buildMailPage(), QStringLiteral("邮件"));
    pages_->addTab(buildLogPage(), QStringLiteral("日志级别"));
    layout->addWidget(pages_);
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (apply())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    load();
}

int SettingsDialog::exec()
{
    load();
    return QDialog::exec();
}

QWidget *SettingsDialog::buildGeneralPage()
{
    auto *page = new QWidget;
    auto *form = new QVBoxLayout(page);
    autoRun_ = check(page, "chkAutoRun", QStringLiteral("系统启动时自动运行该程序  "));
    autoRunMode_ = new QComboBox(page);
    autoRunMode_->setObjectName(QStringLiteral("cbAutoRunMode"));
    autoRunMode_->addItems(
        {QStringLiteral("任何用户登陆时自动运行"), QStringLiteral("当前用户登陆时自动运行")});
    connect(autoRun_, &QCheckBox::toggled, this, &SettingsDialog::updateEnabling);
    systemId_ = new QLineEdit(page);
    systemId_->setObjectName(QStringLiteral("edtSystemID"));
    systemId_->setMaxLength(18);
    showLangSel_ =
        check(page, "chkShowLangSel", QStringLiteral("程序启动时，弹出选择当前语言的窗体"));
    sendToDevice_ =
        check(page, "chkSendToDevice", QStringLiteral("录音启动后，将呼叫序号发送到客户端"));
    forbidDevWeb_ = check(page, "chkForbidDevWeb",
                          QStringLiteral("设备连接后，禁止设备的网页功能，以避免网络上的干扰"));
    form->addWidget(autoRun_);
    form->addWidget(autoRunMode_);
    form->addWidget(new QLabel(QStringLiteral("系统标识："), page));
    form->addWidget(systemId_);
    form->addWidget(showLangSel_);
    form->addWidget(sendToDevice_);
    form->addWidget(forbidDevWeb_);
    form->addStretch();
    return page;
}

QWidget *SettingsDialog::buildRecordingPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    const char *captions[5] = {"电压控制 - 摘机启动录音，挂机停止录音", "按键控制", "声音控制",
                               "手动控制", "无线座机录音特殊方式，声控 + 远程控制"};
    auto *modes = new QGroupBox(QStringLiteral("录音方式"), page);
    auto *modesLayout = new QVBoxLayout(modes);
    for (int i = 0; i < 5; ++i) {
        controlModes_[i] = new QRadioButton(QString::fromUtf8(captions[i]), modes);
        controlModes_[i]->setObjectName(QStringLiteral("rbControlMode%1").arg(i));
        modesLayout->addWidget(controlModes_[i]);
        connect(controlModes_[i], &QRadioButton::toggled, this, &SettingsDialog::updateEnabling);
    }
    layout->addWidget(modes);
    const auto keyEdit = [&](const char *name, const QString &pattern) {
        auto *edit = new QLineEdit(page);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setMaxLength(4);
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), edit));
        return edit;
    };
    startKey_ = keyEdit("edtStartKey", QStringLiteral("[0-9*#X]{0,4}"));
    stopKey_ = keyEdit("edtStopKey", QStringLiteral("[0-9*#]{0,4}"));
    wpStopKey_ = keyEdit("edtWPStopKey", QStringLiteral("[0-9*#X]{0,4}"));
    auto *keys = new QFormLayout;
    keys->addRow(QStringLiteral("启动键:"), startKey_);
    keys->addRow(QStringLiteral("停止键:"), stopKey_);
    keys->addRow(QStringLiteral("停止键:"), wpStopKey_);
    layout->addLayout(keys);
    encoding_ = new QComboBox(page);
    encoding_->setObjectName(QStringLiteral("cbEncoding"));
    encoding_->addItems({QStringLiteral("线性PCM        \t（8K采样, 16bit, 128kbit/s , 无压缩）"),
                         QStringLiteral("A律PCM          \t（8K采样, 8bit, 64kbit/s, 无压缩）"),
                         QStringLiteral("Mu律PCM       \t（8K采样, 8bit, 64kbit/s, 无压缩）"),
                         QStringLiteral("微软ADPCM  \t（8K采样, 4bit, 32kbit/s, 2 倍压缩）"),
                         QStringLiteral("GSM6.10        \t（8k采样, 13kbit/s, 5 倍压缩）")});
    layout->addWidget(encoding_);
    agc_ = check(page, "chkAgc", QStringLiteral("使能自动增益控制（AGC） （推荐）"));
    layout->addWidget(agc_);
    fileNameRule_ = new QComboBox(page);
    fileNameRule_->setObjectName(QStringLiteral("cbFileNameRule"));
    fileNameRule_->addItems(
        {QStringLiteral("通道号 + 方向 + 日期时间"), QStringLiteral("线路名称 + 方向 + 日期时间")});
    layout->addWidget(fileNameRule_);
    folderRule_ = new QComboBox(page);
    folderRule_->setObjectName(QStringLiteral("cbFolderRule"));
    folderRule_->addItems({QStringLiteral("按日期生成文件夹（每天一个文件夹）"),
                           QStringLiteral("按通道生成文件夹（每个通道一个文件夹）")});
    layout->addWidget(folderRule_);
    layout->addStretch();
    return page;
}

QWidget *SettingsDialog::buildFoldersPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    const auto folderList = [&](const char *name, const QString &title, QString captionKey,
                                bool recording) {
        auto *group = new QGroupBox(title, page);
        auto *g = new QVBoxLayout(group);
        auto *list = new QListWidget(group);
        list->setObjectName(QString::fromLatin1(name));
        g->addWidget(list);
        auto *row = new QHBoxLayout;
        auto *edit = new QLineEdit(group);
        auto *browse = new QPushButton(QStringLiteral("..."), group);
        auto *add = new QPushButton(QStringLiteral("增加 "), group);
        auto *replace = new QPushButton(QStringLiteral("替换 "), group);
        auto *remove = new QPushButton(QStringLiteral("删除 "), group);
        row->addWidget(edit, 1);
        for (QPushButton *b : {browse, add, replace, remove})
            row->addWidget(b);
        g->addLayout(row);
        connect(browse, &QPushButton::clicked, this, [this, edit, captionKey] {
            const QString folder =
                QFileDialog::getExistingDirectory(this, LangText(captionKey), edit->text());
            if (!folder.isEmpty())
                edit->setText(folder.trimmed());
        });
        connect(add, &QPushButton::clicked, this, [this, edit, recording] {
            if (recording ? addRecordFolder(edit->text()) : addSearchFolder(edit->text()))
                edit->clear();
        });
        connect(replace, &QPushButton::clicked, this, [this, list, edit, recording] {
            if (list->currentItem() != nullptr && !edit->text().trimmed().isEmpty()) {
                list->currentItem()->setText(edit->text().trimmed());
                (recording ? recordFoldersChanged_ : searchFoldersChanged_) = true;
            }
        });
        connect(remove, &QPushButton::clicked, this, [this, list, recording] {
            delete list->currentItem();
            (recording ? recordFoldersChanged_ : searchFoldersChanged_) = true;
        });
        if (recording) {
            auto *defaults = new QPushButton(QStringLiteral("增加默认路径"), group);
            defaults->setObjectName(QStringLiteral("btnAddDefaultPaths"));
            row->addWidget(defaults);
            connect(defaults, &QPushButton::clicked, this,
                    [this] { addDefaultRecordFolders(mountedVolumes()); });
            auto *up = new QPushButton(QStringLiteral("↑"), group);
            auto *down = new QPushButton(QStringLiteral("↓"), group);
            row->addWidget(up);
            row->addWidget(down);
            connect(up, &QPushButton::clicked, this,
                    [this, list] { moveRecordFolder(list->currentRow(), true); });
            connect(down, &QPushButton::clicked, this,
                    [this, list] { moveRecordFolder(list->currentRow(), false); });
        }
        layout->addWidget(group);
        return list;
    };
    recordFolders_ = folderList("lstRecordFolders", QStringLiteral("录音路径"),
                                QStringLiteral("Log.SelectPathToSave"), true);
    searchFolders_ = folderList("lstSearchFolders", QStringLiteral("搜索路径"),
                                QStringLiteral("Log.SelectPathToSearch"), false);
    auto *extra = new QFormLayout;
    newPath1Enable_ = check(page, "chkNewPath1", QStringLiteral("路径1"));
    newPath1_ = new QLineEdit(page);
    newPath2Enable_ = check(page, "chkNewPath2", QStringLiteral("路径2"));
    newPath2_ = new QLineEdit(page);
    extra->addRow(newPath1Enable_, newPath1_);
    extra->addRow(newPath2Enable_, newPath2_);
    connect(newPath1Enable_, &QCheckBox::toggled, this, &SettingsDialog::updateEnabling);
    connect(newPath2Enable_, &QCheckBox::toggled, this, &SettingsDialog::updateEnabling);
    layout->addLayout(extra);
    return page;
}

QWidget *SettingsDialog::buildBackupPage()
{
    auto *page = new QWidget;
    auto *form = new QFormLayout(page);
    backupPath_ = new QLineEdit(page);
    backupPath_->setObjectName(QStringLiteral("edtBackupPath"));
    auto *browse = new QPushButton(QStringLiteral("浏览..."), page);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(
            this, QStringLiteral("请选择备份路径"), backupPath_->text());
        if (!folder.isEmpty())
            backupPath_->setText(folder.trimmed());
    });
    auto *row = new QHBoxLayout;
    row->addWidget(backupPath_, 1);
    row->addWidget(browse);
    form->addRow(QStringLiteral("备份路径："), row);
    lastBackup_ = new QLineEdit(page);
    lastBackup_->setObjectName(QStringLiteral("edtLastBackup"));
    lastBackup_->setReadOnly(true);
    form->addRow(QStringLiteral("最近一次备份的时间："), lastBackup_);
    clearBackup_ = new QPushButton(QStringLiteral("清空备份标志 "), page);
    clearBackup_->setObjectName(QStringLiteral("btnClearBackupFlag"));
    connect(clearBackup_, &QPushButton::clicked, this, &SettingsDialog::clearBackupFlag);
    form->addRow(clearBackup_);
    return page;
}

QWidget *SettingsDialog::buildDiskPage()
{
    auto *page = new QWidget;
    auto *form = new QFormLayout(page);
    minDiskSpace_ = spin(page, "spMinDiskSpace", 50, 100000, 10);
    autoDel_ = check(page, "chkAutoDel", QStringLiteral("自动删除最早的录音"));
    spaceToDel_ = spin(page, "spSpaceToDel", 10, 100000, 10);
    filesToDel_ = spin(page, "spFilesToDel", 1, 100000, 10);
    autoAlert_ = check(page, "chkAutoAlert", QStringLiteral("报警提示"));
    spaceToAlert_ = spin(page, "spSpaceToAlert", 10, 100000, 10);
    connect(autoDel_, &QCheckBox::toggled, this, &SettingsDialog::updateEnabling);
    connect(autoAlert_, &QCheckBox::toggled, this, &SettingsDialog::updateEnabling);
    form->addRow(QStringLiteral("最小空间 (MB)"), minDiskSpace_);
    form->addRow(autoDel_);
    form->addRow(QStringLiteral("空间小于 (MB)"), spaceToDel_);
    form->addRow(QStringLiteral("删除文件数"), filesToDel_);
    form->addRow(autoAlert_);
    form->addRow(QStringLiteral("空间小于 (MB)"), spaceToAlert_);
    return page;
}

QWidget *SettingsDialog::buildNumbersPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    numbers_ = new QListWidget(page);
    numbers_->setObjectName(QStringLiteral("lstNoRecordNumbers"));
    numbers_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(numbers_);
    auto *row = new QHBoxLayout;
    auto *edit = new QLineEdit(page);
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    auto *add = new QPushButton(QStringLiteral("添加 "), page);
    auto *remove = new QPushButton(QStringLiteral("删除 "), page);
    row->addWidget(edit, 1);
    row->addWidget(add);
    row->addWidget(remove);
    layout->addLayout(row);
    connect(add, &QPushButton::clicked, this, [this, edit] {
        if (addNumber(edit->text()))
            edit->clear();
        else
            edit->setFocus();
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        qDeleteAll(numbers_->selectedItems());
        numbersChanged_ = true;
    });
    return page;
}

QWidget *SettingsDialog::buildMailPage()
{
    auto *page = new QWidget;
    auto *layout = new QFormLayout(page);
    subject_ = new QLineEdit(page);
    subject_->setObjectName(QStringLiteral("edtSubject"));
    mailBody_ = new QPlainTextEdit(page);
    mailBody_->setObjectName(QStringLiteral("memoMailBody"));
    connect(mailBody_, &QPlainTextEdit::textChanged, this, [this] { mailBodyChanged_ = true; });
    layout->addRow(QStringLiteral("主题："), subject_);
    layout->addRow(mailBody_);
    return page;
}

QWidget *SettingsDialog::buildLogPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    logLevel_ = new QComboBox(page);
    logLevel_->setObjectName(QStringLiteral("cbLogLevel"));
    logLevel_->addItems({QStringLiteral("无"), QStringLiteral("调试"), QStringLiteral("通常"),
                         QStringLiteral("警告"), QStringLiteral("错误")});
    layout->addWidget(logLevel_);
    layout->addStretch();
    return page;
}

QWidget *SettingsDialog::buildClientServerPage()
{
    auto *page = new QWidget;
    auto *form = new QFormLayout(page);
    serverEnable_ = check(page, "chkServerEnable", QStringLiteral("允许远程坐席辅助通道录音"));
    serverIp_ = new QComboBox(page);
    serverIp_->setObjectName(QStringLiteral("cbServerIP"));
    serverIp_->setEditable(true);
    serverIp_->lineEdit()->setMaxLength(15);
    serverPort_ = spin(page, "spServerPort", 0, 65535, 1);
    connect(serverEnable_, &QCheckBox::toggled, this, &SettingsDialog::updateEnabling);
    form->addRow(serverEnable_);
    form->addRow(QStringLiteral("本电脑IP ："), serverIp_);
    form->addRow(QStringLiteral("端口："), serverPort_);
    return page;
}

void SettingsDialog::setOnBoardMode(bool onBoard)
{
    for (const QString &caption :
         {QStringLiteral("录音方式"), QStringLiteral("录音路径"), QStringLiteral("禁止录音的号码"),
          QStringLiteral("无线座机录音")}) {
        for (int i = 0; i < pages_->count(); ++i) {
            if (pages_->tabText(i) == caption)
                pages_->setTabVisible(i, !onBoard);
        }
    }
    sendToDevice_->setVisible(!onBoard);
    forbidDevWeb_->setVisible(!onBoard);
}

void SettingsDialog::applyClientServer()
{
    AMsgServerParams &server = settings_.values.MsgServer;
    const bool enable = serverEnable_->isChecked();
    const QString address = serverIp_->currentText().trimmed();
    const int port = serverPort_->value();
    if (enable == server.RunEnable && address == server.LocalIP && port == server.LocalPort)
        return;
    if (server_ != nullptr) {
        // The start result is not checked: a server that failed shows as one that does not answer.
        if (server.RunEnable)
            server_->stop(true);
        if (enable)
            server_->start(address, port);
    }
    server.RunEnable = enable;
    server.LocalIP = address;
    server.LocalPort = port;
    settings_.writeBool(QStringLiteral("MsgServer"), QStringLiteral("RunEnable"), enable);
    settings_.writeString(QStringLiteral("MsgServer"), QStringLiteral("LocalIP"), address);
    settings_.writeInt(QStringLiteral("MsgServer"), QStringLiteral("LocalPort"), port);
}

QWidget *SettingsDialog::buildDevicePage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *top = new QFormLayout;
    localIp_ = new QComboBox(page);
    localIp_->setObjectName(QStringLiteral("cbLocalIP"));
    localIp_->setEditable(true);
    localIp_->lineEdit()->setMaxLength(15);
    localPort_ = spin(page, "spLocalPort", 0, 65535, 1);
    connMode_ = new QComboBox(page);
    connMode_->setObjectName(QStringLiteral("cbConnMode"));
    connMode_->addItems({QStringLiteral("服务器主动连接录音设备 ( 默认 )"),
                         QStringLiteral("录音设备主动连接服务器 ")});
    top->addRow(QStringLiteral("本机地址："), localIp_);
    top->addRow(QStringLiteral("端口："), localPort_);
    top->addRow(QStringLiteral("连接模式："), connMode_);
    layout->addLayout(top);
    deviceTable_ = new QTableWidget(0, 5, page);
    deviceTable_->setObjectName(QStringLiteral("lvDevices"));
    deviceTable_->setHorizontalHeaderLabels({QStringLiteral("序号"), QStringLiteral("设备 IP 地址"),
                                             QStringLiteral("端口"), QStringLiteral("通道数"),
                                             QStringLiteral("硬件序列号")});
    deviceTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
    deviceTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    deviceTable_->verticalHeader()->hide();
    layout->addWidget(deviceTable_, 1);
    auto *fields = new QFormLayout;
    deviceIp_ = new QLineEdit(page);
    devicePort_ = spin(page, "spDevicePort", 0, 65532, 1);
    deviceChannels_ = new QComboBox(page);
    deviceChannels_->addItems(
        {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("4"), QStringLiteral("8")});
    deviceSerial_ = new QLineEdit(page);
    deviceUser_ = new QLineEdit(page);
    devicePassword_ = new QLineEdit(page);
    devicePassword_->setEchoMode(QLineEdit::Password);
    deviceComment_ = new QLineEdit(page);
    for (QLineEdit *edit : {deviceSerial_, deviceUser_, devicePassword_, deviceComment_})
        edit->setMaxLength(16);
    fields->addRow(QStringLiteral("设备 IP 地址"), deviceIp_);
    fields->addRow(QStringLiteral("端口"), devicePort_);
    fields->addRow(QStringLiteral("通道数"), deviceChannels_);
    fields->addRow(QStringLiteral("硬件序列号"), deviceSerial_);
    fields->addRow(QStringLiteral("用户名"), deviceUser_);
    fields->addRow(QStringLiteral("密码"), devicePassword_);
    fields->addRow(QStringLiteral("备注"), deviceComment_);
    layout->addLayout(fields);
    auto *buttons = new QHBoxLayout;
    auto *add = new QPushButton(QStringLiteral("增加 "), page);
    auto *edit = new QPushButton(QStringLiteral("修改 "), page);
    auto *remove = new QPushButton(QStringLiteral("删除 "), page);
    for (QPushButton *b : {add, edit, remove})
        buttons->addWidget(b);
    layout->addLayout(buttons);

    const auto fromFields = [this] {
        return DeviceRow{deviceIp_->text().trimmed(),
                         devicePort_->value(),
                         deviceChannels_->currentText().toInt(),
                         deviceSerial_->text().trimmed(),
                         deviceUser_->text().trimmed(),
                         devicePassword_->text().trimmed(),
                         deviceComment_->text().trimmed()};
    };
    connect(add, &QPushButton::clicked, this, [this, fromFields] {
        if (addDevice(fromFields())) {
            for (QLineEdit *e :
                 {deviceIp_, deviceSerial_, deviceUser_, devicePassword_, deviceComment_})
                e->clear();
        }
    });
    connect(edit, &QPushButton::clicked, this, [this, fromFields] {
        const int row = deviceTable_->currentRow();
        DeviceRow changed = fromFields();
        const bool byAddress = connMode_->currentIndex() == 0;
        if (row < 0 || (byAddress ? changed.ip : changed.serial).isEmpty())
            return;
        (byAddress ? changed.serial : changed.ip).clear();
        devices_[row] = changed;
        devicesChanged_ = true;
        showDevices();
    });
    connect(remove, &QPushButton::clicked, this,
            [this] { removeDevice(deviceTable_->currentRow()); });
    connect(deviceTable_, &QTableWidget::cellDoubleClicked, this, [this](int row) {
        const DeviceRow &d = devices_.at(row);
        deviceIp_->setText(d.ip);
        devicePort_->setValue(d.port);
        const int channels = deviceChannels_->findText(QString::number(d.channels));
        if (channels >= 0)
            deviceChannels_->setCurrentIndex(channels);
        deviceSerial_->setText(d.serial);
        deviceUser_->setText(d.user);
        devicePassword_->setText(d.password);
        deviceComment_->setText(d.comment);
    });
    connect(connMode_, &QComboBox::currentIndexChanged, this, [this](int index) {
        setConnectionMode(index);
        devicesChanged_ = true;
    });
    connect(localIp_, &QComboBox::editTextChanged, this, [this] { devicesChanged_ = true; });
    connect(localPort_, &QSpinBox::valueChanged, this, [this] { devicesChanged_ = true; });
    return page;
}

void SettingsDialog::setConnectionMode(int index)
{
    if (connMode_->currentIndex() != index)
        connMode_->setCurrentIndex(index);
    const bool byAddress = index == 0;
    deviceIp_->setEnabled(byAddress);
    devicePort_->setEnabled(byAddress);
    deviceSerial_->setEnabled(!byAddress);
}

bool SettingsDialog::addDevice(const DeviceRow &row)
{
    DeviceRow added = row;
    const bool byAddress = connMode_->currentIndex() == 0;
    if ((byAddress ? added.ip : added.serial).isEmpty())
        return false;
    (byAddress ? added.serial : added.ip).clear();
    devices_ << added;
    devicesChanged_ = true;
    showDevices();
    return true;
}

void SettingsDialog::removeDevice(int row)
{
    if (row < 0 || row >= devices_.size())
        return;
    devices_.removeAt(row);
    devicesChanged_ = true;
    showDevices();
}

void SettingsDialog::showDevices()
{
    deviceTable_->setRowCount(static_cast<int>(devices_.size()));
    for (int i = 0; i < devices_.size(); ++i) {
        const DeviceRow &d = devices_.at(i);
        const QString cells[5] = {QString::number(i + 1), d.ip, QString::number(d.port),
                                  QString::number(d.channels), d.serial};
        for (int c = 0; c < 5; ++c)
            deviceTable_->setItem(i, c, new QTableWidgetItem(cells[c]));
    }
}

void SettingsDialog::loadDevices()
{
    IniFile ini(libVbxIni_.toStdString());
    ini.load();
    const auto text = [&](const char *section, const std::string &key, const char *fallback = "") {
        return QString::fromStdString(ini.readString(section, key, fallback)).trimmed();
    };
    localIp_->clear();
    localIp_->addItems(localAddresses());
    localIp_->setEditText(text("LocalIP", "IP"));
    localPort_->setValue(ini.readProfileInt("LocalIP", "Port", 0));
    const int mode = ini.readProfileInt("Network", "ConnMode", 1);
    devices_.clear();
    const int count = std::clamp(ini.readProfileInt("Network", "Count", 0), 0, 100);
    for (int n = 1; n <= count; ++n) {
        const std::string i = std::to_string(n);
        devices_ << DeviceRow{text("Network", "IP" + i),
                              ini.readProfileInt("Network", "Port" + i, 6000),
                              ini.readProfileInt("Network", "Board" + i + "ChanCount", 8),
                              text("Network", "Serial" + i),
                              text("Network", "User" + i),
                              text("Network", "Password" + i),
                              text("Network", "Comment" + i)};
    }
    showDevices();
    setConnectionMode(mode == 2 ? 1 : 0);
    for (QLineEdit *e : {deviceIp_, deviceSerial_, deviceUser_, devicePassword_, deviceComment_})
        e->clear();
    devicePort_->setValue(6000);
    deviceChannels_->setCurrentIndex(deviceChannels_->findText(QStringLiteral("8")));
}

bool SettingsDialog::saveDevices()
{
    IniFile ini(libVbxIni_.toStdString());
    ini.load();
    ini.setValue("LocalIP", "IP", localIp_->currentText().trimmed().toStdString());
    ini.setInt("LocalIP", "Port", localPort_->value());
    ini.setInt("Network", "ConnMode", connMode_->currentIndex() + 1);
    const int before = ini.readProfileInt("Network", "Count", 0);
    ini.setInt("Network", "Count", static_cast<int>(devices_.size()));
    for (int n = 1; n <= std::max(before, static_cast<int>(devices_.size())); ++n) {
        const std::string i = std::to_string(n);
        const char *keys[7] = {"IP",   "Port",     "Board%ChanCount", "Serial",
                               "User", "Password", "Comment"};
        for (size_t k = 0; k < std::size(keys); ++k) {
            std::string key = keys[k];
            if (const size_t at = key.find('%'); at != std::string::npos)
                key.replace(at, 1, i);
            else
                key += i;
            if (n > static_cast<int>(devices_.size())) {
                ini.removeKey("Network", key); // rows beyond the list are gone
                continue;
            }
            const DeviceRow &d = devices_.at(n - 1);
            const QString values[7] = {d.ip,
                                       QString::number(d.port),
                                       QString::number(d.channels),
                                       d.serial,
                                       d.user,
                                       d.password,
                                       d.comment};
            ini.setValue("Network", key, values[k].toStdString());
        }
    }
    // libvbx.ini holds the boxes' passwords.
    const bool saved = ini.save();
    restrictToOwner(libVbxIni_);
    return saved;
}

void SettingsDialog::load()
{
    if (!libVbxIni_.isEmpty())
        loadDevices();
    const ASystemSettings &v = settings_.values;
    autoRun_->setChecked(v.AutoRunEnable);
    autoRunMode_->setCurrentIndex(v.AutoRunMode == 1 ? 1 : 0);
    systemId_->setText(v.SystemID);
    showLangSel_->setChecked(v.ShowLangSelAtStart);
    sendToDevice_->setChecked(v.SendToDevice);
    forbidDevWeb_->setChecked(v.ForbidDevWebOnConn);
    controlModes_[std::clamp(v.RecControlMode, 0, 4)]->setChecked(true);
    startKey_->setText(v.RecStartKey);
    stopKey_->setText(v.RecStopKey);
    wpStopKey_->setText(v.WPRecStopKey);
    encoding_->setCurrentIndex(compressModeOfIndex(v.RecCompressMode));
    agc_->setChecked(v.AgcEnable);
    fileNameRule_->setCurrentIndex(v.FileNameRule == 1 ? 1 : 0);
    folderRule_->setCurrentIndex(v.FolderRule == 1 ? 1 : 0);
    fillList(recordFolders_, settings_.RecordFolders.get());
    fillList(searchFolders_, settings_.SearchFolders.get().Folders);
    newPath1Enable_->setChecked(v.NewSearchPath.NewPath1Enable);
    newPath1_->setText(v.NewSearchPath.NewPath1);
    newPath2Enable_->setChecked(v.NewSearchPath.NewPath2Enable);
    newPath2_->setText(v.NewSearchPath.NewPath2);
    backupPath_->setText(v.BackupPath);
    lastBackup_->setText(v.LastBackupDate);
    minDiskSpace_->setValue(v.MinDiskSpace);
    autoDel_->setChecked(v.AutoDelEnable);
    spaceToDel_->setValue(v.SpaceThreshToDel);
    filesToDel_->setValue(v.FileNumToDel);
    autoAlert_->setChecked(v.AutoAlertEnable);
    spaceToAlert_->setValue(v.SpaceThreshToAlert);
    fillList(numbers_, settings_.NoRecordCallees.get());
    subject_->setText(v.MailParams.SubjectTemplate);
    mailBody_->setPlainText(
        (settings_.MailTemplate.isEmpty() ? QStringList{} : settings_.MailTemplate).join(u'\n'));
    logLevel_->setCurrentIndex(std::clamp(v.LogLevel, 0, 4));
    serverEnable_->setChecked(v.MsgServer.RunEnable);
    serverIp_->clear();
    serverIp_->addItems(localAddresses());
    serverIp_->setEditText(v.MsgServer.LocalIP);
    serverPort_->setValue(v.MsgServer.LocalPort);
    updateEnabling();
    recordFoldersChanged_ = searchFoldersChanged_ = numbersChanged_ = mailBodyChanged_ =
        devicesChanged_ = false;
    pages_->setCurrentIndex(0);
    autoRun_->setFocus();
}

void SettingsDialog::updateEnabling()
{
    autoRunMode_->setEnabled(autoRun_->isChecked());
    startKey_->setEnabled(controlModes_[1]->isChecked());
    stopKey_->setEnabled(controlModes_[1]->isChecked());
    wpStopKey_->setEnabled(controlModes_[4]->isChecked());
    spaceToDel_->setEnabled(autoDel_->isChecked());
    filesToDel_->setEnabled(autoDel_->isChecked());
    spaceToAlert_->setEnabled(autoAlert_->isChecked());
    newPath1_->setEnabled(newPath1Enable_->isChecked());
    newPath2_->setEnabled(newPath2Enable_->isChecked());
    clearBackup_->setEnabled(!lastBackup_->text().isEmpty());
    serverIp_->setEnabled(serverEnable_->isChecked());
    serverPort_->setEnabled(serverEnable_->isChecked());
}

QStringList SettingsDialog::items(const QListWidget *list)
{
    QStringList result;
    for (int i = 0; i < list->count(); ++i)
        result << list->item(i)->text();
    return result;
}

bool SettingsDialog::addRecordFolder(const QString &text)
{
    const QString folder = text.trimmed();
    if (folder.isEmpty())
        return false;
    if (!QFileInfo::exists(folder) &&
        askConfirmation(this, storeText("Log.ConfirmCreateFolder", {folder})) &&
        !QDir().mkpath(folder)) {
        message_(LangText("MsgBox.Alerting"), storeText("Log.CreateFolderFail", {folder}));
        return false;
    }
    recordFolders_->addItem(folder);
    if (recordFolders_->count() == 1)
        recordFolders_->setCurrentRow(0);
    recordFoldersChanged_ = true;
    return true;
}

bool SettingsDialog::addSearchFolder(const QString &text)
{
    const QString folder = text.trimmed();
    if (folder.isEmpty())
        return false;
    if (!QFileInfo(folder).isDir()) {
        message_(LangText("MsgBox.Error"), LangText("Log.PathNotExists"));
        return false;
    }
    searchFolders_->addItem(folder);
    searchFoldersChanged_ = true;
    return true;
}

bool SettingsDialog::addNumber(const QString &text)
{
    const QString number = text.trimmed();
    if (number.isEmpty())
        return false;
    if (items(numbers_).contains(number)) {
        message_(LangText("MsgBox.Alerting"), LangText("Log.NumberAlreadyExist"));
        return false;
    }
    numbers_->addItem(number);
    numbersChanged_ = true;
    return true;
}

void SettingsDialog::addDefaultRecordFolders(const QList<MountedVolume> &volumes)
{
    for (const QString &folder : defaultRecordingFolders(volumes)) {
        // A folder that cannot be created is reported and listed all the same.
        if (!QFileInfo::exists(folder) &&
            askConfirmation(this, storeText("Log.ConfirmCreateFolder", {folder})) &&
            !QDir().mkpath(folder))
            message_(LangText("MsgBox.Alerting"), storeText("Log.CreateFolderFail", {folder}));
        recordFolders_->addItem(folder);
    }
    if (recordFolders_->currentRow() < 0 && recordFolders_->count() > 0)
        recordFolders_->setCurrentRow(0);
    recordFoldersChanged_ = true;
}

void SettingsDialog::moveRecordFolder(int row, bool up)
{
    const int to = up ? row - 1 : row + 1;
    if (row < 0 || to < 0 || to >= recordFolders_->count())
        return;
    QListWidgetItem *item = recordFolders_->takeItem(row);
    recordFolders_->insertItem(to, item);
    recordFolders_->setCurrentRow(to);
    recordFoldersChanged_ = true;
}

void SettingsDialog::clearBackupFlag()
{
    lastBackup_->clear();
    clearBackup_->setEnabled(false);
}

bool SettingsDialog::apply()
{
    ASystemSettings &v = settings_.values;
    // The device page is written even when a check below refuses the rest.
    if (devicesChanged_ && !libVbxIni_.isEmpty()) {
        saveDevices();
        settings_.BoxListChanged = true;
        devicesChanged_ = false;
        Q_EMIT devicePageSaved();
    }
    if (recordFoldersChanged_) {
        if (const auto shared = recordingFoldersSharingADisk(items(recordFolders_))) {
            message_(LangText("MsgBox.Error"), *shared);
            return false;
        }
    }
    int mode = 0;
    for (int i = 0; i < 5; ++i) {
        if (controlModes_[i]->isChecked())
            mode = i;
    }
    if (missingStartKey(mode, startKey_->text())) {
        message_(LangText("MsgBox.Alerting"), LangText("Log.SelectStartKey"));
        return false;
    }

    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto writeBool = [&](const QString &section, const char *key, bool &field, bool value,
                               bool always = false) {
        if (always || field != value)
            settings_.writeBool(section, QString::fromLatin1(key), value);
        field = value;
    };
    const auto writeInt = [&](const QString &section, const char *key, int &field, int value,
                              bool always = false) {
        if (always || field != value)
            settings_.writeInt(section, QString::fromLatin1(key), value);
        field = value;
    };
    const auto writeText = [&](const QString &section, const char *key, QString &field,
                               const QString &value, bool always = false) {
        if (always || field != value)
            settings_.writeString(section, QString::fromLatin1(key), value);
        field = value;
    };

    const bool autoRunBefore = v.AutoRunEnable;
    const int autoRunModeBefore = v.AutoRunMode;
    writeBool(kCommon, "AutoRunEnable", v.AutoRunEnable, autoRun_->isChecked(), true);
    writeInt(kCommon, "AutoRunMode", v.AutoRunMode, autoRunMode_->currentIndex(), true);
    writeText(kSession, "SystemID", v.SystemID, systemId_->text().trimmed());
    writeBool(kCommon, "ShowLangSelAtStart", v.ShowLangSelAtStart, showLangSel_->isChecked());
    writeBool(kSession, "SendToDevice", v.SendToDevice, sendToDevice_->isChecked());
    writeBool(kCommon, "ForbidDevWebOnConn", v.ForbidDevWebOnConn, forbidDevWeb_->isChecked());

    writeInt(kRec, "RecControlMode", v.RecControlMode, mode);
    if (mode == 1) {
        writeText(kRec, "RecStartKey", v.RecStartKey, startKey_->text(), true);
        writeText(kRec, "RecStopKey", v.RecStopKey, stopKey_->text(), true);
    }
    if (mode == 4)
        writeText(kRec, "WPRecStopKey", v.WPRecStopKey, wpStopKey_->text(), true);
    const int compress = compressModeOfIndex(encoding_->currentIndex());
    if (compress != v.RecCompressMode)
        v.FormatCode = formatCodeOfCompressMode(compress);
    writeInt(kRec, "RecCompressMode", v.RecCompressMode, compress);
    writeBool(kRec, "AgcEnable", v.AgcEnable, agc_->isChecked());
    writeInt(kRec, "FileNameRule", v.FileNameRule, fileNameRule_->currentIndex());
    writeInt(kRec, "FolderRule", v.FolderRule, folderRule_->currentIndex());

    if (searchFoldersChanged_) {
        const QStringList folders = items(searchFolders_);
        settings_.writeList(kFind, QStringLiteral("TotalDirNum"), QStringLiteral("DirPath[%1]"),
                            folders);
        settings_.SearchFolders.with([&](ASearchFolders &s) { s.Folders = folders; });
    }
    writeBool(kFind, "NewPath1Enable", v.NewSearchPath.NewPath1Enable,
              newPath1Enable_->isChecked());
    writeText(kFind, "NewPath1", v.NewSearchPath.NewPath1, newPath1_->text().trimmed());
    writeBool(kFind, "NewPath2Enable", v.NewSearchPath.NewPath2Enable,
              newPath2Enable_->isChecked());
    writeText(kFind, "NewPath2", v.NewSearchPath.NewPath2, newPath2_->text().trimmed());
    if (recordFoldersChanged_) {
        const QStringList folders = items(recordFolders_);
        settings_.writeList(QStringLiteral("RecDirInfo"), QStringLiteral("TotalDirNum"),
                            QStringLiteral("DirPath[%1]"), folders);
        settings_.RecordFolders.set(folders);
    }

    writeInt(kLack, "MinDiskSpace", v.MinDiskSpace, minDiskSpace_->value());
    writeBool(kLack, "AutoDelEnable", v.AutoDelEnable, autoDel_->isChecked());
    writeInt(kLack, "SpaceThreshToDel", v.SpaceThreshToDel, spaceToDel_->value());
    writeInt(kLack, "FileNumToDel", v.FileNumToDel, filesToDel_->value());
    writeBool(kLack, "AutoAlertEnable", v.AutoAlertEnable, autoAlert_->isChecked());
    writeInt(kLack, "SpaceThreshToAlert", v.SpaceThreshToAlert, spaceToAlert_->value());

    writeText(kBackup, "BackupPath", v.BackupPath, backupPath_->text().trimmed());
    if (lastBackup_->text().isEmpty() && !v.LastBackupDate.isEmpty()) {
        if (store_ != nullptr)
            store_->SetCallLogFlag(FlagScope::AllRecords, 0, CallLogFlag::Backup, 0);
        WriteLog(LangText("Log.ClearBackupFlag"), LogAlerting);
        settings_.setLastBackupDate(QString());
    }

    applyClientServer();
    if (numbersChanged_) {
        const QStringList numbers = items(numbers_);
        settings_.writeList(QStringLiteral("DisableRecCalleesInfo"), QStringLiteral("Count"),
                            QStringLiteral("Callee%1"), numbers);
        settings_.NoRecordCallees.set(numbers);
    }
    if (mailBodyChanged_) {
        settings_.MailTemplate = mailBody_->toPlainText().split(u'\n');
        QSaveFile file(mailTemplatePath_);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(settings_.MailTemplate.join(QStringLiteral("\r\n")).toUtf8() + "\r\n");
            file.commit();
        }
    }
    writeText(QStringLiteral("MailInfo"), "SubjectTemplate", v.MailParams.SubjectTemplate,
              subject_->text());
    writeInt(QStringLiteral("LogLevel"), "level", v.LogLevel, logLevel_->currentIndex());
    operationLog().setLevelFilter(v.LogLevel);
    // system.ini holds the SMTP password.
    restrictToOwner(settings_.iniPath());

    if (autoRunBefore != v.AutoRunEnable || autoRunModeBefore != v.AutoRunMode) {
        if (autoRunBefore)
            removeAutostartEntry(autostartEntryPath(autostart_, autoRunModeBefore));
        if (v.AutoRunEnable &&
            !writeAutostartEntry(autostartEntryPath(autostart_, v.AutoRunMode), executablePath_))
            WriteLog(storeText("Log.CreateFolderFail",
                               {QFileInfo(autostartEntryPath(autostart_, v.AutoRunMode)).path()}),
                     LogError);
    }
    QApplication::restoreOverrideCursor();
    recordFoldersChanged_ = searchFoldersChanged_ = numbersChanged_ = mailBodyChanged_ = false;
    Q_EMIT applied();
    return true;
}

} // namespace ls
