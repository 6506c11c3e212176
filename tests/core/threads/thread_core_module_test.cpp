/*
 * Checks how a pool hands out slots and how the fibre module starts and stops. poolClaimSlot
 * searches circularly from a start index that it receives by reference, and marks the slot it
 * takes. The fibre test reads the shared state through fibreState and must stop the module to
 * leave that state empty.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "core/threads/thread_core_module.h"
#include "core/threads/thread_fibres.h"

namespace {

struct ClaimCase {
    const char *name;
    std::vector<int> usedBefore; // slots taken before the claim
    int32_t start;
    int32_t expectedSlot;
    int32_t expectedStart;
};

class PoolClaim : public ::testing::TestWithParam<ClaimCase> {};

TEST_P(PoolClaim, TakesTheFirstFreeSlotFromTheStartAndMovesTheStartByOne) {
    const ClaimCase &c = GetParam();
    constexpr int32_t kSize = 8;
    std::atomic<uint8_t> used[kSize] = {};
    for (int s : c.usedBefore)
        used[s].store(1);
    // A local copy, because the call changes it. The start moves on by one from its old value, not
    // from the slot found: with 3 and 4 used, start 3 claims slot 5 and becomes 4. From 7 it wraps
    // to 0, and a full pool leaves it alone.
    int32_t start = c.start;
    EXPECT_EQ(poolClaimSlot(used, kSize, start), c.expectedSlot);
    EXPECT_EQ(start, c.expectedStart);
    if (c.expectedSlot >= 0) {
        EXPECT_EQ(used[c.expectedSlot].load(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PoolClaim,
    ::testing::Values(ClaimCase{"empty", {}, 0, 0, 1}, ClaimCase{"start skips used", {3, 4}, 3, 5, 4},
                      ClaimCase{"wraps around", {6, 7}, 6, 0, 7}, ClaimCase{"start at the end wraps", {}, 7, 7, 0},
                      ClaimCase{"full pool gives none and keeps the start", {0, 1, 2, 3, 4, 5, 6, 7}, 2, -1, 2}),
    [](const ::testing::TestParamInfo<ClaimCase> &info) {
        std::string n = info.param.name;
        for (char &ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

TEST(FibreModule, StartMakesOneMainFibreThatIsAlsoCurrent) {
    ASSERT_EQ(fibreModuleStart(), 0);
    const FibreState &s = fibreState();
    ASSERT_NE(s.main, nullptr);
    EXPECT_EQ(s.current, s.main);
    // The main fibre has a record but no buffer of its own.
    EXPECT_EQ(s.main->buffer, nullptr);
    EXPECT_EQ(s.main->value, -1);
    const FibreRecord *first = s.main;
    EXPECT_EQ(fibreModuleStart(), 0);
    EXPECT_EQ(fibreState().main, first) << "a second start keeps the main fibre";
    int used = 0;
    // Flags are 0 or 1, so the sum counts the slots taken. It must still be 1 after the second
    // start.
    for (uint8_t u : fibreState().used)
        used += u;
    EXPECT_EQ(used, 1);
    fibreModuleStop();
    EXPECT_EQ(fibreState().main, nullptr);
    EXPECT_EQ(fibreState().current, nullptr);
}

} // namespace
