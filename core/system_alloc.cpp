/*
 * Wraps the C heap and remembers failure: a null result raises a process-wide flag that stays up
 * until it is cleared, even if later allocations succeed. An installed injector is asked first and
 * can make a request fail without reaching the heap. Reporting is the caller's choice and does not
 * affect the flag.
 */
#include "core/system_alloc.h"

#include <atomic>
#include <climits>
#include <cstdlib>

#include "core/memory_seams.h"

namespace qor {

namespace {

// Set by any thread, read by the loader: atomic.
std::atomic<bool> g_outOfMemory{false};
std::atomic<SystemAllocFailureInjector> g_injector{nullptr};

bool injectedFailure(size_t size) {
    SystemAllocFailureInjector injector = g_injector.load();
    return injector != nullptr && injector(size);
}

// The messages print with %d, so a size above INT_MAX is shown as 2147483647 instead of wrapping
// to a wrong number.
int reportedSize(size_t size) { return size > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size); }

}  // namespace

void* qorMallocOS(size_t size, bool report) {
    void* block = injectedFailure(size) ? nullptr : std::malloc(size);
    if (block == nullptr) {
        if (report) memoryReportError("Out of memory in qorMallocOS allocating %d bytes", reportedSize(size));
        g_outOfMemory.store(true);
    }
    return block;
}

void* qorMallocOS(size_t size, const char* /*tag*/, bool report) { return qorMallocOS(size, report); }

void* qorReallocOS(void* address, size_t size, bool report) {
    // After an injected failure the old block is untouched and still the caller's, so keep the old
    // address until the result is known.
    void* block = injectedFailure(size) ? nullptr : std::realloc(address, size);
    if (block == nullptr) {
        if (report) memoryReportError("Out of memory in qorReallocOS allocating %d bytes", reportedSize(size));
        g_outOfMemory.store(true);
    }
    return block;
}

void qorFreeOS(void* address) { std::free(address); }

bool memoryOutOfMemoryFlag() { return g_outOfMemory.load(); }
void memoryClearOutOfMemoryFlag() { g_outOfMemory.store(false); }
void memorySetOutOfMemoryFlag() { g_outOfMemory.store(true); }

void systemAllocSetFailureInjector(SystemAllocFailureInjector injector) { g_injector.store(injector); }

}  // namespace qor
