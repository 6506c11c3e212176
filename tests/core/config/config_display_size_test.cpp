/*
 * Checks that a display side is rounded up to the next entry of kDisplaySizes, first with chosen
 * values and then by walking the whole table.
 */
#include "core/config/config_display_size.h"

#include <gtest/gtest.h>

namespace {

struct RoundCase {
    int32_t value;
    int32_t rounded;
};

class DisplaySizeTable : public ::testing::TestWithParam<RoundCase> {};

TEST_P(DisplaySizeTable, RoundsUp) { EXPECT_EQ(displaySizeRoundUp(GetParam().value), GetParam().rounded); }

// Values below the first size, even -5, give 128, and values past the last one, 4096, come back
// unchanged: 4097 stays 4097.
INSTANTIATE_TEST_SUITE_P(Values, DisplaySizeTable,
                         ::testing::Values(RoundCase{-5, 128}, RoundCase{0, 128}, RoundCase{128, 128},
                                           RoundCase{129, 176}, RoundCase{480, 480}, RoundCase{481, 512},
                                           RoundCase{1000, 1024}, RoundCase{1367, 1440}, RoundCase{2049, 4096},
                                           RoundCase{4096, 4096}, RoundCase{4097, 4097}, RoundCase{100000, 100000}));

TEST(DisplaySize, EveryTableEntryRoundsToItselfAndItsSuccessorFromAbove) {
    for (size_t i = 0; i < std::size(kDisplaySizes); ++i) {
        EXPECT_EQ(displaySizeRoundUp(kDisplaySizes[i]), kDisplaySizes[i]);
        if (i + 1 < std::size(kDisplaySizes)) {
            // Strict order makes the next check valid: one more than an entry can then never pass
            // the entry that follows.
            EXPECT_LT(kDisplaySizes[i], kDisplaySizes[i + 1]);
            EXPECT_EQ(displaySizeRoundUp(kDisplaySizes[i] + 1), kDisplaySizes[i + 1]);
        }
    }
}

} // namespace
