/*
 * Exercises the claim and release of state blocks, which live in the caller's memory while a
 * shared mask records which are in use. A first claim zeroes the block, a repeated claim leaves it
 * alone, and a release zeroes it and clears its bit. The mask is shared by the tests, so teardown
 * resets it.
 */
#include "core/api/api_module_state.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct Sample {
    int32_t counter;
    char text[12];
};

class ModuleStateTest : public ::testing::Test {
protected:
    void TearDown() override { moduleStateResetAll(); }
};

TEST_F(ModuleStateTest, FirstClaimZeroesSecondClaimKeeps) {
    Sample block;
    // A non-zero fill, so that the zeros read later can come only from the claim.
    std::memset(&block, 0x5A, sizeof block);
    moduleStateClaim(kBlockTimer, &block, sizeof block);
    EXPECT_TRUE(moduleStateIsLive(kBlockTimer));
    EXPECT_EQ(block.counter, 0);
    // The last byte of the text shows that clearing reaches the far end of the block, not just its
    // first field.
    EXPECT_EQ(block.text[11], 0);
    block.counter = 7;
    moduleStateClaim(kBlockTimer, &block, sizeof block);
    EXPECT_EQ(block.counter, 7);
}

TEST_F(ModuleStateTest, ReleaseZeroesAndTheNextClaimStartsFromZero) {
    Sample block{};
    moduleStateClaim(kBlockSound, &block, sizeof block);
    block.counter = 3;
    moduleStateRelease(kBlockSound, &block, sizeof block);
    EXPECT_FALSE(moduleStateIsLive(kBlockSound));
    EXPECT_EQ(block.counter, 0);
    block.counter = 9; // written while down: a restart must not see it
    moduleStateClaim(kBlockSound, &block, sizeof block);
    EXPECT_EQ(block.counter, 0);
}

TEST_F(ModuleStateTest, BlocksAreIndependentAndResetAllForgetsEveryOne) {
    Sample a{}, b{};
    moduleStateClaim(kBlockLoaderState, &a, sizeof a);
    moduleStateClaim(kBlockThreadCore, &b, sizeof b);
    // Each block number is a bit position in the mask.
    EXPECT_EQ(moduleStateLiveMask(), (1u << kBlockLoaderState) | (1u << kBlockThreadCore));
    a.counter = 1;
    b.counter = 2;
    moduleStateRelease(kBlockThreadCore, &b, sizeof b);
    EXPECT_TRUE(moduleStateIsLive(kBlockLoaderState));
    EXPECT_EQ(a.counter, 1);
    // Receives no addresses, so it can only clear the mask. The old contents stay in memory until
    // the next claim, which then counts as a first one and zeroes them.
    moduleStateResetAll();
    EXPECT_EQ(moduleStateLiveMask(), 0u);
    moduleStateClaim(kBlockLoaderState, &a, sizeof a);
    EXPECT_EQ(a.counter, 0); // forgotten, so claimed afresh
}

TEST_F(ModuleStateTest, NumbersBeyondTheMaskAreRefused) {
    Sample block{};
    block.counter = 4;
    // The count itself is the first number past the valid range, and 40 lies well beyond it. Both
    // are ignored: the memory keeps its 4 and no bit is set.
    moduleStateClaim(kModuleStateBlockCount, &block, sizeof block);
    moduleStateClaim(40, &block, sizeof block);
    EXPECT_EQ(block.counter, 4);
    EXPECT_EQ(moduleStateLiveMask(), 0u);
    EXPECT_FALSE(moduleStateIsLive(40));
}

TEST_F(ModuleStateTest, TypedBlock) {
    static ModuleStateBlock<Sample> block{kBlockCrypto, {}};
    block.claim().counter = 5;
    // The block is already live, so this claim returns the same state with the 5 intact.
    EXPECT_EQ(block.claim().counter, 5);
    EXPECT_TRUE(block.live());
    block.release();
    EXPECT_FALSE(block.live());
    EXPECT_EQ(block.state.counter, 0);
}

} // namespace
