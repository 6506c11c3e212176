// Consistency checker for a general heap: walks every segment of space the engine obtained and every list
// it keeps, and reports the first inconsistency found. Used by tests, the fuzz target and debug builds.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/memory/memory_heap_engine.h"

namespace qor {

struct HeapCheckResult {
    bool ok = true;
    std::string problem;      // the first inconsistency, empty when ok
    size_t liveChunks = 0;    // chunks handed out and not freed
    size_t liveBytes = 0;     // their chunk sizes
    size_t freeBytes = 0;     // top, fast and binned chunks, as walked
    size_t overheadBytes = 0; // fence words and slack closing a segment
    size_t segmentBytes = 0;  // all space obtained, as walked
};

// Checks that chunks tile each segment, that no two free chunks outside the fast bins touch, that every free
// chunk is in exactly one list with sound links and the right bin, that the bin map covers every non-empty
// bin, and that the walked totals agree with the engine's statistics. Addresses of live blocks go to
// liveBlocks when given.
HeapCheckResult heapCheck(GeneralHeap *heap, std::vector<void *> *liveBlocks = nullptr);

} // namespace qor
