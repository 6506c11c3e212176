/*
 * Drives the game heaps through settings, creation, destruction, module start and stop, and thread
 * attachment, then compares sizes, flags, error codes and report texts. The tests share the global
 * memoryState(), the calling thread's record with its chosen heap, and the reports captured by the
 * fixture. Settings take effect only when the module starts, so a test that calls set() must start
 * the module again before it looks at a heap. Direct reads of a heap's size, flags or block go
 * through small helpers that hold that heap's guard, while other checks use the public calls.
 */
#include "core/memory/memory_heaps.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/memory/memory_entries.h"
#include "core/memory/memory_heap_check.h"
#include "core/memory/memory_loader_heap.h"
#include "core/memory/memory_seams.h"
#include "core/memory/memory_system_alloc.h"
#include "support/memory_test_support.h"

namespace qor {
namespace {

using test::MemoryModuleTest;

// The return value is copied while the guard is still held, so callers get a snapshot and need no
// lock of their own.
int32_t heapSize(int index) {
    GameHeapGuard guard(index);
    return memoryState().heaps[index].size;
}
uint32_t heapFlags(int index) {
    GameHeapGuard guard(index);
    return memoryState().heaps[index].flags;
}
// A heap counts as existing when it has a block, whatever its size: an OS_DIRECT or inactive heap
// can record 4096 bytes and still have none.
bool heapExists(int index) {
    GameHeapGuard guard(index);
    return memoryState().heaps[index].block != nullptr;
}

class MemoryDefaults : public MemoryModuleTest {};

TEST_F(MemoryDefaults, OnlyHeapsZeroAndSevenExistWithoutSettings) {
    for (int n = 0; n < kGameHeapCount; ++n) {
        // Without settings, heaps other than 0 and 7 have size 0, which the module start takes as
        // "do not create".
        int32_t expected = n == 0 ? kHeap0DefaultSize : (n == 7 ? kHeap7DefaultSize : 0);
        EXPECT_EQ(heapSize(n), expected) << n;
        EXPECT_EQ(heapExists(n), n == 0 || n == 7) << n;
        EXPECT_EQ(heapFlags(n), 0u) << n;
    }
    EXPECT_EQ(memoryState().configuredTotal, kHeap0DefaultSize + kHeap7DefaultSize);
    EXPECT_EQ(heapFreeBytes(0), kHeap0DefaultSize);
    // Asking about a heap with no block gives 0 instead of failing.
    EXPECT_EQ(heapFreeBytes(3), 0);
    EXPECT_EQ(heapLargestFree(3), 0);
}

TEST_F(MemoryDefaults, MallocBaseOnAHeapThatDoesNotExistFails) {
    // Choosing a heap that is not created succeeds; the error comes only with the allocation.
    ASSERT_EQ(qorMemorySetInt(QOR_MEMORY_INT_HEAP, 3), 0);
    EXPECT_EQ(qorMallocBase(100), nullptr);
    EXPECT_EQ(memoryErrorSeverity(), 2);
    EXPECT_EQ(qorMemoryGetError(), kMemoryErrorHeapState);
    EXPECT_EQ(reports_->texts(),
              std::vector<std::string>{"qorMallocBase [100 bytes] failed because heap 3 is not created"});
}

// ---- settings

struct Setting {
    const char *section;
    const char *key;
    const char *value;
};

// The size is what the heap records after the start, even when exists is false. The name becomes
// part of the test name, so it must be unique and use only letters and digits.
struct SettingsCase {
    const char *name;
    std::vector<Setting> settings;
    int heap;
    int32_t size;
    bool exists;
    uint32_t flags;
};

class MemorySettings : public MemoryModuleTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(MemorySettings, SizesFlagsAndExistence) {
    const SettingsCase &c = GetParam();
    // All settings of a case go in before the single restart, so cases with two sections test
    // precedence and not the order of the calls.
    for (const Setting &s : c.settings)
        set(s.section, s.key, s.value);
    ASSERT_EQ(restart(), 0);
    EXPECT_EQ(heapSize(c.heap), c.size);
    EXPECT_EQ(heapExists(c.heap), c.exists);
    EXPECT_EQ(heapFlags(c.heap), c.flags);
    // A fresh stack heap has its whole configured size free; a general heap the size rounded down to 16.
    if (c.exists) {
        // For a recorded size of 1004, a general heap reports 62 * 16 = 992 free bytes and a stack
        // heap all 1004.
        const bool stack = (c.flags & kHeapUseStackAllocator) != 0;
        EXPECT_EQ(heapFreeBytes(c.heap), stack ? c.size : c.size / 16 * 16);
    }
}

// Sizes round up to a multiple of 4, so 1001 gives 1004, but 2147483647 becomes 2147483644 because
// rounding up would overflow int32_t. That case is INACTIVE, so no such block is requested. A
// negative size takes the default on heap 7, while heap 2 keeps -16 and gets no block. MemSize0 in
// CORE beats MemSize in QOR, so the key counts before the section. MemNoMsgOnFail set to 256 has a
// zero low byte and leaves the flag off.
INSTANTIATE_TEST_SUITE_P(
    Table, MemorySettings,
    ::testing::Values(
        SettingsCase{"CoreSectionServes", {{"CORE", "MemSize0", "1024"}}, 0, 1024, true, 0},
        SettingsCase{"QorBeatsCore", {{"CORE", "MemSize5", "800"}, {"QOR", "MemSize5", "400"}}, 5, 400, true, 0},
        SettingsCase{"MemSizeForHeapZero", {{"QOR", "MemSize", "4992"}}, 0, 4992, true, 0},
        SettingsCase{
            "MemSize0WinsOverMemSize", {{"QOR", "MemSize", "5000"}, {"CORE", "MemSize0", "6000"}}, 0, 6000, true, 0},
        SettingsCase{"ZeroTakesTheDefault", {{"QOR", "MemSize0", "0"}}, 0, kHeap0DefaultSize, true, 0},
        SettingsCase{"NegativeTakesTheDefault", {{"QOR", "MemSize7", "-5"}}, 7, kHeap7DefaultSize, true, 0},
        SettingsCase{"RoundsUpToFour", {{"QOR", "MemSize3", "1001"}}, 3, 1004, true, 0},
        SettingsCase{"RoundsUpHeapZeroToFour", {{"QOR", "MemSize0", "2000001"}}, 0, 2000004, true, 0},
        SettingsCase{"RoundsUpStackHeap",
                     {{"QOR", "MemSize3", "1001"}, {"CORE", "MemFlags3", "USE_STACK_ALLOCATOR"}},
                     3,
                     1004,
                     true,
                     kHeapUseStackAllocator},
        SettingsCase{"HexValue", {{"QOR", "MemSize2", "0x40"}}, 2, 64, true, 0},
        SettingsCase{"NegativeIsNotCreated", {{"QOR", "MemSize2", "-16"}}, 2, -16, false, 0},
        SettingsCase{"LargestSizeDoesNotWrap",
                     {{"QOR", "MemSize4", "2147483647"}, {"QOR", "MemFlags4", "INACTIVE"}},
                     4,
                     2147483644,
                     false,
                     kHeapInactive},
        SettingsCase{"StackHeap",
                     {{"QOR", "MemSize1", "4096"}, {"QOR", "MemFlags1", "use_stack_allocator"}},
                     1,
                     4096,
                     true,
                     kHeapUseStackAllocator},
        SettingsCase{"OsDirectHasNoBlock",
                     {{"QOR", "MemSize5", "4096"}, {"CORE", "MemFlags5", "OS_DIRECT"}},
                     5,
                     4096,
                     false,
                     kHeapOsDirect},
        SettingsCase{"NoMsgOnFailEverywhere", {{"QOR", "MemNoMsgOnFail", "on"}}, 6, 0, false, kHeapNoMsgOnFail},
        SettingsCase{"NoMsgOnFailLowByteOnly", {{"QOR", "MemNoMsgOnFail", "256"}}, 0, kHeap0DefaultSize, true, 0},
        SettingsCase{"NoMsgOnFailNotFromCore", {{"CORE", "MemNoMsgOnFail", "1"}}, 0, kHeap0DefaultSize, true, 0}),
    [](const ::testing::TestParamInfo<SettingsCase> &info) { return std::string(info.param.name); });

// ---- the MemFlags scanner

struct FlagsCase {
    const char *name;
    std::string text;
    uint32_t flags;
    // Expected reports in the order they are made; an empty list means the scan must stay silent.
    std::vector<std::string> messages;
};

// Does not use the module fixture, because the scanner works on plain text and needs no heaps.
class MemoryFlagsScan : public ::testing::TestWithParam<FlagsCase> {};

TEST_P(MemoryFlagsScan, SetsTheNamedFlagsAndAlwaysEnds) {
    const FlagsCase &c = GetParam();
    test::CapturedReports reports;
    // A scan that does not end must fail the test, not hang it.
    auto result = std::make_shared<std::promise<uint32_t>>();
    std::future<uint32_t> done = result->get_future();
    // The thread gets its own copy of the text and shares ownership of the promise. If the scan
    // hangs, the detached thread outlives this function and must not refer to its locals.
    std::string text = c.text;
    std::thread scan([result, text] { result->set_value(memoryParseFlags(text.c_str(), "MemFlags2")); });
    if (done.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
        // Joining would hang here, and destroying a thread that is still joinable would terminate
        // the whole test program.
        scan.detach();
        FAIL() << "the scan of \"" << c.text << "\" does not end";
    }
    // The future can be ready slightly before the thread has ended, so the join comes before the
    // results are compared.
    scan.join();
    EXPECT_EQ(done.get(), c.flags);
    EXPECT_EQ(reports.texts(), c.messages);
}

// Longer than the 127 characters of a token that the scanner keeps.
const std::string kLongToken(130, 'x');

// An unknown token is reported and the scan goes on, but some inputs end it early. Four separators
// in a row are skipped, while eight end the scan before OS_DIRECT is reached. A separator at the
// very start also ends it. The token of 130 characters is reported with 127, and neither its last
// 3 characters nor the INACTIVE after it has any effect.
INSTANTIATE_TEST_SUITE_P(
    Table, MemoryFlagsScan,
    ::testing::Values(
        FlagsCase{"MixedCaseWithBlanksAndBar",
                  "use_stack_allocator | No_Msg_On_Fail",
                  kHeapUseStackAllocator | kHeapNoMsgOnFail,
                  {}},
        FlagsCase{
            "InvalidTokenThenValid", "bogus,INACTIVE", kHeapInactive, {"Invalid flag bogus in MemFlags2 setting"}},
        FlagsCase{"TrailingSeparator", "INACTIVE,", kHeapInactive, {}},
        FlagsCase{"TrailingSeparatorAndBlank", "A | ", 0, {"Invalid flag A in MemFlags2 setting"}},
        FlagsCase{"BlanksAround", "  os_direct  ", kHeapOsDirect, {}},
        FlagsCase{"SeparatorRun", "INACTIVE||,|OS_DIRECT", kHeapInactive | kHeapOsDirect, {}},
        FlagsCase{"LeadingSeparatorEndsTheScan", ",INACTIVE", 0, {}},
        FlagsCase{"TooManySeparatorsEndTheScan", "INACTIVE,,,,,,,,OS_DIRECT", kHeapInactive, {}},
        FlagsCase{"OverlongTokenIsCutAndEndsTheScan",
                  kLongToken + ",INACTIVE",
                  0,
                  {"Invalid flag " + std::string(127, 'x') + " in MemFlags2 setting"}},
        FlagsCase{"Empty", "", 0, {}}, FlagsCase{"OnlyBlanks", "   ", 0, {}},
        FlagsCase{"TabsAndNewlines", "\tINACTIVE\t|\nNO_MSG_ON_FAIL\n", kHeapInactive | kHeapNoMsgOnFail, {}}),
    [](const ::testing::TestParamInfo<FlagsCase> &info) { return std::string(info.param.name); });

class MemoryFlagsSetting : public MemoryModuleTest {};

TEST_F(MemoryFlagsSetting, InvalidTokenNamesTheSettingAndTheRestStillApplies) {
    set("QOR", "MemSize2", "1024");
    set("QOR", "MemFlags2", "nonsense, INACTIVE");
    // A bad token does not make the start fail; it only leaves a report.
    ASSERT_EQ(restart(), 0);
    EXPECT_EQ(reports_->texts(), std::vector<std::string>{"Invalid flag nonsense in MemFlags2 setting"});
    EXPECT_EQ(heapFlags(2), kHeapInactive);
    EXPECT_FALSE(heapExists(2));
    // An inactive heap can still be created later, and then it is no longer inactive.
    EXPECT_EQ(qorMemoryHeapCreate(2), 0);
    EXPECT_TRUE(heapExists(2));
    EXPECT_EQ(heapFlags(2), 0u);
}

// ---- creation and destruction

class MemoryHeapLifecycle : public MemoryModuleTest {};

TEST_F(MemoryHeapLifecycle, HeapOfSizeZeroExistsAndEveryAllocationFails) {
    // Heap 1 has no configured size, so the start skipped it, but an explicit create still gives
    // it a base address.
    ASSERT_EQ(qorMemoryHeapCreate(1), 0);
    EXPECT_NE(qorMemoryGetHeapBase(1), nullptr);
    ASSERT_EQ(qorMemorySetInt(QOR_MEMORY_INT_HEAP, 1), 0);
    // Even a request for 0 bytes fails, and as out of memory rather than as a heap state error,
    // because the heap does exist.
    for (int32_t size : {0, 1, 100}) {
        EXPECT_EQ(qorMallocBase(size), nullptr);
        EXPECT_EQ(qorMemoryGetError(), kMemoryErrorOutOfMemory);
    }
    EXPECT_EQ(qorMemoryHeapDestroy(1, true), 0);
}

TEST_F(MemoryHeapLifecycle, DestroyChecksEmptinessOnlyWhenAsked) {
    void *block = qorMallocBase(100);
    ASSERT_NE(block, nullptr);
    // Taken while the block is live, so the expected used bytes come from the heap's own count and
    // include whatever it adds to the 100 requested.
    int32_t freeBytes = qorMemoryGetInt(QOR_MEMORY_INT_FREE);
    EXPECT_EQ(qorMemoryHeapDestroy(0, true), 1);
    EXPECT_EQ(memoryErrorSeverity(), 2);
    EXPECT_EQ(qorMemoryGetError(), kMemoryErrorHeapState);
    EXPECT_EQ(reports_->texts(),
              std::vector<std::string>{"Attempt to destroy non-empty heap 0 (" +
                                       std::to_string(kHeap0DefaultSize - freeBytes) + " bytes used)"});
    // The refused destroy leaves the heap in place.
    EXPECT_NE(qorMemoryGetHeapBase(0), nullptr);

    // Without the check the heap goes away together with its live block, so the block pointer must
    // not be used or freed after this.
    EXPECT_EQ(qorMemoryHeapDestroy(0, false), 0);
    EXPECT_EQ(qorMemoryGetHeapBase(0), nullptr);
    EXPECT_EQ(qorMemoryGetError(), kMemoryErrorHeapState);
    // Destroying marks the heap inactive but keeps its configured size, which the create below
    // uses again.
    EXPECT_EQ(heapFlags(0), kHeapInactive);

    EXPECT_EQ(qorMemoryHeapCreate(0), 0);
    EXPECT_NE(qorMemoryGetHeapBase(0), nullptr);
    EXPECT_EQ(qorMemoryGetInt(QOR_MEMORY_INT_FREE), kHeap0DefaultSize);
    // Creating adds the heap's size to the total and destroying does not subtract it, so heap 0 is
    // counted twice after being created again.
    EXPECT_EQ(memoryState().configuredTotal, 2 * kHeap0DefaultSize + kHeap7DefaultSize);
}

TEST_F(MemoryHeapLifecycle, EmptiedHeapPassesTheCheck) {
    std::vector<void *> blocks;
    // Sizes run from 16 to 16 + 49 * 24 = 1192 bytes, so blocks of many sizes must all be given
    // back before the heap counts as empty.
    for (int i = 0; i < 50; ++i)
        blocks.push_back(qorMallocBase(16 + i * 24));
    for (void *p : blocks)
        qorFreeBase(p);
    EXPECT_EQ(qorMemoryHeapDestroy(0, true), 0);
    EXPECT_EQ(reports_->count(), 0u);
}

TEST_F(MemoryHeapLifecycle, StackHeapIsEmptyOnlyWhenTopIsBackAtBase) {
    set("QOR", "MemSize1", "4096");
    set("QOR", "MemFlags1", "USE_STACK_ALLOCATOR");
    ASSERT_EQ(restart(), 0);
    ASSERT_EQ(qorMemorySetInt(QOR_MEMORY_INT_HEAP, 1), 0);
    void *a = qorMallocBase(10);
    void *b = qorMallocBase(10);
    // The first block lies below the second, so freeing it alone cannot bring the top back to the
    // base and the checked destroy fails. Freeing the second then releases both.
    qorFreeBase(a);
    EXPECT_EQ(qorMemoryHeapDestroy(1, true), 1);
    qorFreeBase(b);
    EXPECT_EQ(qorMemoryHeapDestroy(1, true), 0);
}

struct DestroyErrorCase {
    int32_t index;
    int32_t error;
};

class MemoryHeapDestroyErrors : public MemoryModuleTest, public ::testing::WithParamInterface<DestroyErrorCase> {};

TEST_P(MemoryHeapDestroyErrors, FailsWithTheErrorAtSeverityTwo) {
    set("QOR", "MemSize5", "1000");
    set("QOR", "MemFlags5", "OS_DIRECT");
    ASSERT_EQ(restart(), 0);
    EXPECT_EQ(qorMemoryHeapDestroy(GetParam().index, false), 1);
    EXPECT_EQ(memoryErrorSeverity(), 2);
    EXPECT_EQ(qorMemoryGetError(), GetParam().error);
}

// Indexes outside 0 to 7 are bad arguments. Heap 3 was never created, and heap 5 has a size but no
// block because of OS_DIRECT, so both give the heap state error.
INSTANTIATE_TEST_SUITE_P(Table, MemoryHeapDestroyErrors,
                         ::testing::Values(DestroyErrorCase{8, kMemoryErrorBadArgument},
                                           DestroyErrorCase{-1, kMemoryErrorBadArgument},
                                           DestroyErrorCase{INT32_MIN, kMemoryErrorBadArgument},
                                           DestroyErrorCase{3, kMemoryErrorHeapState},
                                           DestroyErrorCase{5, kMemoryErrorHeapState}));

TEST_F(MemoryHeapLifecycle, CreatingAnExistingHeapFails) {
    EXPECT_EQ(qorMemoryHeapCreate(0), 1);
    // Creating a heap that exists has severity 1, unlike the severity 2 of the destroy errors.
    EXPECT_EQ(memoryErrorSeverity(), 1);
    EXPECT_EQ(qorMemoryGetError(), kMemoryErrorHeapState);
    EXPECT_EQ(qorMemoryHeapCreate(8), 1);
    EXPECT_EQ(qorMemoryGetError(), kMemoryErrorBadArgument);
}

TEST_F(MemoryHeapLifecycle, SystemRefusingTheHeapBlock) {
    // Heap 0 must be gone first, or the create would fail because the heap exists and never ask
    // the system for memory.
    ASSERT_EQ(qorMemoryHeapDestroy(0, false), 0);
    test::SystemAllocFailures failures;
    failures.failAll();
    EXPECT_EQ(qorMemoryHeapCreate(0), 1);
    // Disarmed at once, so that only the create call is refused memory.
    failures.disarm();
    EXPECT_EQ(memoryErrorSeverity(), 2);
    EXPECT_EQ(qorMemoryGetError(), kMemoryErrorOutOfMemory);
    EXPECT_TRUE(memoryOutOfMemoryFlag());
    // 3145728 is the default size of heap 0. Only the text up to the bracket is compared, not the
    // details after it.
    EXPECT_TRUE(reports_->contains("Out of system memory creating game heap 0 [3145728 bytes] ("));
    EXPECT_EQ(reports_->count(), 1u);

    // With NO_MSG_ON_FAIL the failure is silent.
    set("QOR", "MemFlags0", "NO_MSG_ON_FAIL|INACTIVE");
    // INACTIVE keeps the start from creating heap 0, which leaves that to the explicit call below.
    // The restart also begins with no captured reports, so the count of 0 covers only what
    // follows.
    ASSERT_EQ(restart(), 0);
    failures.failAll();
    EXPECT_EQ(qorMemoryHeapCreate(0), 1);
    failures.disarm();
    EXPECT_EQ(qorMemoryGetError(), kMemoryErrorOutOfMemory);
    EXPECT_EQ(reports_->count(), 0u);
}

// ---- module start

struct StartFailureCase {
    const char *name;
    int failingAllocation; // which system allocation of the start is refused
};

class MemoryStartFailure : public MemoryModuleTest, public ::testing::WithParamInterface<StartFailureCase> {};

TEST_P(MemoryStartFailure, FailedStartReleasesWhatItCreated) {
    set("QOR", "MemSize3", "2048"); // heaps 0, 3 and 7, then the probe
    // The fixture has already started the module, so it must be stopped before a failing start can
    // be tried.
    stop();
    // Cleared so that the check below proves this start set the flag.
    memoryClearOutOfMemoryFlag();
    test::SystemAllocFailures failures;
    failures.failNth(GetParam().failingAllocation);
    EXPECT_EQ(memoryModuleStart(), 1);
    failures.disarm();
    EXPECT_TRUE(memoryOutOfMemoryFlag());
    // Heaps created before the refusal must be gone too: when the third allocation fails, heaps 0
    // and 3 already had their blocks.
    for (int n = 0; n < kGameHeapCount; ++n)
        EXPECT_FALSE(heapExists(n)) << n;
    EXPECT_EQ(memoryThreadAllocator(), nullptr);
    EXPECT_EQ(reports_->count(), 0u); // the start asks for no message
    // A failed start must leave nothing behind that prevents a later one from succeeding.
    EXPECT_EQ(restart(), 0);
    EXPECT_TRUE(heapExists(0));
}

// The numbers count system allocations from 1 and follow the order heap 0, heap 3, heap 7, probe.
// They hold only while the test configures heap 3 and no other extra heap.
INSTANTIATE_TEST_SUITE_P(Table, MemoryStartFailure,
                         ::testing::Values(StartFailureCase{"FirstHeap", 1}, StartFailureCase{"SecondHeap", 2},
                                           StartFailureCase{"LastHeap", 3}, StartFailureCase{"Probe", 4}),
                         [](const ::testing::TestParamInfo<StartFailureCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(MemoryHeapLifecycle, StopDestroysEveryHeapAndDetaches) {
    // Left allocated on purpose: stopping the module does not require empty heaps.
    void *block = qorMallocBase(64);
    ASSERT_NE(block, nullptr);
    stop();
    for (int n = 0; n < kGameHeapCount; ++n)
        EXPECT_FALSE(heapExists(n));
    EXPECT_EQ(memoryThreadAllocator(), nullptr);
    // After the stop the thread has no record, yet the call fails cleanly and its error can still
    // be read.
    EXPECT_EQ(qorMalloc(10), nullptr);
    EXPECT_EQ(qorMemoryGetError(), kMemoryErrorNotRunning);
}

// ---- thread records

TEST_F(MemoryHeapLifecycle, ThreadWithoutARecordGetsErrorFiveAndAttachedOneWorks) {
    std::thread other([] {
        // This makes the thread known to the test support only; it has no allocator record until
        // memoryThreadAttach().
        ASSERT_NE(test::attachTestThread(), nullptr);
        EXPECT_EQ(qorMallocBase(10), nullptr);
        EXPECT_EQ(qorMemoryGetError(), kMemoryErrorNotRunning);
        // Without a record there is no current heap, which is shown as -1 and so differs from heap
        // 0.
        EXPECT_EQ(qorMemoryGetInt(QOR_MEMORY_INT_HEAP), -1);
        memoryThreadAttach();
        ASSERT_NE(memoryThreadAllocator(), nullptr);
        // A new record starts on heap 0.
        EXPECT_EQ(qorMemoryGetInt(QOR_MEMORY_INT_HEAP), 0);
        ASSERT_EQ(qorMemorySetInt(QOR_MEMORY_INT_HEAP, 7), 0);
        void *p = qorMalloc(10);
        EXPECT_NE(p, nullptr);
        qorFree(p);
        // Detached in the reverse order of attaching: the allocator record first, then the test
        // thread.
        memoryThreadDetach();
        EXPECT_EQ(memoryThreadAllocator(), nullptr);
        test::detachTestThread();
    });
    other.join();
    // The other thread's heap choice did not touch this thread's record.
    EXPECT_EQ(qorMemoryGetInt(QOR_MEMORY_INT_HEAP), 0);
}

TEST_F(MemoryHeapLifecycle, LoaderHeapCreateKeepsALiveState) {
    GeneralHeap *heap = memoryState().loaderHeap;
    ASSERT_NE(heap, nullptr);
    // A second create reports success but keeps the existing heap, so the pointer must be
    // unchanged and blocks already handed out stay valid.
    EXPECT_EQ(loaderHeapCreate(), 0);
    EXPECT_EQ(memoryState().loaderHeap, heap);
    EXPECT_TRUE(heapExists(0));
}

} // namespace
} // namespace qor
