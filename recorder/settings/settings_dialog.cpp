/*
 * Builds a tabbed settings dialog of eleven pages, with a list beside the tabs that stands in for
 * the hidden tab bar. load() fills every widget from SystemSettings and from the device library's
 * ini file. Edits raise change flags such as devicesChanged_, numbersChanged_, mailBodyChanged_
 * and each folder list's `changed`. On "确定", apply() checks the entries, writes only what differs
 * (or what the flags mark), restarts the message server, moves the autostart entry and emits
 * applied(). exec() reloads first, so edits left from a cancelled showing are dropped.
 */
#include "settings/settings_dialog.h"

#include "config/language_table.h"
#include "config/operation_log.h"
#include "config/program_folder.h"
#include "config/system_settings.h"
#include "dialogs/message_dialogs.h"
#include "engine/engine_ports.h"
#include "search/record_actions.h"
#include "shell/gui_texts.h"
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
#include <QListView>
#include <QListWidget>
#include <QNetworkInterface>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace ls {

namespace {

// Section names in the system settings that apply() writes the page values under.
const QString kCommon = QStringLiteral("CommonInfo");
const QString kSession = QStringLiteral("SessionIDInfo");
const QString kRec = QStringLiteral("RecInfo");
const QString kFind = QStringLiteral("FindDirInfo");
const QString kLack = QStringLiteral("LackSpaceInfo");
const QString kBackup = QStringLiteral("BackupInfo");
// The device library serves at most 100 boxes.
constexpr qsizetype kMaxDevices = 100;

// A spin box with an object name, a range and a step; setValue on it clamps a stored value to this
// range.
QSpinBox *spin(QWidget *parent, const char *name, int min, int max, int step)
{
    auto *box = new QSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(min, max);
    box->setSingleStep(step);
    return box;
}

// A label a language file can caption.
QLabel *label(QWidget *parent, const char *name, const QString &caption)
{
    auto *l = new QLabel(caption, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

// A tab page captioned through its title (the tab takes it).
QWidget *tabPage(const char *name, const QString &caption)
{
    auto *p = new QWidget;
    p->setObjectName(QString::fromLatin1(name));
    p->setWindowTitle(caption);
    return p;
}

// Puts the texts of the language file into a list's items, keeping the choice.
void setItemTexts(QComboBox *box, const QStringList &texts)
{
    // Only indexes present in both the list and the texts are set; setItemText leaves the current
    // index alone, so the chosen value is kept.
    for (int i = 0; i < texts.size() && i < box->count(); ++i)
        box->setItemText(i, texts[i]);
}

QCheckBox *check(QWidget *parent, const char *name, const QString &caption)
{
    auto *box = new QCheckBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

// Entries are trimmed, and blank ones are skipped. The first row is selected so the delete and
// move buttons have something to act on; an empty list ends with no selection.
void fillList(QListWidget *list, const QStringList &entries)
{
    list->clear();
    for (const QString &entry : entries) {
        if (!entry.trimmed().isEmpty())
            list->addItem(entry.trimmed());
    }
    if (list->count() > 0)
        list->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
}

// The one selected entry, or -1 when none or several are.
int selectedRow(const QListWidget *list)
{
    // Replace, up and down act on this row, so each of them needs exactly one selected entry.
    const QList<QListWidgetItem *> selected = list->selectedItems();
    return selected.size() == 1 ? list->row(selected.front()) : -1;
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

// autostartCommand_ pairs the executable with programFolder() and an empty third member. The page
// builders run before applyLanguage() and load(), because both use the widgets the builders
// create.
SettingsDialog::SettingsDialog(SystemSettings &settings, CallLogStore *store,
                               QString mailTemplatePath, QString executablePath,
                               AutostartFolders autostart, QString libVbxIni, QWidget *parent)
    : QDialog(parent), settings_(settings), store_(store),
      mailTemplatePath_(std::move(mailTemplatePath)), autostartCommand_{std::move(executablePath),
                                                                        programFolder(),
                                                                        {}},
      autostart_(std::move(autostart)), libVbxIni_(std::move(libVbxIni))
{
    setObjectName(QStringLiteral("TSysSettingsForm"));
    setProperty("languageSection", QStringLiteral("TSysSettingsForm"));
    setWindowTitle(QStringLiteral("系统设置"));
    // The notices and questions of addFolder, addNumber, addDefaultRecordFolders and apply go
    // through message_ and confirm_, not through message boxes called directly.
    message_ = [this](const QString &caption, const QString &text) {
        // Its notices refuse an entry; its errors report a failure.
        showMessage(this, caption, text,
                    caption == LangText("MsgBox.Error") ? MessageKind::Error
                                                        : MessageKind::Warning);
    };
    confirm_ = [this](const QString &text) { return askConfirmation(this, text); };
    auto *layout = new QVBoxLayout(this);
    pages_ = new QTabWidget(this);
    // The order of this list fixes the tab indexes, and the page list mirrors them one for one:
    // list row i is tab i.
    for (QWidget *p :
         {buildGeneralPage(), buildDevicePage(), buildRecordingPage(), buildRecordFoldersPage(),
          buildSearchFoldersPage(), buildClientServerPage(), buildBackupPage(), buildDiskPage(),
          buildNumbersPage(), buildMailPage(), buildLogPage()})
        pages_->addTab(p, p->windowTitle());
    // Eleven pages with long captions: neither a row nor a column of tabs fits a
    // small screen, so a list beside the pages names them, one caption a line.
    pages_->tabBar()->hide();
    pageList_ = new QListWidget(this);
    pageList_->setObjectName(QStringLiteral("lbPages"));
    pageList_->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    pageList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pageList_->setSpacing(2);
    // The guard keeps a list without a current row (-1) from driving the tab widget to index -1.
    connect(pageList_, &QListWidget::currentRowChanged, pages_, [this](int row) {
        if (row >= 0)
            pages_->setCurrentIndex(row);
    });
    // This keeps the list and the tabs in step in both directions. The loop stops because setting
    // the row or index a widget already has emits nothing.
    connect(pages_, &QTabWidget::currentChanged, pageList_,
            [this](int index) { pageList_->setCurrentRow(index); });
    auto *body = new QHBoxLayout;
    body->addWidget(pageList_);
    body->addWidget(pages_, 1);
    layout->addLayout(body, 1);
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole)
        ->setObjectName(QStringLiteral("btnOK"));
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("btnCancel"));
    // The dialog closes only when apply() accepts the entries; a refused check leaves it open with
    // every edit still in place.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (apply())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // The captions come first, then the values; load() clears the change flags that the setters
    // raise.
    applyLanguage();
    load();
}

void SettingsDialog::applyLanguage()
{
    applyWindowLanguage(this);
    // Each caption is read from the language file, with the item's present text as the fallback.
    // Only texts change, so the item positions that stored values map to stay the same.
    setItemTexts(autoRunMode_, {windowText("RunItems.AnyUser", autoRunMode_->itemText(0)),
                                windowText("RunItems.ThisUser", autoRunMode_->itemText(1))});
    setItemTexts(connMode_, {windowText("RunItems.PCActiveMode", connMode_->itemText(0)),
                             windowText("RunItems.PCPassiveMode", connMode_->itemText(1))});
    setItemTexts(encoding_, {windowText("Encode.Linear", encoding_->itemText(0)),
                             windowText("Encode.Alaw", encoding_->itemText(1)),
                             windowText("Encode.Mulaw", encoding_->itemText(2)),
                             windowText("Encode.Adpcm", encoding_->itemText(3)),
                             windowText("Encode.GSM610", encoding_->itemText(4))});
    // The keys follow the column order set in buildDevicePage; a missing header item is left as it
    // is.
    const char *columnKeys[5] = {"ColDev.No", "ColDev.RemoteIP", "ColDev.RemotePort",
                                 "ColDev.ChanCount", "ColDev.HWSerial"};
    for (int i = 0; i < 5; ++i) {
        QTableWidgetItem *header = deviceTable_->horizontalHeaderItem(i);
        if (header != nullptr)
            header->setText(windowText(columnKeys[i], header->text()));
    }
    // Tab captions may have changed, and the list's width depends on them.
    showPageList();
}

void SettingsDialog::showPageList()
{
    // While the list is cleared and refilled, its row changes must not move the tabs.
    const QSignalBlocker quiet(pageList_);
    pageList_->clear();
    for (int i = 0; i < pages_->count(); ++i) {
        // An '&' in a tab caption only marks a mnemonic, and it would show literally in a list
        // item.
        pageList_->addItem(pages_->tabText(i).remove(u'&'));
        pageList_->item(i)->setToolTip(pages_->tabToolTip(i));
        // Hidden tabs keep their places, so their rows are hidden rather than left out; that keeps
        // row i equal to tab i.
        pageList_->setRowHidden(i, !pages_->isTabVisible(i));
    }
    pageList_->setCurrentRow(pages_->currentIndex());
    // As wide as the longest caption: none is cut.
    pageList_->setFixedWidth(pageList_->sizeHintForColumn(0) + 2 * pageList_->frameWidth() + 8);
}

// The values are reloaded on every showing, so the dialog reflects settings changed since it was
// last open.
int SettingsDialog::exec()
{
    load();
    return QDialog::exec();
}

QWidget *SettingsDialog::buildGeneralPage()
{
    QWidget *page = tabPage("tsGeneral", QStringLiteral("通用"));
    auto *form = new QVBoxLayout(page);
    autoRun_ = check(page, "chkAutoRun", QStringLiteral("系统启动时自动运行该程序  "));
    autoRunMode_ = new QComboBox(page);
    autoRunMode_->setObjectName(QStringLiteral("cbAutoRunMode"));
    autoRunMode_->addItems(
        {QStringLiteral("任何用户登陆时自动运行"), QStringLiteral("当前用户登陆时自动运行")});
    connect(autoRun_, &QCheckBox::toggled, this, &SettingsDialog::updateEnabling);
    systemId_ = new QLineEdit(page);
    systemId_->setObjectName(QStringLiteral("edtSystemID"));
    // The system identifier is limited to 18 characters.
    systemId_->setMaxLength(18);
    showLangSel_ =
        check(page, "chkShowLangSel", QStringLiteral("程序启动时，弹出选择当前语言的窗体"));
    sendToDevice_ =
        check(page, "chkSendToDevice", QStringLiteral("录音启动后，将呼叫序号发送到客户端"));
    forbidDevWeb_ = check(page, "chkForbidDevWeb",
                          QStringLiteral("设备连接后，禁止设备的网页功能，以避免网络上的干扰"));
    form->addWidget(autoRun_);
    form->addWidget(autoRunMode_);
    form->addWidget(label(page, "lblSystemID", QStringLiteral("系统标识：")));
    form->addWidget(systemId_);
    form->addWidget(showLangSel_);
    form->addWidget(sendToDevice_);
    form->addWidget(forbidDevWeb_);
    form->addStretch();
    return page;
}

QWidget *SettingsDialog::buildRecordingPage()
{
    QWidget *page = tabPage("tsRecording", QStringLiteral("录音方式"));
    auto *layout = new QVBoxLayout(page);
    // Radio button i stands for RecControlMode i (0..4). Button 1 enables the start and stop keys;
    // button 4 enables the WP stop key (see updateEnabling).
    const char *captions[5] = {"电压控制 - 摘机启动录音，挂机停止录音", "按键控制", "声音控制",
                               "手动控制", "无线座机录音特殊方式，声控 + 远程控制"};
    auto *modes = new QGroupBox(QStringLiteral("录音方式"), page);
    modes->setObjectName(QStringLiteral("gbControlMode"));
    auto *modesLayout = new QVBoxLayout(modes);
    for (int i = 0; i < 5; ++i) {
        controlModes_[i] = new QRadioButton(QString::fromUtf8(captions[i]), modes);
        controlModes_[i]->setObjectName(QStringLiteral("rbControlMode%1").arg(i));
        modesLayout->addWidget(controlModes_[i]);
        connect(controlModes_[i], &QRadioButton::toggled, this, &SettingsDialog::updateEnabling);
    }
    layout->addWidget(modes);
    // Each key edit holds at most 4 characters matching its pattern; the validator is parented to
    // its edit and goes with it.
    const auto keyEdit = [&](const char *name, const QString &pattern) {
        auto *edit = new QLineEdit(page);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setMaxLength(4);
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), edit));
        return edit;
    };
    // The start key and the WP stop key also accept "X"; the stop key accepts only digits, '*' and
    // '#'.
    startKey_ = keyEdit("edtStartKey", QStringLiteral("[0-9*#X]{0,4}"));
    stopKey_ = keyEdit("edtStopKey", QStringLiteral("[0-9*#]{0,4}"));
    wpStopKey_ = keyEdit("edtWPStopKey", QStringLiteral("[0-9*#X]{0,4}"));
    auto *keys = new QFormLayout;
    keys->addRow(label(page, "lblStartKey", QStringLiteral("启动键:")), startKey_);
    keys->addRow(label(page, "lblStopKey", QStringLiteral("停止键:")), stopKey_);
    keys->addRow(label(page, "lblWPStopKey", QStringLiteral("停止键:")), wpStopKey_);
    layout->addLayout(keys);
    encoding_ = new QComboBox(page);
    encoding_->setObjectName(QStringLiteral("cbEncoding"));
    // applyLanguage replaces these five captions in the same order. Load and apply convert between
    // item index and compression mode through compressModeOfIndex.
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
    // The third rule is kept but not offered: a stored 2 survives "确定".
    folderRule_->addItem(QString());
    // Hiding the row in the popup's list view only keeps it from being picked; code can still
    // select index 2, and the box then shows its empty text.
    qobject_cast<QListView *>(folderRule_->view())->setRowHidden(2, true);
    layout->addWidget(folderRule_);
    layout->addStretch();
    return page;
}

// Builds the list, edit and buttons shared by the record and search folder pages. The object names
// come from `name`; for example "RecordFolder" gives "lstRecordFolders", "edtRecordFolder" and
// "btnAddRecordFolder". `folders.recording` must already be set, because it decides whether the
// default-paths button is added.
QGroupBox *SettingsDialog::buildFolderList(FolderList &folders, QWidget *page, const QString &name,
                                           const QString &chooserTitleKey)
{
    auto *group = new QGroupBox(page);
    auto *g = new QVBoxLayout(group);
    folders.list = new QListWidget(group);
    folders.list->setObjectName(QStringLiteral("lst%1s").arg(name));
    // Several entries can be selected for delete; replace, up and down still need exactly one
    // (selectedRow).
    folders.list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    g->addWidget(folders.list);
    const auto button = [&](const QString &caption, const QString &objectName) {
        auto *b = new QPushButton(caption, group);
        b->setObjectName(objectName);
        return b;
    };
    folders.edit = new QLineEdit(group);
    folders.edit->setObjectName(QStringLiteral("edt%1").arg(name));
    auto *browse = button(QStringLiteral("..."), QStringLiteral("btnBrowse%1").arg(name));
    folders.add = button(QStringLiteral("增加 "), QStringLiteral("btnAdd%1").arg(name));
    folders.replace = button(QStringLiteral("替换 "), QStringLiteral("btnReplace%1").arg(name));
    folders.remove = button(QStringLiteral("删除 "), QStringLiteral("btnDelete%1").arg(name));
    folders.up = button(QStringLiteral("↑"), QStringLiteral("btn%1Up").arg(name));
    folders.down = button(QStringLiteral("↓"), QStringLiteral("btn%1Down").arg(name));
    auto *editRow = new QHBoxLayout;
    editRow->addWidget(folders.edit, 1);
    editRow->addWidget(browse);
    g->addLayout(editRow);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {folders.add, folders.replace, folders.remove, folders.up, folders.down})
        buttons->addWidget(b);
    g->addLayout(buttons);
    // Only the recording list offers the default folders of the mounted volumes.
    if (folders.recording) {
        auto *defaults =
            button(QStringLiteral("增加默认路径"), QStringLiteral("btnAddDefaultPaths"));
        buttons->addWidget(defaults);
        connect(defaults, &QPushButton::clicked, this,
                [this] { addDefaultRecordFolders(mountedVolumes()); });
    }
    buttons->addStretch();

    // The lambdas keep a pointer into the dialog's own member, which lives as long as the dialog
    // and its connections.
    FolderList *f = &folders;
    // Typing, not a fill from the chooser or a click, offers both add and replace.
    connect(f->edit, &QLineEdit::textEdited, this, [f](const QString &text) {
        const bool typed = !text.trimmed().isEmpty();
        setFolderEditButtons(*f, typed, typed);
    });
    // The chooser starts at the typed folder only when that folder exists. A cancelled chooser
    // changes nothing. A chosen folder enables add but leaves replace as it was.
    connect(browse, &QPushButton::clicked, this, [this, f, chooserTitleKey] {
        const QString current = f->edit->text().trimmed();
        const QString folder = QFileDialog::getExistingDirectory(
            this, LangText(chooserTitleKey), QFileInfo(current).isDir() ? current : QString());
        if (folder.isEmpty())
            return;
        f->edit->setText(folder.trimmed());
        f->add->setEnabled(true);
    });
    // A clicked entry is copied into the edit with add and replace both off, so an entry cannot be
    // added again or replaced by itself until the text is edited.
    connect(f->list, &QListWidget::itemClicked, this, [f](QListWidgetItem *item) {
        f->edit->setText(item->text());
        setFolderEditButtons(*f, false, false);
    });
    connect(f->list, &QListWidget::itemSelectionChanged, this, [f] { updateFolderButtons(*f); });
    connect(f->add, &QPushButton::clicked, this, [this, f] { addFolder(*f, f->edit->text()); });
    // Replace needs exactly one selected entry and some text. Unlike addFolder, the folder is
    // neither checked nor created here.
    connect(f->replace, &QPushButton::clicked, this, [f] {
        const QString folder = f->edit->text().trimmed();
        const int row = selectedRow(f->list);
        if (row < 0 || folder.isEmpty())
            return;
        f->list->item(row)->setText(folder);
        f->changed = true;
    });
    connect(f->remove, &QPushButton::clicked, this, [this, f] { removeSelectedFolders(*f); });
    connect(f->up, &QPushButton::clicked, this,
            [this, f] { moveFolder(*f, selectedRow(f->list), true); });
    connect(f->down, &QPushButton::clicked, this,
            [this, f] { moveFolder(*f, selectedRow(f->list), false); });
    return group;
}

QWidget *SettingsDialog::buildRecordFoldersPage()
{
    QWidget *page = tabPage("tsRecordFolders", QStringLiteral("录音路径"));
    auto *layout = new QVBoxLayout(page);
    // This must come before buildFolderList, which reads the flag.
    recordPaths_.recording = true;
    layout->addWidget(buildFolderList(recordPaths_, page, QStringLiteral("RecordFolder"),
                                      QStringLiteral("Log.SelectPathToSave")));
    return page;
}

QWidget *SettingsDialog::buildSearchFoldersPage()
{
    QWidget *page = tabPage("tsSearchFolders", QStringLiteral("搜索路径"));
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(buildFolderList(searchPaths_, page, QStringLiteral("SearchFolder"),
                                      QStringLiteral("Log.SelectPathToSearch")));
    auto *extra = new QFormLayout;
    // Each extra search path has a checkbox that enables its edit through updateEnabling.
    newPath1Enable_ = check(page, "chkNewPath1", QStringLiteral("路径1"));
    newPath1_ = new QLineEdit(page);
    newPath1_->setObjectName(QStringLiteral("edtNewPath1"));
    newPath2Enable_ = check(page, "chkNewPath2", QStringLiteral("路径2"));
    newPath2_ = new QLineEdit(page);
    newPath2_->setObjectName(QStringLiteral("edtNewPath2"));
    extra->addRow(newPath1Enable_, newPath1_);
    extra->addRow(newPath2Enable_, newPath2_);
    connect(newPath1Enable_, &QCheckBox::toggled, this, &SettingsDialog::updateEnabling);
    connect(newPath2Enable_, &QCheckBox::toggled, this, &SettingsDialog::updateEnabling);
    layout->addLayout(extra);
    return page;
}

QWidget *SettingsDialog::buildBackupPage()
{
    QWidget *page = tabPage("tsBackup", QStringLiteral("备份"));
    auto *form = new QFormLayout(page);
    backupPath_ = new QLineEdit(page);
    backupPath_->setObjectName(QStringLiteral("edtBackupPath"));
    auto *browse = new QPushButton(QStringLiteral("浏览..."), page);
    browse->setObjectName(QStringLiteral("btnBrowseBackup"));
    // The chooser starts at the current backup path; a cancelled chooser keeps the text.
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(
            this, windowText("Msg.SelectBackupPath", QStringLiteral("请选择备份路径")),
            backupPath_->text());
        if (!folder.isEmpty())
            backupPath_->setText(folder.trimmed());
    });
    auto *row = new QHBoxLayout;
    row->addWidget(backupPath_, 1);
    row->addWidget(browse);
    form->addRow(label(page, "lblBackupPath", QStringLiteral("备份路径：")), row);
    lastBackup_ = new QLineEdit(page);
    lastBackup_->setObjectName(QStringLiteral("edtLastBackup"));
    // The date is only shown. clearBackupFlag empties it, and apply() treats an emptied date as
    // the order to clear the backup flags.
    lastBackup_->setReadOnly(true);
    form->addRow(label(page, "lblLastBackup", QStringLiteral("最近一次备份的时间：")), lastBackup_);
    clearBackup_ = new QPushButton(QStringLiteral("清空备份标志 "), page);
    clearBackup_->setObjectName(QStringLiteral("btnClearBackupFlag"));
    connect(clearBackup_, &QPushButton::clicked, this, &SettingsDialog::clearBackupFlag);
    form->addRow(clearBackup_);
    return page;
}

QWidget *SettingsDialog::buildDiskPage()
{
    QWidget *page = tabPage("tsDiskSpace", QStringLiteral("磁盘空间不足时的策略"));
    auto *form = new QFormLayout(page);
    // A stored value outside a range is clamped when loaded; for example, a stored MinDiskSpace of
    // 20 shows as 50, and apply() then writes 50 because it differs.
    minDiskSpace_ = spin(page, "spMinDiskSpace", 50, 100000, 10);
    autoDel_ = check(page, "chkAutoDel", QStringLiteral("自动删除最早的录音"));
    spaceToDel_ = spin(page, "spSpaceToDel", 10, 100000, 10);
    filesToDel_ = spin(page, "spFilesToDel", 1, 100000, 10);
    autoAlert_ = check(page, "chkAutoAlert", QStringLiteral("报警提示"));
    spaceToAlert_ = spin(page, "spSpaceToAlert", 10, 100000, 10);
    connect(autoDel_, &QCheckBox::toggled, this, &SettingsDialog::updateEnabling);
    connect(autoAlert_, &QCheckBox::toggled, this, &SettingsDialog::updateEnabling);
    form->addRow(label(page, "lblMinDiskSpace", QStringLiteral("最小空间 (MB)")), minDiskSpace_);
    form->addRow(autoDel_);
    form->addRow(label(page, "lblSpaceToDel", QStringLiteral("空间小于 (MB)")), spaceToDel_);
    form->addRow(label(page, "lblFilesToDel", QStringLiteral("删除文件数")), filesToDel_);
    form->addRow(autoAlert_);
    form->addRow(label(page, "lblSpaceToAlert", QStringLiteral("空间小于 (MB)")), spaceToAlert_);
    return page;
}

QWidget *SettingsDialog::buildNumbersPage()
{
    QWidget *page = tabPage("tsNoRecordNumbers", QStringLiteral("禁止录音的号码"));
    auto *layout = new QVBoxLayout(page);
    numbers_ = new QListWidget(page);
    numbers_->setObjectName(QStringLiteral("lstNoRecordNumbers"));
    numbers_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(numbers_);
    auto *row = new QHBoxLayout;
    auto *edit = numberEdit_ = new QLineEdit(page);
    edit->setObjectName(QStringLiteral("edtNumber"));
    // The validator admits only digits, so typed numbers are plain digit strings.
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    auto *add = new QPushButton(QStringLiteral("添加 "), page);
    add->setObjectName(QStringLiteral("btnAddNumber"));
    add->setEnabled(false);
    removeNumber_ = new QPushButton(QStringLiteral("删除 "), page);
    removeNumber_->setObjectName(QStringLiteral("btnDeleteNumber"));
    row->addWidget(edit, 1);
    row->addWidget(add);
    row->addWidget(removeNumber_);
    layout->addLayout(row);
    connect(edit, &QLineEdit::textChanged, add,
            [add](const QString &text) { add->setEnabled(!text.trimmed().isEmpty()); });
    // A number that was added clears the edit. An empty or duplicate number leaves the text and
    // returns focus to the edit.
    connect(add, &QPushButton::clicked, this, [this, edit] {
        if (addNumber(edit->text()))
            edit->clear();
        else
            edit->setFocus();
    });
    connect(removeNumber_, &QPushButton::clicked, this, [this] {
        // Deleting the items removes them from the list; apply() writes the whole list because of
        // the flag.
        qDeleteAll(numbers_->selectedItems());
        numbersChanged_ = true;
    });
    connect(numbers_, &QListWidget::itemSelectionChanged, removeNumber_,
            [this] { removeNumber_->setEnabled(!numbers_->selectedItems().isEmpty()); });
    return page;
}

QWidget *SettingsDialog::buildMailPage()
{
    QWidget *page = tabPage("tsMail", QStringLiteral("邮件"));
    auto *layout = new QFormLayout(page);
    subject_ = new QLineEdit(page);
    subject_->setObjectName(QStringLiteral("edtSubject"));
    mailBody_ = new QPlainTextEdit(page);
    mailBody_->setObjectName(QStringLiteral("memoMailBody"));
    // The built-in template is shown until load() finds a stored one. This fill happens before
    // textChanged is connected, so it raises no flag.
    mailBody_->setPlainText(builtInMailTemplate().join(u'\n'));
    connect(mailBody_, &QPlainTextEdit::textChanged, this, [this] { mailBodyChanged_ = true; });
    layout->addRow(label(page, "lblSubject", QStringLiteral("主题：")), subject_);
    layout->addRow(mailBody_);
    return page;
}

QWidget *SettingsDialog::buildLogPage()
{
    QWidget *page = tabPage("tsLogLevel", QStringLiteral("日志级别"));
    auto *layout = new QVBoxLayout(page);
    logLevel_ = new QComboBox(page);
    logLevel_->setObjectName(QStringLiteral("cbLogLevel"));
    // The item index is the stored LogLevel, 0..4; load() clamps the stored value into that range.
    logLevel_->addItems({QStringLiteral("无"), QStringLiteral("调试"), QStringLiteral("通常"),
                         QStringLiteral("警告"), QStringLiteral("错误")});
    layout->addWidget(logLevel_);
    layout->addStretch();
    return page;
}

QWidget *SettingsDialog::buildClientServerPage()
{
    QWidget *page = tabPage("tsClientServer", QStringLiteral("无线座机录音"));
    auto *form = new QFormLayout(page);
    serverEnable_ = check(page, "chkServerEnable", QStringLiteral("允许远程坐席辅助通道录音"));
    serverIp_ = new QComboBox(page);
    serverIp_->setObjectName(QStringLiteral("cbServerIP"));
    serverIp_->setEditable(true);
    // Fifteen characters fit a dotted IPv4 address, and the port range covers every TCP port.
    serverIp_->lineEdit()->setMaxLength(15);
    serverPort_ = spin(page, "spServerPort", 0, 65535, 1);
    connect(serverEnable_, &QCheckBox::toggled, this, &SettingsDialog::updateEnabling);
    // The device page is rewritten when the desktop-client address or port changed too.
    connect(serverIp_, &QComboBox::editTextChanged, this, [this] { devicesChanged_ = true; });
    connect(serverPort_, &QSpinBox::valueChanged, this, [this] { devicesChanged_ = true; });
    form->addRow(serverEnable_);
    form->addRow(label(page, "lblServerIP", QStringLiteral("本电脑IP ：")), serverIp_);
    form->addRow(label(page, "lblServerPort", QStringLiteral("端口：")), serverPort_);
    return page;
}

// Hides four pages and two general options in on-board mode, or shows them again. Hidden tabs stay
// in pages_, so the indexes do not shift, and showPageList hides the matching rows.
void SettingsDialog::setOnBoardMode(bool onBoard)
{
    // The pages by name: their captions change with the language.
    for (const QString &name :
         {QStringLiteral("tsRecording"), QStringLiteral("tsRecordFolders"),
          QStringLiteral("tsNoRecordNumbers"), QStringLiteral("tsClientServer")}) {
        for (int i = 0; i < pages_->count(); ++i) {
            if (pages_->widget(i)->objectName() == name)
                pages_->setTabVisible(i, !onBoard);
        }
    }
    sendToDevice_->setVisible(!onBoard);
    forbidDevWeb_->setVisible(!onBoard);
    showPageList();
}

// Restarts the message server and stores its settings, but only when the enable box, the address
// or the port changed. With no server object, the settings are still written.
void SettingsDialog::applyClientServer()
{
    AMsgServerParams &server = settings_.values.MsgServer;
    const bool enable = serverEnable_->isChecked();
    const QString address = serverIp_->currentText().trimmed();
    const int port = serverPort_->value();
    // Unchanged settings mean no restart and no ini write.
    if (enable == server.RunEnable && address == server.LocalIP && port == server.LocalPort)
        return;
    if (server_ != nullptr) {
        // The start result is not checked: a server that failed shows as one that does not answer.
        if (server.RunEnable)
            server_->stop(true);
        if (enable)
            server_->start(address, port);
    }
    // The stored fields change only after the restart, so the test above still sees the old
    // RunEnable.
    server.RunEnable = enable;
    server.LocalIP = address;
    server.LocalPort = port;
    settings_.writeBool(QStringLiteral("MsgServer"), QStringLiteral("RunEnable"), enable);
    settings_.writeString(QStringLiteral("MsgServer"), QStringLiteral("LocalIP"), address);
    settings_.writeInt(QStringLiteral("MsgServer"), QStringLiteral("LocalPort"), port);
}

QWidget *SettingsDialog::buildDevicePage()
{
    QWidget *page = tabPage("tsDevices", QStringLiteral("设备地址"));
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
    top->addRow(label(page, "lblLocalIP", QStringLiteral("本机地址：")), localIp_);
    top->addRow(label(page, "lblLocalPort", QStringLiteral("端口：")), localPort_);
    top->addRow(label(page, "lblConnMode", QStringLiteral("连接模式：")), connMode_);
    layout->addLayout(top);
    // Five read-only columns. Rows are changed only through the fields and buttons below, and the
    // user, password and comment are not shown in the table.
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
    // Channel counts are offered as 1, 2, 4 or 8. A double-clicked row whose count is not among
    // them leaves the box unchanged.
    deviceChannels_->addItems(
        {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("4"), QStringLiteral("8")});
    deviceSerial_ = new QLineEdit(page);
    deviceUser_ = new QLineEdit(page);
    devicePassword_ = new QLineEdit(page);
    devicePassword_->setEchoMode(QLineEdit::Password);
    deviceComment_ = new QLineEdit(page);
    // Serial, user, password and comment are each limited to 16 characters.
    for (QLineEdit *edit : {deviceSerial_, deviceUser_, devicePassword_, deviceComment_})
        edit->setMaxLength(16);
    deviceIp_->setObjectName(QStringLiteral("edtDevIP"));
    deviceChannels_->setObjectName(QStringLiteral("cbDevChannels"));
    deviceSerial_->setObjectName(QStringLiteral("edtDevSerial"));
    deviceUser_->setObjectName(QStringLiteral("edtDevUser"));
    devicePassword_->setObjectName(QStringLiteral("edtDevPassword"));
    deviceComment_->setObjectName(QStringLiteral("edtDevComment"));
    fields->addRow(label(page, "lblDevIP", QStringLiteral("设备 IP 地址")), deviceIp_);
    fields->addRow(label(page, "lblDevPort", QStringLiteral("端口")), devicePort_);
    fields->addRow(label(page, "lblDevChannels", QStringLiteral("通道数")), deviceChannels_);
    fields->addRow(label(page, "lblDevSerial", QStringLiteral("硬件序列号")), deviceSerial_);
    fields->addRow(label(page, "lblDevUser", QStringLiteral("用户名")), deviceUser_);
    fields->addRow(label(page, "lblDevPassword", QStringLiteral("密码")), devicePassword_);
    fields->addRow(label(page, "lblDevComment", QStringLiteral("备注")), deviceComment_);
    layout->addLayout(fields);
    auto *buttons = new QHBoxLayout;
    const auto button = [page](const QString &caption, const char *name) {
        auto *b = new QPushButton(caption, page);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    addDevice_ = button(QStringLiteral("增加 "), "btnAddDevice");
    editDevice_ = button(QStringLiteral("修改 "), "btnEditDevice");
    removeDevice_ = button(QStringLiteral("删除 "), "btnDeleteDevice");
    deviceUp_ = button(QStringLiteral("↑"), "btnDeviceUp");
    deviceDown_ = button(QStringLiteral("↓"), "btnDeviceDown");
    for (QPushButton *b : {addDevice_, editDevice_, removeDevice_, deviceUp_, deviceDown_})
        buttons->addWidget(b);
    buttons->addStretch();
    layout->addLayout(buttons);

    // Takes a snapshot of the fields with their texts trimmed; add and edit both start from it.
    const auto fromFields = [this] {
        return DeviceRow{deviceIp_->text().trimmed(),
                         devicePort_->value(),
                         deviceChannels_->currentText().toInt(),
                         deviceSerial_->text().trimmed(),
                         deviceUser_->text().trimmed(),
                         devicePassword_->text().trimmed(),
                         deviceComment_->text().trimmed()};
    };
    // The text fields are cleared only when the row was added; port and channel count keep their
    // values for the next box.
    connect(addDevice_, &QPushButton::clicked, this, [this, fromFields] {
        if (addDevice(fromFields())) {
            for (QLineEdit *e :
                 {deviceIp_, deviceSerial_, deviceUser_, devicePassword_, deviceComment_})
                e->clear();
        }
    });
    // Edit needs one selected row and the key field of the current mode: the IP in address mode,
    // the serial in serial mode. As in addDevice, the other key is blanked, so in address mode an
    // edited row loses its serial.
    connect(editDevice_, &QPushButton::clicked, this, [this, fromFields] {
        const int row = selectedDeviceRow();
        DeviceRow changed = fromFields();
        const bool byAddress = connMode_->currentIndex() == 0;
        if (row < 0 || row >= devices_.size() ||
            (byAddress ? changed.ip : changed.serial).isEmpty())
            return;
        (byAddress ? changed.serial : changed.ip).clear();
        devices_[row] = changed;
        devicesChanged_ = true;
        showDevices();
    });
    connect(removeDevice_, &QPushButton::clicked, this, &SettingsDialog::removeSelectedDevices);
    connect(deviceUp_, &QPushButton::clicked, this,
            [this] { moveDevice(selectedDeviceRow(), true); });
    connect(deviceDown_, &QPushButton::clicked, this,
            [this] { moveDevice(selectedDeviceRow(), false); });
    connect(deviceTable_, &QTableWidget::itemSelectionChanged, this,
            &SettingsDialog::updateDeviceButtons);
    connect(deviceIp_, &QLineEdit::textChanged, this, &SettingsDialog::updateDeviceButtons);
    connect(deviceSerial_, &QLineEdit::textChanged, this, &SettingsDialog::updateDeviceButtons);
    // Copies a double-clicked row into the fields, ready for edit or for adding a similar box. The
    // table has one row per entry of devices_.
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
    // A change of connection mode also rewrites the device file on "确定".
    connect(connMode_, &QComboBox::currentIndexChanged, this, [this](int index) {
        setConnectionMode(index);
        devicesChanged_ = true;
    });
    connect(localIp_, &QComboBox::editTextChanged, this, [this] { devicesChanged_ = true; });
    connect(localPort_, &QSpinBox::valueChanged, this, [this] { devicesChanged_ = true; });
    return page;
}

// Called both from loadDevices and from the box's own signal. The guard keeps the signal's call
// from setting the index again. Setting it from loadDevices raises devicesChanged_ through that
// signal, and load() clears the flag afterwards.
void SettingsDialog::setConnectionMode(int index)
{
    if (connMode_->currentIndex() != index)
        connMode_->setCurrentIndex(index);
    const bool byAddress = index == 0;
    // Address mode edits the IP and port, serial mode edits the serial; the other fields stay open
    // in both.
    deviceIp_->setEnabled(byAddress);
    devicePort_->setEnabled(byAddress);
    deviceSerial_->setEnabled(!byAddress);
    updateDeviceButtons();
}

// Refuses an empty key field for the current mode and a list already at kMaxDevices (100). The
// other key is blanked, so each row carries only the identity the mode uses. The result tells the
// caller whether to clear the fields.
bool SettingsDialog::addDevice(const DeviceRow &row)
{
    DeviceRow added = row;
    const bool byAddress = connMode_->currentIndex() == 0;
    if ((byAddress ? added.ip : added.serial).isEmpty() || devices_.size() >= kMaxDevices)
        return false;
    (byAddress ? added.serial : added.ip).clear();
    devices_ << added;
    devicesChanged_ = true;
    showDevices();
    return true;
}

void SettingsDialog::removeSelectedDevices()
{
    QList<int> rows;
    for (const QModelIndex &index : deviceTable_->selectionModel()->selectedRows())
        rows << index.row();
    if (rows.isEmpty())
        return;
    // Rows are removed from the highest down, so earlier removals do not shift later ones; for
    // rows 1 and 3, row 3 goes first.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    for (int row : rows)
        devices_.removeAt(row);
    devicesChanged_ = true;
    deviceTable_->clearSelection();
    showDevices();
    for (QLineEdit *e : {deviceIp_, deviceUser_, devicePassword_, deviceComment_})
        e->clear();
}

void SettingsDialog::moveDevice(int row, bool up)
{
    // Swaps the row with its neighbour; a first row moved up, a last row moved down, or no row
    // does nothing. The selection follows the moved row.
    const int to = up ? row - 1 : row + 1;
    if (row < 0 || row >= devices_.size() || to < 0 || to >= devices_.size())
        return;
    devices_.swapItemsAt(row, to);
    devicesChanged_ = true;
    showDevices();
    deviceTable_->selectRow(to);
}

int SettingsDialog::selectedDeviceRow() const
{
    const QModelIndexList selected = deviceTable_->selectionModel()->selectedRows();
    return selected.size() == 1 ? selected.front().row() : -1;
}

void SettingsDialog::updateDeviceButtons()
{
    // The first mode finds a box by its address, the second by its serial number.
    const bool canAdd = connMode_->currentIndex() == 0 ? deviceIp_->text().trimmed().size() > 6
                                                       : !deviceSerial_->text().trimmed().isEmpty();
    addDevice_->setEnabled(canAdd && devices_.size() < kMaxDevices);
    const int row = selectedDeviceRow();
    editDevice_->setEnabled(row >= 0);
    // Delete takes any selection; edit, up and down need exactly one selected row, and down also
    // needs a row below it.
    removeDevice_->setEnabled(deviceTable_->selectionModel()->hasSelection());
    deviceUp_->setEnabled(row > 0);
    deviceDown_->setEnabled(row >= 0 && row < devices_.size() - 1);
}

void SettingsDialog::showDevices()
{
    // Rebuilds every row from devices_; column 0 numbers the rows from 1.
    deviceTable_->setRowCount(static_cast<int>(devices_.size()));
    for (int i = 0; i < devices_.size(); ++i) {
        const DeviceRow &d = devices_.at(i);
        const QString cells[5] = {QString::number(i + 1), d.ip, QString::number(d.port),
                                  QString::number(d.channels), d.serial};
        for (int c = 0; c < 5; ++c)
            deviceTable_->setItem(i, c, new QTableWidgetItem(cells[c]));
    }
    updateDeviceButtons();
}

// Reads the local address and port, the connection mode and up to 100 boxes from the device
// library's ini file. Box n (counted from 1) uses the keys IPn, Portn (default 6000),
// BoardnChanCount (default 8), Serialn, Usern, Passwordn and Commentn. The entry fields are then
// reset to an empty box on port 6000 with 8 channels.
void SettingsDialog::loadDevices()
{
    IniFile ini(libVbxIni_.toStdString());
    ini.load();
    const auto text = [&](const char *section, const std::string &key, const char *fallback = "") {
        return QString::fromStdString(ini.readString(section, key, fallback)).trimmed();
    };
    localIp_->clear();
    localIp_->addItems(localAddresses());
    // The stored address becomes the edit text even when it is not one of this PC's addresses.
    localIp_->setEditText(text("LocalIP", "IP"));
    localPort_->setValue(ini.readProfileInt("LocalIP", "Port", 0));
    // The file counts the modes from 1: a stored 2 selects serial mode (index 1), and any other
    // value selects address mode. saveDevices writes index + 1.
    const int mode = ini.readProfileInt("Network", "ConnMode", 1);
    devices_.clear();
    // A negative or oversized count is clamped to 0..100.
    const int count =
        std::clamp(ini.readProfileInt("Network", "Count", 0), 0, static_cast<int>(kMaxDevices));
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
    deviceTable_->clearSelection();
    showDevices();
    setConnectionMode(mode == 2 ? 1 : 0);
    for (QLineEdit *e : {deviceIp_, deviceSerial_, deviceUser_, devicePassword_, deviceComment_})
        e->clear();
    devicePort_->setValue(6000);
    deviceChannels_->setCurrentIndex(deviceChannels_->findText(QStringLiteral("8")));
}

// Loads the existing file first so keys this dialog does not manage are kept. Then it writes the
// local address, the mode (index + 1), the count and each row. The loop runs up to the larger of
// the old and new counts, so the keys of rows that disappeared are removed: with 5 boxes before
// and 3 now, rows 4 and 5 lose their keys.
bool SettingsDialog::saveDevices()
{
    IniFile ini(libVbxIni_.toStdString());
    ini.load();
    ini.setValue("LocalIP", "IP", localIp_->currentText().trimmed().toStdString());
    ini.setInt("LocalIP", "Port", localPort_->value());
    ini.setInt("Network", "ConnMode", connMode_->currentIndex() + 1);
    // The old count must be read before it is overwritten.
    const int before = ini.readProfileInt("Network", "Count", 0);
    ini.setInt("Network", "Count", static_cast<int>(devices_.size()));
    for (int n = 1; n <= std::max(before, static_cast<int>(devices_.size())); ++n) {
        const std::string i = std::to_string(n);
        // "%" is replaced by the row number and the other names get it appended, so row 2 gives
        // "Board2ChanCount" and "IP2", the same keys loadDevices reads.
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
    // Access is narrowed even when saving failed; the caller gets the save result.
    restrictToOwner(libVbxIni_);
    return saved;
}

// Fills every page from the settings. An empty libVbxIni_ skips the device page, and apply() then
// never writes it. The setters below fire change signals (edit text, spin values, mail text,
// mode), so the change flags are cleared only at the end.
void SettingsDialog::load()
{
    if (!libVbxIni_.isEmpty())
        loadDevices();
    updateDeviceButtons();
    const ASystemSettings &v = settings_.values;
    autoRun_->setChecked(v.AutoRunEnable);
    // A stored 1 selects the second item and anything else the first; FileNameRule is read the
    // same way.
    autoRunMode_->setCurrentIndex(v.AutoRunMode == 1 ? 1 : 0);
    systemId_->setText(v.SystemID);
    showLangSel_->setChecked(v.ShowLangSelAtStart);
    sendToDevice_->setChecked(v.SendToDevice);
    forbidDevWeb_->setChecked(v.ForbidDevWebOnConn);
    // The stored mode is clamped to the five buttons; checking one unchecks the others in its
    // group.
    controlModes_[std::clamp(v.RecControlMode, 0, 4)]->setChecked(true);
    startKey_->setText(v.RecStartKey);
    stopKey_->setText(v.RecStopKey);
    wpStopKey_->setText(v.WPRecStopKey);
    encoding_->setCurrentIndex(compressModeOfIndex(v.RecCompressMode));
    agc_->setChecked(v.AgcEnable);
    fileNameRule_->setCurrentIndex(v.FileNameRule == 1 ? 1 : 0);
    folderRule_->setCurrentIndex(v.FolderRule >= 0 && v.FolderRule <= 2 ? v.FolderRule : 0);
    // The record list comes from RecordFolders and the search list from SearchFolders. Each starts
    // with an empty edit, add and replace off, and no pending change.
    for (FolderList *folders : {&recordPaths_, &searchPaths_}) {
        fillList(folders->list, folders->recording ? settings_.RecordFolders.get()
                                                   : settings_.SearchFolders.get().Folders);
        folders->edit->clear();
        setFolderEditButtons(*folders, false, false);
        updateFolderButtons(*folders);
        folders->changed = false;
    }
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
    removeNumber_->setEnabled(!numbers_->selectedItems().isEmpty());
    numberEdit_->clear();
    subject_->setText(v.MailParams.SubjectTemplate);
    // Without a template of its own the body keeps the built-in lines.
    if (!settings_.MailTemplate.isEmpty())
        mailBody_->setPlainText(settings_.MailTemplate.join(u'\n'));
    logLevel_->setCurrentIndex(std::clamp(v.LogLevel, 0, 4));
    serverEnable_->setChecked(v.MsgServer.RunEnable);
    // The address list is refilled from this PC's addresses, then the stored address is shown even
    // if the list lacks it.
    serverIp_->clear();
    serverIp_->addItems(localAddresses());
    serverIp_->setEditText(v.MsgServer.LocalIP);
    serverPort_->setValue(v.MsgServer.LocalPort);
    updateEnabling();
    numbersChanged_ = mailBodyChanged_ = devicesChanged_ = false;
    // The dialog always opens on the first page with focus on autorun.
    pages_->setCurrentIndex(0);
    autoRun_->setFocus();
}

// Each dependent field is enabled only while the box or mode that uses it is on. Clear-backup is
// enabled only while a last backup date is shown.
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

// The texts in list order; the order matters because the lists are written as numbered entries.
QStringList SettingsDialog::items(const QListWidget *list)
{
    QStringList result;
    for (int i = 0; i < list->count(); ++i)
        result << list->item(i)->text();
    return result;
}

bool SettingsDialog::addRecordFolder(const QString &text)
{
    return addFolder(recordPaths_, text);
}

bool SettingsDialog::addSearchFolder(const QString &text)
{
    return addFolder(searchPaths_, text);
}

// Adds a trimmed, non-empty folder. A recording folder that does not exist is offered for
// creation: a failed creation refuses it, while a declined offer still lists it. A search folder
// must already be an existing directory. After an add, the edit is cleared, the buttons are reset
// and the list is marked changed.
bool SettingsDialog::addFolder(FolderList &folders, const QString &text)
{
    const QString folder = text.trimmed();
    if (folder.isEmpty())
        return false;
    if (folders.recording) {
        // A folder the operator chose not to create is listed all the same.
        if (!QFileInfo::exists(folder) &&
            confirm_(storeText("Log.ConfirmCreateFolder", {folder})) && !QDir().mkpath(folder)) {
            message_(LangText("MsgBox.Alerting"), storeText("Log.CreateFolderFail", {folder}));
            return false;
        }
    } else if (!QFileInfo(folder).isDir()) {
        message_(LangText("MsgBox.Error"), LangText("Log.PathNotExists"));
        return false;
    }
    folders.list->addItem(folder);
    folders.edit->clear();
    setFolderEditButtons(folders, false, false);
    // A first entry is selected so delete and the move buttons have a target.
    if (folders.list->count() == 1)
        folders.list->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    folders.changed = true;
    updateFolderButtons(folders);
    return true;
}

void SettingsDialog::removeSelectedFolders(FolderList &folders)
{
    const QList<QListWidgetItem *> selected = folders.list->selectedItems();
    if (selected.isEmpty())
        return;
    // After deleting, the row of the first deleted entry is selected, clamped to the new end. With
    // five entries, deleting rows 2 and 3 selects row 2, which was row 4; deleting rows 3 and 4
    // selects row 2, the new last row.
    int next = folders.list->count();
    for (QListWidgetItem *item : selected)
        next = std::min(next, folders.list->row(item));
    qDeleteAll(selected);
    // Only the search list clears its edit after a delete; the recording list keeps the typed
    // text.
    if (!folders.recording)
        folders.edit->clear();
    // The entry that took the place of the first one deleted, so a run can be deleted in turn.
    if (folders.list->count() > 0)
        folders.list->setCurrentRow(std::min(next, folders.list->count() - 1),
                                    QItemSelectionModel::ClearAndSelect);
    folders.changed = true;
    updateFolderButtons(folders);
}

// Moves one entry one place up or down through take and insert, keeping it selected. A move past
// either end does nothing.
void SettingsDialog::moveFolder(FolderList &folders, int row, bool up)
{
    const int to = up ? row - 1 : row + 1;
    if (row < 0 || to < 0 || to >= folders.list->count())
        return;
    QListWidgetItem *item = folders.list->takeItem(row);
    folders.list->insertItem(to, item);
    folders.list->setCurrentRow(to, QItemSelectionModel::ClearAndSelect);
    folders.changed = true;
    updateFolderButtons(folders);
}

void SettingsDialog::setFolderEditButtons(FolderList &folders, bool add, bool replace)
{
    folders.add->setEnabled(add);
    folders.replace->setEnabled(replace);
}

// Delete needs a selection; up and down move one entry and only where a neighbour is.
void SettingsDialog::updateFolderButtons(FolderList &folders)
{
    const int row = selectedRow(folders.list);
    folders.remove->setEnabled(!folders.list->selectedItems().isEmpty());
    folders.up->setEnabled(row > 0);
    folders.down->setEnabled(row >= 0 && row < folders.list->count() - 1);
}

// Adds a trimmed number. An empty number is refused silently and a duplicate with a notice; either
// refusal returns false.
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

// Adds the default recording folders of the given volumes. Each missing folder is offered for
// creation; it is listed whether or not it could be created. The first row is selected only when
// nothing was selected.
void SettingsDialog::addDefaultRecordFolders(const QList<MountedVolume> &volumes)
{
    QListWidget *list = recordPaths_.list;
    for (const QString &folder : defaultRecordingFolders(volumes)) {
        // A folder that cannot be created is reported and listed all the same.
        if (!QFileInfo::exists(folder) &&
            confirm_(storeText("Log.ConfirmCreateFolder", {folder})) && !QDir().mkpath(folder))
            message_(LangText("MsgBox.Alerting"), storeText("Log.CreateFolderFail", {folder}));
        list->addItem(folder);
    }
    if (list->selectedItems().isEmpty() && list->count() > 0)
        list->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    recordPaths_.changed = true;
    updateFolderButtons(recordPaths_);
}

// Only the shown date is cleared; apply() resets the records' backup flags when "确定" is pressed.
void SettingsDialog::clearBackupFlag()
{
    lastBackup_->clear();
    clearBackup_->setEnabled(false);
}

// Checks the entries and writes them. The device file goes first and is written even when a check
// refuses the rest. The shared-disk check runs only for a changed recording list, then the start
// key is checked for the chosen mode. A refusal returns false and keeps the dialog open. After the
// checks, every path ends in true, so the wait cursor set below is always restored.
bool SettingsDialog::apply()
{
    ASystemSettings &v = settings_.values;
    // The device page is written even when a check below refuses the rest.
    if (devicesChanged_ && !libVbxIni_.isEmpty()) {
        saveDevices();
        // Other code learns of a rewritten device file through this flag and the devicePageSaved
        // signal.
        settings_.BoxListChanged = true;
        devicesChanged_ = false;
        Q_EMIT devicePageSaved();
    }
    if (recordPaths_.changed) {
        // recordingFoldersSharingADisk yields a message only when the folders break its rule; the
        // message is shown as an error and nothing else is written.
        if (const auto shared = recordingFoldersSharingADisk(items(recordPaths_.list))) {
            message_(LangText("MsgBox.Error"), *shared);
            return false;
        }
    }
    // The highest checked button wins; with none checked, the mode is 0.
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
    // Each helper writes the ini key only when the value differs from the field, unless `always`
    // is set. The in-memory field is updated in either case.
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

    // The old autorun values are kept here because the writes below overwrite the fields; they
    // decide the autostart change at the end.
    const bool autoRunBefore = v.AutoRunEnable;
    const int autoRunModeBefore = v.AutoRunMode;
    writeBool(kCommon, "AutoRunEnable", v.AutoRunEnable, autoRun_->isChecked(), true);
    writeInt(kCommon, "AutoRunMode", v.AutoRunMode, autoRunMode_->currentIndex(), true);
    writeText(kSession, "SystemID", v.SystemID, systemId_->text().trimmed());
    writeBool(kCommon, "ShowLangSelAtStart", v.ShowLangSelAtStart, showLangSel_->isChecked());
    writeBool(kSession, "SendToDevice", v.SendToDevice, sendToDevice_->isChecked());
    writeBool(kCommon, "ForbidDevWebOnConn", v.ForbidDevWebOnConn, forbidDevWeb_->isChecked());

    writeInt(kRec, "RecControlMode", v.RecControlMode, mode);
    // The keys are stored only for the mode that uses them. Under other modes, the stored keys
    // stay as they were.
    if (mode == 1) {
        writeText(kRec, "RecStartKey", v.RecStartKey, startKey_->text(), true);
        writeText(kRec, "RecStopKey", v.RecStopKey, stopKey_->text(), true);
    }
    if (mode == 4)
        writeText(kRec, "WPRecStopKey", v.WPRecStopKey, wpStopKey_->text(), true);
    // FormatCode follows only a changed compression mode. The test must run before writeInt
    // updates RecCompressMode.
    const int compress = compressModeOfIndex(encoding_->currentIndex());
    if (compress != v.RecCompressMode)
        v.FormatCode = formatCodeOfCompressMode(compress);
    writeInt(kRec, "RecCompressMode", v.RecCompressMode, compress);
    writeBool(kRec, "AgcEnable", v.AgcEnable, agc_->isChecked());
    writeInt(kRec, "FileNameRule", v.FileNameRule, fileNameRule_->currentIndex());
    writeInt(kRec, "FolderRule", v.FolderRule, folderRule_->currentIndex());

    // A changed search list is written as a count plus DirPath[n] entries, and the in-memory
    // folders are updated with it.
    if (searchPaths_.changed) {
        const QStringList folders = items(searchPaths_.list);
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
    if (recordPaths_.changed) {
        const QStringList folders = items(recordPaths_.list);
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
    // An emptied date that was set in the settings clears the backup flag of every record (when a
    // store was given), logs it and clears the stored date. Without a store, only the date is
    // cleared.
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
        // The template is split on '\n'. QSaveFile replaces the file only on commit, with CRLF
        // line ends and a final CRLF. If the file cannot be opened, only the in-memory template
        // changes.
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
    // The new log level takes effect at once, not at the next start.
    operationLog().setLevelFilter(v.LogLevel);
    // system.ini holds the SMTP password.
    restrictToOwner(settings_.iniPath());

    // Autostart changes only when the enable box or the mode changed. The entry of the old mode is
    // removed if it was on, then the entry of the new mode is written if it is on. For example,
    // switching the mode from 0 to 1 while enabled moves the entry. A failed write is logged with
    // the entry's folder.
    if (autoRunBefore != v.AutoRunEnable || autoRunModeBefore != v.AutoRunMode) {
        if (autoRunBefore)
            removeAutostartEntry(autostartEntryPath(autostart_, autoRunModeBefore));
        if (v.AutoRunEnable &&
            !writeAutostartEntry(autostartEntryPath(autostart_, v.AutoRunMode), autostartCommand_))
            WriteLog(storeText("Log.CreateFolderFail",
                               {QFileInfo(autostartEntryPath(autostart_, v.AutoRunMode)).path()}),
                     LogError);
    }
    QApplication::restoreOverrideCursor();
    // The flags are cleared so a later "确定" without edits rewrites none of the lists or the
    // template; devicesChanged_ was cleared above.
    recordPaths_.changed = searchPaths_.changed = numbersChanged_ = mailBodyChanged_ = false;
    // applied() is emitted only after every write has finished.
    Q_EMIT applied();
    return true;
}

} // namespace ls
