// Thread names as a host sees them from outside: a named thread is found while it lives, by name and by id, and
// a host can wait for one thread to end whatever the threads it started are called.
#include "platform/rt/thread_name.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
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

long currentThreadId() { return static_cast<long>(::syscall(SYS_gettid)); }

std::string currentThreadName() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// A latch a thread waits on until the test lets it go.
struct Hold {
    std::mutex mutex;
    std::condition_variable cv;
    bool released = false;
    void wait() {
        std::unique_lock lock(mutex);
        cv.wait(lock, [this] { return released; });
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        cv.notify_all();
    }
};

// A named thread that starts a thread of its own (which carries the same name, as every new thread carries its
// creator's) and ends while that one is held: the parent's id is the one found, and waiting for it ends with it.
TEST(ThreadName, TheFirstOfTwoThreadsOfOneNameIsFoundAndWaitedForAlone) {
    Hold parentHold, childHold;
    std::atomic<long> parentId{0}, childId{0};
    std::atomic<bool> childStarted{false};
    std::string childName;
    std::thread child;
    std::thread parent([&] {
        platformNameCurrentThread("qorWaitedFor");
        parentId = currentThreadId();
        child = std::thread([&] {
            childName = currentThreadName();
            childId = currentThreadId();
            childStarted = true;
            childHold.wait();
        });
        parentHold.wait();
    });
    while (!childStarted)
        std::this_thread::yield();
    EXPECT_EQ(childName, "qorWaitedFor");
    ASSERT_NE(parentId.load(), childId.load());
    EXPECT_EQ(platformThreadNamedId("qorWaitedFor"), parentId.load());
    EXPECT_EQ(platformThreadNamedId("qorNoSuchName"), 0);

    const long waitedFor = platformThreadNamedId("qorWaitedFor");
    EXPECT_FALSE(platformThreadAwaitEnd(waitedFor, std::chrono::milliseconds(0))) << "the thread still runs";
    parentHold.release();
    EXPECT_TRUE(platformThreadAwaitEnd(waitedFor, std::chrono::milliseconds(-1)));
    // The wait ended with the parent while the child, of the same name, still runs.
    EXPECT_TRUE(platformThreadNamedExists("qorWaitedFor"));
    EXPECT_EQ(platformThreadNamedId("qorWaitedFor"), childId.load());
    parent.join();
    childHold.release();
    child.join();
    EXPECT_TRUE(platformThreadAwaitEnd(childId.load(), std::chrono::milliseconds(0))) << "a thread gone has ended";
    EXPECT_FALSE(platformThreadNamedExists("qorWaitedFor"));
}

TEST(ThreadName, AWaitForAThreadThatNeverEndsStopsAtItsLimit) {
    Hold hold;
    std::atomic<long> id{0};
    std::thread held([&] {
        id = currentThreadId();
        hold.wait();
    });
    while (id == 0)
        std::this_thread::yield();
    EXPECT_FALSE(platformThreadAwaitEnd(id, std::chrono::milliseconds(20)));
    hold.release();
    held.join();
    EXPECT_TRUE(platformThreadAwaitEnd(id, std::chrono::milliseconds(-1)));
    // No thread has these ids.
    EXPECT_TRUE(platformThreadAwaitEnd(0, std::chrono::milliseconds(-1)));
    EXPECT_TRUE(platformThreadAwaitEnd(-5, std::chrono::milliseconds(-1)));
}

// A thread started with a name carries it from its first statement, not its creator's.
TEST(ThreadName, AThreadStartedWithANameCarriesItFromItsFirstStatement) {
    std::string seen;
    std::thread creator([&] {
        platformNameCurrentThread("qorCreator");
        std::thread started = platformStartNamedThread("qorStartedNamed", [&] { seen = currentThreadName(); });
        started.join();
    });
    creator.join();
    EXPECT_EQ(seen, "qorStartedNamed");
    std::string cut;
    platformStartNamedThread("a name longer than fifteen", [&] { cut = currentThreadName(); }).join();
    EXPECT_EQ(cut, "a name longer t");
}

} // namespace
