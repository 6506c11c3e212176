/*
 * Calls the extension entries directly and checks their return values against the state they leave
 * behind. The first tests cover waiting, versions, system memory, device errors, registration and
 * calls to the UI thread. The later ones register callbacks, enqueue events and then dispatch them
 * on the test's own thread, where the callbacks record what they got in globals. Nothing in those
 * tests is delivered until callbackDispatchPending is called.
 */
#include "core/ext/ext_entries.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "core/device/device_core.h"
#include "core/threads/thread_records.h"
#include "support/events_fixture.h"
#include "support/ext_fixture.h"
#include "support/thread_harness.h"

namespace {

using ext_test::ExtFixture;
using ExtEntriesTest = ExtFixture;

TEST_F(ExtEntriesTest, YieldOnAThreadTheRuntimeDoesNotManageReturnsAtOnce) {
    ASSERT_EQ(threadGetCurrentRecord(), nullptr);
    const auto start = std::chrono::steady_clock::now();
    // The result 1 marks a yield that did not wait; the loader thread test below gets 0. Five
    // seconds are requested and the limit is two, so a real wait would fail the test.
    EXPECT_EQ(qorExtYield(5000), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(ExtEntriesLoaderThread, YieldWaitsOnALoaderManagedThread) {
    ThreadHarness harness;
    int32_t result = -1;
    std::chrono::steady_clock::duration waited{};
    harness.runMain([&] {
        const auto start = std::chrono::steady_clock::now();
        result = qorExtYield(30);
        waited = std::chrono::steady_clock::now() - start;
    });
    EXPECT_EQ(result, 0);
    // The limit is 5 ms below the requested 30, so a wait that ends slightly early still passes.
    EXPECT_GE(waited, std::chrono::milliseconds(25));
}

TEST_F(ExtEntriesTest, AppVersionIsTheLoadersReading) {
    deviceCoreState().appVersionMajor = 4;
    deviceCoreState().appVersionMinor = 39;
    EXPECT_EQ(qorExtGetAppVersionMajor(), 4);
    EXPECT_EQ(qorExtGetAppVersionMinor(), 39);
}

TEST_F(ExtEntriesTest, SystemMemoryEntries) {
    auto *block = static_cast<char *>(qorExtMallocOS(64, false));
    ASSERT_NE(block, nullptr);
    std::memset(block, 0x5A, 64);
    block = static_cast<char *>(qorExtReallocOS(block, 4096, false));
    ASSERT_NE(block, nullptr);
    // Only the first 64 bytes were written before the block grew to 4096, so only those have a
    // known value to compare.
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(block[i], 0x5A);
    // A negative size is refused, and the block handed in stays the caller's.
    EXPECT_EQ(qorExtReallocOS(block, -1, false), nullptr);
    EXPECT_EQ(qorDeviceGetError(), kErrorBadParameter);
    // The refused call's null was not assigned to block, so the old pointer is still at hand to be
    // read here and freed below.
    EXPECT_EQ(block[0], 0x5A);
    qorExtFreeOS(block);
    EXPECT_EQ(qorExtMallocOS(-16, true), nullptr);
    EXPECT_EQ(qorDeviceGetError(), kErrorBadParameter);
    qorExtFreeOS(nullptr);
}

TEST_F(ExtEntriesTest, DeviceErrorsOfBuiltInDevicesAndExtensions) {
    struct Case {
        uint32_t device;
        int32_t code;
    };
    const Case cases[] = {
        {kDeviceFile, 4}, {kDeviceTimer, 2}, {extNameHash("qorThread"), 1000}, {extNameHash("qorEMail"), 7}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.device);
        EXPECT_EQ(qorExtSetDeviceError(c.device, c.code, kSeveritySevere), 0);
        // Peeking leaves the slot as it is, while the get entry clears it: the first get returns
        // the code and the second returns 0. The peek therefore has to come before the gets.
        EXPECT_EQ(errorPeek(c.device).severity, kSeveritySevere);
        EXPECT_EQ(qorExtGetDeviceError(c.device), c.code);
        EXPECT_EQ(qorExtGetDeviceError(c.device), 0);
        EXPECT_STREQ(qorExtGetDeviceErrorString(c.device), "");
    }
    EXPECT_STREQ(qorExtGetLibraryErrorString(), "");
}

int32_t memberValue() { return 11; }
int32_t gStarted;
// The comma expression counts the run and then yields 0, after which the extension is reported as
// initialised.
int32_t start() { return ++gStarted, 0; }

TEST_F(ExtEntriesTest, RegisterThenFindThroughTheEntries) {
    gStarted = 0;
    void *table[] = {reinterpret_cast<void *>(&memberValue)};
    const intptr_t flags[] = {3};
    qorExtRegister("EntryRegistered", table, sizeof table, flags, start, nullptr, 8);
    const uint32_t hash = extNameHash("EntryRegistered");
    // Registering does not start the extension. Its start function runs at the first request for
    // its functions, and until then it is not initialised and has no globals.
    EXPECT_EQ(qorExtIsInitialised(hash), 0);
    EXPECT_EQ(qorExtGetGlobals(hash), nullptr);
    void *out[1] = {};
    // The size is in bytes, not in entries; here it covers one pointer.
    ASSERT_EQ(qorExtGetFunctionsByHash(hash, out, sizeof out), 0);
    EXPECT_EQ(reinterpret_cast<int32_t (*)()>(out[0])(), 11);
    EXPECT_EQ(qorExtIsInitialised(hash), 1);
    EXPECT_NE(qorExtGetGlobals(hash), nullptr);
    EXPECT_EQ(gStarted, 1);
    ExtensionRecord *record = extFindRecord(hash);
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->flags, nullptr);
    EXPECT_EQ(static_cast<const intptr_t *>(record->flags)[0], 3);
}

int32_t directCall(intptr_t a, intptr_t b, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                   intptr_t, intptr_t, intptr_t last) {
    // With arguments 4 and 2 this gives 4 * 10 + 2 + 0 = 42. A twelfth parameter that was not
    // zeroed would change the sum.
    return static_cast<int32_t>(a * 10 + b + last);
}

TEST_F(ExtEntriesTest, CallsOnAFrontEndThreadRunDirectly) {
    const intptr_t args[] = {4, 2};
    EXPECT_EQ(qorExtCallOnUIThread(reinterpret_cast<void *>(&directCall), 2, args), 42);
    // On this thread the asynchronous form also runs the function before returning, so it gives
    // the function's 42 and not the 0 of a queued call.
    EXPECT_EQ(qorExtCallOnUIThreadAsync(reinterpret_cast<void *>(&directCall), 2, args), 42);
    EXPECT_EQ(qorDeviceGetError(), 0);
}

TEST_F(ExtEntriesTest, BlockingSectionEntriesOutsideManagedThreadsDoNothing) {
    EXPECT_EQ(qorExtBlockingCallBegin(), 0);
    EXPECT_EQ(qorExtBlockingCallEnd(), 0);
}

// ---- the event entries over the event queue ---------------------------------------------------------

constexpr int32_t kExtDevice = static_cast<int32_t>(extNameHash("qorSomeExtension"));

struct Seen {
    int32_t calls = 0;
    int32_t payload = 0;
    void *target = nullptr;
    int32_t completions = 0;
    // Starts at -1 so that a completion that never ran differs from one that was handed a result
    // of 0.
    int32_t lastResult = -1;
    void *completionData = nullptr;
};
Seen gSeenEvents;

// Callbacks of a target are stored as the plain shape and called with the target first.
template <class F> CallbackFunction asCallback(F f) {
    // The cast changes only the pointer's type, so whoever calls it must use the function's real
    // parameters. A function taking a target first must therefore be registered with a target if
    // events are to reach it.
    return reinterpret_cast<CallbackFunction>(reinterpret_cast<void (*)()>(f));
}

int32_t onTargetEvent(void *target, void *payload, void *userData) {
    ++gSeenEvents.calls;
    gSeenEvents.payload = *static_cast<int32_t *>(payload);
    gSeenEvents.target = target;
    // Returns 56 instead of 55 when the user data arrived, so the result seen by the completion
    // also proves that the registration's user data was passed on.
    return 55 + (userData != nullptr ? 1 : 0);
}

// The expectations are tied to callback 2 and the address of gSeenEvents. A test that posts
// another id or target needs its own completion function.
void onCompletion(int32_t device, int32_t callbackId, void *, void *target, int32_t lastResult, void *data) {
    EXPECT_EQ(device, kExtDevice);
    EXPECT_EQ(callbackId, 2);
    EXPECT_EQ(target, &gSeenEvents);
    ++gSeenEvents.completions;
    gSeenEvents.lastResult = lastResult;
    gSeenEvents.completionData = data;
}

class ExtEventEntriesTest : public events_test::EventsFixture {
protected:
    void SetUp() override {
        EventsFixture::SetUp();
        // The record is global and would otherwise carry counts over from the test before.
        gSeenEvents = Seen{};
    }
};

TEST_F(ExtEventEntriesTest, EnqueuedEventReachesItsTargetsCallbackWithACopy) {
    int32_t targetObject = 0;
    void *target = &gSeenEvents;
    ASSERT_EQ(callbackRegisterForTargetAndThread(kExtDevice, 4, 2, asCallback(&onTargetEvent), &targetObject, false,
                                                 target, self),
              0);
    EXPECT_EQ(qorExtIsCallbackRegistered(kExtDevice, 2, target), 1);
    EXPECT_EQ(qorExtIsCallbackRegistered(kExtDevice, 3, target), 0);
    int32_t payload = 1234;
    int completionData = 0;
    ASSERT_EQ(
        qorExtEnqueueCallback(kExtDevice, 2, &payload, sizeof payload, target, false, onCompletion, &completionData),
        0);
    payload = 0; // the queued event holds its own copy
    callbackDispatchPending();
    EXPECT_EQ(gSeenEvents.calls, 1);
    EXPECT_EQ(gSeenEvents.payload, 1234);
    EXPECT_EQ(gSeenEvents.target, target);
    EXPECT_EQ(gSeenEvents.completions, 1);
    EXPECT_EQ(gSeenEvents.lastResult, 56);
    EXPECT_EQ(gSeenEvents.completionData, &completionData);

    EXPECT_EQ(qorExtUnregisterObjectCallbacks(kExtDevice, target), 0);
    EXPECT_EQ(qorExtIsCallbackRegistered(kExtDevice, 2, target), 0);
    // An event nobody takes any more is dropped, and its completion still runs once.
    ASSERT_EQ(qorExtEnqueueCallback(kExtDevice, 2, &payload, sizeof payload, target, true, onCompletion, nullptr), 0);
    callbackDispatchPending();
    // The call count stays at 1 while the completions rise to 2, so the completion ran without the
    // callback.
    EXPECT_EQ(gSeenEvents.calls, 1);
    EXPECT_EQ(gSeenEvents.completions, 2);
}

void *gPointerSeen = nullptr;
// A callback registered without a target gets the payload as its first parameter, so it already
// has the stored shape and needs no asCallback.
int32_t onPointerEvent(void *payload, void *) {
    gPointerSeen = payload;
    return 0;
}

TEST_F(ExtEventEntriesTest, AnEmptyPayloadReachesTheCallbackAsThePostersOwnPointer) {
    gPointerSeen = nullptr;
    ASSERT_EQ(callbackRegisterForThread(kExtDevice, 4, 3, onPointerEvent, nullptr, false, self), 0);
    int32_t record[8] = {7};
    // A size of 0 makes the queue pass the pointer through instead of copying, so the record must
    // stay alive until the event has been dispatched.
    ASSERT_EQ(qorExtEnqueueCallback(kExtDevice, 3, record, 0, nullptr, false, nullptr, nullptr), 0);
    record[0] = 8; // not copied: the callback sees what the record holds when it runs
    callbackDispatchPending();
    ASSERT_EQ(gPointerSeen, static_cast<void *>(record));
    EXPECT_EQ(static_cast<int32_t *>(gPointerSeen)[0], 8);
    EXPECT_EQ(qorExtUnregisterCallback(kExtDevice, 4, 3, onPointerEvent, nullptr), 0);
}

TEST_F(ExtEventEntriesTest, UnregisterRemovesOnlyTheNamedFunction) {
    auto fn = asCallback(&onTargetEvent);
    ASSERT_EQ(qorExtRegisterNativeCallback(kExtDevice, 4, 1, fn, nullptr, false), 0);
    EXPECT_EQ(qorExtIsCallbackRegistered(kExtDevice, 1, nullptr), 1);
    // Device and id match but the function does not, so the entry reports failure and the
    // registration stays. Nothing is enqueued in this test, so neither function is ever called
    // through the stored shape.
    EXPECT_NE(qorExtUnregisterCallback(kExtDevice, 4, 1, asCallback(&memberValue), nullptr), 0);
    EXPECT_EQ(qorExtIsCallbackRegistered(kExtDevice, 1, nullptr), 1);
    EXPECT_EQ(qorExtUnregisterCallback(kExtDevice, 4, 1, fn, nullptr), 0);
    EXPECT_EQ(qorExtIsCallbackRegistered(kExtDevice, 1, nullptr), 0);
}

} // namespace
