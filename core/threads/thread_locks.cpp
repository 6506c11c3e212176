#include "core/threads/thread_locks.h"

#include <chrono>

#include "core/threads/thread_core_module.h"
#include "core/threads/thread_parking.h"
#include "core/threads/thread_records.h"

bool LockObject::tryLock() {
    std::lock_guard<std::mutex> g(mutex_);
    if (locked_)
        return false;
    locked_ = true;
    return true;
}

void LockObject::lock() {
    std::unique_lock<std::mutex> lk(mutex_);
    cv_.wait(lk, [&] { return !locked_; });
    locked_ = true;
}

bool LockObject::lockUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lk(mutex_);
    if (!cv_.wait_until(lk, deadline, [&] { return !locked_; }))
        return false;
    locked_ = true;
    return true;
}

void LockObject::unlock() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        locked_ = false;
    }
    cv_.notify_one();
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

LockRecord *recordFromHandle(int32_t handle) {
    uint32_t slot = static_cast<uint32_t>(handle) - static_cast<uint32_t>(kLockHandleBase);
    if (!threadCoreRunning() || slot >= static_cast<uint32_t>(kLockPoolSize) ||
        threadCoreState().lockUsed[slot].load() == 0)
        return nullptr;
    return &threadCoreState().locks[slot];
}

// The record and a reference to its object, taken under the pool's mutex.
std::shared_ptr<LockObject> lockFromHandle(int32_t handle, LockRecord **record) {
    std::lock_guard<std::mutex> g(threadCoreGlobals().lockPoolMutex);
    LockRecord *r = recordFromHandle(handle);
    if (r == nullptr || !r->lock)
        return nullptr;
    *record = r;
    return r->lock;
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
    s.locks[slot].lock = std::shared_ptr<LockObject>(lockObjectCreate(), lockObjectDestroy);
    s.locks[slot].owner.store(nullptr);
    return kLockHandleBase + slot;
}

int32_t qorThreadLockDestroy(int32_t handle) {
    std::lock_guard<std::mutex> g(threadCoreGlobals().lockPoolMutex);
    LockRecord *r = recordFromHandle(handle);
    if (r == nullptr) {
        threadError(kThreadErrBadArgument, 2);
        return 1;
    }
    ThreadRecord *owner = r->owner.load();
    ThreadRecord *self = threadGetCurrentRecord();
    if (owner != nullptr && owner != self) {
        // Destroying a mutex another thread holds would leave that thread unlocking freed memory.
        threadError(kThreadErrLockOwnership, 1);
        return 1;
    }
    if (owner != nullptr) {
        r->owner.store(nullptr);
        lockObjectRelease(r->lock.get());
    }
    r->lock.reset();
    threadCoreState().lockUsed[handle - kLockHandleBase].store(0);
    return 0;
}

int32_t qorThreadLockAcquire(int32_t handle, int32_t timeoutMs) {
    LockRecord *r = nullptr;
    std::shared_ptr<LockObject> lock = lockFromHandle(handle, &r);
    if (!lock) {
        threadError(kThreadErrBadArgument, 2);
        return 1;
    }
    ThreadRecord *self = threadGetCurrentRecord();
    // Ownership is tracked per thread record: a thread without one can never own a lock.
    if (self == nullptr || r->owner.load() == self) {
        threadError(kThreadErrLockOwnership, 1);
        return 1;
    }
    int32_t result;
    {
        ApiLockReleased released;
        BlockingSection blocking;
        result = lockObjectAcquire(lock.get(), timeoutMs);
    }
    if (result != 0)
        return 1;
    std::lock_guard<std::mutex> g(threadCoreGlobals().lockPoolMutex);
    if (recordFromHandle(handle) != r || r->lock != lock) {
        // The lock was destroyed while this thread waited for it.
        lockObjectRelease(lock.get());
        threadError(kThreadErrBadArgument, 2);
        return 1;
    }
    r->owner.store(self);
    return 0;
}

int32_t qorThreadLockRelease(int32_t handle) {
    LockRecord *r = nullptr;
    std::shared_ptr<LockObject> lock = lockFromHandle(handle, &r);
    if (!lock) {
        threadError(kThreadErrBadArgument, 2);
        return 1;
    }
    ThreadRecord *self = threadGetCurrentRecord();
    if (self == nullptr || r->owner.load() != self) {
        threadError(kThreadErrLockOwnership, 1);
        return 1;
    }
    r->owner.store(nullptr);
    lockObjectRelease(lock.get());
    return 0;
}

void lockPoolClear() {
    ThreadCoreState &s = threadCoreState();
    std::lock_guard<std::mutex> g(threadCoreGlobals().lockPoolMutex);
    for (int32_t i = 0; i < kLockPoolSize; ++i) {
        LockRecord &r = s.locks[i];
        r.lock.reset();
        r.owner.store(nullptr);
        s.lockUsed[i].store(0);
    }
    s.lockStart = 0;
}
