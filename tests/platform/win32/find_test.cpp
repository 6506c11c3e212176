/*
 * Runs the wide-character directory search against real folders built in a TempDir and checks the
 * names, attributes, sizes and error codes it gives. Tests of content go through listAll, which
 * opens a search, steps it to its end, closes it and returns a map keyed by name, so the order of
 * entries plays no part. Tests of handles and of injected failures make the calls one by one
 * instead. The last error is read straight after the call under test, before another call can
 * replace it.
 */
#include "platform/win32/find.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "platform/win32/files_host.h"
#include "tests/platform/win32/win32_test_dir.h"

namespace {

using qor::win32::test::TempDir;

std::string narrow(const WIN32_FIND_DATAW &d) {
    std::string out;
    EXPECT_TRUE(qor::win32::utf8FromUtf16(d.cFileName, out));
    return out;
}

// Every entry a search gives, with its attributes and size.
std::map<std::string, std::pair<DWORD, ULONGLONG>> listAll(const std::u16string &pattern, DWORD *error = nullptr) {
    std::map<std::string, std::pair<DWORD, ULONGLONG>> out;
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoStandard, &data, FindExSearchNameMatch, nullptr, 0);
    if (h == INVALID_HANDLE_VALUE) {
        // Written only when the search does not open, so a caller that passes a pointer sets its
        // own starting value.
        if (error)
            *error = GetLastError();
        return out;
    }
    // Opening the search has already filled in the first entry, so the body runs before the first
    // step.
    do {
        std::string name = narrow(data);
        EXPECT_FALSE(out.count(name)) << "listed twice: " << name;
        // The high half is widened before the shift, as shifting a 32-bit value by 32 is
        // undefined. High 1 and low 2 give 4294967298.
        out[name] = {data.dwFileAttributes, (ULONGLONG(data.nFileSizeHigh) << 32) | data.nFileSizeLow};
    } while (FindNextFileW(h, &data));
    // The loop stops on any failed step; only this code tells the true end from an error halfway.
    // A further step must give the same answer.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_FALSE(FindNextFileW(h, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(h));
    return out;
}

std::set<std::string> names(const std::map<std::string, std::pair<DWORD, ULONGLONG>> &listing) {
    std::set<std::string> out;
    for (const auto &[name, facts] : listing)
        out.insert(name);
    return out;
}

TEST(Find, ListsEveryEntryWithItsKindAndSize) {
    TempDir dir;
    dir.mkdir("Pack/sub");
    dir.write("Pack/b.txt", "bb");
    dir.write("Pack/a.TXT", "a");
    dir.write("Pack/\xc3\xa9t\xc3\xa9.dat", "1234");
    auto listing = listAll(dir.wide("Pack\\*"));
    EXPECT_EQ(names(listing), (std::set<std::string>{".", "..", "a.TXT", "b.txt", "sub", "\xc3\xa9t\xc3\xa9.dat"}));
    // The comparison of names comes first because operator[] adds an absent name with zero
    // attributes, which would pass the check that b.txt is no directory.
    EXPECT_TRUE(listing["sub"].first & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(listing["."].first & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_FALSE(listing["b.txt"].first & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(listing["b.txt"].second, 2u);
    EXPECT_EQ(listing["\xc3\xa9t\xc3\xa9.dat"].second, 4u);
}

TEST(Find, PatternAndFolderIgnoreCase) {
    TempDir dir;
    dir.mkdir("Pack");
    dir.write("Pack/b.txt", "");
    dir.write("Pack/a.TXT", "");
    dir.write("Pack/c.bin", "");
    // Folder and pattern are both in another case than on disk, yet the results carry the spelling
    // on disk.
    EXPECT_EQ(names(listAll(dir.wide("pack/*.txt"))), (std::set<std::string>{"a.TXT", "b.txt"}));
    EXPECT_EQ(names(listAll(dir.wide("PACK/C.BIN"))), (std::set<std::string>{"c.bin"}));
    EXPECT_EQ(names(listAll(dir.wide("pack/?.bin"))), (std::set<std::string>{"c.bin"}));
}

TEST(Find, FailuresTellAMissingFolderFromNoMatch) {
    TempDir dir;
    dir.mkdir("Pack");
    dir.write("Pack/file", "");
    struct Case {
        const char *pattern;
        DWORD error;
    } cases[] = {
        {"Pack/*.none", ERROR_FILE_NOT_FOUND},
        {"Pack/", ERROR_FILE_NOT_FOUND},
        {"Missing/*", ERROR_PATH_NOT_FOUND},
        {"Pack/file/*", ERROR_PATH_NOT_FOUND},
    };
    for (const Case &c : cases) {
        // Reset for each case, so that a code left from the previous pattern cannot satisfy the
        // check.
        DWORD error = 0;
        EXPECT_TRUE(listAll(dir.wide(c.pattern), &error).empty()) << c.pattern;
        EXPECT_EQ(error, c.error) << c.pattern;
    }
    WIN32_FIND_DATAW data;
    std::u16string p = dir.wide("Pack/*");
    // The pattern would match, so only the nonzero last argument, and below it the null result
    // pointer, can cause the refusal.
    EXPECT_EQ(FindFirstFileExW(p.c_str(), FindExInfoStandard, &data, FindExSearchNameMatch, nullptr, 1),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(FindFirstFileExW(p.c_str(), FindExInfoStandard, nullptr, FindExSearchNameMatch, nullptr, 0),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Find, FindCloseTakesOnlySearchHandles) {
    TempDir dir;
    WIN32_FIND_DATAW data;
    std::u16string p = dir.wide("*");
    HANDLE h = FindFirstFileExW(p.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(FindNextFileW(h, &data)); // "." and ".." both come
    EXPECT_TRUE(FindClose(h));
    // The first close ended the handle, so closing or stepping it again is an invalid handle.
    EXPECT_FALSE(FindClose(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(FindNextFileW(h, &data));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // A file handle is no search handle, and stays open.
    dir.write("f", "");
    std::u16string f = dir.wide("f");
    HANDLE file = CreateFile2(f.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(FindClose(file));
    EXPECT_FALSE(FindNextFileW(file, &data));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    LARGE_INTEGER size;
    // Reading the size shows that the refused FindClose left the file handle usable.
    EXPECT_TRUE(GetFileSizeEx(file, &size));
    EXPECT_TRUE(CloseHandle(file));
}

TEST(Find, NamesThatAreNotUtf8AreLeftOut) {
    TempDir dir;
    dir.write("good", "");
    // The byte 0xff never occurs in UTF-8. The entry is skipped without ending the search, since
    // listAll also checks that the search runs to its normal end.
    dir.write("bad\xff", "");
    EXPECT_EQ(names(listAll(dir.wide("*"))), (std::set<std::string>{".", "..", "good"}));
}

} // namespace

namespace {

TEST(Find, InjectedFailuresReachTheCaller) {
    TempDir dir;
    std::u16string p = dir.wide("*");
    WIN32_FIND_DATAW data;
    // Arms a single failure: this open fails, and the same open just below succeeds.
    qor::win32::hostFailFileCalls(qor::win32::FileCall::FindFirstFileEx, ERROR_IO_DEVICE, 1);
    EXPECT_EQ(FindFirstFileExW(p.c_str(), FindExInfoStandard, &data, FindExSearchNameMatch, nullptr, 0),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_IO_DEVICE);
    HANDLE h = FindFirstFileExW(p.c_str(), FindExInfoStandard, &data, FindExSearchNameMatch, nullptr, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    qor::win32::hostFailFileCalls(qor::win32::FileCall::FindNextFile, ERROR_IO_DEVICE, 1);
    EXPECT_FALSE(FindNextFileW(h, &data));
    EXPECT_EQ(GetLastError(), ERROR_IO_DEVICE);
    // The failed step used up no entry: the open gave one of the two, the injected failure gave
    // none, and this step gives the other.
    EXPECT_TRUE(FindNextFileW(h, &data)); // the second of "." and ".." is still there
    EXPECT_TRUE(FindClose(h));
}

} // namespace
