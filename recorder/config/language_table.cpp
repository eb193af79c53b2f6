/*
 * Holds the process-wide table of texts keyed by dotted names and lets any thread read or replace
 * them. The table is a hash built lazily from kLanguageKeys and guarded by a read-write lock. Each
 * lookup takes the read lock, while RestoreLanguageDefaults and ReloadLanguageTable replace the
 * whole contents under the write lock. Only keys listed in kLanguageKeys are ever present, because
 * no function here adds any other key.
 */
#include "config/language_table.h"

#include "config/language_file.h"

#include <QHash>
#include <QReadWriteLock>

#include <array>

namespace ls {

namespace {

// The size in the template argument must equal the number of entries listed. languageTableKeys
// hands out exactly this array, and the restore and reload loops visit every element.
constexpr std::array<LanguageKey, 107> kLanguageKeys{{
    // Log. (76)
    {"Log.StartProgram", "启动程序"},
    {"Log.ExitProgram", "退出程序"},
    {"Log.DeployDeviceIs", "配置的设备数为 %d, 总通道数为 %d"},
    {"Log.BackupStart", "备份开始, 系统正在将录音文件和记录备份到 %s ..."},
    {"Log.BackupEnd", "备份已结束，共备份了 %d 个录音文件和记录"},
    {"Log.ClearingStart", "可录空间不足! 开始清理最早的 %d 条录音记录和文件..."},
    {"Log.ClearingEnd", "清理结束! 共删除了 %d 条录音记录 \\ %d 个录音文件"},
    {"Log.CopyFileFail", "拷贝录音文件 %s 失败!"},
    {"Log.OnBackuping", "正在备份呼叫记录..."},
    {"Log.OnExportingFiles", "正在导出录音文件..."},
    {"Log.OnImportingRecords", "正在导入录音记录..."},
    {"Log.CantFindFile", "找不到录音文件 '%s'"},
    {"Log.CreateFolderFail", "创建文件夹 '%s' 失败!"},
    {"Log.ExportFilesEnd1", "导出完成! 成功导出了 %d 个文件"},
    {"Log.ExportFilesEnd2", "导出完成! 选中了 %d 个文件，成功导出了 %d 个文件"},
    {"Log.SelectPathToSave", "请选择保存路径"},
    {"Log.SelectPathToSearch", "请选择查找路径"},
    {"Log.Onhook", "[%s] 挂机"},
    {"Log.Offhook", "[%s] 摘机"},
    {"Log.Offline", "[%s] 线路已断开，请检查该通道的连线!"},
    {"Log.DTMF", "[%s] 检测到按键码[%s]"},
    {"Log.Ring", "[%s] 振铃[第%d次]"},
    {"Log.VoxOn", "[%s] 检测到线路上出现声音"},
    {"Log.VoxOff", "[%s] 检测到线路上的声音已消失"},
    {"Log.CallerID", "[%s] 主叫: %s [%s]"},
    {"Log.OnRecording", "[%s] 正在录音 [%s]"},
    {"Log.ForbidRec", "[%s] 停止录音，原因 - 号码 %s 禁止录音"},
    {"Log.DeleteFileFail", "删除录音文件 %s 失败!"},
    {"Log.FileTooShort", "[%s] 录音文件长度小于最小时间，已被丢弃!"},
    {"Log.ChangeFileName", "将录音文件名称 %s 改成 %s"},
    {"Log.DiskSpaceFull", "录音空间已满，无法生成新的录音文件!"},
    {"Log.RecordFail", "[%s] 录音失败[%s, 返回值 %d]"},
    {"Log.DeleteCount", "删除掉 %d 条录音记录!"},
    {"Log.ExportRecordsEnd", "成功导出了 %d 条记录"},
    {"Log.ClearBackupFlag", "用户已清空备份标志;下次备份将从第一条记录开始"},
    {"Log.Information", "消息"},
    {"Log.Alerting", "提醒"},
    {"Log.Warning", "警告"},
    {"Log.Error", "错误"},
    {"Log.NoBackupPath", "您尚未设置备份路径。请先在 '系统设置' 中设置备份路径!"},
    {"Log.BackupPathNotExist", "备份路径不存在。请在 '系统设置' 中修改备份路径!"},
    {"Log.BackupPathError", "备份路径不能为当前系统路径。请在 '系统设置' 中修改备份路径!"},
    {"Log.AlreadyBackup",
     "系统的呼叫记录已全部备份过。如要重新备份，请先在'系统设置->备份'中清空备份标志!"},
    {"Log.DestPathInvalid", "目的路径无效!"},
    {"Log.OperationSucc", "操作成功!"},
    {"Log.OperationFail", "操作失败!"},
    {"Log.ImportFileNotExist", "要导入的录音记录文件不存在!"},
    {"Log.ImportRecordsEnd", "共导入 %d 条呼叫记录!"},
    {"Log.NoRecordingFiles", "系统内没有任何录音文件!"},
    {"Log.ConfirmExport", "共有 %d 个录音文件，导出可能要花一些时间。确定要导出吗?"},
    {"Log.DeleteLockAlert", "要删除的文件中有的已被锁定。请先解除锁定,再删除!"},
    {"Log.NoColumnAlert", "至少有一列必须可见。请在以下列中选择，然后继续"},
    {"Log.LimitPathAlert", "磁盘指定了一个以上的路径!"},
    {"Log.NumberAlreadyExist", "号码已存在!"},
    {"Log.SelectStartKey", "请选择按键控制的录音启动键!"},
    {"Log.PathNotExists", "路径不存在!"},
    {"Log.LengthInvalid", "最短时间必须小于最长时间!"},
    {"Log.ConfirmBackup", "共有 %d 个记录未备份。备份可能要花一些时间，确定要备份吗?"},
    {"Log.ConfirmExit", "您确定要关闭本系统吗？"},
    {"Log.ConfirmOverwrite", "文件'%s'已存在，要覆盖它吗?"},
    {"Log.ConfirmDelRecord", "您确定要删除选中的记录吗?"},
    {"Log.ConfirmDelRecords", "您确定要删除选中的 %d 条记录吗?"},
    {"Log.ConfirmCreateFolder", "路径 '%s' 不存在。要创建它吗？"},
    {"Log.RcvConnReqFail", "收到设备的连接请求，但序列号匹配失败 - 序列号 %s, IP地址 %s, 端口 %d"},
    {"Log.LoginSucc", "设备%d%s- 登录成功(%s), 连接已建立"},
    {"Log.LoginFail", "设备%d%s- 登录失败(%s), 原因: %s"},
    {"Log.DevDisconnected", "设备%d%s- 连接中断"},
    {"Log.DevLogoutFinished", "设备%d%s- 退出登录"},
    {"Log.DevName", "通道%d"},
    {"Log.ShowDevIPAddr", "显示设备的IP地址"},
    {"Log.ShowDevComment", "显示设备的备注信息"},
    {"Log.EnableDevice", "允许使用设备"},
    {"Log.DisableDevice", "暂停使用设备"},
    {"Log.DevicePaused", "已暂停"},
    {"Log.StartDeviceLog", "允许使用设备%d%s (%s)"},
    {"Log.StopDeviceLog", "暂停使用设备%d%s (%s)"},
    // MsgBox. (5)
    {"MsgBox.Yes", "是(&Y)"},
    {"MsgBox.No", "否(&N)"},
    {"MsgBox.OK", "确定"},
    {"MsgBox.Alerting", "提示"},
    {"MsgBox.Error", "错误"},
    // Filter. (2)
    {"Filter.ExportRecords",
     "数据库文件(*.dat)|*.dat|文本文件(*.txt)|*.txt|Excel表格(*.csv)|*.csv"},
    {"Filter.ImportRecords", "数据库文件(*.dat)|*.dat"},
    // Msg. (5)
    {"Msg.DeviceInitError", "系统初始化失败(%d)!"},
    {"Msg.SelectLanguage", "请选择一种语言!"},
    {"Msg.ShowLangAlert", "您仍然可以在'系统设置'中选择启动该窗体!"},
    {"Msg.InputUserName", "请输入用户名!"},
    {"Msg.UserNameAlreadyExists", "用户名已存在!"},
    // Cause. (4)
    {"Cause.UserNotExist", "用户名不存在"},
    {"Cause.PasswordError", "密码错误"},
    {"Cause.ConnFull", "设备已被其它地方( %s:%d )登录, 连接已满"},
    {"Cause.TimeOut", "超时"},
    // Caption. (2), Right. (1)
    {"Caption.NewUser", "新建用户"},
    {"Caption.EditUser", "编辑用户"},
    {"Right.All", "全部"},
    // RecState. (3)
    {"RecState.Free", "空闲"},
    {"RecState.Recording", "录音中"},
    {"RecState.Disabled", "禁止"},
    // StartMode. (5)
    {"StartMode.VolControl", "压控"},
    {"StartMode.KeyControl", "键控"},
    {"StartMode.VoxControl", "声控"},
    {"StartMode.ManualControl", "手动"},
    {"StartMode.WPControl", "声控和远程控制"},
    // Col. (4)
    {"Col.CallInbound", "呼入"},
    {"Col.CallOutbound", "呼出"},
    {"Col.CallMissed", "未接"},
    {"Col.CallUnknown", "未知"},
}};

// The lock guards texts; every access below takes it, shared for reads and exclusive for writes.
struct Table {
    QReadWriteLock lock;
    QHash<QString, QString> texts;

    // The constructor fills in the defaults, so the first caller of table() already sees every
    // built-in text.
    Table() { restore(); }
    void restore()
    {
        // Clearing and refilling happen under one write lock, so no reader ever sees the table
        // half empty.
        QWriteLocker locker(&lock);
        texts.clear();
        for (const LanguageKey &k : kLanguageKeys)
            texts.insert(QString::fromUtf8(k.key), QString::fromUtf8(k.defaultText));
    }
};

Table &table()
{
    // A function-local static is initialised once, on first use, and since C++11 that
    // initialisation is thread-safe.
    static Table t;
    return t;
}

} // namespace

std::span<const LanguageKey> languageTableKeys()
{
    return kLanguageKeys;
}

QString LangText(QAnyStringView key)
{
    Table &t = table();
    QReadLocker locker(&t.lock);
    // QHash::value returns an empty QString for an absent key, which is why unknown keys read as
    // empty.
    return t.texts.value(key.toString());
}

void SetLangText(QAnyStringView key, const QString &text)
{
    Table &t = table();
    QWriteLocker locker(&t.lock);
    // find is used instead of operator[] so unknown keys stay out of the table; text is replaced
    // only for entries that already exist.
    const auto it = t.texts.find(key.toString());
    if (it != t.texts.end())
        *it = text;
}

void RestoreLanguageDefaults()
{
    table().restore();
}

void ReloadLanguageTable(const TLanguageFile &file)
{
    // Read first, then swap in under the lock, so a reader never sees half a table.
    QHash<QString, QString> fresh;
    for (const LanguageKey &k : kLanguageKeys) {
        const QString key = QString::fromUtf8(k.key);
        // getText returns empty both for a missing key and when no file is loaded, so with nothing
        // loaded the table comes out as all defaults.
        const QString text = file.getText(key);
        // An empty text in the file counts as missing: "Log.Error=" keeps the built-in text.
        fresh.insert(key, text.isEmpty() ? QString::fromUtf8(k.defaultText) : text);
    }
    Table &t = table();
    QWriteLocker locker(&t.lock);
    // Moving in the finished hash keeps the write lock short; readers see either the old table or
    // the new one, never a mix.
    t.texts = std::move(fresh);
}

QString builtInLanguageName()
{
    // chooseLanguage compares the caption with this name to decide whether to restore the defaults
    // when no file exists for it.
    return QStringLiteral("简体中文");
}

} // namespace ls
