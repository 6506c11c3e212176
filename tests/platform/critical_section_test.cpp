/*
 * Checks who holds a critical section by probing it from a second, short-lived thread while the
 * test thread enters and leaves. The probe needs its own thread because the owner may always enter
 * again, so a try on the owning thread would say nothing about whether the section is free.
 */
#include "platform/win32/critical_section.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

bool takeableElsewhere(CRITICAL_SECTION *section) {
    bool taken = false;
    std::thread other([&] {
        taken = TryEnterCriticalSection(section) != 0;
        if (taken)
            LeaveCriticalSection(section);
    });
    other.join();
    return taken;
}

class CriticalSectionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(InitializeCriticalSectionEx(&section_, 0, 0)); }
    void TearDown() override { DeleteCriticalSection(&section_); }
    CRITICAL_SECTION section_{};
};

TEST_F(CriticalSectionTest, OwnerEntersAgainAndLeavesOncePerEnter) {
    EnterCriticalSection(&section_);
    EnterCriticalSection(&section_);
    // A successful try counts as a third enter, so after two leaves the section is still held and
    // the third leave frees it.
    EXPECT_TRUE(TryEnterCriticalSection(&section_));
    LeaveCriticalSection(&section_);
    LeaveCriticalSection(&section_);
    EXPECT_FALSE(takeableElsewhere(&section_));
    LeaveCriticalSection(&section_);
    EXPECT_TRUE(takeableElsewhere(&section_));
}

TEST_F(CriticalSectionTest, LeaveByAnotherThreadChangesNothing) {
    EnterCriticalSection(&section_);
    // The count is 1 here; if this leave lowered it to 0, the probe below would get in.
    std::thread intruder([&] { LeaveCriticalSection(&section_); });
    intruder.join();
    EXPECT_FALSE(takeableElsewhere(&section_));
    LeaveCriticalSection(&section_);
    LeaveCriticalSection(&section_); // one leave too many: ignored
    EXPECT_TRUE(takeableElsewhere(&section_));
}

} // namespace
