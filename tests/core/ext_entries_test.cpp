/*
 * Tests the flat entry functions that extensions call: yielding, version, system memory, device
 * errors, registration and calls to the UI thread. Several of them behave differently depending on
 * whether the calling thread is managed by the runtime. Most tests therefore run on the plain test
 * thread, and the managed case of yielding uses a thread harness.
 */
#include "core/ext_entries.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "core/device_core.h"
#include "core/threads.h"
#include "support/ext_fixture.h"
#include "support/thread_harness.h"

namespace {

using ext_test::ExtFixture;
using ExtEntriesTest = ExtFixture;

// The assertion first makes sure that this thread has no record. The result is then 1, and the
// 2-second limit is far below the 5000 ms asked for, so a real wait would fail the test.
TEST_F(ExtEntriesTest, YieldOnAThreadTheRuntimeDoesNotManageReturnsAtOnce) {
    ASSERT_EQ(threadGetCurrentRecord(), nullptr);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(qorExtYield(5000), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// On a managed thread the yield returns 0 after waiting. The lower bound of 25 ms for a 30 ms
// yield leaves room for timer rounding.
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
    EXPECT_GE(waited, std::chrono::milliseconds(25));
}

TEST_F(ExtEntriesTest, AppVersionIsTheLoadersReading) {
    deviceCoreState().appVersionMajor = 4;
    deviceCoreState().appVersionMinor = 39;
    EXPECT_EQ(qorExtGetAppVersionMajor(), 4);
    EXPECT_EQ(qorExtGetAppVersionMinor(), 39);
}

TEST_F(ExtEntriesTest, SystemMemoryEntries) {
    auto* block = static_cast<char*>(qorExtMallocOS(64, false));
    ASSERT_NE(block, nullptr);
    std::memset(block, 0x5A, 64);
    // Growing the block may move it, so the returned pointer replaces the old one and the first 64
    // bytes must have come along.
    block = static_cast<char*>(qorExtReallocOS(block, 4096, false));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(block[i], 0x5A);
    // A negative size is refused, and the block handed in stays the caller's.
    EXPECT_EQ(qorExtReallocOS(block, -1, false), nullptr);
    EXPECT_EQ(qorDeviceGetError(), kErrorBadParameter);
    EXPECT_EQ(block[0], 0x5A);
    qorExtFreeOS(block);
    EXPECT_EQ(qorExtMallocOS(-16, true), nullptr);
    EXPECT_EQ(qorDeviceGetError(), kErrorBadParameter);
    // Freeing null must be accepted.
    qorExtFreeOS(nullptr);
}

// Built-in devices and extensions take the same path here, the latter addressed by name hash.
// Reading a code clears it, so kDeviceFile gives 4 and then 0.
TEST_F(ExtEntriesTest, DeviceErrorsOfBuiltInDevicesAndExtensions) {
    struct Case {
        uint32_t device;
        int32_t code;
    };
    const Case cases[] = {{kDeviceFile, 4}, {kDeviceTimer, 2}, {extNameHash("qorThread"), 1000},
                          {extNameHash("qorEMail"), 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        EXPECT_EQ(qorExtSetDeviceError(c.device, c.code, kSeveritySevere), 0);
        EXPECT_EQ(errorPeek(c.device).severity, kSeveritySevere);
        EXPECT_EQ(qorExtGetDeviceError(c.device), c.code);
        EXPECT_EQ(qorExtGetDeviceError(c.device), 0);
        EXPECT_STREQ(qorExtGetDeviceErrorString(c.device), "");
    }
    EXPECT_STREQ(qorExtGetLibraryErrorString(), "");
}

int32_t memberValue() { return 11; }
int32_t gStarted;
// The comma operator counts the call and still returns 0, which the registry takes as a successful
// start.
int32_t start() { return ++gStarted, 0; }

TEST_F(ExtEntriesTest, RegisterThenFindThroughTheEntries) {
    gStarted = 0;
    void* table[] = {reinterpret_cast<void*>(&memberValue)};
    const intptr_t flags[] = {3};
    // The result is not checked here; the lookup by hash further down fails if the registration
    // did not take.
    qorExtRegister("EntryRegistered", table, sizeof table, flags, start, nullptr, 8);
    const uint32_t hash = extNameHash("EntryRegistered");
    EXPECT_EQ(qorExtIsInitialised(hash), 0);
    EXPECT_EQ(qorExtGetGlobals(hash), nullptr);
    void* out[1] = {};
    ASSERT_EQ(qorExtGetFunctionsByHash(hash, out, sizeof out), 0);
    EXPECT_EQ(reinterpret_cast<int32_t (*)()>(out[0])(), 11);
    EXPECT_EQ(qorExtIsInitialised(hash), 1);
    EXPECT_NE(qorExtGetGlobals(hash), nullptr);
    EXPECT_EQ(gStarted, 1);
    ExtensionRecord* record = extFindRecord(hash);
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->flags, nullptr);
    EXPECT_EQ(static_cast<const intptr_t*>(record->flags)[0], 3);
}

// Takes twelve arguments though the test passes two. The result is 4 * 10 + 2 + last, so 42 also
// shows that the twelfth slot was filled with zero.
int32_t directCall(intptr_t a, intptr_t b, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                   intptr_t, intptr_t, intptr_t last) {
    return static_cast<int32_t>(a * 10 + b + last);
}

// Without a managed thread there is nothing to hand over, so even the asynchronous entry runs the
// function in place and returns its result.
TEST_F(ExtEntriesTest, CallsOnAFrontEndThreadRunDirectly) {
    const intptr_t args[] = {4, 2};
    EXPECT_EQ(qorExtCallOnUIThread(reinterpret_cast<void*>(&directCall), 2, args), 42);
    EXPECT_EQ(qorExtCallOnUIThreadAsync(reinterpret_cast<void*>(&directCall), 2, args), 42);
    EXPECT_EQ(qorDeviceGetError(), 0);
}

// Begin and end both return 0 on a thread without a record, so callers need not check what kind of
// thread they are on.
TEST_F(ExtEntriesTest, BlockingSectionEntriesOutsideManagedThreadsDoNothing) {
    EXPECT_EQ(qorExtBlockingCallBegin(), 0);
    EXPECT_EQ(qorExtBlockingCallEnd(), 0);
}

}  // namespace
