#include "core/api/api_lock.h"

#include <atomic>
#include <cassert>
#include <chrono>
#include <mutex>
#include <thread>

#include "core/api/api_thread_state.h"

namespace {

// The mutex itself is never destroyed: "destroying" the lock retires it, so a late caller on another thread
// finds it absent instead of touching freed memory. Holder and existence are atomics read without the lock.
struct ApiLock {
    std::timed_mutex mutex;
    std::atomic<bool> exists{false};
    std::atomic<std::thread::id> holder{};
    std::atomic<uint64_t> refusedReleases{0};
    std::atomic<bool> assertOnRefused{true};
    std::atomic<ApiLockBlockingHook> blockingBegin{nullptr};
    std::atomic<ApiLockBlockingHook> blockingEnd{nullptr};
    std::atomic<ApiStopRequestCheck> stopCheck{nullptr};
};

ApiLock &apiLock() {
    static ApiLock *lock = new ApiLock; // never destroyed: threads may outlive static destruction
    return *lock;
}

thread_local bool tSoundCallbackThread = false;

// Each traceCallbackEnter pushes whether it released, so the matching leave retakes only then.
thread_local uint64_t tTraceReleasedBits = 0;
thread_local uint32_t tTraceDepth = 0;

// The same for the call hooks: a locked call made while the thread holds the lock already (an extension
// function called under the lock calling back into the table) neither takes it nor gives it away, so the
// outer call keeps the lock it is running under.
thread_local uint64_t tHookTookBits = 0;
thread_local uint32_t tHookDepth = 0;

void pushBit(uint64_t &bits, uint32_t &depth, bool value) {
    if (depth < 64) {
        if (value)
            bits |= uint64_t{1} << depth;
        else
            bits &= ~(uint64_t{1} << depth);
    }
    ++depth;
}

// Pops one level; true when that level had released (or taken) the lock. Beyond 64 levels the record is
// lost and the level counts as not having done so.
bool popBit(uint64_t bits, uint32_t &depth) {
    --depth;
    return depth < 64 && (bits & (uint64_t{1} << depth)) != 0;
}

bool heldByMe(ApiLock &lock) { return lock.holder.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

void becomeHolder(ApiLock &lock) { lock.holder.store(std::this_thread::get_id(), std::memory_order_relaxed); }

void acquireBlocking(ApiLock &lock) {
    if (lock.mutex.try_lock()) {
        becomeHolder(lock);
        return;
    }
    ApiLockBlockingHook begin = lock.blockingBegin.load(std::memory_order_acquire);
    ApiLockBlockingHook end = lock.blockingEnd.load(std::memory_order_acquire);
    if (begin != nullptr)
        begin();
    lock.mutex.lock();
    becomeHolder(lock);
    if (end != nullptr)
        end();
}

void refuseRelease(ApiLock &lock) {
    lock.refusedReleases.fetch_add(1, std::memory_order_relaxed);
#ifndef NDEBUG
    assert(!lock.assertOnRefused.load(std::memory_order_relaxed) &&
           "API lock released by a thread that does not hold it");
#endif
}

} // namespace

bool apiLockCreate() {
    ApiLock &lock = apiLock();
    bool expected = false;
    if (!lock.exists.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
        return false;
    acquireBlocking(lock);
    return true;
}

void apiLockDestroy() {
    ApiLock &lock = apiLock();
    if (!lock.exists.exchange(false, std::memory_order_acq_rel))
        return;
    if (heldByMe(lock)) {
        lock.holder.store(std::thread::id(), std::memory_order_relaxed);
        lock.mutex.unlock();
    }
}

bool apiLockExists() { return apiLock().exists.load(std::memory_order_acquire); }

void apiLockAcquire() {
    ApiLock &lock = apiLock();
    if (!lock.exists.load(std::memory_order_acquire) || heldByMe(lock))
        return;
    acquireBlocking(lock);
}

bool apiLockTryAcquireFor(int32_t milliseconds) {
    ApiLock &lock = apiLock();
    if (!lock.exists.load(std::memory_order_acquire))
        return false;
    if (heldByMe(lock))
        return true;
    if (milliseconds < 0) {
        acquireBlocking(lock);
        return true;
    }
    const bool taken =
        milliseconds == 0 ? lock.mutex.try_lock() : lock.mutex.try_lock_for(std::chrono::milliseconds(milliseconds));
    if (taken)
        becomeHolder(lock);
    return taken;
}

void apiLockRelease() {
    ApiLock &lock = apiLock();
    if (!heldByMe(lock)) {
        if (lock.exists.load(std::memory_order_acquire))
            refuseRelease(lock);
        return;
    }
    lock.holder.store(std::thread::id(), std::memory_order_relaxed);
    lock.mutex.unlock();
}

bool apiLockHeldByCurrentThread() { return heldByMe(apiLock()); }

uint64_t apiLockRefusedReleases() { return apiLock().refusedReleases.load(std::memory_order_relaxed); }

void apiLockSetAssertOnRefusedRelease(bool enabled) {
    apiLock().assertOnRefused.store(enabled, std::memory_order_relaxed);
}

void apiLockSetBlockingHooks(ApiLockBlockingHook begin, ApiLockBlockingHook end) {
    apiLock().blockingBegin.store(begin, std::memory_order_release);
    apiLock().blockingEnd.store(end, std::memory_order_release);
}

ApiLockReleaseScope::ApiLockReleaseScope() : released_(apiLockHeldByCurrentThread()) {
    if (released_)
        apiLockRelease();
}

ApiLockReleaseScope::~ApiLockReleaseScope() {
    if (released_)
        apiLockAcquire();
}

void traceCallbackEnter() {
    const bool released = apiLockHeldByCurrentThread();
    if (released)
        apiLockRelease();
    pushBit(tTraceReleasedBits, tTraceDepth, released);
}

void traceCallbackLeave() {
    if (tTraceDepth == 0)
        return;
    if (popBit(tTraceReleasedBits, tTraceDepth))
        apiLockAcquire();
}

void apiMarkSoundCallbackThread(bool marked) { tSoundCallbackThread = marked; }

bool apiIsSoundCallbackThread() { return tSoundCallbackThread; }

void apiSetStopRequestCheck(ApiStopRequestCheck check) { apiLock().stopCheck.store(check, std::memory_order_release); }

extern "C" void qorDeviceApiEnter(uint8_t lockFlag, void *function) {
    if (tSoundCallbackThread)
        return;
    if (lockFlag != 0) {
        ApiLock &lock = apiLock();
        const bool takes = lock.exists.load(std::memory_order_acquire) && !heldByMe(lock);
        apiLockAcquire();
        if (ApiStopRequestCheck check = lock.stopCheck.load(std::memory_order_acquire))
            check();
        pushBit(tHookTookBits, tHookDepth, takes);
    }
    if (ThreadApiState *state = deviceThreadState())
        state->currentFunction = function;
}

extern "C" void qorDeviceApiLeave(uint8_t lockFlag) {
    if (tSoundCallbackThread)
        return;
    if (lockFlag != 0) {
        // An exit hook without its entry hook releases as any release does: only the holder's counts.
        if (tHookDepth == 0 || popBit(tHookTookBits, tHookDepth))
            apiLockRelease();
    }
    if (ThreadApiState *state = deviceThreadState())
        state->currentFunction = nullptr;
}
