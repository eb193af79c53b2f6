#include "shell/gui_texts.h"

#include "config/language_file.h"
#include "config/language_table.h"

#include <QHash>
#include <QTabWidget>

namespace ls {

TLanguageFile &languageFile()
{
    static TLanguageFile file;
    return file;
}

namespace {
bool builtInTexts = false;
}

void setBuiltInWindowTexts(bool builtIn)
{
    builtInTexts = builtIn;
}

QString windowText(const char *key, const QString &builtIn)
{
    const TLanguageFile &file = languageFile();
    if (builtInTexts || !file.isLoaded())
        return builtIn;
    const QString text = file.getText(QString::fromUtf8(key));
    return text.isEmpty() ? builtIn : text;
}

void applyWindowLanguage(QObject *window)
{
    if (builtInTexts || window == nullptr)
        return;
    languageFile().apply(window);
    // A tab page's caption is its tab's text: a page is captioned through its title.
    for (QTabWidget *tabs : window->findChildren<QTabWidget *>()) {
        for (int i = 0; i < tabs->count(); ++i) {
            const QString title = tabs->widget(i)->windowTitle();
            if (!title.isEmpty())
                tabs->setTabText(i, title);
        }
    }
}

namespace {

// Built-in texts of the window keys.
const QHash<QString, QString> &windowDefaults()
{
    static const QHash<QString, QString> defaults = [] {
        QHash<QString, QString> d;
        const char *pairs[][2] = {
            {"App.Title", "电话录音系统"},
            {"Msg.RecordingPath", "录音路径: "},
            {"Msg.NoSpaceAlert", "剩余空间不足，请清理磁盘或修改录音路径"},
            {"Msg.FreeRecSpace", "可录磁盘空间: "},
            {"Msg.CompanyWebsite", "https://example.com/linescribe"},
            {"Col.SortAscending", "升序(&A)"},
            {"Col.SortDescending", "降序(&D)"},
            {"Mon.Channel", "通道"},
            {"Mon.LineName", "线路名称"},
            {"Mon.AgentID", "座席工号"},
            {"Mon.AgentName", "座席名称"},
            {"Mon.Rings", "振铃"},
            {"Mon.CallerID", "主叫"},
            {"Mon.Dialed", "按键码"},
            {"Mon.Length", "通话时长"},
            {"Mon.RecState", "录音状态"},
            {"Mon.StartMode", "启动方式"},
            {"Mon.DeviceIP", "设备IP"},
            {"Mon.Note", "备注"},
            {"DevState.Connected", "设备已连接"},
            {"DevState.Disconnected", "设备已断开"},
            {"DevState.IPAddress", "IP 地址"},
            {"DevState.ChannelCount", "通道数"},
            {"DevState.SerialNumber", "序列号"},
            {"Disk.DriveFixed", "硬盘驱动器"},
            {"Disk.DriveCDROM", "CD-ROM"},
            {"Disk.DriveRemovable", "可移动驱动器"},
            {"Disk.DriveRemote", "网络驱动器"},
            {"Disk.DriveRAMDisk", "虚拟驱动器"},
            {"Disk.Deployed", "已设置"},
            {"Disk.Default", "默认"},
            {"Disk.FreeSpace", "可用空间"},
            {"Disk.OccupySpace", "已用空间"},
            {"ColDisk.Disk", "磁盘"},
            {"ColDisk.Type", "类型"},
            {"ColDisk.Capacity", "容量"},
            {"ColDisk.FreeSpace", "可用空间"},
            {"ColDisk.RecPath", "录音路径"},
        };
        for (const auto &pair : pairs)
            d.insert(QString::fromUtf8(pair[0]), QString::fromUtf8(pair[1]));
        return d;
    }();
    return defaults;
}

} // namespace

QString uiText(const char *key)
{
    const QString name = QString::fromUtf8(key);
    const auto it = windowDefaults().constFind(name);
    if (it != windowDefaults().constEnd())
        return windowText(key, *it);
    return LangText(name);
}

} // namespace ls
