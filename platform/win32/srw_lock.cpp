/*
 * Keeps a reader/writer lock in one atomic integer that takers change by compare-and-swap, while
 * blocked callers sleep on the value they last saw.
 */
#include "platform/win32/srw_lock.h"

// Waiters sleep on the state word itself (futex-style std::atomic wait), so a lock needs no storage beyond it.

void InitializeSRWLock(SRWLOCK *lock) { lock->state.store(0, std::memory_order_relaxed); }

BOOL TryAcquireSRWLockExclusive(SRWLOCK *lock) {
    int32_t expected = 0;
    return lock->state.compare_exchange_strong(expected, -1, std::memory_order_acquire) ? TRUE : FALSE;
}

void AcquireSRWLockExclusive(SRWLOCK *lock) {
    for (;;) {
        int32_t current = 0;
        if (lock->state.compare_exchange_weak(current, -1, std::memory_order_acquire))
            return;
        // The weak exchange may fail although the lock is free; current is then still 0, and the
        // loop must retry instead of sleeping.
        if (current != 0)
            lock->state.wait(current, std::memory_order_relaxed);
    }
}

void ReleaseSRWLockExclusive(SRWLOCK *lock) {
    lock->state.store(0, std::memory_order_release);
    lock->state.notify_all();
}

BOOL TryAcquireSRWLockShared(SRWLOCK *lock) {
    int32_t current = lock->state.load(std::memory_order_relaxed);
    while (current >= 0) {
        // A failed exchange reloads current, so the loop tests again whether a writer got in.
        if (lock->state.compare_exchange_weak(current, current + 1, std::memory_order_acquire))
            return TRUE;
    }
    return FALSE;
}

void AcquireSRWLockShared(SRWLOCK *lock) {
    for (;;) {
        int32_t current = lock->state.load(std::memory_order_relaxed);
        if (current >= 0) {
            if (lock->state.compare_exchange_weak(current, current + 1, std::memory_order_acquire))
                return;
            continue;
        }
        lock->state.wait(current, std::memory_order_relaxed);
    }
}

void ReleaseSRWLockShared(SRWLOCK *lock) {
    // fetch_sub returns the old value: going from 3 to 2 wakes nobody, since a writer still
    // couldn't enter.
    if (lock->state.fetch_sub(1, std::memory_order_release) == 1)
        lock->state.notify_all();
}
