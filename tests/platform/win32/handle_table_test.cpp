/*
 * Checks the table that hands out handles for shared objects: what a lookup returns, when a close
 * is refused and when the object dies. Probe adds to a counter owned by the test, which makes the
 * moment of destruction visible.
 */
#include "platform/win32/handle_table.h"

#include <gtest/gtest.h>

#include "platform/win32/error_codes.h"
#include "platform/win32/last_error.h"

namespace {

using namespace qor::win32;

struct Probe final : Win32Object {
    explicit Probe(int *destroyed) : destroyed(destroyed) {}
    ~Probe() override { ++*destroyed; }
    ObjectKind kind() const noexcept override { return ObjectKind::Other; }
    int *destroyed;
};

TEST(HandleTable, ClosedAndForeignHandlesAreRefused) {
    int destroyed = 0;
    for (int i = 0; i < 100; ++i) {
        HANDLE h = handleInsert(std::make_shared<Probe>(&destroyed));
        EXPECT_NE(h, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        EXPECT_NE(handleLookup(h), nullptr);
        EXPECT_TRUE(CloseHandle(h));
        EXPECT_FALSE(CloseHandle(h));
        EXPECT_EQ(handleLookup(h), nullptr);
    }
    EXPECT_EQ(destroyed, 100);
    int notAHandle = 0;
    // A readable address that was never handed out as a handle must be refused like null.
    EXPECT_EQ(handleLookup(&notAHandle), nullptr);
    EXPECT_EQ(handleLookup(nullptr), nullptr);
    EXPECT_EQ(handleLookup(INVALID_HANDLE_VALUE), nullptr);
}

TEST(HandleTable, AnObjectInUseOutlivesItsHandle) {
    int destroyed = 0;
    HANDLE h = handleInsert(std::make_shared<Probe>(&destroyed));
    // The lookup returns a share of the object, so the close drops only the table's share and the
    // object lives until reset.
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
    // A close with the wrong kind must leave the entry in place, or the matching close below would
    // fail.
    EXPECT_FALSE(handleClose(h, ObjectKind::File));
    EXPECT_EQ(destroyed, 0);
    EXPECT_TRUE(handleClose(h, ObjectKind::Other));
    EXPECT_EQ(destroyed, 1);
}

} // namespace
