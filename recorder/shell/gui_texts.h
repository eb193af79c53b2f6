// Texts the windows read themselves when a language is chosen (the "common"
// section keys outside the language table: Mon.*, DevState.*, Disk.*, Msg.* ...).
// With no language file loaded they are the built-in Chinese defaults; with a
// file they are its texts, and a key the file lacks (or leaves empty) keeps its
// built-in text, as with the language table: a caption is never blank.
#pragma once

#include <QString>

class QObject;

namespace ls {

class TLanguageFile;

// The one language object of the program (owned by the main window); the
// windows read their texts through it.
TLanguageFile &languageFile();

// While set, the window keys give their built-in texts whatever file is loaded
// (the built-in language "简体中文" was chosen).
void setBuiltInWindowTexts(bool builtIn);

// The text of a window key: the loaded file's text, else `builtIn`.
QString windowText(const char *key, const QString &builtIn);

// Applies the loaded file's section of the window to the window and its children;
// nothing while the built-in texts are chosen.
void applyWindowLanguage(QObject *window);

// For a window that lives as long as the program (the lines view, the line
// property dialog): puts back the built-in captions a language file changed, then
// applies the loaded file's section unless the built-in texts are chosen. A key the
// new file lacks thus shows its built-in text, not the previous file's.
void applyLastingWindowLanguage(QObject *window);

// Remembers the window's present (non-empty) captions as its built-in ones, where
// none is remembered yet: for a window that a language file may reach before
// applyLastingWindowLanguage first runs on it (the main window).
void rememberBuiltInCaptions(QObject *window);

// Log.*, MsgBox.* ... of the language table, or a window key with its default.
QString uiText(const char *key);

} // namespace ls
