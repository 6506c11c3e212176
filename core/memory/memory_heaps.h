// The memory device's heaps: eight game heaps (general or stack heaps, or straight to the system), the
// per-thread allocator record, the module start and stop, and the heap statistics other devices read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/api/api_word_lock.h"
#include "core/memory/memory_heap_engine.h"
#include "core/memory/memory_seams.h"
#include "core/memory/memory_stack_allocator.h"

namespace qor {

struct MemoryLock;

inline constexpr int kGameHeapCount = 8;
inline constexpr int32_t kHeap0DefaultSize = 3145728; // 0x300000
inline constexpr int32_t kHeap7DefaultSize = 51200;
// Configured sizes round up to a multiple of 4; a general heap's engine works on that size rounded down to its
// alignment, so a fresh general heap has the size rounded down to 16 free and a stack heap the whole size.
inline constexpr int32_t kGameHeapSizeGranule = 4;
inline constexpr size_t kMemoryProbeSize = 70000; // the system allocator must give this at module start
// A general heap counts as empty while no more than this is in use.
inline constexpr int64_t kEmptyHeapSlack = static_cast<int64_t>(kHeapChunkOverhead);

// Heap flags.
inline constexpr uint32_t kHeapNoMsgOnFail = 1;
inline constexpr uint32_t kHeapUseStackAllocator = 2;
inline constexpr uint32_t kHeapInactive = 4;
inline constexpr uint32_t kHeapOsDirect = 8;

// Error codes of the memory device.
enum MemoryError : int32_t {
    kMemoryErrorBadArgument = 1,
    kMemoryErrorNotRunning = 5,
    kMemoryErrorForeignAddress = 1000,
    kMemoryErrorOutOfMemory = 1001,
    kMemoryErrorHeapState = 1002, // missing, already there, or not empty
};

// Each game heap's record is guarded by that heap's own lock (gameHeapLock).
struct GameHeap {
    int32_t size; // configured size, rounded up to a multiple of kGameHeapSizeGranule
    void *block;  // the system block holding the heap, null when none
    uint32_t flags;
    GeneralHeap *generalHeap;
    StackAllocator *stackHeap;
};

using MemoryMallocFn = void *(*)(int32_t size);
using MemoryReallocFn = void *(*)(void *address, int32_t size);
using MemoryFreeFn = void (*)(void *address);

struct ThreadAllocator {
    int32_t heapIndex;
    MemoryMallocFn mallocFn;
    MemoryReallocFn reallocFn;
    MemoryFreeFn freeFn;
};

struct qorMemoryUserAllocator {
    MemoryMallocFn mallocFn;
    MemoryReallocFn reallocFn;
    MemoryFreeFn freeFn;
};

// The module's state block. The loader heap fields change only on the loader thread while no other runtime
// thread exists; the game heap records are guarded by their heap locks; the rest is written by the module
// start and stop under the API lock.
struct MemoryModuleState {
    GeneralHeap *loaderHeap;
    MemoryLock *loaderHeapLock;
    GameHeap heaps[kGameHeapCount];
    int32_t memNoMsgOnFail;
    int32_t configuredTotal;
    uint32_t allocatorSlot;
};

namespace memory_state_detail {
extern MemoryModuleState g_state;
// One lock per game heap: guards its GameHeap record and the blocks inside it. Each on a cache line of its
// own, so that threads on different heaps do not share one.
struct alignas(64) HeapLock {
    WordLock lock;
};
extern HeapLock g_heapLocks[kGameHeapCount];
} // namespace memory_state_detail

inline MemoryModuleState &memoryState() { return memory_state_detail::g_state; }
// Claims the state block (zeroing it unless it is live) / releases it.
void memoryStateClaim();
void memoryStateRelease();

int memoryModuleStart();
void memoryModuleStop();
void memoryThreadAttach();
void memoryThreadDetach();
// The calling thread's record, or null when it has none.
inline ThreadAllocator *memoryThreadAllocator() {
    return static_cast<ThreadAllocator *>(memoryTlsGetValue(memoryState().allocatorSlot));
}

// Heap n's lock: guards its GameHeap record and its blocks.
class GameHeapGuard {
public:
    explicit GameHeapGuard(int index) : index_(index) { memory_state_detail::g_heapLocks[index_].lock.lock(); }
    ~GameHeapGuard() { memory_state_detail::g_heapLocks[index_].lock.unlock(); }
    GameHeapGuard(const GameHeapGuard &) = delete;
    GameHeapGuard &operator=(const GameHeapGuard &) = delete;

private:
    int index_;
};

// Creation and destruction of heap n (0-7). Results 0/1; errors on the device's slot.
int memoryHeapCreate(int index, bool withMessage);
int memoryHeapDestroy(int index, bool checkEmpty);

int64_t heapFreeBytes(int index);
int64_t heapLargestFree(int index);
// The same for a heap whose lock the caller holds.
int64_t heapFreeBytesLocked(const GameHeap &heap);
int64_t heapLargestFreeLocked(const GameHeap &heap);

// Blocks that an OS_DIRECT heap took from the system, so that only they go back to it.
void osDirectTrack(void *block);
bool osDirectForget(void *block); // false when the block was not tracked
bool osDirectIsTracked(void *block);
void osDirectReplace(void *oldBlock, void *newBlock);

// The MemFlags text scanner: sets the flags of the tokens; reports tokens that name no flag.
uint32_t memoryParseFlags(const char *text, const char *settingName);

} // namespace qor
