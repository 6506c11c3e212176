/*
 * Exercises the memory entry points as a caller sees them: return values, the recorded error code
 * and severity, and the exact text of reported messages. The fixture starts the module. Tests that
 * need other heaps store settings with set and call restart before selecting a heap with useHeap,
 * since the entries work on the current heap. Most failure checks clear the captured reports
 * first, provoke the failure and then read the error once through expectError, which also resets
 * it. Later groups cover stack heaps, heaps served straight from the system, and replacement
 * allocators together with the API lock.
 */
#include "core/memory/memory_entries.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/api/api_lock.h"
#include "core/memory/memory_heap_check.h"
#include "core/memory/memory_seams.h"
#include "core/memory/memory_system_alloc.h"
#include "core/text/str_format.h"
#include "support/memory_test_support.h"

namespace qor {
namespace {

using test::MemoryModuleTest;

// Builds the expected text with strFormatN because the C library's own output for %p is
// implementation-defined, and the tests compare whole messages for equality.
std::string pointerText(const char *format, void *p) {
    char text[128];
    strFormatN(text, sizeof text, format, p);
    return text;
}

class MemoryEntries : public MemoryModuleTest {
protected:
    // Reads the severity before the code, because qorMemoryGetError resets the code. The second
    // read proves that reset, so each expectError call consumes the error and a test must provoke
    // a new one before calling it again.
    void expectError(int32_t code, int32_t severity) {
        EXPECT_EQ(memoryErrorSeverity(), severity);
        EXPECT_EQ(qorMemoryGetError(), code);
        EXPECT_EQ(qorMemoryGetError(), 0) << "GetError clears the code";
    }
    // A failed ASSERT returns from this helper but not from the calling test, which then carries
    // on with the heap that was current before.
    void useHeap(int index) { ASSERT_EQ(qorMemorySetInt(QOR_MEMORY_INT_HEAP, index), 0); }
};

// ---- properties

TEST_F(MemoryEntries, PropertiesOfTheCurrentHeap) {
    EXPECT_EQ(qorMemoryGetInt(QOR_MEMORY_INT_HEAP), 0);
    EXPECT_EQ(qorMemoryGetInt(QOR_MEMORY_INT_SIZE), kHeap0DefaultSize);
    EXPECT_EQ(qorMemoryGetInt(QOR_MEMORY_INT_FREE), kHeap0DefaultSize);
    EXPECT_EQ(qorMemoryGetInt(QOR_MEMORY_INT_USED), 0);
    void *p = qorMallocBase(1000);
    ASSERT_NE(p, nullptr);
    int32_t freeBytes = qorMemoryGetInt(QOR_MEMORY_INT_FREE);
    // Strictly less, because the chunk costs more than the 1000 bytes asked for.
    EXPECT_LT(freeBytes, kHeap0DefaultSize - 1000);
    EXPECT_EQ(qorMemoryGetInt(QOR_MEMORY_INT_USED), kHeap0DefaultSize - freeBytes);
    EXPECT_LE(qorMemoryGetInt(QOR_MEMORY_INT_LARGEST_FREE), freeBytes);
    // With one block allocated the free space is still a single piece, so the largest block may
    // fall short of the free total by bookkeeping alone, here under 100 bytes.
    EXPECT_GT(qorMemoryGetInt(QOR_MEMORY_INT_LARGEST_FREE), freeBytes - 100);
    EXPECT_EQ(qorMemoryGetInt(QOR_MEMORY_INT_FLAGS), 0);
    useHeap(7);
    EXPECT_EQ(qorMemoryGetInt(QOR_MEMORY_INT_HEAP), 7);
    EXPECT_EQ(qorMemoryGetInt(QOR_MEMORY_INT_SIZE), kHeap7DefaultSize);
    // The block came from heap 0 while heap 7 is now current, and the call is not told which heap
    // owns it.
    qorFreeBase(p);
    // An unknown property returns -1 and records a bad argument. The value 6 is tried next to the
    // six properties read above.
    for (int32_t property : {-1, 6, 100}) {
        EXPECT_EQ(qorMemoryGetInt(property), -1);
        expectError(kMemoryErrorBadArgument, 1);
    }
    EXPECT_STREQ(qorMemoryGetErrorString(), "");
}

// One call of qorMemorySetInt with its expected return value, 0 for success and 1 for refusal.
// Severity is not looked at when error is 0.
struct SetIntCase {
    int32_t property;
    int32_t value;
    int32_t result;
    int32_t error;
    int32_t severity;
};

class MemorySetInt : public MemoryEntries, public ::testing::WithParamInterface<SetIntCase> {};

TEST_P(MemorySetInt, OnlyPropertyZeroWithAHeapIndex) {
    const SetIntCase &c = GetParam();
    EXPECT_EQ(qorMemorySetInt(c.property, c.value), c.result);
    // A refused call must leave heap 0 current. An accepted one must make the given index current,
    // which the other branch reads back.
    if (c.error != 0) {
        expectError(c.error, c.severity);
        EXPECT_EQ(qorMemoryGetInt(QOR_MEMORY_INT_HEAP), 0);
    } else {
        EXPECT_EQ(qorMemoryGetInt(QOR_MEMORY_INT_HEAP), c.value);
    }
}

// Indices 3 and 7 are accepted, while 8 and -1 are refused with severity 2. The last two rows pass
// the usable index 2 with a wrong property, so the property alone causes the refusal, with
// severity 1.
INSTANTIATE_TEST_SUITE_P(Table, MemorySetInt,
                         ::testing::Values(SetIntCase{0, 7, 0, 0, 0}, SetIntCase{0, 3, 0, 0, 0},
                                           SetIntCase{0, 8, 1, kMemoryErrorBadArgument, 2},
                                           SetIntCase{0, -1, 1, kMemoryErrorBadArgument, 2},
                                           SetIntCase{1, 2, 1, kMemoryErrorBadArgument, 1},
                                           SetIntCase{-1, 2, 1, kMemoryErrorBadArgument, 1}));

// Two kinds of failure are told apart: 8 and -3 are no heap index at all and give a bad argument,
// while 4 is a possible index whose heap is not set up here and gives a heap state error.
TEST_F(MemoryEntries, HeapBaseIsTheSystemBlock) {
    EXPECT_EQ(qorMemoryGetHeapBase(0), memoryState().heaps[0].block);
    EXPECT_EQ(qorMemoryGetHeapBase(8), nullptr);
    expectError(kMemoryErrorBadArgument, 2);
    EXPECT_EQ(qorMemoryGetHeapBase(-3), nullptr);
    expectError(kMemoryErrorBadArgument, 2);
    EXPECT_EQ(qorMemoryGetHeapBase(4), nullptr);
    expectError(kMemoryErrorHeapState, 2);
}

// ---- allocation failures and their messages

TEST_F(MemoryEntries, OutOfMemoryNamesTheSettingToIncrease) {
    for (int heap : {0, 7}) {
        useHeap(heap);
        // The message quotes the free and largest sizes, so they are read before the request
        // fails.
        int32_t freeBytes = qorMemoryGetInt(QOR_MEMORY_INT_FREE);
        int32_t largest = qorMemoryGetInt(QOR_MEMORY_INT_LARGEST_FREE);
        reports_->clear();
        // 4 << 20 is 4194304 bytes, more than heap 0 or heap 7 can hold by default.
        EXPECT_EQ(qorMallocBase(4 << 20), nullptr);
        expectError(kMemoryErrorOutOfMemory, 2);
        char expected[300];
        // Heap 0's setting carries no digit, so the hint reads MemSize for heap 0 and MemSize7 for
        // heap 7.
        std::snprintf(expected, sizeof expected,
                      "Heap %d out of memory. Allocating %d bytes but only %d available (%d LFB). \nIncrease ubr "
                      "setting [qor] %s (current value is %d).",
                      heap, 4 << 20, freeBytes, largest, heap == 0 ? "MemSize" : "MemSize7",
                      heap == 0 ? kHeap0DefaultSize : kHeap7DefaultSize);
        // Comparing the whole list also proves that the failure produced exactly one message.
        EXPECT_EQ(reports_->texts(), std::vector<std::string>{expected});
    }
}

struct NegativeCase {
    const char *name;
    // An empty string gives a general heap; the other values used in the table choose the stack
    // allocator or the system.
    const char *flags; // MemFlags1
    int32_t size;
};

class MemoryNegativeSize : public MemoryEntries, public ::testing::WithParamInterface<NegativeCase> {};

TEST_P(MemoryNegativeSize, IsAFailedRequestThatChangesNothing) {
    const NegativeCase &c = GetParam();
    set("QOR", "MemSize1", "65536");
    set("QOR", "MemFlags1", c.flags);
    // The restart makes the stored settings take effect; before it heap 1 does not have the kind
    // of allocator named by the case.
    ASSERT_EQ(restart(), 0);
    useHeap(1);
    void *keep = qorMallocBase(100);
    ASSERT_NE(keep, nullptr);
    std::memset(keep, 0x5A, 100);
    int32_t freeBefore = qorMemoryGetInt(QOR_MEMORY_INT_FREE);
    reports_->clear();
    // Cleared here so that the check at the end speaks for the two negative requests alone.
    memoryClearOutOfMemoryFlag();

    EXPECT_EQ(qorMallocBase(c.size), nullptr);
    expectError(kMemoryErrorOutOfMemory, 2);
    // The size is reported as it was passed, so a request for -1 reads "Allocating -1 bytes".
    EXPECT_TRUE(reports_->contains("Heap 1 out of memory. Allocating " + std::to_string(c.size) + " bytes"));
    // A failed realloc must not release its block: the free count stays the same, the last of the
    // 100 bytes is still 0x5A, and the block is freed normally at the end.
    EXPECT_EQ(qorReallocBase(keep, c.size), nullptr);
    expectError(kMemoryErrorOutOfMemory, 2);
    EXPECT_EQ(qorMemoryGetInt(QOR_MEMORY_INT_FREE), freeBefore);
    EXPECT_EQ(static_cast<unsigned char *>(keep)[99], 0x5A);
    EXPECT_FALSE(memoryOutOfMemoryFlag()) << "no system allocation was tried";
    qorFreeBase(keep);
}

// Runs negative sizes against all three kinds of heap. INT_MIN is included because it has no
// positive counterpart in int32_t, so code that negates a size cannot handle it.
INSTANTIATE_TEST_SUITE_P(
    Table, MemoryNegativeSize,
    ::testing::Values(NegativeCase{"GeneralMinusOne", "", -1}, NegativeCase{"GeneralMinusHundred", "", -100},
                      NegativeCase{"GeneralMin", "", INT_MIN}, NegativeCase{"StackMinusOne", "USE_STACK_ALLOCATOR", -1},
                      NegativeCase{"StackMin", "USE_STACK_ALLOCATOR", INT_MIN},
                      NegativeCase{"OsDirectMinusOne", "OS_DIRECT", -1}),
    [](const ::testing::TestParamInfo<NegativeCase> &info) { return std::string(info.param.name); });

TEST_F(MemoryEntries, ReallocWithinAHeapKeepsContentsAndFailureKeepsTheBlock) {
    useHeap(7);
    // A null address makes realloc behave as an allocation.
    char *p = static_cast<char *>(qorReallocBase(nullptr, 100));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 100; ++i)
        p[i] = static_cast<char>(i);
    char *q = static_cast<char *>(qorReallocBase(p, 2000));
    ASSERT_NE(q, nullptr);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(q[i], static_cast<char>(i));
    reports_->clear();
    // Read just before the failing call because the expected message contains both figures.
    int32_t freeBytes = qorMemoryGetInt(QOR_MEMORY_INT_FREE);
    int32_t largest = qorMemoryGetInt(QOR_MEMORY_INT_LARGEST_FREE);
    // 1 << 20 is 1048576 bytes, too much for heap 7. The realloc failure has its own wording and
    // is the single message reported, without the "out of memory" text that qorMallocBase
    // produces.
    EXPECT_EQ(qorReallocBase(q, 1 << 20), nullptr);
    expectError(kMemoryErrorOutOfMemory, 2);
    char expected[200];
    std::snprintf(expected, sizeof expected,
                  "qor qorReallocBase failed on heap 7 allocating %d bytes (%d free, %d LFB)", 1 << 20, freeBytes,
                  largest);
    EXPECT_EQ(reports_->texts(), std::vector<std::string>{expected});
    // The caller still owns q after the failure, with its contents unchanged.
    EXPECT_EQ(q[99], 99);
    qorFreeBase(q);
    EXPECT_TRUE(heapCheck(memoryState().heaps[7].generalHeap).ok);
}

// The address of a local variable belongs to no heap. Realloc records an error and reports a
// message, while free reports a message and records nothing.
TEST_F(MemoryEntries, ForeignPointersAreRefused) {
    int local = 0;
    EXPECT_EQ(qorReallocBase(&local, 10), nullptr);
    expectError(kMemoryErrorForeignAddress, 2);
    qorFreeBase(&local);
    EXPECT_EQ(qorMemoryGetError(), 0) << "a foreign free records no error";
    EXPECT_EQ(reports_->texts(),
              (std::vector<std::string>{pointerText("Invalid pointer %p passed to qorReallocBase", &local),
                                        pointerText("Invalid pointer %p passed to qorFreeBase", &local)}));
}

TEST_F(MemoryEntries, MemNoMsgOnFailSilencesTheInvalidReallocMessage) {
    set("QOR", "MemNoMsgOnFail", "true");
    ASSERT_EQ(restart(), 0);
    int local = 0;
    EXPECT_EQ(qorReallocBase(&local, 10), nullptr);
    expectError(kMemoryErrorForeignAddress, 2);
    // The setting also silences the out of memory message of a plain allocation. The error codes
    // are still recorded, so a caller can find out about the failure.
    EXPECT_EQ(qorMallocBase(1 << 30), nullptr);
    expectError(kMemoryErrorOutOfMemory, 2);
    EXPECT_EQ(reports_->count(), 0u);
}

// ---- stack heaps through the entries

TEST_F(MemoryEntries, StackHeapFreesInLastInFirstOutOrder) {
    set("QOR", "MemSize1", "4096");
    set("QOR", "MemFlags1", "USE_STACK_ALLOCATOR");
    ASSERT_EQ(restart(), 0);
    useHeap(1);
    StackAllocator *stack = memoryState().heaps[1].stackHeap;
    ASSERT_NE(stack, nullptr);
    // Each 100 byte request takes 112 bytes after rounding up to a multiple of 16, plus the header
    // in front of it.
    char *a = static_cast<char *>(qorMallocBase(100));
    char *b = static_cast<char *>(qorMallocBase(100));
    char *c = static_cast<char *>(qorMallocBase(100));
    // Block a is not the last one, so its space cannot be given back yet. Freeing c then moves the
    // top down to the end of b, which is b + 112.
    qorFreeBase(a);
    qorFreeBase(c);
    EXPECT_EQ(stack->top, b + 112);
    // Freeing b uncovers a, which was freed earlier, so the top drops past both blocks to the
    // header of a and the whole 4096 bytes are free again.
    qorFreeBase(b);
    EXPECT_EQ(stack->top, a - kStackBlockHeader);
    EXPECT_EQ(qorMemoryGetInt(QOR_MEMORY_INT_FREE), 4096);
    // One header must still fit in front of the block, so the largest request is smaller than the
    // free space.
    EXPECT_EQ(qorMemoryGetInt(QOR_MEMORY_INT_LARGEST_FREE), 4096 - static_cast<int32_t>(kStackBlockHeader));

    char *x = static_cast<char *>(qorMallocBase(16));
    char *y = static_cast<char *>(qorMallocBase(16));
    std::memset(x, 1, 16);
    EXPECT_EQ(qorReallocBase(y, 1000), y) << "the last block grows in place";
    // Block x has y behind it and cannot grow in place. Its 16 bytes are copied to a new block
    // above y, and byte 15 is the last one copied.
    char *moved = static_cast<char *>(qorReallocBase(x, 64));
    EXPECT_GT(moved, y);
    EXPECT_EQ(moved[15], 1);
    qorFreeBase(moved);
    qorFreeBase(y);
    // Block x was not freed by the test. Reaching the base shows that the realloc released the old
    // place when it moved the block.
    EXPECT_EQ(stack->top, stack->base);
}

// ---- OS_DIRECT heaps

class MemoryOsDirect : public MemoryEntries {
protected:
    // The base SetUp must run first, since the restart works on a module that it has started.
    // Heaps 4 and 5 differ in the letter case of the flag, and both spellings must give a system
    // heap.
    void SetUp() override {
        MemoryEntries::SetUp();
        set("QOR", "MemSize4", "1000");
        set("QOR", "MemFlags4", "OS_DIRECT");
        set("QOR", "MemSize5", "1000");
        set("QOR", "MemFlags5", "os_direct");
        ASSERT_EQ(restart(), 0);
    }
};

TEST_F(MemoryOsDirect, BlocksComeFromTheSystemAndGoBackThere) {
    for (int heap : {4, 5}) {
        useHeap(heap);
        char *p = static_cast<char *>(qorMallocBase(100));
        ASSERT_NE(p, nullptr);
        EXPECT_FALSE(memoryState().heaps[0].generalHeap->Contains(p));
        std::memset(p, 4, 100);
        // 100000 bytes are far more than the MemSize of 1000, so the setting does not limit a heap
        // of this kind.
        char *q = static_cast<char *>(qorReallocBase(p, 100000));
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q[99], 4);
        qorFreeBase(q); // under AddressSanitizer a wrong free here is reported
    }
    EXPECT_EQ(reports_->count(), 0u);
}

// Memory from std::malloc looks just like a block of this heap, yet it must be refused: the heap
// has to recognise the blocks it handed out itself.
TEST_F(MemoryOsDirect, OnlyBlocksTheHeapHandedOutGoToTheSystem) {
    useHeap(5);
    void *foreign = std::malloc(32);
    qorFreeBase(foreign);
    EXPECT_EQ(reports_->texts(),
              std::vector<std::string>{pointerText("Invalid pointer %p passed to qorFreeBase", foreign)});
    EXPECT_EQ(qorReallocBase(foreign, 64), nullptr);
    expectError(kMemoryErrorForeignAddress, 2);
    std::free(foreign); // still ours: the heap did not free it

    void *p = qorMallocBase(10);
    qorFreeBase(p);
    reports_->clear();
    qorFreeBase(p); // a second free is refused, not passed on
    EXPECT_EQ(reports_->texts(), std::vector<std::string>{pointerText("Invalid pointer %p passed to qorFreeBase", p)});
}

// Block p is made by heap 4, refused while heap 0 is current, and accepted while heap 5 is
// current. What counts is that the current heap is of the OS_DIRECT kind, not that it made the
// block. The refusal leaves p usable for the second try.
TEST_F(MemoryOsDirect, ReallocOfASystemBlockNeedsAnOsDirectCurrentHeap) {
    useHeap(4);
    void *p = qorMallocBase(10);
    useHeap(0);
    EXPECT_EQ(qorReallocBase(p, 20), nullptr);
    expectError(kMemoryErrorForeignAddress, 2);
    useHeap(5);
    void *q = qorReallocBase(p, 20);
    EXPECT_NE(q, nullptr);
    qorFreeBase(q);
}

TEST_F(MemoryOsDirect, SystemFailureReportsBothMessages) {
    useHeap(5);
    // Allocated before the failures are switched on, so that there is a valid block for the
    // realloc to fail on.
    void *p = qorMallocBase(10);
    test::SystemAllocFailures failures;
    failures.failAll();
    EXPECT_EQ(qorMallocBase(100), nullptr);
    expectError(kMemoryErrorOutOfMemory, 2);
    EXPECT_TRUE(memoryOutOfMemoryFlag());
    // Two layers report the same failure: first the system allocation function, then the heap
    // entry with its own text.
    EXPECT_TRUE(reports_->contains("Out of memory in qorMallocOS allocating 100 bytes"));
    EXPECT_TRUE(reports_->contains("Heap 5 out of memory. Allocating 100 bytes"));
    reports_->clear();
    EXPECT_EQ(qorReallocBase(p, 200), nullptr);
    // Switched off before the remaining checks and before p, which survived the failed realloc, is
    // freed.
    failures.disarm();
    expectError(kMemoryErrorOutOfMemory, 2);
    EXPECT_TRUE(reports_->contains("Out of memory in qorReallocOS allocating 200 bytes"));
    // A system heap has no region of its own to measure, and the message gives 0 for both the free
    // and the largest size.
    EXPECT_TRUE(reports_->contains("qor qorReallocBase failed on heap 5 allocating 200 bytes (0 free, 0 LFB)"));
    qorFreeBase(p);
}

// ---- the thread's functions and the API lock

struct ReplacementLog {
    int mallocs = 0;
    int reallocs = 0;
    int frees = 0;
    // Starts as true so that the test fails unless replacementMalloc runs and finds the lock
    // released. The other two functions combine with OR, so a lock held in any of the three calls
    // stays recorded.
    bool lockHeldInside = true;
};
// Global because the allocator functions take no context argument; the tests that count calls
// reset it first.
ReplacementLog g_log;

void *replacementMalloc(int32_t size) {
    ++g_log.mallocs;
    g_log.lockHeldInside = memoryApiLockHeldByCaller();
    return std::malloc(static_cast<size_t>(size));
}
void *replacementRealloc(void *p, int32_t size) {
    ++g_log.reallocs;
    g_log.lockHeldInside = g_log.lockHeldInside || memoryApiLockHeldByCaller();
    return std::realloc(p, static_cast<size_t>(size));
}
void replacementFree(void *p) {
    ++g_log.frees;
    g_log.lockHeldInside = g_log.lockHeldInside || memoryApiLockHeldByCaller();
    std::free(p);
}

TEST_F(MemoryEntries, ReplacementRunsWithTheApiLockReleasedBuiltInKeepsIt) {
    g_log = {};
    qorMemoryUserAllocator replacement{replacementMalloc, replacementRealloc, replacementFree};
    ASSERT_EQ(qorMemorySetUserAllocator(&replacement), 0);
    ASSERT_TRUE(apiLockCreate()); // created held by this thread
    void *p = qorMalloc(40);
    p = qorRealloc(p, 80);
    qorFree(p);
    // The caller held the lock on entry and must hold it again afterwards, although it was
    // released while the replacement functions ran.
    EXPECT_TRUE(memoryApiLockHeldByCaller()) << "the lock is taken again after the call";
    EXPECT_EQ(g_log.mallocs, 1);
    EXPECT_EQ(g_log.reallocs, 1);
    EXPECT_EQ(g_log.frees, 1);
    EXPECT_FALSE(g_log.lockHeldInside);

    qorMemoryUserAllocator current{};
    ASSERT_EQ(qorMemoryGetUserAllocator(&current), 0);
    EXPECT_EQ(current.mallocFn, replacementMalloc);
    // A null record puts the built-in functions back, which the three comparisons below confirm.
    ASSERT_EQ(qorMemorySetUserAllocator(nullptr), 0);
    ASSERT_EQ(qorMemoryGetUserAllocator(&current), 0);
    EXPECT_EQ(current.mallocFn, qorMallocBase);
    EXPECT_EQ(current.reallocFn, qorReallocBase);
    EXPECT_EQ(current.freeFn, qorFreeBase);

    // The built-in function is called directly: its message is raised with the lock still held.
    useHeap(3);
    reports_->clear();
    // The request is meant to fail, since a failure raises a message and the captured report notes
    // the state of the lock. The list with one true entry means one message, raised with the lock
    // held.
    EXPECT_EQ(qorMalloc(10), nullptr);
    EXPECT_EQ(reports_->apiLockHeld(), std::vector<bool>{true});
    apiLockDestroy();
    EXPECT_FALSE(memoryApiLockHeldByCaller());
}

// Releasing and retaking must depend on the caller's state: a thread that came without the lock
// must not leave the call owning it.
TEST_F(MemoryEntries, ReplacementCalledWithoutTheLockDoesNotTakeIt) {
    g_log = {};
    qorMemoryUserAllocator replacement{replacementMalloc, replacementRealloc, replacementFree};
    ASSERT_EQ(qorMemorySetUserAllocator(&replacement), 0);
    qorFree(qorMalloc(8));
    EXPECT_FALSE(memoryApiLockHeldByCaller());
    EXPECT_EQ(g_log.frees, 1);
    ASSERT_EQ(qorMemorySetUserAllocator(nullptr), 0);
}

struct UserAllocatorCase {
    const char *name;
    qorMemoryUserAllocator record;
};

class MemoryUserAllocatorRefused : public MemoryEntries, public ::testing::WithParamInterface<UserAllocatorCase> {};

// One missing function is enough to refuse the whole record. The allocator in use stays as it was,
// so the built-in qorMallocBase is read back.
TEST_P(MemoryUserAllocatorRefused, AnyNullFunctionIsRefused) {
    EXPECT_EQ(qorMemorySetUserAllocator(&GetParam().record), 1);
    expectError(kMemoryErrorBadArgument, 2);
    qorMemoryUserAllocator current{};
    ASSERT_EQ(qorMemoryGetUserAllocator(&current), 0);
    EXPECT_EQ(current.mallocFn, qorMallocBase);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MemoryUserAllocatorRefused,
    ::testing::Values(UserAllocatorCase{"NoMalloc", {nullptr, replacementRealloc, replacementFree}},
                      UserAllocatorCase{"NoRealloc", {replacementMalloc, nullptr, replacementFree}},
                      UserAllocatorCase{"NoFree", {replacementMalloc, replacementRealloc, nullptr}},
                      UserAllocatorCase{"None", {nullptr, nullptr, nullptr}}),
    [](const ::testing::TestParamInfo<UserAllocatorCase> &info) { return std::string(info.param.name); });

TEST_F(MemoryEntries, GetUserAllocatorNeedsARecord) {
    EXPECT_EQ(qorMemoryGetUserAllocator(nullptr), 1);
    expectError(kMemoryErrorBadArgument, 2);
}

// After stop each entry refuses with the same error, even for a block obtained while the module
// ran. Freeing null also records the error, so the check for a running module applies before null
// could be treated as nothing to do.
TEST_F(MemoryEntries, ApplicationEntriesFailWhileTheModuleIsDown) {
    void *p = qorMalloc(10);
    ASSERT_NE(p, nullptr);
    stop();
    EXPECT_EQ(qorMalloc(10), nullptr);
    expectError(kMemoryErrorNotRunning, 1);
    EXPECT_EQ(qorRealloc(nullptr, 10), nullptr);
    expectError(kMemoryErrorNotRunning, 1);
    qorFree(p);
    expectError(kMemoryErrorNotRunning, 1);
    qorFree(nullptr);
    expectError(kMemoryErrorNotRunning, 1);
}

} // namespace
} // namespace qor
