/*
 * Drives the loader heap through loaderHeapAlloc, loaderHeapRealloc and loaderHeapFree, and looks
 * into its state to tell whether memory came from the first region or from an added chunk. The
 * heap hangs off the shared memoryState(), so the fixture creates it before a test and destroys it
 * afterwards. The out-of-memory flag is shared as well, and the fixture clears it on both sides of
 * a test. The tests without the fixture cover calls with no heap and creation itself, so they need
 * to start with no heap present.
 */
#include "core/memory/memory_loader_heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory/memory_heap_check.h"
#include "core/memory/memory_heaps.h"
#include "core/memory/memory_seams.h"
#include "core/memory/memory_system_alloc.h"
#include "support/memory_test_support.h"

namespace qor {
namespace {

class LoaderHeap : public ::testing::Test {
protected:
    void SetUp() override {
        memoryClearOutOfMemoryFlag();
        // Zero means success. A failed ASSERT in SetUp makes gtest skip the test body, so the
        // bodies can use heap() without a null check.
        ASSERT_EQ(loaderHeapCreate(), 0);
    }
    void TearDown() override {
        loaderHeapDestroy();
        memoryClearOutOfMemoryFlag();
    }
    GeneralHeap *heap() { return memoryState().loaderHeap; }
    // Walks the chain of added chunks. Zero means that the first region still serves everything.
    size_t chunks() {
        size_t n = 0;
        for (HeapGrowChunk *c = heap()->chain; c; c = c->next)
            ++n;
        return n;
    }
    void expectConsistent() {
        HeapCheckResult r = heapCheck(heap());
        EXPECT_TRUE(r.ok) << r.problem;
    }
};

TEST_F(LoaderHeap, BlocksComeBackZeroed) {
    for (size_t size : {1u, 40u, 300u, 5000u}) {
        auto *p = static_cast<unsigned char *>(loaderHeapAlloc(size));
        ASSERT_NE(p, nullptr);
        // Dirties the block before it is freed. If the heap hands the same memory out again, only
        // real clearing can make the count of zero bytes below equal size.
        std::memset(p, 0xEE, size);
        loaderHeapFree(p);
        auto *q = static_cast<unsigned char *>(loaderHeapAlloc(size));
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(std::count(q, q + size, 0), static_cast<long>(size)) << size;
        loaderHeapFree(q);
    }
    expectConsistent();
}

TEST_F(LoaderHeap, GrowsInChunksOfAtLeastTheMinimum) {
    // The region size is the configured size with the alignment bits cleared, so it is rounded
    // down, not up.
    EXPECT_EQ(heap()->regionSize, kLoaderHeapSize & ~kHeapAlignMask);
    std::vector<void *> blocks;
    // Small blocks use up the first region. The loop stops at the first request that makes the
    // heap add a chunk.
    while (chunks() == 0)
        blocks.push_back(loaderHeapAlloc(40));
    HeapGrowChunk *c = heap()->chain;
    // The length is measured from the chunk's own header, hence the overhead on top of the
    // minimum. A 40-byte request needs far less, which shows that the minimum decides the size
    // here.
    EXPECT_EQ(static_cast<size_t>(c->end - reinterpret_cast<char *>(c)), kHeapGrowMinimum + kHeapGrowChunkOverhead);
    for (void *p : blocks) {
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(heap()->Contains(p));
    }
    // Three times the minimum cannot fit into a chunk of minimum size, so a second chunk has to
    // appear.
    void *big = loaderHeapAlloc(3 * kHeapGrowMinimum);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(chunks(), 2u);
    expectConsistent();
    for (void *p : blocks)
        loaderHeapFree(p);
    loaderHeapFree(big);
    expectConsistent();
}

TEST_F(LoaderHeap, ReallocKeepsContentsAndRefusesForeignAddresses) {
    auto *p = static_cast<char *>(loaderHeapAlloc(64));
    for (int i = 0; i < 64; ++i)
        p[i] = static_cast<char>(i);
    auto *q = static_cast<char *>(loaderHeapRealloc(p, 50000)); // beyond the first region
    ASSERT_NE(q, nullptr);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(q[i], static_cast<char>(i));
    // A stack variable lies outside the heap. Realloc answers null for it, just as it does for a
    // null pointer.
    int local = 0;
    EXPECT_EQ(loaderHeapRealloc(&local, 10), nullptr);
    EXPECT_EQ(loaderHeapRealloc(nullptr, 10), nullptr);
    loaderHeapFree(&local); // ignored
    loaderHeapFree(nullptr);
    loaderHeapFree(q);
    expectConsistent();
}

// Records each message and whether the loader heap's lock was free while it was shown.
std::vector<std::string> g_texts;
// Runs in step with g_texts: entry i tells whether the lock was free during message i.
std::vector<bool> g_lockFree;
void lockProbingSink(const char *text) {
    g_texts.emplace_back(text);
    MemoryLock *lock = memoryState().loaderHeapLock;
    // Having no lock at all counts as free. A lock that could be taken is given back at once, so
    // that probing does not block the heap call still in progress.
    bool free = lock == nullptr || memoryLockAcquire(lock, 0);
    if (free && lock != nullptr)
        memoryLockRelease(lock);
    g_lockFree.push_back(free);
}

TEST_F(LoaderHeap, FailureIsReportedOutsideTheLock) {
    g_texts.clear();
    g_lockFree.clear();
    memorySetReportSink(lockProbingSink);
    {
        test::SystemAllocFailures failures;
        failures.failAll();
        // 40000 bytes exceed the region's total of 30000, so the heap must ask the system, which
        // refuses.
        EXPECT_EQ(loaderHeapAlloc(40000), nullptr);
        void *p = loaderHeapAlloc(16); // still fits the region
        EXPECT_NE(p, nullptr);
        EXPECT_EQ(loaderHeapRealloc(p, 60000), nullptr);
        // The failed realloc left p allocated, so it still has to be freed.
        loaderHeapFree(p);
    }
    memorySetReportSink(nullptr);
    EXPECT_TRUE(memoryOutOfMemoryFlag());
    // Two failing calls give two messages each, first from the system allocator and then from the
    // heap. The 16-byte allocation that succeeds adds none.
    ASSERT_EQ(g_texts.size(), 4u);
    // rfind with position 0 is a prefix test. The byte count that follows is left open.
    EXPECT_EQ(g_texts[0].rfind("Out of memory in qorMallocOS allocating ", 0), 0u);
    EXPECT_EQ(g_texts[1], "Internal out of memory in qor loader heap [alloc size = 40000] [total=30000]");
    EXPECT_EQ(g_texts[2].rfind("Out of memory in qorMallocOS allocating ", 0), 0u);
    EXPECT_EQ(g_texts[3], "Internal out of memory in qor loader heap [alloc size = 60000]");
    EXPECT_EQ(g_lockFree, std::vector<bool>(4, true));
    EXPECT_EQ(chunks(), 0u);
    expectConsistent();
}

TEST(LoaderHeapAbsent, CallsWithoutAHeapDoNothingHarmful) {
    test::CapturedReports reports;
    EXPECT_EQ(loaderHeapAlloc(10), nullptr);
    EXPECT_TRUE(reports.contains("Internal out of memory in qor loader heap [alloc size = 10]"));
    int local = 0;
    EXPECT_EQ(loaderHeapRealloc(&local, 10), nullptr);
    loaderHeapFree(&local);
}

TEST(LoaderHeapCreation, FreshStateStartsWithoutTheOutOfMemoryFlag) {
    // The flag is set beforehand so that the first creation has something to clear. The second
    // creation finds a live heap, returns 0 as well and leaves the flag alone.
    memorySetOutOfMemoryFlag();
    ASSERT_EQ(loaderHeapCreate(), 0);
    EXPECT_FALSE(memoryOutOfMemoryFlag());
    memorySetOutOfMemoryFlag();
    ASSERT_EQ(loaderHeapCreate(), 0); // the state is live: kept
    EXPECT_TRUE(memoryOutOfMemoryFlag());
    loaderHeapDestroy();
    memoryClearOutOfMemoryFlag();
}

TEST(LoaderHeapCreation, SystemRefusalFailsAndLeavesNoHeap) {
    test::SystemAllocFailures failures;
    failures.failAll();
    EXPECT_EQ(loaderHeapCreate(), 1);
    failures.disarm();
    EXPECT_EQ(memoryState().loaderHeap, nullptr);
    // Creation works again once the system gives memory, so the refused attempt left nothing
    // behind that blocks it.
    EXPECT_EQ(loaderHeapCreate(), 0);
    EXPECT_NE(memoryState().loaderHeap, nullptr);
    loaderHeapDestroy();
    EXPECT_EQ(memoryState().loaderHeap, nullptr);
    memoryClearOutOfMemoryFlag();
}

} // namespace
} // namespace qor
