/*
 * Keeps the game heaps, from reading their settings to freeing their blocks. Starting the module
 * resets the heap records, reads a size and flags for each index, and creates the configured heaps
 * as either a general heap or a stack allocator inside one system block. Work on a heap record
 * happens under that index's GameHeapGuard, and functions ending in Locked expect the caller to
 * hold it already. The per-thread allocator records and the set of OS_DIRECT blocks live beside
 * the heaps, the latter under its own mutex.
 */
#include "core/memory/memory_heaps.h"

#include "core/api/api_module_ops.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "core/memory/memory_entries.h"
#include "core/memory/memory_seams.h"
#include "core/memory/memory_system_alloc.h"
#include "core/text/str_format.h"

namespace qor {

MemoryModuleState memory_state_detail::g_state;
memory_state_detail::HeapLock memory_state_detail::g_heapLocks[kGameHeapCount];

namespace {

using memory_state_detail::g_state;

// OS_DIRECT blocks handed out and not yet freed; guarded by osDirectLock(). Taken after a heap lock, never
// before one.
std::mutex &osDirectLock() {
    static std::mutex lock;
    return lock;
}
// Built on the first call, so it works even during static initialisation elsewhere. The set has no
// synchronisation of its own: hold osDirectLock() for as long as the reference is used.
std::unordered_set<void *> &osDirectBlocks() {
    static std::unordered_set<void *> blocks;
    return blocks;
}

// A longer token is cut here, and since no separator follows the cut, memoryParseFlags ignores the
// rest of the text.
constexpr size_t kFlagTokenMax = 127;
constexpr size_t kFlagSeparatorMax = 7;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isSeparator(char c) { return c == ',' || c == '|'; }

// Only a is folded to upper case, so b must already be upper case: "inactive" matches "INACTIVE",
// but not the other way round. The final comparison holds only if both strings ended together, so
// a prefix does not match.
bool equalsFolded(const char *a, const char *b) {
    for (; *a && *b; ++a, ++b) {
        char x = (*a >= 'a' && *a <= 'z') ? static_cast<char>(*a - 32) : *a;
        if (x != *b)
            return false;
    }
    return *a == *b;
}

struct FlagName {
    const char *name;
    uint32_t flag;
};
constexpr FlagName kFlagNames[] = {{"NO_MSG_ON_FAIL", kHeapNoMsgOnFail},
                                   {"USE_STACK_ALLOCATOR", kHeapUseStackAllocator},
                                   {"INACTIVE", kHeapInactive},
                                   {"OS_DIRECT", kHeapOsDirect}};

// A heap setting from the settings' section, else from the fallback section.
bool settingIntFirstOf(const char *key, int32_t *out) {
    const MemorySettingNames &names = memorySettingNames();
    return memorySettingInt(names.section, key, out) || memorySettingInt(names.fallbackSection, key, out);
}
bool settingStringFirstOf(const char *key, char *out, size_t capacity) {
    const MemorySettingNames &names = memorySettingNames();
    return memorySettingString(names.section, key, out, capacity) ||
           memorySettingString(names.fallbackSection, key, out, capacity);
}

// Rounds up to the granule without leaving int32: the largest sizes round down instead.
int32_t roundHeapSize(int32_t value) {
    // Widening to 64 bits first keeps value + granule - 1 from overflowing for sizes near
    // INT32_MAX.
    int64_t rounded = (static_cast<int64_t>(value) + kGameHeapSizeGranule - 1) / kGameHeapSizeGranule;
    // Zero and negative values truncate toward zero instead, so they never turn into a positive
    // size; memoryModuleStart treats such results as no size given.
    if (value <= 0)
        rounded = static_cast<int64_t>(value) / kGameHeapSizeGranule;
    rounded *= kGameHeapSizeGranule;
    if (rounded > INT32_MAX)
        rounded = INT32_MAX / kGameHeapSizeGranule * kGameHeapSizeGranule;
    return static_cast<int32_t>(rounded);
}

int32_t clampToInt(int64_t v) {
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Heaps of different indexes are created under different locks: the total is added to atomically.
void addToConfiguredTotal(int32_t size) {
    std::atomic_ref<int32_t> total(g_state.configuredTotal);
    int32_t current = total.load();
    // A failed exchange reloads current, so the clamped sum is worked out again from the newest
    // total. A plain atomic add could not clamp: a total of INT32_MAX - 10 plus 100 must stay at
    // INT32_MAX.
    while (!total.compare_exchange_weak(current, clampToInt(static_cast<int64_t>(current) + size))) {
    }
}

// The heap header lies inside the block, so both heap pointers die with it and are cleared
// together. Size and the other flags survive, which lets memoryHeapCreate build the heap again
// later.
void freeHeapBlockLocked(GameHeap &h) {
    qorFreeOS(h.block);
    h.block = nullptr;
    h.generalHeap = nullptr;
    h.stackHeap = nullptr;
    h.flags |= kHeapInactive;
}

} // namespace

void memoryStateClaim() {
    // The out-of-memory flag belongs to the state: a fresh state starts without it.
    if (!memoryStateBlockIsLive())
        memoryClearOutOfMemoryFlag();
    memoryStateBlockClaim(&g_state, sizeof g_state);
}

void memoryStateRelease() { memoryStateBlockRelease(&g_state, sizeof g_state); }

// Combines the named flags; unknown names are reported and skipped while the others still count.
// For "inactive | os_direct" the first token is read as "inactive ", trimmed and matched, then the
// bar is skipped and the second token adds kHeapOsDirect. The text must not be null.
uint32_t memoryParseFlags(const char *text, const char *settingName) {
    uint32_t flags = 0;
    const char *p = text;
    for (;;) {
        while (isBlank(*p))
            ++p;
        char token[kFlagTokenMax + 1];
        size_t n = 0;
        while (*p && !isSeparator(*p) && n < kFlagTokenMax)
            token[n++] = *p++;
        // An empty token ends the scan, so a leading separator yields no flags, and in "INACTIVE,
        // ,OS_DIRECT" only the first name counts.
        if (n == 0)
            break;
        while (n > 0 && isBlank(token[n - 1]))
            --n;
        token[n] = '\0';
        bool known = false;
        for (const FlagName &f : kFlagNames) {
            if (equalsFolded(token, f.name)) {
                flags |= f.flag;
                known = true;
            }
        }
        if (!known)
            memoryReportError("Invalid flag %s in %s setting", token, settingName);
        // Every round consumes a token and at least one separator, so the scan always ends.
        size_t separators = 0;
        while (isSeparator(*p) && separators < kFlagSeparatorMax) {
            ++p;
            ++separators;
        }
        if (separators == 0)
            break;
    }
    return flags;
}

int64_t heapFreeBytesLocked(const GameHeap &h) {
    if (h.generalHeap != nullptr) {
        HeapStats st{};
        heapEngineStats(&st, &h.generalHeap->state);
        // Measured against the region, not against what the engine reports as free: a region of
        // 1048576 bytes with 4096 in use gives 1044480.
        int64_t free = static_cast<int64_t>(h.generalHeap->regionSize) - st.inUse;
        return free < 0 ? 0 : free;
    }
    if (h.stackHeap != nullptr)
        return h.stackHeap->FreeBytes();
    return 0;
}

int64_t heapLargestFreeLocked(const GameHeap &h) {
    if (h.generalHeap != nullptr) {
        // Freed fast chunks stay unmerged until consolidated, so without this step the answer
        // could be too small. The query therefore changes the heap, even though h is a const
        // reference.
        heapEngineConsolidate(&h.generalHeap->state);
        HeapStats st{};
        heapEngineStats(&st, &h.generalHeap->state);
        return st.largestFree;
    }
    if (h.stackHeap != nullptr)
        return h.stackHeap->LargestFree();
    return 0;
}

int64_t heapFreeBytes(int index) {
    // The cast turns a negative index into a huge one (-1 becomes 4294967295), so one comparison
    // rejects both ends.
    if (static_cast<unsigned>(index) >= kGameHeapCount)
        return 0;
    GameHeapGuard guard(index);
    return heapFreeBytesLocked(g_state.heaps[index]);
}

int64_t heapLargestFree(int index) {
    if (static_cast<unsigned>(index) >= kGameHeapCount)
        return 0;
    GameHeapGuard guard(index);
    return heapLargestFreeLocked(g_state.heaps[index]);
}

// Returns 0 on success and 1 on failure. The index must be below kGameHeapCount, and an existing
// heap is left untouched and counts as a failure.
int memoryHeapCreate(int index, bool withMessage) {
    int32_t size = 0;
    {
        GameHeapGuard guard(index);
        GameHeap &h = g_state.heaps[index];
        if (h.generalHeap != nullptr || h.stackHeap != nullptr) {
            memoryErrorRecord(kMemoryErrorHeapState, 1);
            return 1;
        }
        // An OS_DIRECT heap gets no block: it only becomes active, and both heap pointers stay
        // null. Free-space queries then answer 0 and memoryHeapDestroy reports a heap state error.
        if (h.flags & kHeapOsDirect) {
            h.flags &= ~kHeapInactive;
            return 0;
        }
        size = h.size < 0 ? 0 : h.size;
        addToConfiguredTotal(size);
        bool stack = (h.flags & kHeapUseStackAllocator) != 0;
        size_t bytes =
            stack ? stackHeapBlockSize(static_cast<size_t>(size)) : generalHeapBlockSize(static_cast<size_t>(size));
        void *block = qorCallocOS(bytes, false);
        if (block != nullptr) {
            h.block = block;
            if (stack) {
                h.stackHeap = StackAllocator::Place(block, size);
            } else {
                h.generalHeap = generalHeapPlace(block, static_cast<size_t>(size), false);
            }
            h.flags &= ~kHeapInactive;
            return 0;
        }
    }
    // The system refused the block (the out-of-memory flag is set); the message comes outside the heap lock.
    if (withMessage) {
        memoryReportError("Out of system memory creating game heap %d [%d bytes] (%d bytes free)", index, size,
                          memoryDeviceFreeBytes());
        memoryDebuggerBreakIfPresent();
    }
    memoryErrorRecord(kMemoryErrorOutOfMemory, 2);
    return 1;
}

int memoryHeapDestroy(int index, bool checkEmpty) {
    if (static_cast<unsigned>(index) >= kGameHeapCount) {
        memoryErrorRecord(kMemoryErrorBadArgument, 2);
        return 1;
    }
    int32_t used = 0;
    bool quiet = false;
    {
        GameHeapGuard guard(index);
        GameHeap &h = g_state.heaps[index];
        bool empty;
        if (h.generalHeap != nullptr) {
            HeapStats st{};
            heapEngineStats(&st, &h.generalHeap->state);
            // A general heap passes as empty with up to kEmptyHeapSlack bytes in use, while a
            // stack heap must have its top exactly back at its base.
            empty = st.inUse <= kEmptyHeapSlack;
        } else if (h.stackHeap != nullptr) {
            empty = h.stackHeap->top == h.stackHeap->base;
        } else {
            memoryErrorRecord(kMemoryErrorHeapState, 2);
            return 1;
        }
        // With checkEmpty false the block goes even if allocations are live, and every pointer
        // into the heap becomes invalid.
        if (empty || !checkEmpty) {
            freeHeapBlockLocked(h);
            return 0;
        }
        // Taken while the guard is held, because the message is reported after it is released.
        used = clampToInt(static_cast<int64_t>(h.size) - heapFreeBytesLocked(h));
        quiet = (h.flags & kHeapNoMsgOnFail) != 0;
    }
    if (!quiet)
        memoryReportError("Attempt to destroy non-empty heap %d (%d bytes used)", index, used);
    memoryErrorRecord(kMemoryErrorHeapState, 2);
    return 1;
}

namespace {

// Frees every game heap that exists; heaps that do not exist are skipped quietly.
void releaseAllHeaps() {
    for (int n = 0; n < kGameHeapCount; ++n) {
        GameHeapGuard guard(n);
        GameHeap &h = g_state.heaps[n];
        if (h.generalHeap != nullptr || h.stackHeap != nullptr)
            freeHeapBlockLocked(h);
    }
}

} // namespace

int memoryModuleStart() {
    for (int n = 0; n < kGameHeapCount; ++n) {
        GameHeapGuard guard(n);
        // Overwrites the record without freeing anything, so heaps from an earlier start must have
        // been released first.
        g_state.heaps[n] = GameHeap{};
    }
    const MemorySettingNames &names = memorySettingNames();
    int32_t noMsg = 0;
    // Only the low byte decides: 256 counts as off, 257 as on.
    if (memorySettingInt(names.section, names.noMsgOnFail, &noMsg))
        noMsg = (noMsg & 0xFF) != 0 ? 1 : 0;
    g_state.memNoMsgOnFail = noMsg;

    for (int n = 0; n < kGameHeapCount; ++n) {
        char sizeName[16];
        char flagsName[16];
        strFormatN(sizeName, sizeof sizeName, names.sizeSeries, n);
        strFormatN(flagsName, sizeof flagsName, names.flagsSeries, n);
        int32_t value = 0;
        bool have = settingIntFirstOf(sizeName, &value);
        if (!have && n == 0)
            have = settingIntFirstOf(names.size, &value);
        int32_t size = have ? roundHeapSize(value) : 0;
        // The first and last heaps fall back to a default size; any other heap without a positive
        // size is not created here.
        if (size <= 0 && n == 0)
            size = kHeap0DefaultSize;
        if (size <= 0 && n == kGameHeapCount - 1)
            size = kHeap7DefaultSize;

        uint32_t flags = 0;
        char text[256];
        if (settingStringFirstOf(flagsName, text, sizeof text))
            flags = memoryParseFlags(text, flagsName);
        if (noMsg)
            flags |= kHeapNoMsgOnFail;
        {
            // This guard ends before memoryHeapCreate, which takes the same heap's guard itself.
            GameHeapGuard guard(n);
            g_state.heaps[n].size = size;
            g_state.heaps[n].flags = flags;
        }
        if (size > 0 && !(flags & kHeapInactive) && memoryHeapCreate(n, false) != 0) {
            // A failed start leaves nothing behind.
            releaseAllHeaps();
            return 1;
        }
    }

    // Checks that the system can still supply kMemoryProbeSize bytes once the heaps have taken
    // their share; if not, the start fails.
    void *probe = qorMallocOS(kMemoryProbeSize, false);
    if (probe == nullptr) {
        releaseAllHeaps();
        return 1;
    }
    qorFreeOS(probe);
    memoryThreadAttach();
    return 0;
}

// Frees heaps whether or not they are empty, and detaches only the calling thread; other threads
// must detach themselves.
void memoryModuleStop() {
    releaseAllHeaps();
    memoryThreadDetach();
}

// Calling it again reuses the thread's record and resets it to heap 0 and the base functions. If
// the record cannot be allocated, the thread stays without one.
void memoryThreadAttach() {
    ThreadAllocator *t = memoryThreadAllocator();
    if (t == nullptr) {
        t = static_cast<ThreadAllocator *>(qorMallocOS(sizeof(ThreadAllocator), true));
        if (t == nullptr)
            return;
        memoryTlsSetValue(g_state.allocatorSlot, t);
    }
    t->heapIndex = 0;
    t->mallocFn = qorMallocBase;
    t->reallocFn = qorReallocBase;
    t->freeFn = qorFreeBase;
}

void memoryThreadDetach() {
    ThreadAllocator *t = memoryThreadAllocator();
    if (t == nullptr)
        return;
    std::memset(t, 0, sizeof *t);
    qorFreeOS(t);
    // An empty slot makes a second detach do nothing and lets a later attach allocate a new
    // record.
    memoryTlsSetValue(g_state.allocatorSlot, nullptr);
}

void osDirectTrack(void *block) {
    std::lock_guard<std::mutex> guard(osDirectLock());
    osDirectBlocks().insert(block);
}

// Lookup and removal are one locked step, so of two threads passing the same block only one gets
// true.
bool osDirectForget(void *block) {
    std::lock_guard<std::mutex> guard(osDirectLock());
    return osDirectBlocks().erase(block) != 0;
}

bool osDirectIsTracked(void *block) {
    std::lock_guard<std::mutex> guard(osDirectLock());
    return osDirectBlocks().count(block) != 0;
}

void osDirectReplace(void *oldBlock, void *newBlock) {
    std::lock_guard<std::mutex> guard(osDirectLock());
    // Erasing first matters when a block was resized in place: with equal addresses, the opposite
    // order would leave it untracked.
    osDirectBlocks().erase(oldBlock);
    osDirectBlocks().insert(newBlock);
}

} // namespace qor

// The Memory module's row: started for each application binary after it has loaded.
namespace {
int32_t startMemory() { return qor::memoryModuleStart(); }
void stopMemory() { qor::memoryModuleStop(); }
} // namespace
// A const object at namespace scope is local to its source file by default; extern makes this row
// visible to others.
extern const DeviceModuleOps kMemoryModule{startMemory, stopMemory};
