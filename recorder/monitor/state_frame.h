// The channel state view: the live list of every line (icon or detail view) and
// of every box, refreshed every 300 ms from the channel and board tables, with
// the operator's commands (listen in, record by hand, line settings, pause and
// resume a box, its web server). The commands go through ChannelController.
#pragma once

#include <QTimer>
#include <QWidget>

class QAction;
class QListView;
class QTableView;
class QStackedWidget;
class QToolButton;
class QMenu;

namespace ls {

class ChannelController;
class ChannelViewModel;
class BoardListModel;
class LinePropDialog;
class SystemSettings;

class StateFrame : public QWidget {
    Q_OBJECT
public:
    StateFrame(ChannelController &controller, SystemSettings &settings, LinePropDialog *lineDialog,
               QWidget *parent = nullptr);

    // Hint texts, buttons, caption mode and view mode from the settings.
    void initialise();
    // Builds the lists and starts the refresh (once).
    void start();
    void stop();
    bool started() const { return started_; }
    void applyLanguage();
    void recaptionBoxes();
    // On-board recording mode: no box pause/resume, no box menu, no device items.
    void setOnBoardMode();

    // One refresh now; returns how many cells changed (the timer calls it).
    int refresh();
    // The commands, on the current selection.
    void monitorSelected();
    void stopMonitor();
    void recordSelected();
    void stopRecordSelected();
    void channelSettings();
    void setIconView(bool iconView);
    void switchBoxCaption();
    void pauseOrResumeSelectedBox(bool resume);
    void setSelectedBoxWeb(bool on);
    void selectBoxChannels(int board);

    ChannelViewModel *channelModel() const { return channels_; }
    BoardListModel *boardModel() const { return boards_; }
    QTableView *detailView() const { return detailView_; }
    QListView *iconView() const { return iconView_; }
    QListView *boardView() const { return boardView_; }
    QList<int> selectedChannels() const;
    int selectedBoard() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    // A toolbar command with its bundled icon, short caption and long hint.
    QAction *addAction(const QString &name, const char *icon, const QString &hint,
                       const QString &text);
    static void setHint(QAction *action, const QString &hint);
    // The icon view's cells hold a line name of six Chinese characters whole.
    void sizeIconGrid();
    // No column of the detail view is narrower than its caption.
    void fitColumnsToCaptions();
    void updateChannelButtons();
    void updateBoardButtons();
    void onRefreshTimer();

    ChannelController &controller_;
    SystemSettings &settings_;
    LinePropDialog *lineDialog_;
    ChannelViewModel *channels_;
    BoardListModel *boards_;
    QStackedWidget *views_;
    QTableView *detailView_;
    QListView *iconView_;
    QWidget *boardPanel_;
    QListView *boardView_;
    QAction *actMonitor_;
    QAction *actStopMonitor_;
    QAction *actRecord_;
    QAction *actStopRecord_;
    QAction *actSettings_;
    QAction *actIconView_;
    QAction *actDetailView_;
    QAction *actShowBoards_;
    QAction *actSwitchCaption_;
    QAction *actEnableDev_;
    QAction *actDisableDev_;
    QAction *actDevWebOn_;
    QAction *actDevWebOff_;
    QMenu *channelMenu_;
    QMenu *boardMenu_;
    QTimer refreshTimer_;
    QTimer timer2_;
    bool started_ = false;
    bool onBoard_ = false;
};

} // namespace ls
