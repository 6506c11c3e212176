// The loader's internal heap: a small growing heap with its own lock for the runtime's bookkeeping (event
// registrations and queued events, configuration entries, the platform function table, extension records,
// crypto contexts). Usable from any thread once created; blocks come back zeroed.
#pragma once

#include <cstddef>

namespace qor {

inline constexpr size_t kLoaderHeapSize = 30000; // bytes of the first region; more comes in extra chunks

// 0 on success (also when the heap exists already), 1 when the system block or its lock cannot be had.
int loaderHeapCreate();
void loaderHeapDestroy();
// A zeroed block of size bytes, or null (with a message).
void *loaderHeapAlloc(size_t size);
// Resizes a block of this heap; null for an address the heap does not hold (null included) or on failure,
// which leaves the old block as it was.
void *loaderHeapRealloc(void *address, size_t size);
// Frees a block of this heap; null, an address the heap does not hold, or no heap: nothing happens.
void loaderHeapFree(void *address);

} // namespace qor
