/*
 * Runs random allocate, fill, check and free loops on several threads at once and then inspects
 * the heap they shared. One test drives heap 0 through qorMalloc and qorFree, the other drives the
 * loader heap. Both join their threads before calling heapCheck, so the walk sees a heap at rest.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "core/memory/memory_entries.h"
#include "core/memory/memory_heap_check.h"
#include "core/memory/memory_heaps.h"
#include "core/memory/memory_loader_heap.h"
#include "core/memory/memory_seams.h"
#include "support/memory_test_support.h"

namespace qor {
namespace {

using test::MemoryModuleTest;

// Allocates, fills, checks and frees from the current heap with the given entry functions.
void churn(unsigned seed, int rounds, bool attach, void *(*alloc)(int32_t), void (*release)(void *)) {
    // The heap 0 test passes true here; the loader heap test passes false and runs its threads
    // without attaching.
    if (attach)
        memoryThreadAttach();
    std::mt19937 rng(seed);
    std::vector<std::pair<unsigned char *, int32_t>> live;
    for (int i = 0; i < rounds; ++i) {
        // At most 64 blocks live at once. An empty list forces an allocation, which keeps the
        // modulo by live.size() below from dividing by zero.
        if (live.size() < 64 && (rng() % 3 != 0 || live.empty())) {
            // Sizes run from 0 to 699, so a request for zero bytes must also return a block.
            int32_t size = static_cast<int32_t>(rng() % 700);
            auto *p = static_cast<unsigned char *>(alloc(size));
            ASSERT_NE(p, nullptr);
            std::memset(p, static_cast<int>(seed & 0xFF), static_cast<size_t>(size));
            live.emplace_back(p, size);
        } else {
            size_t k = rng() % live.size();
            auto [p, size] = live[k];
            // Samples every 37th byte; another thread's seed found here would mean that two blocks
            // overlap.
            for (int32_t j = 0; j < size; j += 37)
                ASSERT_EQ(p[j], static_cast<unsigned char>(seed & 0xFF));
            release(p);
            live[k] = live.back();
            live.pop_back();
        }
    }
    for (auto &[p, size] : live)
        release(p);
    if (attach)
        memoryThreadDetach();
}

class MemoryConcurrency : public MemoryModuleTest {};

TEST_F(MemoryConcurrency, TwoThreadsAllocateFromHeapZeroThroughTheEntries) {
    std::thread a([] { churn(0x11, 20000, true, qorMalloc, qorFree); });
    std::thread b([] { churn(0x22, 20000, true, qorMalloc, qorFree); });
    a.join();
    b.join();
    HeapCheckResult r = heapCheck(memoryState().heaps[0].generalHeap);
    EXPECT_TRUE(r.ok) << r.problem;
    EXPECT_EQ(r.liveChunks, 0u);
    EXPECT_EQ(reports_->count(), 0u);
}

void *loaderAlloc(int32_t size) { return loaderHeapAlloc(static_cast<size_t>(size)); }

TEST_F(MemoryConcurrency, LoaderHeapFromFourThreads) {
    // The loader heap is not empty at this point, so the test compares with this count instead of
    // with zero.
    size_t liveBefore = heapCheck(memoryState().loaderHeap).liveChunks; // the runtime's own records
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 4; ++t)
        threads.emplace_back([t] { churn(0x30 + t, 10000, false, loaderAlloc, loaderHeapFree); });
    for (auto &t : threads)
        t.join();
    HeapCheckResult r = heapCheck(memoryState().loaderHeap);
    EXPECT_TRUE(r.ok) << r.problem;
    EXPECT_EQ(r.liveChunks, liveBefore);
}

} // namespace
} // namespace qor
