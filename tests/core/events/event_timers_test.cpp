/*
 * Drives the per-thread timer list through the qorTimer calls and `timerDispatch`, using a manual
 * clock that the tests advance by hand. Callbacks append their user data to `gFired`, so one
 * vector shows both which timers ran and in what order. The fixture installs the clock before it
 * starts the timer module, and tears down in the reverse order. Error codes are cleared when read,
 * so each failing call is followed by its own `qorTimerGetError`. Later tests cover counter
 * conversion, UTC, the local time offset and a thread that has no timer block.
 */
#include "core/events/event_timers.h"

#include "core/api/api_clock_testing.h"
#include "core/events/event_timer_entries.h"
#include "platform/win32/time_zone_host.h"
#include "support/events_fixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace events_test;

std::vector<intptr_t> gFired;

int32_t fire(void *systemData, void *user) {
    EXPECT_EQ(systemData, nullptr);
    gFired.push_back(reinterpret_cast<intptr_t>(user));
    return 0;
}

// Adds 1000 so that a timer with the same user data but another function can be told apart:
// `ud(1)` is logged as 1001 here and as 1 by `fire`.
int32_t fireOther(void *, void *user) {
    gFired.push_back(1000 + reinterpret_cast<intptr_t>(user));
    return 0;
}

// The number is carried in the pointer itself and cast back by the callbacks, so the result must
// not be dereferenced.
void *ud(intptr_t v) { return reinterpret_cast<void *>(v); }

class TimersTest : public EventsFixture {
protected:
    // The manual source has to be in place before `timerModuleStart`, which stamps the last yield
    // time from the clock. The millisecond base survives a module restart, so it is reset here to
    // keep one test's time out of the next.
    void SetUp() override {
        EventsFixture::SetUp();
        clockSetSource(ManualClock::source());
        clockResetForTesting();
        ASSERT_EQ(timerModuleStart(), 0);
        gFired.clear();
        // Reading the error clears it, so a code left over from earlier cannot be mistaken for one
        // recorded by the test.
        qorTimerGetError();
    }
    void TearDown() override {
        timerModuleStop();
        clockSetSource(nullptr);
        clockResetForTesting();
        EventsFixture::TearDown();
    }
    // Returns -1 when the thread has no block, which keeps that case apart from an empty block
    // with a count of 0.
    static int32_t pending() {
        ThreadTimerBlock *b = timerCurrentBlock();
        return b == nullptr ? -1 : b->count;
    }
};

// User data is numbered in the expected firing order, not the setting order. At 19 ms nothing is
// due; at exactly 20 ms timers 1 and 2 fire, so a due time equal to now counts as due; at 50 ms
// the other three follow.
TEST_F(TimersTest, EqualDueTimesFireInSettingOrder) {
    ASSERT_EQ(qorTimerSetTimer(50, fire, ud(3)), 0);
    ASSERT_EQ(qorTimerSetTimer(20, fire, ud(1)), 0);
    ASSERT_EQ(qorTimerSetTimer(50, fire, ud(4)), 0);
    ASSERT_EQ(qorTimerSetTimer(20, fire, ud(2)), 0);
    ASSERT_EQ(qorTimerSetTimer(50, fire, ud(5)), 0);
    ManualClock::advanceMs(19);
    timerDispatch(qorTimerGetMs());
    EXPECT_TRUE(gFired.empty());
    ManualClock::advanceMs(1);
    timerDispatch(qorTimerGetMs());
    EXPECT_EQ(gFired, (std::vector<intptr_t>{1, 2}));
    ManualClock::advanceMs(30);
    timerDispatch(qorTimerGetMs());
    EXPECT_EQ(gFired, (std::vector<intptr_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(pending(), 0);
}

// A timer is identified by function and user data together. Setting `fire` with 1 again moves it
// from 100 to 10 ms, so the count is 3, not 4. Dispatching at 100 ms would log a second 1 if the
// old record had stayed behind.
TEST_F(TimersTest, SettingAgainMovesTheTimer) {
    ASSERT_EQ(qorTimerSetTimer(100, fire, ud(1)), 0);
    ASSERT_EQ(qorTimerSetTimer(50, fire, ud(2)), 0);
    ASSERT_EQ(qorTimerSetTimer(50, fireOther, ud(1)), 0); // same user data, other function: a new timer
    ASSERT_EQ(qorTimerSetTimer(10, fire, ud(1)), 0);
    EXPECT_EQ(pending(), 3);
    ManualClock::advanceMs(100);
    timerDispatch(qorTimerGetMs());
    EXPECT_EQ(gFired, (std::vector<intptr_t>{1, 2, 1001}));
}

TEST_F(TimersTest, ThirtyThirdTimerIsRefusedAndLeavesThePendingOnes) {
    for (intptr_t i = 0; i < kTimersPerThread; ++i) {
        ASSERT_EQ(qorTimerSetTimer(static_cast<uint32_t>(10 + i), fire, ud(i)), 0);
    }
    ThreadTimerBlock before = *timerCurrentBlock();
    // Due at 5 ms, this timer would sort ahead of all the pending ones, which start at 10 ms. Any
    // shifting of records before the refusal would therefore show up in the comparison of the two
    // copies.
    EXPECT_EQ(qorTimerSetTimer(5, fire, ud(99)), 1);
    EXPECT_EQ(qorTimerGetError(), kTimerErrorTooMany);
    ThreadTimerBlock after = *timerCurrentBlock();
    ASSERT_EQ(after.count, kTimersPerThread);
    for (int i = 0; i < kTimersPerThread; ++i) {
        EXPECT_EQ(after.records[i].dueTime, before.records[i].dueTime);
        EXPECT_EQ(after.records[i].userData, before.records[i].userData);
    }
    // Re-setting one of the 32 still works: it is cancelled before the count is checked.
    EXPECT_EQ(qorTimerSetTimer(1, fire, ud(31)), 0);
    // Records are kept earliest first. Timer 31 was last, due at 41 ms, and with a delay of 1 ms
    // it moves to the front.
    EXPECT_EQ(timerCurrentBlock()->records[0].userData, ud(31));
    EXPECT_EQ(qorTimerGetError(), 0) << "the silent cancel records nothing";
}

// One call and its expected outcome; a `code` of 0 means that the call succeeds.
struct EntryErrorCase {
    const char *name;
    bool moduleUp;
    bool set; // qorTimerSetTimer, else qorTimerCancelTimer
    TimerCallback fn;
    int32_t code;
};

class TimerEntryErrors : public TimersTest, public ::testing::WithParamInterface<EntryErrorCase> {};

TEST_P(TimerEntryErrors, RecordTheCode) {
    const EntryErrorCase &c = GetParam();
    // Only the timer bit is dropped. The callbacks module stays up, so an error can come only from
    // the timer module's state or from the arguments.
    setModulesRunning(c.moduleUp ? kTimerModuleBit | kCallbacksModuleBit : kCallbacksModuleBit);
    int32_t result = c.set ? qorTimerSetTimer(10, c.fn, ud(1)) : qorTimerCancelTimer(c.fn, ud(1));
    setModulesRunning(kTimerModuleBit | kCallbacksModuleBit);
    // The return value says only that the call failed; the reason has to be fetched separately.
    // Severity is checked before `qorTimerGetError`, because that call clears the error.
    EXPECT_EQ(result, c.code == 0 ? 0 : 1);
    EXPECT_EQ(errorSeverity(kDeviceTimer), c.code == 0 ? 0 : 1);
    EXPECT_EQ(qorTimerGetError(), c.code);
    EXPECT_EQ(qorTimerGetError(), 0) << "GetError clears";
}

// The module-down rows pass a valid function, so code 5 cannot be caused by the argument.
// `CancelUnknown` relies on the fixture starting with no timers pending.
INSTANTIATE_TEST_SUITE_P(Table, TimerEntryErrors,
                         ::testing::Values(EntryErrorCase{"SetModuleDown", false, true, fire, 5},
                                           EntryErrorCase{"SetNullFunction", true, true, nullptr, 1},
                                           EntryErrorCase{"CancelModuleDown", false, false, fire, 5},
                                           EntryErrorCase{"CancelNullFunction", true, false, nullptr, 1},
                                           EntryErrorCase{"CancelUnknown", true, false, fire, 4},
                                           EntryErrorCase{"SetFine", true, true, fire, 0}),
                         [](const ::testing::TestParamInfo<EntryErrorCase> &info) {
                             return std::string(info.param.name);
                         });

// Cancelling the middle timer closes the gap: timer 3 moves from index 2 to index 1, which leaves
// index 2 as the freed record. The survivors keep their order.
TEST_F(TimersTest, CancelRemovesOnlyTheMatchingTimer) {
    ASSERT_EQ(qorTimerSetTimer(10, fire, ud(1)), 0);
    ASSERT_EQ(qorTimerSetTimer(20, fire, ud(2)), 0);
    ASSERT_EQ(qorTimerSetTimer(30, fire, ud(3)), 0);
    EXPECT_EQ(qorTimerCancelTimer(fire, ud(2)), 0);
    EXPECT_EQ(pending(), 2);
    EXPECT_EQ(timerCurrentBlock()->records[2].callback, nullptr) << "the freed last record is zeroed";
    ManualClock::advanceMs(30);
    timerDispatch(qorTimerGetMs());
    EXPECT_EQ(gFired, (std::vector<intptr_t>{1, 3}));
}

TEST_F(TimersTest, GetIntAndErrorString) {
    EXPECT_EQ(qorTimerGetInt(QOR_TIMER_INT_AVAILABLE), 1);
    EXPECT_EQ(qorTimerGetError(), 0);
    EXPECT_EQ(qorTimerGetInt(1), -1);
    EXPECT_EQ(qorTimerGetError(), 1);
    EXPECT_EQ(qorTimerGetInt(-7), -1);
    EXPECT_EQ(qorTimerGetError(), 1);
    EXPECT_STREQ(qorTimerGetErrorString(), "");
}

// The delay is held in 64 bits so that -1 can mean "no timer" while the full unsigned 32-bit range
// of delays still fits.
struct TimeToNextCase {
    const char *name;
    int64_t dueInMs; // -1: no timer
    int64_t advanceMs;
    int32_t expected;
};

class TimeToNext : public TimersTest, public ::testing::WithParamInterface<TimeToNextCase> {};

TEST_P(TimeToNext, IsBoundedForTheYield) {
    const TimeToNextCase &c = GetParam();
    if (c.dueInMs >= 0) {
        ASSERT_EQ(qorTimerSetTimer(static_cast<uint32_t>(c.dueInMs), fire, ud(1)), 0);
    }
    ManualClock::advanceMs(c.advanceMs);
    // The result is the due time minus now, held at 0 or above: 30 - 10 gives 20, while 30 - 45
    // gives 0 and not -15.
    EXPECT_EQ(timerGetTimeToNext(qorTimerGetMs()), c.expected);
}

// The two far delays do not fit the signed 32-bit result. Plain narrowing would turn 3000000000
// into -1294967296 and 0xFFFFFFFF into -1, so they are capped at `kTimerLongestWait`.
INSTANTIATE_TEST_SUITE_P(Table, TimeToNext,
                         ::testing::Values(TimeToNextCase{"NoTimer", -1, 0, kTimerNoLimit},
                                           TimeToNextCase{"Ahead", 30, 10, 20}, TimeToNextCase{"Overdue", 30, 45, 0},
                                           TimeToNextCase{"FarTimerStaysALimit", 3000000000LL, 0, kTimerLongestWait},
                                           TimeToNextCase{"LongestUint", 0xFFFFFFFFLL, 0, kTimerLongestWait}),
                         [](const ::testing::TestParamInfo<TimeToNextCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(TimersTest, TimeToNextWithModuleDown) {
    setModulesRunning(kCallbacksModuleBit);
    EXPECT_EQ(timerGetTimeToNext(qorTimerGetMs()), -1);
    setModulesRunning(kTimerModuleBit | kCallbacksModuleBit);
    EXPECT_EQ(qorTimerGetError(), 5);
}

// Changes the list from inside a dispatch: it removes a timer that is already due and adds one
// that is due at once.
int32_t setsAndCancels(void *, void *user) {
    gFired.push_back(reinterpret_cast<intptr_t>(user));
    EXPECT_EQ(qorTimerCancelTimer(fire, ud(3)), 0);
    EXPECT_EQ(qorTimerSetTimer(0, fire, ud(4)), 0);
    return 0;
}

// The clock moves before the timer is set again, so the new due time is 1 ms past the time the
// running dispatch was given. Without that step a delay of 0 would be due within the same
// dispatch, and the callback would keep firing.
int32_t rearmsAfterTheClockMoves(void *, void *user) {
    gFired.push_back(reinterpret_cast<intptr_t>(user));
    ManualClock::advanceMs(1);
    EXPECT_EQ(qorTimerSetTimer(0, rearmsAfterTheClockMoves, user), 0);
    return 0;
}

// All three timers are due at 10 ms. The first callback cancels 3 and adds 4, also due at 10,
// which goes behind 2 because equal due times keep setting order. Dispatch must look at the live
// list after each callback; a snapshot would still fire 3 and miss 4.
TEST_F(TimersTest, DispatchSeesTimersSetOrCancelledByACallback) {
    ASSERT_EQ(qorTimerSetTimer(10, setsAndCancels, ud(1)), 0);
    ASSERT_EQ(qorTimerSetTimer(10, fire, ud(2)), 0);
    ASSERT_EQ(qorTimerSetTimer(10, fire, ud(3)), 0);
    ManualClock::advanceMs(10);
    timerDispatch(qorTimerGetMs());
    EXPECT_EQ(gFired, (std::vector<intptr_t>{1, 2, 4}));
    EXPECT_EQ(pending(), 0);
}

TEST_F(TimersTest, ARearmedTimerFiresOncePerDispatch) {
    ASSERT_EQ(qorTimerSetTimer(0, rearmsAfterTheClockMoves, ud(7)), 0);
    timerDispatch(qorTimerGetMs());
    EXPECT_EQ(gFired, (std::vector<intptr_t>{7}));
    // The timer set again is due at 1 ms while this dispatch runs with 0, so it stays pending for
    // the next one.
    EXPECT_EQ(pending(), 1);
    ASSERT_EQ(qorTimerCancelTimer(rearmsAfterTheClockMoves, ud(7)), 0);
}

int32_t checksLock(void *, void *) {
    gFired.push_back(apiLockHeldByCurrentThread() ? 1 : 0);
    return 0;
}

TEST_F(TimersTest, CallbacksRunAsApplicationCodeAndWakeTheThread) {
    ASSERT_EQ(qorTimerSetTimer(0, checksLock, nullptr), 0);
    uint64_t wakes = seams::fakeWakeCount(self);
    // Dispatch is entered with the API lock held, and must hold it again on return even though it
    // lets go around the callback.
    apiLockAcquire();
    timerDispatch(qorTimerGetMs());
    EXPECT_TRUE(apiLockHeldByCurrentThread());
    apiLockRelease();
    EXPECT_EQ(gFired, (std::vector<intptr_t>{0})) << "the API lock is released while the callback runs";
    EXPECT_EQ(seams::fakeWakeCount(self), wakes + 1);
}

TEST_F(TimersTest, ATimerFiresOnlyOnItsOwnThread) {
    ASSERT_EQ(qorTimerSetTimer(5, fire, ud(1)), 0);
    // The timer is overdue before the second thread starts, so a list shared between threads would
    // fire it there.
    ManualClock::advanceMs(10);
    std::thread other([] {
        // The record must be bound to the thread before `timerThreadInit` gives it a block. The
        // block is ended before the record is unbound and destroyed.
        ThreadRecord *record = seams::fakeThreadCreate();
        seams::fakeThreadBindCurrent(record);
        timerThreadInit();
        timerDispatch(qorTimerGetMs());
        EXPECT_EQ(timerGetTimeToNext(qorTimerGetMs()), kTimerNoLimit) << "the other thread has its own block";
        timerThreadTerminate();
        seams::fakeThreadBindCurrent(nullptr);
        seams::fakeThreadDestroy(record);
    });
    // `gFired` has no lock of its own; joining first makes it valid to read here.
    other.join();
    EXPECT_TRUE(gFired.empty());
    timerDispatch(qorTimerGetMs());
    EXPECT_EQ(gFired, (std::vector<intptr_t>{1}));
}

// ---------------------------------------------------------------- clocks

TEST_F(TimersTest, MillisecondsCountFromTheFirstStart) {
    int64_t start = qorTimerGetMs();
    EXPECT_EQ(start, 0);
    EXPECT_EQ(deviceCoreState().lastYieldMs.load(), start);
    ManualClock::advanceMs(1234);
    EXPECT_EQ(qorTimerGetMs(), start + 1234);
    // A restart keeps the base.
    timerModuleStop();
    ASSERT_EQ(timerModuleStart(), 0);
    EXPECT_EQ(qorTimerGetMs(), start + 1234);
    // The restart stamps the last yield with the current 1234 ms, not with 0, because the base is
    // kept.
    EXPECT_EQ(deviceCoreState().lastYieldMs.load(), start + 1234);
}

TEST_F(TimersTest, UtcFollowsTheCounterAfterOneReadOfTheSystemClock) {
    const int64_t counterMs = timerQpcMs();
    const int64_t seconds = ManualClock::systemSeconds.load();
    const int64_t first = qorTimerGetUTC();
    // The offset between the clocks is taken in whole seconds, so the milliseconds come from the
    // counter. With a counter of 5250 ms and a system time of 100 s the result is 5250 + (100 - 5)
    // * 1000 = 100250, less than a second past the system time.
    EXPECT_EQ(first, counterMs + (seconds - counterMs / 1000) * 1000);
    EXPECT_LE(std::llabs(first - seconds * 1000), 1000);
    ManualClock::systemSeconds.fetch_add(3600); // the wall clock jumps; the UTC clock does not
    ManualClock::advanceMs(250);
    EXPECT_EQ(qorTimerGetUTC(), first + 250);
}

struct CounterCase {
    int64_t counter;
    int64_t frequency;
};

class CounterConversion : public ::testing::TestWithParam<CounterCase> {};

// The clock lambdas capture nothing and read these globals instead, so one static source serves
// every row of the table.
int64_t gCounter = 0;
int64_t gFrequency = 1;

TEST_P(CounterConversion, MillisecondsAndNanosecondsDoNotOverflow) {
    gCounter = GetParam().counter;
    gFrequency = GetParam().frequency;
    static const ClockSource s{[] { return gCounter; }, [] { return gFrequency; }, [] { return int64_t{0}; }};
    clockSetSource(&s);
    // Multiplying a large counter by 1000 overflows 64 bits, so the expected value is worked out
    // in 128. Division truncates: 1999 ticks at 2000 per second are 999.5 ms, giving 999.
    const __int128 exactMs = static_cast<__int128>(gCounter) * 1000 / gFrequency;
    EXPECT_EQ(timerQpcMs(), static_cast<int64_t>(exactMs));
    const long double exactNs = static_cast<long double>(gCounter) * 1e9L / static_cast<long double>(gFrequency);
    // A signed 64-bit nanosecond count ends near 9.22e18, so rows beyond this bound check
    // milliseconds only. The tolerance grows with the value to allow for `double` rounding, and
    // the added 1.0 covers truncation.
    if (exactNs < 9.2e18L) {
        EXPECT_NEAR(static_cast<double>(qorHighResTimerGetNanoseconds()), static_cast<double>(exactNs),
                    static_cast<double>(exactNs) * 1e-12 + 1.0);
    }
    clockSetSource(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, CounterConversion,
                         ::testing::Values(CounterCase{123456789, 1000000000}, CounterCase{987654321, 10000000},
                                           CounterCase{INT64_MAX - 7, 1000000000}, CounterCase{INT64_MAX / 3, 3579545},
                                           CounterCase{0, 1000}, CounterCase{999999, 1000000},
                                           CounterCase{INT64_MAX, 10000000}, CounterCase{1999, 2000},
                                           CounterCase{INT64_MAX, 3000}));

TEST(HighResTimerTable, HoldsTheNanosecondFunction) {
    EXPECT_EQ(qorHighResTimerFunctions[0], reinterpret_cast<void *>(&qorHighResTimerGetNanoseconds));
}

// ---------------------------------------------------------------- local time offset

class LocalOffset : public TimersTest {
protected:
    // The old value is copied into a string because `setenv` may invalidate the pointer from
    // `getenv`. The rule string means five hours behind UTC, with daylight time from the second
    // Sunday in March to the first in November. `tzset` makes the C library pick it up.
    void SetUp() override {
        const char *tz = std::getenv("TZ");
        savedTz_ = tz != nullptr ? tz : "";
        hadTz_ = tz != nullptr;
        setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
        tzset();
        TimersTest::SetUp();
    }
    void TearDown() override {
        TimersTest::TearDown();
        setAppVersion(4, 39);
        // A variable that was unset is removed again; restoring it as an empty string would be a
        // different state.
        if (hadTz_) {
            setenv("TZ", savedTz_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::string savedTz_;
    bool hadTz_ = false;
};

struct InstantCase {
    const char *name;
    int64_t utcMs;
    int64_t offsetMs;
};

class LocalOffsetAtInstant : public LocalOffset, public ::testing::WithParamInterface<InstantCase> {};

constexpr int64_t kHourMs = 3600000;

TEST_P(LocalOffsetAtInstant, FollowsDaylightTime) {
    // 4.33 is the first version for which the time argument counts.
    setAppVersion(4, 33);
    int64_t utc = GetParam().utcMs;
    EXPECT_EQ(qorTimerGetLocalTimeOffset(&utc), GetParam().offsetMs);
}

// 2024: daylight time from 10 March 07:00 UTC to 3 November 06:00 UTC.
INSTANTIATE_TEST_SUITE_P(
    Table, LocalOffsetAtInstant,
    ::testing::Values(InstantCase{"Winter", 1705320000000LL, -5 * kHourMs},
                      InstantCase{"Summer", 1721044800000LL, -4 * kHourMs},
                      InstantCase{"LastMillisecondBeforeSpringChange", 1710053999999LL, -5 * kHourMs},
                      InstantCase{"SpringChange", 1710054000000LL, -4 * kHourMs},
                      InstantCase{"LastMillisecondBeforeAutumnChange", 1730613599999LL, -4 * kHourMs},
                      InstantCase{"AutumnChange", 1730613600000LL, -5 * kHourMs}),
    [](const ::testing::TestParamInfo<InstantCase> &info) { return std::string(info.param.name); });

// Reads the real system clock, not the manual one, so the value depends on the day of the run:
// -18000000 in winter or -14400000 in summer under the fixture's zone.
int64_t currentZoneOffsetMs() {
    time_t now = time(nullptr);
    struct tm t {};
    localtime_r(&now, &t);
    return static_cast<int64_t>(t.tm_gmtoff) * 1000;
}

TEST_F(LocalOffset, OlderApplicationsGetTheCurrentOffsetCachedForASecond) {
    setAppVersion(4, 32);
    int64_t summer = 1721044800000LL;
    int64_t winter = 1705320000000LL;
    ManualClock::advanceMs(5); // a cache time of 0 means "nothing cached"
    const uint64_t queries = timeZoneHostQueryCount();
    const int64_t first = qorTimerGetLocalTimeOffset(&summer);
    EXPECT_EQ(first, currentZoneOffsetMs());
    EXPECT_EQ(timeZoneHostQueryCount(), queries + 1);
    ManualClock::advanceMs(999);
    // The two instants lie on either side of a daylight change, so honouring the argument would
    // give different offsets. The cache was filled at 5 ms: at 1004 it is 999 ms old and still
    // used, at 1005 it is queried again.
    EXPECT_EQ(qorTimerGetLocalTimeOffset(&winter), first) << "the time argument is ignored before 4.33";
    EXPECT_EQ(timeZoneHostQueryCount(), queries + 1) << "served from the cache";
    ManualClock::advanceMs(1);
    EXPECT_EQ(qorTimerGetLocalTimeOffset(nullptr), first);
    EXPECT_EQ(timeZoneHostQueryCount(), queries + 2) << "the cache lasts less than 1000 ms";
}

TEST_F(LocalOffset, UnconvertibleTimesFallBackToTheCurrentOffset) {
    setAppVersion(5, 0);
    // The two extremes of the type and an instant in the year 1336. Each gets the current offset,
    // as a null pointer does.
    for (int64_t bad : std::vector<int64_t>{INT64_MIN, INT64_MAX, -20000000000000LL}) {
        EXPECT_EQ(qorTimerGetLocalTimeOffset(&bad), currentZoneOffsetMs()) << bad;
    }
    EXPECT_EQ(qorTimerGetLocalTimeOffset(nullptr), currentZoneOffsetMs());
}

} // namespace

namespace {

using namespace events_test;

// Built on `EventsFixture` directly, because `TimersTest` would start the module with a working
// allocator and so give the thread a block.
TEST_F(EventsFixture, ThreadWithoutATimerBlockRefusesTimersSafely) {
    clockSetSource(ManualClock::source());
    seams::setSystemAllocFails(true);
    ASSERT_EQ(timerModuleStart(), 0);
    // Allocation works again before any timer is set, so the out-of-memory code below shows that
    // setting a timer does not try to create the missing block. Cancelling reports "not found",
    // the wait has no limit, and dispatch has nothing to run.
    seams::setSystemAllocFails(false);
    EXPECT_EQ(timerCurrentBlock(), nullptr);
    EXPECT_EQ(qorTimerSetTimer(10, fire, nullptr), 1);
    EXPECT_EQ(qorTimerGetError(), kTimerErrorOutOfMemory);
    EXPECT_EQ(qorTimerCancelTimer(fire, nullptr), 1);
    EXPECT_EQ(qorTimerGetError(), kTimerErrorNotFound);
    EXPECT_EQ(timerGetTimeToNext(qorTimerGetMs()), kTimerNoLimit);
    timerDispatch(qorTimerGetMs());
    timerModuleStop();
    clockSetSource(nullptr);
}

} // namespace
