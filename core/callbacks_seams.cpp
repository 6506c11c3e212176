/*
 * Gives the event queue and timers in-process substitutes for their neighbours, built on the
 * standard library. The bound record, call state, error slots and thread-local values belong to
 * each thread, while the running mask, application version, heap counters and API lock are shared
 * by the process. A test creates a fake thread record, binds it to the calling thread and sets the
 * shared controls; calls from the code under test then read or change that state. On a thread with
 * no bound record, error recording and call-state saving have no effect.
 */
#include "core/callbacks_seams.h"

#include "core/callbacks.h"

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
    bool woken = false;
    // Counts wakes without ever being reset, whereas the flag above is consumed by each wait.
    std::atomic<uint64_t> wakes{0};
};

struct FakeErrorSlot {
    int32_t code = 0;
    int32_t severity = 0;
};

struct FakeApiState {
    bool present = false;
    int32_t recordingDepth = 0;
    uint8_t inYield = 0;
    void* currentFunction = nullptr;
    // Indexed by device number, 0 to 25; the functions that take a device check it against 26
    // before indexing.
    FakeErrorSlot slots[26];
};

thread_local ThreadRecord* tCurrentRecord = nullptr;
thread_local FakeApiState tApiState;
thread_local std::unordered_map<int32_t, void*> tTlsMap;

std::atomic<int32_t> gTlsCounter{0};
std::atomic<uint32_t> gRunningMask{0};
std::atomic<bool> gMainRunning{false};
std::atomic<uint8_t> gVersionMajor{4};
std::atomic<uint8_t> gVersionMinor{39};
std::atomic<int64_t> gStartTime{0};
std::atomic<uint32_t> gLiveBlocks{0};
std::atomic<int64_t> gHeapFailAfter{-1};
std::atomic<int64_t> gHeapLive{0};
std::atomic<uint64_t> gWakesUnderQueueLock{0};

// Registry of live fake threads, so that a wake of every waiter can walk them.
std::mutex gThreadsMutex;
// Only the keys matter. A pointer found here stays valid while gThreadsMutex is held, because
// destruction erases it under that lock before deleting.
std::unordered_map<FakeThread*, bool> gThreads;

std::mutex gApiMutex;
// A default-constructed id means that nobody holds the API lock.
std::atomic<std::thread::id> gApiHolder{};

void wakeOne(FakeThread* t) {
    {
        std::lock_guard<std::mutex> g(t->mutex);
        // Set under the record's mutex, so a waiter cannot test the flag, miss this change and
        // then sleep through the notification.
        t->woken = true;
    }
    t->wakes.fetch_add(1, std::memory_order_relaxed);
    t->cv.notify_all();
}

}  // namespace

ThreadRecord* threadGetCurrentRecord() { return tCurrentRecord; }

void threadWakeThreads(ThreadRecord* target) {
    // Only counts the event; the wake still goes ahead.
    if (callbackQueueLockHeldByCurrentThread()) {
        gWakesUnderQueueLock.fetch_add(1, std::memory_order_relaxed);
    }
    if (target == nullptr) {
        return;
    }
    // Held across the wake so that the record cannot be deleted meanwhile. A record that is no
    // longer registered is ignored.
    std::lock_guard<std::mutex> g(gThreadsMutex);
    auto* t = reinterpret_cast<FakeThread*>(target);
    if (gThreads.count(t) != 0) {
        wakeOne(t);
    }
}

void deviceWakeThread(ThreadRecord* target) {
    if (gMainRunning.load()) {
        threadWakeThreads(target);
    }
}

// Slot numbers only count up. Freeing erases the calling thread's value alone, and a value left on
// another thread does not show up under a newly allocated slot.
int32_t threadTlsAlloc() { return gTlsCounter.fetch_add(1); }
void threadTlsFree(int32_t slot) { tTlsMap.erase(slot); }
void* threadTlsGetValue(int32_t slot) {
    auto it = tTlsMap.find(slot);
    return it == tTlsMap.end() ? nullptr : it->second;
}
void threadTlsSetValue(int32_t slot, void* value) { tTlsMap[slot] = value; }

// One shared bit is enough: mask 6 against a running mask of 2 gives true.
bool deviceModuleIsUp(uint32_t mask) { return (gRunningMask.load(std::memory_order_acquire) & mask) != 0; }
bool deviceMainRunning() { return gMainRunning.load(std::memory_order_acquire); }
void deviceAppVersion(uint8_t* major, uint8_t* minor) {
    *major = gVersionMajor.load();
    *minor = gVersionMinor.load();
}
void deviceSetStartTimes(int64_t ms) { gStartTime.store(ms); }

void moduleStateClaim(int32_t blockNumber, void* block, size_t size) {
    // Only the low five bits of the number count, so block 33 would share bit 1 with block 1;
    // blocks in use together need distinct low bits.
    uint32_t bit = 1u << (static_cast<uint32_t>(blockNumber) & 31u);
    // fetch_or returns the mask from before the call, so only the claim that turns the bit on
    // zeroes the block; a repeated claim keeps its contents.
    if ((gLiveBlocks.fetch_or(bit) & bit) == 0) {
        std::memset(block, 0, size);
    }
}
void moduleStateRelease(int32_t blockNumber, void* block, size_t size) {
    uint32_t bit = 1u << (static_cast<uint32_t>(blockNumber) & 31u);
    gLiveBlocks.fetch_and(~bit);
    std::memset(block, 0, size);
}

int32_t errorRecord(uint32_t device, int32_t code, int32_t severity) {
    if (!tApiState.present || tApiState.recordingDepth <= 0 || device >= 26) {
        return 0;
    }
    tApiState.slots[device] = {code, severity};
    return 0;
}
int32_t errorGetAndClear(uint32_t device) {
    if (!tApiState.present || device >= 26) {
        return 0;
    }
    int32_t code = tApiState.slots[device].code;
    // The severity stays in place, so it can still be read after the code has been taken.
    tApiState.slots[device].code = 0;
    return code;
}
void errorRecordingSuspend() {
    if (tApiState.present) {
        --tApiState.recordingDepth;
    }
}
void errorRecordingResume() {
    if (tApiState.present) {
        ++tApiState.recordingDepth;
    }
}

bool callStateSaveAndClear(CallState& saved) {
    if (!tApiState.present) {
        return false;
    }
    saved.present = true;
    saved.inYield = tApiState.inYield;
    saved.currentFunction = tApiState.currentFunction;
    tApiState.inYield = 0;
    return true;
}
void callStateRestore(const CallState& saved) {
    // A default CallState that was never filled has present false, so restoring after a failed
    // save changes nothing.
    if (!saved.present || !tApiState.present) {
        return;
    }
    tApiState.inYield = saved.inYield;
    tApiState.currentFunction = saved.currentFunction;
}

bool apiLockHeldByCurrentThread() { return gApiHolder.load() == std::this_thread::get_id(); }
// Releasing ignores a caller that does not hold the lock, while acquiring always takes it, so the
// pair balances for a thread that enters holding it.
void traceCallbackEnter() { testing::apiLockRelease(); }
void traceCallbackLeave() { testing::apiLockAcquire(); }

void* loaderHeapAlloc(size_t size) {
    // With a count of 2, two calls lower it to 1 and 0 and succeed; the third sees 0 and returns
    // null, as do later ones. A failed exchange reloads left, so racing threads never use up the
    // same step. A negative count skips the loop.
    int64_t left = gHeapFailAfter.load();
    while (left >= 0) {
        if (left == 0) {
            return nullptr;
        }
        if (gHeapFailAfter.compare_exchange_weak(left, left - 1)) {
            break;
        }
    }
    // A request for zero bytes still takes one, so null means failure and nothing else.
    void* p = std::calloc(1, size == 0 ? 1 : size);
    if (p != nullptr) {
        gHeapLive.fetch_add(1);
    }
    return p;
}
void loaderHeapFree(void* address) {
    if (address != nullptr) {
        gHeapLive.fetch_sub(1);
        std::free(address);
    }
}
// Unlike the loader heap, these blocks are neither zeroed nor counted, and the failure limit does
// not apply.
void* qorMallocOS(size_t size, bool) { return std::malloc(size == 0 ? 1 : size); }
void qorFreeOS(void* address) { std::free(address); }

int64_t queryPerformanceCounter() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
// Matches the nanosecond counter above: a difference of 1500000000 ticks is 1.5 seconds.
int64_t queryPerformanceFrequency() { return 1000000000; }

namespace testing {

ThreadRecord* fakeThreadCreate() {
    auto* t = new FakeThread;
    std::lock_guard<std::mutex> g(gThreadsMutex);
    gThreads[t] = true;
    // The handle is really a FakeThread pointer, so it must only be cast back, never read as a
    // ThreadRecord.
    return reinterpret_cast<ThreadRecord*>(t);
}
void fakeThreadDestroy(ThreadRecord* record) {
    auto* t = reinterpret_cast<FakeThread*>(record);
    {
        std::lock_guard<std::mutex> g(gThreadsMutex);
        // Taking this lock waits out a wake in progress, and later wakes no longer find the
        // record. A thread still waiting on it is not covered, so waits must have ended first.
        gThreads.erase(t);
    }
    delete t;
}
void fakeThreadBindCurrent(ThreadRecord* record) {
    tCurrentRecord = record;
    // Binding starts afresh: errors and call state left by an earlier binding are dropped, but
    // thread-local slot values remain.
    tApiState = FakeApiState{};
    tApiState.present = record != nullptr;
    tApiState.recordingDepth = record != nullptr ? 1 : 0;
}
uint64_t fakeWakeCount(ThreadRecord* record) { return reinterpret_cast<FakeThread*>(record)->wakes.load(); }
bool fakeThreadWaitWoken(ThreadRecord* record, int32_t timeoutMs) {
    auto* t = reinterpret_cast<FakeThread*>(record);
    std::unique_lock<std::mutex> l(t->mutex);
    // The predicate is tested before sleeping, so an earlier wake returns at once. Several wakes
    // before one wait merge into a single true result.
    bool woken = t->cv.wait_for(l, std::chrono::milliseconds(timeoutMs), [t] { return t->woken; });
    t->woken = false;
    return woken;
}
uint64_t fakeWakesUnderQueueLock() { return gWakesUnderQueueLock.load(); }

void setModulesRunning(uint32_t mask) { gRunningMask.store(mask, std::memory_order_release); }
void setMainRunning(bool running) { gMainRunning.store(running, std::memory_order_release); }
void setAppVersion(uint8_t major, uint8_t minor) {
    gVersionMajor.store(major);
    gVersionMinor.store(minor);
}
int64_t deviceStartTime() { return gStartTime.load(); }

void setLoaderHeapFailAfter(int64_t count) { gHeapFailAfter.store(count); }
int64_t loaderHeapLiveBlocks() { return gHeapLive.load(); }

void apiLockAcquire() {
    gApiMutex.lock();
    // Stored after locking and cleared before unlocking, so the holder id never names a thread
    // that lacks the mutex.
    gApiHolder.store(std::this_thread::get_id());
}
void apiLockRelease() {
    // No lock is needed for this test: only the calling thread ever stores its own id, so a match
    // cannot be stale.
    if (gApiHolder.load() != std::this_thread::get_id()) {
        return;
    }
    gApiHolder.store(std::thread::id{});
    gApiMutex.unlock();
}

int32_t errorSeverity(uint32_t device) { return device < 26 ? tApiState.slots[device].severity : 0; }

void setCallState(uint8_t inYield, void* currentFunction) {
    tApiState.inYield = inYield;
    tApiState.currentFunction = currentFunction;
}
CallState currentCallState() {
    CallState s;
    s.present = tApiState.present;
    s.inYield = tApiState.inYield;
    s.currentFunction = tApiState.currentFunction;
    return s;
}

}  // namespace testing
}  // namespace callback_seams
