/*
 * Puts the pause handshake and the thread pool under load. Four workers pick random yields, waits,
 * locks, posts and callbacks, while a front-end thread suspends, resumes, wakes and at one point
 * quits. The invariants are that a worker gets as many resumes as pauses, that a handshake call
 * returns within its bound, and that the state stays at quitting after the quit. A seed repeats
 * the choices but not the thread timing. The last two tests create, join and detach threads in
 * bulk.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "core/device/device_core.h"
#include "core/device/device_pause.h"
#include "core/device/device_yield.h"
#include "core/threads/thread_locks.h"
#include "core/threads/thread_parking.h"
#include "core/threads/thread_records.h"
#include "core/threads/thread_semaphores.h"
#include "support/thread_harness.h"

namespace {

constexpr int kWorkers = 4;
constexpr int kRounds = 200;
// Rounds 0 to 159 pause and resume freely; rounds 161 to 199 check that the quitting state holds.
constexpr int kQuitRound = 160;
// One second of slack on top of the handshake's own time-out, so a slow machine passes but a call
// that hangs does not.
constexpr int64_t kHandshakeBoundMs = kHandshakeTimeoutMs + 1000;

struct Shared;

struct Worker {
    Shared *shared = nullptr;
    int index = 0;
    std::atomic<int32_t> handle{0}; // written by the creator while other workers enqueue to it
    std::atomic<int> paused{0};
    std::atomic<int> resumed{0};
    std::atomic<int> callbacksRun{0};
};

// The plain fields are filled in before the first worker starts and are not written again while
// workers run. It lives on the test's stack, so the workers must be joined before the test
// returns.
struct Shared {
    unsigned seed = 0;
    int32_t sem = 0;
    int32_t lock = 0;
    std::atomic<bool> stop{false};
    Worker workers[kWorkers];
};

int32_t onPause(void *, void *user) {
    static_cast<Worker *>(user)->paused.fetch_add(1);
    return 0;
}
int32_t onResume(void *, void *user) {
    static_cast<Worker *>(user)->resumed.fetch_add(1);
    return 0;
}
int32_t onEnqueued(void *, void *user) {
    static_cast<Worker *>(user)->callbacksRun.fetch_add(1);
    return 0;
}

// The waits here are short and limited, so a worker comes back to the stop flag soon, apart from
// the time it is held in a pause.
int32_t workerMain(void *arg) {
    auto *w = static_cast<Worker *>(arg);
    Shared *s = w->shared;
    ThreadRecord *self = threadGetCurrentRecord();
    seam::callbackRegisterForThread(kDeviceCore, kDeviceCallbackIdCount, kDeviceCallbackPause, onPause, w, false, self);
    seam::callbackRegisterForThread(kDeviceCore, kDeviceCallbackIdCount, kDeviceCallbackResume, onResume, w, false,
                                    self);
    // Gives the workers of a run different sequences: seed 1 yields 7919 to 7922 for indexes 0 to
    // 3.
    std::mt19937 rng(s->seed * 7919u + static_cast<unsigned>(w->index));
    while (!s->stop.load()) {
        switch (rng() % 7) {
        case 0: {
            int32_t ms = static_cast<int32_t>(rng() % 4);
            lockedCall([ms] { return qorDeviceYield(ms); });
            break;
        }
        case 1: {
            // One is added because 0 would mean a sleep without limit; the range is 1 to 5.
            int32_t ms = 1 + static_cast<int32_t>(rng() % 5);
            lockedCall([ms] {
                qorDeviceYieldUntilEvent(ms);
                return 0;
            });
            break;
        }
        case 2:
            qorThreadSemWait(s->sem, 2);
            break;
        case 3:
            // A time-out leaves the lock with another thread, so it is released only after a
            // successful acquire.
            if (qorThreadLockAcquire(s->lock, 2) == 0)
                qorThreadLockRelease(s->lock);
            break;
        case 4: {
            // The target may be the worker itself, or one whose handle is still 0 because the
            // creator has not stored it yet, so the result is not checked.
            Worker &target = s->workers[rng() % kWorkers];
            qorThreadEnqueueCallback(target.handle.load(), onEnqueued, &target);
            break;
        }
        case 5:
            lockedCall([] {
                qorDeviceInterruptYield();
                return 0;
            });
            break;
        default:
            qorThreadSemPost(s->sem);
            break;
        }
    }
    return 0;
}

int totalPauses(Shared &s) {
    int n = 0;
    for (Worker &w : s.workers)
        n += w.paused.load();
    return n;
}

// Compares worker by worker, so one's missing resume can't be hidden by another's extra one. It is
// false in the middle of a pause, for example at 3 pauses and 2 resumes, so the front end polls
// it.
bool allBalanced(Shared &s) {
    for (Worker &w : s.workers)
        if (w.paused.load() != w.resumed.load())
            return false;
    return true;
}

// Uses the steady clock, which a change of the system time doesn't move. Parts of a millisecond
// are dropped, so 1.9 ms counts as 1.
int64_t timedMs(const std::function<void()> &f) {
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

class PauseStress : public ::testing::TestWithParam<unsigned> {
protected:
    ThreadHarness harness;
};

TEST_P(PauseStress, InterleavedSuspendResumeQuitAndPostsKeepTheInvariants) {
    Shared s;
    s.seed = GetParam();
    harness.runMain([&] {
        s.sem = qorThreadSemCreate(0);
        s.lock = qorThreadLockCreate();
        // All workers get their fields before any thread starts, because a running worker may pick
        // any other as its target.
        for (int i = 0; i < kWorkers; ++i) {
            s.workers[i].shared = &s;
            s.workers[i].index = i;
        }
        for (Worker &w : s.workers)
            w.handle.store(qorThreadCreate(workerMain, &w, nullptr, 0, 0));

        std::thread frontEnd([&] {
            std::mt19937 rng(s.seed);
            bool suspended = false;
            bool quit = false;
            for (int round = 0; round < kRounds; ++round) {
                int32_t state = deviceCoreState().applicationState.load();
                EXPECT_TRUE(state == kAppStatePaused || state == kAppStateQuitting || state == kAppStateRunning)
                    << state;
                if (quit) {
                    EXPECT_EQ(state, kAppStateQuitting) << "round " << round;
                }
                if (round == kQuitRound) {
                    qorDeviceRequestQuit();
                    quit = true;
                    suspended = false; // a quit releases a suspended application
                    // Called whether or not a suspend was active, so its result is not checked.
                    deviceResume(false);
                    continue;
                }
                switch (rng() % 4) {
                case 0:
                case 1:
                    // After the quit, suspended stays false and quit stays true, so neither branch
                    // is taken and these rounds do nothing.
                    if (!suspended && !quit) {
                        EXPECT_LE(timedMs([] { deviceSuspend(true); }), kHandshakeBoundMs);
                        suspended = true;
                    } else if (suspended) {
                        EXPECT_LE(timedMs([] { deviceResume(true); }), kHandshakeBoundMs);
                        suspended = false;
                    }
                    break;
                case 2:
                    threadWakeThreads(kWakeAllThreads);
                    break;
                default:
                    std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 3));
                    break;
                }
            }
            if (suspended)
                deviceResume(true);
            // Every pause taken so far has been resumed; a pause requested after the quit is not honoured.
            EXPECT_TRUE(waitUntil([&] { return allBalanced(s); }));
            // Taken after the counts balance, so a callback still on its way can't be mistaken for
            // a pause caused by the late suspend.
            int before = totalPauses(s);
            EXPECT_TRUE(deviceSuspend(false));
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            EXPECT_TRUE(deviceResume(false));
            EXPECT_EQ(totalPauses(s), before);
            s.stop.store(true);
            // The flag is raised first and the wake repeated, as one wake may come before a
            // worker's next sleep and be lost.
            waitUntil([&] {
                threadWakeThreads(kWakeAllThreads);
                for (Worker &w : s.workers) {
                    ThreadRecord *r = threadRecordFromHandle(w.handle.load());
                    if (r != nullptr && r->ended.load() == 0)
                        return false;
                }
                return true;
            });
        });
        for (Worker &w : s.workers)
            qorThreadJoin(w.handle.load(), nullptr);
        frontEnd.join();
    });
    for (Worker &w : s.workers)
        EXPECT_EQ(w.paused.load(), w.resumed.load()) << "worker " << w.index;
    // With no pause at all, the balance checks would pass without having tested anything.
    EXPECT_GT(totalPauses(s), 0) << "the schedule paused at least once";
}

INSTANTIATE_TEST_SUITE_P(Seeds, PauseStress, ::testing::Values(1u, 2u, 3u, 4u));

// The loop number travels as the thread's argument and comes back as its exit value, so a mixed-up
// thread or result shows. value starts at -1, which no thread returns. At the end the count must
// be 1, the main alone.
TEST(ThreadStress, TenThousandCreateJoinCycles) {
    ThreadHarness harness;
    harness.runMain([] {
        for (int i = 0; i < 10000; ++i) {
            int32_t h = qorThreadCreate(
                [](void *arg) -> int32_t { return static_cast<int32_t>(reinterpret_cast<intptr_t>(arg)); },
                reinterpret_cast<void *>(static_cast<intptr_t>(i)), nullptr, 0, 0);
            ASSERT_NE(h, 0) << "cycle " << i;
            int32_t value = -1;
            ASSERT_EQ(qorThreadJoin(h, &value), 0);
            ASSERT_EQ(value, i);
        }
        EXPECT_EQ(qorThreadGetCount(), 1);
    });
}

// Four creators make 200 threads each, 800 in all, detaching the even ones and joining the odd
// ones, so both ways of giving a thread back run side by side. A creator returns 1 at its first
// failure.
TEST(ThreadStress, CreatorsOnSeveralThreadsShareThePoolSafely) {
    ThreadHarness harness;
    harness.runMain([] {
        auto creator = [](void *) -> int32_t {
            for (int i = 0; i < 200; ++i) {
                int32_t h = qorThreadCreate([](void *) -> int32_t { return 1; }, nullptr, nullptr, 0, 0);
                if (h == 0)
                    return 1;
                if (i % 2 == 0)
                    qorThreadDetach(h);
                else if (qorThreadJoin(h, nullptr) != 0)
                    return 1;
            }
            return 0;
        };
        int32_t handles[4];
        for (int32_t &h : handles)
            h = qorThreadCreate(creator, nullptr, nullptr, 0, 0);
        for (int32_t h : handles) {
            // Starts at -1, so a join that brings no result fails the check as well.
            int32_t failed = -1;
            qorThreadJoin(h, &failed);
            EXPECT_EQ(failed, 0);
        }
    });
}

} // namespace
