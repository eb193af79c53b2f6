// The language table: the texts the program builds in code (log lines, messages,
// captions, list items), each under a dotted key with a built-in Chinese default.
// Choosing a language re-reads every key from the language file; a key the file
// lacks (or leaves empty) keeps its built-in text, so no caption or message is
// ever blank.
//
// The table is process-wide and may be read from any thread (the operation log
// writer reads the level names).
#pragma once

#include <QAnyStringView>
#include <QString>

#include <span>

namespace ls {

class TLanguageFile;

struct LanguageKey {
    const char *key;
    const char *defaultText; // UTF-8
};

// The 107 keys of the table in family order, with their built-in texts.
std::span<const LanguageKey> languageTableKeys();

// The current text of a key; empty for a key that is not in the table.
QString LangText(QAnyStringView key);
// Replaces the text of a key of the table (ignored for other keys).
void SetLangText(QAnyStringView key, const QString &text);
// Puts every key back to its built-in text (start-up).
void RestoreLanguageDefaults();
// For every key of the table, in order: text := the file's text of the key, or the
// built-in text when the file has none.
void ReloadLanguageTable(const TLanguageFile &file);

// The language name that stands for the built-in texts and needs no file.
QString builtInLanguageName();

} // namespace ls
