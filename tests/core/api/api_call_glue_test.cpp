/*
 * Checks that a call through the platform function table, made with the macros or the template, is
 * bracketed: the API lock is held when the lock flag is non-zero, the thread's current function is
 * the table entry, and both are undone afterwards. Probe functions put into two table slots copy
 * what they see into gSeen, which the tests read once the call has returned. The lock has to be
 * created and the table built before any call is made.
 */
#include "qor/call.h"

#include <gtest/gtest.h>

#include "core/api/api_lock.h"
#include "core/api/api_table.h"
#include "support/core_test_environment.h"

namespace {

struct Observation {
    bool lockHeld = false;
    void *currentFunction = nullptr;
    int calls = 0;
};
// Global because the probes are plain functions reached through a table of void pointers and have
// no parameter for a context. SetUp resets it for each test.
Observation gSeen;

// Doubling the value shows that both the argument and the return value get through: 21 comes back
// as 42.
extern "C" int32_t probeEntry(int32_t value) {
    gSeen.lockHeld = apiLockHeldByCurrentThread();
    gSeen.currentFunction = deviceThreadState()->currentFunction;
    ++gSeen.calls;
    return value * 2;
}

extern "C" void probeVoidEntry() {
    gSeen.lockHeld = apiLockHeldByCurrentThread();
    gSeen.currentFunction = deviceThreadState()->currentFunction;
    ++gSeen.calls;
}

using ProbeFn = int32_t (*)(int32_t);
using ProbeVoidFn = void (*)();

class CallGlueTest : public ::testing::TestWithParam<uint8_t> {
protected:
    void SetUp() override {
        ASSERT_TRUE(apiLockCreate());
        // Released straight after creation so that the test starts without the lock. If this
        // thread still held it, the cases with flag 0 would see it held too.
        apiLockRelease();
        ASSERT_TRUE(apiTableBuild(&table_));
        // Two entries of devices that do not exist yet stand in for real ones.
        table_.table[QOR_INDEX_qorFileTell] = reinterpret_cast<void *>(&probeEntry);
        table_.table[QOR_INDEX_qorFileFlush] = reinterpret_cast<void *>(&probeVoidEntry);
        gSeen = {};
    }
    void TearDown() override {
        apiTableFree(&table_);
        apiLockDestroy();
    }
    // As a member it is constructed before SetUp and destroyed after TearDown, so the thread's
    // state exists for as long as the lock and table do.
    CoreTestEnvironment env_;
    qorPlatformFunctionTable table_{};
};

TEST_P(CallGlueTest, MacroBracketsTheCall) {
    const uint8_t lockFlag = GetParam();
    const int32_t result = QOR_CALL(&table_, lockFlag, ProbeFn, qorFileTell, 21);
    EXPECT_EQ(result, 42);
    EXPECT_EQ(gSeen.calls, 1);
    EXPECT_EQ(gSeen.lockHeld, lockFlag != 0);
    EXPECT_EQ(gSeen.currentFunction, reinterpret_cast<void *>(&probeEntry));
    EXPECT_FALSE(apiLockHeldByCurrentThread());
    EXPECT_EQ(env_.state()->currentFunction, nullptr);
    QOR_CALL_VOID(&table_, lockFlag, ProbeVoidFn, qorFileFlush);
    EXPECT_EQ(gSeen.calls, 2);
    EXPECT_EQ(gSeen.lockHeld, lockFlag != 0);
    EXPECT_EQ(gSeen.currentFunction, reinterpret_cast<void *>(&probeVoidEntry));
}

TEST_P(CallGlueTest, TemplateBracketsTheCall) {
    const uint8_t lockFlag = GetParam();
    EXPECT_EQ(qorCall<ProbeFn>(&table_, lockFlag, QOR_INDEX_qorFileTell, 5), 10);
    EXPECT_EQ(gSeen.lockHeld, lockFlag != 0);
    qorCall<ProbeVoidFn>(&table_, lockFlag, QOR_INDEX_qorFileFlush);
    EXPECT_EQ(gSeen.calls, 2);
    EXPECT_FALSE(apiLockHeldByCurrentThread());
}

INSTANTIATE_TEST_SUITE_P(LockFlags, CallGlueTest, ::testing::Values(uint8_t{0}, uint8_t{1}));

TEST(CallGlueRealEntries, GetErrorThroughTheTable) {
    CoreTestEnvironment env;
    ASSERT_TRUE(apiLockCreate());
    apiLockRelease();
    qorPlatformFunctionTable table{};
    ASSERT_TRUE(apiTableBuild(&table));
    errorRecord(kDeviceSurface, 1001);
    // The first call returns the code and clears it, so the second, made without the lock, reads
    // 0.
    EXPECT_EQ(QOR_CALL(&table, 1, qorGetErrorFn, qorSurfaceGetError), 1001);
    EXPECT_EQ(QOR_CALL(&table, 0, qorGetErrorFn, qorSurfaceGetError), 0);
    EXPECT_STREQ(QOR_CALL(&table, 1, qorGetErrorStringFn, qorSurfaceGetErrorString), "");
    apiTableFree(&table);
    apiLockDestroy();
}

} // namespace
