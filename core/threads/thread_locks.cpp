#include "core/threads/thread_locks.h"

#include <chrono>

#include "core/threads/thread_core_module.h"
#include "core/threads/thread_parking.h"
#include "core/threads/thread_records.h"

void LockObject::lock() {
    if (!tryLock())
        waitFor(nullptr, [] { return false; });
}

bool LockObject::lockUntil(std::chrono::steady_clock::time_point deadline) {
    return tryLock() || waitFor(&deadline, [] { return false; }) == Wait::Acquired;
}

void LockObject::wakeWaiters() {
    // Taking the mutex orders this wake after a waiter's mark and before its sleep.
    { std::lock_guard<std::mutex> g(mutex_); }
    cv_.notify_all();
}

LockObject *lockObjectCreate() { return new LockObject; }

int32_t lockObjectAcquire(LockObject *lock, int32_t timeoutMs) {
    bool acquired;
    if (timeoutMs == 0)
        acquired = lock->tryLock();
    else if (timeoutMs < 0) {
        lock->lock();
        acquired = true;
    } else {
        acquired = lock->lockUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs));
    }
    if (!acquired) {
        threadError(kThreadErrLockTimeout, 0);
        return 1;
    }
    return 0;
}

void lockObjectRelease(LockObject *lock) { lock->unlock(); }

void lockObjectDestroy(LockObject *lock) { delete lock; }

namespace {

// The slot of a live handle, read without the pool's mutex.
LockRecord *recordFromHandle(int32_t handle) {
    uint32_t slot = static_cast<uint32_t>(handle) - static_cast<uint32_t>(kLockHandleBase);
    if (!threadCoreRunning() || slot >= static_cast<uint32_t>(kLockPoolSize) ||
        threadCoreState().lockUsed[slot].load(std::memory_order_acquire) == 0)
        return nullptr;
    return &threadCoreState().locks[slot];
}

int32_t badHandle() {
    threadError(kThreadErrBadArgument, 2);
    return 1;
}

int32_t notTheOwner() {
    threadError(kThreadErrLockOwnership, 1);
    return 1;
}

// The wait of an acquire that found the lock taken: inside a blocking section, without the API lock.
int32_t acquireWaiting(int32_t handle, LockRecord *r, ThreadRecord *self, int32_t timeoutMs) {
    uint32_t generation;
    LockObject *lock;
    {
        // Read under the pool's mutex, so that the generation is that of the handle still live now.
        std::lock_guard<std::mutex> g(threadCoreGlobals().lockPoolMutex);
        if (recordFromHandle(handle) != r)
            return badHandle();
        generation = r->generation.load();
        lock = r->lock.load();
    }
    auto destroyed = [r, generation] { return r->generation.load() != generation; };
    LockObject::Wait result;
    {
        ApiLockReleased released;
        BlockingSection blocking;
        if (timeoutMs < 0) {
            result = lock->waitFor(nullptr, destroyed);
        } else {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            result = lock->waitFor(&deadline, destroyed);
        }
    }
    if (result == LockObject::Wait::Acquired && destroyed()) {
        // Taken from a later create of the slot: not the lock this thread waited for.
        lock->unlock();
        result = LockObject::Wait::GaveUp;
    }
    if (result == LockObject::Wait::GaveUp)
        return badHandle(); // the lock was destroyed while this thread waited for it
    if (result == LockObject::Wait::TimedOut) {
        threadError(kThreadErrLockTimeout, 0);
        return 1;
    }
    r->owner.store(self, std::memory_order_release);
    return 0;
}

} // namespace

int32_t qorThreadLockCreate() {
    if (!threadCoreRunning())
        return 0;
    ThreadCoreState &s = threadCoreState();
    std::lock_guard<std::mutex> g(threadCoreGlobals().lockPoolMutex);
    int32_t slot = poolClaimSlot(s.lockUsed, kLockPoolSize, s.lockStart);
    if (slot < 0)
        return 0;
    LockRecord &r = s.locks[slot];
    r.owner.store(nullptr);
    if (LockObject *kept = r.lock.load())
        kept->reset();
    else
        r.lock.store(lockObjectCreate());
    return kLockHandleBase + slot;
}

int32_t qorThreadLockDestroy(int32_t handle) {
    std::lock_guard<std::mutex> g(threadCoreGlobals().lockPoolMutex);
    LockRecord *r = recordFromHandle(handle);
    if (r == nullptr)
        return badHandle();
    LockObject *lock = r->lock.load();
    ThreadRecord *self = threadGetCurrentRecord();
    // Taking the lock shuts out every later acquire; when it is taken already only its owner may go on.
    // Destroying a mutex another thread holds would leave that thread releasing a lock that is gone.
    if (!lock->tryLock() && (self == nullptr || r->owner.load() != self))
        return notTheOwner();
    r->owner.store(nullptr);
    threadCoreState().lockUsed[handle - kLockHandleBase].store(0);
    r->generation.fetch_add(1);
    lock->wakeWaiters(); // they see the new generation and give up
    return 0;
}

int32_t qorThreadLockAcquire(int32_t handle, int32_t timeoutMs) {
    LockRecord *r = recordFromHandle(handle);
    if (r == nullptr)
        return badHandle();
    ThreadRecord *self = threadGetCurrentRecord();
    // Ownership is tracked per thread record: a thread without one can never own a lock.
    if (self == nullptr || r->owner.load(std::memory_order_acquire) == self)
        return notTheOwner();
    // A destroyed slot's object stays held, so a handle destroyed since the check above cannot be taken.
    LockObject *lock = r->lock.load(std::memory_order_acquire);
    if (lock == nullptr) // the slot's first create is still under way
        return badHandle();
    if (lock->tryLock()) {
        r->owner.store(self, std::memory_order_release);
        return 0;
    }
    if (timeoutMs == 0) {
        threadError(kThreadErrLockTimeout, 0);
        return 1;
    }
    return acquireWaiting(handle, r, self, timeoutMs);
}

int32_t qorThreadLockRelease(int32_t handle) {
    LockRecord *r = recordFromHandle(handle);
    if (r == nullptr)
        return badHandle();
    ThreadRecord *self = threadGetCurrentRecord();
    if (self == nullptr || r->owner.load(std::memory_order_acquire) != self)
        return notTheOwner();
    r->owner.store(nullptr, std::memory_order_release);
    r->lock.load(std::memory_order_acquire)->unlock();
    return 0;
}

void lockPoolClear() {
    ThreadCoreState &s = threadCoreState();
    std::lock_guard<std::mutex> g(threadCoreGlobals().lockPoolMutex);
    for (int32_t i = 0; i < kLockPoolSize; ++i) {
        LockRecord &r = s.locks[i];
        lockObjectDestroy(r.lock.exchange(nullptr));
        r.owner.store(nullptr);
        r.generation.store(0);
        s.lockUsed[i].store(0);
    }
    s.lockStart = 0;
}
