// The main window: menus, toolbar, page selector, the pages (search and
// channel view), the log panel and the status bar. Its timers drive the engine
// (50 ms tick, 5 s disk and status tick); closing it hides the program in the
// tray, the exit command asks first, a session end or SIGTERM closes it
// without asking, and every close stores the recordings in progress.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <memory>

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QStackedWidget;
class QSystemTrayIcon;

namespace ls {

class Beeper;
class BeeperAlerts;
class ChannelController;
class FileCommands;
class LinePropDialog;
class LogPanel;
class MonitorPort;
class RecorderSession;
class StateFrame;
struct TrayStatus;

struct MainWindowOptions {
    QString programFolder;
    QString executablePath;
    QString instance;        // the recorder's instance name; empty: the default one
    QStringList arguments;   // the command line; "-logon" hides to the tray
    bool askLanguage = true; // the start-up language chooser (off in tests)
};

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Page numbers of the work area.
    static constexpr int kPageSearch = 2;
    static constexpr int kPageChannels = 3;

    explicit MainWindow(const MainWindowOptions &options, QWidget *parent = nullptr);
    ~MainWindow() override;

    RecorderSession &session() { return *session_; }
    StateFrame *stateFrame() const { return stateFrame_; }
    LinePropDialog *linePropDialog() const { return lineDialog_; }
    LogPanel *logPanel() const { return logPanel_; }
    FileCommands *fileCommands() const { return fileCommands_; }
    Beeper &beeper() { return *beeper_; }
    int activePage() const { return activePage_; }
    QString freeSpaceText() const;
    QString recordPathText() const;
    bool firstShowDone() const { return firstShowDone_; }

    void openPage(int page);
    // The exit command: asks, then closes for good.
    void exitCommand();
    // The session is ending (log-off, SIGTERM): close without asking.
    void endSession();
    // The program's picture: the windows' and the tray's.
    static QIcon programIcon();
    // Brings the window back from the tray.
    void restoreFromTray();
    void hideToTray();
    // Chooses a language by its menu caption.
    void chooseLanguageItem(const QString &caption);
    QStringList languageMenuCaptions() const;
    QString checkedLanguage() const;
    void toggleLogPanel();

    // The tick work (the timers call them).
    void onMainTimer();
    void onSecondTimer();
    // Status pane texts for a recordable space in MB and a recording folder.
    static QString freeSpacePaneText(const QString &label, int64_t megabytes);
    // What the tray says now (kept also where the desktop has no tray), and how
    // often it has changed.
    const TrayStatus &trayStatus() const { return *trayStatus_; }
    int trayChanges() const { return trayChanges_; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    // True when the tray shows the program's entry (the window may hide in it).
    bool trayShown() const;
    void changeEvent(QEvent *event) override;

private:
    void buildMenus();
    void firstShow();
    void buildLanguageMenu();
    void applyWindowTexts();
    void updateStatusPanes(int64_t recordableMb);
    void releaseAll();
    void showDiskDialog();
    void showAbout();
    // Chooses the tray's picture and tool tip; the tray changes only when they do.
    void updateTrayStatus();

    MainWindowOptions options_;
    std::unique_ptr<Beeper> beeper_;
    std::unique_ptr<BeeperAlerts> alerts_;
    std::unique_ptr<RecorderSession> session_;
    std::unique_ptr<MonitorPort> monitorPort_;
    ChannelController *controller_ = nullptr;
    FileCommands *fileCommands_ = nullptr;
    LinePropDialog *lineDialog_ = nullptr;
    StateFrame *stateFrame_ = nullptr;
    QWidget *searchPage_ = nullptr;
    QStackedWidget *pages_;
    QWidget *tabCallFlow_;
    QWidget *tabDevState_;
    LogPanel *logPanel_;
    QLabel *statusFree_;
    QLabel *statusPath_;
    QAction *btnSearch_;
    QAction *btnMonitor_;
    QAction *menuLogPanel_;
    QMenu *menuLanguage_;
    QMenu *menuSort_ = nullptr;
    QActionGroup *languageGroup_;
    QSystemTrayIcon *tray_ = nullptr;
    std::unique_ptr<TrayStatus> trayStatus_;
    int trayChanges_ = 0;
    bool traySettled_ = false; // the first seconds tick has run
    QTimer mainTimer_;
    QTimer secondTimer_;
    QTimer extraTimer_;
    QTimer checkDllTimer_;
    int activePage_ = -1;
    int twoSecondCounter_ = 0;
    int oneSecondCounter_ = 0;
    bool firstShowPending_ = true;
    bool firstShowDone_ = false;
    bool exitConfirmed_ = false;
    bool sessionEnding_ = false;
    bool released_ = false;
    bool hideOnMinimise_ = false; // set once the program went to the tray
    QString recordPathLabel_;
    QString noSpaceText_;
    QString freeSpaceLabel_;
    QString webAddress_;
};

} // namespace ls
