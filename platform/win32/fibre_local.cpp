// Fibre-local and thread-local storage slots: a table of slots shared by all threads and, per thread, the
// values set under them.
#include "platform/win32/fibre_local.h"

#include <atomic>
#include <mutex>

namespace {

// A slot is a storage index (its low bits) and the number of times that index has been handed out (the high
// bits). A freed index is handed out again, so a process that starts and stops the runtime over and over never
// runs out of slots, but the slot value it comes back under is new: a value a thread still holds under the
// old slot is never read through the new one, and a cache keyed by the slot value never answers for it.
constexpr DWORD kIndexBits = 12;
constexpr DWORD kMaxSlots = DWORD{1} << kIndexBits;
constexpr DWORD kIndexMask = kMaxSlots - 1;
constexpr DWORD kMaxUse = (DWORD{0xFFFFFFFF} >> kIndexBits) - 1; // the last use would make FLS_OUT_OF_INDEXES

constexpr DWORD indexOf(DWORD slot) { return slot & kIndexMask; }

// Slot bookkeeping shared by all threads.
struct SlotTable {
    std::mutex mutex;
    // The slot each index is live under, 0 while it is free (a live slot has a use of at least 1, so it is never
    // 0). Read without the lock by the setters.
    std::atomic<DWORD> live[kMaxSlots] = {};
    DWORD uses[kMaxSlots] = {};                       // guarded by mutex
    PFLS_CALLBACK_FUNCTION callbacks[kMaxSlots] = {}; // guarded by mutex
};

SlotTable &slots() {
    static SlotTable *table = new SlotTable; // never destroyed: threads may end after static destruction
    return *table;
}

bool isLive(DWORD slot) { return slots().live[indexOf(slot)].load(std::memory_order_acquire) == slot; }

// Each thread's values, with the slot each was set under, by storage index. The first value a thread sets
// registers its clean-up object, which runs the callbacks of live slots for the values still set when the
// thread ends.
thread_local void **tValues = nullptr;
thread_local DWORD *tSlots = nullptr;
thread_local DWORD tValueCount = 0;

struct ThreadValuesCleanup {
    bool armed = false;
    ~ThreadValuesCleanup() {
        for (DWORD index = 0; index < tValueCount; ++index) {
            void *value = tValues[index];
            if (value == nullptr)
                continue;
            PFLS_CALLBACK_FUNCTION callback = nullptr;
            {
                std::lock_guard<std::mutex> guard(slots().mutex);
                if (isLive(tSlots[index]))
                    callback = slots().callbacks[index];
            }
            tValues[index] = nullptr;
            if (callback != nullptr)
                callback(value);
        }
        delete[] tValues;
        delete[] tSlots;
        tValues = nullptr;
        tSlots = nullptr;
        tValueCount = 0;
    }
};

thread_local ThreadValuesCleanup tCleanup;

// The lowest free index whose uses are not spent.
DWORD allocate(PFLS_CALLBACK_FUNCTION callback) {
    SlotTable &table = slots();
    std::lock_guard<std::mutex> guard(table.mutex);
    for (DWORD index = 0; index < kMaxSlots; ++index) {
        if (table.live[index].load(std::memory_order_relaxed) != 0 || table.uses[index] >= kMaxUse)
            continue;
        const DWORD slot = (++table.uses[index] << kIndexBits) | index;
        table.callbacks[index] = callback;
        table.live[index].store(slot, std::memory_order_release);
        return slot;
    }
    return FLS_OUT_OF_INDEXES;
}

BOOL release(DWORD slot) {
    SlotTable &table = slots();
    std::lock_guard<std::mutex> guard(table.mutex);
    if (slot == 0 || !isLive(slot))
        return FALSE;
    table.live[indexOf(slot)].store(0, std::memory_order_release);
    table.callbacks[indexOf(slot)] = nullptr;
    return TRUE;
}

void *getValue(DWORD slot) {
    const DWORD index = indexOf(slot);
    return index < tValueCount && tSlots[index] == slot ? tValues[index] : nullptr;
}

BOOL setValue(DWORD slot, void *value) {
    if (slot == 0 || !isLive(slot))
        return FALSE;
    const DWORD index = indexOf(slot);
    if (index >= tValueCount) {
        if (value == nullptr)
            return TRUE;
        const DWORD count = index + 1 > 16 ? index + 1 : 16;
        void **values = new void *[count]();
        DWORD *slotsSet = new DWORD[count]();
        for (DWORD i = 0; i < tValueCount; ++i) {
            values[i] = tValues[i];
            slotsSet[i] = tSlots[i];
        }
        delete[] tValues;
        delete[] tSlots;
        tValues = values;
        tSlots = slotsSet;
        tValueCount = count;
        tCleanup.armed = true;
    }
    tValues[index] = value;
    tSlots[index] = slot;
    return TRUE;
}

} // namespace

DWORD FlsAlloc(PFLS_CALLBACK_FUNCTION callback) { return allocate(callback); }
BOOL FlsFree(DWORD index) { return release(index); }
void *FlsGetValue(DWORD index) { return getValue(index); }
BOOL FlsSetValue(DWORD index, void *value) { return setValue(index, value); }

DWORD TlsAlloc() { return allocate(nullptr); }
BOOL TlsFree(DWORD index) { return release(index); }
void *TlsGetValue(DWORD index) { return getValue(index); }
BOOL TlsSetValue(DWORD index, void *value) { return setValue(index, value); }
