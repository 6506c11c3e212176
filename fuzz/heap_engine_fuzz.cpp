// Operation sequences on one general heap (fixed or growing, some system chunks refused), with the heap
// checker and a content check after every operation. Any inconsistency aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/memory/memory_heap_check.h"
#include "core/memory/memory_heap_engine.h"
#include "core/memory/memory_seams.h"
#include "core/memory/memory_system_alloc.h"

using namespace qor;

namespace {

// One allocation the heap must still hold: its address, the size asked for and the byte value that
// fills all of it.
struct Live {
    unsigned char *p;
    size_t size;
    unsigned char fill;
};

// Reading past the end yields zeros, so an operation cut short by the end of the input still gets
// all its arguments.
struct Reader {
    const uint8_t *data;
    size_t size;
    size_t pos = 0;
    bool more() const { return pos < size; }
    uint8_t byte() { return pos < size ? data[pos++] : 0; }
    uint32_t word() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = v << 8 | byte();
        return v;
    }
};

// Applies to one operation at a time: set from its top bit, cleared before the check that follows.
bool g_refuse = false;
constexpr size_t kSystemChunkCap = 1u << 20;
// Refuses system chunks when the input says so, and always beyond the cap that bounds each run.
bool refuseWhenAsked(size_t n) { return g_refuse || n > kSystemChunkCap; }
void quiet(const char *) {}

// Sizes concentrated where the engine changes behaviour.
size_t fuzzSize(Reader &in, size_t region) {
    uint8_t kind = in.byte();
    // From -16 to 16, to land on both sides of an anchor: byte 0 gives -16, byte 32 gives 16, byte
    // 33 wraps to -16 again.
    int delta = static_cast<int>(in.byte() % 33) - 16;
    size_t anchor;
    switch (kind % 10) {
    case 0:
        anchor = kHeapMinChunk;
        break;
    case 1:
        anchor = heapRequestToChunk(kHeapDefaultFastRequest);
        break;
    case 2:
        anchor = kHeapMinLargeSize;
        break;
    case 3:
        anchor = kHeapFastConsolidationThreshold;
        break;
    case 4:
        anchor = region - kHeapInitReserve;
        break;
    case 5:
        anchor = kHeapGrowMinimum;
        break;
    case 6:
        // Sign-extended before the cast, so 0xFFFFFFF0 (-16) becomes a size just below the top of
        // size_t.
        return static_cast<size_t>(static_cast<int64_t>(static_cast<int32_t>(in.word()))); // negative too
    case 7:
        return kHeapRequestLimit + in.byte();
    default:
        return in.word() % 4096;
    }
    // A delta that would take the anchor below zero gives size 0 instead of wrapping to a huge
    // one.
    return delta < 0 && static_cast<size_t>(-delta) > anchor ? 0 : anchor + delta;
}

void check(GeneralHeap *heap, const std::vector<Live> &live) {
    std::vector<void *> blocks;
    HeapCheckResult r = heapCheck(heap, &blocks);
    if (!r.ok || blocks.size() != live.size()) {
        std::fprintf(stderr, "heap check failed: %s (%zu live, %zu expected)\n", r.problem.c_str(), blocks.size(),
                     live.size());
        std::abort();
    }
    for (const Live &b : live) {
        // Samples at most eight bytes per block, to keep the check after every operation cheap:
        // 100 bytes are read at 0, 13, 26 and on to 91.
        for (size_t i = 0; i < b.size; i += 1 + b.size / 8) {
            if (b.p[i] != b.fill) {
                std::fprintf(stderr, "block contents changed\n");
                std::abort();
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Reader in{data, size};
    uint8_t mode = in.byte();
    bool mayGrow = mode & 1;
    // Without bit 1, the upper six bits choose 4096 to 68608 bytes; mode 5 is a growing heap of
    // 5120.
    size_t region = (mode & 2) ? 30000 : 4096 + (mode >> 2) * 1024;
    std::vector<unsigned char> block(generalHeapBlockSize(region));
    GeneralHeap *heap = generalHeapPlace(block.data(), region, mayGrow);
    memorySetReportSink(quiet);
    systemAllocSetFailureInjector(refuseWhenAsked);
    std::vector<Live> live;
    int ops = 0;
    while (in.more() && ops++ < 400) {
        uint8_t op = in.byte();
        // The top bit also counts in op % 5: 128 is a refused realloc, 130 a refused malloc.
        g_refuse = (op & 0x80) != 0;
        switch (op % 5) {
        case 0:
        case 1: {
            size_t n = fuzzSize(in, region);
            auto *p = static_cast<unsigned char *>(heapEngineMalloc(&heap->state, n));
            if (p) {
                if (n > kSystemChunkCap)
                    std::abort(); // no heap here can hold that much
                // Read only after a success, so the heap's answer affects how the remaining input
                // is decoded.
                unsigned char fill = in.byte();
                std::memset(p, fill, n);
                live.push_back({p, n, fill});
            }
            break;
        }
        case 2:
            if (!live.empty()) {
                size_t k = in.byte() % live.size();
                heapEngineFree(&heap->state, live[k].p);
                // Order in the list does not matter, so the last entry fills the gap.
                live[k] = live.back();
                live.pop_back();
            }
            break;
        case 3:
            if (!live.empty()) {
                size_t k = in.byte() % live.size();
                size_t n = fuzzSize(in, region);
                auto *q = static_cast<unsigned char *>(heapEngineRealloc(&heap->state, live[k].p, n));
                // On null the entry stays as it was, so the check below demands that the old block
                // is still there with its contents.
                if (q) {
                    size_t kept = n < live[k].size ? n : live[k].size;
                    // Compares every byte that had to survive: 100 resized to 40 checks 40, 40
                    // resized to 100 also checks 40.
                    for (size_t i = 0; i < kept; ++i) {
                        if (q[i] != live[k].fill)
                            std::abort();
                    }
                    std::memset(q, live[k].fill, n);
                    live[k] = {q, n, live[k].fill};
                }
            }
            break;
        default:
            heapEngineConsolidate(&heap->state);
            break;
        }
        g_refuse = false;
        check(heap, live);
    }
    // The injector is global and outlives this call, so it is removed before the next input places
    // its heap.
    systemAllocSetFailureInjector(nullptr);
    memoryClearOutOfMemoryFlag();
    // Blocks still live are not freed one by one. This must run before the return, which destroys
    // the storage holding the heap.
    heap->ReleaseChain();
    return 0;
}
