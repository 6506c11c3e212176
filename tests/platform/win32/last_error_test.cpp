/*
 * Checks the per-thread last error, the mapping from errno to it, and the wrapper that turns a
 * thrown exception into a failure value plus an error code.
 */
#include "platform/win32/last_error.h"

#include <cerrno>
#include <thread>

#include <gtest/gtest.h>

#include "platform/win32/error_codes.h"

namespace {

TEST(LastError, IsPerThread) {
    SetLastError(ERROR_ACCESS_DENIED);
    // Starts at 1 so that a final zero proves the other thread really read its own, fresh value.
    DWORD seenByOther = 1;
    std::thread([&] {
        seenByOther = GetLastError();
        SetLastError(ERROR_SHARING_VIOLATION);
    }).join();
    EXPECT_EQ(seenByOther, ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(LastError, ErrnoMapsThroughOneTable) {
    qor::win32::setLastErrorFromErrno(ENOTEMPTY);
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
    // No errno is success, and one the table does not know is a general failure.
    EXPECT_EQ(qor::win32::errorFromErrno(0), ERROR_SUCCESS);
    EXPECT_EQ(qor::win32::errorFromErrno(999999), ERROR_GEN_FAILURE);
}

TEST(LastError, GuardedEntryTurnsExceptionsIntoFailures) {
    using qor::win32::guardedEntry;
    EXPECT_EQ(guardedEntry(-1, []() -> int { throw std::bad_alloc(); }), -1);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    // An int is no std::exception, so this reaches the handling for unknown types.
    EXPECT_EQ(guardedEntry(-1, []() -> int { throw 42; }), -1);
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
    EXPECT_EQ(guardedEntry(-1, [] { return 7; }), 7);
}

} // namespace
