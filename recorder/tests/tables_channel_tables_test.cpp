/*
 * Unit tests for ChannelTables, driven by FakeDevice, a scripted TableDevicePort whose per-board
 * maps decide which reads succeed. Each test fills the board table with setUpBoards first. The
 * channel set-up then relies on that table for FirstChan, board addresses and which board owns
 * each channel. The tests check the channel table, the board lookups, the connected and online
 * setters and resetCallFields. The last test goes through buildChannelTables with fixture property
 * files and a temporary system.ini, so settings, line properties and device properties meet in one
 * call.
 */
#include "config/language_table.h"
#include "config/system_settings.h"
#include "engine/channel_tables.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace ls;

namespace {

// Builds a fixture path under the source tree named by the LS_SOURCE_DIR environment variable; if
// the variable is unset the path starts at "/recorder".
QString fixture(const char *name)
{
    return qEnvironmentVariable("LS_SOURCE_DIR") +
           QStringLiteral("/recorder/tests/fixtures/config/") + QLatin1String(name);
}

// Boxes as the device library would report them; a board without an entry in a
// map fails that read.
struct FakeDevice : TableDevicePort {
    // Keyed by board index; boardText answers only the address parameter, and only for boards
    // present here.
    std::map<int, QString> addresses;
    // Channel count per board, read through boardInt; a board missing here makes that read return
    // -1.
    std::map<int, int> chanCounts;
    // SetUp gives a serial only to board 0, so board 1's serial read fails.
    std::map<int, QString> serials;
    // Every channel passed to open, in call order, so tests can count how many channels were
    // opened.
    std::vector<int> opened;

    // Hands back the channel itself as the handle, which is why tests expect Handle to equal the
    // channel index.
    int open(int channel) override
    {
        opened.push_back(channel);
        return channel;
    }
    // Handle 2 reports type 5 and every other handle a monitored trunk, so a test can see that the
    // type is stored per channel.
    int channelType(int handle, int *type) override
    {
        *type = handle == 2 ? 5 : kMonitoredTrunk;
        return 0;
    }
    int boardText(int board, int id, QString *out) override
    {
        if (id != kBoardParamAddress || !addresses.count(board))
            return -1;
        *out = addresses[board];
        return 0;
    }
    int boardInt(int board, int id, int *out) override
    {
        if (id != kBoardParamChanCount || !chanCounts.count(board))
            return -1;
        *out = chanCounts[board];
        return 0;
    }
    int boardSerial(int board, QString *out) override
    {
        if (!serials.count(board))
            return -1;
        *out = serials[board];
        return 0;
    }
};

class TablesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Restores the language table before each test, since default display names are compared
        // against fixed text.
        RestoreLanguageDefaults();
        device.addresses = {{0, QStringLiteral("10.0.0.7")}, {1, QStringLiteral("10.0.0.8")}};
        // Board 0 gets 8 channels and board 1 gets 4, so board 1 starts at channel 8 and channels
        // from 12 on belong to no board.
        device.chanCounts = {{0, 8}, {1, 4}};
        device.serials = {{0, QStringLiteral("SN0001")}};
    }

    FakeDevice device;
    std::unique_ptr<ChannelTables> tables = std::make_unique<ChannelTables>();
    // A fixed timestamp, so the times that set-up and reset stamp can be compared with ==.
    const DateTime now = encodeDateTime({2026, 5, 1, 9, 30, 0, 0});
};

TEST_F(TablesTest, BoardsOfEightAndFourChannels)
{
    tables->setUpBoards(device, 2);
    ASSERT_EQ(tables->boardCount, 2);
    EXPECT_EQ(tables->boards[0].FirstChan, 0);
    EXPECT_EQ(tables->boards[1].FirstChan, 8);
    EXPECT_EQ(tables->boards[0].Serial, QStringLiteral("SN0001"));
    EXPECT_EQ(tables->boards[1].Serial, QString()); // read failed
    EXPECT_FALSE(tables->boards[0].Connected);
    EXPECT_TRUE(tables->boards[1].DevEnable);

    // Each case traces one channel through the lookups: 0..7 map to board 0, 8..11 to board 1, and
    // -1, 12 and far larger values give -1 with an empty address.
    const struct {
        int channel, board;
        const char *address;
    } cases[] = {{-1, -1, ""},        {0, 0, "10.0.0.7"}, {7, 0, "10.0.0.7"}, {8, 1, "10.0.0.8"},
                 {11, 1, "10.0.0.8"}, {12, -1, ""},       {239, -1, ""},      {100000, -1, ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.channel);
        EXPECT_EQ(tables->boardOfChannel(c.channel), c.board);
        EXPECT_EQ(tables->boardAddressOfChannel(c.channel), QLatin1String(c.address));
    }
}

TEST_F(TablesTest, FailedReadsLeaveEmptyBoxesThatOwnNoChannels)
{
    device.addresses.erase(0);
    device.chanCounts = {{0, 8}, {2, 4}}; // board 1's count cannot be read
    // Asking for 500 boards clamps boardCount to kMaxBoards; boards with no entries in the maps
    // end up with an empty address and zero channels.
    tables->setUpBoards(device, 500);
    EXPECT_EQ(tables->boardCount, kMaxBoards);
    EXPECT_EQ(tables->boards[0].Address, QString());
    EXPECT_EQ(tables->boards[1].ChanCount, 0);
    // Board 1 read no count, so it owns nothing and board 2 follows board 0 directly: FirstChan 0
    // + 8 = 8.
    EXPECT_EQ(tables->boards[2].FirstChan, 8);
    EXPECT_EQ(tables->boardOfChannel(8), 2);
    // Board 2 covers 8..11; board 3 has no count, so channel 12 maps to no board.
    EXPECT_EQ(tables->boardOfChannel(12), -1);
}

TEST_F(TablesTest, ChannelSetUp)
{
    // Twelve line entries, of which only entries 0 and 1 differ from the defaults.
    QList<ALineProInfo> linePros(12);
    linePros[0].LineName = QStringLiteral("前台");
    linePros[1].RecordStartMode = 2;
    tables->chans[200].Opened = true; // left from a previous set-up
    tables->setUpBoards(device, 2);
    tables->setUpChannels(device, 12, linePros, 0, now);

    EXPECT_EQ(tables->chanCount, 12);
    EXPECT_EQ(device.opened.size(), 12u);
    // Exactly the first 12 channels are open, so the new set-up must clear the stale flag on
    // channel 200.
    for (int i = 0; i < kMaxChannels; ++i)
        ASSERT_EQ(tables->chans[i].Opened, i < 12) << i;

    const AChanInfo &c4 = tables->chans[4];
    // Default names use the one-based number (channel 4 gives 5), and so does the key Line5.
    EXPECT_EQ(c4.DisplayName, QStringLiteral("通道5"));
    EXPECT_EQ(c4.LineKey, QStringLiteral("Line5"));
    EXPECT_EQ(c4.Handle, 4);
    EXPECT_EQ(c4.ChanType, kMonitoredTrunk);
    EXPECT_EQ(c4.HookState, kLineDisconnected);
    EXPECT_EQ(c4.RecState, kRecIdle);
    // Off-hook and recording-end times start at now, while the ring and caller-ID times start at
    // 0.
    EXPECT_EQ(c4.OffhookTime, now);
    EXPECT_EQ(c4.RecEndTime, now);
    EXPECT_EQ(c4.LastRingTime, 0);
    EXPECT_EQ(c4.CidTime, 0);
    EXPECT_FALSE(c4.BoardOnline);
    EXPECT_EQ(tables->chans[2].ChanType, 5);
    EXPECT_EQ(tables->chans[0].DisplayName, QStringLiteral("前台"));
    // Channel 9 lies in board 1's range 8..11, so it takes board 1's index and address.
    EXPECT_EQ(tables->chans[9].BoardIndex, 1);
    EXPECT_EQ(tables->chans[9].BoardAddr, QStringLiteral("10.0.0.8"));

    // A line in voice mode stays there whatever the system's mode; -1 follows it.
    EXPECT_EQ(tables->chans[1].StartMode, 2);
    EXPECT_EQ(tables->chans[3].StartMode, 0);
    // With system mode 1, channel 1 keeps its own mode 2, while channel 3, which has no mode of
    // its own, takes 1.
    tables->applyEffectiveStartModes(1);
    EXPECT_EQ(tables->chans[1].StartMode, 2);
    EXPECT_EQ(tables->chans[3].StartMode, 1);
    tables->applyEffectiveStartMode(500, 3); // out of range: nothing

    // Channels beyond the line list get the defaults.
    tables->setUpChannels(device, 14, linePros, 0, now);
    // The line list has only 12 entries, so channel 13 gets a default ALineProInfo. The boards
    // cover only 12 channels, so it also belongs to no board.
    EXPECT_EQ(tables->chans[13].LinePro, ALineProInfo());
    EXPECT_EQ(tables->chans[13].BoardIndex, -1);
}

TEST_F(TablesTest, ConnectedAndOnlineStayWithinTheTables)
{
    tables->setUpBoards(device, 2);
    tables->setUpChannels(device, 10, {}, 0, now); // board 1 has only 2 of its 4 channels
    tables->setBoardConnected(1, true);
    // Index 2 is past boardCount and -1 is negative; the check on board 2 below shows that such
    // calls leave the board table untouched.
    tables->setBoardConnected(2, true);
    tables->setBoardConnected(-1, true);
    EXPECT_TRUE(tables->boards[1].Connected);
    EXPECT_FALSE(tables->boards[2].Connected);

    tables->setBoardChannelsOnline(1, true);
    // Only 8 and 9 go online: board 1 covers 8..11, but only 10 channels were set up, so 10 and 11
    // stay offline.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(tables->chans[i].BoardOnline, i == 8 || i == 9) << i;
    // Board 7 does not exist and is ignored; switching board 1 off then clears what the first call
    // set.
    tables->setBoardChannelsOnline(7, true);
    tables->setBoardChannelsOnline(1, false);
    EXPECT_FALSE(tables->chans[8].BoardOnline);
}

TEST_F(TablesTest, CallReset)
{
    AChanInfo c;
    c.Dialed = QStringLiteral("123");
    c.CallerID = QStringLiteral("555");
    c.DtmfCid = QStringLiteral("9");
    c.Incoming = true;
    c.Rings = 3;
    c.CidLogged = true;
    c.CidSource = 2;
    c.SeqID = QStringLiteral("x");
    c.Forbidden = true;
    c.FilePath = QStringLiteral("/rec/a.wav");
    c.HookState = kOffHook;
    // Clears the per-call caller and dial fields, counters and flags, and stamps DtmfCidTime and
    // OffhookTime with now; the recording path and hook state keep their values.
    resetCallFields(c, now);
    EXPECT_TRUE(c.Dialed.isEmpty() && c.CallerID.isEmpty() && c.DtmfCid.isEmpty());
    EXPECT_TRUE(c.SeqID.isEmpty());
    EXPECT_FALSE(c.Incoming || c.CidLogged || c.Forbidden);
    EXPECT_EQ(c.Rings, 0);
    EXPECT_EQ(c.CidSource, 0);
    EXPECT_EQ(c.DtmfCidTime, now);
    EXPECT_EQ(c.OffhookTime, now);
    EXPECT_EQ(c.FilePath, QStringLiteral("/rec/a.wav")); // not part of the reset
    EXPECT_EQ(c.HookState, kOffHook);
}

TEST_F(TablesTest, StartUpFromThePropertyFiles)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("system.ini"));
    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[RecInfo]\nRecControlMode=0\n[DevEnable]\n10.0.0.8=0\n");
    file.close();
    SystemSettings settings(ini, QString());
    settings.load();

    buildChannelTables(*tables, device, 2, 12,
                       {fixture("libvbx.ini"), fixture("linepro.ini"), fixture("devpro.ini")},
                       settings, now);
    // Comment and BoardPro come from the fixture property files and DevEnable from system.ini;
    // board 0's address is not listed there, so it stays enabled.
    EXPECT_EQ(tables->boards[0].Comment, QStringLiteral("Front desk box"));
    EXPECT_FALSE(tables->boards[0].BoardPro.AllDayEnable);
    EXPECT_TRUE(tables->boards[0].DevEnable);
    EXPECT_FALSE(tables->boards[1].DevEnable);
    // Line 1 records in voice control under a voltage-controlled system.
    EXPECT_EQ(tables->chans[0].StartMode, 2);
    EXPECT_EQ(tables->chans[0].DisplayName, QStringLiteral("前台"));
    EXPECT_EQ(tables->chans[3].DisplayName, QStringLiteral("Sales"));
    EXPECT_EQ(tables->chans[3].StartMode, 0); // 9 is no mode of its own
    // No name for channel 11 comes from the fixtures, so it falls back to the default one-based
    // name.
    EXPECT_EQ(tables->chans[11].DisplayName, QStringLiteral("通道12"));
}

} // namespace
