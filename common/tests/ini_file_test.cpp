/*
 * Checks IniFile against literal files. It covers the read rules for case, duplicates, blanks and
 * integers, and a write that must leave untouched lines byte for byte. It also covers creating new
 * files, refusing directories and missing folders, GB18030 round trips and junk input. Each test's
 * files live in a directory from mkdtemp that TempDir's destructor removes.
 */
#include "ini_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;
using ls::IniFile;

namespace {

class TempDir {
public:
    TempDir()
    {
        char tmpl[] = "/tmp/ls_ini_XXXXXX";
        // mkdtemp replaces the X's in place, so the template must be a writable array.
        path_ = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path_); }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void writeBytes(const std::string &path, const std::string &bytes)
{
    // Binary mode keeps '\r' and NUL bytes exactly as given.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

IniFile parse(const std::string &text)
{
    // Parses in memory with no path; save() on such an object returns false.
    IniFile ini;
    ini.loadFromBytes(text);
    return ini;
}

} // namespace

TEST(IniFile, ReadsWithProfileSemantics)
{
    // Each rule has a line that catches it: a duplicate key in other case, a second '=', lines
    // without a key, a repeated section and a header name with blanks.
    const IniFile ini = parse("; settings\n"
                              "[Network]\n"
                              "  count =  3  \n"
                              "COUNT=9\n"
                              "IP1 = 10.0.0.1 = x\n"
                              "garbage line without equals\n"
                              "=no key\n"
                              "[network]\n"
                              "Port1=7000\n"
                              "[ Other ]\n"
                              "Hex=$1F\n"
                              "Neg=-35\n"
                              "Bad=12abc\n");
    EXPECT_EQ(ini.readInt("NETWORK", "Count", 0), 3) << "first match wins, blanks trimmed";
    EXPECT_EQ(ini.readString("network", "ip1", ""), "10.0.0.1 = x") << "value after the first =";
    EXPECT_EQ(ini.readInt("Network", "Port1", 6000), 6000) << "a repeated section is not read";
    EXPECT_EQ(ini.readInt("other", "hex", 0), 31);
    EXPECT_EQ(ini.readInt("Other", "Neg", 0), -35);
    EXPECT_EQ(ini.readInt("Other", "Bad", 7), 7) << "not a number gives the default";
    EXPECT_EQ(ini.readProfileInt("Other", "Bad", 7), 12) << "leading digits";
    EXPECT_EQ(ini.readProfileInt("Other", "Missing", 7), 7);
    EXPECT_EQ(ini.readString("Missing", "Key", "dflt"), "dflt");
    // "COUNT" repeats "count", the keyless and garbage lines are skipped, and Port1 lives in the
    // repeated section, so only two keys remain.
    EXPECT_EQ(ini.keys("network"), (std::vector<std::string>{"count", "IP1"}));
}

TEST(IniFile, IntegerParsingTable)
{
    struct Case {
        const char *value;
        int readInt;
        int profileInt;
    };
    // -1 is the default passed to both reads, so in the readInt column it marks a rejected value.
    // readProfileInt gives 0 whenever the value does not start with a digit. The long hex values
    // pass the 18-digit limit but overflow in the parse loop.
    const Case cases[] = {
        {"42", 42, 42},
        {"-7", -7, -7},
        {"$ff", 255, 0},
        {"0x10", 16, 0},
        {"", -1, 0},
        {"abc", -1, 0},
        {"99999999999", -1, 2147483647},
        {"999999999999999999", -1, 2147483647},
        {"$1770BBBBBBBBBBBBB", -1, 0},
        {"-0xFFFFFFFFFFFFFFFF", -1, 0},
        {"+5", 5, 0},
        {"- 5", -1, 0},
    };
    for (const Case &c : cases) {
        const IniFile ini = parse(std::string("[S]\nK=") + c.value + "\n");
        EXPECT_EQ(ini.readInt("S", "K", -1), c.readInt) << c.value;
        EXPECT_EQ(ini.readProfileInt("S", "K", -1), c.profileInt) << c.value;
    }
}

TEST(IniFile, WriteKeepsEveryOtherLineByteForByte)
{
    TempDir dir;
    const std::string path = dir.file("system.ini");
    // Uses CRLF, a value with trailing text and a blank line before the next section. The write
    // must keep the ending, leave Mode's line alone, insert NewKey before the blank line and
    // separate the new section with one blank line.
    const std::string original = "; LineScribe settings\r\n"
                                 "[Record]\r\n"
                                 "Mode = 1   ; trailing\r\n"
                                 "Path=/data\r\n"
                                 "\r\n"
                                 "[Other]\r\n"
                                 "Keep=yes\r\n";
    writeBytes(path, original);

    IniFile ini(path);
    ASSERT_TRUE(ini.load());
    ini.setValue("record", "PATH", "/srv/rec");
    ini.setValue("Record", "NewKey", "1");
    ini.setValue("Third", "A", "b");
    ASSERT_TRUE(ini.save());

    // Path keeps the spelling it has in the file even though it was set as "PATH".
    EXPECT_EQ(readBytes(path), "; LineScribe settings\r\n"
                               "[Record]\r\n"
                               "Mode = 1   ; trailing\r\n"
                               "Path=/srv/rec\r\n"
                               "NewKey=1\r\n"
                               "\r\n"
                               "[Other]\r\n"
                               "Keep=yes\r\n"
                               "\r\n"
                               "[Third]\r\n"
                               "A=b\r\n");
}

TEST(IniFile, WriteCreatesFileAndRefusesUnwritablePlaces)
{
    TempDir dir;
    const std::string path = dir.file("new.ini");
    ASSERT_TRUE(ls::iniWriteString(path, "General", "Key", "Value"));
    // A new file gets LF endings and no BOM.
    EXPECT_EQ(readBytes(path), "[General]\nKey=Value\n");
    EXPECT_EQ(ls::iniReadString(path, "general", "key", ""), "Value");

    fs::create_directory(dir.file("adir"));
    // The directory exists, so load fails, stat succeeds and the write is refused. In the missing
    // folder nothing exists, so the failure comes from fopen in save.
    EXPECT_FALSE(ls::iniWriteString(dir.file("adir"), "S", "K", "V")) << "a directory is no file";
    EXPECT_FALSE(ls::iniWriteString(dir.file("missing/x.ini"), "S", "K", "V"));
    // The failed load is ignored and the default comes back.
    EXPECT_EQ(ls::iniReadInt(dir.file("adir"), "S", "K", 5), 5);
}

TEST(IniFile, Gb18030FileReadsAndIsWrittenBackInItsEncoding)
{
    TempDir dir;
    const std::string path = dir.file("lang.ini");
    // "[中文]\r\nName=测试\r\n" in GB18030.
    writeBytes(path, "[\xD6\xD0\xCE\xC4]\r\nName=\xB2\xE2\xCA\xD4\r\n");
    IniFile ini(path);
    ASSERT_TRUE(ini.load());
    // The bytes are not valid UTF-8, so the file is decoded as GB18030. setValue works on UTF-8
    // text, and save converts the whole file back, keeping CRLF.
    EXPECT_EQ(ini.encoding(), ls::TextEncoding::Gb18030);
    EXPECT_EQ(ini.readString("中文", "Name", ""), "测试");
    ini.setValue("中文", "Other", "好");
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(readBytes(path), "[\xD6\xD0\xCE\xC4]\r\nName=\xB2\xE2\xCA\xD4\r\nOther=\xBA\xC3\r\n");
}

TEST(IniFile, SurvivesJunk)
{
    TempDir dir;
    const std::string path = dir.file("junk.ini");
    // A 10 MiB line with no '=' comes first. After the real section comes a line with a NUL and
    // bytes that are not valid UTF-8, which force GB18030 decoding; the ASCII lines keep their
    // meaning.
    std::string junk(10 * 1024 * 1024, 'x');
    junk += "\n[S]\nK=1\n";
    junk += std::string("\0\xff\xfe[\x01=\n", 7);
    writeBytes(path, junk);
    IniFile ini(path);
    ASSERT_TRUE(ini.load());
    EXPECT_EQ(ini.readInt("S", "K", 0), 1);
    // A missing file makes load return false.
    EXPECT_FALSE(IniFile(dir.file("none.ini")).load());
}
