/*
 * Wraps the C run-time allocator so that a failure, real or injected, sets a process-wide flag and
 * can report a message. A later success does not clear the flag. Messages go out at once unless
 * the thread has a deferral open; then they wait in a per-thread list that the outermost deferral
 * empties.
 */
#include "core/memory/memory_system_alloc.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/memory/memory_seams.h"
#include "core/text/str_format.h"

namespace qor {

namespace {

// Set by any thread, read by the loader: atomic.
std::atomic<bool> g_outOfMemory{false};
std::atomic<SystemAllocFailureInjector> g_injector{nullptr};

bool injectedFailure(size_t size) {
    SystemAllocFailureInjector injector = g_injector.load();
    return injector != nullptr && injector(size);
}

thread_local int t_deferDepth = 0;
thread_local std::vector<std::string> t_deferred;

void reportFailure(const char *format, int size) {
    if (t_deferDepth > 0) {
        // Formatted now, because only the finished text is kept until the deferral ends.
        char text[128];
        strFormatN(text, sizeof text, format, size);
        t_deferred.emplace_back(text);
        return;
    }
    memoryReportError(format, size);
}

// The messages print with %d, so a 3 GB request is shown as 2147483647.
int reportedSize(size_t size) { return size > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size); }

} // namespace

void *qorMallocOS(size_t size, bool report) {
    void *block = injectedFailure(size) ? nullptr : std::malloc(size);
    if (block == nullptr) {
        if (report)
            reportFailure("Out of memory in qorMallocOS allocating %d bytes", reportedSize(size));
        g_outOfMemory.store(true);
    }
    return block;
}

void *qorMallocOS(size_t size, const char * /*tag*/, bool report) { return qorMallocOS(size, report); }

void *qorCallocOS(size_t size, bool report) {
    // calloc may return null for 0 bytes, which would count as out of memory here; asking for 1
    // byte avoids that.
    void *block = injectedFailure(size) ? nullptr : std::calloc(size == 0 ? 1 : size, 1);
    if (block == nullptr) {
        if (report)
            reportFailure("Out of memory in qorMallocOS allocating %d bytes", reportedSize(size));
        g_outOfMemory.store(true);
    }
    return block;
}

void *qorReallocOS(void *address, size_t size, bool report) {
    // On failure the old block is untouched and still the caller's, so the result must not
    // overwrite the only pointer to it.
    void *block = injectedFailure(size) ? nullptr : std::realloc(address, size);
    if (block == nullptr) {
        if (report)
            reportFailure("Out of memory in qorReallocOS allocating %d bytes", reportedSize(size));
        g_outOfMemory.store(true);
    }
    return block;
}

SystemAllocReportDeferral::SystemAllocReportDeferral() { ++t_deferDepth; }

// Declare the deferral before the lock guard, as loaderHeapAlloc does: destruction runs in
// reverse, so the lock is released before messages appear.
SystemAllocReportDeferral::~SystemAllocReportDeferral() {
    if (--t_deferDepth > 0)
        return;
    std::vector<std::string> pending;
    // Emptied before reporting, so a sink that opens its own deferral neither changes the list
    // being walked nor shows these texts again.
    pending.swap(t_deferred);
    // Passed through %s so that a percent sign in the text is not read as a format.
    for (const std::string &text : pending)
        memoryReportError("%s", text.c_str());
}

void qorFreeOS(void *address) { std::free(address); }

bool memoryOutOfMemoryFlag() { return g_outOfMemory.load(); }
void memoryClearOutOfMemoryFlag() { g_outOfMemory.store(false); }
void memorySetOutOfMemoryFlag() { g_outOfMemory.store(true); }

void systemAllocSetFailureInjector(SystemAllocFailureInjector injector) { g_injector.store(injector); }

} // namespace qor
