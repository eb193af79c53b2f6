// The channel and board tables built through the real device library while two
// emulated boxes of 8 and 4 lines answer on 127.0.0.1 and log in.
#include "config/language_table.h"
#include "config/system_settings.h"
#include "engine/channel_tables.h"
#include "engine/library_ports.h"
#include "vbx_net.h"
#include "vbxsim_process.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

using namespace ls;

namespace {

// Writes the bytes over any existing file. An open failure fails the test, but ASSERT_TRUE only
// returns from this helper.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Waits until the library has the serial number of every board (both logged in).
bool waitForSerials(int boards, int timeoutMs)
{
    // Polls every 20 ms until the deadline. A board counts only when the read returns 0 and the
    // serial is not empty.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        int known = 0;
        for (int b = 0; b < boards; ++b) {
            // The buffer is zeroed on each pass, so a read that writes nothing leaves an empty
            // string and is not counted.
            char serial[100] = {};
            if (vbx_get_bd_sernum(b, serial) == 0 && serial[0] != '\0')
                ++known;
        }
        if (known == boards)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(TablesFromEmulatedBoxes, TwoBoxesOfEightAndFourLines)
{
    RestoreLanguageDefaults();
    vbxsim::testing::VbxSimProcess sim;
    // Starts the emulator with two boxes whose channel counts match libvbx.ini; if it fails, the
    // emulator's error text is printed.
    ASSERT_TRUE(
        sim.start({"--box", "serial=SIM0001,channels=8", "--box", "serial=SIM0002,channels=4"}))
        << sim.error();

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString libIni = home.filePath(QStringLiteral("libvbx.ini"));
    // The ports come from the emulator, boxes 1 and 2 feeding Port1 and Port2 for the IP1 and IP2
    // entries.
    writeFile(libIni, QStringLiteral("[Network]\nConnMode=1\nCount=2\n"
                                     "IP1=127.0.0.1\nPort1=%1\nBoard1ChanCount=8\n"
                                     "IP2=127.0.0.1\nPort2=%2\nBoard2ChanCount=4\n"
                                     "Comment2= Warehouse \n"
                                     "[LocalIP]\nIP=127.0.0.1\nPort=0\n")
                          .arg(sim.port(1))
                          .arg(sim.port(2))
                          .toUtf8());
    // No system.ini, linepro.ini or devpro.ini is written in this directory, so the tables are
    // built without those files' contents.
    SystemSettings settings(home.filePath(QStringLiteral("system.ini")), QString());
    settings.load();

    ASSERT_EQ(vbx_set_cfgfile(libIni.toUtf8().constData()), 0);
    ASSERT_EQ(vbx_init(0, VBX_INIT_MODE_RECORDER), 0);
    // Reading the tables before both boxes have logged in would find no serials, so the test waits
    // up to 15 seconds for both.
    ASSERT_TRUE(waitForSerials(2, 15000));

    VbxDevicePort device;
    auto tables = std::make_unique<ChannelTables>();
    buildChannelTables(*tables, device, vbx_get_bd_num(), vbx_get_ch_num(),
                       {libIni, home.filePath(QStringLiteral("linepro.ini")),
                        home.filePath(QStringLiteral("devpro.ini"))},
                       settings, dateTimeNow());

    ASSERT_EQ(tables->boardCount, 2);
    ASSERT_EQ(tables->chanCount, 12);
    // The serials are those given to the emulated boxes, read through the library after login.
    EXPECT_EQ(tables->boards[0].Serial, QStringLiteral("SIM0001"));
    EXPECT_EQ(tables->boards[1].Serial, QStringLiteral("SIM0002"));
    EXPECT_EQ(tables->boards[0].Address, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(tables->boards[1].FirstChan, 8);
    // The spaces around Comment2 are trimmed.
    EXPECT_EQ(tables->boards[1].Comment, QStringLiteral("Warehouse"));
    EXPECT_FALSE(tables->boards[1].Connected); // set by the login event, not the set-up
    EXPECT_EQ(tables->boardOfChannel(7), 0);
    EXPECT_EQ(tables->boardOfChannel(8), 1);
    EXPECT_EQ(tables->boardOfChannel(12), -1);
    EXPECT_EQ(tables->boardAddressOfChannel(12), QString());
    EXPECT_EQ(tables->chans[4].DisplayName, QStringLiteral("通道5"));
    EXPECT_EQ(tables->chans[11].ChanType, kMonitoredTrunk);
    EXPECT_EQ(tables->chans[11].BoardIndex, 1);

    EXPECT_EQ(vbx_release(), 0);
    // The library is released before the emulator process is stopped.
    sim.stop();
}

} // namespace
