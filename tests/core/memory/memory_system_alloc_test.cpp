/*
 * Checks the system-level allocation functions under forced failure: the result, the out-of-memory
 * flag and the messages. test::SystemAllocFailures makes requests fail between failAll and disarm,
 * while test::CapturedReports collects the messages for an exact comparison. Blocks that a test
 * needs are therefore allocated before failAll. The flag outlives a test, so each test here clears
 * it at the end.
 */
#include "core/memory/memory_system_alloc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "support/memory_test_support.h"

namespace qor {
namespace {

struct SystemCase {
    // Becomes the test name suffix, so it must be unique in the table and valid as part of a gtest
    // name.
    const char *name;
    bool realloc;
    bool report;
};

class SystemAllocFailure : public ::testing::TestWithParam<SystemCase> {};

TEST_P(SystemAllocFailure, SetsTheFlagAlwaysAndReportsOnlyWhenAsked) {
    const SystemCase &c = GetParam();
    test::CapturedReports reports;
    memoryClearOutOfMemoryFlag();
    // Allocated while the system still works, to give the realloc cases a real old block. The
    // check below shows that a success leaves the flag clear.
    void *old = qorMallocOS(16, false);
    ASSERT_NE(old, nullptr);
    EXPECT_FALSE(memoryOutOfMemoryFlag());
    test::SystemAllocFailures failures;
    failures.failAll();
    void *result = c.realloc ? qorReallocOS(old, 1234, c.report) : qorMallocOS(1234, c.report);
    failures.disarm();
    EXPECT_EQ(result, nullptr);
    EXPECT_TRUE(memoryOutOfMemoryFlag());
    // Stays empty in the quiet cases, so the comparison also proves that no message was sent.
    std::vector<std::string> expected;
    if (c.report) {
        expected.push_back(c.realloc ? "Out of memory in qorReallocOS allocating 1234 bytes"
                                     : "Out of memory in qorMallocOS allocating 1234 bytes");
    }
    EXPECT_EQ(reports.texts(), expected);
    qorFreeOS(old); // a failed realloc leaves the old block
    memoryClearOutOfMemoryFlag();
}

INSTANTIATE_TEST_SUITE_P(Table, SystemAllocFailure,
                         ::testing::Values(SystemCase{"MallocReported", false, true},
                                           SystemCase{"MallocQuiet", false, false},
                                           SystemCase{"ReallocReported", true, true},
                                           SystemCase{"ReallocQuiet", true, false}),
                         [](const ::testing::TestParamInfo<SystemCase> &info) { return std::string(info.param.name); });

TEST(SystemAlloc, TaggedVariantIgnoresTheTag) {
    test::CapturedReports reports;
    void *p = qorMallocOS(32, "tag", true);
    ASSERT_NE(p, nullptr);
    test::SystemAllocFailures failures;
    failures.failAll();
    EXPECT_EQ(qorMallocOS(7, "tag", true), nullptr);
    failures.disarm();
    // The text is the same as without a tag: neither the tag nor its presence shows up in it.
    EXPECT_EQ(reports.texts(), std::vector<std::string>{"Out of memory in qorMallocOS allocating 7 bytes"});
    qorFreeOS(p);
    memoryClearOutOfMemoryFlag();
}

TEST(SystemAlloc, ClearedBlocksAreZeroEvenOverReusedMemoryAndFailLikeTheOthers) {
    // Small blocks come from reused heap memory, large ones fresh from the system: both read 0 throughout.
    for (size_t size : {size_t(64), size_t(3000), size_t(4) << 20}) {
        auto *dirty = static_cast<unsigned char *>(qorMallocOS(size, false));
        ASSERT_NE(dirty, nullptr);
        // Fills the block with a non-zero pattern, so recycled memory that was not cleared would
        // show up in the count below.
        std::fill(dirty, dirty + size, 0xAB);
        qorFreeOS(dirty);
        auto *p = static_cast<const unsigned char *>(qorCallocOS(size, false));
        ASSERT_NE(p, nullptr) << size;
        EXPECT_EQ(std::count(p, p + size, 0), static_cast<std::ptrdiff_t>(size)) << size;
        qorFreeOS(const_cast<unsigned char *>(p));
    }
    test::CapturedReports reports;
    memoryClearOutOfMemoryFlag();
    test::SystemAllocFailures failures;
    failures.failAll();
    // The quiet failure sets the flag but sends nothing, so the 99-byte request further down
    // accounts for the only message.
    EXPECT_EQ(qorCallocOS(1234, false), nullptr);
    EXPECT_TRUE(memoryOutOfMemoryFlag());
    EXPECT_TRUE(reports.texts().empty());
    EXPECT_EQ(qorCallocOS(99, true), nullptr);
    failures.disarm();
    // A failed cleared allocation reports under the name qorMallocOS, with the size that was asked
    // for.
    EXPECT_EQ(reports.texts(), std::vector<std::string>{"Out of memory in qorMallocOS allocating 99 bytes"});
    memoryClearOutOfMemoryFlag();
}

TEST(SystemAlloc, DeferredMessagesAppearWhenTheOutermostDeferralEnds) {
    test::CapturedReports reports;
    test::SystemAllocFailures failures;
    failures.failAll();
    {
        // While this object lives, messages are held back although the calls themselves fail at
        // once.
        SystemAllocReportDeferral outer;
        EXPECT_EQ(qorMallocOS(1, true), nullptr);
        {
            SystemAllocReportDeferral inner;
            // With a null old block realloc acts as a plain allocation, but still reports under
            // its own name.
            EXPECT_EQ(qorReallocOS(nullptr, 2, true), nullptr);
        }
        // The inner deferral has ended by now. It must not release the messages while the outer
        // one is active.
        EXPECT_EQ(reports.count(), 0u);
    }
    failures.disarm();
    // Held messages come out in the order of the failures, across both nesting levels.
    EXPECT_EQ(reports.texts(), (std::vector<std::string>{"Out of memory in qorMallocOS allocating 1 bytes",
                                                         "Out of memory in qorReallocOS allocating 2 bytes"}));
    memoryClearOutOfMemoryFlag();
}

} // namespace
} // namespace qor
