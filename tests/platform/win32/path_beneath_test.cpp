// Lookups confined to a folder: one table of paths, run with the kernel's confined lookup and with the walk
// that stands in for it, so that both name the same file or fail with the same error.
#include "platform/win32/path_beneath.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>

#include "platform/win32/files_host.h"
#include "tests/platform/win32/win32_test_dir.h"

namespace {

using namespace qor::win32;
using qor::win32::test::TempDir;

enum class Lookup { Kernel, Walk };

struct BeneathCase {
    const char *name;
    const char *path;
    int flags;
    // The entry beneath the folder that the descriptor names ("" for the folder itself), or null when the
    // lookup fails with `error`.
    const char *names;
    int error;
};

// folder/: f, d/g, links: d/back -> ../f, chain -> d/back, dl -> d, dd -> d/../d, up -> .., out -> ../beside,
// abs -> <folder>/f, loop -> loop, dangling -> nothere. beside/ lies next to the folder.
const BeneathCase kCases[] = {
    {"File", "f", O_RDONLY, "f", 0},
    {"Nested", "d/g", O_RDONLY, "d/g", 0},
    {"DotDotInside", "d/../f", O_RDONLY, "f", 0},
    {"Folder", "", O_RDONLY | O_DIRECTORY, "", 0},
    {"TrailingSlash", "d/", O_RDONLY, "d", 0},
    {"InwardLink", "d/back", O_RDONLY, "f", 0},
    {"LinkToLink", "chain", O_RDONLY, "f", 0},
    {"FolderLink", "dl/g", O_RDONLY, "d/g", 0},
    {"FolderLinkWithDotDot", "dd/g", O_RDONLY, "d/g", 0},
    {"LinkItself", "d/back", O_PATH | O_NOFOLLOW, "d/back", 0},
    {"DotDotAbove", "../beside", O_RDONLY, nullptr, EXDEV},
    {"DotDotAboveInside", "d/../../beside", O_RDONLY, nullptr, EXDEV},
    {"Absolute", "/", O_RDONLY, nullptr, EXDEV},
    {"LinkToParent", "up/beside", O_RDONLY, nullptr, EXDEV},
    {"OutwardLink", "out", O_RDONLY, nullptr, EXDEV},
    {"OutwardLinkInside", "out/x", O_RDONLY, nullptr, EXDEV},
    {"AbsoluteLink", "abs", O_RDONLY, nullptr, EXDEV},
    {"LinkLoop", "loop", O_RDONLY, nullptr, ELOOP},
    {"Dangling", "dangling", O_RDONLY, nullptr, ENOENT},
    {"CreateOnDangling", "dangling", O_WRONLY | O_CREAT | O_EXCL, nullptr, EEXIST},
    {"CreateThroughOutwardLink", "out/new", O_WRONLY | O_CREAT | O_EXCL, nullptr, EXDEV},
    {"NoFollowOnLink", "dl", O_RDONLY | O_NOFOLLOW, nullptr, ELOOP},
    {"FileAsFolder", "f/x", O_RDONLY, nullptr, ENOTDIR},
    {"FileWithSlash", "f/", O_RDONLY, nullptr, ENOTDIR},
    {"LinkToFileAsFolder", "d/back/", O_RDONLY, nullptr, ENOTDIR},
    {"MissingFolder", "missing/x", O_RDONLY, nullptr, ENOENT},
};

// The folder and its links, looked up one way.
class BeneathFolder : public ::testing::Test {
protected:
    void make(Lookup lookup) {
        if (lookup == Lookup::Kernel && !beneathUsesOpenat2())
            GTEST_SKIP() << "this kernel has no confined lookup; the walk rows cover it";
        hostForceBeneathWalk(lookup == Lookup::Walk);
        ASSERT_EQ(beneathUsesOpenat2(), lookup == Lookup::Kernel);
        dir_.mkdir("folder/d");
        dir_.mkdir("beside");
        dir_.write("folder/f", "f");
        dir_.write("folder/d/g", "g");
        dir_.write("beside/x", "x");
        link("../f", "folder/d/back");
        link("d/back", "folder/chain");
        link("d", "folder/dl");
        link("d/../d", "folder/dd");
        link("..", "folder/up");
        link("../beside", "folder/out");
        link(dir_.at("folder/f"), "folder/abs");
        link("loop", "folder/loop");
        link("nothere", "folder/dangling");
        folder_ = ::open(dir_.at("folder").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder_, 0);
    }
    void TearDown() override {
        if (folder_ >= 0)
            ::close(folder_);
        hostForceBeneathWalk(false);
    }
    void link(const std::string &target, const std::string &at) {
        ASSERT_EQ(::symlink(target.c_str(), dir_.at(at).c_str()), 0);
    }

    TempDir dir_;
    int folder_ = -1;
};

class PathBeneath : public BeneathFolder, public ::testing::WithParamInterface<std::tuple<Lookup, BeneathCase>> {
protected:
    void SetUp() override { make(std::get<0>(GetParam())); }
};

class BeneathLookups : public BeneathFolder, public ::testing::WithParamInterface<Lookup> {
protected:
    void SetUp() override { make(GetParam()); }
};

TEST_P(PathBeneath, NamesTheEntryOrFails) {
    const BeneathCase &c = std::get<1>(GetParam());
    errno = 0;
    int fd = openBeneath(folder_, c.path, c.flags, 0600);
    const int error = errno;
    if (c.names == nullptr) {
        EXPECT_EQ(fd, -1) << c.path;
        EXPECT_EQ(error, c.error) << c.path << ": " << std::strerror(error);
    } else {
        ASSERT_GE(fd, 0) << c.path << ": " << std::strerror(error);
        struct stat got, want;
        ASSERT_EQ(::fstat(fd, &got), 0);
        ASSERT_EQ(::lstat(dir_.at(std::string("folder/") + c.names).c_str(), &want), 0);
        EXPECT_EQ(got.st_ino, want.st_ino) << c.path;
        EXPECT_EQ(got.st_dev, want.st_dev) << c.path;
        ::close(fd);
    }
    // Nothing was made anywhere: the refused creations made no file at a link's target.
    EXPECT_FALSE(dir_.exists("folder/nothere"));
    EXPECT_FALSE(dir_.exists("beside/new"));
}

TEST_P(BeneathLookups, CreatesOnlyWhereItLooks) {
    int fd = openBeneath(folder_, "dl/made", O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ::close(fd);
    EXPECT_TRUE(dir_.exists("folder/d/made"));
    // A creation that does not say O_EXCL could follow a last link anywhere: it is refused.
    errno = 0;
    EXPECT_EQ(openBeneath(folder_, "fresh", O_WRONLY | O_CREAT, 0600), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(dir_.exists("folder/fresh"));
}

TEST_P(BeneathLookups, CaseIsFoldedOnlyBeneathTheFolder) {
    EXPECT_EQ(resolveBeneathIgnoringCase(folder_, "D/G"), "d/g");
    EXPECT_EQ(resolveBeneathIgnoringCase(folder_, "DL/G"), "dl/g");
    EXPECT_EQ(resolveBeneathIgnoringCase(folder_, "D/NEW"), "d/NEW");
    // beside/ holds x, but it lies outside: its entries are never read, so the name is kept as given.
    EXPECT_EQ(resolveBeneathIgnoringCase(folder_, "OUT/X"), "out/X");
    EXPECT_EQ(resolveBeneathIgnoringCase(folder_, "d/../F"), "d/../f");
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<Lookup, BeneathCase>> &info) {
    return std::string(std::get<0>(info.param) == Lookup::Kernel ? "Kernel_" : "Walk_") + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Paths, PathBeneath,
                         ::testing::Combine(::testing::Values(Lookup::Kernel, Lookup::Walk),
                                            ::testing::ValuesIn(kCases)),
                         caseName);
INSTANTIATE_TEST_SUITE_P(Kinds, BeneathLookups, ::testing::Values(Lookup::Kernel, Lookup::Walk),
                         [](const ::testing::TestParamInfo<Lookup> &info) {
                             return std::string(info.param == Lookup::Kernel ? "Kernel" : "Walk");
                         });

} // namespace
