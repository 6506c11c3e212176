// Sleepers on an address wake when another thread changes the word and wakes them, one at a time or all.
#include "platform/win32/wait_on_address.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Sleeps until the word leaves `seen`, checking it again after every wake (which may be spurious).
void sleepWhile(std::atomic<uint32_t> &word, uint32_t seen) {
    while (word.load() == seen) {
        uint32_t expected = seen;
        WaitOnAddress(&word, &expected, sizeof expected, INFINITE);
    }
}

struct WakeCase {
    const char *name;
    int sleepers;
    bool all;
};

class WaitOnAddressWakes : public ::testing::TestWithParam<WakeCase> {};

TEST_P(WaitOnAddressWakes, EverySleeperSeesTheNewValue) {
    const WakeCase &c = GetParam();
    std::atomic<uint32_t> word{0};
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < c.sleepers; ++i)
        threads.emplace_back([&] {
            sleepWhile(word, 0);
            EXPECT_EQ(word.load(), 1u);
            done.fetch_add(1);
        });
    word.store(1);
    if (c.all) {
        WakeByAddressAll(&word);
    } else {
        // One wake per sleeper: each wakes at most one thread, and a sleeper that has not slept yet sees the
        // new value before it sleeps.
        for (int i = 0; i < c.sleepers; ++i)
            WakeByAddressSingle(&word);
    }
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(done.load(), c.sleepers);
}

INSTANTIATE_TEST_SUITE_P(Cases, WaitOnAddressWakes,
                         ::testing::Values(WakeCase{"OneSingle", 1, false}, WakeCase{"FourSingles", 4, false},
                                           WakeCase{"EightAll", 8, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// A hand-over chain: each thread waits for its turn on one word and passes it on, so every wake must arrive.
TEST(WaitOnAddressChain, TurnsPassThroughEveryThread) {
    constexpr uint32_t kThreads = 4;
    constexpr uint32_t kRounds = 200;
    std::atomic<uint32_t> turn{0};
    std::vector<std::thread> threads;
    for (uint32_t me = 0; me < kThreads; ++me)
        threads.emplace_back([&, me] {
            for (uint32_t round = 0; round < kRounds; ++round) {
                const uint32_t mine = round * kThreads + me;
                for (uint32_t seen = turn.load(); seen != mine; seen = turn.load())
                    WaitOnAddress(&turn, &seen, sizeof seen, INFINITE);
                turn.store(mine + 1);
                WakeByAddressAll(&turn);
            }
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(turn.load(), kThreads * kRounds);
}

} // namespace
