/*
 * Applies a language INI file to a tree of QObjects and serves its [common] texts. load reads the
 * file and, when a window was registered through setWindow, applies it at once. apply walks the
 * window's section, resolves each "component.property" key to a child by objectName, and writes
 * the value through Qt's meta-object system, mapping the file's property names onto Qt ones.
 * chooseLanguage ties this to the settings and the language table, and systemDefaultLanguageId
 * picks the start-up file's number from the locale.
 */
#include "config/language_file.h"

#include "config/language_table.h"
#include "config/system_settings.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMetaProperty>
#include <QVariant>

namespace ls {

namespace {

const char kCommonSection[] = "common";
const char kMenusSection[] = "menus";

// Rebuilds each key of the section as a "key=value" line, in the order IniFile's keys returns
// them; a key without a value yields "key=".
QStringList sectionLines(const IniFile &ini, const char *section)
{
    QStringList lines;
    for (const std::string &key : ini.keys(section)) {
        lines << QString::fromStdString(key) + QLatin1Char('=') +
                     QString::fromStdString(ini.value(section, key).value_or(std::string()));
    }
    return lines;
}

bool is(const QString &name, const char *delphiName)
{
    return name.compare(QLatin1String(delphiName), Qt::CaseInsensitive) == 0;
}

// Qt property names to try for a property name of the language files.
QStringList qtPropertyNames(const QString &name, bool isWindow)
{
    // A window's Caption maps only to windowTitle. On a child the candidates are tried in order:
    // title first, then text, with windowTitle last.
    if (is(name, "Caption"))
        return isWindow ? QStringList{QStringLiteral("windowTitle")}
                        : QStringList{QStringLiteral("title"), QStringLiteral("text"),
                                      QStringLiteral("windowTitle")};
    if (is(name, "Hint"))
        return {QStringLiteral("toolTip")};
    if (is(name, "Text"))
        return {QStringLiteral("text"), QStringLiteral("plainText"), QStringLiteral("currentText")};
    if (is(name, "Checked"))
        return {QStringLiteral("checked")};
    if (is(name, "Icon"))
        return {QStringLiteral("windowIcon"), QStringLiteral("icon")};
    // Other names are tried as written and then with a lower-case first letter, so "Enabled" gives
    // "Enabled" and then "enabled".
    QString lowered = name;
    if (!lowered.isEmpty())
        lowered[0] = lowered[0].toLower();
    return lowered == name ? QStringList{name} : QStringList{name, lowered};
}

// A component by name, matched like the original (letter case ignored); an exact
// match wins over one that differs only in case.
QObject *findComponent(QObject *window, const QString &name)
{
    // findChild searches recursively and compares names exactly. The case-insensitive scan runs
    // only when that fails, and it returns the first match in findChildren's order.
    if (QObject *exact = window->findChild<QObject *>(name))
        return exact;
    const QList<QObject *> all = window->findChildren<QObject *>();
    for (QObject *child : all) {
        if (child->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return child;
    }
    return nullptr;
}

// Fills the item model a list or combo box owns (its direct child). A list that
// already holds as many items is renamed in place, so its selection and any
// hidden or data-carrying rows stay as they were.
bool fillOwnModel(QObject *target, const QStringList &items)
{
    // Only a model that is a direct child of the target is used, so the models of nested widgets
    // are left alone.
    auto *model = target->findChild<QAbstractItemModel *>(QString(), Qt::FindDirectChildrenOnly);
    if (!model)
        return false;
    // An empty list never renames in place; it falls through and clears the model.
    if (!items.isEmpty() && model->rowCount() == items.size()) {
        for (int i = 0; i < items.size(); ++i)
            model->setData(model->index(i, 0), items[i], Qt::EditRole);
        return true;
    }
    model->removeRows(0, model->rowCount());
    if (items.isEmpty())
        return true;
    // A model that refuses insertRows is left empty and the call returns false; setProperty
    // ignores that result.
    if (!model->insertRows(0, static_cast<int>(items.size())))
        return false;
    for (int i = 0; i < items.size(); ++i)
        model->setData(model->index(i, 0), items[i], Qt::EditRole);
    return true;
}

} // namespace

void TLanguageFile::loadSystemDefault(const QString &programFolder, const QString &exeBaseName,
                                      int languageId)
{
    // With exeBaseName "recorder" and languageId 2052 this builds
    // <programFolder>/recorder_language/2052.ini. load ignores the path when it is not a file.
    load(programFolder + QLatin1Char('/') + exeBaseName + QStringLiteral("_language/") +
         QString::number(languageId) + QStringLiteral(".ini"));
}

void TLanguageFile::load(const QString &fileName)
{
    // Because of the comparison with fileName_, loading the same path a second time neither
    // re-reads the file nor re-applies it. A path that is not a file leaves the previous file in
    // place.
    if (fileName == fileName_ || !QFileInfo(fileName).isFile())
        return;
    fileName_ = fileName;
    // The previous IniFile is released here, and menuLines_ and commonLines_ are then rebuilt from
    // the new one.
    ini_ = std::make_unique<IniFile>(QFile::encodeName(fileName).toStdString());
    ini_->load();
    menuLines_ = sectionLines(*ini_, kMenusSection);
    commonLines_ = sectionLines(*ini_, kCommonSection);
    // window_ is a QPointer, so a window destroyed since setWindow reads as null and is skipped.
    if (window_)
        apply(window_);
}

void TLanguageFile::setWindow(QObject *window)
{
    // Setting the same window again does not re-apply the file; call apply directly to refresh it.
    if (window == window_)
        return;
    window_ = window;
    apply(window);
}

void TLanguageFile::apply(QObject *window)
{
    if (!window || !ini_)
        return;
    // Keys are handled in the order IniFile lists them. This order matters because an unknown
    // component stops the rest of the section.
    const std::string section = sectionOf(window).toStdString();
    for (const std::string &key : ini_->keys(section)) {
        const QString name = QString::fromStdString(key);
        const qsizetype dot = name.indexOf(QLatin1Char('.'));
        // For a key without a dot, dot is -1, so the component is empty and mid(0) keeps the whole
        // key as the property name. A bare "Caption" therefore targets the window itself.
        const QString componentName = dot < 0 ? QString() : name.left(dot).trimmed();
        const QString propertyName = name.mid(dot + 1).trimmed();
        QObject *target = componentName.isEmpty() ? window : findComponent(window, componentName);
        // An unknown component ends the section, as it always has.
        if (!target)
            break;
        const QString value =
            QString::fromStdString(ini_->value(section, key).value_or(std::string()));
        // An empty value is skipped, so it never clears a property.
        if (!value.isEmpty())
            setProperty(target, target == window, propertyName, value);
    }
}

void TLanguageFile::setProperty(QObject *target, bool isWindow, const QString &propertyName,
                                const QString &value)
{
    const QMetaObject *meta = target->metaObject();
    // Items and Lines are handled before the general name mapping and never reach qtPropertyNames.
    const bool stringList = is(propertyName, "Items") || is(propertyName, "Lines");
    if (stringList) {
        // splitWork_ is reused from call to call to hold the split list; "a|b|c" becomes three
        // entries.
        splitWork_ = value.split(QLatin1Char('|'));
        // A memo takes its lines as text; a widget may offer the list as a property;
        // list and combo boxes keep their items in a model of their own.
        if (meta->indexOfProperty("plainText") >= 0) {
            target->setProperty("plainText", splitWork_.join(QLatin1Char('\n')));
            return;
        }
        // Only a property whose type is exactly QStringList is written. An items property of any
        // other type falls through to the model.
        for (const char *name : {"items", "lines"}) {
            const int index = meta->indexOfProperty(name);
            if (index >= 0 &&
                meta->property(index).metaType() == QMetaType::fromType<QStringList>()) {
                meta->property(index).write(target, splitWork_);
                return;
            }
        }
        fillOwnModel(target, splitWork_);
        return;
    }

    for (const QString &candidate : qtPropertyNames(propertyName, isWindow)) {
        const int index = meta->indexOfProperty(candidate.toLatin1().constData());
        if (index < 0)
            continue;
        QMetaProperty property = meta->property(index);
        // The first candidate that exists decides the outcome: a read-only property ends the
        // search instead of letting later names be tried.
        if (!property.isWritable())
            return;
        const QMetaType type = property.metaType();
        if (type == QMetaType::fromType<QStringList>()) {
            property.write(target, value.split(QLatin1Char('|')));
            return;
        }
        // QObject pointers, and types that cannot be converted from QString, are reported through
        // the message handler and are not written.
        if ((type.flags() & QMetaType::PointerToQObject) ||
            !QMetaType::canConvert(QMetaType::fromType<QString>(), type)) {
            report(QStringLiteral("property kind=tkClass;Name=[") +
                       QString::fromLatin1(type.name()) + QStringLiteral("] Not implement"),
                   QStringLiteral("information"));
            return;
        }
        // A value that does not convert to the property's type, such as "abc" for an int, is
        // dropped without a message.
        QVariant converted(value);
        if (converted.convert(type))
            property.write(target, converted);
        return;
    }
}

void TLanguageFile::report(const QString &text, const QString &title) const
{
    if (messageHandler_)
        messageHandler_(text, title);
    else
        qWarning("%s: %s", qUtf8Printable(title), qUtf8Printable(text));
}

QString TLanguageFile::getText(const QString &key) const
{
    if (!ini_)
        return QString();
    return QString::fromStdString(
        ini_->value(kCommonSection, key.toStdString()).value_or(std::string()));
}

QString TLanguageFile::sectionOf(const QObject *window)
{
    // A declared or dynamic "languageSection" property overrides the class name, so several
    // instances of one class can read different sections.
    const QString custom = window->property("languageSection").toString();
    if (!custom.isEmpty())
        return custom;
    QString name = QString::fromLatin1(window->metaObject()->className());
    // For the class name "ls::TMainForm" the last "::" is at index 2, so mid(4) yields
    // "TMainForm".
    const qsizetype colons = name.lastIndexOf(QStringLiteral("::"));
    return colons < 0 ? name : name.mid(colons + 2);
}

QStringList languageFileCaptions(const QString &langFolder)
{
    // QDir's name filters ignore letter case unless told otherwise.
    const QFileInfoList files =
        QDir(langFolder)
            .entryInfoList({QStringLiteral("*.ini")}, QDir::Files | QDir::Readable,
                           QDir::Name | QDir::IgnoreCase);
    QStringList captions;
    // chopped(4) drops ".ini" and ".INI" alike, because the filter matched the extension in any
    // case.
    for (const QFileInfo &file : files)
        captions << file.fileName().chopped(4);
    return captions;
}

QString languageFilePath(const QString &langFolder, const QString &caption)
{
    return langFolder + QLatin1Char('/') + caption + QStringLiteral(".ini");
}

bool chooseLanguage(TLanguageFile &file, const QString &langFolder, const QString &caption,
                    QObject *mainWindow, ASystemSettings &settings)
{
    const QString path = languageFilePath(langFolder, caption);
    // The file check runs before anything changes. A missing file for any other caption leaves
    // LangName, the windows and the table untouched.
    if (!QFileInfo(path).isFile()) {
        // Re-reading the table from no file would empty every text.
        if (caption != builtInLanguageName())
            return false;
        settings.LangName = caption;
        RestoreLanguageDefaults();
        return true;
    }
    // The order matters. load applies the file to a previously registered window. apply covers the
    // main window even when load skipped an unchanged file. The table is reloaded last, from
    // whichever file is current.
    settings.LangName = caption;
    file.load(path);
    file.apply(mainWindow);
    ReloadLanguageTable(file);
    return true;
}

int systemDefaultLanguageId()
{
    // The results are Windows language identifiers. Any language not listed here, and English
    // outside the United Kingdom, gives 1033.
    const QLocale locale = QLocale::system();
    const QLocale::Territory territory = locale.territory();
    switch (locale.language()) {
    case QLocale::Chinese:
        if (territory == QLocale::Taiwan)
            return 1028;
        if (territory == QLocale::HongKong)
            return 3076;
        if (territory == QLocale::Singapore)
            return 4100;
        if (territory == QLocale::Macao)
            return 5124;
        return 2052;
    case QLocale::English:
        if (territory == QLocale::UnitedKingdom)
            return 2057;
        return 1033;
    case QLocale::German:
        return 1031;
    case QLocale::French:
        return 1036;
    case QLocale::Spanish:
        return 3082;
    case QLocale::Italian:
        return 1040;
    case QLocale::Japanese:
        return 1041;
    case QLocale::Korean:
        return 1042;
    case QLocale::Portuguese:
        // Portuguese returns 1046 only for Brazil; every other territory gets 2070.
        return territory == QLocale::Brazil ? 1046 : 2070;
    case QLocale::Russian:
        return 1049;
    default:
        return 1033;
    }
}

} // namespace ls
