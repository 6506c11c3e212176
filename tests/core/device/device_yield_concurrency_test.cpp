/*
 * Runs the yield, quit and exit calls on harness threads and checks what ends a wait, which thread
 * runs a queued callback and how an exit unwinds. A test body runs as the main thread inside
 * harness.runMain, and extra threads come from qorThreadCreate, or from std::thread where the
 * runtime must not know them. Most yields go through lockedCall, and a callback queued earlier
 * runs inside such a yield on the thread it was queued for. Results come back through atomics,
 * since the callbacks are plain functions without captures.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "bridge/shim_classes.h"
#include "core/device/device_core.h"
#include "core/device/device_pause.h"
#include "core/device/device_yield.h"
#include "core/threads/thread_core_module.h"
#include "core/threads/thread_parking.h"
#include "core/threads/thread_records.h"
#include "platform/rt/runtime_class.h"
#include "support/thread_harness.h"
#include "support/thread_standins.h"

namespace {

class Yield : public ::testing::Test {
protected:
    ThreadHarness harness;
};

// Counts callback runs over all threads. It outlives a single test, so a test that reads it sets
// it to 0 first.
std::atomic<int> gRuns{0};

int32_t countRun(void *, void *) {
    gRuns.fetch_add(1);
    return 0;
}

// Runs inside the yield it interrupts, so the interrupt comes from the waiting thread itself and
// not from a second one.
int32_t interruptFromCallback(void *, void *) {
    gRuns.fetch_add(1);
    qorDeviceInterruptYield();
    return 0;
}

// Binds the callback to the calling thread's record, so it has to be called on the thread that is
// meant to run the callback.
int32_t registerForSelf(int32_t device, int32_t id, seam::CallbackFn fn) {
    return seam::callbackRegisterForThread(device, kDeviceCallbackIdCount, id, fn, nullptr, false,
                                           threadGetCurrentRecord());
}

TEST_F(Yield, AShortYieldRightAfterAYieldDispatchesWithoutWaiting) {
    gRuns = 0;
    harness.runMain([] {
        // This first yield comes before the callback is queued, so it cannot be the one that
        // counts the run.
        lockedCall([] { return qorDeviceYield(0); });
        qorThreadEnqueueCallback(qorThreadGetCurrent(), countRun, nullptr);
        // The last yield a moment ahead: the next yield of 0 ms is a short one whatever the machine's load.
        int64_t before = seam::timerGetMs() + 5;
        // With the last yield set 5 ms ahead, the elapsed time is negative or tiny. The unchanged
        // value checked below shows that this yield did not count as a full one and yet dispatched
        // the callback.
        deviceCoreState().lastYieldMs.store(before);
        lockedCall([] { return qorDeviceYield(0); });
        EXPECT_EQ(gRuns.load(), 1);
        EXPECT_EQ(deviceCoreState().lastYieldMs.load(), before) << "a short yield is not a full one";
    });
}

TEST_F(Yield, YieldUntilEventEndsWhenAnotherThreadPostsAnEvent) {
    harness.runMain([] {
        std::atomic<bool> returned{false};
        int32_t h = qorThreadCreate(
            [](void *arg) -> int32_t {
                lockedCall([] {
                    qorDeviceYieldUntilEvent(0);
                    return 0;
                });
                static_cast<std::atomic<bool> *>(arg)->store(true);
                return 0;
            },
            &returned, nullptr, 0, 0);
        ThreadRecord *r = threadRecordFromHandle(h);
        // The info block can still be null just after creation, so it is tested before the parked
        // flag. Both together show that the worker is up and has reached its wait.
        ASSERT_TRUE(waitUntil([r] {
            ThreadInfoBlock *info = r->info.load();
            return info != nullptr && r->parked.load() != 0;
        }));
        // Gives a wait that ends by itself time to do so; without the pause the next check could
        // pass too early.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(returned.load());
        // An event for the main thread only: every thread waiting for any event wakes too.
        qorThreadEnqueueCallback(qorThreadGetCurrent(), countRun, nullptr);
        EXPECT_TRUE(waitUntil([&] { return returned.load(); }));
        qorThreadJoin(h, nullptr);
    });
}

TEST_F(Yield, AnInterruptFromTheThreadsOwnCallbackEndsYieldUntilEvent) {
    gRuns = 0;
    harness.runMain([] {
        std::atomic<bool> returned{false};
        // Lives on the main thread's stack and is read by the worker, so the join below has to
        // come before the scope ends.
        struct Args {
            std::atomic<bool> *returned;
            int32_t self = 0;
        } args{&returned};
        int32_t h = qorThreadCreate(
            [](void *arg) -> int32_t {
                auto *a = static_cast<Args *>(arg);
                // Queued before the yield, dispatched in it: without the interrupt the wait has no end.
                qorThreadEnqueueCallback(qorThreadGetCurrent(), interruptFromCallback, nullptr);
                lockedCall([] {
                    qorDeviceYieldUntilEvent(0);
                    return 0;
                });
                a->returned->store(true);
                return 0;
            },
            &args, nullptr, 0, 0);
        EXPECT_TRUE(waitUntil([&] { return returned.load(); }));
        EXPECT_EQ(gRuns.load(), 1);
        qorThreadJoin(h, nullptr);
    });
}

TEST_F(Yield, TheQuitTimePassingQueuesQuitAndSetsTheRequest) {
    gRuns = 0;
    harness.runMain([] {
        registerForSelf(kDeviceCore, kDeviceCallbackQuit, countRun);
        EXPECT_EQ(qorDeviceCheckQuitRequest(), 0);
        // The quit time lies 30 ms ahead and a yield lasts 20 ms, so about two rounds are
        // expected. The cap of 1000 rounds ends the loop if the request is never set.
        deviceSetQuitTime(seam::timerGetMs() + 30);
        deviceArmQuitTime(true);
        int yields = 0;
        while (qorDeviceCheckQuitRequest() == 0 && yields < 1000) {
            lockedCall([] { return qorDeviceYield(20); });
            ++yields;
        }
        EXPECT_EQ(qorDeviceCheckQuitRequest(), 1);
        EXPECT_EQ(deviceQuitTime(), 0) << "the quit time fires once";
        // One more yield dispatches a quit event that may still be queued. It would also run a
        // second one, so a count of exactly 1 shows that the event was queued once.
        lockedCall([] { return qorDeviceYield(20); });
        EXPECT_EQ(gRuns.load(), 1);
        EXPECT_EQ(deviceCoreState().applicationState.load(), kAppStateQuitting);
        EXPECT_EQ(qorDeviceCheckQuitRequest(), 1) << "stays set";
    });
}

TEST_F(Yield, QuitTimesFarAheadDoNotWrap) {
    harness.runMain([] {
        // 2^33 ms does not fit in 32 bits and its low 32 bits are zero. Cut to 32 bits, the
        // distance would read as 0 and the quit would be due at once.
        deviceSetQuitTime(seam::timerGetMs() + (int64_t{1} << 33));
        deviceArmQuitTime(true);
        // A quit time so far off must not shorten the wait, so the 50 ms asked for come back
        // unchanged.
        EXPECT_EQ(deviceQuitTimerLimit(seam::timerGetMs(), 50), 50);
        EXPECT_EQ(qorDeviceCheckQuitRequest(), 0);
    });
}

TEST_F(Yield, ExitOnTheMainThreadReturnsToTheLoaderAndEndsTheOthers) {
    std::atomic<bool> after{false};
    std::atomic<bool> workerStopped{false};
    harness.runMain([&] {
        qorThreadCreate(
            [](void *arg) -> int32_t {
                // The loop has no exit of its own. The worker comes back to a locked call after
                // each short yield, and there the exit of the main thread ends it.
                for (;;)
                    lockedCall([] { return qorDeviceYield(5); });
                static_cast<std::atomic<bool> *>(arg)->store(true);
                return 0;
            },
            &workerStopped, nullptr, 0, 0);
        lockedCall([] {
            // Unwinds the main function from inside the locked call, so the store after it is not
            // reached. The code 3 is read back from the shared state once the harness has
            // returned.
            qorDeviceExit(3);
            return 0;
        });
        after.store(true);
    });
    EXPECT_TRUE(harness.mainUnwound());
    EXPECT_FALSE(after.load());
    EXPECT_FALSE(workerStopped.load()) << "the worker ended at its next locked call";
    EXPECT_EQ(deviceCoreState().exitCode, 3);
}

TEST_F(Yield, ExitOnAnotherThreadEndsOnlyThatThread) {
    harness.runMain([] {
        std::atomic<bool> after{false};
        int32_t h = qorThreadCreate(
            [](void *arg) -> int32_t {
                lockedCall([] {
                    qorDeviceExit(9);
                    return 0;
                });
                static_cast<std::atomic<bool> *>(arg)->store(true);
                return 0;
            },
            &after, nullptr, 0, 0);
        int32_t value = 0;
        // The exit code given on the worker comes out as its join value, 9, while the main thread
        // keeps running and can still make calls.
        EXPECT_EQ(qorThreadJoin(h, &value), 0);
        EXPECT_EQ(value, 9);
        EXPECT_FALSE(after.load());
        EXPECT_EQ(qorThreadGetCurrent(), kThreadHandleBase) << "the main thread goes on";
    });
    EXPECT_FALSE(harness.mainUnwound());
}

// Counts display releases. It is global because the device object is reached through the shim and
// not through the test.
std::atomic<int> gReleases{0};

// A front-end device object that counts the releases of the display.
class CountingDevice final : public rt::RuntimeClass<CountingDevice, IFrontEndDevice> {
public:
    static std::u16string_view runtimeClassName() { return u"tests.CountingDevice"; }
    HRESULT Start() override { return S_OK; }
    HRESULT GetProperty(std::int32_t, IFrontEndDeviceProperty **value) override {
        *value = nullptr;
        return E_FAIL;
    }
    HRESULT GetIntProperty(std::int32_t, std::int32_t *) override { return E_FAIL; }
    HRESULT KeepDisplayOn() override { return S_OK; }
    HRESULT ReleaseDisplay() override {
        gReleases.fetch_add(1);
        return S_OK;
    }
};

// The age of the keep-awake request in seconds, and the number of releases expected after two full
// yields.
struct KeepAwakeCase {
    int64_t secondsSinceRequest;
    int releases;
};

class KeepAwake : public Yield, public ::testing::WithParamInterface<KeepAwakeCase> {};

TEST_P(KeepAwake, AFullYieldReleasesAKeepAwakeRequestOlderThanTenSeconds) {
    const KeepAwakeCase c = GetParam();
    gReleases = 0;
    auto device = rt::ComPtr<CountingDevice>::attach(new CountingDevice());
    ASSERT_TRUE(qor_native::qorDeviceShim::registerObject(device.get()));
    // Moves the clock 100 seconds on. From a clock near 0 the time is then about 100, and a
    // request 12 seconds old is stored as 88 and not as a negative number.
    seam::standin::setClockOffsetMs(100000);
    harness.runMain([c] {
        int64_t nowSeconds = seam::timerGetMs() / 1000;
        deviceCoreState().keepDisplayAwakeSeconds = static_cast<int32_t>(nowSeconds - c.secondsSinceRequest);
        lockedCall([] { return qorDeviceYield(15); });
        // The second yield shows that a release is not repeated: for the 12 second case the count
        // must stay at 1.
        lockedCall([] { return qorDeviceYield(15); });
    });
    // The clock offset and the registered device are global, so both are undone before later tests
    // run. The device is unregistered while the local pointer still holds it.
    seam::standin::setClockOffsetMs(0);
    qor_native::qorDeviceShim::unregisterObject();
    EXPECT_EQ(gReleases.load(), c.releases);
}

// A request exactly 10 seconds old is still kept; the release needs an age past the limit, as with
// 12.
INSTANTIATE_TEST_SUITE_P(Ages, KeepAwake,
                         ::testing::Values(KeepAwakeCase{5, 0}, KeepAwakeCase{10, 0}, KeepAwakeCase{12, 1}));

TEST_F(Yield, AYieldOnAThreadTheRuntimeDoesNotKnowRunsNothing) {
    gRuns = 0;
    harness.runMain([] {
        qorThreadEnqueueCallback(qorThreadGetCurrent(), countRun, nullptr);
        // A plain std::thread has no thread record. Its three yields must neither run the callback
        // queued for the main thread nor take it away, which the last locked yield proves by
        // running it.
        std::thread frontEnd([] {
            qorDeviceYield(0);
            qorDeviceYield(20);
            qorDeviceYieldUntilEvent(5);
        });
        frontEnd.join();
        EXPECT_EQ(gRuns.load(), 0);
        lockedCall([] { return qorDeviceYield(0); });
        EXPECT_EQ(gRuns.load(), 1);
    });
}

TEST_F(Yield, RequestQuitWakesTheOtherThreads) {
    gRuns = 0;
    harness.runMain([] {
        std::atomic<bool> returned{false};
        int32_t h = qorThreadCreate(
            [](void *arg) -> int32_t {
                // Registered from inside the worker, so the quit event is addressed to the worker
                // and not to the main thread that makes the request.
                registerForSelf(kDeviceCore, kDeviceCallbackQuit, countRun);
                // The wait ends on any event, so the request is tested again after each return.
                while (qorDeviceCheckQuitRequest() == 0)
                    lockedCall([] {
                        qorDeviceYieldUntilEvent(0);
                        return 0;
                    });
                static_cast<std::atomic<bool> *>(arg)->store(true);
                return 0;
            },
            &returned, nullptr, 0, 0);
        ThreadRecord *r = threadRecordFromHandle(h);
        // Parked means that the worker has registered its callback and is waiting. A request made
        // earlier might find nobody registered, and the run count would stay at 0.
        ASSERT_TRUE(waitUntil([r] { return r->parked.load() != 0; }));
        lockedCall([] { return qorDeviceRequestQuit(); });
        EXPECT_TRUE(waitUntil([&] { return returned.load(); }));
        qorThreadJoin(h, nullptr);
        EXPECT_EQ(gRuns.load(), 1);
    });
}

TEST_F(Yield, VolumeKeysQueueOnlyWhenSomethingIsRegistered) {
    harness.runMain([] {
        deviceNotifyVolumeKey(true);
        EXPECT_EQ(seam::standin::queuedEventCount(), 0);
        // Static, so the captureless callback can reach it. The start value -1 differs from any
        // byte and shows that no callback has run yet.
        static std::atomic<int> payload0{-1};
        seam::callbackRegisterForThread(
            kDeviceCore, kDeviceCallbackIdCount, kDeviceCallbackVolumeUp,
            [](void *payload, void *) -> int32_t {
                payload0.store(static_cast<unsigned char *>(payload)[0]);
                return 0;
            },
            nullptr, false, threadGetCurrentRecord());
        // Only the volume-up id has a callback by now, so this call queues nothing while the call
        // with true queues one event.
        deviceNotifyVolumeKey(false);
        EXPECT_EQ(seam::standin::queuedEventCount(), 0);
        deviceNotifyVolumeKey(true);
        EXPECT_EQ(seam::standin::queuedEventCount(), 1);
        lockedCall([] { return qorDeviceYield(0); });
        EXPECT_EQ(payload0.load(), 1);
    });
}

} // namespace

namespace {

TEST_F(Yield, WaitForWaitsTheTimeWithoutRunningEvents) {
    gRuns = 0;
    harness.runMain([] {
        qorThreadEnqueueCallback(qorThreadGetCurrent(), countRun, nullptr);
        // The callback is already queued, so a wait that dispatched events would raise the count.
        // The returned time must be at least the 20 ms asked for.
        EXPECT_GE(deviceWaitFor(20), 20);
        EXPECT_EQ(gRuns.load(), 0) << "no events inside the wait";
        lockedCall([] { return qorDeviceYield(0); });
        EXPECT_EQ(gRuns.load(), 1);
        // The wait needs no thread record and works on a plain thread too.
        std::thread frontEnd([] { EXPECT_GE(deviceWaitFor(5), 5); });
        frontEnd.join();
    });
}

} // namespace
