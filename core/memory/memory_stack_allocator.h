// A last-in-first-out heap: blocks are stacked from the region start; space comes back only when everything
// above it has been freed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qor {

// Block header: {previous block header, word: bit 0 free mark, the bits above it the size asked for}.
inline constexpr size_t kStackBlockHeader = 2 * sizeof(void *);
inline constexpr size_t kStackAlignment = 16; // block sizes round up to this, so data stays aligned
inline constexpr uint64_t kStackFreeMark = 1;

struct StackBlockHeader {
    StackBlockHeader *previous;
    uint64_t word;
};

struct StackAllocator {
    char *base; // first byte of the region
    int32_t size;
    char *top; // first free byte
    StackBlockHeader *last;

    // Places the header at the start of block and sets up an empty region of size bytes after it.
    static StackAllocator *Place(void *block, int32_t size);
    bool Contains(const void *address) const;
    void *Alloc(int32_t size);
    void Free(void *address);
    void *Realloc(void *address, int32_t size);
    int64_t FreeBytes() const;
    int64_t LargestFree() const;
};

// Bytes of system block that hold a stack heap header and a region of size bytes.
constexpr size_t stackHeapBlockSize(size_t regionSize) { return sizeof(StackAllocator) + kStackAlignment + regionSize; }

} // namespace qor
