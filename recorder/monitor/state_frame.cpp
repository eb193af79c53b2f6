/*
 * Builds the channel monitor panel and routes its buttons and menus to the ChannelController. One
 * ChannelViewModel feeds both a table view and an icon list, and the two share one selection
 * model, so a selection made in either view is the one every channel action reads. A second list,
 * in a panel below, shows the boxes from a BoardListModel. initialise() sets the buttons, texts
 * and view mode; start() builds both models once and starts a 300 ms refresh timer, plus a 5 s
 * poll in on-board mode; stop() halts the timers. Each refresh recomputes both models and pushes
 * the channel states to the clients.
 */
#include "monitor/state_frame.h"

#include "clock.h"
#include "config/language_file.h"
#include "config/language_table.h"
#include "config/system_settings.h"
#include "dialogs/message_dialogs.h"
#include "engine/recording_engine.h"
#include "monitor/board_list_model.h"
#include "monitor/channel_controller.h"
#include "monitor/channel_view_model.h"
#include "monitor/line_prop_dialog.h"
#include "shell/gui_icons.h"
#include "shell/gui_texts.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace ls {

namespace {
// Refresh period of the channel and board lists, then the period of the on-board poll, which runs
// only in on-board mode.
constexpr int kRefreshMs = 300;
constexpr int kOnboardPollMs = 5000;
constexpr int kToolIconSize = 16;
constexpr int kIconCellMinWidth = 88;
constexpr int kIconCellPadding = 6;
// Minimum widths in pixels of the 13 columns; fitColumnsToCaptions() widens any column whose
// caption needs more.
constexpr int kColumnWidths[kChannelColumns] = {40, 56, 100, 60, 80, 40, 80,
                                                60, 70, 70,  80, 90, 120};
} // namespace

StateFrame::StateFrame(ChannelController &controller, SystemSettings &settings,
                       LinePropDialog *lineDialog, QWidget *parent)
    : QWidget(parent), controller_(controller), settings_(settings), lineDialog_(lineDialog),
      channels_(new ChannelViewModel(controller.engine().tables(), this)),
      boards_(new BoardListModel(controller.engine().tables(), this))
{
    setObjectName(QStringLiteral("StateFrame"));
    setProperty("languageSection", QStringLiteral("TStateFrame"));

    auto *toolbar = new QToolBar(this);
    toolbar->setObjectName(QStringLiteral("ToolBar1"));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Small icons keep the bars low: every line of a 16-line box stays in view.
    toolbar->setIconSize(QSize(kToolIconSize, kToolIconSize));
    // addAction here is the frame's own helper (name, icon, hint, text), which hides
    // QWidget::addAction; the select-all action below therefore calls the base version by name.
    actMonitor_ = addAction(QStringLiteral("btnMonitor"), "audio-volume-high",
                            QStringLiteral("用本机声卡监听选中的通道"), QStringLiteral("监听"));
    actStopMonitor_ = addAction(QStringLiteral("btnStopMonitor"), "audio-volume-muted",
                                QStringLiteral("停止监听"), QStringLiteral("停听"));
    actRecord_ = addAction(QStringLiteral("btnRecord"), "media-record",
                           QStringLiteral("对选中的通道进行录音，只在手动模式下有效"),
                           QStringLiteral("录音"));
    actStopRecord_ = addAction(QStringLiteral("btnStopRecord"), "media-playback-stop",
                               QStringLiteral("对选中的通道停止录音"), QStringLiteral("停录"));
    actSettings_ = addAction(QStringLiteral("btnSetting"), "document-properties",
                             QStringLiteral("设置所选通道的参数"), QStringLiteral("设置"));
    actIconView_ = addAction(QStringLiteral("btnIconView"), "image-x-generic",
                             QStringLiteral("按图标方式查看"), QStringLiteral("图标"));
    actDetailView_ = addAction(QStringLiteral("btnDetailView"), "x-office-document",
                               QStringLiteral("按详细信息方式查看"), QStringLiteral("详细"));
    actShowBoards_ = addAction(QStringLiteral("btnShowDevPanel"), "network-wired",
                               QStringLiteral("显示设备窗体"), QStringLiteral("设备"));
    for (QAction *a : {actMonitor_, actStopMonitor_, actRecord_, actStopRecord_, actSettings_}) {
        toolbar->addAction(a);
    }
    toolbar->addSeparator();
    toolbar->addAction(actIconView_);
    toolbar->addAction(actDetailView_);
    toolbar->addAction(actShowBoards_);
    // Checkable so that setIconView() can mark which view is current.
    actIconView_->setCheckable(true);
    actDetailView_->setCheckable(true);

    detailView_ = new QTableView(this);
    detailView_->setObjectName(QStringLiteral("lvDevState"));
    detailView_->setModel(channels_);
    detailView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    detailView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    detailView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    detailView_->setTabKeyNavigation(false); // Tab leaves the list; the arrows move in it
    detailView_->verticalHeader()->hide();
    // Each row is one font line plus 6 pixels high.
    detailView_->verticalHeader()->setDefaultSectionSize(detailView_->fontMetrics().height() + 6);
    detailView_->setShowGrid(false);
    detailView_->setAlternatingRowColors(false);
    // The custom policy makes customContextMenuRequested carry the click point for the popup
    // menus.
    detailView_->setContextMenuPolicy(Qt::CustomContextMenu);
    detailView_->horizontalHeader()->setStretchLastSection(true);

    iconView_ = new QListView(this);
    iconView_->setObjectName(QStringLiteral("lvDevStateIcons"));
    iconView_->setViewMode(QListView::IconMode);
    iconView_->setResizeMode(QListView::Adjust);
    iconView_->setMovement(QListView::Static);
    iconView_->setWordWrap(true);
    iconView_->setIconSize(QSize(32, 32));
    sizeIconGrid();
    iconView_->setModel(channels_);
    // The icon list takes the table's selection model, which is allowed because both views use
    // channels_. selectedChannels() and the button updates read it through detailView_ and so
    // cover both views.
    iconView_->setSelectionModel(detailView_->selectionModel());
    iconView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    iconView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    iconView_->setContextMenuPolicy(Qt::CustomContextMenu);

    // Icon list first, table second; setIconView() switches by widget, not by index.
    views_ = new QStackedWidget(this);
    views_->addWidget(iconView_);
    views_->addWidget(detailView_);

    boardPanel_ = new QWidget(this);
    boardPanel_->setObjectName(QStringLiteral("panelBoards"));
    auto *boardBar = new QToolBar(boardPanel_);
    boardBar->setObjectName(QStringLiteral("ToolBar2"));
    boardBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    boardBar->setIconSize(QSize(kToolIconSize, kToolIconSize));
    auto *boardTitle = new QLabel(QStringLiteral("设备"), boardPanel_);
    boardTitle->setObjectName(QStringLiteral("lblBoards"));
    boardBar->addWidget(boardTitle);
    // Created through the same helper, but placed only on the board panel's bar.
    actSwitchCaption_ = addAction(QStringLiteral("btnSwitchView"), "accessories-text-editor",
                                  LangText(u"Log.ShowDevComment"), QStringLiteral("IP/备注"));
    actEnableDev_ = addAction(QStringLiteral("btnEnableDev"), "media-playback-start",
                              LangText(u"Log.EnableDevice"), QStringLiteral("允许"));
    actDisableDev_ = addAction(QStringLiteral("btnDisableDev"), "media-playback-pause",
                               LangText(u"Log.DisableDevice"), QStringLiteral("暂停"));
    auto *closeBoards = addAction(QStringLiteral("btnCloseDevPanel"), "process-stop",
                                  QStringLiteral("隐藏设备窗体"), QStringLiteral("隐藏"));
    boardBar->addAction(actSwitchCaption_);
    boardBar->addAction(actEnableDev_);
    boardBar->addAction(actDisableDev_);
    boardBar->addAction(closeBoards);
    boardView_ = new QListView(boardPanel_);
    boardView_->setObjectName(QStringLiteral("lvBoards"));
    boardView_->setModel(boards_);
    boardView_->setViewMode(QListView::IconMode);
    boardView_->setResizeMode(QListView::Adjust);
    boardView_->setMovement(QListView::Static);
    boardView_->setGridSize(QSize(150, 56));
    boardView_->setIconSize(QSize(32, 32));
    boardView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    boardView_->setContextMenuPolicy(Qt::CustomContextMenu);
    auto *boardLayout = new QVBoxLayout(boardPanel_);
    boardLayout->setContentsMargins(0, 0, 0, 0);
    boardLayout->addWidget(boardBar);
    boardLayout->addWidget(boardView_);

    auto *splitter = new QSplitter(Qt::Vertical, this);
    splitter->setObjectName(QStringLiteral("Splitter1"));
    splitter->addWidget(views_);
    splitter->addWidget(boardPanel_);
    // The channel views take four parts of the height and the board panel one.
    splitter->setStretchFactor(0, 4);
    splitter->setStretchFactor(1, 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(toolbar);
    layout->addWidget(splitter, 1);

    channelMenu_ = new QMenu(this);
    channelMenu_->setObjectName(QStringLiteral("PopupMenu1"));
    auto *menuSettings =
        channelMenu_->addAction(actionIcon("document-properties"), QStringLiteral("通道设置..."));
    menuSettings->setObjectName(QStringLiteral("menuChanSetting"));
    channelMenu_->addSeparator();
    auto *menuIcon = channelMenu_->addAction(actionIcon("image-x-generic"), QStringLiteral("图标"));
    menuIcon->setObjectName(QStringLiteral("menuIconView"));
    auto *menuDetail =
        channelMenu_->addAction(actionIcon("x-office-document"), QStringLiteral("详细信息"));
    menuDetail->setObjectName(QStringLiteral("menuDetailView"));
    auto *selectAll =
        channelMenu_->addAction(actionIcon("edit-select-all"), QStringLiteral("全部选定(&A)"));
    selectAll->setObjectName(QStringLiteral("menuSelectAll"));
    // With WidgetWithChildrenShortcut and the action added to the frame, the standard select-all
    // key selects every channel while focus is anywhere inside the frame, not only while the menu
    // is open.
    selectAll->setShortcut(QKeySequence::SelectAll);
    selectAll->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    QWidget::addAction(selectAll);

    boardMenu_ = new QMenu(this);
    boardMenu_->setObjectName(QStringLiteral("PopupMenu2"));
    actDevWebOn_ =
        boardMenu_->addAction(actionIcon("internet-web-browser"), QStringLiteral("使能设备Web"));
    actDevWebOn_->setObjectName(QStringLiteral("menuDevWebOn"));
    actDevWebOff_ =
        boardMenu_->addAction(actionIcon("network-offline"), QStringLiteral("禁止设备Web"));
    actDevWebOff_->setObjectName(QStringLiteral("menuDevWebOff"));

    connect(actMonitor_, &QAction::triggered, this, &StateFrame::monitorSelected);
    connect(actStopMonitor_, &QAction::triggered, this, &StateFrame::stopMonitor);
    connect(actRecord_, &QAction::triggered, this, &StateFrame::recordSelected);
    connect(actStopRecord_, &QAction::triggered, this, &StateFrame::stopRecordSelected);
    connect(actSettings_, &QAction::triggered, this, &StateFrame::channelSettings);
    connect(menuSettings, &QAction::triggered, this, &StateFrame::channelSettings);
    connect(actIconView_, &QAction::triggered, this, [this] { setIconView(true); });
    connect(actDetailView_, &QAction::triggered, this, [this] { setIconView(false); });
    connect(menuIcon, &QAction::triggered, this, [this] { setIconView(true); });
    connect(menuDetail, &QAction::triggered, this, [this] { setIconView(false); });
    // Selects every row through the shared selection model, so the icon list shows the same
    // selection.
    connect(selectAll, &QAction::triggered, detailView_, &QTableView::selectAll);
    // Showing the panel hides its button; the panel's own hide action brings the button back.
    connect(actShowBoards_, &QAction::triggered, this, [this] {
        boardPanel_->show();
        actShowBoards_->setVisible(false);
    });
    connect(closeBoards, &QAction::triggered, this, [this] {
        boardPanel_->hide();
        actShowBoards_->setVisible(true);
    });
    connect(actSwitchCaption_, &QAction::triggered, this, &StateFrame::switchBoxCaption);
    connect(actEnableDev_, &QAction::triggered, this, [this] { pauseOrResumeSelectedBox(true); });
    connect(actDisableDev_, &QAction::triggered, this, [this] { pauseOrResumeSelectedBox(false); });
    connect(actDevWebOn_, &QAction::triggered, this, [this] { setSelectedBoxWeb(true); });
    connect(actDevWebOff_, &QAction::triggered, this, [this] { setSelectedBoxWeb(false); });
    // Selection changes made in the icon list arrive here too, because the selection model is
    // shared.
    connect(detailView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &StateFrame::updateChannelButtons);
    connect(boardView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &StateFrame::updateBoardButtons);
    // A double click acts on the selection, not on the clicked cell: monitorSelected() takes the
    // lowest selected channel.
    connect(detailView_, &QTableView::doubleClicked, this, &StateFrame::monitorSelected);
    connect(iconView_, &QListView::doubleClicked, this, &StateFrame::monitorSelected);
    connect(boardView_, &QListView::doubleClicked, this,
            [this](const QModelIndex &index) { selectBoxChannels(index.row()); });
    // Makes one handler per view, each mapping the click point from that view's viewport to screen
    // coordinates.
    auto channelMenuAt = [this](QAbstractItemView *view) {
        return [this, view](const QPoint &pos) {
            channelMenu_->popup(view->viewport()->mapToGlobal(pos));
        };
    };
    connect(detailView_, &QWidget::customContextMenuRequested, this, channelMenuAt(detailView_));
    connect(iconView_, &QWidget::customContextMenuRequested, this, channelMenuAt(iconView_));
    // No box menu appears in on-board mode, and none appears unless a box is selected.
    connect(boardView_, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        if (onBoard_)
            return;
        const bool selected = selectedBoard() >= 0;
        actDevWebOn_->setVisible(selected);
        actDevWebOff_->setVisible(selected);
        if (selected)
            boardMenu_->popup(boardView_->viewport()->mapToGlobal(pos));
    });
    // Monitor changes from the controller move the listening picture in the model.
    connect(&controller_, &ChannelController::monitorChanged, channels_,
            &ChannelViewModel::setMonitoredChannel);

    refreshTimer_.setObjectName(QStringLiteral("Timer1"));
    refreshTimer_.setInterval(kRefreshMs);
    connect(&refreshTimer_, &QTimer::timeout, this, &StateFrame::onRefreshTimer);
    timer2_.setObjectName(QStringLiteral("Timer2"));
    timer2_.setInterval(kOnboardPollMs);
    // The second timer drives the on-board mode poll; start() and setOnBoardMode() start it only
    // in on-board mode.
    connect(&timer2_, &QTimer::timeout, &controller_, &ChannelController::pollOnboardModes);
}

// Creates an action owned by the frame, with its object name, icon and one hint used as both
// tooltip and status tip; it does not put the action on any bar.
QAction *StateFrame::addAction(const QString &name, const char *icon, const QString &hint,
                               const QString &text)
{
    auto *action = new QAction(actionIcon(icon), text, this);
    action->setObjectName(name);
    setHint(action, hint);
    return action;
}

void StateFrame::setHint(QAction *action, const QString &hint)
{
    action->setToolTip(hint);
    action->setStatusTip(hint);
}

// Both the icon grid and the column widths come from font metrics, so a font or style change
// recomputes them.
void StateFrame::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        sizeIconGrid();
        fitColumnsToCaptions();
    }
}

void StateFrame::sizeIconGrid()
{
    const QFontMetrics metrics = iconView_->fontMetrics();
    const int textWidth = metrics.horizontalAdvance(QStringLiteral("录音录音录音"));
    // A fixed sample text sets the cell width as max(88, text width + 12), so a text 100 pixels
    // wide gives 112 and one 60 pixels wide gives 88.
    const int width = std::max(kIconCellMinWidth, textWidth + 2 * kIconCellPadding);
    // The picture above two lines of text: a longer name wraps once.
    const int height =
        iconView_->iconSize().height() + 2 * metrics.lineSpacing() + 2 * kIconCellPadding;
    // With 32-pixel icons and a line spacing of 16, the cell is 32 + 32 + 12 = 76 pixels high.
    iconView_->setGridSize(QSize(width, height));
}

// Each column gets the wider of its fixed minimum and its caption's size hint: column 0 with a
// 55-pixel caption hint becomes 55 wide, not 40.
void StateFrame::fitColumnsToCaptions()
{
    QHeaderView *header = detailView_->horizontalHeader();
    for (int c = 0; c < kChannelColumns; ++c)
        detailView_->setColumnWidth(c, std::max(kColumnWidths[c], header->sectionSizeHint(c)));
}

// Resets the frame before start(). Every channel button stays off until a selection exists, and
// the show-boards button is hidden because the board panel starts visible. DevViewMode 1 selects
// comment captions for the boxes, and ChanViewMode 0 selects the icon view.
void StateFrame::initialise()
{
    started_ = false;
    for (QAction *a : {actMonitor_, actStopMonitor_, actRecord_, actStopRecord_})
        a->setEnabled(false);
    actSettings_->setEnabled(false);
    actShowBoards_->setVisible(false);
    boards_->setShowComment(settings_.values.DevViewMode == 1);
    actEnableDev_->setEnabled(false);
    actDisableDev_->setEnabled(false);
    applyLanguage();
    setIconView(settings_.values.ChanViewMode == 0);
}

void StateFrame::start()
{
    // A second call while running does nothing; only after stop() does a new start rebuild both
    // models.
    if (started_)
        return;
    started_ = true;
    // The on-board flag is set before build() so the first rows already use it.
    channels_->setOnBoardMode(onBoard_);
    channels_->build(clock().now());
    boards_->build();
    refreshTimer_.start();
    if (onBoard_)
        timer2_.start();
}

void StateFrame::stop()
{
    // Stops the timers only; the models keep their last rows.
    started_ = false;
    refreshTimer_.stop();
    timer2_.stop();
}

void StateFrame::applyLanguage()
{
    QStringList captions;
    // Twelve keys in column order, from the channel column through to the note column.
    for (const char *key : {"Mon.Channel", "Mon.LineName", "Mon.AgentID", "Mon.AgentName",
                            "Mon.Rings", "Mon.CallerID", "Mon.Dialed", "Mon.Length", "Mon.RecState",
                            "Mon.StartMode", "Mon.DeviceIP", "Mon.Note"})
        captions << uiText(key);
    channels_->setColumnCaptions(captions);
    boards_->setHintTexts({uiText("DevState.Connected"), uiText("DevState.Disconnected"),
                           uiText("DevState.IPAddress"), uiText("DevState.ChannelCount"),
                           uiText("DevState.SerialNumber"), uiText("DevState.Comment")});
    setHint(actSwitchCaption_, boards_->showComment() ? LangText(u"Log.ShowDevIPAddr")
                                                      : LangText(u"Log.ShowDevComment"));
    setHint(actEnableDev_, LangText(u"Log.EnableDevice"));
    setHint(actDisableDev_, LangText(u"Log.DisableDevice"));
    // Runs after the captions change, because the caption size hints depend on the new texts.
    fitColumnsToCaptions();
}

void StateFrame::recaptionBoxes()
{
    boards_->refresh();
}

void StateFrame::setOnBoardMode()
{
    // There is no way back: on-board mode hides pause and resume for good and starts the poll at
    // once if the frame is already running; otherwise start() starts it.
    onBoard_ = true;
    channels_->setOnBoardMode(true);
    actEnableDev_->setVisible(false);
    actDisableDev_->setVisible(false);
    if (started_)
        timer2_.start();
}

int StateFrame::refresh()
{
    // Returns the number of changed channel cells plus whatever the board model's refresh returns;
    // the client states are pushed on every call, whether anything changed or not.
    const int changed = channels_->refresh(clock().now());
    controller_.pushClientStates();
    return changed + boards_->refresh();
}

void StateFrame::onRefreshTimer()
{
    refresh();
}

QList<int> StateFrame::selectedChannels() const
{
    QList<int> rows;
    for (const QModelIndex &index : detailView_->selectionModel()->selectedRows())
        rows << index.row();
    // Rows are sorted ascending, so first() is always the lowest selected channel.
    std::sort(rows.begin(), rows.end());
    return rows;
}

int StateFrame::selectedBoard() const
{
    const QModelIndexList rows = boardView_->selectionModel()->selectedIndexes();
    // The first selected box, or -1 when none is selected.
    return rows.isEmpty() ? -1 : rows.first().row();
}

void StateFrame::updateChannelButtons()
{
    // Stop-monitor is left alone here; its state is set only by monitorSelected() and
    // stopMonitor().
    const bool any = !selectedChannels().isEmpty();
    for (QAction *a : {actMonitor_, actSettings_, actRecord_, actStopRecord_})
        a->setEnabled(any);
}

void StateFrame::updateBoardButtons()
{
    const int b = selectedBoard();
    const ChannelTables &t = controller_.engine().tables();
    // With no valid box selected, both buttons are turned off.
    if (!t.validBoard(b)) {
        actEnableDev_->setEnabled(false);
        actDisableDev_->setEnabled(false);
        return;
    }
    // A paused box can only be resumed, and a running one can only be paused.
    const bool paused = !t.boards[static_cast<size_t>(b)].DevEnable;
    actEnableDev_->setEnabled(paused);
    actDisableDev_->setEnabled(!paused);
}

void StateFrame::monitorSelected()
{
    const QList<int> rows = selectedChannels();
    if (rows.isEmpty())
        return;
    // Only one channel is monitored, the lowest selected; on failure the stop button keeps its
    // previous state.
    if (!controller_.startMonitor(rows.first())) {
        showMessage(this, LangText(u"MsgBox.Alerting"), LangText(u"Log.OperationFail"),
                    MessageKind::Error);
        return;
    }
    actStopMonitor_->setEnabled(true);
}

void StateFrame::stopMonitor()
{
    controller_.stopMonitor();
    actStopMonitor_->setEnabled(false);
}

void StateFrame::recordSelected()
{
    controller_.manualStart(selectedChannels());
}

void StateFrame::stopRecordSelected()
{
    controller_.manualStop(selectedChannels());
}

void StateFrame::channelSettings()
{
    const QList<int> rows = selectedChannels();
    ChannelTables &t = controller_.engine().tables();
    // Needs a selection, a valid first channel and a dialog; the dialog edits only the lowest
    // selected channel.
    if (rows.isEmpty() || !t.validChannel(rows.first()) || !lineDialog_)
        return;
    const int n = rows.first();
    lineDialog_->setChannel(n);
    lineDialog_->exec();
    // Cancel, or a failed save, leaves the display name unchanged.
    if (!lineDialog_->okFlag())
        return;
    const QString name = lineDialog_->lineName().trimmed();
    // An empty line name falls back to the language's device-name template filled with the 1-based
    // number, so channel 4 gets the template with 5.
    t.chans[static_cast<size_t>(n)].DisplayName =
        name.isEmpty() ? fillText(LangText(u"Log.DevName"), {QString::number(n + 1)}) : name;
    // Refreshed at once so the new name shows without waiting for the timer.
    refresh();
}

void StateFrame::setIconView(bool iconView)
{
    // Stored in the settings as 0 for icons and 1 for details, the same values initialise() reads
    // back.
    settings_.values.ChanViewMode = iconView ? 0 : 1;
    channels_->setIconView(iconView);
    views_->setCurrentWidget(iconView ? static_cast<QWidget *>(iconView_) : detailView_);
    actIconView_->setChecked(iconView);
    actDetailView_->setChecked(!iconView);
}

void StateFrame::switchBoxCaption()
{
    // Toggles between comment and IP captions and stores the choice as DevViewMode 1 or 0; the
    // hint names the caption that the next click switches to.
    const bool showComment = !boards_->showComment();
    boards_->setShowComment(showComment);
    settings_.values.DevViewMode = showComment ? 1 : 0;
    setHint(actSwitchCaption_,
            showComment ? LangText(u"Log.ShowDevIPAddr") : LangText(u"Log.ShowDevComment"));
}

void StateFrame::pauseOrResumeSelectedBox(bool resume)
{
    const int b = selectedBoard();
    if (!controller_.engine().tables().validBoard(b))
        return;
    controller_.setBoxEnabled(b, resume);
    // The buttons are flipped at once rather than through updateBoardButtons(): resuming enables
    // pause and disables resume.
    actDisableDev_->setEnabled(resume);
    actEnableDev_->setEnabled(!resume);
    refresh();
}

void StateFrame::setSelectedBoxWeb(bool on)
{
    const int b = selectedBoard();
    // Unlike pause and resume, this only checks that some box is selected.
    if (b >= 0)
        controller_.setBoxWeb(b, on);
}

void StateFrame::selectBoxChannels(int board)
{
    const ChannelTables &t = controller_.engine().tables();
    if (!t.validBoard(board))
        return;
    QItemSelection selection;
    // Every channel whose BoardIndex is this box is selected across all 13 columns, replacing the
    // old selection; the shared selection model carries it to the icon list.
    for (int n = 0; n < t.chanCount; ++n) {
        if (t.chans[static_cast<size_t>(n)].BoardIndex == board)
            selection.select(channels_->index(n, 0), channels_->index(n, kChannelColumns - 1));
    }
    detailView_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // Both views scroll to the box's FirstChan, and the visible view takes focus so the keys act
    // on the new selection.
    const QModelIndex first = channels_->index(t.boards[static_cast<size_t>(board)].FirstChan, 0);
    detailView_->scrollTo(first);
    iconView_->scrollTo(first);
    views_->currentWidget()->setFocus();
}

} // namespace ls
