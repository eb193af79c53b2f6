/*
 * Builds the search options panel and turns its widgets into a SearchQuery. The options sit in a
 * scroll area, while the search button sits below it in the outer layout so that it stays visible;
 * the date presets fill and lock the four date and time pickers, and "custom time" unlocks them.
 * The list at the bottom holds either channel numbers or line names with check boxes, refilled
 * through fillList from the configured channel count and the call log at callLogPath_.
 * applyLanguage refreshes the width, accessible names, preset caption and list texts after a
 * language change, and searchRequested is emitted by the button or by Enter in an option field.
 */
#include "search/search_panel.h"

#include "shell/gui_texts.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace ls {

namespace {

// Upper limit of every number option's spin box; the lower limit is 0.
constexpr int kMaxNumberOption = 36000;

struct PresetItem {
    const char *caption;
    DatePreset preset;
    const char *name;
};
// The preset menu in display order; name is each action's object name, which presetName and
// refreshPresetCaption use to find the action again.
constexpr PresetItem kPresets[] = {
    {"今天", DatePreset::Today, "menuToday"},
    {"昨天", DatePreset::Yesterday, "menuYesterday"},
    {"这星期", DatePreset::ThisWeek, "menuThisWeek"},
    {"上星期", DatePreset::LastWeek, "menuLastWeek"},
    {"这个月", DatePreset::ThisMonth, "menuThisMonth"},
    {"上个月", DatePreset::LastMonth, "menuLastMonth"},
    {"这季度", DatePreset::ThisQuarter, "menuThisQuarter"},
    {"上季度", DatePreset::LastQuarter, "menuLastQuarter"},
    {"今年", DatePreset::ThisYear, "menuThisYear"},
    {"去年", DatePreset::LastYear, "menuLastYear"},
};
const char kCustomTimeName[] = "menuCustomTime";

// Any preset not in the table maps to the custom-time entry's name.
const char *presetName(DatePreset preset)
{
    for (const PresetItem &item : kPresets) {
        if (item.preset == preset)
            return item.name;
    }
    return kCustomTimeName;
}

QLabel *namedLabel(const char *name, const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

// The option fields are named for screen readers by the caption beside them
// (their "namedBy" property), in the language now shown.
void nameFields(QWidget *panel)
{
    // Each field whose "namedBy" property holds a caption object gets that caption's text, with
    // the '&' shortcut markers removed, as its accessible name.
    for (QWidget *field : panel->findChildren<QWidget *>()) {
        const auto *caption = field->property("namedBy").value<QObject *>();
        if (caption != nullptr)
            field->setAccessibleName(caption->property("text").toString().remove(u'&'));
    }
}

// Enter that a focused option field leaves unused searches. Buttons keep it.
class SearchOnEnter : public QObject {
public:
    SearchOnEnter(SearchPanel *panel, QObject *parent) : QObject(parent), panel_(panel) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const int key = static_cast<QKeyEvent *>(event)->key();
        const QWidget *focus = QApplication::focusWidget();
        // Only Return or Enter counts, and only while the focus is inside this panel and on a line
        // edit, check box, spin box or list view. A spin box's inner editor is matched through its
        // parent, and buttons are left out so Enter still presses them.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && focus != nullptr &&
            panel_->isAncestorOf(focus) &&
            (qobject_cast<const QLineEdit *>(focus) || qobject_cast<const QCheckBox *>(focus) ||
             qobject_cast<const QAbstractSpinBox *>(focus) ||
             qobject_cast<const QAbstractSpinBox *>(focus->parentWidget()) ||
             qobject_cast<const QAbstractItemView *>(focus))) {
            // Accepted and filtered out so no other widget also acts on the same key press.
            event->accept();
            Q_EMIT panel_->searchRequested();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    SearchPanel *panel_;
};

} // namespace

SearchPanel::SearchPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pnlSearchParams"));
    // The options scroll when the panel is short, so the extra ones can be scrolled to.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("sbSearchParams"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll_);
    auto *content = new QWidget(scroll_);
    auto *layout = new QVBoxLayout(content);

    auto *header = new QHBoxLayout;
    header->addWidget(namedLabel("lblSearchParams", QStringLiteral("查询参数"), content));
    header->addStretch();
    auto *close = new QToolButton(content);
    close->setObjectName(QStringLiteral("btnCloseParams"));
    close->setText(QStringLiteral("×"));
    close->setAccessibleName(windowText("Msg.CloseSearchParams", QStringLiteral("关闭查询参数")));
    connect(close, &QToolButton::clicked, this, &SearchPanel::closeRequested);
    header->addWidget(close);
    layout->addLayout(header);

    // The date group: a preset menu button over two From and To rows, each a date picker and a
    // time picker.
    auto *dates = new QGroupBox(QStringLiteral("日期和时间"), content);
    dates->setObjectName(QStringLiteral("gbDateTime"));
    auto *dateForm = new QFormLayout(dates);
    presetButton_ = new QToolButton(dates);
    presetButton_->setObjectName(QStringLiteral("btnDatePreset"));
    presetButton_->setText(QStringLiteral("选择日期和时间"));
    presetButton_->setPopupMode(QToolButton::InstantPopup);
    auto *presetMenu = new QMenu(presetButton_);
    for (const PresetItem &item : kPresets) {
        const DatePreset preset = item.preset;
        presetMenu
            ->addAction(QString::fromUtf8(item.caption), this,
                        [this, preset] { applyPreset(preset); })
            ->setObjectName(QString::fromLatin1(item.name));
    }
    presetMenu->addSeparator();
    presetMenu->addAction(QStringLiteral("自定义时间"), this, &SearchPanel::chooseCustomTime)
        ->setObjectName(QString::fromLatin1(kCustomTimeName));
    presetButton_->setMenu(presetMenu);
    dateForm->addRow(presetButton_);
    // Both makers create their editors inside the date group; the date pickers open a calendar
    // popup.
    const auto makeDate = [&](const char *name) {
        auto *edit = new QDateEdit(dates);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        edit->setCalendarPopup(true);
        return edit;
    };
    const auto makeTime = [&](const char *name) {
        auto *edit = new QTimeEdit(dates);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        return edit;
    };
    fromDate_ = makeDate("dtpFromDate");
    fromTime_ = makeTime("dtpFromTime");
    toDate_ = makeDate("dtpToDate");
    toTime_ = makeTime("dtpToTime");
    auto *fromRow = new QHBoxLayout;
    fromRow->addWidget(fromDate_);
    fromRow->addWidget(fromTime_);
    auto *toRow = new QHBoxLayout;
    toRow->addWidget(toDate_);
    toRow->addWidget(toTime_);
    QLabel *fromLabel = namedLabel("lblFrom", QStringLiteral("从"), dates);
    QLabel *toLabel = namedLabel("lblTo", QStringLiteral("到"), dates);
    // Both pickers of a row are named by the row's caption when nameFields runs.
    for (QWidget *edit : {static_cast<QWidget *>(fromDate_), static_cast<QWidget *>(fromTime_)})
        edit->setProperty("namedBy", QVariant::fromValue<QObject *>(fromLabel));
    for (QWidget *edit : {static_cast<QWidget *>(toDate_), static_cast<QWidget *>(toTime_)})
        edit->setProperty("namedBy", QVariant::fromValue<QObject *>(toLabel));
    dateForm->addRow(fromLabel, fromRow);
    dateForm->addRow(toLabel, toRow);
    layout->addWidget(dates);

    auto *options = new QGroupBox(QStringLiteral("查询条件"), content);
    options->setObjectName(QStringLiteral("gbConditions"));
    auto *form = new QFormLayout(options);
    caller_ = addTextOption(form, "chkCallerID", QStringLiteral("根据来电号码查询"));
    dialed_ = addTextOption(form, "chkDialed", QStringLiteral("根据拨出号码查询"));
    agent_ = addTextOption(form, "chkAgent", QStringLiteral("根据座席查询"));
    sequence_ = addTextOption(form, "chkSeqID", QStringLiteral("根据呼叫序号查询"));
    note_ = addTextOption(form, "chkNote", QStringLiteral("根据备注查询"));
    auto *directions = new QHBoxLayout;
    inbound_ = new QCheckBox(QStringLiteral("呼入"), options);
    outbound_ = new QCheckBox(QStringLiteral("呼出"), options);
    missed_ = new QCheckBox(QStringLiteral("未接"), options);
    inbound_->setObjectName(QStringLiteral("chkInbound"));
    outbound_->setObjectName(QStringLiteral("chkOutbound"));
    missed_->setObjectName(QStringLiteral("chkMissed"));
    directions->addWidget(inbound_);
    directions->addWidget(outbound_);
    directions->addWidget(missed_);
    // The caption over its boxes: three captions beside it would widen the panel.
    form->addRow(namedLabel("lblDirection", QStringLiteral("方向"), options));
    form->addRow(directions);
    longer_ = addNumberOption(form, "chkLonger", QStringLiteral("录音长度大于(秒)"));
    shorter_ = addNumberOption(form, "chkShorter", QStringLiteral("录音长度小于(秒)"));
    layout->addWidget(options);

    moreButton_ = new QPushButton(QStringLiteral("更多查询选项"), content);
    moreButton_->setObjectName(QStringLiteral("btnMoreOptions"));
    moreButton_->setCheckable(true);
    layout->addWidget(moreButton_);
    // The extra ring options start hidden; showMoreOptions shows them and clears their boxes when
    // they are hidden again.
    moreOptions_ = new QWidget(content);
    auto *moreForm = new QFormLayout(moreOptions_);
    ringsAtLeast_ = addNumberOption(moreForm, "chkRingsAtLeast", QStringLiteral("振铃次数大等于"));
    ringsAtMost_ = addNumberOption(moreForm, "chkRingsAtMost", QStringLiteral("振铃次数小等于"));
    moreOptions_->setVisible(false);
    layout->addWidget(moreOptions_);
    connect(moreButton_, &QPushButton::toggled, this, &SearchPanel::showMoreOptions);

    auto *listHeader = new QHBoxLayout;
    listLabel_ = new QLabel(content);
    listHeader->addWidget(listLabel_);
    listHeader->addStretch();
    modeButton_ = new QToolButton(content);
    modeButton_->setObjectName(QStringLiteral("btnListMode"));
    modeButton_->setText(QStringLiteral("⇄"));
    connect(modeButton_, &QToolButton::clicked, this, &SearchPanel::switchListMode);
    refreshButton_ = new QToolButton(content);
    refreshButton_->setObjectName(QStringLiteral("btnRefreshList"));
    refreshButton_->setText(QStringLiteral("↻"));
    connect(refreshButton_, &QToolButton::clicked, this, &SearchPanel::refreshList);
    listHeader->addWidget(modeButton_);
    listHeader->addWidget(refreshButton_);
    layout->addLayout(listHeader);
    // The checkable list of channels or line names, with check-all and uncheck-all on its context
    // menu.
    list_ = new QListWidget(content);
    list_->setObjectName(QStringLiteral("lstChannels"));
    list_->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *checkAll = new QAction(QStringLiteral("全部选中"), list_);
    auto *uncheckAll = new QAction(QStringLiteral("取消所有的选择"), list_);
    checkAll->setObjectName(QStringLiteral("menuCheckAll"));
    uncheckAll->setObjectName(QStringLiteral("menuUncheckAll"));
    connect(checkAll, &QAction::triggered, this, [this] { setAllChecked(true); });
    connect(uncheckAll, &QAction::triggered, this, [this] { setAllChecked(false); });
    list_->addAction(checkAll);
    list_->addAction(uncheckAll);
    layout->addWidget(list_, 1);

    // "查询" stays in view under the options, however short the panel.
    auto *search = new QPushButton(QStringLiteral("查询"), this);
    search->setObjectName(QStringLiteral("btnQuery"));
    // Default button of the panel, so Enter outside the option fields also reaches it.
    search->setDefault(true);
    connect(search, &QPushButton::clicked, this, &SearchPanel::searchRequested);
    auto *searchRow = new QHBoxLayout;
    const QMargins margins = layout->contentsMargins();
    searchRow->setContentsMargins(margins.left(), 0, margins.right(), margins.bottom());
    searchRow->addWidget(search);
    outer->addLayout(searchRow);

    // Enter in an option field searches (the field takes its typed value first).
    content->installEventFilter(new SearchOnEnter(this, content));

    // The content is placed in the scroll area before fitWidth, which measures it through
    // scroll_->widget().
    scroll_->setWidget(content);
    fitWidth();
    // The panel starts on today's whole day with the pickers locked, and nameFields runs last,
    // after every "namedBy" property is set.
    applyPreset(DatePreset::Today);
    updateListTexts();
    nameFields(this);
}

// The field starts disabled and follows its check box, so its text can only be typed while the
// option is on.
SearchPanel::TextOption SearchPanel::addTextOption(QFormLayout *form, const char *name,
                                                   const QString &caption)
{
    auto *box = new QCheckBox(caption, form->parentWidget());
    box->setObjectName(QString::fromLatin1(name));
    auto *edit = new QLineEdit(form->parentWidget());
    edit->setProperty("namedBy", QVariant::fromValue<QObject *>(box));
    edit->setEnabled(false);
    connect(box, &QCheckBox::toggled, edit, &QLineEdit::setEnabled);
    // The box and its field on one line, like the number options: all the
    // options then show at once in a window of ordinary height.
    form->addRow(box, edit);
    return {box, edit};
}

SearchPanel::NumberOption SearchPanel::addNumberOption(QFormLayout *form, const char *name,
                                                       const QString &caption)
{
    auto *box = new QCheckBox(caption, form->parentWidget());
    box->setObjectName(QString::fromLatin1(name));
    auto *spin = new QSpinBox(form->parentWidget());
    // Values outside 0..kMaxNumberOption cannot be entered.
    spin->setRange(0, kMaxNumberOption);
    spin->setProperty("namedBy", QVariant::fromValue<QObject *>(box));
    spin->setEnabled(false);
    connect(box, &QCheckBox::toggled, spin, &QSpinBox::setEnabled);
    form->addRow(box, spin);
    return {box, spin};
}

// presetRange gives the first and last day; the times 00:00:00 and 23:59:59 make the range cover
// those whole days. The pickers are then locked until "custom time" is chosen.
void SearchPanel::applyPreset(DatePreset preset, QDate today)
{
    const auto [from, to] = presetRange(preset, today);
    fromDate_->setDate(from);
    toDate_->setDate(to);
    fromTime_->setTime(QTime(0, 0, 0));
    toTime_->setTime(QTime(23, 59, 59));
    showPresetCaption(presetName(preset));
    for (QWidget *w : std::initializer_list<QWidget *>{fromDate_, fromTime_, toDate_, toTime_})
        w->setEnabled(false);
}

// Keeps the current dates and times and only unlocks the pickers for editing.
void SearchPanel::chooseCustomTime()
{
    showPresetCaption(kCustomTimeName);
    for (QWidget *w : std::initializer_list<QWidget *>{fromDate_, fromTime_, toDate_, toTime_})
        w->setEnabled(true);
}

// The four pickers are always enabled or disabled together, so the first one stands for all of
// them.
bool SearchPanel::pickersEnabled() const
{
    return fromDate_->isEnabled();
}

// Works both from the button's toggle and from a direct call: the button's check state is brought
// in line only when it differs.
void SearchPanel::showMoreOptions(bool shown)
{
    moreOptions_->setVisible(shown);
    if (moreButton_->isChecked() != shown)
        moreButton_->setChecked(shown);
    // Hiding unchecks the ring options, so options that are out of sight never narrow the search.
    if (!shown) {
        ringsAtLeast_.box->setChecked(false);
        ringsAtMost_.box->setChecked(false);
        return;
    }
    // Once the layout has made room for them.
    QTimer::singleShot(0, this, [this] {
        if (moreOptions_->isVisible())
            scroll_->ensureWidgetVisible(moreOptions_);
    });
}

// Dates and times go out as yyyy-MM-dd and HH:mm:ss text. An unchecked option gives nullopt; a
// checked text option gives its trimmed text, which can be empty. listItems carries every entry in
// the list and checkedItems only the checked ones.
SearchQuery SearchPanel::query() const
{
    SearchQuery q;
    q.fromDate = fromDate_->date().toString(QStringLiteral("yyyy-MM-dd"));
    q.fromTime = fromTime_->time().toString(QStringLiteral("HH:mm:ss"));
    q.toDate = toDate_->date().toString(QStringLiteral("yyyy-MM-dd"));
    q.toTime = toTime_->time().toString(QStringLiteral("HH:mm:ss"));
    const auto text = [](const TextOption &o) -> std::optional<QString> {
        if (!o.box->isChecked())
            return std::nullopt;
        return o.edit->text().trimmed();
    };
    const auto number = [](const NumberOption &o) -> std::optional<int> {
        if (!o.box->isChecked())
            return std::nullopt;
        return o.spin->value();
    };
    q.callerId = text(caller_);
    q.dialed = text(dialed_);
    q.agentName = text(agent_);
    q.seqId = text(sequence_);
    q.note = text(note_);
    q.inbound = inbound_->isChecked();
    q.outbound = outbound_->isChecked();
    q.missed = missed_->isChecked();
    q.longerThanSeconds = number(longer_);
    q.shorterThanSeconds = number(shorter_);
    q.ringsAtLeast = number(ringsAtLeast_);
    q.ringsAtMost = number(ringsAtMost_);
    q.listMode = mode_;
    for (int i = 0; i < list_->count(); ++i) {
        const QListWidgetItem *item = list_->item(i);
        q.listItems << item->text();
        if (item->checkState() == Qt::Checked)
            q.checkedItems << item->text();
    }
    return q;
}

// Channel mode with a configured channel count builds its list from the count alone; line-name
// mode, or no configured channels, reads the call log.
void SearchPanel::switchListMode()
{
    mode_ = mode_ == SearchQuery::ListMode::Channel ? SearchQuery::ListMode::LineName
                                                    : SearchQuery::ListMode::Channel;
    // Channel mode with configured channels needs no look into the call log.
    fillList(mode_ == SearchQuery::ListMode::LineName || channelCount_ == 0);
    updateListTexts();
}

void SearchPanel::refreshList()
{
    fillList(true);
}

// The action's object name is kept on the button, so refreshPresetCaption can copy the caption
// again after the menu's texts change.
void SearchPanel::showPresetCaption(const char *actionName)
{
    // The button shows the chosen entry's caption, in the language of the menu.
    presetButton_->setProperty("chosenPreset", QString::fromLatin1(actionName));
    refreshPresetCaption();
}

// Nothing happens before a preset is chosen, or when no menu action has the stored name.
void SearchPanel::refreshPresetCaption()
{
    const QString chosen = presetButton_->property("chosenPreset").toString();
    if (chosen.isEmpty())
        return;
    if (auto *action = presetButton_->menu()->findChild<QAction *>(chosen))
        presetButton_->setText(action->text());
}

// The content's minimum width plus a vertical scroll bar's width, so the options never need
// horizontal scrolling when the bar appears.
void SearchPanel::fitWidth()
{
    scroll_->setMinimumWidth(scroll_->widget()->minimumSizeHint().width() +
                             scroll_->verticalScrollBar()->sizeHint().width());
}

void SearchPanel::applyLanguage()
{
    fitWidth();
    nameFields(this);
    refreshPresetCaption();
    updateListTexts();
    fillList(mode_ == SearchQuery::ListMode::LineName || channelCount_ == 0);
}

// A negative count is taken as 0; the list refills only in channel mode, and reads the call log
// only when no channels are configured.
void SearchPanel::setChannelCount(int channelCount)
{
    channelCount_ = std::max(channelCount, 0);
    if (mode_ == SearchQuery::ListMode::Channel)
        fillList(channelCount_ == 0);
}

// With a call log path set and the file missing, a read returns early and leaves the list as it
// is. Channel mode lists 1..channelCount_, then with a read adds the log's other channels: a count
// of 4 and a log with channels 2 and 7 give 1, 2, 3, 4, 7. Line-name mode lists the log's distinct
// names and ignores readFile. A failed lookup counts as no entries.
void SearchPanel::fillList(bool readFile)
{
    if (readFile && !callLogPath_.isEmpty() && !QFile::exists(callLogPath_))
        return; // the list keeps its items
    QStringList items;
    if (mode_ == SearchQuery::ListMode::Channel) {
        for (int chan = 1; chan <= channelCount_; ++chan)
            items << QString::number(chan);
        if (readFile && !callLogPath_.isEmpty()) {
            for (const int chan : distinctChannels(callLogPath_).value_or(std::vector<int>{})) {
                if (!items.contains(QString::number(chan)))
                    items << QString::number(chan);
            }
        }
    } else if (!callLogPath_.isEmpty()) {
        for (const QString &name : distinctLineNames(callLogPath_).value_or(QStringList{})) {
            if (!items.contains(name))
                items << name;
        }
    }
    // A refill drops the earlier check marks: every new item starts checked.
    list_->clear();
    for (const QString &text : items) {
        auto *item = new QListWidgetItem(text, list_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
}

void SearchPanel::setAllChecked(bool checked)
{
    for (int i = 0; i < list_->count(); ++i)
        list_->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

// The list, mode button and refresh button take their accessible names from the label and tooltips
// just set, so screen readers follow the mode and the language.
void SearchPanel::updateListTexts()
{
    const bool channels = mode_ == SearchQuery::ListMode::Channel;
    listLabel_->setText(channels
                            ? windowText("Msg.SelChannel", QStringLiteral("通道号："))
                            : windowText("Msg.SelLineDescription", QStringLiteral("线路名称：")));
    modeButton_->setToolTip(
        channels ? windowText("Msg.ViewAsLineDescription", QStringLiteral("切换成 '线路名称'"))
                 : windowText("Msg.ViewAsChannel", QStringLiteral("切换成 '通道号'")));
    refreshButton_->setToolTip(
        channels ? windowText("Msg.RefreshChannel", QStringLiteral("刷新通道号信息"))
                 : windowText("Msg.RefreshLineDescription", QStringLiteral("刷新线路名称信息")));
    list_->setAccessibleName(listLabel_->text());
    modeButton_->setAccessibleName(modeButton_->toolTip());
    refreshButton_->setAccessibleName(refreshButton_->toolTip());
}

} // namespace ls
