/*
 * Stores per-thread values in a map that each thread creates on its first set, keyed by
 * process-wide indexes. Freeing an index erases only the calling thread's entry, and destroying
 * the map does not free what the stored pointers refer to.
 */
#include "core/threads/thread_tls.h"

#include <atomic>
#include <unordered_map>

namespace {
std::atomic<int32_t> gTlsCounter{0};
thread_local std::unordered_map<int32_t, void *> *tTlsMap = nullptr;

// Using an index at or above the counter moves the counter past it, so it is never handed out.
void bumpCounterPast(int32_t slot) {
    int32_t current = gTlsCounter.load();
    // A failed exchange reloads current, so the loop stops once another thread has moved the
    // counter far enough. With the counter at 3, slot 5 makes it 6.
    while (current <= slot && !gTlsCounter.compare_exchange_weak(current, slot + 1)) {
    }
}
} // namespace

int32_t threadTlsAlloc() { return gTlsCounter.fetch_add(1); }

int32_t threadTlsCounter() { return gTlsCounter.load(); }

void threadTlsFree(int32_t slot) {
    if (tTlsMap != nullptr)
        tTlsMap->erase(slot);
}

void *threadTlsGetValue(int32_t slot) {
    if (slot < 0)
        return nullptr;
    bumpCounterPast(slot);
    if (tTlsMap == nullptr)
        return nullptr;
    auto it = tTlsMap->find(slot);
    return it == tTlsMap->end() ? nullptr : it->second;
}

void threadTlsSetValue(int32_t slot, void *value) {
    if (slot < 0)
        return;
    bumpCounterPast(slot);
    if (tTlsMap == nullptr)
        tTlsMap = new std::unordered_map<int32_t, void *>;
    (*tTlsMap)[slot] = value;
}

void threadTlsDestroyMap() {
    delete tTlsMap;
    tTlsMap = nullptr;
}
