/*
 * Puts four kinds of event through one sequence of wait, set and reset, with the expected waits
 * taken from a table. A timeout of 0 turns a wait into an immediate look at the state, though a
 * successful one also consumes the signal of an auto-reset event.
 */
#include "platform/win32/event.h"

#include <gtest/gtest.h>

namespace {

struct EventCase {
    const char *name;
    DWORD flags;
    DWORD firstWait;  // with no SetEvent yet
    DWORD secondWait; // after SetEvent and one successful wait
};

class EventTest : public ::testing::TestWithParam<EventCase> {};

TEST_P(EventTest, SignalRules) {
    const EventCase &c = GetParam();
    HANDLE e = CreateEventExW(nullptr, nullptr, c.flags, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(WaitForSingleObjectEx(e, 0, FALSE), c.firstWait);
    EXPECT_TRUE(SetEvent(e));
    EXPECT_EQ(WaitForSingleObjectEx(e, 0, FALSE), WAIT_OBJECT_0);
    // The wait before this one took the signal of an auto-reset event, so it times out here, while
    // a manual-reset event stays set.
    EXPECT_EQ(WaitForSingleObjectEx(e, 0, FALSE), c.secondWait);
    EXPECT_TRUE(ResetEvent(e));
    // After the reset all four kinds must time out, including the manual ones that were still set.
    EXPECT_EQ(WaitForSingleObjectEx(e, 5, FALSE), WAIT_TIMEOUT);
    EXPECT_TRUE(CloseHandle(e));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, EventTest,
    ::testing::Values(EventCase{"AutoReset", 0, WAIT_TIMEOUT, WAIT_TIMEOUT},
                      EventCase{"ManualReset", CREATE_EVENT_MANUAL_RESET, WAIT_TIMEOUT, WAIT_OBJECT_0},
                      EventCase{"AutoResetInitiallySet", CREATE_EVENT_INITIAL_SET, WAIT_OBJECT_0, WAIT_TIMEOUT},
                      EventCase{"ManualInitiallySet", CREATE_EVENT_MANUAL_RESET | CREATE_EVENT_INITIAL_SET,
                                WAIT_OBJECT_0, WAIT_OBJECT_0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(EventHandles, NullHandlesAreRefused) {
    EXPECT_FALSE(SetEvent(nullptr));
    EXPECT_FALSE(ResetEvent(nullptr));
}

} // namespace
