/*
 * Exercises StackAllocator on a 4096-byte region inside a vector and judges most calls by where
 * top ends up. An allocation places a header and a block at top and moves it up; a free lets top
 * drop only as far as the lowest free block with nothing live above it. Headers are chained
 * through previous, and one test bends such a link on purpose. The fixture places a new allocator
 * for each test, so top starts at base.
 */
#include "core/memory/memory_stack_allocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qor {
namespace {

class StackHeap : public ::testing::Test {
protected:
    static constexpr int32_t kSize = 4096;
    void SetUp() override {
        // The buffer is larger than kSize where the allocator needs room besides its region. It
        // must not be resized after Place, because stack_ and the blocks handed out refer to
        // memory inside it.
        block_.resize(stackHeapBlockSize(kSize));
        stack_ = StackAllocator::Place(block_.data(), kSize);
    }
    // The header sits directly in front of the block, so freeing a block can bring top back to
    // this address.
    char *headerOf(void *p) { return static_cast<char *>(p) - kStackBlockHeader; }
    std::vector<unsigned char> block_;
    StackAllocator *stack_ = nullptr;
};

TEST_F(StackHeap, BlocksAreAlignedAndConsumeHeaderPlusRoundedSize) {
    void *a = stack_->Alloc(1);
    void *b = stack_->Alloc(17);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % kStackAlignment, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % kStackAlignment, 0u);
    // Sizes round up to 16: Alloc(1) takes 16 bytes, so b starts one header and 16 bytes after a.
    // Alloc(17) takes 32, which gives the total of two headers plus 48 below.
    EXPECT_EQ(static_cast<char *>(b) - static_cast<char *>(a), static_cast<ptrdiff_t>(kStackBlockHeader + 16));
    EXPECT_EQ(stack_->top - stack_->base, static_cast<ptrdiff_t>(2 * kStackBlockHeader + 16 + 32));
}

// Frees in a given order and checks where top ends up after each free (as an index into the blocks' headers,
// -1 meaning it did not move back to any of them).
struct FreeOrderCase {
    // Indexes of the blocks to free: 0 is A, 1 is B, 2 is C. Both lists need the same length, as
    // step i is compared with topAfter[i].
    std::vector<int> order;
    std::vector<int> topAfter; // block whose header top is at after each step; 3 = behind C (unchanged)
};

class StackHeapFreeOrder : public StackHeap, public ::testing::WithParamInterface<FreeOrderCase> {};

TEST_P(StackHeapFreeOrder, SpaceComesBackOnlyWhenEverythingAboveIsFree) {
    void *blocks[3] = {stack_->Alloc(100), stack_->Alloc(200), stack_->Alloc(300)};
    char *end = stack_->top;
    const FreeOrderCase &c = GetParam();
    for (size_t i = 0; i < c.order.size(); ++i) {
        stack_->Free(blocks[c.order[i]]);
        char *expected = c.topAfter[i] == 3 ? end : headerOf(blocks[c.topAfter[i]]);
        EXPECT_EQ(stack_->top, expected) << "after step " << i;
    }
}

// In the order 1, 0, 2 top stays put while C is live, then freeing C takes the already free B and
// A along and top lands on A's header. In the order 0, 0, 1, 2 the second free of A must neither
// move top nor spoil that final collapse.
INSTANTIATE_TEST_SUITE_P(Orders, StackHeapFreeOrder,
                         ::testing::Values(FreeOrderCase{{0, 2, 1}, {3, 2, 0}}, // A, C: top after B; B: back to A
                                           FreeOrderCase{{2, 1, 0}, {2, 1, 0}}, FreeOrderCase{{1, 0, 2}, {3, 3, 0}},
                                           FreeOrderCase{{0, 0, 1, 2}, {3, 3, 3, 0}})); // a double free is ignored

TEST_F(StackHeap, AllocationThatWouldPassTheRegionEndFails) {
    // Header and block together fill the region exactly, so top may reach the end but not pass it.
    void *a = stack_->Alloc(kSize - static_cast<int32_t>(kStackBlockHeader));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(stack_->top, stack_->base + kSize);
    // Even an empty block needs a header, and there is no room left for one.
    EXPECT_EQ(stack_->Alloc(0), nullptr);
    stack_->Free(a);
    EXPECT_EQ(stack_->Alloc(kSize - static_cast<int32_t>(kStackBlockHeader) + 1), nullptr);
    EXPECT_EQ(stack_->top, stack_->base);
}

TEST_F(StackHeap, NegativeAndHugeSizesFailWithoutMovingTop) {
    // INT32_MAX cannot be rounded up to 16 within int32_t. INT32_MAX - 15 is 2147483632, already a
    // multiple of 16 and the largest size that rounds without overflowing.
    for (int32_t size : {-1, -100, INT32_MIN, INT32_MAX, INT32_MAX - 15}) {
        EXPECT_EQ(stack_->Alloc(size), nullptr) << size;
        EXPECT_EQ(stack_->top, stack_->base);
    }
    void *a = stack_->Alloc(10);
    EXPECT_EQ(stack_->Realloc(a, -1), nullptr);
    EXPECT_EQ(stack_->Realloc(a, INT32_MAX), nullptr);
    // The block of 10 bytes still takes 16 plus its header, so neither refused Realloc changed it.
    EXPECT_EQ(stack_->top, stack_->base + kStackBlockHeader + 16);
}

TEST_F(StackHeap, ReallocOfTheLastBlockGrowsAndShrinksInPlace) {
    void *a = stack_->Alloc(64);
    char *b = static_cast<char *>(stack_->Alloc(64));
    std::memset(b, 3, 64);
    // Nothing lies above b, so it can grow where it is by moving top alone. 1000 rounds up to
    // 1008.
    EXPECT_EQ(stack_->Realloc(b, 1000), b);
    EXPECT_EQ(stack_->top, b + 1008);
    EXPECT_EQ(b[63], 3);
    EXPECT_EQ(stack_->Realloc(b, 10), b);
    EXPECT_EQ(stack_->top, b + 1008); // shrinking leaves top where it was
    stack_->Free(b);
    stack_->Free(a);
    EXPECT_EQ(stack_->top, stack_->base);
}

TEST_F(StackHeap, ReallocOfAnEarlierBlockMovesAndKeepsContents) {
    char *a = static_cast<char *>(stack_->Alloc(50));
    void *b = stack_->Alloc(50);
    for (int i = 0; i < 50; ++i)
        a[i] = static_cast<char>(i + 1);
    // b lies directly above a and blocks growth in place, so the contents are copied to a new
    // block at top.
    char *moved = static_cast<char *>(stack_->Realloc(a, 500));
    ASSERT_NE(moved, nullptr);
    EXPECT_GT(moved, static_cast<char *>(b));
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(moved[i], static_cast<char>(i + 1));
    // The old block is free: once b and the moved block go, everything comes back.
    stack_->Free(moved);
    stack_->Free(b);
    EXPECT_EQ(stack_->top, stack_->base);
}

TEST_F(StackHeap, FailedMoveKeepsTheOldBlock) {
    char *a = static_cast<char *>(stack_->Alloc(50));
    void *b = stack_->Alloc(50);
    std::memset(a, 8, 50);
    char *top = stack_->top;
    // kSize bytes plus a header cannot fit behind b. The old block may only be freed once the new
    // one exists, or this failure would lose the contents.
    EXPECT_EQ(stack_->Realloc(a, kSize), nullptr);
    EXPECT_EQ(stack_->top, top);
    EXPECT_EQ(a[49], 8);
    stack_->Free(b);
    EXPECT_EQ(stack_->top, headerOf(b)); // a is still live
}

TEST_F(StackHeap, BlockWithAForeignPreviousLinkIsIgnored) {
    void *a = stack_->Alloc(32);
    void *b = stack_->Alloc(32);
    char *top = stack_->top;
    auto *h = reinterpret_cast<StackBlockHeader *>(headerOf(b));
    // The address of a local variable stands for a damaged link. Following it would take top out
    // of the region.
    h->previous = reinterpret_cast<StackBlockHeader *>(&top); // not in the region
    stack_->Free(b);
    EXPECT_EQ(stack_->top, top);
    // With the link repaired the same block can be freed, so the ignored attempt did not mark it
    // as free.
    h->previous = reinterpret_cast<StackBlockHeader *>(headerOf(a));
    stack_->Free(b);
    stack_->Free(a);
    EXPECT_EQ(stack_->top, stack_->base);
}

TEST_F(StackHeap, StatisticsFollowTop) {
    EXPECT_EQ(stack_->FreeBytes(), kSize);
    // The next block's header is taken off the free bytes. In a full region the result stops at 0
    // instead of going negative.
    EXPECT_EQ(stack_->LargestFree(), kSize - static_cast<int64_t>(kStackBlockHeader));
    stack_->Alloc(kSize - static_cast<int32_t>(kStackBlockHeader));
    EXPECT_EQ(stack_->FreeBytes(), 0);
    EXPECT_EQ(stack_->LargestFree(), 0);
}

} // namespace
} // namespace qor
