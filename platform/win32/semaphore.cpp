#include "platform/win32/semaphore.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>

namespace {

// The count and a "someone sleeps" mark share one futex word. A release is one compare-and-swap, plus a
// futex wake only when the mark was set; the release then touches the object no more (the wake is a
// system call on its address), so a waiter that takes the signal may close the semaphore at once.
class Semaphore final : public KernelObject {
public:
    Semaphore(LONG initial, LONG maximum) : word_(static_cast<uint32_t>(initial)), maximum_(maximum) {}

    DWORD wait(DWORD milliseconds) override { return take(milliseconds) ? WAIT_OBJECT_0 : WAIT_TIMEOUT; }

    bool take(DWORD milliseconds) {
        const bool limited = milliseconds != INFINITE;
        std::chrono::steady_clock::time_point deadline{};
        if (limited && milliseconds != 0)
            deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        uint32_t w = word_.load(std::memory_order_acquire);
        int spins = 0;
        for (;;) {
            if ((w & kCountMask) != 0) {
                if (word_.compare_exchange_weak(w, w - 1, std::memory_order_acquire, std::memory_order_acquire))
                    return true;
                continue;
            }
            if (milliseconds == 0)
                return false;
            if (spins < kSpins) {
                // A signal that is about to come is taken without a sleep and a wake.
                if (spins++ < kRelaxedSpins)
                    __builtin_ia32_pause();
                else
                    sched_yield();
                w = word_.load(std::memory_order_acquire);
                continue;
            }
            if ((w & kSleeper) == 0) {
                if (!word_.compare_exchange_weak(w, w | kSleeper, std::memory_order_acquire, std::memory_order_acquire))
                    continue;
                w |= kSleeper;
            }
            if (!sleep(w, limited ? &deadline : nullptr))
                return takeOne(); // the time ran out: a signal that came with it still counts
            w = word_.load(std::memory_order_acquire);
        }
    }

    bool release(LONG amount, LONG *previous) {
        uint32_t w = word_.load(std::memory_order_relaxed);
        for (;;) {
            const LONG count = static_cast<LONG>(w & kCountMask);
            if (amount <= 0 || amount > maximum_ - count)
                return false;
            // The mark is cleared: every sleeper is woken and sets it again if it has to sleep on.
            if (word_.compare_exchange_weak(w, static_cast<uint32_t>(count + amount), std::memory_order_release,
                                            std::memory_order_relaxed)) {
                if (previous != nullptr)
                    *previous = count;
                if ((w & kSleeper) != 0)
                    syscall(SYS_futex, &word_, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
                return true;
            }
        }
    }

    LONG drain() {
        uint32_t w = word_.load(std::memory_order_relaxed);
        while (!word_.compare_exchange_weak(w, w & kSleeper, std::memory_order_acquire, std::memory_order_relaxed)) {
        }
        return static_cast<LONG>(w & kCountMask);
    }

    bool holdsSignal() { return (word_.load(std::memory_order_acquire) & kCountMask) != 0; }

private:
    static constexpr uint32_t kSleeper = 0x80000000u;
    static constexpr uint32_t kCountMask = 0x7FFFFFFFu;
    // Before it sleeps a waiter looks again this many times, the first ones with a pause, then yielding the
    // processor: enough to catch a signal its peer sends after a few microseconds of work (a wake posted
    // right after the last one was handled), while a long wait spends only that much before its sleep.
    static constexpr int kSpins = 64;
    static constexpr int kRelaxedSpins = 12;

    bool takeOne() {
        uint32_t w = word_.load(std::memory_order_acquire);
        while ((w & kCountMask) != 0) {
            if (word_.compare_exchange_weak(w, w - 1, std::memory_order_acquire, std::memory_order_acquire))
                return true;
        }
        return false;
    }

    // Sleeps while the word still holds seen, until woken or the deadline (null: none). False once the
    // deadline has passed.
    bool sleep(uint32_t seen, const std::chrono::steady_clock::time_point *deadline) {
        timespec at{};
        if (deadline != nullptr) {
            if (std::chrono::steady_clock::now() >= *deadline)
                return false;
            // The steady clock is the monotonic clock, which an absolute futex wait runs on.
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline->time_since_epoch()).count();
            at.tv_sec = static_cast<time_t>(ns / 1000000000);
            at.tv_nsec = static_cast<long>(ns % 1000000000);
        }
        long r = syscall(SYS_futex, &word_, FUTEX_WAIT_BITSET_PRIVATE, seen, deadline != nullptr ? &at : nullptr,
                         nullptr, FUTEX_BITSET_MATCH_ANY);
        if (r != 0 && errno == ETIMEDOUT)
            return false;
        return true;
    }

    std::atomic<uint32_t> word_;
    const LONG maximum_;
};

Semaphore *semaphoreFrom(HANDLE handle) { return dynamic_cast<Semaphore *>(kernelObjectFromHandle(handle)); }

} // namespace

HANDLE CreateSemaphoreExW(void *, LONG initialCount, LONG maximumCount, LPCWSTR, DWORD, DWORD) {
    if (initialCount < 0 || maximumCount <= 0 || initialCount > maximumCount)
        return nullptr;
    return new Semaphore(initialCount, maximumCount);
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG *previousCount) {
    Semaphore *object = semaphoreFrom(semaphore);
    return object != nullptr && object->release(releaseCount, previousCount) ? TRUE : FALSE;
}

bool SemaphoreTryTake(HANDLE semaphore) {
    Semaphore *object = semaphoreFrom(semaphore);
    return object != nullptr && object->take(0);
}

LONG SemaphoreDrain(HANDLE semaphore) {
    Semaphore *object = semaphoreFrom(semaphore);
    return object != nullptr ? object->drain() : 0;
}

bool SemaphoreHoldsSignal(HANDLE semaphore) {
    Semaphore *object = semaphoreFrom(semaphore);
    return object != nullptr && object->holdsSignal();
}

bool SemaphoreTake(HANDLE semaphore, DWORD milliseconds) {
    Semaphore *object = semaphoreFrom(semaphore);
    return object != nullptr && object->take(milliseconds);
}
