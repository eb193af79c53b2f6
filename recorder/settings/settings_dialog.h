// The system settings dialog ("系统设置"): general, recording, recording and
// search folders, backup, disk space, no-record numbers, mail and log level.
// Each show reloads from the settings in memory; "确定" checks, writes only
// the keys that changed (whole lists under their locks) and applies autostart.
#pragma once

#include "settings/settings_rules.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;
class QTabWidget;

namespace ls {

class CallLogStore;
class ClientServerPort;
class SystemSettings;

class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    // `libVbxIni` is the device library's configuration (the device page).
    SettingsDialog(SystemSettings &settings, CallLogStore *store, QString mailTemplatePath,
                   QString executablePath, AutostartFolders autostart, QString libVbxIni,
                   QWidget *parent = nullptr);

    // Fills every page from the settings (each show).
    void load();
    // "确定": false, with the message shown, when a check refuses the settings.
    bool apply();
    // Replace the message and the confirmation dialogs (tests).
    void setMessage(std::function<void(const QString &, const QString &)> message)
    {
        message_ = std::move(message);
    }
    void setConfirm(std::function<bool(const QString &)> confirm) { confirm_ = std::move(confirm); }
    // What the autostart entry starts: by default the executable on the program
    // folder in use, as the default instance.
    void setAutostartCommand(AutostartCommand command) { autostartCommand_ = std::move(command); }

    QListWidget *recordFolders() const { return recordPaths_.list; }
    QListWidget *searchFolders() const { return searchPaths_.list; }
    QListWidget *numbers() const { return numbers_; }
    // The folder lists' and the number list's add, with their checks.
    bool addRecordFolder(const QString &folder);
    bool addSearchFolder(const QString &folder);
    bool addNumber(const QString &number);
    // "增加默认路径": adds the default folder of each disk, offering to create it.
    void addDefaultRecordFolders(const QList<MountedVolume> &volumes);
    void clearBackupFlag();
    // Recording on the boxes themselves: the PC's recording pages are hidden.
    void setOnBoardMode(bool onBoard);
    // The channel-state server restarted or stopped when its settings change.
    void setClientServer(ClientServerPort *server) { server_ = server; }

    // The device page: rows of address, port, channels, serial, user, password, comment.
    struct DeviceRow {
        QString ip;
        int port = 6000;
        int channels = 8;
        QString serial;
        QString user;
        QString password;
        QString comment;
    };
    QList<DeviceRow> devices() const { return devices_; }
    // Adds a row from the edit fields (first mode needs the address, second the serial).
    bool addDevice(const DeviceRow &row);
    // Swaps a row with the one above or below; the moved row stays selected.
    void moveDevice(int row, bool up);
    void setConnectionMode(int index);
    bool devicePageChanged() const { return devicesChanged_; }

    int exec() override;

Q_SIGNALS:
    // libvbx.ini was written: the box comments and captions may have changed.
    void devicePageSaved();
    // "确定" stored the settings: folder lists for the file finders, start modes.
    void applied();

private:
    // Captions from the language file: the window's section, then its lists.
    void applyLanguage();
    // A folder list with the edit below it and its buttons.
    struct FolderList {
        QListWidget *list = nullptr;
        QLineEdit *edit = nullptr;
        QPushButton *add = nullptr;
        QPushButton *replace = nullptr;
        QPushButton *remove = nullptr;
        QPushButton *up = nullptr;
        QPushButton *down = nullptr;
        bool recording = false;
        bool changed = false;
    };

    QWidget *buildGeneralPage();
    QWidget *buildRecordingPage();
    QWidget *buildRecordFoldersPage();
    QWidget *buildSearchFoldersPage();
    QGroupBox *buildFolderList(FolderList &folders, QWidget *page, const QString &name,
                               const QString &chooserTitleKey);
    bool addFolder(FolderList &folders, const QString &text);
    void removeSelectedFolders(FolderList &folders);
    void moveFolder(FolderList &folders, int row, bool up);
    static void setFolderEditButtons(FolderList &folders, bool add, bool replace);
    static void updateFolderButtons(FolderList &folders);
    QWidget *buildBackupPage();
    QWidget *buildDiskPage();
    QWidget *buildNumbersPage();
    QWidget *buildMailPage();
    QWidget *buildLogPage();
    QWidget *buildDevicePage();
    QWidget *buildClientServerPage();
    void applyClientServer();
    void loadDevices();
    void showDevices();
    void removeSelectedDevices();
    int selectedDeviceRow() const;
    void updateDeviceButtons();
    bool saveDevices();
    void updateEnabling();
    // The list of pages beside them: their captions, the ones shown, the current one.
    void showPageList();
    static QStringList items(const QListWidget *list);

    SystemSettings &settings_;
    CallLogStore *store_;
    QString mailTemplatePath_;
    AutostartCommand autostartCommand_;
    AutostartFolders autostart_;
    std::function<void(const QString &, const QString &)> message_;
    std::function<bool(const QString &)> confirm_;
    bool numbersChanged_ = false;
    bool mailBodyChanged_ = false;
    bool devicesChanged_ = false;
    ClientServerPort *server_ = nullptr;
    QCheckBox *serverEnable_;
    QComboBox *serverIp_;
    QSpinBox *serverPort_;
    QString libVbxIni_;
    QList<DeviceRow> devices_;
    QTableWidget *deviceTable_;
    QComboBox *localIp_;
    QSpinBox *localPort_;
    QComboBox *connMode_;
    QLineEdit *deviceIp_;
    QSpinBox *devicePort_;
    QComboBox *deviceChannels_;
    QLineEdit *deviceSerial_;
    QLineEdit *deviceUser_;
    QLineEdit *devicePassword_;
    QLineEdit *deviceComment_;
    QPushButton *addDevice_;
    QPushButton *editDevice_;
    QPushButton *removeDevice_;
    QPushButton *deviceUp_;
    QPushButton *deviceDown_;

    QTabWidget *pages_;
    QListWidget *pageList_;
    QCheckBox *autoRun_;
    QComboBox *autoRunMode_;
    QLineEdit *systemId_;
    QCheckBox *showLangSel_;
    QCheckBox *sendToDevice_;
    QCheckBox *forbidDevWeb_;
    QRadioButton *controlModes_[5];
    QLineEdit *startKey_;
    QLineEdit *stopKey_;
    QLineEdit *wpStopKey_;
    QComboBox *encoding_;
    QCheckBox *agc_;
    QComboBox *fileNameRule_;
    QComboBox *folderRule_;
    FolderList recordPaths_;
    FolderList searchPaths_;
    QCheckBox *newPath1Enable_;
    QLineEdit *newPath1_;
    QCheckBox *newPath2Enable_;
    QLineEdit *newPath2_;
    QLineEdit *backupPath_;
    QLineEdit *lastBackup_;
    QPushButton *clearBackup_;
    QSpinBox *minDiskSpace_;
    QCheckBox *autoDel_;
    QSpinBox *spaceToDel_;
    QSpinBox *filesToDel_;
    QCheckBox *autoAlert_;
    QSpinBox *spaceToAlert_;
    QListWidget *numbers_;
    QLineEdit *numberEdit_;
    QPushButton *removeNumber_;
    QLineEdit *subject_;
    QPlainTextEdit *mailBody_;
    QComboBox *logLevel_;
};

} // namespace ls
