#include "platform/win32/fibre_local.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace {

constexpr DWORD kMaxSlots = 4096;

// Slot bookkeeping shared by all threads. Indexes are never handed out twice, so a value a thread still holds
// for a freed slot can never be read through a new slot.
struct SlotTable {
    std::mutex mutex;
    DWORD next = 0;                                // guarded by mutex
    std::vector<uint8_t> used;                     // guarded by mutex
    std::vector<PFLS_CALLBACK_FUNCTION> callbacks; // guarded by mutex
};

SlotTable &slots() {
    static SlotTable *table = new SlotTable; // never destroyed: threads may end after static destruction
    return *table;
}

// Each thread's values, read on every platform call: plain thread-local words (no initialisation guard on
// the read path). The first value a thread sets registers its clean-up object, which runs the callbacks of
// live slots for the values still set when the thread ends.
thread_local void **tValues = nullptr;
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
                if (index < slots().used.size() && slots().used[index])
                    callback = slots().callbacks[index];
            }
            tValues[index] = nullptr;
            if (callback != nullptr)
                callback(value);
        }
        delete[] tValues;
        tValues = nullptr;
        tValueCount = 0;
    }
};

thread_local ThreadValuesCleanup tCleanup;

DWORD allocate(PFLS_CALLBACK_FUNCTION callback) {
    SlotTable &table = slots();
    std::lock_guard<std::mutex> guard(table.mutex);
    if (table.next >= kMaxSlots)
        return FLS_OUT_OF_INDEXES;
    DWORD index = table.next++;
    table.used.resize(table.next, 0);
    table.callbacks.resize(table.next, nullptr);
    table.used[index] = 1;
    table.callbacks[index] = callback;
    return index;
}

BOOL release(DWORD index) {
    SlotTable &table = slots();
    std::lock_guard<std::mutex> guard(table.mutex);
    if (index >= table.used.size() || !table.used[index])
        return FALSE;
    table.used[index] = 0;
    table.callbacks[index] = nullptr;
    return TRUE;
}

bool isLive(DWORD index) {
    SlotTable &table = slots();
    std::lock_guard<std::mutex> guard(table.mutex);
    return index < table.used.size() && table.used[index];
}

void *getValue(DWORD index) { return index < tValueCount ? tValues[index] : nullptr; }

BOOL setValue(DWORD index, void *value) {
    if (index >= kMaxSlots)
        return FALSE;
    if (index >= tValueCount) {
        if (!isLive(index))
            return FALSE;
        if (value == nullptr)
            return TRUE;
        const DWORD count = index + 1 > 16 ? index + 1 : 16;
        void **grown = new void *[count]();
        for (DWORD i = 0; i < tValueCount; ++i)
            grown[i] = tValues[i];
        delete[] tValues;
        tValues = grown;
        tValueCount = count;
        tCleanup.armed = true;
    }
    tValues[index] = value;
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
