#include "core/memory/memory_loader_heap.h"

#include <atomic>
#include <cstring>

#include "core/api/api_table.h"
#include "core/memory/memory_heap_engine.h"
#include "core/memory/memory_heaps.h"
#include "core/memory/memory_seams.h"
#include "core/memory/memory_system_alloc.h"

namespace qor {

namespace {

constexpr int32_t kWaitWithoutLimit = -1;

// The heap pointer is set and cleared on the loader thread while no other runtime thread runs; other threads
// only read it.
GeneralHeap *loaderHeap() { return std::atomic_ref<GeneralHeap *>(memoryState().loaderHeap).load(); }

int reportedSize(size_t size) { return size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(size); }

// Holds the heap's lock for one operation. Messages of the system allocations made meanwhile (growth) are
// deferred until after the lock is released, so nothing is shown while it is held.
class LoaderHeapSection {
public:
    LoaderHeapSection() : lock_(memoryState().loaderHeapLock) { memoryLockAcquire(lock_, kWaitWithoutLimit); }
    ~LoaderHeapSection() { memoryLockRelease(lock_); }
    LoaderHeapSection(const LoaderHeapSection &) = delete;
    LoaderHeapSection &operator=(const LoaderHeapSection &) = delete;

private:
    MemoryLock *lock_;
};

} // namespace

int loaderHeapCreate() {
    memoryStateClaim();
    MemoryModuleState &st = memoryState();
    if (st.loaderHeap != nullptr)
        return 0;
    size_t bytes = generalHeapBlockSize(kLoaderHeapSize);
    void *block = qorMallocOS(bytes, false);
    if (block == nullptr)
        return 1;
    std::memset(block, 0, bytes);
    MemoryLock *lock = memoryLockCreate();
    if (lock == nullptr) {
        qorFreeOS(block);
        return 1;
    }
    GeneralHeap *heap = generalHeapPlace(block, kLoaderHeapSize, true);
    st.allocatorSlot = memoryTlsAlloc();
    st.loaderHeapLock = lock;
    std::atomic_ref<GeneralHeap *>(st.loaderHeap).store(heap);
    // The platform function tables of the application and the extension libraries are runtime bookkeeping: they
    // live in this heap for as long as it stands, and in system memory before and after.
    apiTableSetAllocator(loaderHeapAlloc, loaderHeapFree);
    return 0;
}

void loaderHeapDestroy() {
    MemoryModuleState &st = memoryState();
    GeneralHeap *heap = loaderHeap();
    if (heap != nullptr) {
        apiTableSetAllocator(nullptr, nullptr);
        std::atomic_ref<GeneralHeap *>(st.loaderHeap).store(nullptr);
        heap->ReleaseChain();
        qorFreeOS(heap);
    }
    if (st.loaderHeapLock != nullptr) {
        memoryLockDestroy(st.loaderHeapLock);
        st.loaderHeapLock = nullptr;
    }
    memoryTlsFree(st.allocatorSlot);
    memoryStateRelease();
}

void *loaderHeapAlloc(size_t size) {
    void *block = nullptr;
    {
        SystemAllocReportDeferral deferral;
        GeneralHeap *heap = loaderHeap();
        if (heap != nullptr) {
            LoaderHeapSection section;
            block = heapEngineMalloc(&heap->state, size);
            if (block != nullptr)
                std::memset(block, 0, size);
        }
    }
    if (block == nullptr) {
        memoryReportError("Internal out of memory in qor loader heap [alloc size = %d] [total=%d]", reportedSize(size),
                          static_cast<int>(kLoaderHeapSize));
    }
    return block;
}

void *loaderHeapRealloc(void *address, size_t size) {
    GeneralHeap *heap = loaderHeap();
    if (heap == nullptr || address == nullptr)
        return nullptr;
    void *block = nullptr;
    {
        SystemAllocReportDeferral deferral;
        LoaderHeapSection section;
        if (!heap->Contains(address))
            return nullptr;
        block = heapEngineRealloc(&heap->state, address, size);
    }
    if (block == nullptr) {
        memoryReportError("Internal out of memory in qor loader heap [alloc size = %d]", reportedSize(size));
    }
    return block;
}

void loaderHeapFree(void *address) {
    GeneralHeap *heap = loaderHeap();
    if (heap == nullptr || address == nullptr)
        return;
    LoaderHeapSection section;
    if (heap->Contains(address))
        heapEngineFree(&heap->state, address);
}

} // namespace qor
