#include "platform/win32/handle_table.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/win32/error_codes.h"
#include "platform/win32/last_error.h"

namespace {

using namespace qor::win32;

struct Probe final : Win32Object {
    explicit Probe(int* destroyed) : destroyed(destroyed) {}
    ~Probe() override { ++*destroyed; }
    ObjectKind kind() const noexcept override { return ObjectKind::Other; }
    int* destroyed;
};

TEST(HandleTable, HandlesAreNeverReusedAndStaleOnesAreRefused) {
    int destroyed = 0;
    std::set<HANDLE> seen;
    for (int i = 0; i < 100; ++i) {
        HANDLE h = handleInsert(std::make_shared<Probe>(&destroyed));
        EXPECT_NE(h, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(seen.insert(h).second);
        EXPECT_TRUE(CloseHandle(h));
        EXPECT_FALSE(CloseHandle(h));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_EQ(handleLookup(h), nullptr);
    }
    EXPECT_EQ(destroyed, 100);
}

TEST(HandleTable, AnObjectInUseOutlivesItsHandle) {
    int destroyed = 0;
    HANDLE h = handleInsert(std::make_shared<Probe>(&destroyed));
    auto inUse = handleLookup(h);
    ASSERT_NE(inUse, nullptr);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(destroyed, 0);
    inUse.reset();
    EXPECT_EQ(destroyed, 1);
}

TEST(HandleTable, KindIsCheckedOnLookupAndClose) {
    int destroyed = 0;
    HANDLE h = handleInsert(std::make_shared<Probe>(&destroyed));
    EXPECT_EQ((handleLookupAs<Probe>(h, ObjectKind::File)), nullptr);
    EXPECT_NE((handleLookupAs<Probe>(h, ObjectKind::Other)), nullptr);
    const ObjectKind file = ObjectKind::File;
    EXPECT_FALSE(handleClose(h, &file));
    const ObjectKind other = ObjectKind::Other;
    EXPECT_TRUE(handleClose(h, &other));
    EXPECT_EQ(destroyed, 1);
}

} // namespace
