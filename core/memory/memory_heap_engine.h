// Block manager for one general heap: boundary-tagged chunks, fast bins, an unsorted bin, 96 regular bins
// with a bin map, a top chunk and consolidation of fast chunks. The engine never calls the system allocator
// itself: its only source of space is heapMoreCore, which hands out the heap's own region and, for a heap
// that may grow, extra chunks chained to the heap header.
//
// Layout (x86-64): an 8-byte size word in front of each block, 16-byte alignment, 32-byte minimum chunk.
// There is no lock in here; callers serialise access to a heap.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qor {

// ---- layout constants
inline constexpr size_t kHeapSizeWord = sizeof(size_t);     // one size word per chunk
inline constexpr size_t kHeapAlignment = 2 * kHeapSizeWord; // 16
inline constexpr size_t kHeapAlignMask = kHeapAlignment - 1;
inline constexpr size_t kHeapMinChunk = 4 * kHeapSizeWord;    // prev size, size, two links
inline constexpr size_t kHeapChunkOverhead = kHeapSizeWord;   // bytes of a chunk not usable for data
inline constexpr size_t kHeapHeaderBytes = 2 * kHeapSizeWord; // chunk start to data start
// Requests this large (or larger) fail at once: no heap can hold them, and every negative size converted to
// an unsigned one lands here.
inline constexpr size_t kHeapRequestLimit = (static_cast<size_t>(1) << 62);
// Fast bins take chunks up to the rounded size of this request.
inline constexpr size_t kHeapDefaultFastRequest = 64;
inline constexpr size_t kHeapFastBinCount = 10;
inline constexpr size_t kHeapBinCount = 96;
inline constexpr size_t kHeapSmallBinCount = 32;
inline constexpr size_t kHeapSmallBinWidth = 8;
inline constexpr size_t kHeapMinLargeSize = kHeapSmallBinCount * kHeapSmallBinWidth; // 256
inline constexpr size_t kHeapBinMapWords = 4;
inline constexpr size_t kHeapBinsPerMapWord = 32;
// Freeing a (merged) chunk at least this large first consolidates the fast bins.
inline constexpr size_t kHeapFastConsolidationThreshold = 0x20000;
inline constexpr size_t kHeapDefaultThreshold = 0x40000; // trim and mapping thresholds: kept, never compared
inline constexpr size_t kHeapPageSizeField = 2;          // kept, never read
// Extra system chunks of a growing heap: at least this many bytes of space each.
inline constexpr size_t kHeapGrowMinimum = 0x8000;
// Each extra chunk starts with {next, end}; data then starts at the next aligned address.
inline constexpr size_t kHeapGrowChunkHeader = 2 * sizeof(void *);
inline constexpr size_t kHeapGrowChunkOverhead = kHeapGrowChunkHeader + kHeapAlignment;
// What a heap's initialisation leaves unrequested so that the whole region ends up as top.
inline constexpr size_t kHeapInitReserve = kHeapMinChunk + kHeapSizeWord;
// Heap flag bits of the state.
inline constexpr uint32_t kHeapFlagAnyChunks = 1;  // the heap has had chunks freed
inline constexpr uint32_t kHeapFlagFastChunks = 2; // the fast bins hold chunks
inline constexpr uint32_t kHeapGrowContiguous = 1; // growth property bit

// Chunk bits in the size word.
inline constexpr size_t kChunkPrevInUse = 1;
inline constexpr size_t kChunkMapped = 2;
inline constexpr size_t kChunkSizeBits = kChunkPrevInUse | kChunkMapped;

// A chunk as laid out in heap memory. prevSize is valid only while the previous chunk is free;
// fd/bk only while this chunk is free.
struct HeapChunk {
    size_t prevSize;
    size_t size;
    HeapChunk *fd;
    HeapChunk *bk;
};

struct HeapEngineState {
    size_t maxFast; // 0 while the state has never been used
    uint32_t flags; // kHeapFlagAnyChunks, kHeapFlagFastChunks
    HeapChunk *fastBins[kHeapFastBinCount];
    HeapChunk *top;
    HeapChunk *lastRemainder;
    HeapChunk bins[kHeapBinCount]; // list heads; only fd/bk are used; bins[0] is the unsorted bin
    uint32_t binMap[kHeapBinMapWords];
    size_t trimThreshold;
    size_t topPad;
    size_t mmapThreshold;
    int32_t mappedCount;
    int32_t mappedLimit;
    int32_t peakMappedCount;
    size_t pageSize;
    uint32_t growth; // kHeapGrowContiguous
    size_t mappedBytes;
    size_t obtained;
    size_t peakObtained;
    size_t peakMappedBytes;
    size_t peakTotal;
    HeapChunk initialTop; // size 0: the top before the first space arrives
};

// An extra system chunk of a growing heap.
struct HeapGrowChunk {
    HeapGrowChunk *next;
    char *end;
};

// The header at the start of a general heap's system block. The engine state comes first, so the space
// source reaches the region fields from the state pointer.
struct GeneralHeap {
    HeapEngineState state;
    HeapEngineState *statePtr;
    char *regionBase;
    size_t handedOut;  // bytes of the region given to the engine so far
    size_t regionSize; // a multiple of kHeapAlignment
    bool mayGrow;
    HeapGrowChunk *chain;
    char *lastChunkEnd;

    // Sets the heap up over [region, region + size) and hands the whole region to the engine as top.
    static void Init(GeneralHeap *heap, void *region, size_t size);
    bool Contains(const void *address) const;
    // Frees every extra chunk (the loader heap's teardown).
    void ReleaseChain();
};

// Bytes of system block that hold a general heap header and a region of regionSize bytes.
constexpr size_t generalHeapBlockSize(size_t regionSize) { return sizeof(GeneralHeap) + kHeapAlignment + regionSize; }
// Places a header at the start of block (generalHeapBlockSize(regionSize) bytes) and initialises the heap over
// the first aligned address after it. A growing heap also gets non-contiguous growth.
GeneralHeap *generalHeapPlace(void *block, size_t regionSize, bool mayGrow);

// Statistics of one heap. Never negative.
struct HeapStats {
    int64_t obtained;   // bytes obtained from the space source
    int64_t freeChunks; // free chunk count (top counts 1)
    int64_t fastChunks; // chunks in the fast bins
    int64_t mappedChunks;
    int64_t mappedBytes;
    int64_t peakTotal;
    int64_t fastBytes; // bytes in fast chunks
    int64_t inUse;     // obtained minus free
    int64_t freeBytes; // top, fast and binned chunks
    int64_t topSize;
    int64_t largestFree; // the largest block one allocation could get
    int64_t topLessPad;
};

void *heapEngineMalloc(HeapEngineState *state, size_t size);
void heapEngineFree(HeapEngineState *state, void *address);
void *heapEngineRealloc(HeapEngineState *state, void *address, size_t size);
void heapEngineStats(HeapStats *out, HeapEngineState *state);
void heapEngineConsolidate(HeapEngineState *state);
void heapEngineSetNonContiguous(HeapEngineState *state);

inline char *const kHeapMoreCoreFailure = reinterpret_cast<char *>(~static_cast<uintptr_t>(0));
// The space source: increment bytes at the end of what the heap has handed out, or (char*)-1.
char *heapMoreCore(GeneralHeap *heap, size_t increment);
// Appends an extra system chunk of at least increment bytes to a growing heap; null on failure.
char *heapGrowChunk(GeneralHeap *heap, size_t increment);

// The chunk size a request rounds to (requests at or above kHeapRequestLimit have none).
constexpr size_t heapRequestToChunk(size_t request) {
    return request + kHeapSizeWord + kHeapAlignMask < kHeapMinChunk
               ? kHeapMinChunk
               : (request + kHeapSizeWord + kHeapAlignMask) & ~kHeapAlignMask;
}
// Bytes of data a block returned for this request can hold.
size_t heapEngineUsableSize(const void *address);
// Bin of a free chunk of this size (1..95).
size_t heapBinIndex(size_t chunkSize);
size_t heapFastBinIndex(size_t chunkSize);

} // namespace qor
