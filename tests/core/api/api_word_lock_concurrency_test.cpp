// The word lock under contention: exclusion, no lost wake-ups, and timed waits that give up or succeed.
#include "core/api/api_word_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Two shapes of load: a long duel between two threads, and eight threads with fewer rounds each.
struct ContentionCase {
    const char *name;
    int threads;
    int rounds;
};

class WordLockContention : public ::testing::TestWithParam<ContentionCase> {};

TEST_P(WordLockContention, HoldersNeverOverlapAndEveryoneGetsThrough) {
    const ContentionCase &c = GetParam();
    WordLock lock;
    int inside = 0; // guarded by the lock
    long total = 0;
    std::atomic<bool> overlap{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < c.threads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < c.rounds; ++i) {
                // Rotates through spinning on tryLock, a timed wait and a plain lock, shifted by
                // thread number so that different ways meet in the same round. With t = 1, round 0
                // uses the timed wait and round 2 the spin.
                if ((i + t) % 3 == 0) {
                    while (!lock.tryLock())
                        std::this_thread::yield();
                } else if ((i + t) % 3 == 1) {
                    // The wait is entered only if the quick try fails; ten minutes is long enough
                    // that running out would point to a missed wake-up.
                    ASSERT_TRUE(lock.tryLock() || lock.lockContended(600000));
                } else {
                    lock.lock();
                }
                // With one holder at a time this is 1 on every pass; a second holder could make it
                // 2.
                if (++inside != 1)
                    overlap = true;
                ++total;
                --inside;
                lock.unlock();
            }
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_FALSE(overlap.load());
    // 2 * 20000 = 40000 for the first case and 8 * 4000 = 32000 for the second; a lost increment
    // makes the total smaller.
    EXPECT_EQ(total, static_cast<long>(c.threads) * c.rounds);
    EXPECT_TRUE(lock.tryLock()); // left free
    lock.unlock();
}

INSTANTIATE_TEST_SUITE_P(Cases, WordLockContention,
                         ::testing::Values(ContentionCase{"TwoThreads", 2, 20000},
                                           ContentionCase{"EightThreads", 8, 4000}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(WordLock, ATimedWaitGivesUpWhileHeldAndTheLockStaysUsable) {
    WordLock lock;
    lock.lock();
    for (DWORD milliseconds : {0u, 1u, 25u}) {
        bool taken = true;
        // Goes straight to the waiting path without a quick try. A wait of 0 has to return false
        // as well, not block.
        std::thread other([&] { taken = lock.lockContended(milliseconds); });
        other.join();
        EXPECT_FALSE(taken) << milliseconds;
    }
    // Unlike the API lock, this one does not let its holder in again: a second try on the same
    // thread fails. Waits that timed out must not have freed it either.
    EXPECT_FALSE(lock.tryLock());
    lock.unlock();
    EXPECT_TRUE(lock.tryLock());
    lock.unlock();
}

TEST(WordLock, ASleeperWakesWhenTheHolderUnlocks) {
    WordLock lock;
    lock.lock();
    std::atomic<bool> started{false};
    std::atomic<bool> got{false};
    std::thread sleeper([&] {
        started = true;
        lock.lock();
        got = true;
        lock.unlock();
    });
    while (!started.load())
        std::this_thread::yield();
    // True at whatever point the sleeper is, asleep or just about to lock, because this thread
    // still holds the lock.
    EXPECT_FALSE(got.load());
    lock.unlock();
    // If the unlock failed to wake the sleeper, this join would never return.
    sleeper.join();
    EXPECT_TRUE(got.load());
}

} // namespace
