// The address wait's answers when it does not sleep for long: a changed word, a time-out, bad arguments.
#include "platform/win32/wait_on_address.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/win32/error_codes.h"
#include "platform/win32/last_error.h"

namespace {

// The wait is INFINITE, so a comparison that wrongly found 5 equal to 4 would hang the test
// instead of failing it. The last error is cleared first to show that success leaves it at 0.
TEST(WaitOnAddress, AWordThatDiffersReturnsAtOnce) {
    uint32_t word = 5;
    uint32_t seen = 4;
    SetLastError(0);
    EXPECT_TRUE(WaitOnAddress(&word, &seen, sizeof word, INFINITE));
    EXPECT_EQ(GetLastError(), 0u);
}

TEST(WaitOnAddress, AnUnchangedWordTimesOut) {
    // Zero is included as a plain poll: it too counts as a time-out and sets ERROR_TIMEOUT.
    for (DWORD milliseconds : {0u, 1u, 20u}) {
        uint32_t word = 7;
        uint32_t seen = 7;
        SetLastError(0);
        EXPECT_FALSE(WaitOnAddress(&word, &seen, sizeof word, milliseconds)) << milliseconds;
        EXPECT_EQ(GetLastError(), ERROR_TIMEOUT) << milliseconds;
    }
}

// A call with one thing wrong. The rows with a null pointer use size 4, the size the other tests
// wait on, so that only the pointer can be the reason for refusal.
struct BadCall {
    const char *name;
    bool nullAddress;
    bool nullCompare;
    size_t size;
};

class WaitOnAddressBadArguments : public ::testing::TestWithParam<BadCall> {};

TEST_P(WaitOnAddressBadArguments, FailAtOnce) {
    const BadCall &c = GetParam();
    // Both words are equal and the wait has no limit, so a call that got past the argument check
    // would sleep for ever. They are 64 bits wide so that the eight-byte row points at enough
    // storage.
    uint64_t word = 1;
    uint64_t seen = 1;
    SetLastError(0);
    EXPECT_FALSE(WaitOnAddress(c.nullAddress ? nullptr : &word, c.nullCompare ? nullptr : &seen, c.size, INFINITE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

INSTANTIATE_TEST_SUITE_P(Cases, WaitOnAddressBadArguments,
                         ::testing::Values(BadCall{"one byte", false, false, 1}, BadCall{"two bytes", false, false, 2},
                                           BadCall{"eight bytes", false, false, 8}, BadCall{"no size", false, false, 0},
                                           BadCall{"null address", true, false, 4},
                                           BadCall{"null compare", false, true, 4}),
                         [](const auto &info) {
                             // gtest names may not contain blanks: "one byte" is listed as
                             // one_byte.
                             std::string name = info.param.name;
                             for (char &c : name)
                                 if (c == ' ')
                                     c = '_';
                             return name;
                         });

// A wake is not remembered and does not touch the word; a null address is accepted and does
// nothing.
TEST(WaitOnAddress, WakesWithNobodyWaitingDoNothing) {
    uint32_t word = 0;
    WakeByAddressSingle(&word);
    WakeByAddressAll(&word);
    WakeByAddressSingle(nullptr);
    WakeByAddressAll(nullptr);
    EXPECT_EQ(word, 0u);
}

} // namespace
