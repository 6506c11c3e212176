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

// A heap-allocated timed mutex, not recursive. The state word is taken and given back with one atomic
// each when nobody waits; a thread that has to wait sleeps on the condition variable, whose timed waits
// run on the steady clock and stay visible to the race checker.
class LockObject {
public:
    bool tryLock() {
        uint32_t expected = kFree;
        return state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed);
    }
    void lock();
    bool lockUntil(std::chrono::steady_clock::time_point deadline);
    void unlock() {
        if (state_.exchange(kFree, std::memory_order_release) == kHeldWaited)
            wakeWaiters();
    }

    // The waits behind the three calls above. giveUp is asked under the wait mutex before each sleep and
    // after each wake; it becomes true only together with a wakeWaiters. Kept when the lock was taken.
    enum class Wait { Acquired, TimedOut, GaveUp };
    template <class GiveUp> Wait waitFor(const std::chrono::steady_clock::time_point *deadline, GiveUp giveUp);
    // Wakes every waiter so that it takes the lock or asks its giveUp again.
    void wakeWaiters();
    // Back to free with nobody waiting, for an object handed out again after its destroy held it.
    void reset() { state_.store(kFree, std::memory_order_release); }

private:
    static constexpr uint32_t kFree = 0, kHeld = 1, kHeldWaited = 2;
    std::atomic<uint32_t> state_{kFree};
    std::mutex mutex_;
    std::condition_variable cv_;
};

template <class GiveUp>
LockObject::Wait LockObject::waitFor(const std::chrono::steady_clock::time_point *deadline, GiveUp giveUp) {
    std::unique_lock<std::mutex> lk(mutex_);
    for (;;) {
        if (giveUp())
            return Wait::GaveUp;
        // Marked as waited for, so that the holder's unlock comes here (it takes the mutex to wake).
        if (state_.exchange(kHeldWaited, std::memory_order_acquire) == kFree)
            return Wait::Acquired;
        if (deadline == nullptr) {
            cv_.wait(lk);
        } else if (cv_.wait_until(lk, *deadline) == std::cv_status::timeout) {
            if (giveUp())
                return Wait::GaveUp;
            return state_.exchange(kHeldWaited, std::memory_order_acquire) == kFree ? Wait::Acquired : Wait::TimedOut;
        }
    }
}

LockObject *lockObjectCreate();
// 0 tries once, a negative timeout waits without limit; 0 when acquired, 1 (error 1000) when not.
int32_t lockObjectAcquire(LockObject *lock, int32_t timeoutMs);
void lockObjectRelease(LockObject *lock);
void lockObjectDestroy(LockObject *lock);

// A slot of the lock pool. The slot's object is made by its first create and kept until the module
// stops: a destroy leaves it held (so no late acquire can take it) and the next create in the slot
// frees it again. Acquire and release therefore read the slot without the pool's mutex; the
// generation, bumped by each destroy, tells a waiter that its lock went away.
struct LockRecord {
    std::atomic<LockObject *> lock{nullptr};
    std::atomic<ThreadRecord *> owner{nullptr};
    std::atomic<uint32_t> generation{0};
};

int32_t qorThreadLockCreate();
int32_t qorThreadLockDestroy(int32_t handle);
int32_t qorThreadLockAcquire(int32_t handle, int32_t timeoutMs);
int32_t qorThreadLockRelease(int32_t handle);

void lockPoolClear(); // destroys every lock object (the module's stop)
