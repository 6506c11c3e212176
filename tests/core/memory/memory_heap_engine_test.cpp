/*
 * Tests the general heap engine directly, on heaps placed in blocks of their own, without the
 * entry functions or the module's state. TestHeap owns such a heap, either fixed to its region or
 * allowed to add chunks from the system. The tests call the engine on the heap's state and then
 * let heapCheck verify the whole structure, since damage may not show in a return value. They go
 * from initialisation through fixed and growing heaps, fast bins and realloc to a long random run
 * compared with a shadow model.
 */
#include "core/memory/memory_heap_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "core/memory/memory_heap_check.h"
#include "core/memory/memory_seams.h"
#include "core/memory/memory_system_alloc.h"

namespace qor {
namespace {

// Used for growing heaps. It is small enough that one request of 0x9000 bytes, 36864 in decimal,
// does not fit and forces a chunk from the system.
constexpr size_t kLoaderRegion = 30000;
constexpr size_t kMiB = 1 << 20;

// A general heap in its own system block, as the memory device makes them.
class TestHeap {
public:
    // The heap's own record and its region share one block, so heap_ points into block_ and needs
    // no release of its own.
    TestHeap(size_t regionSize, bool mayGrow) {
        block_ = std::malloc(generalHeapBlockSize(regionSize));
        heap_ = generalHeapPlace(block_, regionSize, mayGrow);
    }
    ~TestHeap() {
        // Extra chunks come from separate system allocations and are found through the heap's
        // record. They must be released before the block that holds that record is freed.
        heap_->ReleaseChain();
        std::free(block_);
    }
    // A copy would share block_, and both destructors would free it.
    TestHeap(const TestHeap &) = delete;
    TestHeap &operator=(const TestHeap &) = delete;

    GeneralHeap *heap() { return heap_; }
    HeapEngineState *state() { return &heap_->state; }
    // Reading statistics also initialises a state that has not been used yet, so this call can
    // change the heap.
    HeapStats stats() {
        HeapStats st{};
        heapEngineStats(&st, state());
        return st;
    }
    // Counts the chunks added by growth; the heap's first region is not among them, so a heap that
    // has not grown gives 0.
    size_t chainLength() const {
        size_t n = 0;
        for (HeapGrowChunk *c = heap_->chain; c; c = c->next)
            ++n;
        return n;
    }
    // Returns null while the heap has not grown.
    HeapGrowChunk *lastChunk() const {
        HeapGrowChunk *c = heap_->chain;
        while (c && c->next)
            c = c->next;
        return c;
    }

private:
    void *block_;
    GeneralHeap *heap_;
};

// A failed ASSERT leaves just this helper. The calling test goes on and is still marked as failed.
void expectConsistent(GeneralHeap *heap) {
    HeapCheckResult r = heapCheck(heap);
    ASSERT_TRUE(r.ok) << r.problem;
}

// ---- initialisation

struct InitCase {
    size_t region;
    bool mayGrow;
};

class HeapInit : public ::testing::TestWithParam<InitCase> {};

TEST_P(HeapInit, WholeRegionBecomesTopAndNothingIsInUse) {
    const InitCase &c = GetParam();
    TestHeap h(c.region, c.mayGrow);
    // The engine uses whole alignment units, so an odd remainder at the end of the region does not
    // count.
    size_t region = c.region & ~kHeapAlignMask;
    HeapStats st = h.stats();
    // The smallest region that works holds one minimum chunk plus the minimum top behind it.
    if (region >= 2 * kHeapMinChunk) {
        EXPECT_EQ(st.obtained, static_cast<int64_t>(region));
        EXPECT_EQ(st.freeBytes, static_cast<int64_t>(region));
        // In a region so small that the initial block is a fast chunk, that chunk stays in its fast bin.
        if (region - kHeapMinChunk > heapRequestToChunk(kHeapDefaultFastRequest)) {
            EXPECT_EQ(st.topSize, static_cast<int64_t>(region));
            // The largest request leaves a minimum chunk behind as the top and pays the overhead
            // of its own chunk.
            EXPECT_EQ(st.largestFree, static_cast<int64_t>(region - kHeapMinChunk - kHeapChunkOverhead));
        }
        EXPECT_EQ(h.heap()->handedOut, region);
    } else {
        // A region below two minimum chunks is not used at all: nothing is obtained, and the heap
        // is valid but empty.
        EXPECT_EQ(st.obtained, 0);
        EXPECT_EQ(st.largestFree, 0);
    }
    EXPECT_EQ(st.inUse, 0);
    EXPECT_GE(st.topLessPad, 0);
    EXPECT_EQ(h.heap()->chain, nullptr);
    expectConsistent(h.heap());
}

// The third and second cases from the small end of the boundary matter most: 2 * kHeapMinChunk
// just works, and one alignment step less does not. The sizes 24 and 0 are smaller still.
INSTANTIATE_TEST_SUITE_P(Regions, HeapInit,
                         ::testing::Values(InitCase{kMiB, false}, InitCase{kLoaderRegion, true}, InitCase{51200, false},
                                           InitCase{2 * kHeapMinChunk, false},
                                           InitCase{2 * kHeapMinChunk - kHeapAlignment, false}, InitCase{24, false},
                                           InitCase{0, false}));

TEST(HeapInit, HeapTooSmallToInitialiseFailsEveryAllocation) {
    TestHeap h(0, false);
    // Even a request for zero bytes needs a chunk, so it fails as well.
    EXPECT_EQ(heapEngineMalloc(h.state(), 0), nullptr);
    EXPECT_EQ(heapEngineMalloc(h.state(), 1), nullptr);
    EXPECT_EQ(h.stats().inUse, 0);
    expectConsistent(h.heap());
}

// ---- fixed heaps never grow; huge and negative requests change nothing

TEST(HeapFixed, AllocationLargerThanTopFailsAndHeapNeverGrows) {
    TestHeap h(kMiB, false);
    void *a = heapEngineMalloc(h.state(), 1000);
    ASSERT_NE(a, nullptr);
    size_t top = static_cast<size_t>(h.stats().topSize);
    // The top is measured with its overhead, so a request for that many usable bytes cannot fit
    // into it.
    EXPECT_EQ(heapEngineMalloc(h.state(), top), nullptr);
    EXPECT_EQ(h.heap()->handedOut, h.heap()->regionSize);
    EXPECT_EQ(h.heap()->chain, nullptr);
    // The largest free block the statistics promise is really obtainable, and one byte more is not.
    size_t largest = static_cast<size_t>(h.stats().largestFree);
    void *big = heapEngineMalloc(h.state(), largest);
    ASSERT_NE(big, nullptr);
    EXPECT_TRUE(h.heap()->Contains(big));
    heapEngineFree(h.state(), big);
    // The big block was given back first, so the extra byte is the sole reason for this failure.
    EXPECT_EQ(heapEngineMalloc(h.state(), largest + 1), nullptr);
    expectConsistent(h.heap());
}

TEST(HeapFixed, FillingTheHeapStaysInsideTheRegion) {
    TestHeap h(64 * 1024, false);
    std::vector<void *> blocks;
    // Allocates until the fixed heap refuses, which is the normal end of this loop.
    while (void *p = heapEngineMalloc(h.state(), 200))
        blocks.push_back(p);
    ASSERT_FALSE(blocks.empty());
    for (void *p : blocks) {
        EXPECT_TRUE(h.heap()->Contains(p));
        // Offset 199 is the last usable byte asked for, so the whole block is shown to lie inside
        // the region.
        EXPECT_TRUE(h.heap()->Contains(static_cast<char *>(p) + 199));
    }
    EXPECT_EQ(h.heap()->chain, nullptr);
    expectConsistent(h.heap());
    for (void *p : blocks)
        heapEngineFree(h.state(), p);
    // Freed chunks may still be waiting in bins. After consolidation they are merged, and the top
    // covers the entire region again.
    heapEngineConsolidate(h.state());
    EXPECT_EQ(h.stats().inUse, 0);
    EXPECT_EQ(h.stats().topSize, static_cast<int64_t>(h.heap()->regionSize));
    expectConsistent(h.heap());
}

class HeapHugeRequest : public ::testing::TestWithParam<size_t> {};

TEST_P(HeapHugeRequest, FailsWithoutTouchingTheHeap) {
    for (bool mayGrow : {false, true}) {
        TestHeap h(kMiB, mayGrow);
        // A live block is needed for the realloc below, and making it before the snapshot keeps
        // its own changes out of the comparison.
        void *keep = heapEngineMalloc(h.state(), 5000);
        ASSERT_NE(keep, nullptr);
        // The snapshot covers the heap's record with the engine state, not the region. A refused
        // request must leave it identical byte for byte.
        std::vector<unsigned char> before(sizeof(GeneralHeap));
        const auto *heapBytes = reinterpret_cast<const unsigned char *>(h.heap());
        std::memcpy(before.data(), heapBytes, sizeof(GeneralHeap));
        size_t request = GetParam();
        if (mayGrow && request < kHeapRequestLimit)
            continue; // a growing heap may really get these
        EXPECT_EQ(heapEngineMalloc(h.state(), request), nullptr);
        EXPECT_EQ(heapEngineRealloc(h.state(), keep, request), nullptr);
        EXPECT_EQ(std::memcmp(before.data(), heapBytes, sizeof(GeneralHeap)), 0);
        expectConsistent(h.heap());
    }
}

// Converting -1 to size_t gives SIZE_MAX and -100 gives SIZE_MAX - 99, which is how a negative
// size arrives here. The last two values are ordinary sizes slightly too large for a fixed region
// of one MiB.
INSTANTIATE_TEST_SUITE_P(Sizes, HeapHugeRequest,
                         ::testing::Values(kHeapRequestLimit, kHeapRequestLimit + 1, SIZE_MAX,
                                           static_cast<size_t>(static_cast<int64_t>(-1)),
                                           static_cast<size_t>(static_cast<int64_t>(-100)), size_t{0xFFFFFFE0},
                                           kMiB + 1, kMiB - kHeapInitReserve + 1));

TEST(HeapMoreCore, WrappingIncrementNeverPassesTheRegion) {
    TestHeap h(kMiB, false);
    // An increment of zero changes nothing and returns the current end, which gives the value to
    // compare with at the close of the test.
    char *end = heapMoreCore(h.heap(), 0);
    EXPECT_EQ(end, h.heap()->regionBase + h.heap()->handedOut);
    EXPECT_EQ(heapMoreCore(h.heap(), SIZE_MAX - 50), kHeapMoreCoreFailure);
    // Added to the current end, this increment wraps round to exactly regionBase. A check of the
    // resulting address alone would find it inside the region, so the increment itself has to be
    // tested.
    EXPECT_EQ(heapMoreCore(h.heap(), static_cast<size_t>(0) - h.heap()->handedOut), kHeapMoreCoreFailure);
    EXPECT_EQ(heapMoreCore(h.heap(), 0), end);
}

// ---- growth of a growing heap

TEST(HeapGrowth, FirstExtraChunkIsTheMinimumAndServesFollowingAllocations) {
    TestHeap h(kLoaderRegion, true);
    std::vector<void *> blocks;
    // Fills the first region with small blocks until one of them makes the heap grow. That last
    // block must lie in the new chunk.
    while (h.chainLength() == 0) {
        void *p = heapEngineMalloc(h.state(), 40);
        ASSERT_NE(p, nullptr);
        blocks.push_back(p);
    }
    HeapGrowChunk *chunk = h.lastChunk();
    char *chunkStart = reinterpret_cast<char *>(chunk);
    EXPECT_EQ(static_cast<size_t>(chunk->end - chunkStart), kHeapGrowMinimum + kHeapGrowChunkOverhead);
    void *inChunk = blocks.back();
    EXPECT_TRUE(static_cast<char *>(inChunk) > chunkStart && static_cast<char *>(inChunk) < chunk->end);
    // Allocations keep coming from that chunk until it is used up.
    size_t perChunk = kHeapGrowMinimum / heapRequestToChunk(40);
    // One block already lies in the chunk and the loop adds perChunk - 2 more. This leaves room
    // for one further chunk, because the top must keep its minimum size.
    for (size_t i = 0; i + 2 < perChunk; ++i) {
        void *p = heapEngineMalloc(h.state(), 40);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(static_cast<char *>(p) > chunkStart && static_cast<char *>(p) < chunk->end);
        EXPECT_TRUE(h.heap()->Contains(p));
        blocks.push_back(p);
    }
    EXPECT_EQ(h.chainLength(), 1u);
    expectConsistent(h.heap());
    for (void *p : blocks)
        heapEngineFree(h.state(), p);
    expectConsistent(h.heap());
}

TEST(HeapGrowth, LargeRequestAddsAChunkOfExactlyItsSize) {
    TestHeap h(kLoaderRegion, true);
    const size_t request = 0x9000;
    void *p = heapEngineMalloc(h.state(), request);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(h.chainLength(), 1u);
    HeapGrowChunk *chunk = h.lastChunk();
    // The heap asks for the request's chunk and a minimum chunk that remains as the top. The
    // following assertion makes sure that this exceeds the minimum growth, which would otherwise
    // decide the size.
    size_t increment = heapRequestToChunk(request) + kHeapMinChunk;
    ASSERT_GT(increment, kHeapGrowMinimum);
    EXPECT_EQ(static_cast<size_t>(chunk->end - reinterpret_cast<char *>(chunk)), increment + kHeapGrowChunkOverhead);
    std::memset(p, 0xAB, request);
    expectConsistent(h.heap());
    heapEngineFree(h.state(), p);
    expectConsistent(h.heap());
}

// An injector that answers true makes the system allocation fail, whatever its size.
bool failEverything(size_t) { return true; }

// The report sink is a plain function without a context argument, so the captured texts are kept
// in a static list that each use must clear.
std::vector<std::string> &reported() {
    static std::vector<std::string> texts;
    return texts;
}
void captureReport(const char *text) { reported().push_back(text); }

TEST(HeapGrowth, FailedSystemChunkLeavesTheHeapAsItWas) {
    TestHeap h(kLoaderRegion, true);
    void *first = heapEngineMalloc(h.state(), 0x9000); // one extra chunk
    ASSERT_NE(first, nullptr);
    HeapGrowChunk *chunk = h.lastChunk();
    reported().clear();
    memorySetReportSink(captureReport);
    memoryClearOutOfMemoryFlag();
    systemAllocSetFailureInjector(failEverything);
    // 0x10000 is 65536 bytes, more than the region or the rest of the existing chunk can offer, so
    // the heap has to ask the system.
    void *p = heapEngineMalloc(h.state(), 0x10000);
    // Injector and sink are removed before the first check, so that a failing assertion cannot
    // leave them installed for later tests.
    systemAllocSetFailureInjector(nullptr);
    memorySetReportSink(nullptr);
    EXPECT_EQ(p, nullptr);
    EXPECT_TRUE(memoryOutOfMemoryFlag());
    memoryClearOutOfMemoryFlag();
    ASSERT_EQ(reported().size(), 1u);
    // rfind with start position 0 can match at the beginning alone, so this tests the prefix and
    // leaves the number of bytes open.
    EXPECT_EQ(reported()[0].rfind("Out of memory in qorMallocOS allocating ", 0), 0u);
    EXPECT_EQ(h.chainLength(), 1u);
    // The recorded end must still be that of the first extra chunk, since a later growth relies on
    // it.
    EXPECT_EQ(h.heap()->lastChunkEnd, chunk->end);
    expectConsistent(h.heap());
    // The heap still works afterwards.
    void *q = heapEngineMalloc(h.state(), 0x10000);
    EXPECT_NE(q, nullptr);
    expectConsistent(h.heap());
}

// ---- fast bins and consolidation

TEST(HeapFastBins, FreeingALargeChunkConsolidatesTheFastBins) {
    TestHeap h(kMiB, false);
    std::vector<void *> smalls;
    for (int i = 0; i < 6; ++i)
        smalls.push_back(heapEngineMalloc(h.state(), 24));
    // The size reaches the threshold at which a free also merges the fast bins.
    void *big = heapEngineMalloc(h.state(), kHeapFastConsolidationThreshold);
    // Keeps the big chunk from bordering on the top, so its free is that of an ordinary chunk in
    // the middle of the heap.
    void *guard = heapEngineMalloc(h.state(), 24);
    for (void *p : smalls)
        heapEngineFree(h.state(), p);
    // The six small chunks are parked in fast bins without being merged, and they stay there until
    // the big chunk is freed.
    EXPECT_EQ(h.stats().fastChunks, 6);
    expectConsistent(h.heap());
    heapEngineFree(h.state(), big);
    EXPECT_EQ(h.stats().fastChunks, 0);
    expectConsistent(h.heap());
    heapEngineFree(h.state(), guard);
    // The guard is small and goes to a fast bin when freed, so one more consolidation is needed
    // before the heap counts as empty.
    heapEngineConsolidate(h.state());
    EXPECT_EQ(h.stats().inUse, 0);
    expectConsistent(h.heap());
}

TEST(HeapFastBins, FreedFastChunkIsReusedFirst) {
    TestHeap h(kMiB, false);
    void *a = heapEngineMalloc(h.state(), 40);
    void *b = heapEngineMalloc(h.state(), 40);
    heapEngineFree(h.state(), a);
    EXPECT_EQ(heapEngineMalloc(h.state(), 40), a);
    heapEngineFree(h.state(), b);
    expectConsistent(h.heap());
}

// ---- realloc

TEST(HeapRealloc, GrowsIntoTopInPlace) {
    TestHeap h(kMiB, false);
    char *a = static_cast<char *>(heapEngineMalloc(h.state(), 300));
    std::memset(a, 7, 300);
    // Block a is the last one and borders on the top, so growing from 300 to 5000 bytes can take
    // the space behind it without a copy.
    char *b = static_cast<char *>(heapEngineRealloc(h.state(), a, 5000));
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::count(b, b + 300, 7), 300);
    expectConsistent(h.heap());
}

TEST(HeapRealloc, GrowsIntoAFreeNeighbourInPlace) {
    TestHeap h(kMiB, false);
    char *a = static_cast<char *>(heapEngineMalloc(h.state(), 300));
    void *b = heapEngineMalloc(h.state(), 600);
    // Block c separates b from the top. Freeing b therefore leaves a hole of its own size, and a
    // must grow to 800 bytes by using that hole.
    void *c = heapEngineMalloc(h.state(), 300);
    std::memset(a, 9, 300);
    heapEngineFree(h.state(), b);
    char *grown = static_cast<char *>(heapEngineRealloc(h.state(), a, 800));
    EXPECT_EQ(grown, a);
    EXPECT_EQ(std::count(grown, grown + 300, 9), 300);
    expectConsistent(h.heap());
    heapEngineFree(h.state(), c);
}

TEST(HeapRealloc, MovesWhenHemmedInAndKeepsContents) {
    TestHeap h(kMiB, false);
    char *a = static_cast<char *>(heapEngineMalloc(h.state(), 300));
    // Block b is in use right behind a, so the only way to reach 3000 bytes is to move and copy.
    void *b = heapEngineMalloc(h.state(), 300);
    for (int i = 0; i < 300; ++i)
        a[i] = static_cast<char>(i);
    char *moved = static_cast<char *>(heapEngineRealloc(h.state(), a, 3000));
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, a);
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(moved[i], static_cast<char>(i));
    }
    expectConsistent(h.heap());
    heapEngineFree(h.state(), b);
}

TEST(HeapRealloc, ShrinksInPlaceAndReturnsTheTail) {
    TestHeap h(kMiB, false);
    void *a = heapEngineMalloc(h.state(), 4000);
    void *guard = heapEngineMalloc(h.state(), 100);
    int64_t usedBefore = h.stats().inUse;
    EXPECT_EQ(heapEngineRealloc(h.state(), a, 1000), a);
    // The bytes in use must fall by the difference of the two rounded chunk sizes, not by 3000,
    // because the engine deals in whole chunks.
    EXPECT_EQ(h.stats().inUse, usedBefore - static_cast<int64_t>(heapRequestToChunk(4000) - heapRequestToChunk(1000)));
    expectConsistent(h.heap());
    heapEngineFree(h.state(), guard);
}

TEST(HeapRealloc, FailureKeepsTheOldBlock) {
    TestHeap h(64 * 1024, false);
    char *a = static_cast<char *>(heapEngineMalloc(h.state(), 1000));
    void *guard = heapEngineMalloc(h.state(), 100);
    std::memset(a, 5, 1000);
    // 128 KiB cannot fit into a region of 64 KiB, so the call fails wherever the block lies.
    EXPECT_EQ(heapEngineRealloc(h.state(), a, 128 * 1024), nullptr);
    EXPECT_EQ(std::count(a, a + 1000, 5), 1000);
    std::vector<void *> live;
    ASSERT_TRUE(heapCheck(h.heap(), &live).ok);
    // Just a and the guard may be live; a third entry would be a block left behind by the failed
    // move.
    EXPECT_EQ(live.size(), 2u);
    heapEngineFree(h.state(), guard);
    heapEngineFree(h.state(), a);
}

TEST(HeapRealloc, NullAddressAllocatesAndNullFreeDoesNothing) {
    TestHeap h(kMiB, false);
    void *p = heapEngineRealloc(h.state(), nullptr, 100);
    ASSERT_NE(p, nullptr);
    heapEngineFree(h.state(), nullptr);
    expectConsistent(h.heap());
    heapEngineFree(h.state(), p);
}

// A zeroed state has maxFast 0, which marks it as not set up. Both functions must initialise it
// first, and the statistics then count one free chunk although no memory was obtained.
TEST(HeapStatsTest, NeverUsedStateIsInitialisedByStatsAndConsolidate) {
    HeapEngineState s{};
    heapEngineConsolidate(&s);
    EXPECT_NE(s.maxFast, 0u);
    HeapEngineState t{};
    HeapStats st{};
    heapEngineStats(&st, &t);
    EXPECT_NE(t.maxFast, 0u);
    EXPECT_EQ(st.obtained, 0);
    EXPECT_EQ(st.freeChunks, 1);
    EXPECT_EQ(st.largestFree, 0);
    EXPECT_EQ(st.topLessPad, 0);
}

// ---- random operations against a shadow model, with the checker after every step

struct Block {
    size_t size;
    unsigned char fill;
};

// Sizes cluster at the rounding steps, the fast-bin limit, the small/large bin boundary, the consolidation
// threshold and the region size.
size_t pickSize(std::mt19937 &rng, size_t region) {
    static const size_t fastLimitRequest = heapRequestToChunk(kHeapDefaultFastRequest) - kHeapChunkOverhead;
    static const size_t largeRequest = kHeapMinLargeSize - kHeapChunkOverhead;
    const size_t anchors[] = {0,
                              1,
                              kHeapMinChunk - kHeapChunkOverhead,
                              fastLimitRequest,
                              largeRequest,
                              kHeapAlignment * 40,
                              kHeapFastConsolidationThreshold - kHeapChunkOverhead,
                              region - kHeapInitReserve,
                              region};
    // A quarter of the draws lands near an anchor. The others are spread below 128, 2048 and
    // 40000, so small sizes are frequent enough to exercise the bins.
    switch (rng() % 4) {
    case 0: {
        size_t anchor = anchors[rng() % (sizeof anchors / sizeof anchors[0])];
        // The offset runs from -16 to 16. A result below zero is clamped, so anchor 1 with offset
        // -5 gives 0, while anchor 30000 with offset -16 gives 29984.
        int delta = static_cast<int>(rng() % 33) - 16;
        return delta < 0 && static_cast<size_t>(-delta) > anchor ? 0 : anchor + delta;
    }
    case 1:
        return rng() % 128;
    case 2:
        return rng() % 2048;
    default:
        return rng() % 40000;
    }
}

struct PropertyCase {
    size_t region;
    bool mayGrow;
    unsigned seed;
};

class HeapProperty : public ::testing::TestWithParam<PropertyCase> {};

TEST_P(HeapProperty, RandomOperationsKeepTheHeapConsistent) {
    const PropertyCase &c = GetParam();
    TestHeap h(c.region, c.mayGrow);
    std::mt19937 rng(c.seed);
    // The map holds each live block's record by address, and order holds the same addresses so
    // that one can be picked by index. Every change must update both.
    std::map<char *, Block> shadow;
    std::vector<char *> order;
    auto verify = [&](int step) {
        std::vector<void *> live;
        HeapCheckResult r = heapCheck(h.heap(), &live);
        ASSERT_TRUE(r.ok) << "step " << step << ": " << r.problem;
        // Equal counts, together with each shadow address being found below, mean that the two
        // sets of blocks are the same.
        ASSERT_EQ(live.size(), shadow.size()) << "step " << step;
        std::set<void *> liveSet(live.begin(), live.end());
        for (auto &[p, b] : shadow) {
            ASSERT_TRUE(liveSet.count(p)) << "step " << step;
            ASSERT_GE(heapEngineUsableSize(p), b.size);
            // Checks at most 16 bytes per block to keep the run fast; a block of 1600 bytes is
            // sampled every 101 bytes. The stride can miss the last byte, so that one is checked
            // separately.
            for (size_t i = 0; i < b.size; i += 1 + b.size / 16) {
                ASSERT_EQ(static_cast<unsigned char>(p[i]), b.fill);
            }
            if (b.size) {
                ASSERT_EQ(static_cast<unsigned char>(p[b.size - 1]), b.fill);
            }
        }
    };
    for (int step = 0; step < 3000; ++step) {
        // Out of ten draws five allocate, three free and two reallocate. With no live block the
        // step allocates, so the picks by index have something to choose from.
        unsigned op = rng() % 10;
        if (op < 5 || shadow.empty()) {
            size_t size = pickSize(rng, c.region);
            char *p = static_cast<char *>(heapEngineMalloc(h.state(), size));
            if (p) {
                ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % kHeapAlignment, 0u);
                ASSERT_TRUE(h.heap()->Contains(p));
                ASSERT_FALSE(shadow.count(p));
                unsigned char fill = static_cast<unsigned char>(rng());
                std::memset(p, fill, size);
                shadow[p] = {size, fill};
                order.push_back(p);
            } else {
                // A fixed heap may refuse because it is full, but a growing one must serve all
                // sizes below 40000.
                ASSERT_FALSE(c.mayGrow && size < 40000) << "growing heap refused " << size;
            }
        } else if (op < 8) {
            size_t k = rng() % order.size();
            char *p = order[k];
            order[k] = order.back();
            order.pop_back();
            shadow.erase(p);
            heapEngineFree(h.state(), p);
        } else {
            size_t k = rng() % order.size();
            char *p = order[k];
            Block b = shadow[p];
            size_t size = pickSize(rng, c.region);
            char *q = static_cast<char *>(heapEngineRealloc(h.state(), p, size));
            // On failure nothing in the model changes, so the next verify checks that the old
            // block is still live with its old contents.
            if (q) {
                // Realloc promises the contents up to the smaller of the two sizes, so all of
                // those bytes are compared before the block is refilled.
                size_t kept = std::min(size, b.size);
                for (size_t i = 0; i < kept; ++i) {
                    ASSERT_EQ(static_cast<unsigned char>(q[i]), b.fill);
                }
                unsigned char fill = static_cast<unsigned char>(rng());
                std::memset(q, fill, size);
                // The block may have stayed in place, with q equal to p. Erasing after the
                // insertion would then remove the new record.
                shadow.erase(p);
                shadow[q] = {size, fill};
                order[k] = q;
            }
        }
        if (rng() % 64 == 0)
            heapEngineConsolidate(h.state());
        verify(step);
        // An ASSERT inside the lambda returns from the lambda alone, so the loop has to be stopped
        // here at the first fault.
        if (HasFatalFailure())
            return;
    }
    for (char *p : order)
        heapEngineFree(h.state(), p);
    shadow.clear();
    // Step -1 marks the final check in a failure message, after all blocks were freed and the
    // model emptied.
    verify(-1);
    if (!c.mayGrow) {
        heapEngineConsolidate(h.state());
        EXPECT_EQ(h.stats().inUse, 0);
    }
}

// The fixed seeds make each run repeat the same draws. The smallest region, 4096 bytes, has to
// grow early and often.
INSTANTIATE_TEST_SUITE_P(Mixes, HeapProperty,
                         ::testing::Values(PropertyCase{kMiB, false, 1}, PropertyCase{kMiB, false, 2},
                                           PropertyCase{128 * 1024, false, 3}, PropertyCase{kLoaderRegion, true, 4},
                                           PropertyCase{kLoaderRegion, true, 5}, PropertyCase{4096, true, 6}));

} // namespace
} // namespace qor
