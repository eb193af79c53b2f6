// Language files: one INI file per language in the program's Lang folder.
//
//   [common]     key=text          texts the program builds in code (language table)
//   [menus]      read, not used
//   [TMainForm]  btnSearch.Caption=Search     one section per window class: component
//                .Caption=Main window          name, ".", property, "=", value; an
//                                              empty component is the window itself
//
// Applying a file to a window works on any QObject tree: components are found by
// objectName, properties are set through Qt's meta-object system. The property
// names of the files (Caption, Hint, Items, Lines, ...) are mapped to the Qt ones;
// a string-list property (Items, Lines) takes the value split at "|".
#pragma once

#include "ini_file.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace ls {

class TLanguageFile {
public:
    // Shows a message to the operator (the GUI installs its message dialog);
    // arguments are text and title. Without one the message goes to qWarning.
    using MessageHandler = std::function<void(const QString &text, const QString &title)>;

    TLanguageFile() = default;
    ~TLanguageFile() = default;
    TLanguageFile(const TLanguageFile &) = delete;
    TLanguageFile &operator=(const TLanguageFile &) = delete;

    // The start-up default: <programFolder>/<exeBaseName>_language/<languageId>.ini,
    // loaded when it exists.
    void loadSystemDefault(const QString &programFolder, const QString &exeBaseName,
                           int languageId);

    // Loads a language file and applies it to the window it was last applied to.
    // Nothing happens when the name is the current one or the file does not exist.
    void load(const QString &fileName);
    // Remembers the window and applies the file to it, when it is another window.
    void setWindow(QObject *window);
    // Applies the window's section of the file to the window and its children.
    void apply(QObject *window);
    // The key's text in the "common" section; empty when missing or nothing loaded.
    QString getText(const QString &key) const;

    QString fileName() const { return fileName_; }
    bool isLoaded() const { return ini_ != nullptr; }
    QStringList menuLines() const { return menuLines_; }
    QStringList commonLines() const { return commonLines_; }

    void setMessageHandler(MessageHandler handler) { messageHandler_ = std::move(handler); }

    // The section a window reads: its "languageSection" property when set, otherwise
    // its class name without namespace (a class TMainForm reads [TMainForm]).
    static QString sectionOf(const QObject *window);

private:
    void setProperty(QObject *target, bool isWindow, const QString &propertyName,
                     const QString &value);
    void report(const QString &text, const QString &title) const;

    QString fileName_;
    std::unique_ptr<IniFile> ini_;
    QPointer<QObject> window_;
    QStringList menuLines_;
    QStringList commonLines_;
    QStringList splitWork_;
    MessageHandler messageHandler_;
};

// The language chooser's and menu's list: the name without extension of every
// "*.ini" file (extension in any case) of the Lang folder, sorted.
QStringList languageFileCaptions(const QString &langFolder);
// Lang folder + caption + ".ini".
QString languageFilePath(const QString &langFolder, const QString &caption);

struct ASystemSettings;

// The part of choosing a language that needs no menu: LangName := caption (saved
// at exit), load Lang/<caption>.ini and apply it to the main window, reload the
// language table. The windows then refresh their own texts. A missing file
// changes nothing (false), except that "简体中文" without a file restores the
// built-in texts.
bool chooseLanguage(TLanguageFile &file, const QString &langFolder, const QString &caption,
                    QObject *mainWindow, ASystemSettings &settings);

// The system's default language as a Windows language identifier (2052 for
// Simplified Chinese, 1033 for US English, ...), from the locale.
int systemDefaultLanguageId();

} // namespace ls
