#pragma once
// Shared set-up for the event-queue and timer tests: the Callbacks (and optionally timer) module up, the
// application main running, and the calling thread bound to a runtime thread record.

#include "core/api/api_clock.h"
#include "core/api/api_errors.h"
#include "core/api/api_lock.h"
#include "core/api/api_thread_state.h"
#include "core/device/device_core.h"
#include "core/events/event_callbacks.h"
#include "core/events/event_seams.h"
#include "core/events/event_timers.h"
#include "support/core_test_environment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace events_test {

namespace seams = callback_seams::testing;

// The running-modules mask, leaving the device core's own bit alone.
inline void setModulesRunning(uint32_t mask) {
    // Replaces the whole mask except kModuleCore, so passing 0 clears the other modules' bits.
    // Load and store are separate steps, so call it while nothing else changes the mask.
    auto &running = deviceCoreState().runningModules;
    running.store((running.load() & kModuleCore) | mask);
}
inline void setMainRunning(bool running) { deviceCoreState().applicationMainRunning.store(running ? 1 : 0); }
inline void setAppVersion(uint8_t major, uint8_t minor) {
    deviceCoreState().appVersionMajor = major;
    deviceCoreState().appVersionMinor = minor;
}
inline int32_t errorSeverity(uint32_t device) { return errorPeek(device).severity; }

struct CallStateView {
    uint8_t inYield;
    void *currentFunction;
};
// The calling thread needs its ThreadApiState before this call; currentCallState, by contrast,
// answers zeros without one.
inline void setCallState(uint8_t inYield, void *currentFunction) {
    ThreadApiState *state = deviceThreadState();
    state->inYield.store(inYield);
    state->currentFunction = currentFunction;
}
inline CallStateView currentCallState() {
    ThreadApiState *state = deviceThreadState();
    if (state == nullptr) {
        return {0, nullptr};
    }
    return {state->inYield.load(), state->currentFunction};
}

// A manual clock: counter ticks are nanoseconds.
struct ManualClock {
    static inline std::atomic<int64_t> nanoseconds{1'000'000'000};
    static inline std::atomic<int64_t> systemSeconds{1'700'000'000};
    static int64_t counter() { return nanoseconds.load(); }
    static int64_t frequency() { return 1'000'000'000; }
    static int64_t seconds() { return systemSeconds.load(); }
    // Moves only the counter: advanceMs(20) adds 20,000,000 ticks, while seconds() stays put until
    // a test stores to systemSeconds.
    static void advanceMs(int64_t ms) { nanoseconds.fetch_add(ms * 1'000'000); }
    static const ClockSource *source() {
        static const ClockSource s{counter, frequency, seconds};
        return &s;
    }
};

class EventsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        seams::useStandIns(true);
        core_ = std::make_unique<CoreTestEnvironment>();
        ASSERT_TRUE(core_->started());
        if (apiLockCreate()) {
            apiLockRelease();
        }
        seams::setLoaderHeapFailAfter(-1);
        setModulesRunning(kCallbacksModuleBit | kTimerModuleBit);
        setMainRunning(true);
        // Both baselines precede callbackModuleStart, so blocks the module allocates while
        // starting count as leaks unless its stop frees them.
        heapAtStart_ = seams::loaderHeapLiveBlocks();
        wakesUnderLockAtStart_ = seams::fakeWakesUnderQueueLock();
        ASSERT_EQ(callbackModuleStart(), 0);
        self = seams::fakeThreadCreate();
        seams::fakeThreadBindCurrent(self);
    }

    void TearDown() override {
        callbackModuleStop();
        seams::setLoaderHeapFailAfter(-1);
        EXPECT_EQ(seams::loaderHeapLiveBlocks(), heapAtStart_) << "registrations or events left behind";
        EXPECT_EQ(seams::fakeWakesUnderQueueLock(), wakesUnderLockAtStart_) << "a wake ran under the queue lock";
        // Unbound before it is destroyed, so the thread is not left bound to a dead record.
        seams::fakeThreadBindCurrent(nullptr);
        seams::fakeThreadDestroy(self);
        setMainRunning(false);
        setModulesRunning(0);
        apiLockDestroy();
        core_.reset();
        seams::useStandIns(false);
    }

    ThreadRecord *self = nullptr;

private:
    std::unique_ptr<CoreTestEnvironment> core_;
    int64_t heapAtStart_ = 0;
    uint64_t wakesUnderLockAtStart_ = 0;
};

} // namespace events_test
