// The channel and board tables built through the real device library, the way
// the program builds them at start-up: libvbx.ini names two boxes of 8 and 4
// lines on 127.0.0.1.
#include "config/language_table.h"
#include "config/system_settings.h"
#include "engine/channel_tables.h"
#include "engine/library_ports.h"
#include "vbx_net.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace ls;

namespace {

// Writes the bytes over any existing file. If opening fails, ASSERT_TRUE records a fatal failure
// but only returns from this helper, not from the calling test.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

TEST(TablesFromTheDeviceLibrary, TwoBoxesOfEightAndFourLines)
{
    // Resets the language table so that default channel names compare against fixed text.
    RestoreLanguageDefaults();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString libIni = home.filePath(QStringLiteral("libvbx.ini"));
    // Ports 9 (discard) on loopback: nothing answers, the boxes stay logged out.
    writeFile(libIni, "[Network]\nConnMode=1\nCount=2\n"
                      "IP1=127.0.0.1\nPort1=9\nBoard1ChanCount=8\n"
                      "IP2=127.0.0.1\nPort2=9\nBoard2ChanCount=4\n"
                      "Comment1=  Front desk  \n"
                      "[LocalIP]\nIP=127.0.0.1\nPort=0\n");
    writeFile(home.filePath(QStringLiteral("linepro.ini")),
              "[Line2]\nLineName=Sales\nRecordStartMode=2\n");
    writeFile(home.filePath(QStringLiteral("system.ini")),
              "[RecInfo]\nRecControlMode=0\n[DevEnable]\n127.0.0.1=1\n");

    // The library has to be pointed at its config file and initialised before the board and
    // channel counts can be read.
    ASSERT_EQ(vbx_set_cfgfile(libIni.toUtf8().constData()), 0);
    ASSERT_EQ(vbx_init(0, VBX_INIT_MODE_RECORDER), 0);
    // Both counts come from the library's reading of libvbx.ini (Count=2, with 8 and 4 channels),
    // since no box answers.
    const int boardCount = vbx_get_bd_num();
    const int chanCount = vbx_get_ch_num();
    EXPECT_EQ(boardCount, 2);
    EXPECT_EQ(chanCount, 12);

    SystemSettings settings(home.filePath(QStringLiteral("system.ini")), QString());
    settings.load();
    VbxDevicePort device;
    auto tables = std::make_unique<ChannelTables>();
    const DateTime now = dateTimeNow();
    buildChannelTables(*tables, device, boardCount, chanCount,
                       {libIni, home.filePath(QStringLiteral("linepro.ini")),
                        home.filePath(QStringLiteral("devpro.ini"))},
                       settings, now);

    EXPECT_EQ(tables->boards[0].ChanCount, 8);
    EXPECT_EQ(tables->boards[1].ChanCount, 4);
    EXPECT_EQ(tables->boards[1].FirstChan, 8);
    // The spaces around Comment1 are trimmed before the comment reaches the board table.
    EXPECT_EQ(tables->boards[0].Comment, QStringLiteral("Front desk"));
    EXPECT_EQ(tables->boards[1].Address, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(tables->boardAddressOfChannel(9), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(tables->boards[0].DevEnable);
    // No box logs in on the discard port, so Connected stays false.
    EXPECT_FALSE(tables->boards[0].Connected);
    EXPECT_EQ(tables->boardOfChannel(11), 1);
    EXPECT_EQ(tables->boardOfChannel(12), -1);
    EXPECT_EQ(tables->boardAddressOfChannel(12), QString());
    EXPECT_EQ(tables->chans[4].DisplayName, QStringLiteral("通道5"));
    // linepro.ini's [Line2] section lands on channel 1, because line sections are numbered from
    // one.
    EXPECT_EQ(tables->chans[1].DisplayName, QStringLiteral("Sales"));
    EXPECT_EQ(tables->chans[1].StartMode, 2);
    for (int i = 0; i < chanCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(tables->chans[i].Opened);
        EXPECT_EQ(tables->chans[i].Handle, i);
        EXPECT_EQ(tables->chans[i].ChanType, kMonitoredTrunk);
        // Channels 0..7 belong to the 8-line box and 8..11 to the 4-line box.
        EXPECT_EQ(tables->chans[i].BoardIndex, i < 8 ? 0 : 1);
    }
    // Nothing past chanCount is opened.
    EXPECT_FALSE(tables->chans[12].Opened);

    EXPECT_EQ(vbx_release(), 0);
}

} // namespace
