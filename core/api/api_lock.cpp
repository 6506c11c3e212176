// The API lock: a word lock, whose uncontended acquire and release are one atomic instruction each, with what
// the runtime keeps beside it (who holds it, the blocking hooks, the refused releases).
#include "core/api/api_lock.h"

#include <atomic>
#include <cassert>

#include "core/api/api_thread_local.h"
#include "core/api/api_thread_state.h"
#include "core/api/api_word_lock.h"

namespace {

// "Destroying" the lock retires it: the word lock lives on, so a late caller on another thread finds the lock
// absent instead of touching freed memory. Every field is an atomic read without the lock, and the record has
// no destructor, so threads that outlive static destruction still find it. The word has a cache line of its
// own, which only the lock's own atomic instructions touch; the fields every locked call reads but hardly
// anyone writes share the next, so that they stay in every core's cache.
struct ApiLock {
    alignas(64) WordLock word;
    alignas(64) std::atomic<bool> exists{false};
    std::atomic<ApiStopRequestCheck> stopCheck{nullptr};
    std::atomic<ApiLockBlockingHook> blockingBegin{nullptr};
    std::atomic<ApiLockBlockingHook> blockingEnd{nullptr};
    std::atomic<bool> assertOnRefused{true};
    alignas(64) std::atomic<uint64_t> refusedReleases{0};
};

constinit ApiLock gApiLock;

ApiLock &apiLock() { return gApiLock; }

// Whether the calling thread holds the lock. Only the holder ever gives the lock away and only the taker
// becomes its holder, so each thread keeps this fact for itself: asking costs no read of the shared word.
QOR_TLS_FAST thread_local bool tHolder = false;

QOR_TLS_FAST thread_local bool tSoundCallbackThread = false;

// Each traceCallbackEnter pushes whether it released, so the matching leave retakes only then.
QOR_TLS_FAST thread_local uint64_t tTraceReleasedBits = 0;
QOR_TLS_FAST thread_local uint32_t tTraceDepth = 0;

// The same for the call hooks: a locked call made while the thread holds the lock already (an extension
// function called under the lock calling back into the table) neither takes it nor gives it away, so the
// outer call keeps the lock it is running under.
QOR_TLS_FAST thread_local uint64_t tHookTookBits = 0;
QOR_TLS_FAST thread_local uint32_t tHookDepth = 0;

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

bool heldByMe(ApiLock &) { return tHolder; }

void becomeHolder(ApiLock &) { tHolder = true; }

void acquireBlocking(ApiLock &lock) {
    if (lock.word.tryLock()) {
        becomeHolder(lock);
        return;
    }
    ApiLockBlockingHook begin = lock.blockingBegin.load(std::memory_order_acquire);
    ApiLockBlockingHook end = lock.blockingEnd.load(std::memory_order_acquire);
    if (begin != nullptr)
        begin();
    lock.word.lockContended(INFINITE);
    becomeHolder(lock);
    if (end != nullptr)
        end();
}

void releaseHeld(ApiLock &lock) {
    tHolder = false;
    lock.word.unlock();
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
    if (heldByMe(lock))
        releaseHeld(lock);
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
        lock.word.tryLock() || (milliseconds > 0 && lock.word.lockContended(static_cast<DWORD>(milliseconds)));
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
    releaseHeld(lock);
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
        if (takes)
            acquireBlocking(lock);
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
