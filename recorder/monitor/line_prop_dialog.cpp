/*
 * Builds and runs the property dialog for one channel of the channel table. The caller picks the
 * channel with setChannel(). exec() then calls load() to fill the controls from that channel's
 * record before the dialog shows. OK runs save(), which rejects a maximum length that is not above
 * the minimum, writes the line's section of the INI file at lineProPath_, copies the same values
 * into the channel record under chanLock and puts the comment first in its history. The three
 * history combos are filled once in the constructor. They are written back to the settings only by
 * saveHistories(), after a successful save has set historyChanged_.
 */
#include "monitor/line_prop_dialog.h"

#include "config/ini_access.h"
#include "config/language_file.h"
#include "config/language_table.h"
#include "config/line_properties.h"
#include "config/operation_log.h"
#include "config/system_settings.h"
#include "dialogs/message_dialogs.h"
#include "engine/channel_tables.h"
#include "engine/engine_ports.h"
#include "shell/gui_texts.h"
#include "store/database.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <mutex>

namespace ls {

namespace {

// One format serves both the editors and the stored texts, so a length saved as 03:00:00 reads
// back the same way through timeOf().
const QString kTimeFormat = QStringLiteral("HH:mm:ss");
constexpr int kMaxKeyLength = 4;
constexpr int kMaxAuthCodeLength = 30;
// Indices into the start-mode combo, which holds the stored RecordStartMode plus one: index 2 is
// stored as 1, index 5 as 4 and index 0 as -1.
constexpr int kModeKey = 2;
constexpr int kModeWirelessDesk = 5;

// Settings sections of the three history lists, in the order agentId_, agentName_, comment_ that
// both the constructor and saveHistories() use.
const char *const kHistorySections[3] = {"LineProAgentIDHistory", "LineProAgentNameHistory",
                                         "LineProCommentHistory"};

// Turns a stored time text into a QTime by its seconds after midnight; text that timeTextSeconds
// rejects becomes 00:00:00 instead of failing.
QTime timeOf(const QString &text)
{
    const auto seconds = timeTextSeconds(text);
    return QTime(0, 0).addSecs(seconds.value_or(0));
}

QString textOf(const QTimeEdit *edit)
{
    return edit->time().toString(kTimeFormat);
}

// Every time editor uses the HH:mm:ss format, so seconds can be edited and textOf() returns the
// same shape that timeOf() reads.
QTimeEdit *timeEdit(QWidget *parent, const QString &name)
{
    auto *edit = new QTimeEdit(parent);
    edit->setObjectName(name);
    edit->setDisplayFormat(kTimeFormat);
    return edit;
}

// Editable, but NoInsert keeps typed text out of the list; the items change only through the
// history load, loadAgents() and the comment update in save().
QComboBox *historyCombo(QWidget *parent, const QString &name)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    return combo;
}

} // namespace

LinePropDialog::LinePropDialog(ChannelTables &tables, SystemSettings &settings,
                               ClientServerPort &clients, QString lineProPath, QString agentsPath,
                               QWidget *parent)
    : QDialog(parent), tables_(tables), settings_(settings), clients_(clients),
      lineProPath_(std::move(lineProPath)), agentsPath_(std::move(agentsPath))
{
    setObjectName(QStringLiteral("LinePropForm"));
    setProperty("languageSection", QStringLiteral("TLinePropForm"));
    setWindowTitle(QStringLiteral("线路属性"));

    auto *form = new QFormLayout;
    auto label = [this](const char *name, const char *text) {
        auto *l = new QLabel(QString::fromUtf8(text), this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    chanNo_ = new QLineEdit(this);
    chanNo_->setObjectName(QStringLiteral("edtChanNo"));
    chanNo_->setReadOnly(true);
    lineName_ = new QLineEdit(this);
    lineName_->setObjectName(QStringLiteral("edtLineName"));
    agentId_ = historyCombo(this, QStringLiteral("cbAgentID"));
    agentName_ = historyCombo(this, QStringLiteral("cbAgentName"));
    comment_ = historyCombo(this, QStringLiteral("cbComment"));
    authCode_ = new QLineEdit(this);
    authCode_->setObjectName(QStringLiteral("edtAuthCode"));
    authCode_->setMaxLength(kMaxAuthCodeLength);
    // Kept as a member, like authCode_, so hideAccessCode() can hide both.
    authLabel_ = label("lblAuthCode", "验证码：");
    form->addRow(label("lblChanNo", "通道号："), chanNo_);
    form->addRow(label("lblLineName", "线路名称："), lineName_);
    form->addRow(label("lblAgentID", "坐席工号："), agentId_);
    form->addRow(label("lblAgentName", "坐席名称："), agentName_);
    form->addRow(label("lblComment", "备注："), comment_);
    form->addRow(authLabel_, authCode_);

    noRecord_ = new QCheckBox(QStringLiteral("禁止对该线路进行录音"), this);
    noRecord_->setObjectName(QStringLiteral("chkForbidRec"));
    noAgc_ = new QCheckBox(QStringLiteral("禁止使用自动增益（AGC）功能"), this);
    noAgc_->setObjectName(QStringLiteral("chkForbidAGC"));
    form->addRow(noRecord_);
    form->addRow(noAgc_);

    startMode_ = new QComboBox(this);
    startMode_->setObjectName(QStringLiteral("cbStartMode"));
    startMode_->addItems({QStringLiteral("系统默认"), QStringLiteral("电压控制"),
                          QStringLiteral("按键控制"), QStringLiteral("声音控制"),
                          QStringLiteral("手动控制"), QStringLiteral("无线座机录音特殊控制方式")});
    form->addRow(label("lblStartMode", "录音启动方式："), startMode_);
    startKeyLabel_ = label("lblStartKey", "开始键：");
    startKey_ = new QLineEdit(this);
    startKey_->setObjectName(QStringLiteral("edtStartKey"));
    startKey_->setMaxLength(kMaxKeyLength);
    // Keys are at most four characters of digits, * and #; the start key also accepts X, the stop
    // key does not.
    startKey_->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9*#X]{0,4}")), startKey_));
    stopKeyLabel_ = label("lblStopKey", "停止键：");
    stopKey_ = new QLineEdit(this);
    stopKey_->setObjectName(QStringLiteral("edtStopKey"));
    stopKey_->setMaxLength(kMaxKeyLength);
    stopKey_->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9*#]{0,4}")), stopKey_));
    form->addRow(startKeyLabel_, startKey_);
    form->addRow(stopKeyLabel_, stopKey_);

    auto *lengths = new QGroupBox(QStringLiteral("录音长度"), this);
    lengths->setObjectName(QStringLiteral("gbRecLength"));
    minLen_ = timeEdit(lengths, QStringLiteral("dtpMinLen"));
    maxLen_ = timeEdit(lengths, QStringLiteral("dtpMaxLen"));
    auto *lengthForm = new QFormLayout(lengths);
    lengthForm->addRow(label("lblMinLen", "最短时间："), minLen_);
    lengthForm->addRow(label("lblMaxLen", "最长时间："), maxLen_);

    auto *sections = new QGroupBox(QStringLiteral("录音时间段设置"), this);
    sections->setObjectName(QStringLiteral("gbTimeSections"));
    auto *grid = new QGridLayout(sections);
    allDay_ = new QCheckBox(QStringLiteral("24小时全时段录音"), sections);
    allDay_->setObjectName(QStringLiteral("chk24Hours"));
    // Row 0 holds the all-day box across all five columns, so section s takes row s + 1.
    grid->addWidget(allDay_, 0, 0, 1, 5);
    for (int s = 0; s < 3; ++s) {
        const QString n = QString::number(s + 1);
        secEnable_[s] = new QCheckBox(QStringLiteral("时段") + n, sections);
        secEnable_[s]->setObjectName(QStringLiteral("chkTimeSec") + n);
        secFrom_[s] = timeEdit(sections, QStringLiteral("dtpFrom") + n);
        secTo_[s] = timeEdit(sections, QStringLiteral("dtpTo") + n);
        auto *from = new QLabel(QStringLiteral("从"), sections);
        from->setObjectName(QStringLiteral("lblFrom") + n);
        auto *to = new QLabel(QStringLiteral("到"), sections);
        to->setObjectName(QStringLiteral("lblTo") + n);
        grid->addWidget(secEnable_[s], s + 1, 0);
        grid->addWidget(from, s + 1, 1);
        grid->addWidget(secFrom_[s], s + 1, 2);
        grid->addWidget(to, s + 1, 3);
        grid->addWidget(secTo_[s], s + 1, 4);
        // Each toggle re-evaluates which section times can be edited.
        connect(secEnable_[s], &QCheckBox::toggled, this, &LinePropDialog::updateSectionControls);
    }
    connect(allDay_, &QCheckBox::toggled, this, &LinePropDialog::updateSectionControls);

    auto *buttons = new QDialogButtonBox(this);
    auto *ok = buttons->addButton(LangText(u"MsgBox.OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setDefault(true);
    auto *cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    // The dialog closes only when save() succeeds; a length error keeps it open with the minimum
    // field focused.
    connect(ok, &QPushButton::clicked, this, [this] {
        if (save())
            accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // A mode change shows the key fields of that mode and reloads their texts from the stored
    // record.
    connect(startMode_, &QComboBox::currentIndexChanged, this, &LinePropDialog::onModeChanged);
    // Picking an agent's ID picks its name and the reverse.
    connect(agentId_, &QComboBox::activated, agentName_, [this](int i) {
        if (i < agentName_->count())
            agentName_->setCurrentIndex(i);
    });
    connect(agentName_, &QComboBox::activated, agentId_, [this](int i) {
        if (i < agentId_->count())
            agentId_->setCurrentIndex(i);
    });

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(lengths);
    layout->addWidget(sections);
    layout->addWidget(buttons);

    // Histories are read once per dialog object, not once per exec; loadAgents() later replaces
    // the two agent lists whenever the agents file exists.
    QComboBox *combos[3] = {agentId_, agentName_, comment_};
    for (int i = 0; i < 3; ++i) {
        const QString section = QString::fromLatin1(kHistorySections[i]);
        combos[i]->addItems(settings_.readList(section, QStringLiteral("TotalHistoryNum"),
                                               QStringLiteral("History%1")));
    }
    applyLastingWindowLanguage(this);
}

int LinePropDialog::exec()
{
    // Loading first makes every run show the current channel's stored values.
    load();
    return QDialog::exec();
}

void LinePropDialog::load()
{
    // Cleared so that a cancelled run reports false through okFlag().
    ok_ = false;
    // Default lengths of 3 seconds and 3 hours, which remain only when the channel is not valid.
    minLen_->setTime(timeOf(QStringLiteral("00:00:03")));
    maxLen_->setTime(timeOf(QStringLiteral("03:00:00")));
    // Channels are shown 1-based, so channel 0 appears as 1.
    chanNo_->setText(u' ' + QString::number(channel_ + 1));
    if (tables_.validChannel(channel_)) {
        const ALineProInfo &p = tables_.chans[static_cast<size_t>(channel_)].LinePro;
        lineName_->setText(p.LineName);
        agentId_->setEditText(p.AgentID);
        agentName_->setEditText(p.AgentName);
        comment_->setEditText(p.Comment);
        authCode_->setText(p.AuthCode);
        noRecord_->setChecked(!p.RecordEnable);
        noAgc_->setChecked(!p.AGCEnable);
        // Stored modes -1 .. 4 map to indices 0 .. 5, and any other value falls back to index 0;
        // for example, RecordStartMode 1 gives index 2, the key mode.
        const int index = p.RecordStartMode + 1;
        // Signals are blocked so the mode handler does not run against half-loaded fields. It is
        // called explicitly below instead, which also covers an index that did not change and so
        // would emit nothing.
        startMode_->blockSignals(true);
        startMode_->setCurrentIndex(index >= 0 && index < startMode_->count() ? index : 0);
        startMode_->blockSignals(false);
        minLen_->setTime(timeOf(p.MinRecfileLen));
        maxLen_->setTime(timeOf(p.MaxRecfileLen));
        allDay_->setChecked(p.AllDayEnable);
        const bool enables[3] = {p.TimeSec1Enable, p.TimeSec2Enable, p.TimeSec3Enable};
        const QString froms[3] = {p.TimeSec1From, p.TimeSec2From, p.TimeSec3From};
        const QString tos[3] = {p.TimeSec1To, p.TimeSec2To, p.TimeSec3To};
        for (int s = 0; s < 3; ++s) {
            secEnable_[s]->setChecked(enables[s]);
            secFrom_[s]->setTime(timeOf(froms[s]));
            secTo_[s]->setTime(timeOf(tos[s]));
        }
    }
    onModeChanged(startMode_->currentIndex());
    updateSectionControls();
    // Runs after the agent texts are set, because it keeps the current edit texts across its
    // clear().
    loadAgents();
    lineName_->setFocus();
}

void LinePropDialog::loadAgents()
{
    // Without the agents file, the lists keep whatever they already hold, such as the history
    // items.
    if (!QFileInfo(agentsPath_).isFile())
        return;
    // clear() also empties the edit text, so both texts are saved here and restored at the end.
    const QString id = agentId_->currentText();
    const QString name = agentName_->currentText();
    agentId_->clear();
    agentName_->clear();
    // An unreadable file leaves the lists empty, without a message.
    if (const auto agents = readAgents(agentsPath_)) {
        for (const AgentEntry &agent : *agents) {
            agentId_->addItem(agent.AgentID);
            agentName_->addItem(agent.AgentName);
        }
    }
    agentId_->setEditText(id);
    agentName_->setEditText(name);
}

void LinePropDialog::onModeChanged(int index)
{
    // A copy of the stored record, or a default one for an invalid channel, in which case the key
    // fields come out empty. Because the keys are reloaded on every mode change, keys typed before
    // switching away and back are lost.
    const ALineProInfo stored = tables_.validChannel(channel_)
                                    ? tables_.chans[static_cast<size_t>(channel_)].LinePro
                                    : ALineProInfo{};
    const bool key = index == kModeKey;
    const bool desk = index == kModeWirelessDesk;
    startKeyLabel_->setVisible(key);
    startKey_->setVisible(key);
    // The stop key field serves both modes: in key mode it edits RecStopKey, in the wireless desk
    // mode WPRecStopKey.
    stopKeyLabel_->setVisible(key || desk);
    stopKey_->setVisible(key || desk);
    if (key) {
        startKey_->setText(stored.RecStartKey);
        stopKey_->setText(stored.RecStopKey);
    } else if (desk) {
        stopKey_->setText(stored.WPRecStopKey);
    }
}

// All-day disables the three section boxes, and a section's times are editable only when all-day
// is off and that section is checked. The checked states themselves are kept and saved as they
// are.
void LinePropDialog::updateSectionControls()
{
    const bool allDay = allDay_->isChecked();
    for (int s = 0; s < 3; ++s) {
        secEnable_[s]->setEnabled(!allDay);
        const bool on = !allDay && secEnable_[s]->isChecked();
        secFrom_[s]->setEnabled(on);
        secTo_[s]->setEnabled(on);
    }
}

bool LinePropDialog::save()
{
    // The maximum must be strictly later than the minimum, so equal lengths such as 00:00:03 and
    // 00:00:03 are rejected.
    if (maxLen_->time() <= minLen_->time()) {
        showMessage(this, LangText(u"MsgBox.Error"), LangText(u"Log.LengthInvalid"),
                    MessageKind::Error);
        minLen_->setFocus();
        return false;
    }
    // Restored at the end, and no return lies between, so the cursor is always restored once it
    // has been set.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const int mode = startMode_->currentIndex();
    const QString code = authCode_->text().trimmed();
    // Compared with the record before the record is updated below, so the code goes to the clients
    // only when it actually changed.
    if (tables_.validChannel(channel_) &&
        code != tables_.chans[static_cast<size_t>(channel_)].LinePro.AuthCode)
        clients_.setAuthCode(channel_, code);

    // Sections are 1-based, so channel 0 writes the section Line1.
    const QString section = QStringLiteral("Line%1").arg(channel_ + 1);
    // Loading first keeps all other sections and keys; keys of the modes not chosen are not
    // written, so their old values remain.
    QtIni ini(lineProPath_);
    ini.load();
    ini.setText(section, QStringLiteral("LineName"), lineName_->text().trimmed());
    ini.setText(section, QStringLiteral("AgentID"), agentId_->currentText().trimmed());
    ini.setText(section, QStringLiteral("AgentName"), agentName_->currentText().trimmed());
    ini.setText(section, QStringLiteral("Comment"), comment_->currentText().trimmed());
    ini.setText(section, QStringLiteral("AuthCode"), code);
    ini.setInt(section, QStringLiteral("RecordStartMode"), mode - 1);
    if (mode == kModeKey) {
        ini.setText(section, QStringLiteral("RecStartKey"), startKey_->text());
        ini.setText(section, QStringLiteral("RecStopKey"), stopKey_->text());
    } else if (mode == kModeWirelessDesk) {
        ini.setText(section, QStringLiteral("WPRecStopKey"), stopKey_->text());
    }
    ini.setBool(section, QStringLiteral("CallerIDNotifyEnable"), false);
    ini.setBool(section, QStringLiteral("RecordEnable"), !noRecord_->isChecked());
    ini.setBool(section, QStringLiteral("AGCEnable"), !noAgc_->isChecked());
    ini.setText(section, QStringLiteral("MinRecfileLen"), textOf(minLen_));
    ini.setText(section, QStringLiteral("MaxRecfileLen"), textOf(maxLen_));
    ini.setBool(section, QStringLiteral("24hoursEnable"), allDay_->isChecked());
    for (int s = 0; s < 3; ++s) {
        const QString n = QString::number(s + 1);
        ini.setBool(section, QStringLiteral("TimeSec") + n + QStringLiteral("Enable"),
                    secEnable_[s]->isChecked());
        ini.setText(section, QStringLiteral("TimeSec") + n + QStringLiteral("From"),
                    textOf(secFrom_[s]));
        ini.setText(section, QStringLiteral("TimeSec") + n + QStringLiteral("To"),
                    textOf(secTo_[s]));
    }
    // A failed write is only logged: the record is still updated and save() still returns true.
    if (!ini.save())
        WriteLog(QStringLiteral("Cannot write ") + lineProPath_, LogError);

    if (tables_.validChannel(channel_)) {
        // The record changes under chanLock, so code that reads it under the same lock sees it
        // either wholly before or wholly after the change.
        std::lock_guard lock(tables_.chanLock);
        ALineProInfo &p = tables_.chans[static_cast<size_t>(channel_)].LinePro;
        p.LineName = lineName_->text().trimmed();
        p.AgentID = agentId_->currentText().trimmed();
        p.AgentName = agentName_->currentText().trimmed();
        p.Comment = comment_->currentText().trimmed();
        p.AuthCode = code;
        p.RecordStartMode = mode - 1;
        if (mode == kModeKey) {
            p.RecStartKey = startKey_->text();
            p.RecStopKey = stopKey_->text();
        } else if (mode == kModeWirelessDesk) {
            p.WPRecStopKey = stopKey_->text();
        }
        p.CallerIDNotifyEnable = false;
        p.RecordEnable = !noRecord_->isChecked();
        p.AGCEnable = !noAgc_->isChecked();
        p.MinRecfileLen = textOf(minLen_);
        p.MaxRecfileLen = textOf(maxLen_);
        // Derived from the new maximum text so the two fields stay in step.
        p.MaxRecSeconds = MaxRecSecondsOf(p.MaxRecfileLen);
        p.AllDayEnable = allDay_->isChecked();
        p.TimeSec1Enable = secEnable_[0]->isChecked();
        p.TimeSec1From = textOf(secFrom_[0]);
        p.TimeSec1To = textOf(secTo_[0]);
        p.TimeSec2Enable = secEnable_[1]->isChecked();
        p.TimeSec2From = textOf(secFrom_[1]);
        p.TimeSec2To = textOf(secTo_[1]);
        p.TimeSec3Enable = secEnable_[2]->isChecked();
        p.TimeSec3From = textOf(secFrom_[2]);
        p.TimeSec3To = textOf(secTo_[2]);
        // Called last, once RecordStartMode holds the new value, together with the system's
        // RecControlMode.
        tables_.applyEffectiveStartMode(channel_, settings_.values.RecControlMode);
    }

    // The comment moves to the front of its history, newest first and without duplicates. An exact
    // match is removed before the insert, and a new text in a full list of 30 first drops item 29,
    // so the list stays at 30. An empty comment leaves the list alone.
    const QString text = comment_->currentText().trimmed();
    if (!text.isEmpty()) {
        const int at = comment_->findText(text);
        if (at >= 0)
            comment_->removeItem(at);
        else if (comment_->count() >= kMaxCommentHistory)
            comment_->removeItem(kMaxCommentHistory - 1);
        comment_->insertItem(0, text);
        comment_->setCurrentIndex(0);
    }
    QGuiApplication::restoreOverrideCursor();
    // Set after every successful save, even one that changed no list.
    historyChanged_ = true;
    ok_ = true;
    return true;
}

QString LinePropDialog::lineName() const
{
    return lineName_->text();
}

// Items in list order, with the newest comment first.
QStringList LinePropDialog::commentHistory() const
{
    QStringList items;
    for (int i = 0; i < comment_->count(); ++i)
        items << comment_->itemText(i);
    return items;
}

// Writes each combo's current items; when loadAgents() has replaced the agent lists, those agent
// entries are what the two agent sections receive.
void LinePropDialog::saveHistories()
{
    if (!historyChanged_)
        return;
    const QComboBox *combos[3] = {agentId_, agentName_, comment_};
    for (int i = 0; i < 3; ++i) {
        QStringList items;
        for (int k = 0; k < combos[i]->count(); ++k)
            items << combos[i]->itemText(k);
        settings_.writeList(QString::fromLatin1(kHistorySections[i]),
                            QStringLiteral("TotalHistoryNum"), QStringLiteral("History%1"), items);
    }
}

// Only hides the controls: save() still writes authCode_'s text, which load() filled from the
// record.
void LinePropDialog::hideAccessCode()
{
    authLabel_->hide();
    authCode_->hide();
}

} // namespace ls
