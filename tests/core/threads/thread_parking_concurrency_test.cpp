/*
 * Runs real threads against the stop-the-world mechanism, the waits that take part in it and the
 * shutdown of the thread core. Tests on the Parking fixture run a lambda as the main thread
 * through the harness; workers raise counters, and the test watches whether these stand still or
 * move. A stop raises stopRequests and waits until the other threads are parked or blocked in a
 * wait. Threads park at safe points, such as a yield in a locked call, and go on once resumes have
 * brought the count back to 0.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/device/device_yield.h"
#include "core/threads/thread_core_module.h"
#include "core/threads/thread_parking.h"
#include "core/threads/thread_records.h"
#include "core/threads/thread_semaphores.h"
#include "platform/win32/semaphore.h"
#include "support/thread_harness.h"

namespace {

// The worker raises progress and the test sets stop. Both are atomics, so they can be shared
// without a lock that would itself bring the worker to a safe point.
struct Worker {
    std::atomic<int64_t> progress{0};
    std::atomic<bool> stop{false};
    int32_t handle = 0;
};

// Works between safe points: each round is a short locked yield.
int32_t yieldingWorker(void *arg) {
    auto *w = static_cast<Worker *>(arg);
    while (!w->stop.load()) {
        w->progress.fetch_add(1);
        lockedCall([] { return qorDeviceYield(1); });
    }
    return 0;
}

// Never reaches a safe point while it spins.
int32_t spinningWorker(void *arg) {
    auto *w = static_cast<Worker *>(arg);
    while (!w->stop.load())
        w->progress.fetch_add(1);
    return 0;
}

// Takes a snapshot, sleeps, and fails if any counter has moved. A still counter could also mean
// that a worker never got going, so the tests first call allAdvance to see it run.
bool frozenFor(const std::vector<Worker *> &workers, int ms) {
    std::vector<int64_t> before;
    for (Worker *w : workers)
        before.push_back(w->progress.load());
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    for (size_t i = 0; i < workers.size(); ++i)
        if (workers[i]->progress.load() != before[i])
            return false;
    return true;
}

// Each worker must pass its own starting value. Counters only rise, so one that has moved still
// passes on later polls while slower workers catch up.
bool allAdvance(const std::vector<Worker *> &workers) {
    std::vector<int64_t> before;
    for (Worker *w : workers)
        before.push_back(w->progress.load());
    return waitUntil([&] {
        for (size_t i = 0; i < workers.size(); ++i)
            if (workers[i]->progress.load() == before[i])
                return false;
        return true;
    });
}

class Parking : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so no harness is shared between tests.
    ThreadHarness harness;
};

TEST_F(Parking, WithNoOtherThreadTheStopReturnsAtOnce) {
    harness.runMain([] {
        // -1 sets no time limit. The calling thread must not count itself among those to wait for,
        // or this would never return.
        threadStopTheWorld(-1);
        EXPECT_EQ(threadCoreGlobals().stopRequests.load(), 1);
        threadResumeWorld();
        EXPECT_EQ(threadCoreGlobals().stopRequests.load(), 0);
    });
}

struct CountCase {
    int threads;
};

// Adds a parameter to the Parking fixture. WithParamInterface is used because Parking already
// derives from Test, and TestWithParam would bring in a second Test base.
class StopWorld : public Parking, public ::testing::WithParamInterface<CountCase> {};

TEST_P(StopWorld, ThreadsInYieldsStayParkedUntilTheResume) {
    const int n = GetParam().threads;
    harness.runMain([n] {
        // Built at its final size, because a Worker holds atomics and cannot be moved, and the
        // threads keep pointers to the elements.
        std::vector<Worker> workers(n);
        std::vector<Worker *> all;
        for (Worker &w : workers) {
            w.handle = qorThreadCreate(yieldingWorker, &w, nullptr, 0, 0);
            all.push_back(&w);
        }
        // Repeated to show that a resumed thread can be parked again, and that nothing left over
        // from one round lets a worker slip through the next.
        for (int round = 0; round < 3; ++round) {
            ASSERT_TRUE(allAdvance(all));
            threadStopTheWorld(-1);
            EXPECT_TRUE(frozenFor(all, 30)) << "round " << round;
            threadResumeWorld();
        }
        ASSERT_TRUE(allAdvance(all));
        for (Worker &w : workers) {
            // Must come before the join, as the worker's loop has no other end of its own.
            w.stop.store(true);
            qorThreadJoin(w.handle, nullptr);
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Counts, StopWorld, ::testing::Values(CountCase{1}, CountCase{8}, CountCase{32}));

TEST_F(Parking, NestedRequestsReleaseOnlyAtTheLastResume) {
    harness.runMain([] {
        Worker w;
        w.handle = qorThreadCreate(yieldingWorker, &w, nullptr, 0, 0);
        ASSERT_TRUE(allAdvance({&w}));
        threadStopTheWorld(-1);
        threadStopTheWorld(-1);
        // Lowers the count from 2 to 1, so the worker has to stay parked until the second resume.
        threadResumeWorld();
        EXPECT_TRUE(frozenFor({&w}, 30)) << "the first resume releases nothing";
        threadResumeWorld();
        EXPECT_TRUE(allAdvance({&w}));
        threadResumeWorld(); // at 0 already: nothing to lower
        EXPECT_EQ(threadCoreGlobals().stopRequests.load(), 0);
        w.stop.store(true);
        qorThreadJoin(w.handle, nullptr);
    });
}

TEST_F(Parking, AThreadBlockedInASemaphoreWaitCountsAsParkedAndParksWhenItWakes) {
    harness.runMain([] {
        struct Blocked {
            int32_t sem;
            std::atomic<bool> pastWait{false};
        } b{qorThreadSemCreate(0)};
        int32_t h = qorThreadCreate(
            [](void *arg) -> int32_t {
                auto *bl = static_cast<Blocked *>(arg);
                qorThreadSemWait(bl->sem, kSemaphoreWaitForever);
                bl->pastWait.store(true);
                return 0;
            },
            &b, nullptr, 0, 0);
        ThreadRecord *r = threadRecordFromHandle(h);
        // The stop may only start once the thread is really blocked; otherwise it might park on
        // its way into the wait, and the case under test would not occur.
        ASSERT_TRUE(waitUntil([r] { return r->blockedInWait.load() != 0; }));
        threadStopTheWorld(-1); // returns: the blocked thread counts as parked
        // Ends the wait while the stop is still in force. The thread wakes but must park before it
        // returns from the wait, so pastWait stays false.
        qorThreadSemPost(b.sem);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_FALSE(b.pastWait.load()) << "its wait ended during the stop, so it parks";
        threadResumeWorld();
        qorThreadJoin(h, nullptr);
        EXPECT_TRUE(b.pastWait.load());
    });
}

TEST_F(Parking, AThreadThatNeverReachesASafePointMakesTheStopTimeOut) {
    harness.runMain([] {
        Worker spinner, yielder;
        spinner.handle = qorThreadCreate(spinningWorker, &spinner, nullptr, 0, 0);
        yielder.handle = qorThreadCreate(yieldingWorker, &yielder, nullptr, 0, 0);
        ASSERT_TRUE(allAdvance({&spinner, &yielder}));
        // The spinner cannot park, so only the limit of 50 ms lets this call return. The yielder
        // still parks, because the request remains raised, and one resume is then enough to free
        // it.
        threadStopTheWorld(50);
        EXPECT_EQ(threadCoreGlobals().stopRequests.load(), 1) << "the request stays raised after a time-out";
        EXPECT_TRUE(frozenFor({&yielder}, 30));
        EXPECT_TRUE(allAdvance({&spinner}));
        threadResumeWorld();
        EXPECT_TRUE(allAdvance({&yielder}));
        spinner.stop.store(true);
        yielder.stop.store(true);
        qorThreadJoin(spinner.handle, nullptr);
        qorThreadJoin(yielder.handle, nullptr);
    });
}

TEST_F(Parking, ANewThreadDoesNotRunItsFunctionWhileTheWorldIsStopped) {
    harness.runMain([] {
        threadStopTheWorld(-1);
        std::atomic<bool> ran{false};
        // The call has to return although the new thread may not run its function yet; if it
        // waited for that, this thread would never reach the resume.
        int32_t h = qorThreadCreate(
            [](void *arg) -> int32_t {
                static_cast<std::atomic<bool> *>(arg)->store(true);
                return 0;
            },
            &ran, nullptr, 0, 0);
        // Gives the thread time to run wrongly. On a slow machine the check can miss such an
        // error, but it cannot fail without one.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_FALSE(ran.load());
        threadResumeWorld();
        qorThreadJoin(h, nullptr);
        EXPECT_TRUE(ran.load());
    });
}

TEST_F(Parking, AWakeSemaphoreNeverHoldsMoreThanOneSignal) {
    harness.runMain([] {
        ThreadRecord *self = threadGetCurrentRecord();
        // The target is the address of a thread record passed as an integer. Five wakes for this
        // thread and one for all threads must still leave a single signal, so old wakes cannot
        // pile up and end several later waits.
        for (int i = 0; i < 5; ++i)
            threadWakeThreads(reinterpret_cast<intptr_t>(self));
        threadWakeThreads(kWakeAllThreads);
        EXPECT_EQ(SemaphoreDrain(deviceThreadState()->wakeSemaphore), 1);
        threadWakeThreads(0); // no target, nobody waiting in a yield-until-event
        EXPECT_EQ(SemaphoreDrain(deviceThreadState()->wakeSemaphore), 0);
    });
}

TEST_F(Parking, HandshakeWaitConsumesExtraSignalsOrTimesOut) {
    harness.runMain([] {
        // Starts with three signals. The first wait needs just one but must take them all, or the
        // leftovers would end a later handshake early.
        HANDLE sem = sysSemaphore::create(3);
        threadHandshakeWait(sem, 1000);
        EXPECT_EQ(SemaphoreDrain(sem), 0);
        threadHandshakeWait(sem, 20); // times out and returns
        EXPECT_EQ(SemaphoreDrain(sem), 0);
        sysSemaphore::release(sem);
        // Without a time limit this returns only because of the signal released just before.
        threadHandshakeWait(sem, -1);
        EXPECT_EQ(SemaphoreDrain(sem), 0);
        sysSemaphore::close(sem);
    });
}

// ---- shutdown wait ----

TEST_F(Parking, ShutdownEndsARunningThreadAtItsNextLockedCall) {
    // Lives outside the lambda because the thread goes on using it after the main function
    // returns, until the shutdown ends it.
    Worker w;
    std::atomic<ThreadRecord *> record{nullptr};
    harness.runMain([&] {
        w.handle = qorThreadCreate(yieldingWorker, &w, nullptr, 0, 0);
        record.store(threadRecordFromHandle(w.handle));
        ASSERT_TRUE(allAdvance({&w}));
    });
    // The flag is still false, so the worker's loop cannot have ended through its own condition.
    EXPECT_FALSE(w.stop.load()) << "it never stopped by itself: the shutdown ended it";
    EXPECT_EQ(threadCoreGlobals().running.load(), false);
}

TEST_F(Parking, AfterTheMainLeftThroughThreadExitTheShutdownWaitsForThreadsToEndByThemselves) {
    std::atomic<bool> finished{false};
    harness.runMain([&] {
        // The sleep keeps this thread busy well after the main thread has left, and the locked
        // yield is the point where a thread asked to exit would end. Reaching the store proves
        // that it was not asked.
        qorThreadCreate(
            [](void *arg) -> int32_t {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                lockedCall([] { return qorDeviceYield(0); }); // not asked to exit: goes on
                static_cast<std::atomic<bool> *>(arg)->store(true);
                return 0;
            },
            &finished, nullptr, 0, 0);
        // Leaves the main function by unwinding, not by returning, which mainUnwound reports. This
        // is what makes the shutdown wait for the thread, where a normal return would end it at
        // its next locked call.
        qorThreadExit(0);
    });
    EXPECT_TRUE(harness.mainUnwound());
    EXPECT_TRUE(finished.load());
}

TEST_F(Parking, ShutdownCleansUpEndedThreadsDetachedOrNot) {
    harness.runMain([] {
        // Nobody joins this thread, so its record is still held when the main function returns and
        // the shutdown has to free it.
        int32_t a = qorThreadCreate([](void *) -> int32_t { return 0; }, nullptr, nullptr, 0, 0);
        int32_t b = qorThreadCreate([](void *) -> int32_t { return 0; }, nullptr, nullptr, 0, 0);
        qorThreadDetach(b);
        ThreadRecord *ra = threadRecordFromHandle(a);
        ASSERT_TRUE(waitUntil([ra] { return ra->ended.load() != 0; }));
    });
    // Every slot must be free, including the one of the main thread.
    for (int i = 0; i < kThreadPoolSize; ++i)
        EXPECT_EQ(threadCoreState().threadUsed[i].load(), 0) << "slot " << i;
}

TEST_F(Parking, CreateFirstCleansUpDetachedThreadsThatEnded) {
    harness.runMain([] {
        int32_t a = qorThreadCreate([](void *) -> int32_t { return 0; }, nullptr, nullptr, 0, 0);
        qorThreadDetach(a);
        // Only the main thread is left in the count, so the detached thread has ended before the
        // next create looks for records to clean up.
        EXPECT_TRUE(waitUntil([] { return qorThreadGetCount() == 1; }));
        int32_t b = qorThreadCreate([](void *) -> int32_t { return 0; }, nullptr, nullptr, 0, 0);
        // The new thread may take the freed slot, and even then the old handle must not lead to
        // its record.
        EXPECT_EQ(threadRecordFromHandle(a), nullptr) << "the ended detached record is freed";
        qorThreadJoin(b, nullptr);
    });
}

// Uses no harness, so the thread core is not running. The calls must return without waiting and
// leave the count at 0, and the wake reports that it woke nobody.
TEST(ParkingDown, StopAndResumeDoNothingWhileTheThreadCoreIsDown) {
    threadStopTheWorld(-1);
    threadResumeWorld();
    EXPECT_EQ(threadCoreGlobals().stopRequests.load(), 0);
    EXPECT_FALSE(threadWakeThreads(kWakeAllThreads));
}

} // namespace

namespace {
// Body of the thread that is joined below. The argument points to the caller's semaphore handle,
// which has to outlive the thread.
int32_t waitOnSemaphoreForJoin(void *arg) {
    return qorThreadSemWait(*static_cast<int32_t *>(arg), kSemaphoreWaitForever);
}
} // namespace

// Gives these tests a suite name of their own on the same harness.
class ApiLockAroundWaits : public Parking {};

TEST_F(ApiLockAroundWaits, WaitsAndJoinsInsideLockedCallsLeaveTheApiLockFree) {
    harness.runMain([] {
        struct Shared {
            int32_t sem;
            int32_t lock;
            int32_t joinTarget;
            std::atomic<int> inside{0};
        } s{qorThreadSemCreate(0), qorThreadLockCreate(), 0, {}};
        // Held by the main thread so that the lock waiter is sure to block.
        ASSERT_EQ(qorThreadLockAcquire(s.lock, -1), 0);
        // Set before the joiner is created, because that thread reads joinTarget without further
        // synchronisation.
        s.joinTarget = qorThreadCreate(waitOnSemaphoreForJoin, &s.sem, nullptr, 0, 0);
        auto semWaiter = [](void *arg) -> int32_t {
            auto *sh = static_cast<Shared *>(arg);
            sh->inside.fetch_add(1);
            return lockedCall([sh] { return qorThreadSemWait(sh->sem, kSemaphoreWaitForever); });
        };
        auto lockWaiter = [](void *arg) -> int32_t {
            auto *sh = static_cast<Shared *>(arg);
            sh->inside.fetch_add(1);
            return lockedCall([sh] {
                int32_t r = qorThreadLockAcquire(sh->lock, -1);
                // Gives the lock back once the wait has succeeded; the wait's own result is what
                // the thread returns.
                qorThreadLockRelease(sh->lock);
                return r;
            });
        };
        auto joiner = [](void *arg) -> int32_t {
            auto *sh = static_cast<Shared *>(arg);
            sh->inside.fetch_add(1);
            return lockedCall([sh] { return qorThreadJoin(sh->joinTarget, nullptr); });
        };
        int32_t handles[] = {qorThreadCreate(semWaiter, &s, nullptr, 0, 0),
                             qorThreadCreate(lockWaiter, &s, nullptr, 0, 0),
                             qorThreadCreate(joiner, &s, nullptr, 0, 0)};
        // Each thread must be seen blocked at the same poll. One whose record is not found counts
        // as not yet blocked.
        ASSERT_TRUE(waitUntil([&] {
            for (int32_t h : handles) {
                ThreadRecord *r = threadRecordFromHandle(h);
                if (r == nullptr || r->blockedInWait.load() == 0)
                    return false;
            }
            return true;
        }));
        // All three block inside locked calls; the API lock is free for this locked call.
        apiLockAcquire(); // would never return if a waiter kept the lock
        EXPECT_TRUE(apiLockHeldByCurrentThread());
        apiLockRelease();
        // The semaphore waiter and the join target wait on the same semaphore, so two posts are
        // needed. It does not matter which thread takes which, as both must wake.
        qorThreadSemPost(s.sem); // the semaphore waiter
        qorThreadSemPost(s.sem); // the join target
        qorThreadLockRelease(s.lock);
        for (int32_t h : handles) {
            // Starts at -1, so a 0 really comes from the thread and shows that its wait or join
            // succeeded. The join target is left out of the loop, since the joiner has already
            // joined it.
            int32_t value = -1;
            EXPECT_EQ(qorThreadJoin(h, &value), 0);
            EXPECT_EQ(value, 0);
        }
    });
}

TEST_F(ApiLockAroundWaits, AThreadThatParksAfterTakingTheApiLockReleasesItWhileParked) {
    harness.runMain([] {
        std::atomic<bool> done{false};
        apiLockAcquire(); // the main thread holds the API lock
        int32_t h = qorThreadCreate(
            [](void *arg) -> int32_t {
                lockedCall([] { return 0; }); // waits for the API lock, then finds the stop pending
                static_cast<std::atomic<bool> *>(arg)->store(true);
                return 0;
            },
            &done, nullptr, 0, 0);
        // The new thread takes the API lock to attach: it waits until the stop below releases it, then
        // finds the stop pending and parks; parked with the lock, it would keep the stopper from retaking it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        threadStopTheWorld(-1); // releases the API lock while it waits, and retakes it at the end
        EXPECT_TRUE(apiLockHeldByCurrentThread());
        // The thread got as far as the API lock at most, and its function has not gone past the
        // locked call.
        EXPECT_FALSE(done.load());
        threadResumeWorld();
        // Pairs with the acquire at the start: the stop gave the lock back to this thread, which
        // therefore still owns it after the resume.
        apiLockRelease();
        qorThreadJoin(h, nullptr);
        EXPECT_TRUE(done.load());
    });
}
