/*
 * Resolves window texts from the shared language file, falling back to built-in texts, and applies
 * the file to whole windows so that it can be undone later. Each caption property, and the item
 * list of each non-editable combo box, is kept under an "lsBuiltIn." dynamic property once the
 * file changes it. applyLastingWindowLanguage restores those saved values before applying the file
 * again. setBuiltInWindowTexts switches everything to the built-in texts.
 */
#include "shell/gui_texts.h"

#include "config/language_file.h"
#include "config/language_table.h"

#include <QComboBox>
#include <QHash>
#include <QSignalBlocker>
#include <QTabWidget>

#include <utility>
#include <vector>

namespace ls {

TLanguageFile &languageFile()
{
    // One instance is shared by every caller and created on first use.
    static TLanguageFile file;
    return file;
}

namespace {
// When set, windowText returns the built-in text and the window-apply functions stop short of the
// file.
bool builtInTexts = false;
}

void setBuiltInWindowTexts(bool builtIn)
{
    builtInTexts = builtIn;
}

QString windowText(const char *key, const QString &builtIn)
{
    const TLanguageFile &file = languageFile();
    // The built-in text is also used when the file gives an empty text for the key.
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
            // A page with an empty title keeps its current tab text.
            const QString title = tabs->widget(i)->windowTitle();
            if (!title.isEmpty())
                tabs->setTabText(i, title);
        }
    }
}

namespace {

// The properties a language file sets as captions, and the dynamic property under
// which each object keeps its built-in value once a file changed it.
constexpr const char *kCaptionProperties[] = {"windowTitle", "title", "text", "toolTip"};
constexpr const char *kBuiltInPrefix = "lsBuiltIn.";

// For example, "text" is kept under "lsBuiltIn.text".
QByteArray builtInKey(const char *property)
{
    return QByteArray(kBuiltInPrefix) + property;
}

// A fixed list (not an editable history) gets its items from the file too.
QComboBox *fixedList(QObject *o)
{
    auto *combo = qobject_cast<QComboBox *>(o);
    // Editable combo boxes are excluded, so their entries are never saved or replaced.
    return combo != nullptr && !combo->isEditable() ? combo : nullptr;
}

QStringList itemsOf(const QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

QList<QObject *> windowAndChildren(QObject *window)
{
    QList<QObject *> all{window};
    all += window->findChildren<QObject *>();
    return all;
}

// Each caption property's value before the file is applied.
using Captions = std::vector<std::pair<QObject *, std::vector<std::pair<QByteArray, QVariant>>>>;

Captions currentCaptions(QObject *window)
{
    Captions captions;
    for (QObject *o : windowAndChildren(window)) {
        std::vector<std::pair<QByteArray, QVariant>> values;
        for (const char *property : kCaptionProperties) {
            // Only properties the object's class declares are read, so an object may record none.
            if (o->metaObject()->indexOfProperty(property) >= 0)
                values.emplace_back(property, o->property(property));
        }
        if (const QComboBox *combo = fixedList(o))
            values.emplace_back("items", itemsOf(combo));
        captions.emplace_back(o, std::move(values));
    }
    return captions;
}

QVariant valueOf(QObject *o, const QByteArray &property)
{
    // "items" is not a Qt property, so it is read from the combo box itself.
    if (property == "items")
        return itemsOf(fixedList(o));
    return o->property(property.constData());
}

void restoreBuiltInCaptions(QObject *window)
{
    for (QObject *o : windowAndChildren(window)) {
        for (const QByteArray &name : o->dynamicPropertyNames()) {
            if (!name.startsWith(kBuiltInPrefix))
                continue;
            const QByteArray property = name.mid(qstrlen(kBuiltInPrefix));
            const QVariant builtIn = o->property(name.constData());
            if (property == "items") {
                QComboBox *combo = fixedList(o);
                const QStringList items = builtIn.toStringList();
                // A list already equal to the saved one is skipped, so the combo box is not
                // rebuilt.
                if (combo == nullptr || itemsOf(combo) == items)
                    continue;
                const int current = combo->currentIndex();
                // Signals are blocked while the list is refilled. The old index is kept when it
                // still fits, and otherwise nothing is selected.
                const QSignalBlocker quiet(combo);
                combo->clear();
                combo->addItems(items);
                combo->setCurrentIndex(current < combo->count() ? current : -1);
            } else if (o->property(property.constData()) != builtIn) {
                o->setProperty(property.constData(), builtIn);
            }
        }
    }
}

} // namespace

void rememberBuiltInCaptions(QObject *window)
{
    if (window == nullptr)
        return;
    for (const auto &[o, values] : currentCaptions(window)) {
        for (const auto &[property, value] : values) {
            const QByteArray key = builtInKey(property.constData());
            // Empty values are not saved: a list counts as empty without items, anything else when
            // its text is empty.
            const bool empty = value.typeId() == QMetaType::QStringList
                                   ? value.toStringList().isEmpty()
                                   : value.toString().isEmpty();
            // An existing saved value is never overwritten, so the first value recorded stays the
            // built-in one.
            if (!empty && !o->property(key.constData()).isValid())
                o->setProperty(key.constData(), value);
        }
    }
}

void applyLastingWindowLanguage(QObject *window)
{
    if (window == nullptr)
        return;
    // A caption goes back before its hint: a hint that follows the caption then
    // needs no setting of its own.
    restoreBuiltInCaptions(window);
    // When built-in texts are on, the restore above is all that is needed.
    if (builtInTexts)
        return;
    // Whatever the file changes now was built-in before: remember it the first time.
    const Captions before = currentCaptions(window);
    applyWindowLanguage(window);
    for (const auto &[o, values] : before) {
        for (const auto &[property, value] : values) {
            const QByteArray key = builtInKey(property.constData());
            // A value is saved only for properties the file actually changed that have no saved
            // value yet. The next call restores it before applying the file again.
            if (!o->property(key.constData()).isValid() && valueOf(o, property) != value)
                o->setProperty(key.constData(), value);
        }
    }
}

namespace {

// Built-in texts of the window keys.
const QHash<QString, QString> &windowDefaults()
{
    // The table is built once, on first use, from pairs of UTF-8 key and text.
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
            {"DevState.Comment", "备注："},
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
    // Table keys go through windowText with their built-in text as the fallback, and any other key
    // comes from LangText.
    if (it != windowDefaults().constEnd())
        return windowText(key, *it);
    return LangText(name);
}

} // namespace ls
