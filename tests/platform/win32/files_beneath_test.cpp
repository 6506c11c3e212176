// The file calls confined to a folder: each refuses a path whose lookup leaves the folder through a link with
// ERROR_BAD_PATHNAME and touches nothing outside, and works through a link that stays inside, with the
// kernel's confined lookup and with the walk.
#include "platform/win32/files_beneath.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>

#include "platform/win32/files_host.h"
#include "platform/win32/path_beneath.h"
#include "tests/platform/win32/win32_test_dir.h"

namespace {

using namespace qor::win32;
using qor::win32::test::TempDir;

// How a path is looked up beneath the folder: by the kernel's openat2, or by the walk that
// hostForceBeneathWalk forces.
enum class Lookup { Kernel, Walk };

// One call on the folder and a path beneath it (with backslashes, as the runtime passes them); TRUE when it
// succeeded.
using Call = std::function<BOOL(LPCWSTR folder, LPCWSTR path)>;

LPCWSTR w(const std::u16string &s) { return s.c_str(); }

// Turns an open into a yes or no and gives the handle back. A failed open stops at the first test,
// so CloseHandle is not called and the last error stays that of the open.
BOOL closed(HANDLE h) { return h != INVALID_HANDLE_VALUE && CloseHandle(h); }

struct CallCase {
    const char *name;
    Call call;
    const char *outward; // through out -> ../beside
    const char *inward;  // through in -> inner
    const char *made;    // what the inward call leaves below the folder (null: checks nothing more)
    // False for Delete and RemoveFolder, whose success shows in the entry being gone; not looked
    // at when made is null.
    bool madeExists;
};

const CallCase kCalls[] = {
    {"Read",
     [](LPCWSTR f, LPCWSTR p) {
         return closed(CreateFile2Beneath(f, p, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, nullptr));
     },
     "out\\x", "in\\x", "inner/x", true},
    {"Create",
     [](LPCWSTR f, LPCWSTR p) { return closed(CreateFile2Beneath(f, p, GENERIC_WRITE, 0, CREATE_NEW, nullptr)); },
     "out\\new", "in\\new", "inner/new", true},
    {"Delete", [](LPCWSTR f, LPCWSTR p) { return DeleteFileBeneathW(f, p); }, "out\\x", "in\\x", "inner/x", false},
    {"MakeFolder", [](LPCWSTR f, LPCWSTR p) { return CreateDirectoryBeneathW(f, p, nullptr); }, "out\\made", "in\\made",
     "inner/made", true},
    {"RemoveFolder", [](LPCWSTR f, LPCWSTR p) { return RemoveDirectoryBeneathW(f, p); }, "out\\d", "in\\d", "inner/d",
     false},
    {"MoveFrom", [](LPCWSTR f, LPCWSTR p) { return MoveFileExBeneathW(f, p, u"moved", 0); }, "out\\x", "in\\x", "moved",
     true},
    {"MoveTo", [](LPCWSTR f, LPCWSTR p) { return MoveFileExBeneathW(f, u"top", p, 0); }, "out\\top", "in\\top",
     "inner/top", true},
    {"Attributes",
     [](LPCWSTR f, LPCWSTR p) {
         WIN32_FILE_ATTRIBUTE_DATA data{};
         return GetFileAttributesExBeneathW(f, p, GetFileExInfoStandard, &data);
     },
     "out\\x", "in\\x", nullptr, false},
    {"FreeSpace",
     [](LPCWSTR f, LPCWSTR p) {
         // Success alone is not enough: a call that returned TRUE without filling in the total
         // would still count as failed.
         ULARGE_INTEGER a{}, t{}, n{};
         return GetDiskFreeSpaceExBeneathW(f, p, &a, &t, &n) && t.QuadPart > 0;
     },
     "out", "in", nullptr, false},
    {"Find",
     [](LPCWSTR f, LPCWSTR p) {
         // The link comes before the wildcard, as in out\*, so the search has to pass through it
         // to list anything.
         std::u16string pattern = std::u16string(p) + u"\\*";
         WIN32_FIND_DATAW data;
         HANDLE h =
             FindFirstFileExBeneathW(f, w(pattern), FindExInfoStandard, &data, FindExSearchNameMatch, nullptr, 0);
         return h != INVALID_HANDLE_VALUE && FindClose(h);
     },
     "out", "in", nullptr, false},
};

// Runs each call under each lookup, on a tree with a folder to stay in and a sibling beside it
// that must not be reached.
class FilesBeneath : public ::testing::TestWithParam<std::tuple<Lookup, CallCase>> {
protected:
    void SetUp() override {
        // Skipping here keeps the test body from running; TearDown still runs.
        if (std::get<0>(GetParam()) == Lookup::Kernel && !beneathUsesOpenat2())
            GTEST_SKIP() << "this kernel has no confined lookup; the walk rows cover it";
        // The setting is not held in the fixture and would carry over into later tests, so it is
        // set for both kinds of row and TearDown turns it off.
        hostForceBeneathWalk(std::get<0>(GetParam()) == Lookup::Walk);
        // Both sides get the same entries, so a call that escaped through the link would find its
        // x or d there and succeed, rather than fail for want of a file.
        for (const char *side : {"folder/inner", "beside"}) {
            dir_.mkdir(side);
            dir_.mkdir(std::string(side) + "/d");
            dir_.write(std::string(side) + "/x", "x");
        }
        dir_.write("folder/top", "top");
        // Link targets are read from the folder holding the link: folder/out leads to beside, one
        // level up, and folder/in to folder/inner.
        ASSERT_EQ(::symlink("../beside", dir_.at("folder/out").c_str()), 0);
        ASSERT_EQ(::symlink("inner", dir_.at("folder/in").c_str()), 0);
        folder_ = TempDir::widen(dir_.at("folder"), true);
    }
    void TearDown() override { hostForceBeneathWalk(false); }

    TempDir dir_;
    std::u16string folder_;
};

TEST_P(FilesBeneath, AnOutwardLinkIsABadPath) {
    const CallCase &c = std::get<1>(GetParam());
    // Clears any code left by earlier calls, so the one checked below must come from this call.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(c.call(w(folder_), w(TempDir::widen(c.outward))));
    EXPECT_EQ(GetLastError(), ERROR_BAD_PATHNAME);
    // Each check matches a row that would leave its mark outside: x for Delete and MoveFrom, d for
    // RemoveFolder, new for Create, made for MakeFolder and top for MoveTo.
    EXPECT_EQ(dir_.read("beside/x"), "x");
    EXPECT_TRUE(dir_.exists("beside/d"));
    EXPECT_FALSE(dir_.exists("beside/new"));
    EXPECT_FALSE(dir_.exists("beside/made"));
    EXPECT_FALSE(dir_.exists("beside/top"));
    // MoveTo must not lose its source when the target is refused.
    EXPECT_EQ(dir_.read("folder/top"), "top");
}

TEST_P(FilesBeneath, AnInwardLinkWorks) {
    const CallCase &c = std::get<1>(GetParam());
    EXPECT_TRUE(c.call(w(folder_), w(TempDir::widen(c.inward)))) << GetLastError();
    if (c.made != nullptr) {
        EXPECT_EQ(dir_.exists(std::string("folder/") + c.made), c.madeExists) << c.made;
    }
    // The outside x has the same name as the inner one, so deleting or moving the wrong file would
    // show here.
    EXPECT_EQ(dir_.read("beside/x"), "x");
}

// Builds names such as Kernel_Read. Googletest accepts only letters, digits and underscores here,
// and the prefix keeps the two rows of one call apart.
std::string caseName(const ::testing::TestParamInfo<std::tuple<Lookup, CallCase>> &info) {
    return std::string(std::get<0>(info.param) == Lookup::Kernel ? "Kernel_" : "Walk_") + std::get<1>(info.param).name;
}

// Two lookups times ten calls give 20 rows, and each runs through both tests above.
INSTANTIATE_TEST_SUITE_P(Calls, FilesBeneath,
                         ::testing::Combine(::testing::Values(Lookup::Kernel, Lookup::Walk),
                                            ::testing::ValuesIn(kCalls)),
                         caseName);

} // namespace
