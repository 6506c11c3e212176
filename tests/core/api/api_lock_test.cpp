/*
 * Pins down, on one thread, who holds the lock after each call and what the enter and leave hooks
 * do to it and to the current function pointer. The fixture leaves the lock held by the test
 * thread, so a test that needs it free releases it first. The hook cases run from a table, while
 * the stop check, nesting, the sound thread mark and the release scopes have tests of their own.
 * Teardown undoes the process-wide and thread settings, because the tests share one thread.
 */
#include "core/api/api_lock.h"

#include <gtest/gtest.h>

#include "support/core_test_environment.h"

namespace {

// Single-thread behaviour of the lock and the hooks; what other threads observe is in the concurrency tests.
class ApiLockTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(apiLockCreate()); }
    void TearDown() override {
        // Left set, this mark would turn the hooks into no-ops for the later tests on this thread.
        apiMarkSoundCallbackThread(false);
        apiSetStopRequestCheck(nullptr);
        apiLockDestroy();
        apiLockSetAssertOnRefusedRelease(true);
    }
    CoreTestEnvironment env_;
};

TEST_F(ApiLockTest, CreateGivesTheLockToTheCaller) {
    EXPECT_TRUE(apiLockExists());
    EXPECT_TRUE(apiLockHeldByCurrentThread());
    EXPECT_FALSE(apiLockCreate()); // exists already: nothing changes
    EXPECT_TRUE(apiLockHeldByCurrentThread());
}

TEST_F(ApiLockTest, DestroyReleasesAHeldLockAndLaterCallsDoNothing) {
    apiLockDestroy();
    EXPECT_FALSE(apiLockExists());
    EXPECT_FALSE(apiLockHeldByCurrentThread());
    // Without a lock, acquire returns at once and takes nothing; it neither creates a lock nor
    // waits.
    apiLockAcquire();
    EXPECT_FALSE(apiLockHeldByCurrentThread());
    const uint64_t refused = apiLockRefusedReleases();
    apiLockRelease();
    EXPECT_EQ(apiLockRefusedReleases(), refused); // no lock, so nothing to refuse
    // A new lock can be made and taken after the old one was destroyed while held.
    ASSERT_TRUE(apiLockCreate());
    EXPECT_TRUE(apiLockHeldByCurrentThread());
}

// One row of the hook table: the flag passed to both hooks, and whether this thread holds the lock
// before, between and after them.
struct HookCase {
    const char *name;
    // Zero means an unlocked call and other values a locked one. The 0x80 row has its low bit
    // clear, so a test of bit 0 alone would fail it.
    uint8_t lockFlag;
    bool holdBefore;
    bool heldDuring;
    bool heldAfter;
};

class ApiHookTest : public ApiLockTest, public ::testing::WithParamInterface<HookCase> {};

TEST_P(ApiHookTest, LockFlagDecidesAndCurrentFunctionIsTracked) {
    const HookCase &c = GetParam();
    // The fixture hands over a held lock, so only the rows that start without it need a release.
    if (!c.holdBefore)
        apiLockRelease();
    ASSERT_EQ(apiLockHeldByCurrentThread(), c.holdBefore);
    int marker = 0;
    qorDeviceApiEnter(c.lockFlag, &marker);
    EXPECT_EQ(apiLockHeldByCurrentThread(), c.heldDuring);
    EXPECT_EQ(env_.state()->currentFunction, &marker);
    qorDeviceApiLeave(c.lockFlag);
    EXPECT_EQ(apiLockHeldByCurrentThread(), c.heldAfter);
    // The pointer is tracked for flag 0 too, and leave sets it back to null whatever the flag.
    EXPECT_EQ(env_.state()->currentFunction, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Flags, ApiHookTest,
                         ::testing::Values(HookCase{"UnlockedCallerFlag1", 1, false, true, false},
                                           HookCase{"UnlockedCallerFlag0", 0, false, false, false},
                                           HookCase{"UnlockedCallerFlagAnyNonZero", 0x80, false, true, false},
                                           HookCase{"HolderFlag0KeepsIt", 0, true, true, true},
                                           HookCase{"HolderFlag1KeepsIt", 1, true, true, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// The inner enter finds the lock already held, so the inner leave must keep it and only the outer
// leave frees it.
TEST_F(ApiLockTest, ANestedLockedCallKeepsTheOuterCallsLock) {
    apiLockRelease();
    qorDeviceApiEnter(1, nullptr); // the application's call
    qorDeviceApiEnter(1, nullptr); // a call back into the table from inside it
    qorDeviceApiLeave(1);
    EXPECT_TRUE(apiLockHeldByCurrentThread());
    qorDeviceApiLeave(1);
    EXPECT_FALSE(apiLockHeldByCurrentThread());
}

TEST_F(ApiLockTest, HooksDoNothingOnTheSoundCallbackThread) {
    apiLockRelease();
    apiMarkSoundCallbackThread(true);
    int marker = 0;
    qorDeviceApiEnter(1, &marker);
    EXPECT_FALSE(apiLockHeldByCurrentThread());
    EXPECT_EQ(env_.state()->currentFunction, nullptr);
    // Planted by hand because enter recorded nothing. A leave that did its normal work would reset
    // it to null, so its survival shows that leave did nothing as well.
    env_.state()->currentFunction = &marker;
    qorDeviceApiLeave(1);
    EXPECT_EQ(env_.state()->currentFunction, &marker);
}

int gStopChecks = 0;
void countStopCheck() {
    EXPECT_TRUE(apiLockHeldByCurrentThread()); // the check runs with the lock taken
    ++gStopChecks;
}

TEST_F(ApiLockTest, StopRequestIsCheckedOnlyOnLockedCalls) {
    apiLockRelease();
    gStopChecks = 0;
    apiSetStopRequestCheck(countStopCheck);
    qorDeviceApiEnter(0, nullptr);
    qorDeviceApiLeave(0);
    EXPECT_EQ(gStopChecks, 0);
    // One full locked call adds exactly one check, so enter and leave do not both run it.
    qorDeviceApiEnter(1, nullptr);
    qorDeviceApiLeave(1);
    EXPECT_EQ(gStopChecks, 1);
}

struct AppThreadStop {};
// The exception stands in for ending the thread: control leaves the enter hook without returning
// to the caller.
void stopThisThread() { throw AppThreadStop{}; }

TEST_F(ApiLockTest, AThreadEndedAtItsLockedCallNeverRunsTheCall) {
    apiLockRelease();
    apiSetStopRequestCheck(stopThisThread);
    bool ran = false;
    try {
        // The stop check throws from inside enter after the lock was taken, so the next line is
        // skipped and this thread still owns the lock.
        qorDeviceApiEnter(1, nullptr);
        ran = true;
    } catch (const AppThreadStop &) {
    }
    EXPECT_FALSE(ran);
    // The thread code ends the thread with the lock; here the test gives it back.
    EXPECT_TRUE(apiLockHeldByCurrentThread());
}

// Each scope or callback pair has to remember whether it released anything. Retaking without that
// memory would leave a caller that came without the lock holding it at the end.
TEST_F(ApiLockTest, ReleaseScopeAndTraceCallbacksRetakeOnlyWhatTheyReleased) {
    {
        ApiLockReleaseScope scope;
        EXPECT_TRUE(scope.released());
        EXPECT_FALSE(apiLockHeldByCurrentThread());
    }
    EXPECT_TRUE(apiLockHeldByCurrentThread());
    traceCallbackEnter(); // held: released
    EXPECT_FALSE(apiLockHeldByCurrentThread());
    traceCallbackEnter(); // not held: nothing to release, nothing to retake
    // Ends the inner pair, which released nothing, so the lock stays free; the next leave ends the
    // outer pair and takes it back.
    traceCallbackLeave();
    EXPECT_FALSE(apiLockHeldByCurrentThread());
    traceCallbackLeave();
    EXPECT_TRUE(apiLockHeldByCurrentThread());
    apiLockRelease();
    {
        ApiLockReleaseScope scope;
        EXPECT_FALSE(scope.released());
    }
    EXPECT_FALSE(apiLockHeldByCurrentThread());
}

TEST_F(ApiLockTest, SecondAcquireByTheHolderDoesNotDeadlock) {
    apiLockAcquire();
    EXPECT_TRUE(apiLockHeldByCurrentThread());
    EXPECT_TRUE(apiLockTryAcquireFor(0));
    // Acquires by the holder are not counted: after create, acquire and a successful try, this
    // single release frees the lock.
    apiLockRelease();
    EXPECT_FALSE(apiLockHeldByCurrentThread());
}

} // namespace
