#include "platform/win32/semaphore.h"

#include <gtest/gtest.h>

namespace {

struct CreateCase {
    LONG initial;
    LONG maximum;
    bool created;
};

class SemaphoreCreateTest : public ::testing::TestWithParam<CreateCase> {};

TEST_P(SemaphoreCreateTest, CountsAreChecked) {
    const CreateCase &c = GetParam();
    HANDLE s = CreateSemaphoreExW(nullptr, c.initial, c.maximum, nullptr, 0, 0);
    EXPECT_EQ(s != nullptr, c.created);
    if (s != nullptr) {
        LONG pending = SemaphoreDrain(s);
        EXPECT_EQ(pending, c.initial);
        EXPECT_TRUE(CloseHandle(s));
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, SemaphoreCreateTest,
                         ::testing::Values(CreateCase{0, 1, true}, CreateCase{3, 3, true},
                                           CreateCase{0, 0x7FFFFFFF, true}, CreateCase{-1, 5, false},
                                           CreateCase{0, 0, false}, CreateCase{4, 3, false}));

class SemaphoreTest : public ::testing::Test {
protected:
    void SetUp() override { s_ = CreateSemaphoreExW(nullptr, 0, 5, nullptr, 0, 0); }
    void TearDown() override { CloseHandle(s_); }
    HANDLE s_ = nullptr;
};

TEST_F(SemaphoreTest, ReleaseAddsUpToTheMaximumOnly) {
    LONG previous = -1;
    EXPECT_TRUE(ReleaseSemaphore(s_, 2, &previous));
    EXPECT_EQ(previous, 0);
    EXPECT_TRUE(ReleaseSemaphore(s_, 3, &previous));
    EXPECT_EQ(previous, 2);
    previous = -1;
    EXPECT_FALSE(ReleaseSemaphore(s_, 1, &previous)); // would pass 5
    EXPECT_EQ(previous, -1);
    EXPECT_FALSE(ReleaseSemaphore(s_, 0, nullptr));
    EXPECT_FALSE(ReleaseSemaphore(s_, -2, nullptr));
    EXPECT_EQ(SemaphoreDrain(s_), 5); // the refused releases left the count alone
}

TEST_F(SemaphoreTest, ReleaseNearTheLimitDoesNotOverflow) {
    HANDLE big = CreateSemaphoreExW(nullptr, 0x7FFFFFFE, 0x7FFFFFFF, nullptr, 0, 0);
    ASSERT_NE(big, nullptr);
    EXPECT_FALSE(ReleaseSemaphore(big, 0x7FFFFFFF, nullptr));
    EXPECT_TRUE(ReleaseSemaphore(big, 1, nullptr));
    EXPECT_FALSE(ReleaseSemaphore(big, 1, nullptr));
    CloseHandle(big);
}

TEST_F(SemaphoreTest, TryTakeHoldsSignalAndDrain) {
    EXPECT_FALSE(SemaphoreTryTake(s_));
    EXPECT_FALSE(SemaphoreHoldsSignal(s_));
    ReleaseSemaphore(s_, 3, nullptr);
    EXPECT_TRUE(SemaphoreHoldsSignal(s_));
    EXPECT_TRUE(SemaphoreHoldsSignal(s_)); // looking takes nothing
    EXPECT_TRUE(SemaphoreTryTake(s_));
    EXPECT_EQ(SemaphoreDrain(s_), 2);
    EXPECT_EQ(SemaphoreDrain(s_), 0);
    EXPECT_FALSE(SemaphoreHoldsSignal(s_));
}

TEST_F(SemaphoreTest, WaitsTakeOneSignalOrTimeOut) {
    EXPECT_EQ(WaitForSingleObjectEx(s_, 0, FALSE), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObjectEx(s_, 15, FALSE), WAIT_TIMEOUT);
    EXPECT_FALSE(SemaphoreTake(s_, 10));
    ReleaseSemaphore(s_, 2, nullptr);
    EXPECT_EQ(WaitForSingleObjectEx(s_, INFINITE, FALSE), WAIT_OBJECT_0);
    EXPECT_TRUE(SemaphoreTake(s_, 0));
    EXPECT_EQ(WaitForSingleObjectEx(s_, 0, FALSE), WAIT_TIMEOUT);
}

TEST(Handles, BadHandlesFailWithoutHarm) {
    EXPECT_FALSE(CloseHandle(nullptr));
    EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(-1)));
    EXPECT_EQ(WaitForSingleObjectEx(nullptr, 0, FALSE), WAIT_FAILED);
    EXPECT_FALSE(ReleaseSemaphore(nullptr, 1, nullptr));
    EXPECT_FALSE(SemaphoreTryTake(nullptr));
    EXPECT_EQ(SemaphoreDrain(nullptr), 0);
    HANDLE s = CreateSemaphoreExW(nullptr, 0, 1, nullptr, 0, 0);
    EXPECT_TRUE(CloseHandle(s));
    EXPECT_FALSE(CloseHandle(s)); // a second close is refused, not a second free
}

} // namespace
