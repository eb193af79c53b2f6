/*
 * Wraps IniFile in Qt string types: each QString goes to the engine as UTF-8 through toIniText,
 * and results come back through QString::fromStdString. Reads rely on IniFile's own defaults and
 * parsing, and readBool is built on readInt. readList scans the keys the section actually holds
 * instead of probing every index. load must run before reads can see the file's content.
 */
#include "config/ini_access.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <map>

namespace ls {

std::string toIniText(const QString &text)
{
    return text.toStdString();
}

// The engine gets the path in the file system's 8-bit encoding; path_ keeps the QString for
// messages and for load's existence check.
QtIni::QtIni(const QString &path) : path_(path), ini_(QFile::encodeName(path).toStdString()) {}

bool QtIni::load()
{
    const QFileInfo info(path_);
    exists_ = info.exists();
    if (!exists_)
        return true;
    // A missing file returns true early without touching the engine, so reads see an empty file. A
    // folder in its place fails isFile and never reaches ini_.load.
    return info.isFile() && ini_.load();
}

QString QtIni::readText(const QString &section, const QString &key,
                        const QString &defaultValue) const
{
    return QString::fromStdString(
        ini_.readString(toIniText(section), toIniText(key), toIniText(defaultValue)));
}

int QtIni::readInt(const QString &section, const QString &key, int defaultValue) const
{
    return ini_.readInt(toIniText(section), toIniText(key), defaultValue);
}

bool QtIni::readBool(const QString &section, const QString &key, bool defaultValue) const
{
    // A value that readInt cannot parse falls back to the default, so a key holding "true" reads
    // as defaultValue.
    return readInt(section, key, defaultValue ? 1 : 0) != 0;
}

bool QtIni::hasKey(const QString &section, const QString &key) const
{
    return ini_.value(toIniText(section), toIniText(key)).has_value();
}

QStringList QtIni::readList(const QString &section, const QString &keyPattern, int count) const
{
    // keyPattern holds "%1" where the number goes.
    const qsizetype at = keyPattern.indexOf(QStringLiteral("%1"));
    const QString prefix = keyPattern.left(at);
    const QString suffix = keyPattern.mid(at + 2);
    std::map<int, QString> byIndex;
    for (const QString &key : keys(section)) {
        if (!key.startsWith(prefix, Qt::CaseInsensitive) ||
            !key.endsWith(suffix, Qt::CaseInsensitive) ||
            key.size() <= prefix.size() + suffix.size())
            continue;
        bool ok = false;
        // With the pattern "DirPath[%1]" the prefix is "DirPath[" and the suffix is "]". A key
        // "DirPath[02]" yields 2, but arg(2) gives "DirPath[2]", which differs, so that key is
        // skipped.
        const int index =
            key.mid(prefix.size(), key.size() - prefix.size() - suffix.size()).toInt(&ok);
        // Only the spelling the numbered read would ask for ("DirPath[2]", not "DirPath[02]").
        if (!ok || index < 1 || index > count ||
            keyPattern.arg(index).compare(key, Qt::CaseInsensitive) != 0)
            continue;
        // The map keeps the entries sorted by index. When two keys differ only in letter case they
        // give the same index, and emplace keeps the first one visited.
        byIndex.emplace(index, readText(section, key).trimmed());
    }
    QStringList list;
    for (const auto &[index, value] : byIndex) {
        if (!value.isEmpty())
            list << value;
    }
    return list;
}

QStringList QtIni::keys(const QString &section) const
{
    QStringList list;
    for (const std::string &key : ini_.keys(toIniText(section)))
        list << QString::fromStdString(key);
    return list;
}

void QtIni::setText(const QString &section, const QString &key, const QString &value)
{
    ini_.setValue(toIniText(section), toIniText(key), toIniText(value));
}

void QtIni::setInt(const QString &section, const QString &key, int value)
{
    ini_.setInt(toIniText(section), toIniText(key), value);
}

void QtIni::setBool(const QString &section, const QString &key, bool value)
{
    ini_.setInt(toIniText(section), toIniText(key), value ? 1 : 0);
}

void QtIni::removeSection(const QString &section)
{
    for (const std::string &key : ini_.keys(toIniText(section)))
        ini_.removeKey(toIniText(section), key);
}

} // namespace ls
