/*
 * Implements the memory calls offered to the application. qorMalloc, qorRealloc and qorFree look
 * up the calling thread's allocator record and run the functions set there, either the built-in
 * Base functions or the application's replacements. The Base functions work on the game heaps,
 * each of which is accessed here under its own GameHeapGuard. Allocation uses the heap selected in
 * the thread's record, while resizing and freeing search the heaps by address, because the block
 * may come from a heap other than the selected one. Failure messages are sent after the guard is
 * released, from figures copied while it was held.
 */
#include "core/memory/memory_entries.h"

#include <climits>

#include "core/api/api_application_call.h"
#include "core/memory/memory_seams.h"
#include "core/memory/memory_system_alloc.h"
#include "core/text/str_format.h"

using namespace qor;

namespace {

// Clamps instead of wrapping: 3221225472 free bytes are shown as 2147483647, not as a negative
// number.
int32_t toInt(int64_t v) { return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v)); }

// The unsigned cast lets one comparison reject both ends: -1 becomes 4294967295, which is above
// the heap count.
bool validIndex(int32_t index) { return static_cast<uint32_t>(index) < static_cast<uint32_t>(kGameHeapCount); }

// The setting that sizes heap n, for the out-of-memory message.
void sizeSettingName(int index, char (&out)[16]) {
    const MemorySettingNames &names = memorySettingNames();
    // Heap 0 has a setting name of its own. For the others sizeSeries is itself a format string
    // that receives the index.
    if (index == 0) {
        strFormatN(out, sizeof out, "%s", names.size);
    } else {
        strFormatN(out, sizeof out, names.sizeSeries, index);
    }
}

// What a failed allocation needs for its message, read under the heap lock.
struct HeapFigures {
    int32_t freeBytes = 0;
    int32_t largestFree = 0;
    int32_t size = 0;
    uint32_t flags = 0;
};

// The caller must hold the heap's guard; the copy can then be used after the guard is gone.
HeapFigures figuresLocked(const GameHeap &h) {
    HeapFigures f;
    f.freeBytes = toInt(heapFreeBytesLocked(h));
    f.largestFree = toInt(heapLargestFreeLocked(h));
    f.size = h.size;
    f.flags = h.flags;
    return f;
}

// Records the error itself when the thread has no record, so callers only return their own failure
// value.
ThreadAllocator *recordOrError() {
    ThreadAllocator *t = memoryThreadAllocator();
    if (t == nullptr)
        memoryErrorRecord(kMemoryErrorNotRunning, 1);
    return t;
}

// qorMallocBase for the calling thread's record t (not null).
void *mallocBase(ThreadAllocator *t, int32_t size) {
    int index = t->heapIndex;
    void *result = nullptr;
    bool noHeap = false;
    bool systemFailed = false;
    HeapFigures f;
    {
        GameHeapGuard guard(index);
        GameHeap &h = memoryState().heaps[index];
        // Read before the branches, because figuresLocked is not called for a heap that was never
        // created, yet the quiet test below needs the flags.
        f.flags = h.flags;
        if (h.flags & kHeapOsDirect) {
            // A negative size is a failed request, never a huge unsigned one.
            if (size >= 0) {
                result = qor::qorMallocOS(static_cast<size_t>(size), false);
                if (result != nullptr) {
                    // Tracking is what later lets qorFreeBase and qorReallocBase recognise this
                    // block, since it lies in no heap's own range.
                    osDirectTrack(result);
                } else {
                    systemFailed = true;
                }
            }
        } else if (h.generalHeap != nullptr) {
            // A negative size leaves the result null and ends as an ordinary out-of-memory
            // failure; cast to size_t, -1 would ask for the largest size there is.
            if (size >= 0)
                result = heapEngineMalloc(&h.generalHeap->state, static_cast<size_t>(size));
        } else if (h.stackHeap != nullptr) {
            result = h.stackHeap->Alloc(size);
        } else {
            noHeap = true;
        }
        // Taken under the same guard as the failed attempt, so the message shows the heap as it
        // was when the request failed.
        if (result == nullptr && !noHeap)
            f = figuresLocked(h);
    }
    bool quiet = (f.flags & kHeapNoMsgOnFail) != 0;
    if (noHeap) {
        memoryErrorRecord(kMemoryErrorHeapState, 2);
        if (!quiet)
            memoryReportError("qorMallocBase [%d bytes] failed because heap %d is not created", size, index);
        return nullptr;
    }
    if (result != nullptr)
        return result;
    // A failed system allocation gives two messages: this one, then the heap's own below.
    if (systemFailed && !quiet)
        memoryReportError("Out of memory in qorMallocOS allocating %d bytes", size);
    memoryErrorRecord(kMemoryErrorOutOfMemory, 2);
    if (!quiet) {
        char setting[16];
        sizeSettingName(index, setting);
        // The largest free block is shown beside the total because fragmentation alone can fail a
        // request: with 1000 bytes free but 400 in the largest block, 500 bytes do not fit.
        memoryReportError("Heap %d out of memory. Allocating %d bytes but only %d available (%d LFB). \n"
                          "Increase ubr setting [qor] %s (current value is %d).",
                          index, size, f.freeBytes, f.largestFree, setting, f.size);
    }
    return nullptr;
}

} // namespace

extern "C" {

void *qorMallocBase(int32_t size) {
    ThreadAllocator *t = recordOrError();
    if (t == nullptr)
        return nullptr;
    return mallocBase(t, size);
}

void *qorReallocBase(void *address, int32_t size) {
    // Follows the C realloc rule that a null address means a new allocation, which comes from the
    // thread's selected heap.
    if (address == nullptr)
        return qorMallocBase(size);
    int failedHeap = -1;
    HeapFigures f;
    for (int n = 0; n < kGameHeapCount; ++n) {
        GameHeapGuard guard(n);
        GameHeap &h = memoryState().heaps[n];
        // Blocks of these heaps are recognised through the tracking list after the loop, not by
        // address range.
        if (h.flags & kHeapOsDirect)
            continue;
        void *result = nullptr;
        if (h.generalHeap != nullptr && h.generalHeap->Contains(address)) {
            if (size >= 0)
                result = heapEngineRealloc(&h.generalHeap->state, address, static_cast<size_t>(size));
        } else if (h.stackHeap != nullptr && h.stackHeap->Contains(address)) {
            result = h.stackHeap->Realloc(address, size);
        } else {
            continue;
        }
        if (result != nullptr)
            return result;
        // The heap that holds the block could not resize it. The search ends here, as a block is
        // not moved to another heap.
        f = figuresLocked(h);
        failedHeap = n;
        break;
    }

    if (failedHeap < 0) {
        // No heap holds it: only a block that an OS_DIRECT heap really took from the system goes back there,
        // and only while the thread allocates from such a heap.
        ThreadAllocator *t = memoryThreadAllocator();
        // Without a record the index stays -1, no heap is looked at, and the address is treated as
        // foreign below.
        int current = t != nullptr ? t->heapIndex : -1;
        bool currentIsOsDirect = false;
        if (current >= 0) {
            GameHeapGuard guard(current);
            currentIsOsDirect = (memoryState().heaps[current].flags & kHeapOsDirect) != 0;
        }
        if (!currentIsOsDirect || !osDirectIsTracked(address)) {
            memoryErrorRecord(kMemoryErrorForeignAddress, 2);
            // No heap can be blamed for an unknown address, so the module-wide quiet setting
            // decides instead of a heap's flag.
            if (!memoryState().memNoMsgOnFail)
                memoryReportError("Invalid pointer %p passed to qorReallocBase", address);
            return nullptr;
        }
        if (size >= 0) {
            void *moved = qor::qorReallocOS(address, static_cast<size_t>(size), false);
            if (moved != nullptr) {
                // The system may have moved the block, so the tracked address has to follow it;
                // otherwise a later qorFreeBase would reject the new pointer.
                osDirectReplace(address, moved);
                return moved;
            }
            memoryReportError("Out of memory in qorReallocOS allocating %d bytes", size);
        }
        // Reached when the system call failed or the size was negative. The figures come from the
        // selected heap, as tracked blocks are not tied to a heap here.
        GameHeapGuard guard(current);
        f = figuresLocked(memoryState().heaps[current]);
        failedHeap = current;
    }

    memoryErrorRecord(kMemoryErrorOutOfMemory, 2);
    if (!(f.flags & kHeapNoMsgOnFail)) {
        memoryReportError("qor qorReallocBase failed on heap %d allocating %d bytes (%d free, %d LFB)", failedHeap,
                          size, f.freeBytes, f.largestFree);
    }
    return nullptr;
}

// Looks for the owner by address, so a block can be freed after its thread has selected another
// heap. Null is ignored.
void qorFreeBase(void *address) {
    if (address == nullptr)
        return;
    bool anyOsDirect = false;
    for (int n = 0; n < kGameHeapCount; ++n) {
        GameHeapGuard guard(n);
        GameHeap &h = memoryState().heaps[n];
        // Only noted, as the search goes on: an ordinary heap further along may still hold the
        // address. Unlike in qorReallocBase, any heap with this flag will do, not just the
        // selected one.
        if (h.flags & kHeapOsDirect)
            anyOsDirect = true;
        if (h.generalHeap != nullptr && h.generalHeap->Contains(address)) {
            heapEngineFree(&h.generalHeap->state, address);
            return;
        }
        if (h.stackHeap != nullptr && h.stackHeap->Contains(address)) {
            h.stackHeap->Free(address);
            return;
        }
    }
    // Garbage, a double free or a block of a destroyed heap must never reach the system free.
    if (anyOsDirect && osDirectForget(address)) {
        // The address is forgotten before it is freed. In the other order the system could hand
        // the same address to another thread, whose new entry would then be removed. A second free
        // of the block finds no entry and is reported.
        qor::qorFreeOS(address);
        return;
    }
    memoryReportError("Invalid pointer %p passed to qorFreeBase", address);
}

void qorFree(void *address) {
    // Tested before the null check, so even freeing null records an error while the module is
    // down.
    if (!memoryModuleIsUp()) {
        memoryErrorRecord(kMemoryErrorNotRunning, 1);
        return;
    }
    if (address == nullptr)
        return;
    ThreadAllocator *t = recordOrError();
    if (t == nullptr || t->freeFn == nullptr)
        return;
    // The function is chosen by what is set now, not by what allocated the block. After a change
    // of allocator, older blocks go to the new free function.
    MemoryFreeFn fn = t->freeFn;
    // The built-in function keeps the API lock; only a replacement runs as application code.
    if (fn == qorFreeBase) {
        qorFreeBase(address);
    } else {
        callbackInvokeApplication(fn, address);
    }
}

void *qorMalloc(int32_t size) {
    if (!memoryModuleIsUp()) {
        memoryErrorRecord(kMemoryErrorNotRunning, 1);
        return nullptr;
    }
    ThreadAllocator *t = recordOrError();
    if (t == nullptr || t->mallocFn == nullptr)
        return nullptr;
    MemoryMallocFn fn = t->mallocFn;
    // Calls mallocBase directly because the record is already at hand; qorMallocBase would look it
    // up again.
    if (fn == qorMallocBase)
        return mallocBase(t, size);
    return callbackInvokeApplication(fn, size);
}

void *qorRealloc(void *address, int32_t size) {
    if (!memoryModuleIsUp()) {
        memoryErrorRecord(kMemoryErrorNotRunning, 1);
        return nullptr;
    }
    ThreadAllocator *t = recordOrError();
    if (t == nullptr || t->reallocFn == nullptr)
        return nullptr;
    MemoryReallocFn fn = t->reallocFn;
    // The built-in function is called directly, as in qorFree; a replacement goes through
    // callbackInvokeApplication, and its result is returned as it is.
    if (fn == qorReallocBase)
        return qorReallocBase(address, size);
    return callbackInvokeApplication(fn, address, size);
}

// The application's names are the list's numbers.
#define QOR_MEMORY_INT(id, Name, source) static_assert(QOR_MEMORY_INT_##Name == (id));
#include "core/memory/memory_property_list.h"

// The cases come from the property list, so a new property is added there and not here. An unknown
// number records a bad argument and gives -1, the same value as a thread without a record.
int32_t qorMemoryGetInt(int32_t property) {
    ThreadAllocator *t = recordOrError();
    if (t == nullptr)
        return -1;
    int index = t->heapIndex;
    // Held until return, so the value is read while the heap cannot change under its guard.
    GameHeapGuard guard(index);
    const GameHeap &h = memoryState().heaps[index];
    switch (property) {
// The source expression is expanded inside this function and can use its locals, so check the list
// before renaming t, index or h.
#define QOR_MEMORY_INT(id, Name, source)                                                                               \
    case id:                                                                                                           \
        return source;
#define QOR_MEMORY_INT_UNNAMED(id, source)                                                                             \
    case id:                                                                                                           \
        return source;
#include "core/memory/memory_property_list.h"
    default:
        memoryErrorRecord(kMemoryErrorBadArgument, 1);
        return -1;
    }
}

// Copies out the three functions of the calling thread's record; out is left unchanged on failure.
int32_t qorMemoryGetUserAllocator(qorMemoryUserAllocator *out) {
    if (out == nullptr) {
        memoryErrorRecord(kMemoryErrorBadArgument, 2);
        return 1;
    }
    ThreadAllocator *t = recordOrError();
    if (t == nullptr)
        return 1;
    out->mallocFn = t->mallocFn;
    out->reallocFn = t->reallocFn;
    out->freeFn = t->freeFn;
    return 0;
}

// Replaces the functions for the calling thread only; null brings the built-in ones back.
int32_t qorMemorySetUserAllocator(const qorMemoryUserAllocator *in) {
    // All three or none: with only malloc replaced, the built-in free would be given addresses
    // that no heap holds.
    if (in != nullptr && (in->mallocFn == nullptr || in->reallocFn == nullptr || in->freeFn == nullptr)) {
        memoryErrorRecord(kMemoryErrorBadArgument, 2);
        return 1;
    }
    ThreadAllocator *t = recordOrError();
    if (t == nullptr)
        return 1;
    if (in == nullptr) {
        t->mallocFn = qorMallocBase;
        t->reallocFn = qorReallocBase;
        t->freeFn = qorFreeBase;
    } else {
        t->mallocFn = in->mallocFn;
        t->reallocFn = in->reallocFn;
        t->freeFn = in->freeFn;
    }
    return 0;
}

void *qorMemoryGetHeapBase(int32_t index) {
    if (!validIndex(index)) {
        memoryErrorRecord(kMemoryErrorBadArgument, 2);
        return nullptr;
    }
    // The guard ends with this call, so the returned address is good only for as long as the heap
    // is not destroyed.
    GameHeapGuard guard(index);
    void *block = memoryState().heaps[index].block;
    if (block == nullptr)
        memoryErrorRecord(kMemoryErrorHeapState, 2);
    return block;
}

int32_t qorMemoryHeapCreate(int32_t index) {
    if (!validIndex(index)) {
        memoryErrorRecord(kMemoryErrorBadArgument, 2);
        return 1;
    }
    bool withMessage;
    {
        // The guard covers only the reading of the flag and is released before memoryHeapCreate
        // runs.
        GameHeapGuard guard(index);
        withMessage = (memoryState().heaps[index].flags & kHeapNoMsgOnFail) == 0;
    }
    return memoryHeapCreate(index, withMessage);
}

int32_t qorMemoryHeapDestroy(int32_t index, bool checkEmpty) { return memoryHeapDestroy(index, checkEmpty); }

int32_t qorMemorySetInt(int32_t property, int32_t value) {
    if (property != QOR_MEMORY_INT_HEAP) {
        memoryErrorRecord(kMemoryErrorBadArgument, 1);
        return 1;
    }
    // Only the range is checked, not whether the heap exists. Selecting a heap that was not
    // created succeeds, and the next qorMallocBase then fails with kMemoryErrorHeapState.
    if (!validIndex(value)) {
        memoryErrorRecord(kMemoryErrorBadArgument, 2);
        return 1;
    }
    ThreadAllocator *t = recordOrError();
    if (t == nullptr)
        return 1;
    // Affects this thread's later allocations. Blocks it already holds stay in their heaps and are
    // still found by address.
    t->heapIndex = value;
    return 0;
}

} // extern "C"
