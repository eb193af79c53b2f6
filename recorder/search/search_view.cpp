/*
 * Runs the call-record search view: a splitter holds the SearchPanel on the left and, on the
 * right, a toolbar, the results table, the play panel and a status label. A search goes from the
 * panel's query through runSearch into model_, with the total counted on countPool_ and shown when
 * it arrives. Selection changes drive updateSelectionActions. Playing loads the first selected
 * row's recording into player_, scans its waveform peaks on peaksPool_, and follows the player
 * through stateChanged and a position timer. Record commands are handed to RecordActions, built
 * over store_, model_, prompts_ and player_, so it must be rebuilt whenever prompts_ changes.
 */
#include "search/search_view.h"

#include "config/language_table.h"
#include "config/system_settings.h"
#include "dialogs/message_dialogs.h"
#include "dialogs/progress_dialog.h"
#include "dialogs/sound_mixer.h"
#include "search/column_chooser.h"
#include "search/record_actions.h"
#include "search/record_property_dialog.h"
#include "search/recording_decoder.h"
#include "search/recording_player.h"
#include "search/search_panel.h"
#include "search/waveform_strip.h"
#include "shell/file_commands.h"
#include "shell/gui_icons.h"
#include "shell/gui_texts.h"
#include "store/call_log_search.h"
#include "store/store_settings.h"
#include "store/store_texts.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QProxyStyle>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QSplitter>
#include <QTableView>
#include <QThreadPool>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <thread>

namespace ls {

namespace {

// Interval of positionTimer_, which runs only while the player is playing; 50 ms gives 20 bar and
// label refreshes a second.
constexpr int kPositionRefreshMs = 50;
// Distance rewind and fastForward move the player, clamped to 0 and to the recording's duration.
constexpr int64_t kSkipMs = 2500;
// Speed-bar position for normal speed: the player's rate is position / 10.0, so 10 gives 1.0, and
// the bar's range of 5 to 15 gives 0.5 to 1.5.
constexpr int kSpeedNormal = 10;
// Number of peak values asked of recordingPeaks for one waveform strip, whatever the recording's
// length.
constexpr int kPeakBuckets = 2000;
// The position bar counts milliseconds, so an arrow key moves it one second and Page Up or Page
// Down moves it ten.
constexpr int kPositionKeyStepMs = 1000;
constexpr int kPositionPageStepMs = 10000;

// A left click on a slider puts it at the clicked point (and starts a drag
// there) instead of paging towards it.
class JumpToClickStyle : public QProxyStyle {
public:
    // Answers only the absolute-set hint, with the left button, so a left click moves the slider
    // straight to the clicked point.
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == QStyle::SH_Slider_AbsoluteSetButtons)
            return Qt::LeftButton;
        // Every other hint keeps the base style's answer.
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Formats milliseconds as zero-padded HH:MM:SS, with the hours wrapping at a day: 3723500 ms gives
// 3723 s and "01:02:03", while 90000000 ms gives 90000 s, 90000 % 86400 = 3600, and "01:00:00".
QString hhnnss(int64_t ms)
{
    // Integer division drops the milliseconds, so 1999 ms shows as one second.
    const int64_t seconds = ms / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds % 86400 / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds % 3600 / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// The dialogs of the record actions.
class DialogPrompts : public ActionPrompts {
public:
    // Every dialog is parented to the given widget, which this object does not own; SearchView
    // creates it with itself as that parent.
    explicit DialogPrompts(QWidget *parent) : parent_(parent) {}
    // The plain message and the yes/no question go to the shared dialog helpers with the same
    // parent.
    void message(const QString &caption, const QString &text, MessageKind kind) override
    {
        showMessage(parent_, caption, text, kind);
    }
    bool confirm(const QString &text) override { return askConfirmation(parent_, text); }
    OverwriteAnswer confirmOverwrite(const QString &text) override
    {
        return askOverwrite(parent_, text);
    }
    // Returns the first selected file, or an empty string when the operator cancels or selects
    // nothing.
    QString saveFileName(const QString &suggestedName, const QString &filter,
                         const QString &defaultSuffix) override
    {
        QFileDialog dialog(parent_);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilter(qtFileFilter(filter));
        dialog.setDefaultSuffix(defaultSuffix);
        // A name typed without an extension takes the chosen type's, as "*.txt" gives "txt".
        QObject::connect(
            &dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString &chosen) {
                // Built once and shared by every save dialog; it captures the extension after the
                // first "*." in the chosen filter, so "Wave (*.wav)" sets "wav" as the default
                // suffix.
                static const QRegularExpression pattern(QStringLiteral("\\*\\.(\\w+)"));
                const QRegularExpressionMatch match = pattern.match(chosen);
                if (match.hasMatch())
                    dialog.setDefaultSuffix(match.captured(1));
            });
        // The suggested name is preselected, so accepting at once saves under it in the dialog's
        // folder.
        dialog.selectFile(suggestedName);
        // The overwrite question is ours, so the copy can refuse the recording itself.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        // Both a cancel and an empty selection return the empty string that callers take as "no
        // file".
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        return dialog.selectedFiles().constFirst();
    }
    QString folder(const QString &caption) override
    {
        return QFileDialog::getExistingDirectory(parent_, caption);
    }
    // Returns std::nullopt on cancel and the trimmed text on OK, so a caller can tell a cancelled
    // edit from a note emptied on purpose.
    std::optional<QString> editNote(const QString &note) override
    {
        QDialog dialog(parent_);
        // The names and the language section are set before applyWindowLanguage runs on the dialog
        // further down.
        dialog.setObjectName(QStringLiteral("NoteForm"));
        dialog.setProperty("languageSection", QStringLiteral("TNoteForm"));
        dialog.setWindowTitle(QStringLiteral("呼叫记录的备注"));
        auto *layout = new QVBoxLayout(&dialog);
        auto *label = new QLabel(QStringLiteral("备注："), &dialog);
        label->setObjectName(QStringLiteral("lblNote"));
        layout->addWidget(label);
        auto *memo = new QPlainTextEdit(note, &dialog);
        memo->setObjectName(QStringLiteral("memoNote"));
        // Cuts the text to kNoteMaxChars after each change, a paste included. The setPlainText
        // inside emits textChanged again, but the text is then within the limit, so the handler
        // does not run a third time.
        QObject::connect(memo, &QPlainTextEdit::textChanged, memo, [memo] {
            const QString text = memo->toPlainText();
            if (text.size() > kNoteMaxChars) {
                memo->setPlainText(text.left(kNoteMaxChars));
                // Replacing the text puts the cursor at the start, so it is moved to the end where
                // typing went on.
                memo->moveCursor(QTextCursor::End);
            }
        });
        layout->addWidget(memo);
        auto *buttons = new QDialogButtonBox(&dialog);
        buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole)
            ->setObjectName(QStringLiteral("btnOK"));
        buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole)
            ->setObjectName(QStringLiteral("btnCancel"));
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        layout->addWidget(buttons);
        // Runs after every child exists and is named, so the captions, buttons and label all get
        // the chosen language.
        applyWindowLanguage(&dialog);
        memo->setFocus();
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        // Whitespace at both ends is dropped before the note is returned.
        return memo->toPlainText().trimmed();
    }

private:
    // The parent of every dialog above; not owned here.
    QWidget *parent_;
};

// Names for screen readers where a control shows only a glyph or an icon:
// the toolbar's and the play panel's buttons by their hints, the bars by what
// they control.
void nameControls(QWidget *view)
{
    // Looks up a descendant of the view by object name, as the play panel's controls are found
    // below.
    const auto named = [view](const char *name) {
        return view->findChild<QWidget *>(QString::fromLatin1(name));
    };
    // Each toolbar button takes its action's tool tip as its accessible name, so it follows
    // whatever captions are in force when this runs.
    if (auto *toolbar = view->findChild<QToolBar *>(QStringLiteral("tbResults"))) {
        for (QAction *action : toolbar->actions())
            toolbar->widgetForAction(action)->setAccessibleName(action->toolTip());
    }
    // The play panel's glyph buttons and the speed bar take their own tool tips as their
    // accessible names.
    for (const char *name : {"btnPanelPlay", "btnPanelPause", "btnPanelStop", "btnPanelPrev",
                             "btnPanelNext", "btnPanelRewind", "btnPanelForward", "tbSpeed"})
        named(name)->setAccessibleName(named(name)->toolTip());
    // The restore-speed and close buttons and the bars get fixed names from the language table
    // rather than their tips.
    named("btnSpeedRestore")
        ->setAccessibleName(windowText("Msg.NormalSpeed", QStringLiteral("恢复正常播放速率")));
    named("btnPanelClose")
        ->setAccessibleName(windowText("Msg.ClosePlayPanel", QStringLiteral("关闭播放面板")));
    named("tbPosition")
        ->setAccessibleName(windowText("Msg.PlayPosition", QStringLiteral("播放位置")));
    named("tbVolume")->setAccessibleName(windowText("Msg.Volume", QStringLiteral("音量")));
    named("lvResults")
        ->setAccessibleName(windowText("Msg.CallRecords", QStringLiteral("呼叫记录")));
}

// The status bar shows what a command does as its tool tip says it: after a
// language file set the tips, and whenever a tip follows the player's state.
void syncStatusTips(QWidget *view)
{
    // Every toolbar action's status tip is set to its tool tip.
    if (auto *toolbar = view->findChild<QToolBar *>(QStringLiteral("tbResults"))) {
        for (QAction *action : toolbar->actions())
            action->setStatusTip(action->toolTip());
    }
    // Each descendant of the play panel, buttons and bars alike, gets its tool tip as its status
    // tip.
    if (auto *panel = view->findChild<QWidget *>(QStringLiteral("pnlPlay"))) {
        for (QWidget *control : panel->findChildren<QWidget *>())
            control->setStatusTip(control->toolTip());
    }
}

// A column shows its header whole (the caption and the room for the sort
// arrow or flag icon) and, where its texts have a fixed form, the longest of
// them: dates, times, numbers, the direction with its icon. Free texts (names,
// notes) take the width the operator chose.
int minimumColumnWidth(const QTableView *table, const AColumnInfo &column,
                       const QString &headerText)
{
    // Header part: the caption's width plus one small-icon size for the sort arrow or flag, plus
    // four header margins.
    const QHeaderView *header = table->horizontalHeader();
    const QStyle *style = header->style();
    const int headerMargin = style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    const int icon = style->pixelMetric(QStyle::PM_SmallIconSize, nullptr, header);
    int width = header->fontMetrics().horizontalAdvance(headerText) + icon + 4 * headerMargin;

    // A sample record whose fixed-form fields are filled with eights to the full length of their
    // form; its cell texts are measured in place of real rows.
    ACallLogInfo sample;
    sample.Chan = 888;
    sample.StartDate = QStringLiteral("8888-88-88");
    sample.StartTime = QStringLiteral("88:88:88");
    sample.DuringTime = sample.StartTime;
    sample.CallerID = QStringLiteral("88888888888");
    sample.Rings = 88;
    QStringList texts;
    // Only the listed columns, and the direction column, get sample texts; the others are sized by
    // their header alone.
    switch (column.id) {
    case kColDirection:
        // The direction column measures all four call types, so the widest caption sets the width.
        for (const int type : {kCallInbound, kCallOutbound, kCallMissed, kCallUnknown}) {
            sample.CallType = type;
            texts << cellText(sample, column.id);
        }
        break;
    case kColChannel:
    case kColDate:
    case kColTime:
    case kColDuration:
    case kColCallerID:
    case kColRings:
        texts << cellText(sample, column.id);
        break;
    default:
        break;
    }
    const QFontMetrics metrics = table->fontMetrics();
    // The text margin is the focus frame's horizontal margin plus one pixel; only the direction
    // column adds room for its icon.
    const int textMargin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
    const int decoration = column.id == kColDirection ? icon + 2 * textMargin : 0;
    for (const QString &text : texts)
        width = std::max(width, metrics.horizontalAdvance(text) + decoration + 4 * textMargin);
    return width;
}

} // namespace

// Shows either the elapsed time, or the time of day as the recording's start time plus the
// position. For example, start "10:59:30" and position 45000 give 39570000 + 45000 ms and
// "11:00:15"; a sum past midnight wraps through hhnnss.
QString positionDisplayText(int64_t positionMs, const QString &startTime, bool timeOfDay)
{
    if (!timeOfDay)
        return hhnnss(positionMs);
    // Reads two characters at an offset of an "HH:MM:SS" text; anything that is not a number or
    // lies outside 0..limit counts as 0, so "2x:15:00" starts at 00:15:00.
    const auto field = [&](int from, int limit) {
        bool ok = false;
        const int value = startTime.mid(from, 2).toInt(&ok);
        return ok && value >= 0 && value <= limit ? value : 0;
    };
    // The seconds are widened to 64 bits before the multiplication by 1000, and the position is
    // added in milliseconds.
    const int64_t start = (field(0, 23) * 3600 + field(3, 59) * 60 + field(6, 59)) * int64_t(1000);
    return hhnnss(start + positionMs);
}

// Members are built in declaration order. The store takes the program folder, the player writes to
// the sound device unless silentPlayer is set, prompts_ starts as the built-in dialogs and mixer_
// as the system mixer; setPrompts and setMixer can replace the last two later.
SearchView::SearchView(const QString &programFolder, SystemSettings *settings, QWidget *parent,
                       bool silentPlayer)
    : QWidget(parent), programFolder_(programFolder), settings_(settings), store_(programFolder),
      player_(std::make_unique<RecordingPlayer>(
          silentPlayer ? RecordingPlayer::Output::Silent : RecordingPlayer::Output::SoundDevice)),
      dialogPrompts_(std::make_unique<DialogPrompts>(this)), prompts_(dialogPrompts_.get()),
      systemMixer_(systemPlaybackMixer()), mixer_(systemMixer_.get())
{
    // The object name and languageSection are set before any applyWindowLanguage call on this
    // view.
    setObjectName(QStringLiteral("TSearchRecFrame"));
    setProperty("languageSection", QStringLiteral("TSearchRecFrame"));
    // Built only once store_, model_, prompts_ and player_ exist, since it is handed all four;
    // setPrompts builds it again.
    actions_ = std::make_unique<RecordActions>(store_, model_, *prompts_, player_.get());

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *splitter = new QSplitter(this);
    panel_ = new SearchPanel(splitter);
    // The panel reads the same call log that searches use.
    panel_->setCallLogPath(store_.callLogPath());
    splitter->addWidget(panel_);

    auto *right = new QWidget(splitter);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    auto *toolbar = new QToolBar(right);
    toolbar->setObjectName(QStringLiteral("tbResults"));
    rightLayout->addWidget(toolbar);
    table_ = new QTableView(right);
    rightLayout->addWidget(table_, 1);
    // Builds playPanel_ here so it can be added under the table; it stays hidden until something
    // is played.
    buildPlayPanel();
    rightLayout->addWidget(playPanel_);
    status_ = new QLabel(right);
    status_->setObjectName(QStringLiteral("lblStatus"));
    rightLayout->addWidget(status_);
    splitter->addWidget(right);
    // The results side takes any extra width, and the panel keeps its own.
    splitter->setStretchFactor(1, 1);
    layout->addWidget(splitter);

    // Icon and a short caption on the button; what it does in full is its tip.
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Toolbar icons use the style's small-icon size, so they match the play panel's buttons.
    const int iconSize = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, toolbar);
    toolbar->setIconSize(QSize(iconSize, iconSize));
    const auto toolAction = [&](const char *name, const char *icon, const QString &caption,
                                const QString &hint) {
        auto *action = new QAction(actionIcon(icon), caption, this);
        action->setObjectName(QString::fromLatin1(name));
        action->setToolTip(hint);
        toolbar->addAction(action);
        return action;
    };
    actShowParams_ = toolAction("btnShowParams", "edit-find", QStringLiteral("查询参数"),
                                QStringLiteral("显示查询参数"));
    // The panel starts out visible, so "show parameters" only becomes available after the panel
    // asks to close.
    actShowParams_->setEnabled(false);
    toolbar->addSeparator();
    actPlay_ = toolAction("btnPlay", "media-playback-start", QStringLiteral("播放"),
                          QStringLiteral("播放选中的呼叫记录所带的录音文件"));
    actSave_ = toolAction("btnSaveAs", "document-save-as", QStringLiteral("另存为"),
                          QStringLiteral("导出选中的录音文件"));
    actDelete_ = toolAction("btnDelete", "edit-delete", QStringLiteral("删除"),
                            QStringLiteral("删除选中的呼叫记录及所带的录音文件"));
    actExport_ = toolAction("btnExport", "x-office-spreadsheet", QStringLiteral("导出记录"),
                            QStringLiteral("导出选中的呼叫记录"));
    actNote_ = toolAction("btnNote", "accessories-text-editor", QStringLiteral("备注"),
                          QStringLiteral("编辑或查看选中记录的备注信息"));
    actMail_ = toolAction("btnMail", "mail-message-new", QStringLiteral("邮件"),
                          QStringLiteral("将选中的呼叫记录用邮件发送出去"));
    // Showing the panel again disables the action, since it has nothing to do until the next
    // close.
    connect(actShowParams_, &QAction::triggered, this, [this] {
        panel_->show();
        actShowParams_->setEnabled(false);
    });
    connect(panel_, &SearchPanel::closeRequested, this, [this] {
        panel_->hide();
        actShowParams_->setEnabled(true);
    });
    // Search and refresh both run the panel's current query.
    connect(panel_, &SearchPanel::searchRequested, this, &SearchView::runSearch);
    connect(actPlay_, &QAction::triggered, this, [this] { playSelection(false); });
    connect(actSave_, &QAction::triggered, this, &SearchView::saveSelected);
    connect(actDelete_, &QAction::triggered, this, &SearchView::deleteSelected);
    connect(actExport_, &QAction::triggered, this, &SearchView::exportSelected);
    connect(actNote_, &QAction::triggered, this, &SearchView::editNote);
    connect(actMail_, &QAction::triggered, this, &SearchView::mailSelected);
    // The toolbar's buttons are tab stops: some commands have no menu item.
    for (QAction *action : toolbar->actions()) {
        if (!action->isSeparator())
            toolbar->widgetForAction(action)->setFocusPolicy(Qt::TabFocus);
    }
    auto *refresh = new QAction(this);
    refresh->setObjectName(QStringLiteral("actRefresh"));
    refresh->setShortcut(Qt::Key_F5);
    // F5 works only while the focus is inside this view, so it does not collide with other pages
    // of the window.
    refresh->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(refresh);
    connect(refresh, &QAction::triggered, this, &SearchView::runSearch);
    // Space plays and pauses wherever the focused control has no use for it.
    installEventFilter(this);

    // The table and its menu actions must exist before the language is applied, so their captions
    // are translated too.
    buildTable();
    connect(player_.get(), &RecordingPlayer::stateChanged, this, &SearchView::onPlayerState);
    positionTimer_.setInterval(kPositionRefreshMs);
    connect(&positionTimer_, &QTimer::timeout, this, &SearchView::onPositionTimer);
    applyWindowLanguage(this);
    // The date button's caption is reread after the language file may have renamed its menu items,
    // and the panel's width is then fitted to the translated options.
    panel_->refreshPresetCaption();
    panel_->fitWidth();
    // Settings are applied before the columns are loaded.
    reloadSettings();
    loadColumns();
    // Sets the initial enabled states, the play caption and the hidden position bar, as for a
    // stopped player.
    onPlayerState();
    updateSelectionActions();
    // Runs last because both read tool tips that the language file may have replaced.
    nameControls(this);
    syncStatusTips(this);
}

// The timer stops first, then both pools are drained, since their tasks post results back to this
// view, and only then is the player closed.
SearchView::~SearchView()
{
    positionTimer_.stop();
    // A strip scan still running must not call back into a destroyed view.
    peaksPool_.waitForDone();
    // A count still running would also post its total back to this view.
    countPool_.waitForDone();
    player_->close();
}

// Null restores the built-in dialogs. RecordActions is built again because it receives prompts_
// when it is constructed.
void SearchView::setPrompts(ActionPrompts *prompts)
{
    prompts_ = prompts != nullptr ? prompts : dialogPrompts_.get();
    actions_ = std::make_unique<RecordActions>(store_, model_, *prompts_, player_.get());
}

void SearchView::setChannelCount(int channelCount)
{
    panel_->setChannelCount(channelCount);
}

// Reapplies the language file to every named child, then sets again the texts this code sets
// itself: the restore and close tips, the time-mode tip for the current mode, the play caption and
// the mixer texts. Columns are retitled and refitted, since a new caption may need more room.
void SearchView::applyLanguage()
{
    applyWindowLanguage(this);
    findChild<QToolButton *>(QStringLiteral("btnSpeedRestore"))
        ->setToolTip(windowText("Msg.NormalSpeed", QStringLiteral("恢复正常播放速率")));
    findChild<QToolButton *>(QStringLiteral("btnPanelClose"))
        ->setToolTip(windowText("Msg.ClosePlayPanel", QStringLiteral("关闭播放面板")));
    // The hints that follow the player's state, in the new language.
    btnTimeMode_->setToolTip(
        timeOfDay_ ? windowText("Msg.ShowElapsedTime", QStringLiteral("显示已播放的时间"))
                   : windowText("Msg.ShowOccurTime", QStringLiteral("显示录音当时的时刻")));
    showPlayCaption();
    loadMixer();
    model_.retitleColumns();
    fitColumnWidths();
    // The total is redrawn only if one is shown; an empty status, which is its state before a
    // count arrives or after a column-set change, stays empty.
    if (!status_->text().isEmpty())
        showTotal();
    panel_->applyLanguage();
    // The sort menu is rebuilt with the new column names and then checked again for the current
    // sort.
    if (sortMenu_ != nullptr)
        fillSortMenu(sortMenu_);
    markSortMenu();
    nameControls(this);
    syncStatusTips(this);
}

void SearchView::reloadSettings()
{
    // Without settings the store's finder keeps its own configuration.
    if (settings_ != nullptr)
        applyFinderSettings(store_.finder(), *settings_);
}

void SearchView::loadColumns()
{
    // The visible columns come from the settings' ini file; without settings the model keeps its
    // columns, and the widths are fitted either way.
    if (settings_ != nullptr)
        model_.setColumns(loadVisibleColumns(settings_->iniPath().toStdString()));
    fitColumnWidths();
}

// Each column gets the larger of its stored width and its minimum, so a stored 40 pixels against a
// 72-pixel minimum gives 72.
void SearchView::fitColumnWidths()
{
    const std::vector<AColumnInfo> &columns = model_.columns();
    for (size_t i = 0; i < columns.size(); ++i) {
        const int position = static_cast<int>(i);
        // The header text is taken from the model, so the minimum uses the caption actually shown.
        const QString headerText =
            model_.headerData(position, Qt::Horizontal, Qt::DisplayRole).toString();
        table_->setColumnWidth(
            position,
            std::max(columns[i].width, minimumColumnWidth(table_, columns[i], headerText)));
    }
}

void SearchView::buildTable()
{
    table_->setObjectName(QStringLiteral("lvResults"));
    table_->setModel(&model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    // Rows are the font's height plus four pixels, enough for a single line, since word wrap is
    // off.
    table_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    table_->setWordWrap(false);
    // Tab leaves the list (the arrows move in it) and Space plays.
    table_->setTabKeyNavigation(false);
    // The table's key presses reach eventFilter first, so Space plays before the table can use it
    // for selection.
    table_->installEventFilter(this);
    table_->horizontalHeader()->setSectionsClickable(true);
    connect(table_->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &SearchView::sortByHeader);
    table_->horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table_->horizontalHeader(), &QHeaderView::customContextMenuRequested, this,
            [this](const QPoint &at) {
                // logicalIndexAt gives -1 outside any section, so the "sort by" item appears only
                // over a column; its "%s" takes the column's chooser name.
                const int section = table_->horizontalHeader()->logicalIndexAt(at);
                QMenu menu(this);
                if (section >= 0 && section < static_cast<int>(model_.columns().size())) {
                    const QString name = model_.columns()[static_cast<size_t>(section)].chooserName;
                    menu.addAction(
                        windowText("Caption.SortByColumn", QStringLiteral("按标题'%s'排序(&S)"))
                            .replace(QStringLiteral("%s"), name),
                        this, [this, section] { sortByHeader(section); });
                }
                menu.addAction(
                    windowText("Msg.ChooseColumns", QStringLiteral("选择详细信息(&C)...")), this,
                    &SearchView::chooseColumns);
                menu.exec(table_->horizontalHeader()->mapToGlobal(at));
            });
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &SearchView::updateSelectionActions);
    // A double click does what the toolbar's play button would, and nothing when that button is
    // disabled.
    connect(table_, &QTableView::doubleClicked, this, [this] {
        if (actPlay_->isEnabled())
            playSelection(false);
    });

    // The table's own actions, in the order they are added, make up its context menu.
    table_->setContextMenuPolicy(Qt::ActionsContextMenu);
    const auto menuAction = [&](const char *name, const QString &caption,
                                const QKeySequence &key = {}) {
        auto *action = new QAction(caption, table_);
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcut(key);
        // The shortcuts fire only while the focus is in the table.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        table_->addAction(action);
        return action;
    };
    menuPlay_ = menuAction("menuPlay", QStringLiteral("播放录音文件(&P)"), Qt::Key_F9);
    // Escape stops playing only from within the table, so it does not clash with dialogs.
    menuStop_ = menuAction("menuStop", QStringLiteral("停止播放(&T)"), Qt::Key_Escape);
    menuForward_ = menuAction("menuForward", QStringLiteral("快进"));
    menuRewind_ = menuAction("menuRewind", QStringLiteral("快退"));
    QAction *up = menuAction("menuPrevRow", QStringLiteral("上一条"));
    QAction *down = menuAction("menuNextRow", QStringLiteral("下一条"));
    QAction *saveAs = menuAction("menuSaveAs", QStringLiteral("录音文件另存为(&W)..."),
                                 QKeySequence(Qt::CTRL | Qt::Key_W));
    QAction *remove = menuAction("menuDelete", QStringLiteral("删除选中的记录和录音文件(&D)"),
                                 QKeySequence(Qt::SHIFT | Qt::Key_Delete));
    // The menu shows Shift+Delete, and plain Delete works as well.
    remove->setShortcuts({QKeySequence(Qt::SHIFT | Qt::Key_Delete), QKeySequence(Qt::Key_Delete)});
    QAction *exportRecords = menuAction("menuExport", QStringLiteral("导出选中的录音记录..."));
    QAction *lock = menuAction("menuLock", QStringLiteral("锁定(&L)"));
    QAction *unlock = menuAction("menuUnlock", QStringLiteral("取消锁定(&N)"));
    QAction *note = menuAction("menuNote", QStringLiteral("编辑呼叫记录的备注..."));
    QAction *properties = menuAction("menuProperties", QStringLiteral("属性(&R)"));
    QAction *all = menuAction("menuSelectAll", QStringLiteral("全部选定(&A)"),
                              QKeySequence(Qt::CTRL | Qt::Key_A));
    connect(menuPlay_, &QAction::triggered, this, [this] { playSelection(true); });
    connect(menuStop_, &QAction::triggered, player_.get(), &RecordingPlayer::stop);
    connect(menuForward_, &QAction::triggered, this, &SearchView::fastForward);
    connect(menuRewind_, &QAction::triggered, this, &SearchView::rewind);
    connect(up, &QAction::triggered, this, [this] { moveSelection(false); });
    connect(down, &QAction::triggered, this, [this] { moveSelection(true); });
    connect(saveAs, &QAction::triggered, this, &SearchView::saveSelected);
    connect(remove, &QAction::triggered, this, &SearchView::deleteSelected);
    connect(exportRecords, &QAction::triggered, this, &SearchView::exportSelected);
    connect(lock, &QAction::triggered, this, [this] { lockSelected(true); });
    connect(unlock, &QAction::triggered, this, [this] { lockSelected(false); });
    connect(note, &QAction::triggered, this, &SearchView::editNote);
    connect(properties, &QAction::triggered, this, [this] {
        // Properties are shown for the first selected row only.
        const std::vector<int> rows = selectedRows();
        if (rows.empty())
            return;
        RecordPropertyDialog dialog(model_.record(rows.front()), store_, this);
        dialog.exec();
    });
    connect(all, &QAction::triggered, this, [this] {
        // Rows not yet fetched are loaded first, so Select All covers the whole result, not only
        // the rows already shown.
        model_.fetchAll();
        table_->selectAll();
    });
}

void SearchView::buildPlayPanel()
{
    playPanel_ = new QWidget(this);
    playPanel_->setObjectName(QStringLiteral("pnlPlay"));
    auto *layout = new QVBoxLayout(playPanel_);
    layout->setContentsMargins(4, 2, 4, 2);
    positionBar_ = new QSlider(Qt::Horizontal, playPanel_);
    positionBar_->setObjectName(QStringLiteral("tbPosition"));
    // The style is parented to the slider so it is deleted with it, since setStyle does not take
    // ownership.
    auto *jumpStyle = new JumpToClickStyle;
    jumpStyle->setParent(positionBar_);
    positionBar_->setStyle(jumpStyle);
    // The bar's units are milliseconds, and its range is set to the duration when playing starts.
    positionBar_->setSingleStep(kPositionKeyStepMs);
    positionBar_->setPageStep(kPositionPageStepMs);
    // Mouse presses on the bar reach eventFilter before the slider jumps.
    positionBar_->installEventFilter(this);
    layout->addWidget(positionBar_);
    waveform_ = new WaveformStrip(playPanel_);
    layout->addWidget(waveform_);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    // A toolbar's look: icon over a short caption, the full text as the tip.
    const int iconSize = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, playPanel_);
    // Builds one play-panel button and adds it to the button row in call order, which sets the
    // left-to-right order.
    const auto button = [&](const char *name, const char *icon, const QString &text,
                            const QString &hint) {
        auto *b = new QToolButton(playPanel_);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setIconSize(QSize(iconSize, iconSize));
        b->setAutoRaise(true);
        b->setIcon(actionIcon(icon));
        b->setText(text);
        b->setToolTip(hint);
        buttons->addWidget(b);
        return b;
    };
    btnPlay_ = button("btnPanelPlay", "media-playback-start", QStringLiteral("播放"),
                      QStringLiteral("播放录音文件"));
    btnPause_ = button("btnPanelPause", "media-playback-pause", QStringLiteral("暂停"),
                       QStringLiteral("暂停播放"));
    btnStop_ = button("btnPanelStop", "media-playback-stop", QStringLiteral("停止"),
                      QStringLiteral("停止放音"));
    QToolButton *prev = button("btnPanelPrev", "media-skip-backward", QStringLiteral("上一个"),
                               QStringLiteral("播放上一个录音文件"));
    QToolButton *next = button("btnPanelNext", "media-skip-forward", QStringLiteral("下一个"),
                               QStringLiteral("播放下一个录音文件"));
    btnRewind_ = button("btnPanelRewind", "media-seek-backward", QStringLiteral("快退"),
                        QStringLiteral("快退"));
    btnForward_ = button("btnPanelForward", "media-seek-forward", QStringLiteral("快进"),
                         QStringLiteral("快进"));
    positionLabel_ = new QLabel(QStringLiteral("00:00:00"), playPanel_);
    positionLabel_->setObjectName(QStringLiteral("lblPosition"));
    // As wide as the longest time it shows, so the buttons after it stay put.
    positionLabel_->setMinimumWidth(
        positionLabel_->fontMetrics().horizontalAdvance(QStringLiteral("88:88:88")) + 4);
    buttons->addSpacing(4);
    buttons->addWidget(positionLabel_);
    btnTimeMode_ = button("btnTimeMode", "appointment-new", QStringLiteral("时刻"),
                          windowText("Msg.ShowOccurTime", QStringLiteral("显示录音当时的时刻")));
    // The mute button has no text or tip here; loadMixer fills them from the mixer's state.
    btnMute_ = button("btnMute", "audio-volume-high", QString(), QString());
    volumeBar_ = new QSlider(Qt::Horizontal, playPanel_);
    volumeBar_->setObjectName(QStringLiteral("tbVolume"));
    // The volume is kept in the mixer's 0..65535 units; showVolumeHint turns it into a percentage.
    volumeBar_->setRange(0, 65535);
    volumeBar_->setFocusPolicy(Qt::StrongFocus);
    volumeBar_->setMaximumWidth(100);
    buttons->addWidget(volumeBar_);
    speedBar_ = new QSlider(Qt::Horizontal, playPanel_);
    speedBar_->setObjectName(QStringLiteral("tbSpeed"));
    // Positions 5 to 15 become rates of 0.5 to 1.5 through value / 10.0.
    speedBar_->setRange(5, 15);
    speedBar_->setValue(kSpeedNormal);
    speedBar_->setToolTip(QStringLiteral("播放速率控制"));
    speedBar_->setMaximumWidth(100);
    buttons->addWidget(speedBar_);
    QToolButton *restore =
        button("btnSpeedRestore", "edit-undo", QStringLiteral("1×"),
               windowText("Msg.NormalSpeed", QStringLiteral("恢复正常播放速率")));
    buttons->addStretch();
    QToolButton *close = button("btnPanelClose", "process-stop", QStringLiteral("关闭"),
                                windowText("Msg.ClosePlayPanel", QStringLiteral("关闭播放面板")));
    layout->addLayout(buttons);
    playPanel_->hide();

    // Paused, the button resumes where it stopped; otherwise it plays the first selected row again
    // from the start.
    connect(btnPlay_, &QToolButton::clicked, this, [this] {
        if (player_->state() == RecordingPlayer::State::Paused)
            player_->play();
        else
            playSelection(true);
    });
    connect(btnPause_, &QToolButton::clicked, player_.get(), &RecordingPlayer::pause);
    connect(btnStop_, &QToolButton::clicked, player_.get(), &RecordingPlayer::stop);
    connect(prev, &QToolButton::clicked, this, [this] { playNext(false); });
    connect(next, &QToolButton::clicked, this, [this] { playNext(true); });
    connect(btnRewind_, &QToolButton::clicked, this, &SearchView::rewind);
    connect(btnForward_, &QToolButton::clicked, this, &SearchView::fastForward);
    connect(btnTimeMode_, &QToolButton::clicked, this, &SearchView::toggleTimeDisplay);
    connect(speedBar_, &QSlider::valueChanged, this, &SearchView::setSpeedPosition);
    connect(restore, &QToolButton::clicked, this, [this] { speedBar_->setValue(kSpeedNormal); });
    connect(close, &QToolButton::clicked, playPanel_, &QWidget::hide);
    connect(positionBar_, &QSlider::sliderPressed, this, [this] { dragging_ = true; });
    // The seek rounds down to a whole second, so 12345 ms plays from 12000. The bar is then put
    // back to the player's actual position once dragging_ is cleared.
    connect(positionBar_, &QSlider::sliderReleased, this, [this] {
        // A drag or a click seeks to whole seconds.
        player_->seekMs(positionBar_->value() / 1000 * 1000);
        dragging_ = false;
        setPositionBar(player_->positionMs());
    });
    // The keys (and the wheel) move the bar by steps: the player follows at once.
    connect(positionBar_, &QSlider::actionTriggered, this, [this](int action) {
        if (dragging_ || action == QAbstractSlider::SliderNoAction ||
            player_->state() == RecordingPlayer::State::Stopped)
            return;
        player_->seekMs(positionBar_->sliderPosition());
        waveform_->setPosition(player_->positionMs(), player_->durationMs());
    });
    // The label follows every change of the bar, whether from the timer, a seek or a key.
    connect(positionBar_, &QSlider::valueChanged, this, [this](int value) {
        positionLabel_->setText(positionDisplayText(value, playingStartTime_, timeOfDay_));
    });
    // A click on the waveform seeks to that point, and the bar follows the position the player
    // reports.
    connect(waveform_, &WaveformStrip::seekRequested, this, [this](int64_t ms) {
        player_->seekMs(ms);
        setPositionBar(player_->positionMs());
    });

    connect(volumeBar_, &QSlider::valueChanged, this, [this](int value) {
        // Every move of the bar goes to the mixer at once, and the tip shows the new percentage.
        mixer_->setVolume(static_cast<unsigned>(value));
        showVolumeHint();
    });
    connect(btnMute_, &QToolButton::clicked, this, [this] {
        // The new state comes from the mixer, not from the button, so it stays right if the mixer
        // was changed elsewhere.
        const bool muted = !mixer_->muted();
        mixer_->setMuted(muted);
        showMuteState(muted);
    });
    // Runs last, once the volume bar and mute button it sets exist.
    loadMixer();
}

void SearchView::setMixer(PlaybackMixer *mixer)
{
    // Null restores the system mixer; the controls are reloaded from whichever mixer is now in
    // use.
    mixer_ = mixer != nullptr ? mixer : systemMixer_.get();
    loadMixer();
}

// Enables or greys the volume controls by the mixer's availability and loads its volume and mute
// state.
void SearchView::loadMixer()
{
    const bool available = mixer_->available();
    volumeBar_->setEnabled(available);
    btnMute_->setEnabled(available);
    if (!available) {
        // The controls keep their place, greyed, and say why.
        const QString none =
            windowText("Msg.NoMixer", QStringLiteral("本机没有可调节音量的混音器"));
        volumeBar_->setToolTip(none);
        btnMute_->setToolTip(none);
        btnMute_->setText(windowText("Msg.Volume", QStringLiteral("音量")));
        btnMute_->setIcon(actionIcon("audio-volume-high"));
        // The greyed controls' new tips are copied to the status tips here, since this path
        // returns early.
        syncStatusTips(this);
        return;
    }
    {
        const QSignalBlocker quiet(volumeBar_); // loading is not a change
        volumeBar_->setValue(static_cast<int>(mixer_->volume()));
    }
    showVolumeHint();
    showMuteState(mixer_->muted());
}

// Shows the volume as a whole percentage of 65535, rounded down: 32767 gives 3276700 / 65535,
// which is 49.
void SearchView::showVolumeHint()
{
    volumeBar_->setToolTip(
        windowText("Msg.VolumeHint", QStringLiteral("放音音量控制 %d%"))
            .replace(QStringLiteral("%d"), QString::number(volumeBar_->value() * 100 / 65535)));
    volumeBar_->setStatusTip(volumeBar_->toolTip());
}

// The status tip is copied too, since this runs whenever the mute state changes.
void SearchView::showMuteState(bool muted)
{
    // The speaker icon shows the state; the text names it for screen readers.
    btnMute_->setIcon(actionIcon(muted ? "audio-volume-muted" : "audio-volume-high"));
    btnMute_->setText(muted ? windowText("Msg.Muted", QStringLiteral("静音"))
                            : windowText("Msg.Volume", QStringLiteral("音量")));
    btnMute_->setToolTip(muted ? windowText("Msg.CancelMute", QStringLiteral("取消静音"))
                               : windowText("Msg.SetMute", QStringLiteral("设置成静音")));
    btnMute_->setStatusTip(btnMute_->toolTip());
}

bool SearchView::eventFilter(QObject *watched, QEvent *event)
{
    // Space in the list (before the list selects with it), or from a control
    // that leaves it unused (it comes up to the view): play, pause, resume.
    // Text fields and buttons keep their own Space.
    if ((watched == table_ || watched == this) && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Only a bare Space counts (the keypad flag is ignored); Shift+Space and the like pass on
        // unchanged.
        if (key->key() == Qt::Key_Space &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            event->accept();
            // A held Space is swallowed after its first press, so it does not flip between pause
            // and play.
            if (key->isAutoRepeat())
                return true;
            // Playing pauses, paused resumes, and stopped starts the selection, but only when the
            // menu's play item is enabled, so a missed call or an empty selection does nothing.
            if (player_->state() == RecordingPlayer::State::Playing)
                player_->pause();
            else if (player_->state() == RecordingPlayer::State::Paused)
                player_->play();
            else if (menuPlay_->isEnabled())
                playSelection(true);
            return true;
        }
    }
    // A press on the position bar starts a drag before the bar jumps to the
    // clicked point, so neither the refresh nor the key seek takes that jump.
    if (watched == positionBar_ && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && positionBar_->isEnabled())
        dragging_ = true;
    // Every other event goes on unchanged.
    return QWidget::eventFilter(watched, event);
}

// The search runs on the GUI thread under a wait cursor. Each call bumps searchGeneration_, so a
// count still running for an older search drops its result.
void SearchView::runSearch()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const SearchQuery query = panel_->query();
    const bool found = model_.search(store_.callLogPath(), query);
    QApplication::restoreOverrideCursor();
    const int generation = ++searchGeneration_;
    if (found && model_.needsCount()) {
        // The first rows are shown; the status text follows when the count is done.
        status_->clear();
        // The path and query are copied into the task, and the count runs on its own CallLogSearch
        // instead of model_.
        countPool_.start([this, generation, path = store_.callLogPath(), query] {
            const std::optional<int> count = CallLogSearch(path, query).count();
            QMetaObject::invokeMethod(
                this,
                [this, generation, count] {
                    // A newer search has begun since this count started, so its total would be
                    // stale.
                    if (generation != searchGeneration_)
                        return;
                    model_.setTotal(count);
                    showTotal();
                },
                Qt::QueuedConnection);
        });
    } else if (found) {
        // The model already knows the total, so it is shown at once.
        showTotal();
    }
    updateSelectionActions();
}

// The total fills the language text's %d placeholder.
void SearchView::showTotal()
{
    status_->setText(
        fillPlaceholders(windowText("Msg.TotalRecord", QStringLiteral("共找到 %d 条记录")),
                         {QString::number(model_.totalRows())}));
}

QString SearchView::statusText() const
{
    return status_->text();
}

// Sorted ascending whatever the order of selection, so front() is the topmost selected row and
// back() the lowest.
std::vector<int> SearchView::selectedRows() const
{
    std::vector<int> rows;
    for (const QModelIndex &index : table_->selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Selects just one row, makes it current and scrolls to it; a row out of range leaves nothing
// selected.
void SearchView::selectOnly(int row)
{
    table_->selectionModel()->clearSelection();
    if (row < 0 || row >= model_.rowCount())
        return;
    const QModelIndex index = model_.index(row, 0);
    table_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                         QItemSelectionModel::Rows);
    table_->scrollTo(index);
}

// From the toolbar (fromMenu false) a playing recording is only stopped, which makes the button a
// toggle; from a menu or the keyboard it is stopped and the selection started again. Only the
// first selected row plays, and an empty selection stops the player.
void SearchView::playSelection(bool fromMenu)
{
    if (player_->state() == RecordingPlayer::State::Playing) {
        player_->stop();
        if (!fromMenu)
            return;
    }
    const std::vector<int> rows = selectedRows();
    if (rows.empty()) {
        player_->stop();
        return;
    }
    const ACallLogInfo &r = model_.record(rows.front());
    // The file is looked up in the backups too; when the lookup or the load fails, an error names
    // the stored path.
    const QString path = store_.FindRecordingFile(r.WaveFilePath, LookupMode::WithBackups);
    if (path.isEmpty() || !player_->load(path)) {
        prompts_->message(LangText("MsgBox.Error"), storeText("Log.CantFindFile", {r.WaveFilePath}),
                          MessageKind::Error);
        return;
    }
    playingStartTime_ = r.StartTime;
    // A long recording takes a while to scan: draw its strip when it is ready.
    waveform_->clear();
    // Each play bumps peaksGeneration_, so the peaks of an earlier recording still being scanned
    // are dropped. The QPointer lets the result be dropped too if the strip no longer exists.
    const int generation = ++peaksGeneration_;
    peaksPool_.start([strip = QPointer<WaveformStrip>(waveform_), generation, path, this] {
        std::vector<int16_t> peaks = recordingPeaks(path, kPeakBuckets);
        QMetaObject::invokeMethod(
            strip.data(),
            [strip, generation, this, peaks = std::move(peaks)]() mutable {
                if (strip && generation == peaksGeneration_)
                    strip->setPeaks(std::move(peaks));
            },
            Qt::QueuedConnection);
    });
    // The current speed-bar position is applied before playing, since a stop sets the rate back to
    // 1.0: 13 gives 1.3.
    player_->setRate(speedBar_->value() / 10.0);
    player_->play();
    playPanel_->show();
}

// Plays the row after the lowest selected row or before the topmost one, skipping missed calls,
// which have no recording. Going forward fetches more rows at the end: with rows 4 and 7 selected,
// forward tries 8 and then 9 if 8 is missed. Running off either end clears the selection and
// leaves the player stopped.
void SearchView::playNext(bool forward)
{
    player_->stop();
    const std::vector<int> rows = selectedRows();
    if (rows.empty())
        return;
    int row = forward ? rows.back() + 1 : rows.front() - 1;
    if (forward) {
        // A row past the fetched ones may exist in the result, so more rows are fetched until it
        // does or no more remain.
        while (row >= model_.rowCount() && model_.canFetchMore({}))
            model_.fetchMore({});
    }
    while (row >= 0 && row < model_.rowCount() && model_.record(row).CallType == kCallMissed) {
        row += forward ? 1 : -1;
        if (forward && row >= model_.rowCount() && model_.canFetchMore({}))
            model_.fetchMore({});
    }
    if (row < 0 || row >= model_.rowCount()) {
        table_->selectionModel()->clearSelection();
        return;
    }
    selectOnly(row);
    playSelection(true);
}

// Moves from the lowest selected row down, or from the topmost up; with no selection it starts
// from the current row. At an edge it leaves a selection as it is, or, with none, selects the
// current row clamped to the table.
void SearchView::moveSelection(bool down)
{
    const std::vector<int> rows = selectedRows();
    int from = rows.empty() ? table_->currentIndex().row() : (down ? rows.back() : rows.front());
    if (from < 0)
        return;
    // At the last fetched row, one more batch is fetched so the move can go on into it.
    if (down && from + 1 >= model_.rowCount() && model_.canFetchMore({}))
        model_.fetchMore({});
    const int to = down ? from + 1 : from - 1;
    if (to < 0 || to >= model_.rowCount()) {
        if (rows.empty())
            selectOnly(std::clamp(from, 0, model_.rowCount() - 1));
        return;
    }
    selectOnly(to);
}

void SearchView::rewind()
{
    // Only while playing; paused or stopped, the key and button do nothing.
    if (player_->state() != RecordingPlayer::State::Playing)
        return;
    // Never before the start: at 1200 ms a rewind lands on 0.
    player_->seekMs(std::max<int64_t>(0, player_->positionMs() - kSkipMs));
    setPositionBar(player_->positionMs());
}

void SearchView::fastForward()
{
    if (player_->state() != RecordingPlayer::State::Playing)
        return;
    // Never past the end: 2000 ms before the end, a skip lands on the duration.
    player_->seekMs(std::min(player_->durationMs(), player_->positionMs() + kSkipMs));
    setPositionBar(player_->positionMs());
}

void SearchView::setSpeedPosition(int position)
{
    // The bar is moved only if it is not already there, so a call from its own valueChanged signal
    // does not loop.
    if (speedBar_->value() != position)
        speedBar_->setValue(position);
    player_->setRate(position / 10.0);
}

void SearchView::toggleTimeDisplay()
{
    timeOfDay_ = !timeOfDay_;
    btnTimeMode_->setToolTip(
        timeOfDay_ ? windowText("Msg.ShowElapsedTime", QStringLiteral("显示已播放的时间"))
                   : windowText("Msg.ShowOccurTime", QStringLiteral("显示录音当时的时刻")));
    btnTimeMode_->setStatusTip(btnTimeMode_->toolTip());
    // Stopped, the label stays empty instead of showing a time.
    if (player_->state() != RecordingPlayer::State::Stopped)
        positionLabel_->setText(
            positionDisplayText(positionBar_->value(), playingStartTime_, timeOfDay_));
}

QString SearchView::positionText() const
{
    return positionLabel_->text();
}

void SearchView::setPositionBar(int64_t positionMs)
{
    // The player's position is narrowed to int for the slider, whose range is the duration.
    positionBar_->setValue(static_cast<int>(positionMs));
    waveform_->setPosition(positionMs, player_->durationMs());
}

void SearchView::onPositionTimer()
{
    // Skipped while the operator drags, so the bar does not jump back under the mouse.
    if (!dragging_)
        setPositionBar(player_->positionMs());
}

// Sets every play control's enabled state from the player's state. playMode_ records 2 for
// playing, 1 for paused and 0 for stopped, for showPlayCaption.
void SearchView::onPlayerState()
{
    const RecordingPlayer::State state = player_->state();
    const bool playing = state == RecordingPlayer::State::Playing;
    const bool paused = state == RecordingPlayer::State::Paused;
    menuForward_->setEnabled(playing);
    menuRewind_->setEnabled(playing);
    menuStop_->setEnabled(playing || paused);
    btnPlay_->setEnabled(!playing);
    btnPause_->setEnabled(playing);
    btnStop_->setEnabled(playing || paused);
    btnRewind_->setEnabled(playing);
    btnForward_->setEnabled(playing);
    if (playing) {
        playMode_ = 2;
        actPlay_->setEnabled(true);
        // The range is set each time playing begins, since the duration is known only after a
        // load.
        positionBar_->setRange(0, static_cast<int>(player_->durationMs()));
        positionBar_->setEnabled(true);
        positionBar_->show();
        positionTimer_.start();
    } else {
        positionTimer_.stop();
        playMode_ = paused ? 1 : 0;
        // Only a full stop hides the bar and clears the label, the start time and the rate. The
        // speed bar keeps its position, and playSelection applies it again on the next play.
        if (!paused) {
            positionBar_->setEnabled(false);
            positionBar_->hide();
            playingStartTime_ = QStringLiteral("00:00:00");
            positionLabel_->clear();
            player_->setRate(1.0);
            waveform_->setPosition(0, player_->durationMs());
        }
    }
    showPlayCaption();
    updateSelectionActions();
}

void SearchView::showPlayCaption()
{
    // Playing, the button stops; otherwise it plays the selection or resumes.
    const bool stops = playMode_ == 2;
    actPlay_->setIcon(actionIcon(stops ? "media-playback-stop" : "media-playback-start"));
    actPlay_->setText(stops ? windowText("Msg.StopCaption", QStringLiteral("停止"))
                            : windowText("Msg.PlayCaption", QStringLiteral("播放")));
    actPlay_->setToolTip(stops ? windowText("Msg.StopPlaying", QStringLiteral("停止播放"))
                         : playMode_ == 1
                             ? windowText("Msg.PlayPaused", QStringLiteral("播放暂停的录音文件"))
                             : windowText("Msg.Play", QStringLiteral("播放选中的录音文件")));
    actPlay_->setStatusTip(actPlay_->toolTip());
    if (auto *toolbar = findChild<QToolBar *>(QStringLiteral("tbResults")))
        toolbar->widgetForAction(actPlay_)->setAccessibleName(actPlay_->toolTip());
}

// Enables the commands by the selection, the first selected row's call type, the lock flags of all
// selected rows and the player's state.
void SearchView::updateSelectionActions()
{
    const std::vector<int> rows = selectedRows();
    const bool any = !rows.empty();
    const bool stopped = player_->state() == RecordingPlayer::State::Stopped;
    for (QAction *a : {actSave_, actMail_, actDelete_, actNote_, actExport_})
        a->setEnabled(any);
    // Only the first selected row decides "missed", since that is the row play and save-as use.
    const bool missed = any && model_.record(rows.front()).CallType == kCallMissed;
    // Playing, the button stops; paused, it stays available without a selection too.
    if (player_->state() == RecordingPlayer::State::Playing)
        actPlay_->setEnabled(true);
    else if (player_->state() == RecordingPlayer::State::Paused)
        actPlay_->setEnabled(!missed);
    else
        actPlay_->setEnabled(any && !missed);
    menuPlay_->setEnabled(any && !missed);
    // Playing or paused, the panel's play button keeps the state onPlayerState gave it.
    if (stopped)
        btnPlay_->setEnabled(any);

    bool anyLocked = false;
    bool anyUnlocked = false;
    for (const int row : rows) {
        (model_.record(row).VIFlag != 0 ? anyLocked : anyUnlocked) = true;
        if (anyLocked && anyUnlocked)
            break;
    }
    const auto menu = [this](const char *name) {
        return table_->findChild<QAction *>(QString::fromLatin1(name));
    };
    for (const char *name : {"menuDelete", "menuNote", "menuProperties", "menuExport"})
        menu(name)->setEnabled(any);
    const bool focused = table_->currentIndex().isValid();
    // The up and down items also work with only a current row, which moveSelection starts from.
    menu("menuPrevRow")->setEnabled(any || focused);
    menu("menuNextRow")->setEnabled(any || focused);
    menu("menuSaveAs")->setEnabled(any && !missed);
    menu("menuLock")->setEnabled(anyUnlocked);
    menu("menuUnlock")->setEnabled(anyLocked);
}

// Column items carry their position and no object name; the two direction items carry an object
// name, and that is how the other sort methods tell them apart. The menu is kept in sortMenu_ for
// later rebuilds and marks.
void SearchView::fillSortMenu(QMenu *menu)
{
    sortMenu_ = menu;
    menu->clear();
    auto *columnsGroup = new QActionGroup(menu);
    auto *directionGroup = new QActionGroup(menu);
    for (size_t i = 0; i < model_.columns().size(); ++i) {
        QAction *item = menu->addAction(model_.columns()[i].chooserName);
        item->setCheckable(true);
        item->setData(static_cast<int>(i));
        columnsGroup->addAction(item);
        connect(item, &QAction::triggered, this, [this, i] { sortFromMenu(static_cast<int>(i)); });
    }
    menu->addSeparator();
    const auto direction = [&](const char *name, const char *key, const QString &builtIn,
                               Qt::SortOrder order) {
        QAction *item = menu->addAction(windowText(key, builtIn));
        item->setObjectName(QString::fromLatin1(name));
        item->setCheckable(true);
        item->setData(static_cast<int>(order));
        directionGroup->addAction(item);
        // Choosing a direction sorts again by the column whose item is checked, in the order
        // sortFromMenu reads from the direction items.
        connect(item, &QAction::triggered, this, [this] {
            for (QAction *a : sortMenu_->actions()) {
                if (a->isCheckable() && a->isChecked() && a->objectName().isEmpty())
                    sortFromMenu(a->data().toInt());
            }
        });
        return item;
    };
    direction("menuSortAscending", "Col.SortAscending", QStringLiteral("升序(&A)"),
              Qt::AscendingOrder)
        ->setChecked(true);
    direction("menuSortDescending", "Col.SortDescending", QStringLiteral("降序(&D)"),
              Qt::DescendingOrder);
}

// The model picks the order for a header click; the menu's check marks then follow the model.
void SearchView::sortByHeader(int position)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    model_.sortByPosition(position);
    QApplication::restoreOverrideCursor();
    markSortMenu();
}

void SearchView::sortFromMenu(int position)
{
    // Ascending unless the "descending" item is checked.
    Qt::SortOrder order = Qt::AscendingOrder;
    for (QAction *a : sortMenu_->actions()) {
        if (a->objectName() == QStringLiteral("menuSortDescending") && a->isChecked())
            order = Qt::DescendingOrder;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    model_.sortByPosition(position, order);
    QApplication::restoreOverrideCursor();
    markSortMenu();
}

void SearchView::markSortMenu()
{
    // Nothing is marked without a menu or before any sort.
    if (sortMenu_ == nullptr || !model_.sortedPosition())
        return;
    const int position = *model_.sortedPosition();
    const bool descending = model_.sortOrder(position) == Qt::DescendingOrder;
    for (QAction *a : sortMenu_->actions()) {
        if (!a->isCheckable())
            continue;
        // Column items are checked by position; of the direction items, only the one matching the
        // model's order is checked.
        if (a->objectName().isEmpty())
            a->setChecked(a->data().toInt() == position);
        else
            a->setChecked((a->objectName() == QStringLiteral("menuSortDescending")) == descending);
    }
}

void SearchView::chooseColumns()
{
    ColumnChooser chooser(model_.columns(), this);
    // Cancelling the chooser leaves the columns as they are.
    if (chooser.exec() == QDialog::Accepted)
        applyChosenColumns(chooser.chosen(), chooser.columnSetChanged());
}

void SearchView::applyChosenColumns(const std::vector<AColumnInfo> &chosen, bool columnSetChanged)
{
    // A failed save is reported, but the chosen columns are still applied to the list.
    if (settings_ != nullptr && !saveVisibleColumns(settings_->iniPath().toStdString(), chosen))
        prompts_->message(LangText("MsgBox.Error"), LangText("Log.OperationFail"),
                          MessageKind::Error);
    // A different set of columns clears the results, the total and the sort menu's items; a change
    // of widths alone keeps the rows.
    if (columnSetChanged) {
        model_.clear();
        model_.setColumns(chosen);
        status_->clear();
        if (sortMenu_ != nullptr)
            fillSortMenu(sortMenu_);
    } else {
        model_.setColumnWidths(chosen);
    }
    fitColumnWidths();
}

void SearchView::deleteSelected()
{
    // The total is redrawn only when rows were really removed and a total was on show.
    const int before = model_.rowCount();
    actions_->deleteRecords(selectedRows());
    if (model_.rowCount() != before && !status_->text().isEmpty())
        showTotal();
}

void SearchView::lockSelected(bool locked)
{
    actions_->setLocked(selectedRows(), locked);
    // Locking changes which of lock and unlock apply, so the menu is updated again.
    updateSelectionActions();
}

void SearchView::editNote()
{
    const std::vector<int> rows = selectedRows();
    // The note of the first selected row only.
    if (!rows.empty())
        actions_->editNote(rows.front());
}

void SearchView::saveSelected()
{
    const std::vector<int> rows = selectedRows();
    // One row is saved through a file dialog; several rows go to a chosen folder.
    if (rows.size() == 1)
        actions_->saveOne(rows.front());
    else if (rows.size() > 1)
        saveSeveral(rows);
}

void SearchView::saveSeveral(const std::vector<int> &rows)
{
    // An empty folder means the operator cancelled.
    const QString folder = prompts_->folder(LangText("Log.SelectPathToSave"));
    if (folder.isEmpty())
        return;
    std::vector<ACallLogInfo> records;
    records.reserve(rows.size());
    // The records are copied before the worker starts, so it never reads model_.
    for (const int row : rows)
        records.push_back(model_.record(row));

    // The copies run on a worker thread with the progress window up, so the
    // recorder's timers go on; questions come back here. The window is modal so
    // the list cannot be searched again or closed under the worker, and its
    // "取消" stops the copies after the one in hand.
    ProgressDialog progress(this);
    progress.setCancelable(true);
    progress.setWindowModality(Qt::ApplicationModal);
    progress.start();
    DialogProgressReporter reporter(&progress);
    // Called on the worker: it blocks until the GUI thread has asked the question, so the reply is
    // known before the copy goes on. No stays the answer if the call does not run.
    const OverwriteQuestion ask = [this](const QString &target) {
        OverwriteAnswer answer = OverwriteAnswer::No;
        QMetaObject::invokeMethod(
            this,
            [&] {
                answer = prompts_->confirmOverwrite(storeText("Log.ConfirmOverwrite", {target}));
            },
            Qt::BlockingQueuedConnection);
        return answer;
    };
    SaveOutcome outcome;
    // While set, busy() reports a save in progress and cancelBusyWork can reach the window.
    saveProgress_ = &progress;
    QEventLoop loop;
    // Every capture is by reference; that holds because loop.exec and join keep this frame alive
    // until the worker is done.
    std::thread worker([&] {
        outcome = saveRecordings(store_, records, folder, ask, &reporter);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    // The worker posted quit as its last step, so join returns at once.
    worker.join();
    saveProgress_ = nullptr;
    progress.requestClose();
    progress.close();
    // Any failed copy turns the summary into a warning.
    prompts_->message(LangText("MsgBox.Alerting"), outcome.message,
                      outcome.failed == 0 ? MessageKind::Information : MessageKind::Warning);
}

void SearchView::exportSelected()
{
    // The list's columns in display order under their chooser names.
    TextExportColumns columns;
    for (const AColumnInfo &column : model_.columns()) {
        columns.ids << column.id;
        columns.headers << column.chooserName;
    }
    actions_->exportRecords(selectedRows(), columns);
}

// True only while saveSeveral's copies run.
bool SearchView::busy() const
{
    return saveProgress_ != nullptr;
}

void SearchView::cancelBusyWork()
{
    // Does nothing when no save is running.
    if (saveProgress_ != nullptr)
        saveProgress_->reject();
}

void SearchView::mailSelected()
{
    const std::vector<int> rows = selectedRows();
    // Mail is sent only with settings present and send mode 0, and only for the first selected
    // row.
    if (rows.empty() || settings_ == nullptr || settings_->values.MailParams.SendMode != 0)
        return;
    const ACallLogInfo &r = model_.record(rows.front());
    // An empty template from the settings falls back to the built-in one.
    const QStringList body =
        settings_->MailTemplate.isEmpty() ? builtInMailTemplate() : settings_->MailTemplate;
    const MailMessage mail =
        buildMail(r, settings_->values.MailParams.SubjectTemplate, body,
                  store_.FindRecordingFile(r.WaveFilePath, LookupMode::WithBackups));
    // xdg-email runs detached and is not waited for; only a failure to start it is reported.
    if (!QProcess::startDetached(QStringLiteral("xdg-email"), xdgEmailArguments(mail)))
        prompts_->message(LangText("MsgBox.Error"), LangText("Log.OperationFail"),
                          MessageKind::Error);
}

} // namespace ls
