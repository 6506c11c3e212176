/*
 * Checks when two opens of one file may exist side by side, first by asking the rule itself, then
 * through CreateFile2, and last in the table that records opens. One list of cases drives both the
 * rule test and the CreateFile2 test, so the two have to agree on each row. The other tests pin
 * what a refused open, delete or move leaves on disk, and that closing the blocking handle lifts
 * the refusal. Calls that must be refused are made while the first handle is still open, so the
 * order of opens and closes is part of what is tested.
 */
#include "platform/win32/file_share.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/win32/files.h"
#include "tests/platform/win32/win32_test_dir.h"

namespace {

using qor::win32::test::TempDir;

constexpr DWORD R = GENERIC_READ;
constexpr DWORD W = GENERIC_WRITE;
constexpr DWORD RW = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD SR = FILE_SHARE_READ;
constexpr DWORD SW = FILE_SHARE_WRITE;
constexpr DWORD SRW = FILE_SHARE_READ | FILE_SHARE_WRITE;

struct ShareCase {
    const char *name;
    friend std::ostream &operator<<(std::ostream &os, const ShareCase &c) { return os << c.name; }
    DWORD firstAccess, firstShare;
    DWORD secondAccess, secondShare;
    // Expected result of the second open while the first is held; once the first is closed the
    // second has to open in each row.
    bool secondOpens;
};

// Both directions matter: the new open's access against the old share mode and the old access against
// the new share mode.
const ShareCase kShareCases[] = {
    {"ReadersShare", R, SR, R, SR, true},
    {"ReaderThenWriter", R, SR, W, SR, false},
    {"WriterThenReader", W, SR, R, SR, false},
    {"WriterThenWriter", RW, SR, RW, SR, false},
    {"ReaderThenExclusive", R, SR, RW, 0, false},
    {"ExclusiveThenReader", R, 0, R, SR, false},
    {"ReaderSharingWriteThenWriter", R, SRW, W, SRW, true},
    {"WriterNotSharingReadBack", R, SRW, W, SW, false},
    {"QueryOnlyWithExclusive", 0, 0, RW, 0, true},
    {"ExclusiveThenQueryOnly", RW, 0, 0, 0, true},
};

class ShareModes : public ::testing::TestWithParam<ShareCase> {};

TEST_P(ShareModes, RuleDecidesBothWays) {
    const ShareCase &c = GetParam();
    using namespace qor::win32;
    // WriterNotSharingReadBack shows why both directions count: the first open reads and shares
    // writing, so the second's write access is fine, but the second shares only writing while the
    // first holds read access, so it is refused.
    EXPECT_EQ(shareModesCompatible(shareAccessFromDesired(c.secondAccess), c.secondShare,
                                   shareAccessFromDesired(c.firstAccess), c.firstShare),
              c.secondOpens);
}

TEST_P(ShareModes, CreateFile2HonoursThemAcrossSpellingsOfOneFile) {
    const ShareCase &c = GetParam();
    TempDir dir;
    dir.mkdir("Saves");
    dir.write("Saves/slot.dat", "data");
    // The symbolic link and the hard link give the file names with no common text, so a refusal
    // through them has to come from the file's identity and not from comparing paths.
    ASSERT_EQ(::symlink("Saves", dir.at("link").c_str()), 0);
    ASSERT_EQ(::link(dir.at("Saves/slot.dat").c_str(), dir.at("hard.dat").c_str()), 0);
    std::u16string first = dir.wide("Saves/slot.dat");
    HANDLE a = CreateFile2(first.c_str(), c.firstAccess, c.firstShare, OPEN_EXISTING, nullptr);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    for (const char *spelling :
         {"Saves/slot.dat", "saves\\SLOT.DAT", "Saves/./slot.dat", "link/slot.dat", "hard.dat"}) {
        SCOPED_TRACE(spelling);
        std::u16string second = dir.wide(spelling);
        HANDLE b = CreateFile2(second.c_str(), c.secondAccess, c.secondShare, OPEN_EXISTING, nullptr);
        EXPECT_EQ(b != INVALID_HANDLE_VALUE, c.secondOpens);
        // An open left behind would count against the next spelling: in QueryOnlyWithExclusive the
        // second open shares nothing, so a leftover handle would get the next one refused.
        if (b != INVALID_HANDLE_VALUE)
            CloseHandle(b);
        else
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    }
    CloseHandle(a);
    // With the first open gone, the second always opens.
    HANDLE b = CreateFile2(first.c_str(), c.secondAccess, c.secondShare, OPEN_EXISTING, nullptr);
    EXPECT_NE(b, INVALID_HANDLE_VALUE);
    CloseHandle(b);
}

INSTANTIATE_TEST_SUITE_P(Files, ShareModes, ::testing::ValuesIn(kShareCases), qor::win32::test::CaseName());

TEST(FileShare, RefusedCreateAlwaysLeavesTheContentAlone) {
    TempDir dir;
    dir.write("f", "precious");
    std::u16string path = dir.wide("f");
    HANDLE reader = CreateFile2(path.c_str(), R, SR, OPEN_EXISTING, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // Both dispositions empty an existing file, so the share check has to come before the
    // truncation; otherwise the call would fail and the content would be gone all the same.
    for (DWORD disposition : {CREATE_ALWAYS, TRUNCATE_EXISTING}) {
        EXPECT_EQ(CreateFile2(path.c_str(), W, SR, disposition, nullptr), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        EXPECT_EQ(dir.read("f"), "precious");
    }
    CloseHandle(reader);
}

TEST(FileShare, OpenFilesCannotBeDeletedOrMovedUnlessTheyShareDelete) {
    TempDir dir;
    dir.write("f", "x");
    dir.write("g", "y");
    std::u16string f = dir.wide("f"), g = dir.wide("g"), moved = dir.wide("moved");
    HANDLE open = CreateFile2(f.c_str(), R, SR, OPEN_EXISTING, nullptr);
    ASSERT_NE(open, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(DeleteFileW(dir.wide("F").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(MoveFileExW(f.c_str(), moved.c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    // Replacing an open file is refused too.
    EXPECT_FALSE(MoveFileExW(g.c_str(), f.c_str(), MOVEFILE_REPLACE_EXISTING));
    // A blocked target gives a different code from a blocked source, which gave the sharing
    // violation above.
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(dir.exists("f"));
    EXPECT_TRUE(dir.exists("g"));

    // Sharing delete lets the file be deleted while this handle is still open.
    HANDLE sharing = CreateFile2(g.c_str(), R, SR | FILE_SHARE_DELETE, OPEN_EXISTING, nullptr);
    ASSERT_NE(sharing, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(DeleteFileW(g.c_str()));
    CloseHandle(sharing);

    CloseHandle(open);
    EXPECT_TRUE(MoveFileExW(f.c_str(), moved.c_str(), 0));
    EXPECT_TRUE(DeleteFileW(moved.c_str()));
}

TEST(FileShare, TableForgetsClosedOpens) {
    using namespace qor::win32;
    FileShareTable &table = fileShareTable();
    // An invented identity: the table is called directly, with no file behind the entry.
    FileIdentity id{12345, 67890};
    uint64_t first;
    {
        // The caller holds the table's mutex around tryAdd, allowsDelete and hasOpens; the block
        // ends before remove is called, so that call runs with the mutex released.
        std::lock_guard lock(table.mutex());
        first = table.tryAdd(id, kShareAccessRead | kShareAccessWrite, FILE_SHARE_READ);
        ASSERT_NE(first, 0u);
        // A result of 0 means refused. The recorded open has write access and this one shares only
        // reading, so the two clash.
        EXPECT_EQ(table.tryAdd(id, kShareAccessRead, FILE_SHARE_READ), 0u);
        EXPECT_NE(table.tryAdd(FileIdentity{12345, 67891}, kShareAccessRead, FILE_SHARE_READ), 0u);
        EXPECT_FALSE(table.allowsDelete(id));
    }
    table.remove(first);
    std::lock_guard lock(table.mutex());
    EXPECT_TRUE(table.allowsDelete(id));
    EXPECT_FALSE(table.hasOpens(id));
}

} // namespace
