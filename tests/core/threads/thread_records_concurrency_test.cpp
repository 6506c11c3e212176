/*
 * Exercises the thread, lock and semaphore tables, thread exit, thread-local slots and enqueued
 * callbacks on real host threads. Test bodies run inside harness.runMain on the runtime's main
 * thread, which holds slot 0, counts as one thread and is detached from the start. A refused call
 * returns 1, or a 0 handle from a create, and leaves its reason in qorThreadGetError; reading
 * clears it, so it has to be read on the same thread straight after the failing call. Threads are
 * put in order with semaphores, atomics and polling of record fields such as blockedInWait and
 * ended. Probe structs live on the test's stack and are shared with the started threads, so those
 * threads are joined before the structs go.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <thread>
#include <vector>

#include "core/device/device_yield.h"
#include "core/threads/thread_core_module.h"
#include "core/threads/thread_locks.h"
#include "core/threads/thread_records.h"
#include "core/threads/thread_semaphores.h"
#include "core/threads/thread_tls.h"
#include "support/thread_harness.h"
#include "support/thread_standins.h"

namespace {

// Hands back the integer that handleArg packed into the pointer, so a join can show that the
// argument and the exit value both came through. A null argument gives 0.
int32_t returnArg(void *arg) { return static_cast<int32_t>(reinterpret_cast<intptr_t>(arg)); }

// Waits on the semaphore handle passed as its argument, then returns 7.
int32_t waitOnSemaphore(void *arg) {
    // The result of the wait is dropped: the 7 tells that the function ran to its end, not that
    // the wait succeeded.
    qorThreadSemWait(static_cast<int32_t>(reinterpret_cast<intptr_t>(arg)), kSemaphoreWaitForever);
    return 7;
}

// Goes through intptr_t because an int32_t and a pointer differ in width on 64-bit hosts.
// returnArg and waitOnSemaphore undo the packing.
void *handleArg(int32_t handle) { return reinterpret_cast<void *>(static_cast<intptr_t>(handle)); }

// GoogleTest builds a new fixture object for each test, so the tables start afresh with the
// harness. Tests that check exact slot numbers or thread counts depend on that.
class ThreadTables : public ::testing::Test {
protected:
    ThreadHarness harness;
};

// ---- handle checks ----

enum class Pool { Thread, Lock, Semaphore };

// One function under the handle check, cut down to take just a handle. The pool tells which base
// and size the bad handles are worked out from.
struct MemberCase {
    const char *name;
    Pool pool;
    int32_t (*call)(int32_t handle);
};

// Lambdas without captures convert to plain function pointers. They fill in the other arguments
// with acceptable values, so the handle is the one thing left to refuse, and the zero time-outs
// keep an acquire or wait from hanging the test if a bad handle got through.
const MemberCase kMembers[] = {
    {"Detach", Pool::Thread, [](int32_t h) { return qorThreadDetach(h); }},
    {"Join", Pool::Thread, [](int32_t h) { return qorThreadJoin(h, nullptr); }},
    {"RequestExit", Pool::Thread, [](int32_t h) { return qorThreadRequestExit(h); }},
    {"EnqueueCallback", Pool::Thread,
     [](int32_t h) {
         // The callback has to be a real one: a null callback is refused with the same error and
         // would hide a missing handle check.
         return qorThreadEnqueueCallback(
             h, [](void *, void *) { return 0; }, nullptr);
     }},
    {"LockDestroy", Pool::Lock, [](int32_t h) { return qorThreadLockDestroy(h); }},
    {"LockAcquire", Pool::Lock, [](int32_t h) { return qorThreadLockAcquire(h, 0); }},
    {"LockRelease", Pool::Lock, [](int32_t h) { return qorThreadLockRelease(h); }},
    {"SemDestroy", Pool::Semaphore, [](int32_t h) { return qorThreadSemDestroy(h); }},
    {"SemWait", Pool::Semaphore, [](int32_t h) { return qorThreadSemWait(h, 0); }},
    {"SemPost", Pool::Semaphore, [](int32_t h) { return qorThreadSemPost(h); }},
    {"SemGetValue", Pool::Semaphore,
     [](int32_t h) {
         int32_t v = 0;
         return qorThreadSemGetValue(h, &v);
     }},
};

// A handle of the pool that was valid and is no longer.
int32_t freedHandle(Pool pool) {
    // No caller creates anything between getting this handle and using it, so its slot cannot have
    // been handed out again in the meantime.
    switch (pool) {
    case Pool::Thread: {
        int32_t h = qorThreadCreate(returnArg, nullptr, nullptr, 0, 0);
        // A join returns after the thread has ended and its handle is freed; a detach of a running
        // thread would leave the handle in use for a while.
        qorThreadJoin(h, nullptr);
        return h;
    }
    case Pool::Lock: {
        int32_t h = qorThreadLockCreate();
        qorThreadLockDestroy(h);
        return h;
    }
    case Pool::Semaphore: {
        int32_t h = qorThreadSemCreate(0);
        qorThreadSemDestroy(h);
        return h;
    }
    }
    // Reached just for a value outside the enum, but the function needs a return on this path too.
    return 0;
}

// A pool's handles run from its base to base + size - 1, so base - 1 is the nearest bad value on
// the low side.
int32_t belowRange(Pool pool) {
    return pool == Pool::Thread ? kThreadHandleBase - 1
           : pool == Pool::Lock ? kLockHandleBase - 1
                                : kSemaphoreHandleBase - 1;
}

// One past the last handle. With a base of 100 and a size of 8 the last good handle is 107 and
// this gives 108, which catches a bounds check that uses <= for <.
int32_t aboveRange(Pool pool) {
    return pool == Pool::Thread ? kThreadHandleBase + kThreadPoolSize
           : pool == Pool::Lock ? kLockHandleBase + kLockPoolSize
                                : kSemaphoreHandleBase + kSemaphorePoolSize;
}

TEST_F(ThreadTables, EveryMemberRefusesBadHandlesWithError1) {
    harness.runMain([] {
        for (const MemberCase &m : kMembers) {
            // INT_MIN is there for the range check's arithmetic: taking a positive base away from
            // it overflows 32 bits. The freed handle lies inside the range, so it has to be caught
            // by the state of its slot instead.
            const int32_t handles[] = {belowRange(m.pool), aboveRange(m.pool), -1, INT_MIN, freedHandle(m.pool)};
            for (int32_t h : handles) {
                // Drops an error left by an earlier call, freedHandle's included, so that the one
                // read below belongs to this call.
                qorThreadGetError();
                EXPECT_EQ(m.call(h), 1) << m.name << " handle " << h;
                EXPECT_EQ(qorThreadGetError(), kThreadErrBadArgument) << m.name << " handle " << h;
                EXPECT_EQ(qorThreadGetError(), 0) << "GetError clears";
            }
        }
    });
}

TEST_F(ThreadTables, At127CreatedThreadsTheNextCreateFails) {
    harness.runMain([] {
        int32_t sem = qorThreadSemCreate(0);
        std::vector<int32_t> handles;
        // The main thread already holds a slot, so one create fewer than the pool size can
        // succeed: 127 for a pool of 128.
        for (int i = 0; i < kThreadPoolSize - 1; ++i) {
            int32_t h = qorThreadCreate(waitOnSemaphore, handleArg(sem), nullptr, 0, 0);
            // ASSERT macros return from the enclosing function, here the lambda, which must
            // therefore return void. Code after runMain would still run.
            ASSERT_NE(h, 0) << "thread " << i;
            handles.push_back(h);
        }
        EXPECT_EQ(qorThreadGetCount(), kThreadPoolSize);
        EXPECT_EQ(qorThreadCreate(waitOnSemaphore, handleArg(sem), nullptr, 0, 0), 0);
        EXPECT_EQ(qorThreadGetCount(), kThreadPoolSize) << "a refused create leaves the count";
        // One post for each waiter. A wait takes one from the count, so with a post too few one of
        // the joins below would block for good.
        for (size_t i = 0; i < handles.size(); ++i)
            qorThreadSemPost(sem);
        for (int32_t h : handles) {
            int32_t value = 0;
            EXPECT_EQ(qorThreadJoin(h, &value), 0);
            EXPECT_EQ(value, 7);
        }
        EXPECT_EQ(qorThreadGetCount(), 1);
    });
}

// The search for a free slot goes on from the last one handed out instead of starting at the
// lowest. Main has slot 0, so a gets 1 and b gets 2; c gets 3 although a's join has freed 1 by
// then. A stale handle thus takes a while to name a new thread.
TEST_F(ThreadTables, SlotsAreHandedOutRoundRobin) {
    harness.runMain([] {
        int32_t a = qorThreadCreate(returnArg, nullptr, nullptr, 0, 0);
        int32_t b = qorThreadCreate(returnArg, nullptr, nullptr, 0, 0);
        EXPECT_EQ(a, kThreadHandleBase + 1);
        EXPECT_EQ(b, kThreadHandleBase + 2);
        EXPECT_EQ(qorThreadJoin(a, nullptr), 0);
        int32_t c = qorThreadCreate(returnArg, nullptr, nullptr, 0, 0);
        EXPECT_EQ(c, kThreadHandleBase + 3) << "the freed slot 1 is not taken next";
        qorThreadJoin(b, nullptr);
        qorThreadJoin(c, nullptr);
    });
}

TEST_F(ThreadTables, JoinReturnsTheExitValueAndFreesTheHandle) {
    harness.runMain([] {
        int32_t h = qorThreadCreate(returnArg, handleArg(42), nullptr, 0, 0);
        int32_t value = 0;
        EXPECT_EQ(qorThreadJoin(h, &value), 0);
        EXPECT_EQ(value, 42);
        // The first join freed the slot, so the handle is now refused like one that was never
        // given out.
        EXPECT_EQ(qorThreadJoin(h, &value), 1);
        EXPECT_EQ(qorThreadGetError(), kThreadErrBadArgument);
    });
}

TEST_F(ThreadTables, DetachedThreadsCannotBeJoinedOrDetachedAgain) {
    harness.runMain([] {
        // The semaphore keeps the thread alive through the checks. Had it ended, the detach would
        // free its record, and the refusals below would come from a dead handle instead of from
        // the detached state.
        int32_t sem = qorThreadSemCreate(0);
        int32_t h = qorThreadCreate(waitOnSemaphore, handleArg(sem), nullptr, 0, 0);
        EXPECT_EQ(qorThreadDetach(h), 0);
        EXPECT_EQ(qorThreadJoin(h, nullptr), 1);
        EXPECT_EQ(qorThreadGetError(), kThreadErrBadArgument);
        EXPECT_EQ(qorThreadDetach(h), 1);
        EXPECT_EQ(qorThreadGetError(), kThreadErrBadArgument);
        EXPECT_EQ(qorThreadDetach(qorThreadGetCurrent()), 1) << "the main thread is detached from the start";
        qorThreadSemPost(sem);
        // A detached thread counts itself down when it ends.
        EXPECT_TRUE(waitUntil([] { return qorThreadGetCount() == 1; }));
    });
}

TEST_F(ThreadTables, DetachingAnEndedThreadCleansItUpAndCountsItDown) {
    harness.runMain([] {
        int32_t h = qorThreadCreate(returnArg, nullptr, nullptr, 0, 0);
        // Looked up while the handle is still good. Polling the record's ended flag finds out that
        // the thread is over without using up the handle as a join would.
        ThreadRecord *r = threadRecordFromHandle(h);
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(waitUntil([r] { return r->ended.load() != 0; }));
        // An ended thread that nobody has joined or detached still counts: main and this one make
        // 2.
        EXPECT_EQ(qorThreadGetCount(), 2);
        EXPECT_EQ(qorThreadDetach(h), 0);
        EXPECT_EQ(qorThreadGetCount(), 1);
        // The detach did the cleanup that a join would have done, so the handle no longer leads to
        // a record.
        EXPECT_EQ(threadRecordFromHandle(h), nullptr);
    });
}

// The first joiner claims the target by setting beingJoined and then blocks. The second finds the
// claim and is refused with the join error rather than the bad-argument one, because the handle
// itself is still valid.
TEST_F(ThreadTables, OneHandleJoinedByTwoThreadsAtOnceIsJoinedOnce) {
    harness.runMain([] {
        int32_t sem = qorThreadSemCreate(0);
        int32_t target = qorThreadCreate(waitOnSemaphore, handleArg(sem), nullptr, 0, 0);
        // -1 stands for a joiner that has not stored its answer yet, which differs from both
        // results a join can give here.
        std::atomic<int> results[2] = {-1, -1};
        std::atomic<int> errors[2] = {0, 0};
        struct Joiner {
            int32_t target;
            std::atomic<int> *result;
            std::atomic<int> *error;
        };
        Joiner joiners[2] = {{target, &results[0], &errors[0]}, {target, &results[1], &errors[1]}};
        auto join = [](void *arg) -> int32_t {
            auto *j = static_cast<Joiner *>(arg);
            j->result->store(qorThreadJoin(j->target, nullptr));
            j->error->store(qorThreadGetError());
            return 0;
        };
        int32_t j0 = qorThreadCreate(join, &joiners[0], nullptr, 0, 0);
        // The second joiner starts once the first is inside its join.
        ThreadRecord *r = threadRecordFromHandle(target);
        // Without this wait j1 could reach the target first, and the results, which are checked by
        // index, would change places. The flag is read under the table guard, the same one that
        // protects the record tables.
        waitUntil([r] {
            TableLockGuard table;
            return r->beingJoined;
        });
        int32_t j1 = qorThreadCreate(join, &joiners[1], nullptr, 0, 0);
        // The refused joiner is joined before the target is let go, which shows that it came back
        // while the target was still waiting. Posting first could let the target end, and the
        // second join might then fail for another reason.
        qorThreadJoin(j1, nullptr);
        qorThreadSemPost(sem);
        qorThreadJoin(j0, nullptr);
        EXPECT_EQ(results[0].load(), 0);
        EXPECT_EQ(results[1].load(), 1);
        EXPECT_EQ(errors[1].load(), kThreadErrJoinFailed);
    });
}

// ---- locks ----

struct LockProbe {
    int32_t lock;
    // Stays -1 until the other thread's call has returned 0 or 1, so a test can tell a thread that
    // is still waiting from one that has its answer.
    std::atomic<int32_t> result{-1};
    std::atomic<int32_t> error{-1};
    // 0 tries once without waiting, -1 waits without limit, and a positive value limits the wait.
    // It is set before the thread is created and not changed while that thread runs, so it need
    // not be atomic.
    int32_t timeout = 0;
};

// Tries the lock with the probe's time-out and gives it back if it got it, so the thread ends
// without holding it and a later acquire by the test can succeed.
int32_t acquireOnOtherThread(void *arg) {
    auto *p = static_cast<LockProbe *>(arg);
    p->result.store(qorThreadLockAcquire(p->lock, p->timeout));
    // Read before the release below, which could leave an error of its own.
    p->error.store(qorThreadGetError());
    if (p->result.load() == 0)
        qorThreadLockRelease(p->lock);
    return 0;
}

// Releases from a thread that does not own the lock. The error is read here because the test's own
// thread would not see it.
int32_t releaseOnOtherThread(void *arg) {
    auto *p = static_cast<LockProbe *>(arg);
    p->result.store(qorThreadLockRelease(p->lock));
    p->error.store(qorThreadGetError());
    return 0;
}

TEST_F(ThreadTables, LockOwnershipIsChecked) {
    harness.runMain([] {
        int32_t lock = qorThreadLockCreate();
        EXPECT_EQ(qorThreadLockRelease(lock), 1) << "release of a free lock";
        EXPECT_EQ(qorThreadGetError(), kThreadErrLockOwnership);
        EXPECT_EQ(qorThreadLockAcquire(lock, -1), 0);
        // Locks are not recursive. Even with an unlimited time-out the owner's second acquire is
        // refused at once, where waiting would block the thread on itself.
        EXPECT_EQ(qorThreadLockAcquire(lock, -1), 1) << "second acquire by the owner";
        EXPECT_EQ(qorThreadGetError(), kThreadErrLockOwnership);

        LockProbe probe;
        probe.lock = lock;
        // The inner create gives the handle to the join at once, so the thread is over and the
        // probe settled before the checks read it.
        qorThreadJoin(qorThreadCreate(releaseOnOtherThread, &probe, nullptr, 0, 0), nullptr);
        EXPECT_EQ(probe.result.load(), 1);
        EXPECT_EQ(probe.error.load(), kThreadErrLockOwnership);

        // A thread the runtime does not know cannot own a lock.
        std::thread frontEnd([&] {
            EXPECT_EQ(qorThreadLockRelease(lock), 1);
            int32_t other = qorThreadLockCreate();
            // The lock is new and free, so the refusal can come only from the caller having no
            // thread record, not from another owner.
            EXPECT_EQ(qorThreadLockAcquire(other, 0), 1);
        });
        frontEnd.join();
        EXPECT_EQ(qorThreadLockRelease(lock), 0);
        // The release before cleared the owner, so a second one is refused like the release of a
        // lock that was never taken.
        EXPECT_EQ(qorThreadLockRelease(lock), 1);
    });
}

struct TimeoutCase {
    int32_t timeoutMs;
};

// Joins the harness fixture to a time-out parameter; each TEST_P of this class runs once for each
// value in the instantiation below.
class LockTimeouts : public ThreadTables, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(LockTimeouts, AHeldLockTimesOutWithError1000) {
    const int32_t timeout = GetParam().timeoutMs;
    harness.runMain([timeout] {
        int32_t lock = qorThreadLockCreate();
        // The main thread keeps the lock until the other thread has been joined, so that thread's
        // acquire has no way to succeed the first time.
        ASSERT_EQ(qorThreadLockAcquire(lock, -1), 0);
        LockProbe probe;
        probe.lock = lock;
        probe.timeout = timeout;
        qorThreadJoin(qorThreadCreate(acquireOnOtherThread, &probe, nullptr, 0, 0), nullptr);
        EXPECT_EQ(probe.result.load(), 1);
        EXPECT_EQ(probe.error.load(), kThreadErrLockTimeout);
        qorThreadLockRelease(lock);
        // Free again: the same timeout now acquires.
        probe.result = -1;
        qorThreadJoin(qorThreadCreate(acquireOnOtherThread, &probe, nullptr, 0, 0), nullptr);
        EXPECT_EQ(probe.result.load(), 0);
    });
}

// 0 covers the attempt that does not wait at all and 50 a wait that has to run out by itself.
INSTANTIATE_TEST_SUITE_P(Timeouts, LockTimeouts, ::testing::Values(TimeoutCase{0}, TimeoutCase{50}));

TEST_F(ThreadTables, AnUnlimitedAcquireWaitsForTheOwnersRelease) {
    harness.runMain([] {
        int32_t lock = qorThreadLockCreate();
        ASSERT_EQ(qorThreadLockAcquire(lock, -1), 0);
        LockProbe probe;
        probe.lock = lock;
        probe.timeout = -1;
        int32_t h = qorThreadCreate(acquireOnOtherThread, &probe, nullptr, 0, 0);
        ThreadRecord *r = threadRecordFromHandle(h);
        // Makes the -1 below mean a thread blocked inside its acquire, and not one that has yet to
        // start.
        EXPECT_TRUE(waitUntil([r] { return r->blockedInWait.load() != 0; }));
        EXPECT_EQ(probe.result.load(), -1);
        qorThreadLockRelease(lock);
        qorThreadJoin(h, nullptr);
        EXPECT_EQ(probe.result.load(), 0);
    });
}

TEST_F(ThreadTables, OnlyTheOwnerOrNobodyMayDestroyALock) {
    harness.runMain([] {
        int32_t lock = qorThreadLockCreate();
        // The thread function has no captures, so both handles travel through this struct. It
        // outlives the thread because h is joined before the body ends.
        struct Holder {
            int32_t lock;
            int32_t sem;
        } holder{lock, qorThreadSemCreate(0)};
        int32_t h = qorThreadCreate(
            [](void *arg) -> int32_t {
                auto *hd = static_cast<Holder *>(arg);
                qorThreadLockAcquire(hd->lock, -1);
                qorThreadSemWait(hd->sem, kSemaphoreWaitForever);
                return qorThreadLockDestroy(hd->lock); // the owner: released, then destroyed
            },
            &holder, nullptr, 0, 0);
        ThreadRecord *r = threadRecordFromHandle(h);
        // The thread takes the free lock first and then waits on the semaphore, so once it is
        // blocked the lock has an owner and the destroy below has something to be refused for.
        EXPECT_TRUE(waitUntil([r] { return r->blockedInWait.load() != 0; }));
        EXPECT_EQ(qorThreadLockDestroy(lock), 1);
        EXPECT_EQ(qorThreadGetError(), kThreadErrLockOwnership);
        qorThreadSemPost(holder.sem);
        // Starts at -1 so that the 0 from the thread's own destroy can be told from a join that
        // wrote nothing.
        int32_t value = -1;
        qorThreadJoin(h, &value);
        EXPECT_EQ(value, 0);
        EXPECT_EQ(qorThreadLockAcquire(lock, 0), 1) << "the handle is gone";
        EXPECT_EQ(qorThreadGetError(), kThreadErrBadArgument);
    });
}

// A thread waiting for a held lock, with or without a time-out, ends its wait with what the owner does.
class LockWaits : public ThreadTables, public ::testing::WithParamInterface<TimeoutCase> {
protected:
    // Starts a thread that waits for the held lock and returns once it is inside its wait.
    static int32_t startWaiter(LockProbe &probe) {
        // The caller has to make sure the lock is held, or the thread could take it without
        // blocking and the poll below would not see it wait. The probe must live until the
        // returned handle is joined.
        int32_t h = qorThreadCreate(acquireOnOtherThread, &probe, nullptr, 0, 0);
        ThreadRecord *r = threadRecordFromHandle(h);
        EXPECT_TRUE(waitUntil([r] { return r->blockedInWait.load() != 0; }));
        return h;
    }
    // Creates a lock this thread holds and starts a thread that waits for it with `timeout` (its handle in *waiter),
    // returning once the waiter is inside its wait.
    static void startWaiterOnHeldLock(LockProbe &probe, int32_t timeout, int32_t *waiter) {
        // The function is void and hands the waiter back through a pointer because ASSERT_EQ needs
        // a void function. A failure here does not stop the caller by itself, so callers wrap the
        // call in ASSERT_NO_FATAL_FAILURE.
        probe.lock = qorThreadLockCreate();
        ASSERT_EQ(qorThreadLockAcquire(probe.lock, -1), 0);
        probe.timeout = timeout;
        *waiter = startWaiter(probe);
    }
};

TEST_P(LockWaits, TheWaiterTakesTheLockWhenTheOwnerReleasesIt) {
    const int32_t timeout = GetParam().timeoutMs;
    harness.runMain([timeout] {
        LockProbe probe;
        int32_t h = 0;
        ASSERT_NO_FATAL_FAILURE(startWaiterOnHeldLock(probe, timeout, &h));
        const int32_t lock = probe.lock;
        EXPECT_EQ(probe.result.load(), -1);
        EXPECT_EQ(qorThreadLockRelease(lock), 0);
        qorThreadJoin(h, nullptr);
        EXPECT_EQ(probe.result.load(), 0);
        // The waiter released it again: free for the next taker.
        EXPECT_EQ(qorThreadLockAcquire(lock, 0), 0);
        EXPECT_EQ(qorThreadLockRelease(lock), 0);
        EXPECT_EQ(qorThreadLockDestroy(lock), 0);
    });
}

// The owner destroys the lock under a thread that is already inside its wait. The waiter must wake
// and report a bad handle, as a caller with a stale handle would, rather than sleep on or report a
// time-out.
TEST_P(LockWaits, TheWaiterGetsABadHandleWhenTheOwnerDestroysTheLock) {
    const int32_t timeout = GetParam().timeoutMs;
    harness.runMain([timeout] {
        LockProbe probe;
        int32_t h = 0;
        ASSERT_NO_FATAL_FAILURE(startWaiterOnHeldLock(probe, timeout, &h));
        EXPECT_EQ(qorThreadLockDestroy(probe.lock), 0);
        qorThreadJoin(h, nullptr);
        EXPECT_EQ(probe.result.load(), 1);
        EXPECT_EQ(probe.error.load(), kThreadErrBadArgument);
    });
}

// -1 covers the unlimited wait and 60000 the timed one. A limit that long does not run out during
// a normal run, so the wait ends through the owner's action and not through the time-out.
INSTANTIATE_TEST_SUITE_P(Timeouts, LockWaits, ::testing::Values(TimeoutCase{-1}, TimeoutCase{60000}));

TEST_F(ThreadTables, ASlotHandedOutAgainHoldsAFreeLock) {
    harness.runMain([] {
        // Destroyed while its owner held it.
        int32_t lock = qorThreadLockCreate();
        ASSERT_EQ(qorThreadLockAcquire(lock, -1), 0);
        ASSERT_EQ(qorThreadLockDestroy(lock), 0);
        // Go round the pool until the same slot comes back.
        int32_t again = 0;
        // Slots go round in turn, so the destroyed one comes back after at most kLockPoolSize
        // creates. In a pool of 4 with slot 1 destroyed, the creates give 2, 3, 0 and then 1. The
        // bound ends the loop if the slot fails to return, and the assert below it then reports
        // that.
        for (int32_t i = 0; i < kLockPoolSize && again != lock; ++i) {
            again = qorThreadLockCreate();
            ASSERT_NE(again, 0);
            if (again != lock) {
                // Each slot passed on the way is given back at once, so the search does not fill
                // the pool.
                ASSERT_EQ(qorThreadLockDestroy(again), 0);
            }
        }
        ASSERT_EQ(again, lock);
        // If the slot had kept its former owner, this thread, the release would succeed here.
        EXPECT_EQ(qorThreadLockRelease(lock), 1) << "the new lock has no owner";
        EXPECT_EQ(qorThreadGetError(), kThreadErrLockOwnership);
        EXPECT_EQ(qorThreadLockAcquire(lock, 0), 0);
        // Held by this thread now: another one times out.
        LockProbe probe;
        probe.lock = lock;
        qorThreadJoin(qorThreadCreate(acquireOnOtherThread, &probe, nullptr, 0, 0), nullptr);
        EXPECT_EQ(probe.result.load(), 1);
        EXPECT_EQ(probe.error.load(), kThreadErrLockTimeout);
        EXPECT_EQ(qorThreadLockRelease(lock), 0);
        EXPECT_EQ(qorThreadLockDestroy(lock), 0);
    });
}

// ---- semaphores ----

TEST_F(ThreadTables, SemaphoreGetValueLeavesTheCount) {
    harness.runMain([] {
        int32_t sem = qorThreadSemCreate(3);
        int32_t value = -1;
        EXPECT_EQ(qorThreadSemGetValue(sem, &value), 0);
        EXPECT_EQ(value, 3);
        // Read twice: a GetValue that took from the count would give 2 the second time.
        EXPECT_EQ(qorThreadSemGetValue(sem, &value), 0);
        EXPECT_EQ(value, 3);
        // Uses up the three initial counts without waiting, so the wait after the loop meets an
        // empty semaphore.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(qorThreadSemWait(sem, 0), 0);
        EXPECT_EQ(qorThreadSemWait(sem, 0), 1) << "time out when empty";
        EXPECT_EQ(qorThreadSemGetValue(sem, &value), 0);
        EXPECT_EQ(value, 0);
        EXPECT_EQ(qorThreadSemPost(sem), 0);
        EXPECT_EQ(qorThreadSemGetValue(sem, &value), 0);
        EXPECT_EQ(value, 1);
        // A negative initial count is refused, and the create reports that with 0, which is no
        // handle.
        EXPECT_EQ(qorThreadSemCreate(-1), 0);
        EXPECT_EQ(qorThreadGetError(), kThreadErrBadArgument);
    });
}

// ---- exit requests and exit ----

TEST_F(ThreadTables, RequestExitOfSelfAndTwice) {
    harness.runMain([] {
        // A thread cannot request its own exit; qorThreadExit is the way for a thread to end
        // itself.
        EXPECT_EQ(qorThreadRequestExit(qorThreadGetCurrent()), 1);
        EXPECT_EQ(qorThreadGetError(), kThreadErrBadArgument);
        int32_t sem = qorThreadSemCreate(0);
        int32_t h = qorThreadCreate(waitOnSemaphore, handleArg(sem), nullptr, 0, 0);
        // The request is noted and the call returns without waiting for the thread to end. The
        // mark stays set, which is why the second request gets an error of its own.
        EXPECT_EQ(qorThreadRequestExit(h), 0);
        EXPECT_EQ(qorThreadRequestExit(h), 1);
        EXPECT_EQ(qorThreadGetError(), kThreadErrExitAlreadyRequested);
        qorThreadSemPost(sem);
        int32_t value = 0;
        EXPECT_EQ(qorThreadJoin(h, &value), 0);
        EXPECT_EQ(value, 7) << "it never made a locked call, so its function returned";
    });
}

struct ExitProbe {
    // Goes up once for each loop round that ends with requested set. The test sets that flag after
    // qorThreadRequestExit has returned, so the count shows a thread running on with a request
    // pending.
    std::atomic<int> unlockedCallsAfterRequest{0};
    std::atomic<bool> requested{false};
    // Stays false if the thread ends inside the locked call, because the store comes after it.
    std::atomic<bool> pastLockedCall{false};
};

int32_t loopUntilLockedCall(void *arg) {
    auto *p = static_cast<ExitProbe *>(arg);
    while (p->unlockedCallsAfterRequest.load() < 50) {
        // Enter and leave without the lock flag. A pending exit request is not acted on here, so
        // the loop reaches its 50 rounds.
        qorDeviceApiEnter(0, nullptr);
        qorDeviceApiLeave(0);
        if (p->requested.load())
            p->unlockedCallsAfterRequest.fetch_add(1);
    }
    // With a request pending this call does not return: the thread ends in it, and neither the
    // store nor the return of 5 is reached.
    lockedCall([] { return 0; });
    p->pastLockedCall.store(true);
    return 5;
}

TEST_F(ThreadTables, AThreadAskedToExitEndsAtItsNextLockedCallOnly) {
    harness.runMain([] {
        ExitProbe probe;
        int32_t h = qorThreadCreate(loopUntilLockedCall, &probe, nullptr, 0, 0);
        EXPECT_EQ(qorThreadRequestExit(h), 0);
        probe.requested.store(true);
        int32_t value = -1;
        EXPECT_EQ(qorThreadJoin(h, &value), 0);
        EXPECT_GE(probe.unlockedCallsAfterRequest.load(), 50) << "calls without the lock flag go on";
        EXPECT_FALSE(probe.pastLockedCall.load());
        // A thread ended by a request gives 0, not the 5 its function would have returned.
        EXPECT_EQ(value, 0);
    });
}

struct ExitOrder {
    std::atomic<bool> fnReturned{false};
    // The three flags set by the exit function start at the value that fails the test, so an exit
    // function that did not run cannot pass.
    std::atomic<bool> exitFnSawFnReturned{false};
    std::atomic<bool> exitFnSawEnded{true};
    std::atomic<bool> exitFnOnThread{false};
    std::atomic<int> exitFnCalls{0};
    std::atomic<std::thread::id> fnThread{};
};
// Lets the lambdas, which have no captures, reach the test's struct while both user pointers stay
// null, as the exit function checks.
ExitOrder *gExitOrder = nullptr;

TEST_F(ThreadTables, TheExitFunctionRunsOnTheThreadBeforeItIsMarkedEnded) {
    ExitOrder order;
    gExitOrder = &order;
    harness.runMain([] {
        int32_t h = qorThreadCreate(
            [](void *) -> int32_t {
                gExitOrder->fnThread.store(std::this_thread::get_id());
                gExitOrder->fnReturned.store(true);
                return 3;
            },
            nullptr,
            [](void *sys, void *user) -> int32_t {
                gExitOrder->exitFnCalls.fetch_add(1);
                gExitOrder->exitFnSawFnReturned.store(gExitOrder->fnReturned.load() && sys == nullptr &&
                                                      user == nullptr);
                // The flag must still be clear here. Once ended is set another thread may detach
                // this one and have its record cleaned up, so the exit function has to be done by
                // then.
                gExitOrder->exitFnSawEnded.store(threadGetCurrentRecord()->ended.load() != 0);
                gExitOrder->exitFnOnThread.store(gExitOrder->fnThread.load() == std::this_thread::get_id());
                return 0;
            },
            0, 0);
        int32_t value = 0;
        qorThreadJoin(h, &value);
        // The thread function's 3 is kept; the 0 returned by the exit function does not replace
        // it.
        EXPECT_EQ(value, 3);
    });
    EXPECT_EQ(order.exitFnCalls.load(), 1);
    EXPECT_TRUE(order.exitFnSawFnReturned.load());
    EXPECT_FALSE(order.exitFnSawEnded.load());
    EXPECT_TRUE(order.exitFnOnThread.load());
}

TEST_F(ThreadTables, ThreadExitEndsOnlyTheCallingThreadWithItsValue) {
    harness.runMain([] {
        std::atomic<bool> after{false};
        int32_t h = qorThreadCreate(
            [](void *arg) -> int32_t {
                // Does not return. The store after it is there to show up in `after` if it did.
                qorThreadExit(11);
                static_cast<std::atomic<bool> *>(arg)->store(true);
                return 1;
            },
            &after, nullptr, 0, 0);
        int32_t value = 0;
        EXPECT_EQ(qorThreadJoin(h, &value), 0);
        EXPECT_EQ(value, 11);
        EXPECT_FALSE(after.load());
    });
    // The body on the main thread ran to its normal end, so the exit stayed with the calling
    // thread.
    EXPECT_FALSE(harness.mainUnwound());
}

TEST_F(ThreadTables, ThreadExitOnTheMainThreadUnwindsToTheLoader) {
    // Declared outside the body because the exit leaves that lambda for good, and the flag is read
    // once runMain has returned.
    std::atomic<bool> after{false};
    harness.runMain([&] {
        qorThreadExit(0);
        after.store(true);
    });
    EXPECT_TRUE(harness.mainUnwound());
    EXPECT_FALSE(after.load());
}

TEST_F(ThreadTables, ThreadsTheRuntimeDoesNotKnowGetNoHandleAndCannotExit) {
    harness.runMain([] {
        std::thread frontEnd([] {
            EXPECT_EQ(qorThreadGetCurrent(), 0);
            qorThreadExit(3); // refused: returns
            // Reached because the exit was refused: with no record there is no runtime thread to
            // end.
            EXPECT_EQ(threadGetCurrentRecord(), nullptr);
        });
        frontEnd.join();
        // The main thread holds slot 0, so its handle is the base itself.
        EXPECT_EQ(qorThreadGetCurrent(), kThreadHandleBase);
    });
}

// ---- thread-local storage ----

TEST_F(ThreadTables, TlsSlotsArePerThreadAndNeverReused) {
    harness.runMain([] {
        int32_t a = threadTlsAlloc();
        int32_t b = threadTlsAlloc();
        EXPECT_NE(a, b);
        threadTlsFree(a);
        // A freed index is not handed out again, so a value that some thread still keeps under it
        // cannot turn up under a new owner.
        int32_t c = threadTlsAlloc();
        EXPECT_NE(c, a);
        EXPECT_NE(c, b);
        EXPECT_EQ(threadTlsGetValue(b), nullptr) << "never set";
        int x = 0, y = 0;
        threadTlsSetValue(b, &x);
        // Starts non-null, so the null checked after the join proves that the thread did its
        // lookup.
        std::atomic<void *> seen{&y};
        std::pair<int32_t, std::atomic<void *> *> args(b, &seen);
        int32_t h = qorThreadCreate(
            [](void *arg) -> int32_t {
                auto *pair = static_cast<std::pair<int32_t, std::atomic<void *> *> *>(arg);
                pair->second->store(threadTlsGetValue(pair->first));
                // Static, so the stored address stays valid after the function returns. Storing it
                // under the same index must not disturb the main thread's &x.
                static int mine = 0;
                threadTlsSetValue(pair->first, &mine);
                return 0;
            },
            &args, nullptr, 0, 0);
        qorThreadJoin(h, nullptr);
        EXPECT_EQ(seen.load(), nullptr) << "another thread's map is its own";
        EXPECT_EQ(threadTlsGetValue(b), &x);
        threadTlsFree(b);
        EXPECT_EQ(threadTlsGetValue(b), nullptr);
        // Setting a value past the counter has to move the counter beyond it. With the counter at
        // 4, far is 14 and the next alloc must give at least 15.
        int32_t far = threadTlsCounter() + 10;
        threadTlsSetValue(far, &x);
        EXPECT_GT(threadTlsAlloc(), far) << "an index used beyond the counter is never handed out";
    });
}

// ---- callbacks enqueued for a thread ----

struct EnqueueProbe {
    std::atomic<int> runs{0};
    std::atomic<std::thread::id> ranOn{};
    std::atomic<bool> stop{false};
    std::atomic<std::thread::id> target{};
};
// The thread function has no captures and finds the probe through this pointer, which is set
// before the harness starts.
EnqueueProbe *gEnqueue = nullptr;

TEST_F(ThreadTables, AnEnqueuedCallbackRunsOnceInTheTargetsYield) {
    EnqueueProbe probe;
    gEnqueue = &probe;
    harness.runMain([] {
        int32_t h = qorThreadCreate(
            [](void *) -> int32_t {
                gEnqueue->target.store(std::this_thread::get_id());
                // The callback runs inside the target's own yield, so the thread has to keep
                // yielding until the test has seen it run.
                while (!gEnqueue->stop.load())
                    lockedCall([] { return qorDeviceYield(20); });
                return 0;
            },
            nullptr, nullptr, 0, 0);
        // The handle is good here, so the refusal is for the null callback.
        EXPECT_EQ(qorThreadEnqueueCallback(h, nullptr, nullptr), 1);
        EXPECT_EQ(qorThreadGetError(), kThreadErrBadArgument);
        EXPECT_EQ(qorThreadEnqueueCallback(
                      h,
                      [](void *, void *user) -> int32_t {
                          gEnqueue->runs.fetch_add(1);
                          gEnqueue->ranOn.store(std::this_thread::get_id());
                          EXPECT_EQ(user, gEnqueue);
                          return 0;
                      },
                      gEnqueue),
                  0);
        EXPECT_TRUE(waitUntil([] { return gEnqueue->runs.load() == 1; }));
        // An entry that stayed in the queue would run again in one of these yields and take runs
        // above 1.
        std::this_thread::sleep_for(std::chrono::milliseconds(60)); // several more yields
        gEnqueue->stop.store(true);
        qorThreadJoin(h, nullptr);
    });
    EXPECT_EQ(probe.runs.load(), 1);
    // The callback ran on the target thread, not on the main thread that enqueued it.
    EXPECT_EQ(probe.ranOn.load(), probe.target.load());
}

TEST_F(ThreadTables, ThreadsExtensionStartFollowsTheSetting) {
    // Called before runMain, so there is no running thread core for the extension to start on.
    EXPECT_EQ(qorThreadInit(), 1) << "thread core not running";
    harness.runMain([] {
        EXPECT_EQ(qorThreadInit(), 0);
        // The setting changes after a successful start and the next call already fails, so it is
        // looked up on each start and not remembered.
        seam::standin::setSetting("DisableThreads", 1);
        EXPECT_EQ(qorThreadInit(), 1);
    });
}

} // namespace
