// Qt-typed reads and writes on the shared INI engine, with the value types of the
// recorder's settings files: text, int (decimal or "$" hexadecimal, default when
// missing or not a number) and bool (an int; non-zero is true; written "1"/"0").
#pragma once

#include "ini_file.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace ls {

std::string toIniText(const QString &text);

// An INI file opened for reading (missing file: empty) or for writing.
class QtIni {
public:
    explicit QtIni(const QString &path);

    // Reads the file. False when it exists but cannot be read (a folder in its
    // place, no permission); a missing file counts as an empty one.
    bool load();
    bool exists() const { return exists_; }
    // False when the file cannot be written.
    bool save() const { return ini_.save(); }
    const QString &path() const { return path_; }

    QString readText(const QString &section, const QString &key,
                     const QString &defaultValue = QString()) const;
    int readInt(const QString &section, const QString &key, int defaultValue) const;
    bool readBool(const QString &section, const QString &key, bool defaultValue) const;
    bool hasKey(const QString &section, const QString &key) const;

    // Entries of an indexed list ("DirPath[%d]", "Callee%d") numbered 1 .. count,
    // trimmed, missing and empty ones dropped, in index order. Only keys present
    // are visited, so a huge count costs nothing.
    QStringList readList(const QString &section, const QString &keyPattern, int count) const;

    QStringList keys(const QString &section) const;

    void setText(const QString &section, const QString &key, const QString &value);
    void setInt(const QString &section, const QString &key, int value);
    void setBool(const QString &section, const QString &key, bool value);
    void removeSection(const QString &section);

    IniFile &raw() { return ini_; }

private:
    QString path_;
    IniFile ini_;
    bool exists_ = false;
};

} // namespace ls
