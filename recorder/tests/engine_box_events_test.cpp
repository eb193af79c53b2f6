// The boxes' events: login, refused login with its cause, connection lost.
#include "engine_fixture.h"

#include <gtest/gtest.h>

using namespace ls;
using namespace ls::testing;

// Event 107 logs in board 0, and channel 7 comes online with it. Event 109 with cause 4 logs the
// refusal together with the holder's address. Event 108 takes the board and its channels offline.
TEST_F(EngineTest, BoxEventsUpdateTheBoardsAndLogTheirCause)
{
    event(107, 0);
    EXPECT_TRUE(tables->boards[0].Connected);
    EXPECT_TRUE(chan(7).BoardOnline);
    EXPECT_TRUE(log.contains(q("设备1- 登录成功(127.0.0.1), 连接已建立"), 2));
    event(109, 0, 4);
    EXPECT_TRUE(
        log.contains(q("登录失败(127.0.0.1), 原因: 设备已被其它地方( 10.0.0.9:4242 )登录"), 3));
    event(108, 0);
    EXPECT_FALSE(tables->boards[0].Connected);
    EXPECT_FALSE(chan(0).BoardOnline);
}
