// A lock of one atomic word: an uncontended lock and unlock are one atomic instruction each, and a thread that
// finds it held sleeps on the word's address until the unlock wakes it. Not recursive, no owner; the API lock
// and the game heaps build on it. Constant-initialised and trivially destructible, so a static one is usable
// from any thread at any time.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/win32/types.h"

class WordLock {
public:
    constexpr WordLock() = default;
    WordLock(const WordLock &) = delete;
    WordLock &operator=(const WordLock &) = delete;

    bool tryLock() {
        uint32_t expected = kFree;
        return word_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed);
    }
    void lock() {
        if (!tryLock())
            lockContended(INFINITE);
    }
    // Waits up to milliseconds (INFINITE: no limit) after a failed try; true when the caller holds it now.
    bool lockContended(DWORD milliseconds);
    void unlock() {
        if (word_.exchange(kFree, std::memory_order_release) == kHeldWithSleepers)
            wakeOne();
    }

private:
    // Free; held; held while another thread may be sleeping on the word (the unlock then wakes one).
    static constexpr uint32_t kFree = 0;
    static constexpr uint32_t kHeld = 1;
    static constexpr uint32_t kHeldWithSleepers = 2;

    void wakeOne();

    std::atomic<uint32_t> word_{kFree};
};
