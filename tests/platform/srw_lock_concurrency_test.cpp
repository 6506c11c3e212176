/*
 * Four threads mix exclusive and shared holds of one SRW lock, while a count of active readers and
 * a plain counter show whether a writer ever ran beside a reader or another writer.
 */
#include "platform/win32/srw_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(SrwLockConcurrency, WritersNeverOverlapReadersOrEachOther) {
    SRWLOCK lock = SRWLOCK_INIT;
    long long value = 0; // guarded by lock
    std::atomic<int> readers{0};
    std::atomic<bool> broken{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 3000; ++i) {
                // Each thread writes on every third pass, 1000 times in 3000, with t shifting
                // which passes those are. Four threads make 4000 increments, and a lost one would
                // lower the total.
                if ((i + t) % 3 == 0) {
                    AcquireSRWLockExclusive(&lock);
                    if (readers.load() != 0)
                        broken = true;
                    ++value;
                    ReleaseSRWLockExclusive(&lock);
                } else {
                    AcquireSRWLockShared(&lock);
                    ++readers;
                    volatile long long seen = value;
                    (void)seen;
                    --readers;
                    ReleaseSRWLockShared(&lock);
                }
            }
        });
    }
    for (auto &t : threads)
        t.join();
    EXPECT_FALSE(broken.load());
    EXPECT_EQ(value, 4000);
}

} // namespace
