// A wait's deadline on the steady clock, shared by the waitable stand-ins.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/win32/types.h"

// Waits on the condition until ready() holds or the time runs out (INFINITE: no limit). True when ready.
template <typename Ready>
bool waitWithTimeout(std::condition_variable &condition, std::unique_lock<std::mutex> &lock, DWORD milliseconds,
                     Ready ready) {
    if (milliseconds == INFINITE) {
        condition.wait(lock, ready);
        return true;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    return condition.wait_until(lock, deadline, ready);
}
