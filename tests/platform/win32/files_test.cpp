/*
 * Runs the Win32 file calls against real files in a temporary folder and checks the result, the
 * last error and what is then on disk. A test usually sets up its tree with TempDir or host calls,
 * acts through the Win32 call with a wide path, and looks at the disk again from the host side.
 * Tables of cases drive the dispositions, seeks and path operations. The last error is read right
 * after the call it belongs to, because a later call may change it. The final test makes calls
 * fail on purpose through the host hooks and then checks that they work again.
 */
#include "platform/win32/files.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "platform/win32/files_host.h"
#include "platform/win32/handle_table.h"
#include "tests/platform/win32/win32_test_dir.h"

namespace {

using qor::win32::test::TempDir;

// Closes a handle at the end of a scope.
struct HandleGuard {
    // INVALID_HANDLE_VALUE means there is nothing to close, so a guard can hold the result of a
    // failed open. A copied guard would close the same handle twice. Declare it after the TempDir,
    // so that the handle is closed before the folder object is destroyed.
    HANDLE h;
    ~HandleGuard() {
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
};

HANDLE open(const std::u16string &path, DWORD access, DWORD share, DWORD disposition) {
    return CreateFile2(path.c_str(), access, share, disposition, nullptr);
}

// Reads from the current position until a read gives no bytes. With the 64-byte buffer, 150 bytes
// arrive as 64, 64 and 22, and a fourth read ends the loop. A failed read ends it too, so a caller
// sees an error only as content that is too short.
std::string readAll(HANDLE h) {
    std::string out;
    char buf[64];
    DWORD n = 0;
    while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0)
        out.append(buf, n);
    return out;
}

// ---- dispositions --------------------------------------------------------------------------------------

struct DispositionCase {
    const char *name;
    friend std::ostream &operator<<(std::ostream &os, const DispositionCase &c) { return os << c.name; }
    // Passed on unchecked, so rows can hold values that are no disposition at all.
    DWORD disposition;
    bool fileExists;
    bool opens;
    DWORD lastError;     // after the call, success or failure
    const char *content; // the file's content afterwards, or null when it must not exist
};

class Disposition : public ::testing::TestWithParam<DispositionCase> {};

TEST_P(Disposition, OpensCreatesOrTruncatesAsAsked) {
    const DispositionCase &c = GetParam();
    TempDir dir;
    if (c.fileExists)
        dir.write("f.bin", "old");
    // A value that no row expects: rows with ERROR_SUCCESS pass only if a successful open resets
    // the last error instead of leaving it alone.
    SetLastError(12345);
    // Write access is asked for in each row because TRUNCATE_EXISTING is refused without it.
    HandleGuard g{open(dir.wide("f.bin"), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, c.disposition)};
    EXPECT_EQ(g.h != INVALID_HANDLE_VALUE, c.opens);
    EXPECT_EQ(GetLastError(), c.lastError);
    if (c.content) {
        ASSERT_TRUE(dir.exists("f.bin"));
        EXPECT_EQ(dir.read("f.bin"), c.content);
    } else {
        EXPECT_FALSE(dir.exists("f.bin"));
    }
}

// Each of the five dispositions meets an absent and a present file. CREATE_ALWAYS and OPEN_ALWAYS
// succeed on a present file and still set ERROR_ALREADY_EXISTS, which is how a caller learns that
// the file was there. Zero and Six lie just outside the valid values 1 to 5 and must leave the
// file alone.
INSTANTIATE_TEST_SUITE_P(
    Files, Disposition,
    ::testing::Values(DispositionCase{"CreateNewAbsent", CREATE_NEW, false, true, ERROR_SUCCESS, ""},
                      DispositionCase{"CreateNewPresent", CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
                      DispositionCase{"CreateAlwaysAbsent", CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
                      DispositionCase{"CreateAlwaysPresent", CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
                      DispositionCase{"OpenExistingAbsent", OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
                      DispositionCase{"OpenExistingPresent", OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
                      DispositionCase{"OpenAlwaysAbsent", OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
                      DispositionCase{"OpenAlwaysPresent", OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
                      DispositionCase{"TruncateExistingAbsent", TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND,
                                      nullptr},
                      DispositionCase{"TruncateExistingPresent", TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
                      DispositionCase{"Zero", 0, true, false, ERROR_INVALID_PARAMETER, "old"},
                      DispositionCase{"Six", 6, true, false, ERROR_INVALID_PARAMETER, "old"}),
    qor::win32::test::CaseName());

TEST(Files, CreatedFilesAreOwnerOnlyAndWrittenBytesArriveWithOpenAlwaysAtTheStart) {
    TempDir dir;
    HandleGuard g{open(dir.wide("n.txt"), GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS)};
    ASSERT_NE(g.h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(g.h, "hello", 5, &n, nullptr));
    EXPECT_EQ(n, 5u);
    struct stat st;
    ASSERT_EQ(::stat(dir.at("n.txt").c_str(), &st), 0);
    // Compared exactly, so the mode must be asked for at creation: a file made with 0666 under the
    // common umask 022 would end up as 0644 and fail here.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The handle is still open, so the bytes must have reached the file without a flush or a
    // close.
    EXPECT_EQ(dir.read("n.txt"), "hello");
}

TEST(Files, MissingFolderIsPathNotFoundAndFolderItselfCannotBeOpened) {
    TempDir dir;
    dir.mkdir("sub");
    // A folder that is not there gives a different code from a file that is not there, which is
    // ERROR_FILE_NOT_FOUND in the disposition rows.
    EXPECT_EQ(open(dir.wide("nope/f"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // A creating disposition makes the file only, not the folders above it.
    EXPECT_EQ(open(dir.wide("nope/f"), GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(open(dir.wide("sub"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // An existing folder is refused even where the disposition could create, so it is neither
    // opened nor taken for a free name.
    EXPECT_EQ(open(dir.wide("sub"), GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(Files, PathsIgnoreCaseAndAcceptEitherSeparator) {
    TempDir dir;
    dir.mkdir("Data/Levels");
    dir.write("Data/Levels/One.BIN", "level");
    for (const char *spelling : {"Data/Levels/One.BIN", "data\\levels\\one.bin", "DATA/levels\\ONE.bin"}) {
        SCOPED_TRACE(spelling);
        HandleGuard g{open(TempDir::widen(dir.at(spelling)), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING)};
        ASSERT_NE(g.h, INVALID_HANDLE_VALUE);
        EXPECT_EQ(readAll(g.h), "level");
    }
    // Creating through another spelling reaches the file that is there instead of making a second one.
    HandleGuard w{open(dir.wide("data/LEVELS/one.bin"), GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS)};
    ASSERT_NE(w.h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // CREATE_ALWAYS emptied the file under its existing name, which proves that the other spelling
    // reached it.
    EXPECT_EQ(dir.read("Data/Levels/One.BIN"), "");
    // No second folder in the new spelling was made. This relies on exists() telling Data from
    // data.
    EXPECT_FALSE(dir.exists("data"));
}

TEST(Files, InvalidNamesAndArgumentsAreRefused) {
    TempDir dir;
    struct Case {
        std::u16string path;
        DWORD error;
    } cases[] = {
        {u"", ERROR_PATH_NOT_FOUND},
        {dir.wide("a*b"), ERROR_INVALID_NAME},
        {dir.wide("a?b"), ERROR_INVALID_NAME},
        {dir.wide("a|b"), ERROR_INVALID_NAME},
        {dir.wide("x") + u"\xD800" + u"y", ERROR_INVALID_NAME}, // unpaired surrogate
    };
    // The characters *, ? and | are legal in file names on a POSIX host, so the refusal has to
    // come from the name check of these calls and not from the system. Write access with
    // CREATE_ALWAYS would create the file if the check let the name through.
    for (const Case &c : cases) {
        EXPECT_EQ(open(c.path, GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // Tested apart from the table because a u16string in a row cannot stand for a null pointer.
    EXPECT_EQ(CreateFile2(nullptr, GENERIC_READ, 0, OPEN_EXISTING, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // TRUNCATE_EXISTING needs write access.
    dir.write("t", "keep");
    EXPECT_EQ(open(dir.wide("t"), GENERIC_READ, 0, TRUNCATE_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(dir.read("t"), "keep");
}

TEST(Files, ExtendedParametersMustGiveTheirSize) {
    TempDir dir;
    dir.write("t", "abc");
    CREATEFILE2_EXTENDED_PARAMETERS params{};
    params.dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
    // The two calls below differ in dwSize alone, so nothing else can explain why the first is
    // refused and the second opens.
    params.dwSize = 24;
    std::u16string path = dir.wide("t");
    EXPECT_EQ(CreateFile2(path.c_str(), GENERIC_READ, 0, OPEN_EXISTING, &params), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    params.dwSize = sizeof params;
    HandleGuard g{CreateFile2(path.c_str(), GENERIC_READ, 0, OPEN_EXISTING, &params)};
    EXPECT_NE(g.h, INVALID_HANDLE_VALUE);
}

TEST(Files, SystemFailuresReachTheCallerAsPlatformCodes) {
    TempDir dir;
    dir.write("f", "x");
    // The links point at each other, so following either one never reaches a file and the host
    // gives up with an error of its own.
    ASSERT_EQ(::symlink("loop2", dir.at("loop1").c_str()), 0);
    ASSERT_EQ(::symlink("loop1", dir.at("loop2").c_str()), 0);
    struct Case {
        std::string path;
        DWORD error;
    } cases[] = {
        {std::string(300, 'n'), ERROR_FILENAME_EXCED_RANGE},
        {"loop1", ERROR_CANT_RESOLVE_FILENAME},
        {"f/inner", ERROR_PATH_NOT_FOUND},
    };
    // 300 characters exceed the 255-byte limit on one name in common Linux file systems. In
    // f/inner a plain file stands where a folder is needed, and this is reported like a folder
    // that is not there.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(open(dir.wide(c.path), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // Root is not held back by permission bits, so the open would succeed there and the check
    // would fail.
    if (::geteuid() != 0) {
        ::chmod(dir.at("f").c_str(), 0);
        EXPECT_EQ(open(dir.wide("f"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
}

// ---- transfers and positions ---------------------------------------------------------------------------

TEST(Files, AccessIsCheckedPerHandle) {
    TempDir dir;
    dir.write("f", "data");
    char buf[4];
    // Starts at a value no transfer here can give, so the check for 0 below proves that the
    // refused write cleared the count.
    DWORD n = 99;
    {
        HandleGuard r{open(dir.wide("f"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING)};
        EXPECT_FALSE(WriteFile(r.h, "x", 1, &n, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        EXPECT_EQ(n, 0u);
        EXPECT_FALSE(FlushFileBuffers(r.h));
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        EXPECT_FALSE(SetEndOfFile(r.h));
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
    {
        // The read handle above shares only reading, so its block has to end before this write
        // open can succeed.
        HandleGuard w{open(dir.wide("f"), GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING)};
        EXPECT_FALSE(ReadFile(w.h, buf, sizeof buf, &n, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        // Flushing goes by write access: it works on this handle and was refused on the read-only
        // one.
        EXPECT_TRUE(FlushFileBuffers(w.h));
    }
    {
        // No data access: the handle can still give the size.
        HandleGuard q{open(dir.wide("f"), 0, FILE_SHARE_READ, OPEN_EXISTING)};
        // Zero access still has to give a real handle; otherwise the refused read below would
        // prove nothing about access.
        ASSERT_NE(q.h, INVALID_HANDLE_VALUE);
        LARGE_INTEGER size{};
        ASSERT_TRUE(GetFileSizeEx(q.h, &size));
        EXPECT_EQ(size.QuadPart, 4);
        EXPECT_FALSE(ReadFile(q.h, buf, sizeof buf, &n, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
    // Opening for writing with OPEN_EXISTING must not truncate, and none of the refused calls may
    // have changed the file.
    EXPECT_EQ(dir.read("f"), "data");
}

TEST(Files, ReadAtTheEndSucceedsWithNothing) {
    TempDir dir;
    dir.write("f", "abc");
    HandleGuard g{open(dir.wide("f"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING)};
    char buf[8];
    DWORD n = 0;
    ASSERT_TRUE(ReadFile(g.h, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "abc");
    // The end of a file is success with a count of 0, not an error; the loop in readAll depends on
    // this.
    ASSERT_TRUE(ReadFile(g.h, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(n, 0u);
}

struct SeekCase {
    const char *name;
    friend std::ostream &operator<<(std::ostream &os, const SeekCase &c) { return os << c.name; }
    LONGLONG distance;
    DWORD method;
    bool ok;
    LONGLONG position; // expected new position when ok
    DWORD error;
};

class Seek : public ::testing::TestWithParam<SeekCase> {};

TEST_P(Seek, MovesFromTheGivenOrigin) {
    const SeekCase &c = GetParam();
    TempDir dir;
    dir.write("f", "0123456789");
    HandleGuard g{open(dir.wide("f"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING)};
    LARGE_INTEGER start{};
    // Starting at 4 keeps the origins apart: a distance of 3 gives 3 from the beginning but 7 from
    // the current position.
    start.QuadPart = 4;
    ASSERT_TRUE(SetFilePointerEx(g.h, start, nullptr, FILE_BEGIN));
    LARGE_INTEGER d{};
    d.QuadPart = c.distance;
    LARGE_INTEGER pos{};
    // No valid position is negative, so a failed seek that still wrote to the output would be
    // noticed below.
    pos.QuadPart = -7;
    EXPECT_EQ(SetFilePointerEx(g.h, d, &pos, c.method) != FALSE, c.ok);
    if (c.ok) {
        EXPECT_EQ(pos.QuadPart, c.position);
        // Reads one byte to show that the handle really moved and did not just report a position.
        // The file holds its own offsets as digits, so position 7 must give the character 7;
        // position 15 lies past the 10 bytes and must give nothing.
        char ch = 0;
        DWORD n = 0;
        ASSERT_TRUE(ReadFile(g.h, &ch, 1, &n, nullptr));
        if (c.position < 10)
            EXPECT_EQ(ch, '0' + c.position);
        else
            EXPECT_EQ(n, 0u);
    } else {
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(pos.QuadPart, -7); // untouched
    }
}

// The file has 10 bytes and the position starts at 4: Current gives 4 + 3 = 7, CurrentBack 4 - 4 =
// 0, End 10 - 1 = 9 and PastEnd 10 + 5 = 15, which is allowed. BeforeStart would give 4 - 5 = -1
// and is refused. BadMethod uses the first value after FILE_END.
INSTANTIATE_TEST_SUITE_P(Files, Seek,
                         ::testing::Values(SeekCase{"Begin", 2, FILE_BEGIN, true, 2, 0},
                                           SeekCase{"Current", 3, FILE_CURRENT, true, 7, 0},
                                           SeekCase{"CurrentBack", -4, FILE_CURRENT, true, 0, 0},
                                           SeekCase{"End", -1, FILE_END, true, 9, 0},
                                           SeekCase{"PastEnd", 5, FILE_END, true, 15, 0},
                                           SeekCase{"BeforeStart", -5, FILE_CURRENT, false, 0, ERROR_NEGATIVE_SEEK},
                                           SeekCase{"NegativeBegin", -1, FILE_BEGIN, false, 0, ERROR_NEGATIVE_SEEK},
                                           SeekCase{"BadMethod", 0, 3, false, 0, ERROR_INVALID_PARAMETER}),
                         qor::win32::test::CaseName());

TEST(Files, SetEndOfFileCutsOrExtendsAtThePosition) {
    TempDir dir;
    dir.write("f", "0123456789");
    HandleGuard g{open(dir.wide("f"), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING)};
    LARGE_INTEGER d{};
    d.QuadPart = 4;
    // SetEndOfFile takes no length and cuts at the handle's position, so the seek has to come
    // first.
    ASSERT_TRUE(SetFilePointerEx(g.h, d, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(g.h));
    EXPECT_EQ(dir.read("f"), "0123");
    // The file is now 4 bytes long, so ending it at 6 adds two bytes, which must read as zero.
    d.QuadPart = 6;
    ASSERT_TRUE(SetFilePointerEx(g.h, d, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(g.h));
    LARGE_INTEGER size{};
    ASSERT_TRUE(GetFileSizeEx(g.h, &size));
    EXPECT_EQ(size.QuadPart, 6);
    // The length 6 is given explicitly because a string built from the literal alone would stop at
    // the first zero byte.
    EXPECT_EQ(dir.read("f"), std::string("0123\0\0", 6));
}

TEST(Files, ClosedAndForgedHandlesAreRefused) {
    TempDir dir;
    dir.write("f", "x");
    // Held without a guard, since the test closes the handle itself and a guard would close it
    // again at the end.
    HANDLE h = open(dir.wide("f"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(CloseHandle(h));
    char c;
    DWORD n;
    LARGE_INTEGER size;
    // A handle already closed, the invalid value, null, and the address of a local variable that
    // was never given out as a handle. The last points to readable memory, so it has to be refused
    // as unknown and not merely because it cannot be read.
    for (HANDLE bad : {h, INVALID_HANDLE_VALUE, static_cast<HANDLE>(nullptr), static_cast<HANDLE>(&c)}) {
        EXPECT_FALSE(ReadFile(bad, &c, 1, &n, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(GetFileSizeEx(bad, &size));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        // A zero distance from the beginning is a valid seek, so only the handle can be at fault.
        EXPECT_FALSE(SetFilePointerEx(bad, LARGE_INTEGER{}, nullptr, FILE_BEGIN));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    // A second close must report failure and not succeed quietly.
    EXPECT_FALSE(CloseHandle(h));
}

// ---- path operations -----------------------------------------------------------------------------------

struct PathOpCase {
    const char *name;
    friend std::ostream &operator<<(std::ostream &os, const PathOpCase &c) { return os << c.name; }
    // A plain function pointer; the lambdas in the table convert to it because they capture
    // nothing, so a row gets at its tree only through the argument.
    BOOL (*op)(const TempDir &);
    bool ok;
    // Compared only when ok is false; rows that succeed leave it 0.
    DWORD error;
};

// The tree every path-operation case starts from.
void makeTree(const TempDir &d) {
    // Also makes full itself, which has no call of its own. With a folder and a file inside, full
    // serves as the folder that cannot be removed.
    d.mkdir("full/inner");
    d.mkdir("empty");
    d.write("full/file.txt", "content");
    d.write("top.txt", "top");
}

// The wide string is a temporary that lives until the whole expression ends, so its pointer stays
// valid during the call but not after it.
BOOL call(BOOL (*fn)(LPCWSTR), const TempDir &d, const char *rel) { return fn(d.wide(rel).c_str()); }

class PathOp : public ::testing::TestWithParam<PathOpCase> {};

TEST_P(PathOp, GivesThePlatformsResultAndError) {
    const PathOpCase &c = GetParam();
    TempDir dir;
    makeTree(dir);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(c.op(dir) != FALSE, c.ok);
    if (!c.ok) {
        EXPECT_EQ(GetLastError(), c.error);
    }
}

// CreateDirectoryW takes a second argument and so does not fit the function pointer of call().
BOOL createDirectory(const TempDir &d, const char *rel) { return CreateDirectoryW(d.wide(rel).c_str(), nullptr); }

// If only the last name is absent the error is ERROR_FILE_NOT_FOUND, even when removing a folder;
// if a folder before it is absent, as in no/none, it is ERROR_PATH_NOT_FOUND. Each call also
// refuses the wrong kind of entry with its own code: ERROR_ACCESS_DENIED for deleting a folder as
// a file, ERROR_DIRECTORY for removing a file as a folder.
INSTANTIATE_TEST_SUITE_P(
    Files, PathOp,
    ::testing::Values(
        PathOpCase{"DeleteFile", [](const TempDir &d) { return call(DeleteFileW, d, "top.txt"); }, true, 0},
        PathOpCase{"DeleteMissing", [](const TempDir &d) { return call(DeleteFileW, d, "none.txt"); }, false,
                   ERROR_FILE_NOT_FOUND},
        PathOpCase{"DeleteInMissingFolder", [](const TempDir &d) { return call(DeleteFileW, d, "no/none.txt"); }, false,
                   ERROR_PATH_NOT_FOUND},
        PathOpCase{"DeleteFolder", [](const TempDir &d) { return call(DeleteFileW, d, "empty"); }, false,
                   ERROR_ACCESS_DENIED},
        PathOpCase{"MakeFolder", [](const TempDir &d) { return createDirectory(d, "new"); }, true, 0},
        PathOpCase{"MakeExisting", [](const TempDir &d) { return createDirectory(d, "empty"); }, false,
                   ERROR_ALREADY_EXISTS},
        PathOpCase{"MakeExistingOtherCase", [](const TempDir &d) { return createDirectory(d, "EMPTY"); }, false,
                   ERROR_ALREADY_EXISTS},
        PathOpCase{"MakeOverFile", [](const TempDir &d) { return createDirectory(d, "top.txt"); }, false,
                   ERROR_ALREADY_EXISTS},
        PathOpCase{"MakeWithoutParent", [](const TempDir &d) { return createDirectory(d, "a/b"); }, false,
                   ERROR_PATH_NOT_FOUND},
        PathOpCase{"RemoveEmpty", [](const TempDir &d) { return call(RemoveDirectoryW, d, "Empty"); }, true, 0},
        PathOpCase{"RemoveFull", [](const TempDir &d) { return call(RemoveDirectoryW, d, "full"); }, false,
                   ERROR_DIR_NOT_EMPTY},
        PathOpCase{"RemoveMissing", [](const TempDir &d) { return call(RemoveDirectoryW, d, "none"); }, false,
                   ERROR_FILE_NOT_FOUND},
        PathOpCase{"RemoveInMissing", [](const TempDir &d) { return call(RemoveDirectoryW, d, "no/none"); }, false,
                   ERROR_PATH_NOT_FOUND},
        PathOpCase{"RemoveFile", [](const TempDir &d) { return call(RemoveDirectoryW, d, "top.txt"); }, false,
                   ERROR_DIRECTORY}),
    qor::win32::test::CaseName());

TEST(Files, CreatedFoldersAreOwnerOnly) {
    TempDir dir;
    ASSERT_TRUE(CreateDirectoryW(dir.wide("d").c_str(), nullptr));
    struct stat st;
    ASSERT_EQ(::stat(dir.at("d").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // As with files, the exact mode matters: 0777 under a umask of 022 would give 0755 and fail.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Files, DeleteIgnoresCaseAndRefusesReadOnlyFiles) {
    TempDir dir;
    dir.write("Save.DAT", "x");
    ASSERT_TRUE(DeleteFileW(dir.wide("save.dat").c_str()));
    EXPECT_FALSE(dir.exists("Save.DAT"));
    dir.write("ro", "x");
    ::chmod(dir.at("ro").c_str(), 0400);
    // A POSIX host decides a deletion by the permissions of the folder, not of the file, and would
    // remove this one. The refusal therefore has to come from a check made before the host is
    // asked.
    EXPECT_FALSE(DeleteFileW(dir.wide("ro").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(dir.exists("ro"));
}

// ---- moves ---------------------------------------------------------------------------------------------

TEST(Files, MoveNeverReplacesWithoutBeingAsked) {
    TempDir dir;
    dir.write("a", "A");
    dir.write("b", "B");
    // B finds the existing b because names ignore case, so this counts as a move onto a file.
    // MOVEFILE_COPY_ALLOWED gives no leave to replace.
    EXPECT_FALSE(MoveFileExW(dir.wide("a").c_str(), dir.wide("B").c_str(), MOVEFILE_COPY_ALLOWED));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(dir.read("a"), "A");
    EXPECT_EQ(dir.read("b"), "B");
    ASSERT_TRUE(MoveFileExW(dir.wide("a").c_str(), dir.wide("B").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_FALSE(dir.exists("a"));
    // The replaced file keeps the spelling it had on disk, b, although the call asked for B.
    EXPECT_EQ(dir.read("b"), "A");
    EXPECT_FALSE(dir.exists("B"));
}

TEST(Files, MoveOntoAnotherLinkOfTheSameFileIsAMoveOntoAnExistingFile) {
    TempDir dir;
    dir.write("a", "A");
    ASSERT_EQ(::link(dir.at("a").c_str(), dir.at("b").c_str()), 0);
    // A POSIX rename between two links of one file does nothing and reports success. Passed
    // straight on, it would claim a move while both names stayed, so the target has to be found to
    // exist first.
    EXPECT_FALSE(MoveFileExW(dir.wide("a").c_str(), dir.wide("b").c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(dir.exists("a"));
}

TEST(Files, MoveCarriesFilesAndFoldersAndCanChangeOnlyTheCase) {
    TempDir dir;
    dir.mkdir("d/sub");
    dir.write("d/sub/x", "X");
    dir.write("f", "F");
    ASSERT_TRUE(
        MoveFileExW(dir.wide("f").c_str(), dir.wide("d/g").c_str(), MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH));
    EXPECT_EQ(dir.read("d/g"), "F");
    // The source is spelled D but is d on disk; the folder moves with all it holds, including the
    // g moved in just before.
    ASSERT_TRUE(MoveFileExW(dir.wide("D").c_str(), dir.wide("e").c_str(), MOVEFILE_COPY_ALLOWED));
    EXPECT_EQ(dir.read("e/sub/x"), "X");
    // Looked up without regard to case, the target e/G is the source itself. It must not count as
    // an existing file in the way, or a change of case alone could never be made.
    ASSERT_TRUE(MoveFileExW(dir.wide("e/g").c_str(), dir.wide("e/G").c_str(), 0));
    EXPECT_TRUE(dir.exists("e/G"));
    EXPECT_FALSE(dir.exists("e/g"));
}

TEST(Files, MoveReportsWhatIsMissing) {
    TempDir dir;
    dir.write("f", "F");
    EXPECT_FALSE(MoveFileExW(dir.wide("none").c_str(), dir.wide("x").c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(MoveFileExW(dir.wide("f").c_str(), dir.wide("no/x").c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // Source and target folder are both fine here, so the flag alone causes the refusal, and f
    // must still be in place afterwards.
    EXPECT_FALSE(MoveFileExW(dir.wide("f").c_str(), dir.wide("x").c_str(), 0x4));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(dir.read("f"), "F");
}

TEST(Files, MoveBetweenFileSystemsCopiesOnlyWhenAllowed) {
    TempDir dir;
    const char *other = "/dev/shm";
    struct stat a, b;
    // The test means something only if the two places are on different devices; where they are
    // not, or one cannot be examined, it is skipped.
    if (::stat(other, &b) != 0 || ::stat(dir.path().c_str(), &a) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system next to the temporary folder";
    // The process id keeps test runs going on at the same time from using the same target outside
    // the temporary folder.
    std::string target = std::string(other) + "/qor_win32_move_" + std::to_string(::getpid());
    std::u16string wideTarget = TempDir::widen(target);
    dir.write("f", "payload");
    // A time long past, so that a copy which simply took the current time would be caught by the
    // check of the write time below.
    struct timespec times[2] = {{946684800, 0}, {946684800, 0}};
    ::utimensat(AT_FDCWD, dir.at("f").c_str(), times, 0);

    // A host rename cannot cross devices, and without leave to copy the move must fail and keep
    // the source.
    EXPECT_FALSE(MoveFileExW(dir.wide("f").c_str(), wideTarget.c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SAME_DEVICE);
    EXPECT_TRUE(dir.exists("f"));
    ASSERT_TRUE(MoveFileExW(dir.wide("f").c_str(), wideTarget.c_str(), MOVEFILE_COPY_ALLOWED));
    // A move made by copying has to end by removing the source.
    EXPECT_FALSE(dir.exists("f"));
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The length of payload, so the whole content was copied.
    EXPECT_EQ(st.st_size, 7);
    EXPECT_EQ(st.st_mtim.tv_sec, 946684800);
    ::unlink(target.c_str());
}

// ---- attributes and space ------------------------------------------------------------------------------

ULONGLONG ticks(const FILETIME &ft) { return (ULONGLONG(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }

TEST(Files, AttributesGiveKindSizeAndWriteTime) {
    TempDir dir;
    dir.mkdir("sub");
    dir.write("f", "12345");
    // 1 January 2000 00:00:00.5 UTC.
    struct timespec times[2] = {{946684800, 500000000}, {946684800, 500000000}};
    // The half second proves that fractions survive. A FILETIME counts steps of 100 ns from 1601:
    // dividing by 10000 gives milliseconds, and taking off the 11644473600000 between 1601 and
    // 1970 must leave 946684800500.
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.at("f").c_str(), times, 0), 0);

    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(dir.wide("F").c_str(), GetFileExInfoStandard, &data));
    EXPECT_FALSE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(data.nFileSizeLow, 5u);
    EXPECT_EQ(data.nFileSizeHigh, 0u);
    // Milliseconds since 1970 as the native driver derives them from the write time.
    EXPECT_EQ(LONGLONG(ticks(data.ftLastWriteTime) / 10000) - 11644473600000LL, 946684800500LL);

    // The struct still holds the result for the plain file, where the folder flag was clear, so
    // the call has to fill it in anew.
    ASSERT_TRUE(GetFileAttributesExW(dir.wide("sub").c_str(), GetFileExInfoStandard, &data));
    EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);

    EXPECT_FALSE(GetFileAttributesExW(dir.wide("none").c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(GetFileAttributesExW(dir.wide("no/none").c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(Files, SizesAbove4GiBUseTheHighWord) {
    TempDir dir;
    dir.write("big", "");
    // 5 GiB + 3 is 5368709123, which splits into a high word of 1 and a low word of 1073741827; a
    // size cut to 32 bits would lose the high word. The cast comes before the shift because 5 <<
    // 30 does not fit in a 32-bit int.
    const off_t size = (off_t(5) << 30) + 3; // sparse
    if (::truncate(dir.at("big").c_str(), size) != 0)
        GTEST_SKIP() << "the file system takes no sparse 5 GiB file";
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(dir.wide("big").c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ((ULONGLONG(data.nFileSizeHigh) << 32) | data.nFileSizeLow, ULONGLONG(size));
    HandleGuard g{open(dir.wide("big"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING)};
    LARGE_INTEGER s{};
    ASSERT_TRUE(GetFileSizeEx(g.h, &s));
    EXPECT_EQ(s.QuadPart, size);
}

TEST(Files, ReadOnlyFilesCarryTheAttribute) {
    TempDir dir;
    dir.write("ro", "x");
    ::chmod(dir.at("ro").c_str(), 0444);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(dir.wide("ro").c_str(), GetFileExInfoStandard, &data));
    // Compared for equality, so no other flag may be set beside it.
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_READONLY);
    ::chmod(dir.at("ro").c_str(), 0644);
    ASSERT_TRUE(GetFileAttributesExW(dir.wide("ro").c_str(), GetFileExInfoStandard, &data));
    // FILE_ATTRIBUTE_NORMAL stands alone, for a file with no other attribute; giving the owner
    // write permission back is enough to get there.
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
}

TEST(Files, ReadOnlyFilesOpenOnlyForReading) {
    TempDir dir;
    dir.write("ro", "keep");
    ::chmod(dir.at("ro").c_str(), 0444);
    // CREATE_NEW is left out because it fails on an existing file whatever its mode.
    for (DWORD disposition : {OPEN_EXISTING, CREATE_ALWAYS, OPEN_ALWAYS, TRUNCATE_EXISTING}) {
        // Unlike the check with mode 0 further up, this one makes no exception for root, so the
        // refusal must hold even where the host would allow the open.
        EXPECT_EQ(open(dir.wide("ro"), GENERIC_WRITE, FILE_SHARE_READ, disposition), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
    // Two of the dispositions would have emptied the file, so the refusal has to come before any
    // truncation.
    EXPECT_EQ(dir.read("ro"), "keep");
    HandleGuard r{open(dir.wide("ro"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING)};
    EXPECT_NE(r.h, INVALID_HANDLE_VALUE);
}

TEST(Files, DiskSpaceIsThatOfTheFoldersVolume) {
    TempDir dir;
    ULARGE_INTEGER available{}, total{}, free{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(dir.wide("").c_str(), &available, &total, &free));
    struct statvfs vfs;
    ASSERT_EQ(::statvfs(dir.path().c_str(), &vfs), 0);
    // statvfs counts blocks in units of f_frsize. Only the total is compared exactly, since other
    // programs can change the free space between the two calls; the rest is checked by order
    // alone.
    EXPECT_EQ(total.QuadPart, ULONGLONG(vfs.f_blocks) * vfs.f_frsize);
    EXPECT_GT(total.QuadPart, 0u);
    EXPECT_LE(available.QuadPart, free.QuadPart);
    EXPECT_LE(free.QuadPart, total.QuadPart);
    // Each of the three outputs may be null, even all at once.
    EXPECT_TRUE(GetDiskFreeSpaceExW(dir.wide("").c_str(), nullptr, nullptr, nullptr));
    EXPECT_FALSE(GetDiskFreeSpaceExW(dir.wide("no/such").c_str(), &available, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

} // namespace

namespace {

using qor::win32::FileCall;

// Each call made to fail once by the host, then working again: the error paths of the callers need this
// where permissions cannot provoke a failure.
TEST(FilesHost, InjectedFailuresHitOnlyTheirCallAndRunOut) {
    TempDir dir;
    dir.write("f", "data");
    dir.mkdir("d");
    std::u16string f = dir.wide("f"), d = dir.wide("d"), n = dir.wide("n");
    // One handle with both kinds of access serves all the rows that need a handle.
    HANDLE h = CreateFile2(f.c_str(), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char buf[4];
    DWORD count = 0;
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    LARGE_INTEGER zero{};
    LARGE_INTEGER size{};
    ULARGE_INTEGER space{};
    // The lambdas capture by reference, so the rows share the handle, the buffers and the paths.
    // The order of the last two matters: the folder n made by the CreateDirectory row is what the
    // RemoveDirectory row removes, and n must be gone again for the CreateFile2 check further
    // down.
    struct Case {
        FileCall call;
        std::function<bool()> run; // true on success
    } cases[] = {
        {FileCall::ReadFile, [&] { return ReadFile(h, buf, 1, &count, nullptr) != FALSE; }},
        {FileCall::WriteFile, [&] { return WriteFile(h, "x", 1, &count, nullptr) != FALSE; }},
        {FileCall::SetFilePointerEx, [&] { return SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) != FALSE; }},
        {FileCall::GetFileSizeEx, [&] { return GetFileSizeEx(h, &size) != FALSE; }},
        {FileCall::FlushFileBuffers, [&] { return FlushFileBuffers(h) != FALSE; }},
        {FileCall::SetEndOfFile, [&] { return SetEndOfFile(h) != FALSE; }},
        {FileCall::GetFileAttributesEx,
         [&] { return GetFileAttributesExW(f.c_str(), GetFileExInfoStandard, &attributes) != FALSE; }},
        {FileCall::GetDiskFreeSpaceEx,
         [&] { return GetDiskFreeSpaceExW(d.c_str(), &space, nullptr, nullptr) != FALSE; }},
        {FileCall::CreateDirectory, [&] { return CreateDirectoryW(n.c_str(), nullptr) != FALSE; }},
        {FileCall::RemoveDirectory, [&] { return RemoveDirectoryW(n.c_str()) != FALSE; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.call));
        // One failure is armed, so the first run fails with the given code and the second goes
        // through. The failing call must also do nothing: had CreateDirectory made the folder
        // before failing, the second run would find it there and fail too.
        qor::win32::hostFailFileCalls(c.call, ERROR_IO_DEVICE, 1);
        EXPECT_FALSE(c.run());
        EXPECT_EQ(GetLastError(), ERROR_IO_DEVICE);
        EXPECT_TRUE(c.run());
    }
    // The handle shares nothing, so it has to be closed before the file can be deleted at the end.
    EXPECT_TRUE(CloseHandle(h));

    qor::win32::hostFailFileCalls(FileCall::CreateFile2, ERROR_DISK_FULL, 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(CreateFile2(n.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS, nullptr), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    }
    // CREATE_ALWAYS would have created the file, so its absence shows that the failing calls
    // stopped before touching the disk.
    EXPECT_FALSE(dir.exists("n"));
    // Five failures are armed and then dropped unused; the delete below must work at the first
    // try, which it could not if any were left.
    qor::win32::hostFailFileCalls(FileCall::DeleteFile, ERROR_ACCESS_DENIED, 5);
    qor::win32::hostClearFileFailures();
    EXPECT_TRUE(DeleteFileW(f.c_str()));
}

} // namespace
