/*
 * Checks what the API lock promises when several threads meet on it: exclusion, refused releases,
 * timed waits, wake-ups and the sound thread's exemption. The fixture creates the lock and gives
 * it back, so each test body starts with it free. The main thread or a group of workers then takes
 * it by direct calls or by the enter and leave hooks, and a short-lived probe thread reports
 * whether it is free. Atomic flags put the threads in step where the order matters, and a lost
 * wake-up shows as a hang rather than a failed check.
 */
#include "core/api/api_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/core_test_environment.h"

namespace {

// Whether some other thread could take the lock right now (and gives it back at once).
bool takeableFromAnotherThread() {
    // A plain bool is enough, because join() orders the probe's write before the read below.
    bool taken = false;
    // The probe needs a thread of its own: a try by the current holder succeeds, so asking from
    // the calling thread would report a held lock as takeable.
    std::thread probe([&] {
        taken = apiLockTryAcquireFor(0);
        if (taken)
            apiLockRelease();
    });
    probe.join();
    return taken;
}

class ApiLockConcurrency : public ::testing::Test {
protected:
    void SetUp() override {
        // Creating the lock also takes it for this thread, hence the release that follows; without
        // it the workers would wait for the main thread while it sits in join().
        ASSERT_TRUE(apiLockCreate());
        apiLockRelease();
    }
    void TearDown() override {
        apiLockDestroy();
        // The setting outlives the lock, so it is put back here for the tests that run after one
        // that turned it off.
        apiLockSetAssertOnRefusedRelease(true);
    }
    CoreTestEnvironment env_;
};

TEST_F(ApiLockConcurrency, LockFlagObservedFromAnotherThread) {
    qorDeviceApiEnter(1, nullptr);
    EXPECT_FALSE(takeableFromAnotherThread());
    qorDeviceApiLeave(1);
    EXPECT_TRUE(takeableFromAnotherThread());
    qorDeviceApiEnter(0, nullptr);
    EXPECT_TRUE(takeableFromAnotherThread());
    qorDeviceApiLeave(0);
}

TEST_F(ApiLockConcurrency, ReleaseByANonHolderChangesNothing) {
    apiLockSetAssertOnRefusedRelease(false);
    apiLockAcquire();
    // The counter is compared with this starting value, since earlier tests in the same process
    // may have raised it. The intruder adds two: one for the direct release and one for the leave
    // hook.
    const uint64_t refused = apiLockRefusedReleases();
    std::thread intruder([] {
        apiLockRelease();
        qorDeviceApiLeave(1); // an unmatched exit hook is a release by a non-holder too
    });
    intruder.join();
    EXPECT_EQ(apiLockRefusedReleases(), refused + 2);
    // Both refusals must leave ownership as it was: still with this thread, and still closed to
    // others.
    EXPECT_TRUE(apiLockHeldByCurrentThread());
    EXPECT_FALSE(takeableFromAnotherThread());
    apiLockRelease();
    EXPECT_TRUE(takeableFromAnotherThread());
}

TEST_F(ApiLockConcurrency, LockedCallsAreSerialised) {
    constexpr int kThreads = 4;
    constexpr int kCalls = 2000;
    int inside = 0; // guarded by the API lock itself
    int total = 0;
    std::atomic<bool> overlap{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kCalls; ++i) {
                qorDeviceApiEnter(1, nullptr);
                // Under exclusion the counter goes 0, 1, 0 on each pass. A second thread inside
                // the section could see 2, and unguarded increments could lose updates, leaving
                // the total below 4 * 2000 = 8000.
                if (++inside != 1)
                    overlap = true;
                ++total;
                --inside;
                qorDeviceApiLeave(1);
            }
        });
    }
    for (auto &t : threads)
        t.join();
    EXPECT_FALSE(overlap.load());
    EXPECT_EQ(total, kThreads * kCalls);
}

// The hooks are plain functions without arguments, so their counts live at namespace scope and the
// test resets them before installing the hooks.
std::atomic<int> gBlockingBegins{0};
std::atomic<int> gBlockingEnds{0};
void blockingBegin() { ++gBlockingBegins; }
void blockingEnd() { ++gBlockingEnds; }

TEST_F(ApiLockConcurrency, OnlyAContendedAcquireIsABlockingSection) {
    gBlockingBegins = 0;
    gBlockingEnds = 0;
    apiLockSetBlockingHooks(blockingBegin, blockingEnd);
    apiLockAcquire();
    apiLockRelease();
    EXPECT_EQ(gBlockingBegins.load(), 0);
    apiLockAcquire();
    std::atomic<bool> waiting{false};
    std::thread waiter([&] {
        waiting = true;
        apiLockAcquire();
        apiLockRelease();
    });
    // This flag only shows that the waiter has started; it is set before the acquire and does not
    // prove that the thread is blocked.
    while (!waiting.load())
        std::this_thread::yield();
    // The begin hook having run is the proof that the waiter met a held lock. Releasing earlier
    // could let it take the lock uncontended, and then no blocking section would be counted.
    while (gBlockingBegins.load() == 0)
        std::this_thread::yield();
    apiLockRelease();
    waiter.join();
    // The hooks come off after the join, because the waiter can still be on its way through the
    // end hook until then.
    apiLockSetBlockingHooks(nullptr, nullptr);
    EXPECT_EQ(gBlockingBegins.load(), 1);
    EXPECT_EQ(gBlockingEnds.load(), 1);
}

TEST_F(ApiLockConcurrency, ATimedAcquireGivesUpWhileAnotherThreadHolds) {
    apiLockAcquire();
    for (int32_t milliseconds : {0, 1, 30}) {
        // Starts as true so that the expected false can come only from the call.
        bool taken = true;
        std::thread other([&] { taken = apiLockTryAcquireFor(milliseconds); });
        other.join();
        EXPECT_FALSE(taken) << milliseconds;
    }
    EXPECT_TRUE(apiLockHeldByCurrentThread());
    apiLockRelease();
    EXPECT_TRUE(takeableFromAnotherThread()); // the waiters that gave up left the lock free
}

TEST_F(ApiLockConcurrency, ATimedAcquireTakesTheLockWhenItIsReleased) {
    apiLockAcquire();
    std::atomic<bool> started{false};
    std::atomic<bool> taken{false};
    std::atomic<bool> letGo{false};
    std::thread other([&] {
        started = true;
        // Ten minutes is far beyond what the test needs, so success means the release was noticed,
        // not that the wait ran out.
        taken = apiLockTryAcquireFor(600000);
        // Keeps the lock with this thread until the main thread has looked at who holds it.
        while (!letGo.load())
            std::this_thread::yield();
        apiLockRelease();
    });
    while (!started.load())
        std::this_thread::yield();
    // The other thread may be asleep or may not have tried yet; either way it must end up with the
    // lock.
    apiLockRelease();
    while (!taken.load())
        std::this_thread::yield();
    EXPECT_FALSE(takeableFromAnotherThread()); // the timed waiter holds it now
    EXPECT_FALSE(apiLockHeldByCurrentThread());
    letGo = true;
    other.join();
    EXPECT_TRUE(takeableFromAnotherThread());
}

// Every way of taking the lock, mixed on several threads: a lost wake-up would leave a thread asleep for ever,
// and a lost exclusion shows as a wrong count.
TEST_F(ApiLockConcurrency, MixedAcquiresNeitherOverlapNorLoseAWake) {
    constexpr int kThreads = 6;
    constexpr int kRounds = 3000;
    int inside = 0; // guarded by the API lock itself
    int total = 0;
    std::atomic<bool> overlap{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                // The offset by thread number spreads the four ways over the threads: in round 0,
                // threads 0 to 5 use cases 0, 1, 2, 3, 0 and 1. Each thread then moves on by one
                // case a round.
                switch ((i + t) % 4) {
                case 0:
                    apiLockAcquire();
                    break;
                case 1:
                    // A wait of -1 must come back with the lock however long the others hold it. A
                    // failed ASSERT returns from the thread's function before the counters are
                    // touched, so the total would also fall short of 6 * 3000 = 18000.
                    ASSERT_TRUE(apiLockTryAcquireFor(-1));
                    break;
                case 2:
                    ASSERT_TRUE(apiLockTryAcquireFor(600000));
                    break;
                default:
                    while (!apiLockTryAcquireFor(0))
                        std::this_thread::yield();
                    break;
                }
                if (++inside != 1)
                    overlap = true;
                ++total;
                --inside;
                apiLockRelease();
            }
        });
    }
    for (auto &t : threads)
        t.join();
    EXPECT_FALSE(overlap.load());
    EXPECT_EQ(total, kThreads * kRounds);
    EXPECT_TRUE(takeableFromAnotherThread());
}

TEST_F(ApiLockConcurrency, HooksOnTheSoundThreadNeverWaitForTheLock) {
    apiLockAcquire(); // held elsewhere for the whole test
    std::atomic<bool> done{false};
    std::thread sound([&] {
        apiMarkSoundCallbackThread(true);
        qorDeviceApiEnter(1, nullptr);
        qorDeviceApiLeave(1);
        done = true;
    });
    // The main thread holds the lock while it joins, so an enter hook that waited here would hang
    // the test. The leave hook must not release the main thread's lock either, which the check
    // after the join confirms.
    sound.join();
    EXPECT_TRUE(done.load());
    EXPECT_TRUE(apiLockHeldByCurrentThread());
    apiLockRelease();
}

} // namespace
