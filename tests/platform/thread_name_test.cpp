#include "platform/win32/thread_name.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

struct NameCase {
    const char *given;
    const char *held;
};

class ThreadNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ThreadNameTest, SetOnTheCallingThreadOnly) {
    const NameCase &c = GetParam();
    const std::string before = currentThreadName();
    std::string seen;
    std::thread named([&] {
        EXPECT_TRUE(setCurrentThreadName(c.given));
        seen = currentThreadName();
    });
    named.join();
    EXPECT_EQ(seen, c.held);
    EXPECT_EQ(currentThreadName(), before);
}

INSTANTIATE_TEST_SUITE_P(Names, ThreadNameTest,
                         ::testing::Values(NameCase{"qorLoader", "qorLoader"},
                                           NameCase{"exactly15bytes!", "exactly15bytes!"},
                                           NameCase{"a name longer than fifteen", "a name longer t"},
                                           NameCase{"", ""}));

TEST(ThreadName, NullIsRefused) { EXPECT_FALSE(setCurrentThreadName(nullptr)); }

} // namespace
