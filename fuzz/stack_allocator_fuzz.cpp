// Operation sequences on a stack heap, sizes negative and huge included, against a model of its blocks:
// top never leaves the region, live blocks keep their contents, and freeing everything empties the heap.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/memory/memory_stack_allocator.h"

using namespace qor;

namespace {

// The model's record of one block: each of its size bytes should hold fill, the operation byte
// that allocated it.
struct Live {
    unsigned char *p;
    int32_t size;
    unsigned char fill;
};

// Takes four bytes, high byte first, with zeros once the input runs out. The low two bits choose
// the range and stay in the value: 501 has low bits 1, so it gives 501 % 64 = 53, while 0xFFFFFFF0
// has low bits 0 and gives -16.
int32_t readSize(const uint8_t *data, size_t size, size_t &pos) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = v << 8 | (pos < size ? data[pos++] : 0);
    switch (v & 3) {
    case 0:
        return static_cast<int32_t>(v); // anything, negative too
    case 1:
        return static_cast<int32_t>(v % 64);
    default:
        return static_cast<int32_t>(v % 1500);
    }
}

void check(const StackAllocator *stack, const std::vector<Live> &live) {
    if (stack->top < stack->base || stack->top > stack->base + stack->size)
        std::abort();
    for (const Live &b : live) {
        if (b.p < reinterpret_cast<unsigned char *>(stack->base) ||
            b.p + b.size > reinterpret_cast<unsigned char *>(stack->top))
            std::abort();
        // Probes at most eight bytes of a block: size 80 steps by 11, from 0 to 77, and sizes
        // below 8 are read in full.
        for (int32_t i = 0; i < b.size; i += 1 + b.size / 8) {
            if (b.p[i] != b.fill)
                std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    constexpr int32_t kRegion = 8192;
    std::vector<unsigned char> block(stackHeapBlockSize(kRegion));
    StackAllocator *stack = StackAllocator::Place(block.data(), kRegion);
    std::vector<Live> live;
    size_t pos = 0;
    while (pos < size) {
        uint8_t op = data[pos++];
        // An empty model forces an allocation, which also keeps the remainders by live.size()
        // below from dividing by zero.
        if (op % 3 == 0 || live.empty()) {
            int32_t n = readSize(data, size, pos);
            auto *p = static_cast<unsigned char *>(stack->Alloc(n));
            if (p != nullptr) {
                // Null is accepted for any size, but a block for a negative size is an error. A
                // block of size 0 is kept in the model too.
                if (n < 0)
                    std::abort();
                std::memset(p, op, static_cast<size_t>(n));
                live.push_back({p, n, op});
            }
        } else if (op % 3 == 1) {
            size_t k = op % live.size();
            stack->Free(live[k].p);
            live.erase(live.begin() + static_cast<long>(k));
        } else {
            size_t k = op % live.size();
            int32_t n = readSize(data, size, pos);
            auto *q = static_cast<unsigned char *>(stack->Realloc(live[k].p, n));
            // On null the model keeps the old pointer and size, so the next check demands that a
            // failed Realloc left the block intact.
            if (q != nullptr) {
                // Only the shorter of the old and new sizes has to survive; the whole new size is
                // then refilled for later checks.
                int32_t kept = n < live[k].size ? n : live[k].size;
                for (int32_t i = 0; i < kept; ++i) {
                    if (q[i] != live[k].fill)
                        std::abort();
                }
                std::memset(q, live[k].fill, static_cast<size_t>(n));
                live[k].p = q;
                live[k].size = n;
            }
        }
        check(stack, live);
    }
    // Frees the blocks in model order, not last first, so the heap has to reach empty even when
    // lower blocks go before those above them.
    for (const Live &b : live)
        stack->Free(b.p);
    if (stack->top != stack->base)
        std::abort();
    return 0;
}
