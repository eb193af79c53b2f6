// Private-profile INI files: the settings format shared by the device library,
// the channel-state server and the recorder.
//
// Semantics (kept from the files written on the original platform):
// - section and key names match without regard to ASCII case; the first match wins;
// - a value is the text after the first '=' with surrounding blanks removed;
// - lines starting with ';' or '#' are comments; anything unparsable is ignored;
// - a missing key gives the caller's default;
// - a write replaces the key's line in place, or appends the key to its section
//   (creating the section and the file when needed), and keeps every other line,
//   comment and the order byte for byte;
// - files are UTF-8; a file that is not valid UTF-8 is read as GB18030 and written
//   back in GB18030. New files are UTF-8 without a byte-order mark.
#pragma once

#include "text_codec.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ls {

class IniFile {
public:
    IniFile() = default;
    explicit IniFile(std::string path);

    // Reads the file named at construction. Returns false when it is missing or
    // unreadable; the object is then empty and a later save() creates the file.
    bool load();
    // Parses bytes as if they were the file's contents (tests, fuzzing).
    void loadFromBytes(std::string_view bytes);
    // Writes every line back. Returns false when the file cannot be written.
    bool save() const;

    const std::string &path() const { return path_; }
    TextEncoding encoding() const { return encoding_; }

    bool hasSection(std::string_view section) const;
    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    // Section names in file order, first spelling of each.
    std::vector<std::string> sections() const;
    // Keys of a section in file order (first occurrence of each).
    std::vector<std::string> keys(std::string_view section) const;

    std::string readString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    // Whole value as a decimal or '$'-prefixed hexadecimal integer (optional sign);
    // anything else, or a value out of the int range, gives the default.
    int readInt(std::string_view section, std::string_view key, int defaultValue) const;
    // The classic profile-integer read: missing key gives the default; otherwise the
    // leading optional '-' and decimal digits of the value, or 0 when there are none.
    int readProfileInt(std::string_view section, std::string_view key, int defaultValue) const;
    // "1"/"0" (and "true"/"false") as written by the settings dialogs.
    bool readBool(std::string_view section, std::string_view key, bool defaultValue) const;

    // Changes the in-memory lines; call save() to write them.
    void setValue(std::string_view section, std::string_view key, std::string_view value);
    void setInt(std::string_view section, std::string_view key, int value);
    // Removes every line of the key in the section. Returns true when one existed.
    bool removeKey(std::string_view section, std::string_view key);

    // The file's text, as save() would write it (UTF-8 view, before re-encoding).
    std::string text() const;

private:
    struct Line {
        std::string text; // without its line ending
    };
    int findSection(std::string_view section) const;
    int findKey(int sectionLine, std::string_view key) const;
    int sectionEnd(int sectionLine) const;

    std::string path_;
    std::vector<Line> lines_;
    std::string eol_ = "\n";
    bool endsWithEol_ = true;
    TextEncoding encoding_ = TextEncoding::Utf8;
    bool hadBom_ = false;
};

// One-shot helpers for callers that touch a single key.
std::string iniReadString(const std::string &path, std::string_view section, std::string_view key,
                          std::string_view defaultValue);
int iniReadInt(const std::string &path, std::string_view section, std::string_view key,
               int defaultValue);
bool iniWriteString(const std::string &path, std::string_view section, std::string_view key,
                    std::string_view value);

// ASCII case-insensitive comparison, the rule for section and key names.
bool equalsNoCase(std::string_view a, std::string_view b);

} // namespace ls
