// The recorder's system settings: system.ini in the program's system folder, read
// completely at start-up into one record (plus the folder and pattern lists) that
// the rest of the program consults. The settings dialog writes changed keys back
// one by one; a few view values, the sequence counter and the box enables are
// saved at exit. A write changes only the line of its key.
#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <mutex>
#include <utility>

namespace ls {

// A value shared between the GUI thread and readers elsewhere, guarded by its own lock.
template <typename T> class Locked {
public:
    T get() const
    {
        std::lock_guard lock(mutex_);
        return value_;
    }
    void set(T value)
    {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }
    // Runs f(value) under the lock.
    template <typename F> auto with(F &&f)
    {
        std::lock_guard lock(mutex_);
        return f(value_);
    }

private:
    mutable std::mutex mutex_;
    T value_{};
};

// [AlarmInfo]
struct AWarnParams {
    bool OfflineAlarmEnable = false;
    bool DisconnAlarmEnable = false;
    bool ByBuzzle = false;
    bool ByMail = false;
    QString MailToAddress = QStringLiteral("alarm@example.com");
    QString MailFromAddress = QStringLiteral("recorder@example.com");
    QString MailSubject;
    QString MailContent;
    QString SmtpAccount = QStringLiteral("recorder");
    QString SmtpPassword;
    QString SmtpServer = QStringLiteral("smtp.example.com");
    int SmtpPort = 25;
    int MailInterval = 4;
};

// [FindDirInfo] extra search paths
struct ANewSearchPathParams {
    bool NewPath1Enable = false;
    QString NewPath1;
    bool NewPath2Enable = false;
    QString NewPath2;
};

// [MailInfo]
struct AMailParams {
    int SendMode = 0;
    QString SubjectTemplate;
};

// [MsgServer]: the channel-state server
struct AMsgServerParams {
    bool RunEnable = false;
    QString LocalIP;
    int LocalPort = 8860;
};

// [WebAccessInfo]: kept only
struct AWebAccessParams {
    bool RunEnable = false;
    int RunPort = 83;
};

// [AutoSeatingInfo]: read, used by no function
struct AAutoSeatingInfo {
    bool AutoApply = false;
    bool ByHoursOfDay = false;
    bool ByDaysOfWeek = false;
    std::array<bool, 4> TSEnable{};                           // TS1Enable .. TS4Enable
    std::array<QString, 4> TSFrom{};                          // TS%dFrom, "00:00:00"
    std::array<QString, 4> TSTo{};                            // TS%dTo, "00:00:00"
    std::array<int, 4> TSTempID{-1, -1, -1, -1};              // TS%dTempID
    std::array<int, 7> DayTempID{-1, -1, -1, -1, -1, -1, -1}; // Day2TempID .. Day8TempID
};

// The settings record: one field per key, named as the key.
struct ASystemSettings {
    // [CommonInfo]
    bool AutoRunEnable = false;
    int AutoRunMode = 0;
    bool ForbidDevWebOnConn = false;
    QString LangName;
    bool ShowLangSelAtStart = true;
    int AppFuncType = 0;
    // [FuncControl]
    bool WebFuncEnable = true;
    // [ViewStyle]
    int ChanViewMode = 1;
    bool LogPanelVisible = true;
    int DevViewMode = 0;
    // [RecInfo]
    int RecControlMode = 0; // 0 .. 4
    QString RecStartKey;
    QString RecStopKey;
    QString WPRecStopKey;
    int RecCompressMode = 1; // 0 .. 4
    bool AgcEnable = true;
    int FileNameRule = 0;
    int FolderRule = 0;
    // [LackSpaceInfo]
    int MinDiskSpace = 50;
    bool AutoDelEnable = true;
    int SpaceThreshToDel = 50;
    int FileNumToDel = 20;
    bool AutoAlertEnable = true;
    int SpaceThreshToAlert = 100;
    // [BackupInfo]
    QString BackupPath;
    QString LastBackupDate;
    AMsgServerParams MsgServer;
    // [SessionIDInfo]
    QString SystemID;        // at most 20 characters
    int CurrentSequence = 1; // 1 .. 9999
    bool SendToDevice = false;
    AWebAccessParams WebAccess;
    AWarnParams WarnParams;
    ANewSearchPathParams NewSearchPath;
    AMailParams MailParams;
    // [FontInfo]
    int FontSize = 8; // 8 .. 14
    // [LogLevel] level
    int LogLevel = 1;
    AAutoSeatingInfo AutoSeating;

    // Derived from RecCompressMode: the format code of the recording format word.
    int FormatCode = 1;
};

// Format code of a RecCompressMode (0 -> 0, 1 -> 1, 2 -> 2, 3 -> 6, 4 -> 7); -1
// for a mode outside 0 .. 4.
int formatCodeOfCompressMode(int mode);

// The search folders and the sub-folders found below the extra search paths share
// one lock.
struct ASearchFolders {
    QStringList Folders;
    QStringList ExtraSubFolders;
};

// A box and whether the operator allows its use; the key is the box's address.
struct ABoxEnable {
    QString Address;
    bool DevEnable = true;
};

class SystemSettings {
public:
    SystemSettings() = default;
    SystemSettings(QString iniPath, QString mailTemplatePath);
    void setPaths(QString iniPath, QString mailTemplatePath);
    QString iniPath() const { return iniPath_; }

    // Reads every key of the file (except the box enables, the compaction date,
    // the result columns and the histories) with the load checks; a missing file
    // or key gives the defaults. Clears the box-list-changed flag.
    void load();

    // The DevEnable bool of each address (default true).
    QList<bool> readBoxEnables(const QStringList &addresses) const;

    // Writes LangName, ShowLangSelAtStart, ChanViewMode, DevViewMode,
    // LogPanelVisible and CurrentSequence, then the DevEnable section: erased when
    // the box list changed, otherwise one bool per box. False (and a log line)
    // when the file cannot be written.
    bool saveAtExit(const QList<ABoxEnable> &boxes);

    // Writes one key; only its line changes. False (and a log line) on failure.
    bool writeString(const QString &section, const QString &key, const QString &value);
    bool writeInt(const QString &section, const QString &key, int value);
    bool writeBool(const QString &section, const QString &key, bool value);
    QString readString(const QString &section, const QString &key,
                       const QString &defaultValue = QString()) const;
    int readInt(const QString &section, const QString &key, int defaultValue) const;

    // An indexed list such as [RecDirInfo] TotalDirNum + DirPath[%d] or a history's
    // TotalHistoryNum + History%d; `keyPattern` holds "%1" for the number (from 1).
    // Reading trims and drops empty entries; writing stores the count and the
    // entries and removes numbered keys left beyond the new count, in one write.
    QStringList readList(const QString &section, const QString &countKey,
                         const QString &keyPattern) const;
    bool writeList(const QString &section, const QString &countKey, const QString &keyPattern,
                   const QStringList &items);

    // [CompactDBInfo] LastDate: the day of the last daily compaction.
    QString compactDbLastDate() const;
    bool setCompactDbLastDate(const QString &date);
    // [BackupInfo] LastBackupDate, in the file and in the record.
    bool setLastBackupDate(const QString &dateTime);

    ASystemSettings values;
    Locked<QStringList> RecordFolders;
    Locked<ASearchFolders> SearchFolders;
    Locked<QStringList> NoRecordCallees;
    QStringList MailTemplate;
    bool BoxListChanged = false;

private:
    QString iniPath_;
    QString mailTemplatePath_;
};

// The process-wide settings.
SystemSettings &systemSettings();

// Start-up: points the process-wide settings at the program folder's files,
// loads them and sets the operation log's level filter.
void loadSystemSettings();

} // namespace ls
