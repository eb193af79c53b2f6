/*
 * Keeps an INI file as a vector of lines, each stored without its line ending, so a write changes
 * only the lines it touches and save() writes the rest back unchanged. load() reads the whole file
 * and passes the bytes to loadFromBytes(). That function decodes them to UTF-8 and records the
 * BOM, the line ending and the final newline, which text() and save() later restore. Each lookup
 * scans the lines again: findSection() finds the first header with the name, sectionEnd() finds
 * the next header, and findKey() finds the first key line between them, so keys of a repeated
 * section are never seen. The free helpers build a temporary IniFile for each call.
 */
#include "ini_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace ls {

namespace {

// Only space and tab count as blanks; other control characters stay part of a name or value.
constexpr std::string_view kBlanks = " \t";

// Both ends are cut: "  a b \t" gives "a b", and a line of only blanks gives an empty view.
std::string_view trim(std::string_view s)
{
    const size_t first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    const size_t last = s.find_last_not_of(kBlanks);
    return s.substr(first, last - first + 1);
}

// "[name]" lines: the trimmed text between the brackets, or nullopt.
std::optional<std::string_view> sectionName(std::string_view line)
{
    std::string_view t = trim(line);
    if (t.size() < 2 || t.front() != '[')
        return std::nullopt;
    // Text after the first ']' is ignored, so "[S] ; note" is section S. "[ Other ]" trims to
    // "Other", and "[]" gives an empty name that still ends the section before it.
    const size_t close = t.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    return trim(t.substr(1, close - 1));
}

bool isComment(std::string_view line)
{
    std::string_view t = trim(line);
    return !t.empty() && (t.front() == ';' || t.front() == '#');
}

// "key = value" lines: the trimmed key and value, or false.
bool keyValue(std::string_view line, std::string_view *key, std::string_view *value)
{
    // Comments are rejected first, so "; x=1" is never read as a key.
    if (isComment(line))
        return false;
    // The first '=' splits the line, so "a = b = c" gives key "a" and value "b = c". A line that
    // starts with '=' has an empty key and is rejected by the return below.
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return false;
    *key = trim(line.substr(0, eq));
    *value = trim(line.substr(eq + 1));
    return !key->empty();
}

// Accepts an optional sign, then '$' or 0x/0X for hexadecimal, then only digits of that base up to
// the end. Anything else, including blanks inside the text, returns false and leaves *out
// unchanged.
bool parseInteger(std::string_view text, long long *out)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    // "0x" needs at least one digit after it: "0x" alone stays decimal and then fails on the 'x'.
    if (!text.empty() && text.front() == '$') {
        base = 16;
        text.remove_prefix(1);
    } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // Allows at most 18 digits after the prefix; longer text is rejected before the loop even when
    // leading zeros would make it small.
    if (text.empty() || text.size() > 18)
        return false;
    long long value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        // Checks before multiplying so value * base + digit never exceeds LLONG_MAX. Sixteen hex
        // F's reach this test with the value already above (LLONG_MAX - 15) / 16 and are rejected.
        if (value > (LLONG_MAX - digit) / base)
            return false; // too large for any setting: not a number
        value = value * base + digit;
    }
    *out = negative ? -value : value;
    return true;
}

} // namespace

// Folds only 'A' to 'Z'. Every other byte, including each byte of a multi-byte UTF-8 name, must
// match exactly.
bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

bool IniFile::load()
{
    // Fields are reset before any check, so a failed load leaves no lines and the UTF-8, no-BOM
    // encoding that a later save() uses for a new file.
    lines_.clear();
    encoding_ = TextEncoding::Utf8;
    hadBom_ = false;
    struct stat st {};
    // stat() rejects missing paths and anything that is not a regular file, such as a directory,
    // which is then treated as unreadable.
    if (path_.empty() || stat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    std::ifstream in(path_, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream bytes;
    // Reads the whole file into memory in binary mode so '\r' bytes reach loadFromBytes untouched.
    bytes << in.rdbuf();
    if (in.bad())
        return false;
    loadFromBytes(bytes.str());
    return true;
}

void IniFile::loadFromBytes(std::string_view bytes)
{
    lines_.clear();
    // The BOM is noted from the raw bytes; decodeText strips it, and save() adds it back only for
    // UTF-8.
    hadBom_ = bytes.substr(0, 3) == "\xEF\xBB\xBF";
    const std::string text = decodeText(bytes, &encoding_);
    // The ending of the first line decides for the whole file. "a\r\nb\nc" is written back with
    // "\r\n" after every line, and new lines get it too.
    const size_t firstLf = text.find('\n');
    eol_ =
        (firstLf != std::string::npos && firstLf > 0 && text[firstLf - 1] == '\r') ? "\r\n" : "\n";
    // Empty text counts as ending in a newline, so lines added to an empty file are each
    // terminated.
    endsWithEol_ = text.empty() || text.back() == '\n';
    size_t start = 0;
    // Splits on '\n'. A final line without '\n' is still kept, while a trailing '\n' adds no empty
    // line: "a\nb" gives two lines and "a\n" gives one.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + start, end - start);
        // A '\r' is removed on each line whatever eol_ says, so mixed endings become uniform on
        // save.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines_.push_back({std::string(line)});
        start = end + 1;
    }
}

std::string IniFile::text() const
{
    std::string out;
    for (size_t i = 0; i < lines_.size(); ++i) {
        out += lines_[i].text;
        // The separator goes between lines, and after the last line only if the source ended with
        // a newline. Lines {a, b} with "\r\n" and no final newline give "a\r\nb".
        if (i + 1 < lines_.size() || endsWithEol_)
            out += eol_;
    }
    return out;
}

bool IniFile::save() const
{
    if (path_.empty())
        return false;
    // Re-encodes to the encoding found at load, so a GB18030 file stays GB18030.
    std::string bytes = encodeText(text(), encoding_);
    if (hadBom_ && encoding_ == TextEncoding::Utf8)
        bytes.insert(0, "\xEF\xBB\xBF");
    // Written in place, not replaced: the file keeps its owner and permissions
    // (settings files holding passwords are readable by their owner only).
    FILE *f = std::fopen(path_.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Flushes the stdio buffer and fsyncs so the data reaches the disk before close. The result is
    // true only if the write, flush, sync and close all succeed.
    const bool flushed = std::fflush(f) == 0 && fsync(fileno(f)) == 0;
    return std::fclose(f) == 0 && ok && flushed;
}

// Returns the index of the first header whose name matches, or -1.
int IniFile::findSection(std::string_view section) const
{
    for (size_t i = 0; i < lines_.size(); ++i) {
        auto name = sectionName(lines_[i].text);
        if (name && equalsNoCase(*name, section))
            return static_cast<int>(i);
    }
    return -1;
}

int IniFile::sectionEnd(int sectionLine) const
{
    size_t i = static_cast<size_t>(sectionLine) + 1;
    // The result is one past the section's last line: the next header, or lines_.size(). A section
    // with no lines returns sectionLine + 1.
    while (i < lines_.size() && !sectionName(lines_[i].text))
        ++i;
    return static_cast<int>(i);
}

int IniFile::findKey(int sectionLine, std::string_view key) const
{
    const int end = sectionEnd(sectionLine);
    // Only the first matching key line is returned; keyValue makes comment and malformed lines
    // fail the test.
    for (int i = sectionLine + 1; i < end; ++i) {
        std::string_view k;
        std::string_view v;
        if (keyValue(lines_[static_cast<size_t>(i)].text, &k, &v) && equalsNoCase(k, key))
            return i;
    }
    return -1;
}

bool IniFile::hasSection(std::string_view section) const
{
    return findSection(section) >= 0;
}

std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const
{
    const int s = findSection(section);
    if (s < 0)
        return std::nullopt;
    const int k = findKey(s, key);
    if (k < 0)
        return std::nullopt;
    std::string_view name;
    std::string_view value;
    // The line is parsed again to get the value; it is known to be a key line because findKey
    // matched it.
    keyValue(lines_[static_cast<size_t>(k)].text, &name, &value);
    return std::string(value);
}

std::vector<std::string> IniFile::sections() const
{
    std::vector<std::string> out;
    for (const Line &line : lines_) {
        auto name = sectionName(line.text);
        if (!name)
            continue;
        bool seen = false;
        // Duplicates are found case-insensitively by a linear scan that keeps the first spelling:
        // "[A]" then "[a]" gives {"A"}.
        for (const auto &s : out)
            seen = seen || equalsNoCase(s, *name);
        if (!seen)
            out.emplace_back(*name);
    }
    return out;
}

std::vector<std::string> IniFile::keys(std::string_view section) const
{
    std::vector<std::string> out;
    // Only the first section with that name is listed.
    const int s = findSection(section);
    if (s < 0)
        return out;
    const int end = sectionEnd(s);
    for (int i = s + 1; i < end; ++i) {
        std::string_view k;
        std::string_view v;
        if (!keyValue(lines_[static_cast<size_t>(i)].text, &k, &v))
            continue;
        bool seen = false;
        for (const auto &known : out)
            seen = seen || equalsNoCase(known, k);
        if (!seen)
            out.emplace_back(k);
    }
    return out;
}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const
{
    auto v = value(section, key);
    return v ? *v : std::string(defaultValue);
}

int IniFile::readInt(std::string_view section, std::string_view key, int defaultValue) const
{
    auto v = value(section, key);
    long long parsed = 0;
    // Rejects values that parseInteger refuses and values outside int. "99999999999" parses, but
    // it exceeds INT_MAX, so the default comes back.
    if (!v || !parseInteger(*v, &parsed) || parsed < INT_MIN || parsed > INT_MAX)
        return defaultValue;
    return static_cast<int>(parsed);
}

int IniFile::readProfileInt(std::string_view section, std::string_view key, int defaultValue) const
{
    auto v = value(section, key);
    if (!v)
        return defaultValue;
    std::string_view text = *v;
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    long long parsed = 0;
    // Stops at the first non-digit with no error: "12abc" gives 12, while "+5" and "$ff" give 0
    // because their first character is not a digit.
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        parsed = parsed * 10 + (c - '0');
        // Clamps as soon as the running value passes INT_MAX, before it can overflow long long.
        // "99999999999" returns INT_MAX after its tenth digit.
        if (parsed > INT_MAX)
            return negative ? INT_MIN : INT_MAX;
    }
    return static_cast<int>(negative ? -parsed : parsed);
}

bool IniFile::readBool(std::string_view section, std::string_view key, bool defaultValue) const
{
    auto v = value(section, key);
    if (!v)
        return defaultValue;
    if (equalsNoCase(*v, "true"))
        return true;
    if (equalsNoCase(*v, "false"))
        return false;
    // After the two words, any integer that parseInteger accepts counts, with non-zero meaning
    // true: "$10" is true, and "yes" gives the default.
    long long parsed = 0;
    if (!parseInteger(*v, &parsed))
        return defaultValue;
    return parsed != 0;
}

void IniFile::setValue(std::string_view section, std::string_view key, std::string_view value)
{
    // New lines use the caller's spelling of the key and no spaces around '='.
    std::string line = std::string(key) + "=" + std::string(value);
    int s = findSection(section);
    if (s < 0) {
        // A new section follows the last line, after one blank line if there is text.
        if (!lines_.empty() && !trim(lines_.back().text).empty())
            lines_.push_back({""});
        lines_.push_back({"[" + std::string(section) + "]"});
        lines_.push_back({std::move(line)});
        // Sets the final newline so the new key line is terminated on save.
        endsWithEol_ = true;
        return;
    }
    const int k = findKey(s, key);
    if (k >= 0) {
        // Keep the spelling of the key already in the file.
        std::string_view oldKey;
        std::string_view oldValue;
        keyValue(lines_[static_cast<size_t>(k)].text, &oldKey, &oldValue);
        // The rewrite drops spacing and any text after the value. "Mode = 1   ; trailing" set to 2
        // becomes "Mode=2".
        lines_[static_cast<size_t>(k)].text = std::string(oldKey) + "=" + std::string(value);
        return;
    }
    // Append after the section's last non-blank line.
    int insertAt = sectionEnd(s);
    // Steps back over trailing blank lines so the new key sits before the gap that separates
    // sections. When a blank line comes before the next header, sectionEnd points at the header
    // and the key is inserted at the blank line's index.
    while (insertAt > s + 1 && trim(lines_[static_cast<size_t>(insertAt - 1)].text).empty())
        --insertAt;
    lines_.insert(lines_.begin() + insertAt, {std::move(line)});
    // Inserting at the very end makes the key the last line, which must then end with a newline.
    if (static_cast<size_t>(insertAt) == lines_.size() - 1)
        endsWithEol_ = true;
}

void IniFile::setInt(std::string_view section, std::string_view key, int value)
{
    setValue(section, key, std::to_string(value));
}

bool IniFile::removeKey(std::string_view section, std::string_view key)
{
    const int s = findSection(section);
    if (s < 0)
        return false;
    bool removed = false;
    // findKey is called again after each erase because the indexes shift, so every copy of the key
    // in the first matching section is removed.
    for (int k = findKey(s, key); k >= 0; k = findKey(s, key)) {
        lines_.erase(lines_.begin() + k);
        removed = true;
    }
    return removed;
}

std::string iniReadString(const std::string &path, std::string_view section, std::string_view key,
                          std::string_view defaultValue)
{
    IniFile ini(path);
    // The result is ignored: a failed load leaves the object empty, so readString returns the
    // caller's default.
    ini.load();
    return ini.readString(section, key, defaultValue);
}

int iniReadInt(const std::string &path, std::string_view section, std::string_view key,
               int defaultValue)
{
    IniFile ini(path);
    ini.load();
    return ini.readInt(section, key, defaultValue);
}

bool iniWriteString(const std::string &path, std::string_view section, std::string_view key,
                    std::string_view value)
{
    IniFile ini(path);
    // stat() tells a missing path, which save() will create, apart from a directory or other
    // existing path that load() refused.
    struct stat st {};
    // A file that exists but cannot be read is never overwritten with one key.
    if (!ini.load() && stat(path.c_str(), &st) == 0)
        return false;
    // Reached when load succeeded or nothing exists at the path; a missing parent directory makes
    // save() fail at fopen.
    ini.setValue(section, key, value);
    return ini.save();
}

} // namespace ls
