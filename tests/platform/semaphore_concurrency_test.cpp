#include "platform/win32/semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/win32/event.h"

namespace {

TEST(SemaphoreConcurrency, EverySignalWakesExactlyOneWaiter) {
    HANDLE s = CreateSemaphoreExW(nullptr, 0, 0x7FFFFFFF, nullptr, 0, 0);
    constexpr int kWaiters = 4;
    constexpr int kRounds = 500;
    std::atomic<int> taken{0};
    std::vector<std::thread> waiters;
    for (int w = 0; w < kWaiters; ++w) {
        waiters.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                ASSERT_EQ(WaitForSingleObjectEx(s, INFINITE, FALSE), WAIT_OBJECT_0);
                ++taken;
            }
        });
    }
    for (int i = 0; i < kWaiters * kRounds; ++i)
        ASSERT_TRUE(ReleaseSemaphore(s, 1, nullptr));
    for (auto &w : waiters)
        w.join();
    EXPECT_EQ(taken.load(), kWaiters * kRounds);
    EXPECT_FALSE(SemaphoreHoldsSignal(s));
    CloseHandle(s);
}

TEST(SemaphoreConcurrency, ATimedWaitEndsEarlyWhenSignalled) {
    HANDLE s = CreateSemaphoreExW(nullptr, 0, 1, nullptr, 0, 0);
    std::atomic<DWORD> result{WAIT_FAILED};
    std::thread waiter([&] { result = WaitForSingleObjectEx(s, 60000, FALSE); });
    ReleaseSemaphore(s, 1, nullptr);
    waiter.join(); // a lost wake would hold this for a minute and then fail below
    EXPECT_EQ(result.load(), WAIT_OBJECT_0);
    CloseHandle(s);
}

TEST(SemaphoreConcurrency, OneReleaseOfSeveralSignalsWakesAsManySleepers) {
    HANDLE s = CreateSemaphoreExW(nullptr, 0, 16, nullptr, 0, 0);
    constexpr int kWaiters = 4;
    std::atomic<int> taken{0};
    std::vector<std::thread> waiters;
    for (int w = 0; w < kWaiters; ++w)
        waiters.emplace_back([&] {
            if (WaitForSingleObjectEx(s, INFINITE, FALSE) == WAIT_OBJECT_0)
                ++taken;
        });
    // Give the waiters time to fall asleep; the check below holds either way.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    LONG previous = -1;
    ASSERT_TRUE(ReleaseSemaphore(s, kWaiters, &previous));
    EXPECT_EQ(previous, 0);
    for (auto &w : waiters)
        w.join(); // a waiter left asleep would hold this for good
    EXPECT_EQ(taken.load(), kWaiters);
    EXPECT_FALSE(SemaphoreHoldsSignal(s));
    CloseHandle(s);
}

TEST(SemaphoreConcurrency, AWaiterMayCloseTheSemaphoreOnceItHasTheSignal) {
    // The releasing thread must not touch the object after the signal is visible (the address checker
    // sees any such touch of the freed object).
    for (int round = 0; round < 500; ++round) {
        HANDLE s = CreateSemaphoreExW(nullptr, 0, 1, nullptr, 0, 0);
        std::atomic<DWORD> result{WAIT_FAILED};
        std::thread waiter([&result, s] {
            result = WaitForSingleObjectEx(s, INFINITE, FALSE);
            CloseHandle(s);
        });
        if (round % 2 == 0)
            std::this_thread::yield(); // now and then the waiter is asleep already
        ASSERT_TRUE(ReleaseSemaphore(s, 1, nullptr));
        waiter.join();
        ASSERT_EQ(result.load(), WAIT_OBJECT_0);
    }
}

TEST(EventConcurrency, ManualResetReleasesEveryWaiter) {
    HANDLE e = CreateEventExW(nullptr, nullptr, CREATE_EVENT_MANUAL_RESET, 0);
    std::atomic<int> through{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            if (WaitForSingleObjectEx(e, INFINITE, FALSE) == WAIT_OBJECT_0)
                ++through;
        });
    SetEvent(e);
    for (auto &w : waiters)
        w.join();
    EXPECT_EQ(through.load(), 4);
    CloseHandle(e);
}

} // namespace
