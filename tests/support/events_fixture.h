#pragma once
// Shared set-up for the event-queue and timer tests: the Callbacks (and optionally timer) module up, the
// application main running, and the calling thread bound to a runtime thread record.

#include "core/callbacks.h"
#include "core/callbacks_seams.h"
#include "core/clock.h"
#include "core/timers.h"

#include <gtest/gtest.h>

#include <atomic>

namespace events_test {

namespace seams = callback_seams::testing;

// A manual clock: counter ticks are nanoseconds.
struct ManualClock {
    static inline std::atomic<int64_t> nanoseconds{1'000'000'000};
    static inline std::atomic<int64_t> systemSeconds{1'700'000'000};
    static int64_t counter() { return nanoseconds.load(); }
    static int64_t frequency() { return 1'000'000'000; }
    static int64_t seconds() { return systemSeconds.load(); }
    static void advanceMs(int64_t ms) { nanoseconds.fetch_add(ms * 1'000'000); }
    static const ClockSource* source() {
        static const ClockSource s{counter, frequency, seconds};
        return &s;
    }
};

class EventsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        seams::setLoaderHeapFailAfter(-1);
        seams::setModulesRunning(kCallbacksModuleBit | kTimerModuleBit);
        seams::setMainRunning(true);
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
        seams::fakeThreadBindCurrent(nullptr);
        seams::fakeThreadDestroy(self);
        seams::setMainRunning(false);
        seams::setModulesRunning(0);
    }

    ThreadRecord* self = nullptr;

private:
    int64_t heapAtStart_ = 0;
    uint64_t wakesUnderLockAtStart_ = 0;
};

}  // namespace events_test
