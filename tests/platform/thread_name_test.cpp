#include "platform/rt/thread_name.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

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

// The system's list of a process's threads skips a thread when the one before it ends while the list is read: a
// named thread must still be found while threads started before it end around the search.
TEST(ThreadName, FoundWhileThreadsStartedBeforeItEnd) {
    int misses = 0;
    for (int round = 0; round < 100; ++round) {
        std::atomic<bool> release{false}, named{false}, done{false};
        std::vector<std::thread> ending;
        for (int i = 0; i < 16; ++i)
            ending.emplace_back([&] {
                while (!release)
                    std::this_thread::yield();
            });
        std::thread held([&] {
            platformNameCurrentThread("qorHeldName");
            named = true;
            while (!done)
                std::this_thread::yield();
        });
        while (!named)
            std::this_thread::yield();
        release = true;
        for (int i = 0; i < 20; ++i)
            misses += platformThreadNamedExists("qorHeldName") ? 0 : 1;
        for (std::thread &t : ending)
            t.join();
        done = true;
        held.join();
    }
    EXPECT_EQ(misses, 0);
}

TEST(ThreadName, NullChangesNothing) {
    platformNameCurrentThread(nullptr);
    EXPECT_TRUE(platformThreadNamedExists("test_platform"));
}

} // namespace
