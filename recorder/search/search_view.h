// The search view: the parameter panel, the result list with its toolbar and
// context menu, the status text, and the play panel (buttons, position bar,
// waveform, time display, volume, mute and speed) under the list.
#pragma once

#include "search/result_model.h"
#include "store/call_log_store.h"

#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QSlider;
class QTableView;
class QToolButton;

namespace ls {

class ActionPrompts;
class PlaybackMixer;
class RecordActions;
class RecordingPlayer;
class SearchPanel;
class SystemSettings;
class WaveformStrip;

// The position display: elapsed "hh:nn:ss", or the time of day when the
// recording started at `startTime` ("hh:nn:ss"; a field out of range counts as 0).
QString positionDisplayText(int64_t positionMs, const QString &startTime, bool timeOfDay);

class SearchView : public QWidget {
    Q_OBJECT
public:
    // `settings` may be null (no mail, no column writes); `silentPlayer` plays
    // without a sound device.
    SearchView(const QString &programFolder, SystemSettings *settings, QWidget *parent = nullptr,
               bool silentPlayer = false);
    ~SearchView() override;

    void setChannelCount(int channelCount);
    // A language was chosen: column captions, status text, check list, sort menu.
    void applyLanguage();
    // The settings changed: the folders where recordings are found.
    void reloadSettings();

    void runSearch();
    QString statusText() const;
    SearchPanel *panel() const { return panel_; }
    QTableView *table() const { return table_; }
    ResultListModel &model() { return model_; }
    RecordingPlayer &player() { return *player_; }
    CallLogStore &store() { return store_; }
    WaveformStrip *waveform() const { return waveform_; }
    QWidget *playPanel() const { return playPanel_; }
    // Replaces the dialogs of the record actions (tests answer them).
    void setPrompts(ActionPrompts *prompts);
    // Replaces the PC's mixer (tests); the volume controls are loaded from it.
    void setMixer(PlaybackMixer *mixer);

    std::vector<int> selectedRows() const;
    // Play from the toolbar (toggles off while playing) or the menu (replays).
    void playSelection(bool fromMenu);
    void playNext(bool forward);
    void moveSelection(bool down);
    void rewind();
    void fastForward();
    void setSpeedPosition(int position); // 5..15
    void toggleTimeDisplay();
    QString positionText() const;

    // The column chooser, and what its "确定" does: write [CallColumnsInfo]; a
    // changed set empties the list until the next search, widths keep the rows.
    void chooseColumns();
    void applyChosenColumns(const std::vector<AColumnInfo> &chosen, bool columnSetChanged);

    // The main window's sort submenu: a radio item per visible column, then the
    // two directions; rebuilt when the columns change.
    void fillSortMenu(QMenu *menu);

    void deleteSelected();
    void lockSelected(bool locked);
    void editNote();
    void saveSelected();
    // Saving several recordings is under way (its progress window is up).
    bool busy() const;
    // Stops such a save after the recording in hand (the program is ending).
    void cancelBusyWork();
    // The selected records into a ".dat" or text file.
    void exportSelected();
    void mailSelected();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildTable();
    void loadColumns();
    // Each visible column as wide as chosen, and at least as its header and
    // its fixed-form texts need.
    void fitColumnWidths();
    // The toolbar's play button: its icon, caption and hint for the player's state.
    void showPlayCaption();
    void buildPlayPanel();
    void onPlayerState();
    void onPositionTimer();
    void updateSelectionActions();
    void setPositionBar(int64_t positionMs);
    void loadMixer();
    void showVolumeHint();
    void showMuteState(bool muted);
    void selectOnly(int row);
    void showTotal();
    void saveSeveral(const std::vector<int> &rows);
    // A header click or its context menu: the column's direction toggles.
    void sortByHeader(int position);
    void sortFromMenu(int position);
    void markSortMenu();

    QString programFolder_;
    SystemSettings *settings_;
    CallLogStore store_;
    ResultListModel model_;
    std::unique_ptr<RecordingPlayer> player_;
    std::unique_ptr<ActionPrompts> dialogPrompts_;
    ActionPrompts *prompts_;
    std::unique_ptr<RecordActions> actions_;
    SearchPanel *panel_;
    QTableView *table_;
    QLabel *status_;
    QAction *actPlay_;
    QAction *actSave_;
    QAction *actDelete_;
    QAction *actNote_;
    QAction *actExport_;
    QAction *actMail_;
    QAction *actShowParams_;
    QAction *menuPlay_;
    QAction *menuStop_;
    QAction *menuForward_;
    QAction *menuRewind_;
    QWidget *playPanel_;
    QToolButton *btnPlay_;
    QToolButton *btnPause_;
    QToolButton *btnStop_;
    QToolButton *btnRewind_;
    QToolButton *btnForward_;
    QToolButton *btnTimeMode_;
    QSlider *positionBar_;
    QLabel *positionLabel_;
    WaveformStrip *waveform_;
    QSlider *speedBar_;
    QSlider *volumeBar_;
    QToolButton *btnMute_;
    std::unique_ptr<PlaybackMixer> systemMixer_;
    PlaybackMixer *mixer_;
    QTimer positionTimer_;
    QString playingStartTime_ = QStringLiteral("00:00:00");
    bool timeOfDay_ = false;
    bool dragging_ = false;
    int playMode_ = 0; // 0 play, 1 resume, 2 stop
    int peaksGeneration_ = 0;
    QPointer<QMenu> sortMenu_;
    QPointer<class ProgressDialog> saveProgress_;
    QThreadPool peaksPool_; // waveform scans of long recordings
    QThreadPool countPool_; // counts of big results
    int searchGeneration_ = 0;
};

} // namespace ls
