#include "platform/rt/thread_name.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

struct NameCase {
    const char *given;
    const char *held;
};

class ThreadNameTest : public ::testing::TestWithParam<NameCase> {};

// A host finds a thread by the name the system holds, and no longer once the thread is gone.
TEST_P(ThreadNameTest, SeenWhileTheThreadLives) {
    const NameCase &c = GetParam();
    std::atomic<bool> named{false}, done{false};
    std::thread t([&] {
        platformNameCurrentThread(c.given);
        named = true;
        while (!done)
            std::this_thread::yield();
    });
    while (!named)
        std::this_thread::yield();
    EXPECT_TRUE(platformThreadNamedExists(c.held));
    done = true;
    t.join();
    EXPECT_FALSE(platformThreadNamedExists(c.held));
}

INSTANTIATE_TEST_SUITE_P(Names, ThreadNameTest,
                         ::testing::Values(NameCase{"qorNameTest", "qorNameTest"},
                                           NameCase{"exactly15bytes!", "exactly15bytes!"},
                                           NameCase{"a name longer than fifteen", "a name longer t"}));

TEST(ThreadName, NullChangesNothing) {
    platformNameCurrentThread(nullptr);
    EXPECT_TRUE(platformThreadNamedExists("test_platform"));
}

} // namespace
