/*
 * Hands out blocks by moving top up through one region, each behind a header that links to the
 * block before it. Free marks a block, and top moves down only over marked blocks at the end of
 * the chain. Realloc stays in place when shrinking or when growing the newest block, and otherwise
 * goes through Alloc and Free. Nothing here locks, so callers must serialize access.
 */
#include "core/memory/memory_stack_allocator.h"

#include <cstring>

namespace qor {

namespace {

uint64_t roundedSize(int32_t size) {
    // 20 gives 32 and 0 stays 0. A negative size would widen to a huge number, so callers reject
    // it first.
    return (static_cast<uint64_t>(size) + kStackAlignment - 1) & ~static_cast<uint64_t>(kStackAlignment - 1);
}
StackBlockHeader *headerOf(void *address) {
    return reinterpret_cast<StackBlockHeader *>(static_cast<char *>(address) - kStackBlockHeader);
}
uint64_t askedSize(const StackBlockHeader *h) { return h->word >> 1; }

} // namespace

StackAllocator *StackAllocator::Place(void *block, int32_t size) {
    auto *stack = static_cast<StackAllocator *>(block);
    uintptr_t region = reinterpret_cast<uintptr_t>(block) + sizeof(StackAllocator);
    // Skips at most 15 bytes, which the extra kStackAlignment in stackHeapBlockSize pays for.
    region = (region + kStackAlignment - 1) & ~static_cast<uintptr_t>(kStackAlignment - 1);
    stack->base = reinterpret_cast<char *>(region);
    stack->size = size < 0 ? 0 : size;
    stack->top = stack->base;
    stack->last = nullptr;
    return stack;
}

bool StackAllocator::Contains(const void *address) const {
    const char *a = static_cast<const char *>(address);
    return a >= base && a < base + size;
}

void *StackAllocator::Alloc(int32_t request) {
    if (request < 0)
        return nullptr;
    // In 64 bits: no request can wrap past the region end.
    uint64_t need = kStackBlockHeader + roundedSize(request);
    // With 16-byte headers, a request of 20 needs 16 + 32 = 48 bytes, and a request of 0 still
    // takes a header.
    uint64_t room = static_cast<uint64_t>(base + size - top);
    if (need > room)
        return nullptr;
    auto *h = reinterpret_cast<StackBlockHeader *>(top);
    h->previous = last;
    h->word = static_cast<uint64_t>(request) << 1;
    last = h;
    top += need;
    return reinterpret_cast<char *>(h) + kStackBlockHeader;
}

void StackAllocator::Free(void *address) {
    StackBlockHeader *h = headerOf(address);
    if (h->word & kStackFreeMark)
        return;
    // A link that leads outside the region cannot come from this stack, so nothing is marked; the
    // bottom block's link is null.
    if (h->previous != nullptr && !Contains(h->previous))
        return;
    h->word |= kStackFreeMark;
    // With A, B and C stacked, freeing B only marks it; freeing C then drops both and leaves A as
    // last.
    while (last != nullptr && (last->word & kStackFreeMark)) {
        top = reinterpret_cast<char *>(last);
        last = last->previous;
    }
}

void *StackAllocator::Realloc(void *address, int32_t request) {
    if (request < 0)
        return nullptr;
    if (address == nullptr)
        return Alloc(request);
    StackBlockHeader *h = headerOf(address);
    uint64_t old = askedSize(h);
    // Shrinking leaves top alone, even for the newest block; only the recorded size changes.
    if (static_cast<uint64_t>(request) <= old) {
        h->word = (h->word & kStackFreeMark) | (static_cast<uint64_t>(request) << 1);
        return address;
    }
    if (h == last) {
        // Measured from the data, since the header is already paid for.
        uint64_t room = static_cast<uint64_t>(base + size - static_cast<char *>(address));
        if (roundedSize(request) > room)
            return nullptr;
        h->word = static_cast<uint64_t>(request) << 1;
        top = static_cast<char *>(address) + roundedSize(request);
        return address;
    }
    void *moved = Alloc(request);
    if (moved == nullptr)
        return nullptr;
    std::memcpy(moved, address, old);
    // The moved block now lies above the old one, so the old space stays taken until that goes
    // too.
    Free(address);
    return moved;
}

int64_t StackAllocator::FreeBytes() const { return static_cast<int64_t>(base + size - top); }

int64_t StackAllocator::LargestFree() const {
    int64_t n = FreeBytes() - static_cast<int64_t>(kStackBlockHeader);
    return n < 0 ? 0 : n;
}

} // namespace qor
