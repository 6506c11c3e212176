#pragma once

// Lock objects and the qorThread extension's lock members.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

struct ThreadRecord;

constexpr int32_t kLockPoolSize = 4096;
constexpr int32_t kLockHandleBase = 5000;

// A heap-allocated timed mutex, not recursive. Built on a mutex and a condition variable so that timed
// waits run on the steady clock and stay visible to the race checker.
class LockObject {
public:
    bool tryLock();
    void lock();
    bool lockUntil(std::chrono::steady_clock::time_point deadline);
    void unlock();

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool locked_ = false; // guarded by mutex_
};

LockObject *lockObjectCreate();
// 0 tries once, a negative timeout waits without limit; 0 when acquired, 1 (error 1000) when not.
int32_t lockObjectAcquire(LockObject *lock, int32_t timeoutMs);
void lockObjectRelease(LockObject *lock);
void lockObjectDestroy(LockObject *lock);

// A slot of the lock pool. The object is shared so that a destroy racing a waiter cannot free it
// under the waiter; the owner is atomic because acquire and release run without a common lock.
struct LockRecord {
    std::shared_ptr<LockObject> lock;
    std::atomic<ThreadRecord *> owner{nullptr};
};

int32_t qorThreadLockCreate();
int32_t qorThreadLockDestroy(int32_t handle);
int32_t qorThreadLockAcquire(int32_t handle, int32_t timeoutMs);
int32_t qorThreadLockRelease(int32_t handle);

void lockPoolClear(); // destroys every lock object (the module's stop)
