/*
 * Checks config reading. configOf parses text into an ini object, readConfig builds a LibConfig,
 * and numberChannels sets each board's first channel and the total. Cases cover defaults for
 * missing keys, clamping or replacing out-of-range values, section and key names in any case,
 * cutting long text fields, junk input and the dotted-address check.
 */
#include "ini_file.h"
#include "lib_config.h"
#include "lib_log.h"

#include <gtest/gtest.h>

namespace vbx {
namespace {

// numberChannels runs after readConfig, so the tests see firstChannel and totalChannels filled in.
LibConfig configOf(const std::string &text)
{
    ls::IniFile ini;
    ini.loadFromBytes(text);
    LibConfig config = readConfig(ini);
    numberChannels(config);
    return config;
}

TEST(LibConfig, ClampsAndReplacesOutOfRangeValues)
{
    // `field` is a member pointer, so one table checks different int fields. Out-of-range values
    // do not always become the missing-key default. A missing OnLevel gives -35, but -1 or -101
    // give -40; OffLevel 0 gives -50 against a default of -45. RunOn 49 or 30001 become 2000
    // rather than the nearest limit, while a large HeartTimeoutMs is clamped to 30000.
    struct Case {
        const char *ini;
        int LibConfig::*field;
        int expected;
    } cases[] = {
        {"", &LibConfig::heartTimeoutMs, 5000},
        {"[General]\nHeartTimeoutMs=1000", &LibConfig::heartTimeoutMs, 5000},
        {"[General]\nHeartTimeoutMs=60000", &LibConfig::heartTimeoutMs, 30000},
        {"[general]\nhearttimeoutms = 12000 ", &LibConfig::heartTimeoutMs, 12000},
        {"[VOX]\nOnLevel=-1", &LibConfig::voxOnLevelDb, -40},
        {"[VOX]\nOnLevel=-100", &LibConfig::voxOnLevelDb, -100},
        {"[VOX]\nOnLevel=-101", &LibConfig::voxOnLevelDb, -40},
        {"", &LibConfig::voxOnLevelDb, -35},
        {"[VOX]\nOffLevel=0", &LibConfig::voxOffLevelDb, -50},
        {"[VOX]\nOffLevel=-2", &LibConfig::voxOffLevelDb, -2},
        {"", &LibConfig::voxOffLevelDb, -45},
        {"[VOX]\nRunOn=49", &LibConfig::voxRunOnMs, 2000},
        {"[VOX]\nRunOn=30000", &LibConfig::voxRunOnMs, 30000},
        {"[VOX]\nRunOn=30001", &LibConfig::voxRunOnMs, 2000},
        {"[DTMFCID]\nMinLen=0", &LibConfig::dtmfCidMinLen, 1},
        {"", &LibConfig::dtmfCidTimeoutMs, 400},
        {"", &LibConfig::localPort, 8001},
        {"", &LibConfig::webMonPort, 8501},
        {"[LogInfo]\nLogLevel=WARN", &LibConfig::logLevel, kLogWarn},
        {"[LogInfo]\nLogLevel=critical", &LibConfig::logLevel, kLogCrit},
        {"[LogInfo]\nLogLevel=emergency", &LibConfig::logLevel, kLogOff},
        {"[LogInfo]\nLogLevel=", &LibConfig::logLevel, kLogOff},
    };
    // Reads each field through its member pointer; the ini text is printed on failure.
    for (const auto &c : cases)
        EXPECT_EQ(configOf(c.ini).*c.field, c.expected) << c.ini;
}

TEST(LibConfig, BoardCountAndChannelCountsAreClamped)
{
    // A negative Count gives no boards, and 101 stops at 100.
    EXPECT_EQ(configOf("[Network]\nCount=-3").boards.size(), 0u);
    EXPECT_EQ(configOf("[Network]\nCount=101").boards.size(), 100u);
    // ChanCount 9 or -1 becomes 8, while 0 stays 0. So 8+8+0 puts board 4 at channel 16, and the
    // total is 19.
    const LibConfig config = configOf("[Network]\nCount=4\nBoard1ChanCount=9\nBoard2ChanCount=-1\n"
                                      "Board3ChanCount=0\nBoard4ChanCount=3\n");
    EXPECT_EQ(config.boards[0].chanCount, 8);
    EXPECT_EQ(config.boards[1].chanCount, 8);
    EXPECT_EQ(config.boards[2].chanCount, 0);
    EXPECT_EQ(config.boards[3].firstChannel, 16);
    EXPECT_EQ(config.totalChannels, 19);
}

TEST(LibConfig, NumbersChannelsBoardAfterBoardUpTo240)
{
    // Board 2's 12 is cut to 8, so the first channels are 0, 8 and 16, with 20 in all.
    const LibConfig mixed = configOf("[Network]\nCount=3\nBoard1ChanCount=8\nBoard2ChanCount=12\n"
                                     "Board3ChanCount=4\n");
    EXPECT_EQ(mixed.totalChannels, 20);
    EXPECT_EQ(mixed.boards[1].firstChannel, 8);
    EXPECT_EQ(mixed.boards[2].firstChannel, 16);

    // 31 boards of the default 8 would need 248, but the total stops at 240. The 31st board starts
    // at 240, past the last channel.
    const LibConfig full = configOf("[Network]\nCount=31\n");
    EXPECT_EQ(full.totalChannels, 240);
    EXPECT_EQ(full.boards[30].firstChannel, 240);
}

TEST(LibConfig, ReadsTextsCutToTheirFields)
{
    // Long values are cut to their fields: user and serial to 28, password to 18, local IP to 19.
    // Board 2 takes default user and port 6000. Both "NO" and "Yes" are read as booleans.
    const LibConfig config = configOf(
        "[Network]\nCount=2\nIP1=box-one.local\nPort1=7000\nUser1=" + std::string(40, 'u') +
        "\nPassword1=" + std::string(40, 'p') + "\nSerial1=" + std::string(40, 's') +
        "\n[LocalIP]\nIP=" + std::string(30, '1') +
        "\n[DTMFCID]\nEnable=NO\n"
        "[LogInfo]\nEvtLogEnable=Yes\n");
    EXPECT_EQ(config.boards[0].host, "box-one.local");
    EXPECT_EQ(config.boards[0].port, 7000);
    EXPECT_EQ(config.boards[0].user, std::string(28, 'u'));
    EXPECT_EQ(config.boards[0].password, std::string(18, 'p'));
    EXPECT_EQ(config.boards[0].serial, std::string(28, 's'));
    EXPECT_EQ(config.boards[1].user, "quorv");
    EXPECT_EQ(config.boards[1].port, 6000);
    EXPECT_EQ(config.localIp, std::string(19, '1'));
    EXPECT_FALSE(config.dtmfCidEnable);
    EXPECT_TRUE(config.evtLogEnable);
}

TEST(LibConfig, GarbageAndJunkGiveDefaults)
{
    // Malformed lines and a 10 MiB line do not stop parsing: the later Count=2 and
    // Board1ChanCount=4 are still read, giving 4+8=12 channels.
    std::string junk = "\x01\x02[Network\n=Count=5\n\xff\xfe garbage line\n[Network]\nCount=2\n";
    junk += std::string(10 * 1024 * 1024, 'x');
    junk += "\nBoard1ChanCount=4\n";
    const LibConfig config = configOf(junk);
    ASSERT_EQ(config.boards.size(), 2u);
    EXPECT_EQ(config.totalChannels, 12);
    EXPECT_EQ(config.heartTimeoutMs, 5000);
}

TEST(LibConfig, DottedAddresses)
{
    EXPECT_TRUE(isDottedAddress("127.0.0.1"));
    EXPECT_TRUE(isDottedAddress("192.168.100.200"));
    // A long string with one dot, a host name and an empty string are all refused.
    EXPECT_FALSE(isDottedAddress("1234567890.12345"));
    EXPECT_FALSE(isDottedAddress("box.local"));
    EXPECT_FALSE(isDottedAddress(""));
}

} // namespace
} // namespace vbx
