// The word lock's contended path: mark the word as slept on and sleep while it stays held.
#include "core/api/api_word_lock.h"

#include <chrono>

#include "platform/win32/wait_on_address.h"

// A word already marked is slept on without writing it again. A thread that takes the lock here leaves the
// mark, so its own unlock wakes the next sleeper (at worst one wake too many).
bool WordLock::lockContended(DWORD milliseconds) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline =
        milliseconds == INFINITE ? Clock::time_point{} : Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        if (word_.load(std::memory_order_relaxed) != kHeldWithSleepers &&
            word_.exchange(kHeldWithSleepers, std::memory_order_acquire) == kFree)
            return true;
        DWORD wait = INFINITE;
        if (milliseconds != INFINITE) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return false;
            wait = static_cast<DWORD>(left);
        }
        uint32_t seen = kHeldWithSleepers;
        WaitOnAddress(&word_, &seen, sizeof seen, wait);
    }
}

void WordLock::wakeOne() { WakeByAddressSingle(&word_); }
