// System allocation for the runtime's own buffers: the C run-time heap, with the out-of-memory flag that the
// loader reports. Blocks from these functions are freed with qorFreeOS.
#pragma once

#include <cstddef>

namespace qor {

// On failure: the message when report is set, the out-of-memory flag always, and null.
void *qorMallocOS(size_t size, bool report);
void *qorMallocOS(size_t size, const char *tag, bool report); // the tag is ignored
// As qorMallocOS, with every byte 0. Large blocks come cleared from the system, so pages nobody touches are never
// faulted in.
void *qorCallocOS(size_t size, bool report);
void *qorReallocOS(void *address, size_t size, bool report);
void qorFreeOS(void *address);

// Read and clear the out-of-memory flag (the loader reports it).
bool memoryOutOfMemoryFlag();
void memoryClearOutOfMemoryFlag();
void memorySetOutOfMemoryFlag();

// While one of these lives on a thread, the messages of failed system allocations on that thread are held
// back and shown when the outermost one ends: code that allocates under a lock shows nothing inside it.
class SystemAllocReportDeferral {
public:
    SystemAllocReportDeferral();
    ~SystemAllocReportDeferral();
    SystemAllocReportDeferral(const SystemAllocReportDeferral &) = delete;
    SystemAllocReportDeferral &operator=(const SystemAllocReportDeferral &) = delete;
};

// Test and host surface: makes the next system allocations fail while it returns true.
using SystemAllocFailureInjector = bool (*)(size_t size);
void systemAllocSetFailureInjector(SystemAllocFailureInjector injector);

} // namespace qor
