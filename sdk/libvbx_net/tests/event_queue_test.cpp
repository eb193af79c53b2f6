/*
 * Checks the event queue on its own and through the library's postEvent. A created queue holds
 * 1023 events first-in first-out and refuses more, and a failed read leaves the caller's event as
 * it was. postEvent also returns -1 when the queue is full, the channel is outside 0..239 or the
 * queue is destroyed, and logs an error line when it drops an event.
 */
#include "event_queue.h"
#include "lib_log.h"
#include "lib_state.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace vbx {
namespace {

TEST(EventQueue, Holds1023EventsInOrderAndRefusesThe1024th)
{
    EventQueue queue;
    ASSERT_TRUE(queue.create());
    for (int i = 0; i < 1023; ++i)
        ASSERT_TRUE(queue.write(VBX_EVENT{50, i % 240, i, -i})) << i;
    EXPECT_FALSE(queue.write(VBX_EVENT{51, 0, 0, 0}));

    VBX_EVENT event{};
    ASSERT_TRUE(queue.read(&event));
    EXPECT_EQ(event.param1, 0);
    // One read frees one slot; the new event comes out last, as param1 1023.
    EXPECT_TRUE(queue.write(VBX_EVENT{51, 7, 1023, 0})) << "one read makes room for one";
    for (int i = 1; i <= 1023; ++i) {
        ASSERT_TRUE(queue.read(&event));
        ASSERT_EQ(event.param1, i);
    }
    const VBX_EVENT untouched{9, 9, 9, 9};
    event = untouched;
    EXPECT_FALSE(queue.read(&event));
    EXPECT_EQ(event.code, 9);
}

TEST(EventQueue, LibraryPostDropsWhenFullWithALogLine)
{
    testing::ScratchDir dir;
    // Logs at error level into the scratch folder so the drop line can be found below.
    setLogTarget(dir.path().string(), kLogError);
    EventQueue &queue = lib().events;
    ASSERT_TRUE(queue.create());
    for (int i = 0; i < 1023; ++i)
        ASSERT_EQ(postEvent(4, 0, 0, 0), 0);
    EXPECT_EQ(postEvent(4, 0, 0, 0), -1);
    EXPECT_EQ(postEvent(4, 240, 0, 0), -1) << "channels beyond 239 are refused";
    EXPECT_EQ(postEvent(4, -1, 0, 0), -1);
    queue.destroy();
    EXPECT_EQ(postEvent(4, 0, 0, 0), -1) << "no queue, no event";
    setLogTarget("", kLogOff);

    std::string log;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
        log += testing::readFile(entry.path().string());
    EXPECT_NE(log.find("[error] Problem writing to global Event Q!\n"), std::string::npos) << log;
}

} // namespace
} // namespace vbx
