/*
 * Runs several threads that each attach, publish their record and semaphore, and then sleep until
 * the main thread wakes them. A counting semaphore tells the main thread when all of them have
 * attached. It compares the records while all are still attached, then signals each semaphore and
 * joins.
 */
#include "core/api/api_thread_state.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "platform/win32/semaphore.h"
#include "support/core_test_environment.h"

namespace {

TEST(ThreadApiStateConcurrency, EachThreadGetsItsOwnRecordAndCanBeWoken) {
    CoreTestEnvironment env;
    constexpr int kThreads = 3;
    std::vector<ThreadApiState *> records(kThreads, nullptr);
    std::vector<HANDLE> semaphores(kThreads, nullptr);
    // Starts empty with room for one signal per thread, so no release can exceed the maximum.
    HANDLE ready = CreateSemaphoreExW(nullptr, 0, kThreads, nullptr, 0, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ThreadApiState *state = deviceThreadAttach();
            records[t] = state;
            semaphores[t] = state->wakeSemaphore;
            // Comes after both stores, so the main thread reads filled slots once it has taken
            // every signal.
            ReleaseSemaphore(ready, 1, nullptr);
            // Woken by the main thread through the record's semaphore, the way a yield is ended.
            EXPECT_TRUE(SemaphoreTake(state->wakeSemaphore, INFINITE));
            EXPECT_EQ(deviceThreadState(), state);
            deviceThreadDetach();
            EXPECT_EQ(deviceThreadState(), nullptr);
        });
    }
    for (int t = 0; t < kThreads; ++t)
        ASSERT_TRUE(SemaphoreTake(ready, INFINITE));
    std::set<ThreadApiState *> distinct(records.begin(), records.end());
    distinct.insert(env.state());
    // Three worker records plus the main thread's own make four.
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads + 1));
    for (HANDLE s : semaphores)
        ReleaseSemaphore(s, 1, nullptr);
    for (auto &t : threads)
        t.join();
    for (HANDLE s : semaphores)
        EXPECT_FALSE(CloseHandle(s)); // detach closed every one
    CloseHandle(ready);
}

} // namespace
