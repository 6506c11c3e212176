/*
 * Each outer function reads one process-wide switch and passes the call either to the real module
 * or to a small replacement kept here. A fake thread record is a FakeThread behind an opaque
 * ThreadRecord pointer, so records of one mode must not reach the other. fakeThreadCreate turns
 * the switch on, and it stays on until useStandIns(false). A test creates a record, binds it on
 * the thread that plays it, wakes and waits, then unbinds and destroys it. The performance counter
 * ignores the switch and reads the Win32 one in both modes.
 */
#include "core/events/event_seams.h"

#include "core/api/api_core_state.h"
#include "core/api/api_thread_state.h"
#include "core/events/event_callbacks.h"
#include "core/memory/memory_loader_heap.h"
#include "core/memory/memory_system_alloc.h"
#include "core/threads/thread_parking.h"
#include "core/threads/thread_records.h"
#include "core/threads/thread_tls.h"
#include "platform/win32/performance_counter.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>

namespace callback_seams {
namespace {

// A stand-in thread record: a wake count and a wake flag that a waiter can block on.
struct FakeThread {
    std::mutex mutex;
    std::condition_variable cv;
    // Guarded by mutex and kept until a wait takes it, so a wake that comes before the wait is not
    // lost.
    bool woken = false;
    // Not reset by a wait: three wakes before one wait read as 3 here, but satisfy just that one
    // wait.
    std::atomic<uint64_t> wakes{0};
};

thread_local ThreadRecord *tCurrentRecord = nullptr;
thread_local std::unordered_map<int32_t, void *> tTlsMap;

std::atomic<int32_t> gTlsCounter{0};
// Negative means no limit, zero means fail now, and a positive value is how many more allocations
// succeed.
std::atomic<int64_t> gHeapFailAfter{-1};
std::atomic<int64_t> gHeapLive{0};
std::atomic<uint64_t> gWakesUnderQueueLock{0};

// Registry of live fake threads, so that a wake of every waiter can walk them.
std::mutex gThreadsMutex;
std::unordered_map<FakeThread *, bool> gThreads;

std::atomic<bool> gSystemAllocFails{false};
std::atomic<bool> gUseStandIns{false};

// Runs with gThreadsMutex held by the caller. The notify comes after t's own mutex is released,
// and the registry lock is what keeps fakeThreadDestroy from deleting t in between.
void wakeOne(FakeThread *t) {
    {
        std::lock_guard<std::mutex> g(t->mutex);
        t->woken = true;
    }
    t->wakes.fetch_add(1, std::memory_order_relaxed);
    t->cv.notify_all();
}

} // namespace

namespace standin {

ThreadRecord *threadGetCurrentRecord() { return tCurrentRecord; }

void threadWakeThreads(ThreadRecord *target) {
    // Tested before the null check, so a null wake under the queue lock is counted too.
    if (callbackQueueLockHeldByCurrentThread()) {
        gWakesUnderQueueLock.fetch_add(1, std::memory_order_relaxed);
    }
    if (target == nullptr) {
        return;
    }
    // The pointer is looked up before it is dereferenced, so a record already destroyed is
    // ignored. The lock order is the registry first, then the thread's own mutex.
    std::lock_guard<std::mutex> g(gThreadsMutex);
    auto *t = reinterpret_cast<FakeThread *>(target);
    if (gThreads.count(t) != 0) {
        wakeOne(t);
    }
}

void deviceWakeThread(ThreadRecord *target) {
    if (deviceCoreState().applicationMainRunning.load() != 0) {
        threadWakeThreads(target);
    }
}

int32_t threadTlsAlloc() { return gTlsCounter.fetch_add(1); }
// Erases the calling thread's value only. Entries left in other threads do no harm, because the
// counter does not hand a freed slot number out again.
void threadTlsFree(int32_t slot) { tTlsMap.erase(slot); }
void *threadTlsGetValue(int32_t slot) {
    auto it = tTlsMap.find(slot);
    return it == tTlsMap.end() ? nullptr : it->second;
}
void threadTlsSetValue(int32_t slot, void *value) { tTlsMap[slot] = value; }

void *loaderHeapAlloc(size_t size) {
    int64_t left = gHeapFailAfter.load();
    // Takes one from the allowance without a lock; a failed exchange reloads left and tries again.
    // With a count of 2 the calls see 2, then 1, and the third sees 0 and returns null. A negative
    // count skips the loop.
    while (left >= 0) {
        if (left == 0) {
            return nullptr;
        }
        if (gHeapFailAfter.compare_exchange_weak(left, left - 1)) {
            break;
        }
    }
    // A zero size still asks for one byte, so null can mean nothing but failure.
    void *p = std::calloc(1, size == 0 ? 1 : size);
    if (p != nullptr) {
        gHeapLive.fetch_add(1);
    }
    return p;
}
void loaderHeapFree(void *address) {
    if (address != nullptr) {
        gHeapLive.fetch_sub(1);
        std::free(address);
    }
}
// The block is not cleared, unlike one from loaderHeapAlloc, so callers that need zeros must clear
// it, as timerThreadInit does.
void *qorMallocOS(size_t size, bool) {
    if (gSystemAllocFails.load()) {
        return nullptr;
    }
    return std::malloc(size == 0 ? 1 : size);
}
void qorFreeOS(void *address) { std::free(address); }

int64_t queryPerformanceCounter() {
    LARGE_INTEGER count{};
    QueryPerformanceCounter(&count);
    return count.QuadPart;
}
int64_t queryPerformanceFrequency() {
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}

} // namespace standin

namespace testing {

void useStandIns(bool on) { gUseStandIns.store(on); }

ThreadRecord *fakeThreadCreate() {
    gUseStandIns.store(true);
    auto *t = new FakeThread;
    std::lock_guard<std::mutex> g(gThreadsMutex);
    gThreads[t] = true;
    return reinterpret_cast<ThreadRecord *>(t);
}
// Unregisters first, so that later wakes no longer find the record, then deletes it. No thread may
// still be waiting on it, and a thread bound to it keeps the old pointer until it binds another
// record or null.
void fakeThreadDestroy(ThreadRecord *record) {
    auto *t = reinterpret_cast<FakeThread *>(record);
    {
        std::lock_guard<std::mutex> g(gThreadsMutex);
        gThreads.erase(t);
    }
    delete t;
}
void fakeThreadBindCurrent(ThreadRecord *record) {
    tCurrentRecord = record;
    if (record == nullptr) {
        deviceThreadDetach();
        return;
    }
    // If no state can be attached, the record stays bound and the recording depth is left alone.
    if (ThreadApiState *state = deviceThreadAttach()) {
        state->errorRecordingDepth = 1;
    }
}
uint64_t fakeWakeCount(ThreadRecord *record) { return reinterpret_cast<FakeThread *>(record)->wakes.load(); }
bool fakeThreadWaitWoken(ThreadRecord *record, int32_t timeoutMs) {
    auto *t = reinterpret_cast<FakeThread *>(record);
    std::unique_lock<std::mutex> l(t->mutex);
    // The predicate is tested before blocking, so an earlier wake returns at once and a spurious
    // wakeup goes back to waiting. A timeout of 0 just polls.
    bool woken = t->cv.wait_for(l, std::chrono::milliseconds(timeoutMs), [t] { return t->woken; });
    // Cleared under the same lock as the test, so a wake that arrives afterwards counts for the
    // next wait.
    t->woken = false;
    return woken;
}
uint64_t fakeWakesUnderQueueLock() { return gWakesUnderQueueLock.load(); }

void setLoaderHeapFailAfter(int64_t count) { gHeapFailAfter.store(count); }
int64_t loaderHeapLiveBlocks() { return gHeapLive.load(); }

void setSystemAllocFails(bool fails) { gSystemAllocFails.store(fails); }

} // namespace testing
// The event queue reaches the thread module, the loader heap and the system allocator through these; the
// stand-ins serve the event tests, which ask for them.
ThreadRecord *threadGetCurrentRecord() {
    return gUseStandIns.load() ? standin::threadGetCurrentRecord() : ::threadGetCurrentRecord();
}
// The thread module takes its wake target as an integer, hence the cast on the real path.
void threadWakeThreads(ThreadRecord *target) {
    if (gUseStandIns.load())
        return standin::threadWakeThreads(target);
    ::threadWakeThreads(reinterpret_cast<intptr_t>(target));
}
void deviceWakeThread(ThreadRecord *target) {
    if (gUseStandIns.load())
        return standin::deviceWakeThread(target);
    ::deviceWakeThread(target);
}
int32_t threadTlsAlloc() { return gUseStandIns.load() ? standin::threadTlsAlloc() : ::threadTlsAlloc(); }
void threadTlsFree(int32_t slot) {
    if (gUseStandIns.load())
        return standin::threadTlsFree(slot);
    ::threadTlsFree(slot);
}
void *threadTlsGetValue(int32_t slot) {
    return gUseStandIns.load() ? standin::threadTlsGetValue(slot) : ::threadTlsGetValue(slot);
}
void threadTlsSetValue(int32_t slot, void *value) {
    if (gUseStandIns.load())
        return standin::threadTlsSetValue(slot, value);
    ::threadTlsSetValue(slot, value);
}
void *loaderHeapAlloc(size_t size) {
    return gUseStandIns.load() ? standin::loaderHeapAlloc(size) : qor::loaderHeapAlloc(size);
}
void loaderHeapFree(void *address) {
    // The switch is read again on each call, so a block must be freed in the mode it was allocated
    // in; changing the mode in between would hand it to the wrong heap.
    if (gUseStandIns.load())
        return standin::loaderHeapFree(address);
    qor::loaderHeapFree(address);
}
void *qorMallocOS(size_t size, bool report) {
    return gUseStandIns.load() ? standin::qorMallocOS(size, report) : qor::qorMallocOS(size, report);
}
void qorFreeOS(void *address) {
    if (gUseStandIns.load())
        return standin::qorFreeOS(address);
    qor::qorFreeOS(address);
}
int64_t queryPerformanceCounter() { return standin::queryPerformanceCounter(); }
int64_t queryPerformanceFrequency() { return standin::queryPerformanceFrequency(); }

} // namespace callback_seams
