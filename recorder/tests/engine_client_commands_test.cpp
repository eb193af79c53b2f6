// The desktop clients' commands on a line in voice-and-remote control.
#include "engine_fixture.h"

#include <gtest/gtest.h>

using namespace ls;
using namespace ls::testing;

TEST_F(EngineTest, DesktopClientStartsDetailsAndStopsModeFourRecording)
{
    settings.values.MsgServer.RunEnable = true;
    setMode(2, 4);
    setMode(3, 2);
    clients.events.push_back({1, 2, 0});
    clients.events.push_back({3, 2, 1});
    clients.messages.push_back(command(2, 1, nullptr, nullptr));
    clients.events.push_back({3, 3, 1});
    clients.messages.push_back(command(3, 1, nullptr, nullptr));
    tick();
    EXPECT_EQ(chan(2).ClientIP, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(chan(2).RecState, kRecRecording);
    EXPECT_EQ(chan(3).RecState, kRecIdle);
    EXPECT_TRUE(log.contains(QStringLiteral("msgclt data, ch=4")));

    after(5);
    clients.events.push_back({3, 2, 1});
    clients.messages.push_back(command(2, 3, " 8001 ", "VIP"));
    tick();
    ASSERT_EQ(callLog.records.size(), 1U);
    EXPECT_EQ(callLog.records[0].CallerID, QStringLiteral("8001"));
    EXPECT_EQ(callLog.records[0].CNote, QStringLiteral("VIP"));
    EXPECT_EQ(chan(2).RecState, kRecIdle);
    EXPECT_EQ(device.boardParams.size(), 2U);
    EXPECT_TRUE(log.contains(QStringLiteral(" callerid:  8001 , comment: VIP,")));

    // Ten events per tick; the rest wait.
    for (int i = 0; i < 12; ++i)
        clients.events.push_back({2, 2, 1});
    tick();
    EXPECT_EQ(clients.events.size(), 2U);
    settings.values.MsgServer.RunEnable = false;
    tick();
    EXPECT_EQ(clients.events.size(), 2U);
}
