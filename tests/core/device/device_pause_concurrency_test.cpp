/*
 * Suspends and resumes the device core from a front-end thread while application threads sleep,
 * block or spin, then checks which callbacks and module hooks ran and what state was left. In most
 * tests the harness main starts threads on Listener records and a std::thread plays the front end.
 * That thread waits until the others are parked before it suspends, and has to let them end, or
 * the main's joins don't return. Results cross between threads through the atomics in Listener and
 * through global counters. The last two tests use no harness and cover a core that stops or is
 * down.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "core/device/device_core.h"
#include "core/device/device_modules.h"
#include "core/device/device_pause.h"
#include "core/device/device_yield.h"
#include "core/threads/thread_core_module.h"
#include "core/threads/thread_parking.h"
#include "core/threads/thread_records.h"
#include "core/threads/thread_semaphores.h"
#include "support/thread_harness.h"

namespace {

// The module hooks take no argument, so their counts have to be global; the Pause constructor sets
// them back to zero before a test.
std::atomic<int> gSuspends{0};
std::atomic<int> gResumes{0};

// One record serves as the thread's argument and as the user pointer of its callbacks, so it must
// stay at its address until the thread has ended. The atomics can't be moved, which is why the
// tests build their vectors at full size instead of growing them.
struct Listener {
    std::atomic<int> paused{0};
    std::atomic<int> resumed{0};
    std::atomic<bool> ready{false};
    std::atomic<bool> stop{false};
    std::atomic<int64_t> progress{0};
    std::atomic<bool> pastWait{false};
    int32_t blockOn = 0; // a semaphore to block in instead of yielding
    // Plain because the creator writes it before it starts the front-end thread, and starting that
    // thread makes the write visible to it.
    int32_t handle = 0;
};

// Counts calls instead of setting a flag, so a pause delivered twice shows up as 2.
int32_t onPause(void *, void *user) {
    static_cast<Listener *>(user)->paused.fetch_add(1);
    return 0;
}

int32_t onResume(void *, void *user) {
    static_cast<Listener *>(user)->resumed.fetch_add(1);
    return 0;
}

// Registers for the calling thread, so it has to run on the thread that is to receive the
// callbacks.
void registerPauseCallbacks(Listener *l) {
    ThreadRecord *self = threadGetCurrentRecord();
    seam::callbackRegisterForThread(kDeviceCore, kDeviceCallbackIdCount, kDeviceCallbackPause, onPause, l, false, self);
    seam::callbackRegisterForThread(kDeviceCore, kDeviceCallbackIdCount, kDeviceCallbackResume, onResume, l, false,
                                    self);
}

// An application thread that sleeps in yields without limit and listens for pause and resume.
int32_t listenerMain(void *arg) {
    auto *l = static_cast<Listener *>(arg);
    registerPauseCallbacks(l);
    // Raised after the registration: a front end that has seen it can suspend without missing a
    // callback.
    l->ready.store(true);
    if (l->blockOn != 0) {
        qorThreadSemWait(l->blockOn, kSemaphoreWaitForever);
        // Set once the wait has returned, so it stays false while the thread is held inside the
        // semaphore call, even after a post.
        l->pastWait.store(true);
    }
    while (!l->stop.load()) {
        lockedCall([] {
            qorDeviceYieldUntilEvent(0);
            return 0;
        });
        // Counts finished yields; a number that stands still shows that the thread is not getting
        // out of its sleep.
        l->progress.fetch_add(1);
    }
    return 0;
}

// The loop makes no core call, so this thread gives the core no point at which to park it. It
// registers no callbacks and ends when stop is set.
int32_t spinnerMain(void *arg) {
    auto *l = static_cast<Listener *>(arg);
    l->ready.store(true);
    while (!l->stop.load())
        l->progress.fetch_add(1);
    return 0;
}

// ready is raised before the first sleep, so parked is needed too as proof that the thread has
// gone to sleep. A handle without a record counts as not ready.
bool parkedAndReady(Listener &l) {
    ThreadRecord *r = threadRecordFromHandle(l.handle);
    return l.ready.load() && r != nullptr && r->parked.load() != 0;
}

// A wake that lands before a thread's next full yield is lost by design, so the wake is repeated until
// every listener has ended.
void stopAll(std::vector<Listener> &ls) {
    // The stop flags go up before the first wake; a listener woken earlier would read false and go
    // back to sleep.
    for (Listener &l : ls)
        l.stop.store(true);
    waitUntil([&] {
        threadWakeThreads(kWakeAllThreads);
        for (Listener &l : ls) {
            // The main joins these threads at the same time, so a record that is gone is taken as
            // ended.
            ThreadRecord *r = threadRecordFromHandle(l.handle);
            if (r != nullptr && r->ended.load() == 0)
                return false;
        }
        return true;
    });
}

void countSuspend() { gSuspends.fetch_add(1); }
void countResume() { gResumes.fetch_add(1); }

bool glAsksForCallbacks() { return true; }

// A sound module that counts its pause and resume, and a GL module whose application asks for the pause callbacks.
const DeviceModuleOps kCountingSound{.suspend = countSuspend, .resume = countResume};
const DeviceModuleOps kAskingGL{.suspendsWithApp = glAsksForCallbacks};
// Both modules are listed, but the fixture marks just the sound module as running; the GL test
// sets the GL bit itself.
const DeviceModule kPauseRows[] = {
    {kModuleSound, "DisableSound", nullptr, nullptr, false, &kCountingSound, 0, 1},
    {kModuleGL, "DisableGL", nullptr, nullptr, false, &kAskingGL, 0, 0},
};

// Puts the counting modules in place of the core's table for the length of a test. The harness is
// a member, so it is built before the constructor body and destroyed after the destructor body,
// and the module changes fall within its lifetime.
class Pause : public ::testing::Test {
protected:
    Pause() {
        gSuspends = 0;
        gResumes = 0;
        deviceModulesInjectTable(kPauseRows, 2);
        deviceCoreState().runningModules.fetch_or(kModuleSound);
    }
    ~Pause() override {
        // The running bit goes before the table does, so no running module is left without its
        // row. The mask clears that one bit and keeps the others.
        deviceCoreState().runningModules.fetch_and(~uint32_t{kModuleSound});
        deviceModulesInjectTable(nullptr, 0);
    }

    // Runs the front end's part on a thread of its own while the main waits for the listeners, parked in
    // its joins.
    void run(std::vector<Listener> &ls, const std::function<void()> &frontEnd, bool spinnerLast = false) {
        // frontEnd must end the threads itself, normally through stopAll. With spinnerLast and two
        // records, index 1 gets spinnerMain and index 0 stays a listener.
        harness.runMain([&] {
            for (size_t i = 0; i < ls.size(); ++i) {
                bool spin = spinnerLast && i + 1 == ls.size();
                ls[i].handle = qorThreadCreate(spin ? spinnerMain : listenerMain, &ls[i], nullptr, 0, 0);
            }
            std::thread fe(frontEnd);
            // These joins are waits the core knows of, so the main counts as parked during a
            // suspend. std::thread::join is a plain host wait, hence fe.join comes after them.
            for (Listener &l : ls)
                qorThreadJoin(l.handle, nullptr);
            fe.join();
        });
    }

    ThreadHarness harness;
};

TEST_F(Pause, SuspendWhileTwoThreadsSleepWithoutLimit) {
    std::vector<Listener> ls(2);
    run(ls, [&] {
        ASSERT_TRUE(waitUntil([&] { return parkedAndReady(ls[0]) && parkedAndReady(ls[1]); }));
        // With true the call returns after the acknowledgement, so the counters below can be read
        // at once without polling.
        EXPECT_TRUE(deviceSuspend(true));
        EXPECT_EQ(gSuspends.load(), 1) << "the last pauser stopped the world and acknowledged";
        for (Listener &l : ls) {
            EXPECT_EQ(l.paused.load(), 1);
            EXPECT_EQ(l.resumed.load(), 0);
        }
        EXPECT_EQ(deviceCoreState().applicationState.load(), kAppStatePaused);
        // Two readings 30 ms apart must agree: a listener that still ran during the pause would
        // have a chance to finish a yield and raise its count.
        int64_t p0 = ls[0].progress.load(), p1 = ls[1].progress.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(ls[0].progress.load(), p0);
        EXPECT_EQ(ls[1].progress.load(), p1);
        EXPECT_TRUE(deviceResume(true));
        // The resume callbacks run on the listeners' own threads and may come after deviceResume
        // has returned, so they are polled for.
        for (Listener &l : ls)
            EXPECT_TRUE(waitUntil([&] { return l.resumed.load() == 1; }));
        EXPECT_TRUE(waitUntil([] { return deviceCoreState().applicationState.load() == kAppStateRunning; }));
        EXPECT_EQ(gResumes.load(), 1);
        // Reading the paused mark also clears it: the first call after the pause gives 1, the
        // second 0.
        EXPECT_EQ(qorDeviceCheckPaused(), 1);
        EXPECT_EQ(qorDeviceCheckPaused(), 0);
        stopAll(ls);
    });
}

// A thread stuck in a semaphore can't run its pause callback, so the suspend has to complete
// without it. The post made during the pause ends the wait, yet the thread may not go on until the
// resume.
TEST_F(Pause, AListenerBlockedInASemaphoreWaitCountsAsPaused) {
    std::vector<Listener> ls(2);
    Listener &blocked = ls[1];
    // The semaphore exists before the thread starts: made on the loader thread in run's first step.
    std::atomic<int32_t> sem{0};
    harness.runMain([&] {
        sem.store(qorThreadSemCreate(0));
        // Set before the thread is created, since listenerMain reads it once and it is not atomic.
        blocked.blockOn = sem.load();
        for (Listener &l : ls)
            l.handle = qorThreadCreate(listenerMain, &l, nullptr, 0, 0);
        std::thread fe([&] {
            ASSERT_TRUE(waitUntil([&] {
                ThreadRecord *r = threadRecordFromHandle(blocked.handle);
                // ready comes before the wait, so blockedInWait is checked as well to be sure that
                // the thread is inside the semaphore.
                return parkedAndReady(ls[0]) && blocked.ready.load() && r->blockedInWait.load() != 0;
            }));
            EXPECT_TRUE(deviceSuspend(true));
            EXPECT_EQ(gSuspends.load(), 1) << "the yielding listener was the last to pause";
            qorThreadSemPost(sem.load());
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            EXPECT_FALSE(blocked.pastWait.load()) << "its wait ended during the pause: it parks";
            EXPECT_TRUE(deviceResume(true));
            EXPECT_TRUE(waitUntil([&] { return blocked.pastWait.load(); }));
            EXPECT_EQ(ls[0].paused.load(), 1);
            // It was counted as paused while blocked, so its own pause callback did not run.
            EXPECT_EQ(blocked.paused.load(), 0);
            stopAll(ls);
        });
        for (Listener &l : ls)
            qorThreadJoin(l.handle, nullptr);
        fe.join();
    });
}

// The spinner can't be parked, so stopping the world runs into the 60 ms limit. The suspend must
// still succeed, and the listener must still get its pause and its resume.
TEST_F(Pause, AThreadThatNeverReachesASafePointMakesTheStopTimeOut) {
    deviceSetStopTimeoutMs(60);
    std::vector<Listener> ls(2); // the second spins
    run(
        ls,
        [&] {
            ASSERT_TRUE(waitUntil([&] { return parkedAndReady(ls[0]) && ls[1].ready.load(); }));
            EXPECT_TRUE(deviceSuspend(true));
            EXPECT_EQ(gSuspends.load(), 1) << "the pause went ahead after the stop's time-out";
            EXPECT_EQ(ls[0].paused.load(), 1);
            EXPECT_TRUE(deviceResume(true));
            EXPECT_TRUE(waitUntil([&] { return ls[0].resumed.load() == 1; }));
            stopAll(ls);
        },
        true);
}

// Here the main is the listener, so the test calls runMain directly. The quit has to bring it out
// of the pause by itself: its resume callback runs without a deviceResume call.
TEST_F(Pause, AQuitDuringAPauseEndsTheApplicationInTheQuittingState) {
    Listener l;
    std::atomic<int32_t> stateAtEnd{0};
    harness.runMain([&] {
        registerPauseCallbacks(&l);
        l.handle = qorThreadGetCurrent();
        l.ready.store(true);
        std::thread fe([&] {
            ASSERT_TRUE(waitUntil([&] { return parkedAndReady(l); }));
            EXPECT_TRUE(deviceSuspend(true));
            EXPECT_EQ(l.paused.load(), 1);
            qorDeviceRequestQuit(); // from the front end's thread
            EXPECT_TRUE(waitUntil([&] { return l.resumed.load() == 1; }));
            // A pause requested after the quit is not honoured.
            EXPECT_TRUE(deviceSuspend(false));
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            EXPECT_TRUE(deviceResume(false));
        });
        while (qorDeviceCheckQuitRequest() == 0)
            lockedCall([] {
                qorDeviceYieldUntilEvent(0);
                return 0;
            });
        // Five yields of 10 ms, about 50 ms, outlast the front end's 30 ms sleep, so the main
        // keeps giving the late suspend a chance to take effect, which it must not.
        for (int i = 0; i < 5; ++i)
            lockedCall([] { return qorDeviceYield(10); });
        fe.join();
        // Read while the main still runs and checked after it has returned.
        stateAtEnd.store(deviceCoreState().applicationState.load());
    });
    EXPECT_EQ(stateAtEnd.load(), kAppStateQuitting);
    EXPECT_EQ(l.paused.load(), 1);
    EXPECT_EQ(l.resumed.load(), 1);
    EXPECT_EQ(gResumes.load(), 0) << "media are not resumed for an application that quits";
}

TEST_F(Pause, NestedAndRepeatedSuspendAndResume) {
    constexpr int kCycles = 10;
    std::vector<Listener> ls(2);
    run(ls, [&] {
        ASSERT_TRUE(waitUntil([&] { return parkedAndReady(ls[0]) && parkedAndReady(ls[1]); }));
        EXPECT_FALSE(deviceResume(true)) << "nothing to resume";
        for (int i = 0; i < kCycles; ++i) {
            EXPECT_TRUE(deviceSuspend(true));
            EXPECT_FALSE(deviceSuspend(true)) << "a suspend is active already";
            EXPECT_TRUE(deviceResume(true));
            EXPECT_FALSE(deviceResume(true));
            // The next cycle starts once both listeners have had this resume and sleep again; in
            // the first cycle, i = 0, resumed must be 1. A suspend sent earlier could overlap the
            // resume before it.
            for (Listener &l : ls)
                EXPECT_TRUE(waitUntil([&] { return l.resumed.load() == i + 1 && parkedAndReady(l); }));
        }
        for (Listener &l : ls)
            EXPECT_EQ(l.paused.load(), kCycles);
        EXPECT_EQ(gSuspends.load(), kCycles);
        EXPECT_EQ(gResumes.load(), kCycles);
        stopAll(ls);
    });
}

std::mutex gOrderMutex;
std::vector<int> gOrder; // guarded by gOrderMutex

// The user pointer carries a small number, not an address, so it is cast back and not
// dereferenced.
int32_t recordOrder(void *, void *user) {
    std::lock_guard<std::mutex> g(gOrderMutex);
    gOrder.push_back(static_cast<int>(reinterpret_cast<intptr_t>(user)));
    return 0;
}

// Expects core pause, GL suspend, GL resume, core resume: the GL pair lies inside the core pair.
TEST_F(Pause, GLCallbacksFrameThePauseWhenTheGLModuleAsksForThem) {
    {
        std::lock_guard<std::mutex> g(gOrderMutex);
        gOrder.clear();
    }
    deviceCoreState().runningModules.fetch_or(kModuleGL);
    Listener l;
    harness.runMain([&] {
        ThreadRecord *self = threadGetCurrentRecord();
        const struct {
            int32_t device, id;
            intptr_t tag;
        } keys[] = {{kDeviceCore, kDeviceCallbackPause, 1},
                    {kDeviceGL, kGLCallbackSuspend, 2},
                    {kDeviceGL, kGLCallbackResume, 3},
                    {kDeviceCore, kDeviceCallbackResume, 4}};
        for (const auto &k : keys)
            seam::callbackRegisterForThread(k.device, kDeviceCallbackIdCount, k.id, recordOrder,
                                            reinterpret_cast<void *>(k.tag), false, self);
        l.handle = qorThreadGetCurrent();
        l.ready.store(true);
        std::thread fe([&] {
            ASSERT_TRUE(waitUntil([&] { return parkedAndReady(l); }));
            EXPECT_TRUE(deviceSuspend(true));
            EXPECT_TRUE(deviceResume(true));
            l.stop.store(true);
            // The main doesn't end after its loop, so its ended mark is no help here. progress
            // serves as the sign that it has left the loop, and the wake is repeated until then.
            waitUntil([&] {
                threadWakeThreads(kWakeAllThreads);
                return l.progress.load() > 0;
            });
        });
        while (!l.stop.load())
            lockedCall([] {
                qorDeviceYieldUntilEvent(0);
                return 0;
            });
        l.progress.store(1);
        fe.join();
    });
    // The fixture's destructor clears just the sound bit, so this one must be cleared here.
    deviceCoreState().runningModules.fetch_and(~uint32_t{kModuleGL});
    std::lock_guard<std::mutex> g(gOrderMutex);
    EXPECT_EQ(gOrder, (std::vector<int>{1, 2, 3, 4}));
}

int32_t noFrontEnd() { return 0; }

// The front end suspends from its own thread while the application ends: the core's stop must let the waiting
// suspend go and close the semaphores only after it has finished with them.
TEST(PauseStop, ASuspendWaitingForItsAcknowledgementIsLetGoWhenTheCoreStops) {
    // No application thread is there to acknowledge, so the suspend stays waiting until the stop.
    // Repeating it gives the two threads different timings.
    for (int round = 0; round < 20; ++round) {
        deviceCoreClaimState();
        deviceCoreSetFrontEndStart(noFrontEnd);
        ASSERT_EQ(deviceCoreStart(), 0);
        std::atomic<bool> accepted{false};
        std::thread frontEnd([&] { accepted.store(deviceSuspend(true)); });
        // Makes sure that the request was taken before the core stops; otherwise the suspend could
        // be refused and accepted would stay false.
        ASSERT_TRUE(waitUntil([] { return deviceCoreState().suspendRequestActive.load() != 0; }));
        deviceCoreStop();
        frontEnd.join();
        EXPECT_TRUE(accepted.load());
        EXPECT_EQ(deviceCoreState().pauseSemaphoreA, nullptr);
        EXPECT_FALSE(deviceSuspend(true)) << "nothing is left to suspend once the core is down";
    }
    deviceCoreSetFrontEndStart(nullptr);
}

TEST(PauseDown, SuspendAndResumeAreRefusedWhileTheDeviceCoreIsDown) {
    EXPECT_FALSE(deviceSuspend(false));
    EXPECT_FALSE(deviceResume(false));
}

} // namespace
