#pragma once

#include <type_traits>

// Plays the loader's part around an application main until the loader's run exists: the device core and
// the thread core started on a loader thread, the main called with the API lock released and its exit
// unwind caught, then the shutdown wait and the teardown.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include "core/api/api_lock.h"

class ThreadHarness {
public:
    ThreadHarness();
    ~ThreadHarness();
    ThreadHarness(const ThreadHarness &) = delete;
    ThreadHarness &operator=(const ThreadHarness &) = delete;

    // Runs main on a fresh loader thread and returns when the loader's part has ended.
    void runMain(const std::function<void()> &main);
    // Whether the main left through the exit unwind rather than by returning.
    bool mainUnwound() const { return mainUnwound_.load(); }

private:
    std::atomic<bool> mainUnwound_{false};
};

// A platform call made through the call hooks with the lock flag, as the application's call glue makes it:
// when the call ends the thread by unwinding, the leave hook does not run (the glue is plain C).
template <class F> auto lockedCall(F &&f) {
    qorDeviceApiEnter(1, nullptr);
    if constexpr (std::is_void_v<decltype(f())>) {
        f();
        qorDeviceApiLeave(1);
    } else {
        auto result = f();
        qorDeviceApiLeave(1);
        return result;
    }
}

// Polls until pred holds or the time runs out.
template <class P> bool waitUntil(P pred, int timeoutMs = 5000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
