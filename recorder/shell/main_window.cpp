/*
 * Builds and runs the recorder's main window. The constructor lays out the two stacked pages, the
 * log panel, status bar, menus, toolbars and tray entry, loads the default language and prepares
 * the RecorderSession. The heavier start-up waits for the first show: device set-up, page
 * creation, timers, the saved language and hiding at log-on. After that, a 50 ms timer drives the
 * engine tick, a 2 s low-space check and a 1 s buzzer and tray pass, while a 5 s timer runs the
 * seconds tick, status panes and alarms. Pages are made on first open and kept. A plain close
 * hides to the tray; a confirmed exit or an ending session waits for busy file or search work,
 * releases everything once through releaseAll and quits.
 */
#include "shell/main_window.h"

#include "clock.h"
#include "config/language_file.h"
#include "config/language_table.h"
#include "config/operation_log.h"
#include "config/program_folder.h"
#include "config/system_settings.h"
#include "dialogs/about_dialog.h"
#include "dialogs/disk_dialog.h"
#include "dialogs/lang_select_dialog.h"
#include "dialogs/log_viewer.h"
#include "dialogs/message_dialogs.h"
#include "engine/recorder_session.h"
#include "engine/recording_engine.h"
#include "monitor/channel_controller.h"
#include "monitor/line_prop_dialog.h"
#include "monitor/state_frame.h"
#include "search/record_actions.h"
#include "search/search_view.h"
#include "settings/settings_dialog.h"
#include "shell/beeper.h"
#include "shell/file_commands.h"
#include "shell/gui_icons.h"
#include "shell/gui_texts.h"
#include "shell/log_panel.h"
#include "shell/tray_state.h"
#include "store/store_settings.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

// The icon's resource is in a static library, whose unreferenced parts the
// linker leaves out: registered by name (outside any namespace, as Qt asks).
static void registerProgramIcon()
{
    Q_INIT_RESOURCE(linescribe);
}

namespace ls {

namespace {
// At 50 ms per tick, the low-space check (counter above 39) runs every 40 ticks, that is every 2
// s, and the alarm pass (counter reaching 20) runs every 20 ticks, every 1 s; the seconds timer
// runs every 5 s.
constexpr int kMainTickMs = 50;
constexpr int kSecondTickMs = 5000;
constexpr int kExtraTickMs = 100;
constexpr int kLogonHideMs = 50;
constexpr int kCheckDllMs = 10000;
constexpr int kLowSpaceEveryTicks = 39; // the check runs when the counter exceeds it
constexpr int kAlarmEveryTicks = 20;
// The alarm beep is a 1200 Hz tone lasting 50 ms, given at most once per alarm pass, so at most
// once a second.
constexpr int kAlarmToneHz = 1200;
constexpr int kAlarmToneMs = 50;
// The program icon's pictures (the usual hicolor sizes), drawn from linescribe.svg.
constexpr int kProgramIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// Actions are parented to the window so statusTipsFollowHints, which scans direct children only,
// finds them. A non-empty hint sets both tips; an empty hint leaves both empty, which is how
// hinted actions are told apart later.
QAction *namedAction(QObject *parent, const char *name, const char *icon, const QString &text,
                     const QString &hint = QString())
{
    auto *action = new QAction(actionIcon(icon), text, parent);
    action->setObjectName(QString::fromLatin1(name));
    if (!hint.isEmpty()) {
        action->setToolTip(hint);
        action->setStatusTip(hint);
    }
    return action;
}

// A language file gives a toolbar button its hint; the status bar shows the same.
void statusTipsFollowHints(QObject *window)
{
    // Only direct children are scanned. An action with an empty status tip got no hint from
    // namedAction and stays empty; a hinted one takes the tool tip, which a language file may have
    // rewritten.
    for (QAction *action : window->findChildren<QAction *>(Qt::FindDirectChildrenOnly)) {
        if (!action->statusTip().isEmpty())
            action->setStatusTip(action->toolTip());
    }
}
} // namespace

// alerts_ is made from *beeper_ and session_ from *alerts_, so each must be built after the object
// it is given; members are initialised in declaration order, and the header declares them in this
// order.
MainWindow::MainWindow(const MainWindowOptions &options, QWidget *parent)
    : QMainWindow(parent), options_(options), beeper_(std::make_unique<Beeper>()),
      alerts_(std::make_unique<BeeperAlerts>(*beeper_)),
      session_(std::make_unique<RecorderSession>(*alerts_)),
      monitorPort_(std::make_unique<VbxMonitorPort>())
{
    setObjectName(QStringLiteral("MainForm"));
    setProperty("languageSection", QStringLiteral("TMainForm"));
    setWindowTitle(QStringLiteral("电话录音系统"));
    setWindowIcon(programIcon());
    resize(1100, 720);

    // Cached texts for the status panes and the website action; applyWindowTexts reloads the same
    // four keys after a language change.
    recordPathLabel_ = uiText("Msg.RecordingPath");
    noSpaceText_ = uiText("Msg.NoSpaceAlert");
    freeSpaceLabel_ = uiText("Msg.FreeRecSpace");
    webAddress_ = uiText("Msg.CompanyWebsite");

    pages_ = new QStackedWidget(this);
    pages_->setObjectName(QStringLiteral("PageControl1"));
    tabCallFlow_ = new QWidget(pages_);
    tabCallFlow_->setObjectName(QStringLiteral("TabCallFlow"));
    tabDevState_ = new QWidget(pages_);
    tabDevState_->setObjectName(QStringLiteral("TabDevState"));
    // Each page gets a margin-free vertical layout now because openPage later adds its lazily made
    // view through tab->layout(), which would be null without one.
    for (QWidget *page : {tabCallFlow_, tabDevState_}) {
        auto *layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        pages_->addWidget(page);
    }
    logPanel_ = new LogPanel(this);
    auto *central = new QWidget(this);
    auto *centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->setSpacing(2);
    centralLayout->addWidget(pages_, 1);
    centralLayout->addWidget(logPanel_);
    setCentralWidget(central);

    // The free-space label keeps its natural width while the path label takes stretch 1, so a long
    // folder path does not push the space figure away.
    statusFree_ = new QLabel(this);
    statusFree_->setObjectName(QStringLiteral("statusFreeRecSpaceSize"));
    statusPath_ = new QLabel(this);
    statusPath_->setObjectName(QStringLiteral("statusCurRecPath"));
    statusBar()->addWidget(statusFree_);
    statusBar()->addWidget(statusPath_, 1);

    // Menus and toolbars must exist before rememberBuiltInCaptions below, so that their built-in
    // captions are the ones captured.
    buildMenus();

    mainTimer_.setObjectName(QStringLiteral("MainTimer"));
    mainTimer_.setInterval(kMainTickMs);
    secondTimer_.setObjectName(QStringLiteral("SecondTimer"));
    secondTimer_.setInterval(kSecondTickMs);
    extraTimer_.setObjectName(QStringLiteral("ExtraTimer"));
    extraTimer_.setInterval(kExtraTickMs);
    checkDllTimer_.setObjectName(QStringLiteral("CheckDLLTimer"));
    checkDllTimer_.setInterval(kCheckDllMs);
    connect(&mainTimer_, &QTimer::timeout, this, &MainWindow::onMainTimer);
    connect(&secondTimer_, &QTimer::timeout, this, &MainWindow::onSecondTimer);
    // The extra timer works as a one-shot: it stops itself and hides the window to the tray.
    // firstShow starts it only for a "-logon" start, after setting its interval to 50 ms.
    connect(&extraTimer_, &QTimer::timeout, this, [this] {
        extraTimer_.stop();
        hideToTray();
    });

    // The menus' and toolbars' own texts, before a language file changes them.
    rememberBuiltInCaptions(this);
    // The language object, then everything that reads the settings.
    TLanguageFile &file = languageFile();
    // Language-file messages are shown as information boxes over this window; the lambda captures
    // this, which is why the destructor clears the handler.
    file.setMessageHandler([this](const QString &text, const QString &title) {
        showMessage(this, title, text, MessageKind::Information);
    });
    // The default language is loaded under the executable's base name (its file name without
    // folder or last suffix), before session_->prepare reads the settings.
    file.loadSystemDefault(options_.programFolder,
                           QFileInfo(options_.executablePath).completeBaseName(),
                           systemDefaultLanguageId());
    file.setWindow(this);
    // prepare must run before the next lines, which hand the session's store, settings, tables and
    // clients to FileCommands and LinePropDialog.
    session_->prepare(options_.programFolder);

    fileCommands_ = new FileCommands(this, session_->store(), session_->settings(), this);
    lineDialog_ =
        new LinePropDialog(session_->engine().tables(), session_->settings(), session_->clients(),
                           lineProIniPath(), systemFolder() + QStringLiteral("/Agents.dat"), this);

    // The tray shows the recorder's state; the windows keep the program's icon.
    trayStatus_ =
        std::make_unique<TrayStatus>(chooseTrayStatus(0, AlarmConditions{}, uiText("App.Title")));
    // Made even while the desktop has no tray: a tray that comes up later (the panel
    // starting after an automatic start at log-in) then shows the entry.
    tray_ = new QSystemTrayIcon(QIcon(trayStatus_->iconPath), this);
    // The first tray status assumes zero recording lines and no alarms; updateTrayStatus replaces
    // it once the ticks run.
    tray_->setObjectName(QStringLiteral("TrayIcon1"));
    tray_->setToolTip(trayStatus_->toolTip);
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("TrayMenu"));
    QAction *show = menu->addAction(QStringLiteral("显示界面"));
    show->setObjectName(QStringLiteral("menuShowWindow"));
    QAction *quit = menu->addAction(QStringLiteral("退出程序"));
    quit->setObjectName(QStringLiteral("menuExitProgram"));
    connect(show, &QAction::triggered, this, &MainWindow::restoreFromTray);
    connect(quit, &QAction::triggered, this, &MainWindow::exitCommand);
    // A single or double click restores the window; the context-menu request is left to the menu
    // set below.
    connect(tray_, &QSystemTrayIcon::activated, this, [this](auto reason) {
        if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
            restoreFromTray();
    });
    tray_->setContextMenu(menu);
    tray_->show();
    rememberBuiltInCaptions(menu);
    // commitDataRequest arrives when the desktop session is ending; setting sessionEnding_ makes
    // the following close quit instead of hiding to the tray.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { sessionEnding_ = true; });
}

// releaseAll does nothing if closeEvent has already released everything. The message handler is
// then cleared so the language file no longer calls into this window.
MainWindow::~MainWindow()
{
    releaseAll();
    languageFile().setMessageHandler(nullptr);
}

void MainWindow::buildMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("文件(&F)"));
    file->setObjectName(QStringLiteral("menuFile"));
    QMenu *view = menuBar()->addMenu(QStringLiteral("查看(&V)"));
    view->setObjectName(QStringLiteral("menuView"));
    QMenu *setup = menuBar()->addMenu(QStringLiteral("设置(&S)"));
    setup->setObjectName(QStringLiteral("menuSetup"));
    QMenu *help = menuBar()->addMenu(QStringLiteral("帮助(&H)"));
    help->setObjectName(QStringLiteral("menuHelp"));

    // Each file item gives its object name, icon, built-in caption and the FileCommands member to
    // run. fileCommands_ is still null while the menus are built; the lambdas read it only when
    // triggered, after the constructor has set it.
    const struct {
        const char *name;
        const char *icon;
        QString text;
        void (FileCommands::*command)();
    } fileItems[] = {
        {"menuImport", "document-open", QStringLiteral(" 导入录音记录(&I)..."),
         &FileCommands::importRecords},
        {"menuExportRecords", "document-save-as", QStringLiteral(" 导出全部录音记录(&O)..."),
         &FileCommands::exportAllRecords},
        {"menuExportFiles", "audio-x-generic", QStringLiteral(" 导出全部录音文件 ..."),
         &FileCommands::exportAllRecordings},
        {"menuBackup", "document-save", QStringLiteral(" 备份录音文件和记录(&B)"),
         &FileCommands::backup},
    };
    for (const auto &item : fileItems) {
        QAction *a = namedAction(this, item.name, item.icon, item.text);
        file->addAction(a);
        const auto command = item.command;
        connect(a, &QAction::triggered, this, [this, command] { (fileCommands_->*command)(); });
    }
    file->addSeparator();
    QAction *close = namedAction(this, "menuClose", "system-log-out", QStringLiteral(" 关闭(&C)"));
    file->addAction(close);
    connect(close, &QAction::triggered, this, &MainWindow::exitCommand);

    QAction *columns = namedAction(this, "menuColumns", "x-office-spreadsheet",
                                   QStringLiteral(" 选择详细信息(&C) ..."));
    view->addAction(columns);
    // openPage makes searchPage_ if it does not exist yet, so the cast below always has a view to
    // work on.
    connect(columns, &QAction::triggered, this, [this] {
        openPage(kPageSearch);
        static_cast<SearchView *>(searchPage_)->chooseColumns();
    });
    // Sorting follows the result list's columns: the search page fills it when
    // it is first opened.
    menuSort_ = view->addMenu(QStringLiteral(" 排列方式(&T)"));
    menuSort_->setObjectName(QStringLiteral("menuSort"));
    menuSort_->setIcon(actionIcon("go-down"));
    menuSort_->setEnabled(false);
    view->addSeparator();
    QAction *disk =
        namedAction(this, "menuDiskSpace", "drive-harddisk", QStringLiteral(" 磁盘可用空间 ..."));
    view->addAction(disk);
    connect(disk, &QAction::triggered, this, &MainWindow::showDiskDialog);
    QAction *folder =
        namedAction(this, "menuSysFolder", "folder-open", QStringLiteral(" 录音系统文件夹"));
    view->addAction(folder);
    connect(folder, &QAction::triggered, this,
            [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(options_.programFolder)); });
    QAction *sysLog =
        namedAction(this, "menuSysLog", "text-x-generic", QStringLiteral(" 系统日志(L) ..."));
    view->addAction(sysLog);
    // The log viewer is modal and lives on the stack; it reads logsFolder() each time it opens.
    connect(sysLog, &QAction::triggered, this, [this] {
        LogViewer viewer(logsFolder(), this);
        viewer.exec();
    });
    menuLogPanel_ =
        namedAction(this, "menuLogPanel", "accessories-text-editor", QStringLiteral(" 日志窗体"));
    menuLogPanel_->setCheckable(true);
    menuLogPanel_->setChecked(true);
    view->addAction(menuLogPanel_);
    // The check state is written into LogPanelVisible here; firstShow restores both the panel and
    // the check mark from that value.
    connect(menuLogPanel_, &QAction::triggered, this, [this] {
        logPanel_->setVisible(menuLogPanel_->isChecked());
        session_->settings().values.LogPanelVisible = menuLogPanel_->isChecked();
    });

    QAction *settings =
        namedAction(this, "menuSysSettings", "preferences-system", QStringLiteral(" 系统设置 ..."));
    setup->addAction(settings);
    // The dialog edits the session's settings in place. On acceptance the changes are pushed to
    // the store's file finder, the channel tables' start modes, on-board mode (AppFuncType 1) and,
    // if it exists, the search page.
    connect(settings, &QAction::triggered, this, [this] {
        SettingsDialog dialog(session_->settings(), &session_->store(), mailTemplatePath(),
                              options_.executablePath, AutostartFolders::system(), libVbxIniPath(),
                              this);
        dialog.setAutostartCommand(
            {options_.executablePath, options_.programFolder, options_.instance});
        dialog.setClientServer(&session_->clients());
        dialog.setOnBoardMode(session_->settings().values.AppFuncType == 1);
        // Written even when a check keeps the dialog open and it is then cancelled.
        connect(&dialog, &SettingsDialog::devicePageSaved, this, [this] {
            ChannelTables &tables = session_->engine().tables();
            tables.setBoardComments(loadBoardComments(libVbxIniPath(), tables.boardCount));
            if (stateFrame_)
                stateFrame_->recaptionBoxes();
        });
        // A rejected dialog skips all of the follow-up below; only the devicePageSaved work above
        // may have run.
        if (dialog.exec() != QDialog::Accepted)
            return;
        // New recording and search folders reach the file finder of the clean-up,
        // a new record control mode the lines that follow the system's.
        applyFinderSettings(session_->store().finder(), session_->settings());
        ChannelTables &tables = session_->engine().tables();
        tables.applyEffectiveStartModes(session_->settings().values.RecControlMode);
        if (session_->settings().values.AppFuncType == 1)
            session_->applyOnBoardMode();
        if (searchPage_)
            static_cast<SearchView *>(searchPage_)->reloadSettings();
    });
    menuLanguage_ = setup->addMenu(QStringLiteral(" 语言"));
    menuLanguage_->setObjectName(QStringLiteral("menuLanguage"));
    menuLanguage_->setIcon(actionIcon("preferences-desktop-locale"));
    // The group is exclusive, so checking one language item unchecks the others; buildLanguageMenu
    // fills the menu and group later, in firstShow.
    languageGroup_ = new QActionGroup(this);
    languageGroup_->setExclusive(true);

    QAction *web =
        namedAction(this, "menuWebsite", "internet-web-browser", QStringLiteral("公司网站"));
    help->addAction(web);
    connect(web, &QAction::triggered, this,
            [this] { QDesktopServices::openUrl(QUrl(webAddress_)); });
    QAction *about =
        namedAction(this, "menuAbout", "help-browser", QStringLiteral(" 关于(&A) ..."));
    help->addAction(about);
    connect(about, &QAction::triggered, this, &MainWindow::showAbout);

    auto *toolbar = addToolBar(QStringLiteral("工具栏"));
    toolbar->setObjectName(QStringLiteral("ToolBar1"));
    toolbar->setMovable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Small icons keep the bar low, so the lines view has room for its lines.
    toolbar->setIconSize(QSize(16, 16));
    QAction *btnSettings =
        namedAction(this, "btnSettings", "preferences-system", QStringLiteral("系统设置"),
                    QStringLiteral("设置系统的各种参数"));
    // The toolbar button triggers the menu action, so both paths run the same settings-dialog
    // code.
    connect(btnSettings, &QAction::triggered, settings, &QAction::trigger);
    QAction *btnClose = namedAction(this, "btnClose", "system-log-out", QStringLiteral("关闭"),
                                    QStringLiteral("关闭本程序"));
    connect(btnClose, &QAction::triggered, this, &MainWindow::exitCommand);
    QAction *btnBackup = namedAction(this, "btnBackup", "document-save", QStringLiteral("备份"),
                                     QStringLiteral("将录音数据和文件拷贝到备份路径上"));
    // Like the file menu items, this reads fileCommands_ only when clicked.
    connect(btnBackup, &QAction::triggered, this, [this] { fileCommands_->backup(); });
    toolbar->addAction(btnSettings);
    toolbar->addAction(btnClose);
    toolbar->addAction(btnBackup);

    auto *selector = new QToolBar(QStringLiteral("主菜单"), this);
    selector->setObjectName(QStringLiteral("ToolBarPages"));
    selector->setMovable(false);
    selector->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    auto *title = new QLabel(QStringLiteral("主菜单"), selector);
    title->setObjectName(QStringLiteral("lblMainMenu"));
    title->setAlignment(Qt::AlignCenter);
    selector->addWidget(title);
    btnSearch_ = namedAction(this, "btnSearch", "system-search", QStringLiteral("查询"),
                             QStringLiteral("查询和播放录音文件"));
    btnMonitor_ = namedAction(this, "btnMonitor", "utilities-system-monitor",
                              QStringLiteral("监控"), QStringLiteral("显示各通道的状态"));
    btnSearch_->setCheckable(true);
    btnMonitor_->setCheckable(true);
    // QActionGroup is exclusive by default, so the two page buttons form one radio choice;
    // openPage also sets their checks directly.
    auto *pageGroup = new QActionGroup(this);
    pageGroup->addAction(btnSearch_);
    pageGroup->addAction(btnMonitor_);
    selector->addAction(btnSearch_);
    selector->addAction(btnMonitor_);
    addToolBar(Qt::LeftToolBarArea, selector);
    // The toolbars' buttons are tab stops: the page buttons have no menu item.
    for (QToolBar *bar : {toolbar, selector}) {
        for (QAction *action : bar->actions()) {
            // Only actions shown as QToolButton get the policy; the title label added to the
            // selector is not a tool button and keeps its own policy.
            if (QWidget *button = bar->widgetForAction(action); qobject_cast<QToolButton *>(button))
                button->setFocusPolicy(Qt::TabFocus);
        }
    }
    connect(btnSearch_, &QAction::triggered, this, [this] { openPage(kPageSearch); });
    connect(btnMonitor_, &QAction::triggered, this, [this] { openPage(kPageChannels); });
}

// firstShowPending_ makes firstShow run on the first show only, so later restores from the tray or
// from minimised repeat none of the start-up work.
void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (firstShowPending_) {
        firstShowPending_ = false;
        firstShow();
    }
}

// initDevice runs before the pages are made, and those pages read the engine's channel count and
// tables. Opening search and then channels builds both views and leaves the channel page active.
void MainWindow::firstShow()
{
    SystemSettings &settings = session_->settings();
    ASystemSettings &v = settings.values;
    buildLanguageMenu();
    session_->initDevice();
    openPage(kPageSearch);
    openPage(kPageChannels);
    mainTimer_.start();
    secondTimer_.start();
    checkDllTimer_.start();
    // Panel visibility and check mark follow the saved setting, overriding the checked default
    // from buildMenus.
    logPanel_->setVisible(v.LogPanelVisible);
    menuLogPanel_->setChecked(v.LogPanelVisible);
    // A saved language is applied only if a menu item has that caption; otherwise the default
    // loaded in the constructor stays.
    if (!v.LangName.isEmpty() && languageMenuCaptions().contains(v.LangName))
        chooseLanguageItem(v.LangName);
    // The chooser appears only when options and settings allow it and at least one language file
    // exists. Ticking "don't show again" clears ShowLangSelAtStart after an information box,
    // whether or not a language was accepted.
    if (options_.askLanguage && v.ShowLangSelAtStart && !languageMenuCaptions().isEmpty()) {
        LangSelectDialog chooser(this);
        chooser.setLanguages(languageMenuCaptions(), v.LangName);
        if (chooser.exec() == QDialog::Accepted) {
            v.LangName = chooser.chosenLanguage();
            chooseLanguageItem(v.LangName);
        }
        if (chooser.dontShowAgain()) {
            showMessage(this, LangText(u"MsgBox.Alerting"), LangText(u"Msg.ShowLangAlert"),
                        MessageKind::Information);
            v.ShowLangSelAtStart = false;
        }
    }
    const QString today = QString::fromStdString(formatDate(clock().now()));
    WriteLog(today + u' ' + LangText(u"Log.StartProgram") + u' ' + options_.executablePath,
             LogAlerting);
    const ChannelTables &tables = session_->engine().tables();
    WriteLog(fillText(LangText(u"Log.DeployDeviceIs"),
                      {QString::number(tables.boardCount), QString::number(tables.chanCount)}),
             LogAlerting);
    // With the web function off, web access is kept from running, whatever its saved flag says.
    if (!v.WebFuncEnable)
        v.WebAccess.RunEnable = false;
    // arguments.at(0) is the program itself, so "-logon" must be the first real argument; the
    // window is then hidden 50 ms after this first show.
    if (options_.arguments.size() > 1 && options_.arguments.at(1) == QStringLiteral("-logon")) {
        extraTimer_.setInterval(kLogonHideMs);
        extraTimer_.start();
    }
    // The built-in mail template is used only when no template is loaded and no template file
    // exists.
    if (settings.MailTemplate.isEmpty() && !QFileInfo::exists(mailTemplatePath()))
        settings.MailTemplate = builtInMailTemplate();
    // On-board mode (AppFuncType 1) needs stateFrame_, which the openPage(kPageChannels) call
    // above has just made.
    if (v.AppFuncType == 1) {
        session_->applyOnBoardMode();
        lineDialog_->hideAccessCode();
        stateFrame_->setOnBoardMode();
    }
    session_->startClientServer();
    // The panes show at once, not only after the first seconds tick.
    updateStatusPanes(session_->engine().FreeRecordSpace());
    // This is set last, so applyWindowTexts refreshes the panes only after they have been filled
    // here from a fresh free-space reading.
    firstShowDone_ = true;
}

// Each view is made on its first open and kept. Any page value other than kPageSearch selects the
// channel tab. activePage_ starts at -1, so the first call always switches; reopening the active
// page returns early, so stateFrame_->start() runs only when the channel page becomes active.
void MainWindow::openPage(int page)
{
    QWidget *tab = page == kPageSearch ? tabCallFlow_ : tabDevState_;
    if (page == kPageSearch && !searchPage_) {
        auto *view = new SearchView(options_.programFolder, &session_->settings(), tab);
        view->setChannelCount(session_->engine().tables().chanCount);
        tab->layout()->addWidget(view);
        searchPage_ = view;
        // The sort menu is filled once from the view's columns and only then enabled.
        view->fillSortMenu(menuSort_);
        menuSort_->setEnabled(true);
    }
    if (page == kPageChannels && !stateFrame_) {
        // The controller and state frame are made together, so releaseAll can rely on controller_
        // whenever stateFrame_ is set.
        controller_ = new ChannelController(session_->engine(), *monitorPort_, this);
        stateFrame_ = new StateFrame(*controller_, session_->settings(), lineDialog_, tab);
        tab->layout()->addWidget(stateFrame_);
        stateFrame_->initialise();
        // The new frame gets the current language at creation, since earlier language changes
        // could not reach it.
        languageFile().apply(stateFrame_);
        // F5 shows the lines' state now, without waiting for the next refresh.
        auto *refresh = new QShortcut(QKeySequence(Qt::Key_F5), stateFrame_);
        refresh->setContext(Qt::WidgetWithChildrenShortcut);
        connect(refresh, &QShortcut::activated, stateFrame_, [this] { stateFrame_->refresh(); });
    }
    if (activePage_ == page)
        return;
    pages_->setCurrentWidget(tab);
    btnSearch_->setChecked(page == kPageSearch);
    btnMonitor_->setChecked(page == kPageChannels);
    activePage_ = page;
    if (page == kPageChannels)
        stateFrame_->start();
}

void MainWindow::buildLanguageMenu()
{
    // Items are named NodeLang1, NodeLang2 and so on, in caption order; each lambda keeps its own
    // copy of its caption.
    const QStringList captions = languageFileCaptions(langFolder());
    int number = 0;
    for (const QString &caption : captions) {
        QAction *item = menuLanguage_->addAction(caption);
        item->setObjectName(QStringLiteral("NodeLang%1").arg(++number));
        item->setCheckable(true);
        languageGroup_->addAction(item);
        connect(item, &QAction::triggered, this, [this, caption] {
            // The group has checked it already; the choice itself decides.
            chooseLanguageItem(caption);
        });
    }
}

// Captions in menu order; the list is empty before firstShow has built the menu.
QStringList MainWindow::languageMenuCaptions() const
{
    QStringList captions;
    for (const QAction *a : menuLanguage_->actions())
        captions << a->text();
    return captions;
}

QString MainWindow::checkedLanguage() const
{
    // Returns an empty string when no item is checked, as before any language has been chosen.
    const QAction *a = languageGroup_->checkedAction();
    return a ? a->text() : QString();
}

// If several items share a caption, the last one wins, because the loop does not stop at a match;
// an unknown caption does nothing.
void MainWindow::chooseLanguageItem(const QString &caption)
{
    QAction *item = nullptr;
    for (QAction *a : menuLanguage_->actions()) {
        if (a->text() == caption)
            item = a;
    }
    if (!item)
        return;
    // The chosen property, not the checked state, guards against reapplying: the exclusive group
    // has already checked an item by the time its triggered signal arrives, so isChecked would
    // always look true.
    if (item->property("chosen").toBool())
        return;
    for (QAction *a : menuLanguage_->actions())
        a->setProperty("chosen", false);
    item->setProperty("chosen", true);
    item->setChecked(true);
    ASystemSettings &v = session_->settings().values;
    // When chooseLanguage returns false, the window texts below are left untouched.
    if (!chooseLanguage(languageFile(), langFolder(), caption, this, v))
        return;
    // Built-in window texts are used only for the built-in language name, and only when no file of
    // that name exists in the language folder.
    setBuiltInWindowTexts(caption == builtInLanguageName() &&
                          !QFileInfo(languageFilePath(langFolder(), caption)).isFile());
    // Texts the new file lacks come back to the built-in ones, not the last file's.
    applyLastingWindowLanguage(this);
    applyWindowTexts();
}

// Re-reads every cached text and pushes the language into whichever pages exist and into the line
// dialog. Before firstShowDone_ the panes are left for firstShow to fill.
void MainWindow::applyWindowTexts()
{
    recordPathLabel_ = uiText("Msg.RecordingPath");
    noSpaceText_ = uiText("Msg.NoSpaceAlert");
    freeSpaceLabel_ = uiText("Msg.FreeRecSpace");
    webAddress_ = uiText("Msg.CompanyWebsite");
    // The sort-direction items are looked up by object name and skipped when absent.
    if (auto *asc = findChild<QAction *>(QStringLiteral("menuSortAscending")))
        asc->setText(uiText("Col.SortAscending"));
    if (auto *desc = findChild<QAction *>(QStringLiteral("menuSortDescending")))
        desc->setText(uiText("Col.SortDescending"));
    const QString title = uiText("App.Title");
    QApplication::setApplicationDisplayName(title);
    statusTipsFollowHints(this);
    if (stateFrame_) {
        applyLastingWindowLanguage(stateFrame_);
        stateFrame_->applyLanguage();
        statusTipsFollowHints(stateFrame_);
    }
    if (searchPage_)
        static_cast<SearchView *>(searchPage_)->applyLanguage();
    applyLastingWindowLanguage(lineDialog_);
    if (firstShowDone_)
        updateStatusPanes(session_->engine().lastRecordableSpace());
    updateTrayStatus();
}

// trigger() flips the check and runs the same slot as a click, so the setting is saved as well.
void MainWindow::toggleLogPanel()
{
    menuLogPanel_->trigger();
}

QString MainWindow::freeSpacePaneText(const QString &label, int64_t megabytes)
{
    if (megabytes < 1024)
        return label + u' ' + QString::number(megabytes) + QStringLiteral(" MB");
    return label + u' ' + QString::number(static_cast<double>(megabytes) / 1024.0, 'f', 2) +
           QStringLiteral(" GB");
}

QString MainWindow::freeSpaceText() const
{
    return statusFree_->text();
}
QString MainWindow::recordPathText() const
{
    return statusPath_->text();
}

// Runs every 50 ms. The engine tick runs every time. The counter goes 1 to 40, and at 40 it
// exceeds 39, resets and runs the low-space check. The alarm counter resets on reaching 20.
void MainWindow::onMainTimer()
{
    RecordingEngine &engine = session_->engine();
    engine.RunEngineTick();
    if (++twoSecondCounter_ > kLowSpaceEveryTicks) {
        twoSecondCounter_ = 0;
        engine.RunLowSpaceCheck();
    }
    if (++oneSecondCounter_ >= kAlarmEveryTicks) {
        oneSecondCounter_ = 0;
        const AWarnParams &w = session_->settings().values.WarnParams;
        const ChannelTables &t = engine.tables();
        // Each scan stops at its first hit. A line counts as down only if recording is enabled for
        // it and its hook state is kLineDisconnected; a box counts as down only if it is enabled
        // and not connected.
        bool lineDown = false;
        for (int n = 0; n < t.chanCount && !lineDown; ++n) {
            const AChanInfo &c = t.chans[static_cast<size_t>(n)];
            lineDown = c.LinePro.RecordEnable && c.HookState == kLineDisconnected;
        }
        bool boxDown = false;
        for (int b = 0; b < t.boardCount && !boxDown; ++b)
            boxDown = t.boards[static_cast<size_t>(b)].DevEnable &&
                      !t.boards[static_cast<size_t>(b)].Connected;
        // There is at most one beep per pass. The line condition is tried first, and the box
        // condition beeps only when the line one did not; both need ByBuzzle set.
        if (w.OfflineAlarmEnable && w.ByBuzzle && lineDown)
            beeper_->beep(kAlarmToneHz, kAlarmToneMs);
        else if (w.DisconnAlarmEnable && w.ByBuzzle && boxDown)
            beeper_->beep(kAlarmToneHz, kAlarmToneMs);
        // The tray is refreshed every second, whether or not anything beeped.
        updateTrayStatus();
    }
}

// Every 5 s this runs the seconds tick, then the panes from the engine's last recordable space,
// board serial retries and alarm evaluation. traySettled_ is set here, so alarms reach the tray
// only from the first seconds tick on.
void MainWindow::onSecondTimer()
{
    RecordingEngine &engine = session_->engine();
    engine.RunSecondsTick();
    updateStatusPanes(engine.lastRecordableSpace());
    engine.RetryBoardSerials();
    session_->evaluateAlarms();
    traySettled_ = true;
    updateTrayStatus();
}

// The whole status is compared with the last one. Only on a difference is trayChanges_ counted and
// the differing icon or tool tip pushed to the tray; trayStatus_ is updated even when tray_ is
// null.
void MainWindow::updateTrayStatus()
{
    // Until the first disk measurement the boxes are still logging in: the tray
    // tells no alarm yet.
    const RecordingEngine &engine = session_->engine();
    TrayStatus status = chooseTrayStatus(
        recordingLines(engine.tables()),
        traySettled_ ? engine.alarmConditions() : AlarmConditions{}, uiText("App.Title"));
    if (status == *trayStatus_)
        return;
    ++trayChanges_;
    if (tray_ && status.iconPath != trayStatus_->iconPath)
        tray_->setIcon(QIcon(status.iconPath));
    if (tray_ && status.toolTip != trayStatus_->toolTip)
        tray_->setToolTip(status.toolTip);
    *trayStatus_ = std::move(status);
}

// An empty folder from ChooseRecordFolder shows the no-space text instead of a path; each tool tip
// repeats its label's text, so a cut-off pane can still be read.
void MainWindow::updateStatusPanes(int64_t recordableMb)
{
    statusFree_->setText(freeSpacePaneText(freeSpaceLabel_, recordableMb));
    statusFree_->setToolTip(statusFree_->text());
    const QString folder = session_->engine().ChooseRecordFolder();
    statusPath_->setText(folder.isEmpty() ? noSpaceText_ : recordPathLabel_ + u' ' + folder);
    statusPath_->setToolTip(statusPath_->text());
}

// Registers the resource first, then adds one PNG for each size from 16 to 256 pixels, each with
// its size, so the icon can pick the closest.
QIcon MainWindow::programIcon()
{
    registerProgramIcon();
    // Drawn for each of the usual sizes, so that small ones stay sharp; the desktop
    // scales the nearest one.
    QIcon icon;
    for (int size : kProgramIconSizes)
        icon.addFile(QStringLiteral(":/icons/linescribe-%1.png").arg(size), QSize(size, size));
    return icon;
}

bool MainWindow::trayShown() const
{
    // A tray entry without a picture, or a tray that went away, cannot bring
    // the window back: the window is not hidden into it.
    return tray_ != nullptr && tray_->isVisible() && !tray_->icon().isNull() &&
           QSystemTrayIcon::isSystemTrayAvailable();
}

// hideOnMinimise_ is set in both branches; changeEvent still checks trayShown before hiding on a
// later minimise.
void MainWindow::hideToTray()
{
    hideOnMinimise_ = true;
    if (trayShown())
        hide();
    else
        showMinimized(); // a desktop without a tray: the task bar keeps the program
}

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // Once the program has been to the tray, minimising sends it there again.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && hideOnMinimise_ &&
        trayShown())
        QTimer::singleShot(0, this, &QWidget::hide);
}

// showNormal undoes both hiding and minimising; raise and activateWindow then bring the window to
// the front.
void MainWindow::restoreFromTray()
{
    showNormal();
    raise();
    activateWindow();
}

// A declined confirmation changes nothing. A confirmed one sets exitConfirmed_ first, so
// closeEvent quits rather than hiding.
void MainWindow::exitCommand()
{
    if (!askConfirmation(this, LangText(u"Log.ConfirmExit")))
        return;
    exitConfirmed_ = true;
    close();
}

// Sets sessionEnding_ before close for the same reason as exitCommand's flag, but without asking.
void MainWindow::endSession()
{
    sessionEnding_ = true;
    close();
}

// There are three outcomes. A close with neither flag set is ignored and hides to the tray. With a
// flag set but a backup, export or search task busy, the search work is asked to cancel and the
// close is retried after 200 ms. Otherwise everything is released, the tray entry hidden and the
// application quit.
void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!sessionEnding_ && !exitConfirmed_) {
        event->ignore();
        hideToTray();
        return;
    }
    // searchPage_ stays null until the search page is opened, so the pointer is checked before
    // each use.
    auto *search = static_cast<SearchView *>(searchPage_);
    if (fileCommands_->busy() || (search != nullptr && search->busy())) {
        // A backup or export is still writing: end once it is done. Recordings
        // being saved elsewhere stop after the one in hand.
        if (search != nullptr)
            search->cancelBusyWork();
        event->ignore();
        // Each retry re-enters closeEvent with the flags still set, so it keeps waiting without
        // asking again.
        QTimer::singleShot(200, this, &QWidget::close);
        return;
    }
    releaseAll();
    event->accept();
    if (tray_)
        tray_->hide();
    QCoreApplication::quit();
}

// released_ lets closeEvent and the destructor both call this while it does its work once. Timers
// stop first, so no tick reaches a session that is shutting down. A live monitor (channel 0 or
// above) is stopped before the frame, and the line dialog's histories are saved last.
void MainWindow::releaseAll()
{
    if (released_)
        return;
    released_ = true;
    mainTimer_.stop();
    secondTimer_.stop();
    extraTimer_.stop();
    checkDllTimer_.stop();
    if (stateFrame_) {
        if (controller_->monitoredChannel() >= 0)
            controller_->stopMonitor();
        stateFrame_->stop();
    }
    session_->shutdown();
    if (lineDialog_)
        lineDialog_->saveHistories();
}

void MainWindow::showDiskDialog()
{
    // Modal dialog on the stack; it takes the current settings and program folder each time it
    // opens.
    DiskDialog dialog(session_->settings(), options_.programFolder, this);
    dialog.exec();
}

void MainWindow::showAbout()
{
    AboutDialog dialog(options_.programFolder, this);
    dialog.exec();
}

} // namespace ls
