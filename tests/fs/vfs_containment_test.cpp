// Containment of native paths: every native path the mapping hands out lies below its drive's root, for
// paths with further "://" inside them and for roots so long that the joined path does not fit.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fs/file_path_entries.h"
#include "fs/vfs_drives.h"
#include "support/vfs_fixture.h"

namespace {

using vfs_test::readAll;
using vfs_test::VfsFixture;
namespace fsys = std::filesystem;

// The native path with its `.` and `..` parts folded lexically, as the system would walk it.
std::string folded(std::string native) {
    for (char &c : native) {
        if (c == '\\')
            c = '/';
    }
    return fsys::path(native).lexically_normal().string();
}

// True when `native` names `root` itself or something below it: the root is a whole-component prefix of
// the folded path (a string prefix would accept "<root>x" and, before folding, "<root>\..").
bool below(const std::string &native, const std::string &root) {
    std::string n = folded(native);
    std::string r = folded(root);
    while (n.size() > 1 && n.back() == '/')
        n.pop_back();
    while (r.size() > 1 && r.back() == '/')
        r.pop_back();
    return n == r || (n.size() > r.size() && n.compare(0, r.size(), r) == 0 && n[r.size()] == '/');
}

struct SchemeCase {
    const char *path;
    int32_t mode;
    const char *native; // below the local folder; null when the path is refused
};

class VfsSecondScheme : public VfsFixture, public ::testing::WithParamInterface<SchemeCase> {
protected:
    void SetUp() override {
        VfsFixture::SetUp();
        // The application makes a directory whose name ends in ':' and a decoy file for the resolution to
        // find; the package file beside the local folder is what an escape would reach.
        ASSERT_EQ(qorFileMakeDirectory("ram://ax:"), 0);
        writeFile(localPath("package/app.qbx"), "decoy");
        writeFile(pkgPath("app.qbx"), "package");
    }
};

TEST_P(VfsSecondScheme, NativePathIsThatOfTheResolvedText) {
    const SchemeCase &c = GetParam();
    char out[kMappedPathSize] = "";
    int rc = vfsGetNativePath(out, c.path, c.mode, sizeof out, kFileDevice);
    if (c.native == nullptr) {
        EXPECT_EQ(rc, 1) << c.path << " mapped to " << out;
        return;
    }
    ASSERT_EQ(rc, 0) << c.path;
    EXPECT_TRUE(below(out, local())) << c.path << " mapped to " << out;
    EXPECT_EQ(folded(out), folded(localPath(c.native).string())) << c.path;
    if (c.mode == kFileModeR) {
        char property[512] = "";
        ASSERT_NE(qorFileGetFileString(c.path, 9, property, sizeof property), nullptr) << c.path;
        EXPECT_EQ(std::string(property), std::string(out));
        int32_t h = qorFileOpen(c.path, "rb");
        ASSERT_NE(h, 0) << c.path;
        EXPECT_EQ(readAll(h), "decoy") << c.path;
        qorFileClose(h);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, VfsSecondScheme,
    ::testing::Values(SchemeCase{"ram:///ax://../../package/app.qbx/", kFileModeR, "package/app.qbx"},
                      SchemeCase{"ram:///ax://../../package/app.qbx", kFileModeR, "package/app.qbx"},
                      SchemeCase{"ram:///ax:\\\\..\\..\\package\\app.qbx", kFileModeR, "package/app.qbx"},
                      SchemeCase{"ram:///ax:///../../package/app.qbx", kFileModeR, "package/app.qbx"},
                      SchemeCase{"ram:///ax://../../package/app.qbx/", kFileModeW, "package/app.qbx"},
                      SchemeCase{"ram:///ax://../../package/new.qbx", kFileModeW, "package/new.qbx"},
                      SchemeCase{"ram:///ax://../../x", kFileModeW, "x"},
                      SchemeCase{"ram://ax://../../package/app.qbx", kFileModeR, nullptr},
                      SchemeCase{"ram://ax://../../x", kFileModeW, nullptr}));

TEST_F(VfsSecondScheme, SecondSchemeIsAnOrdinaryNamePart) {
    // The text after the drive's scheme is one drive-relative path: "ax:" is a directory like any other.
    writeFile(localPath("ax:/inner.txt"), "inside");
    char out[kMappedPathSize] = "";
    ASSERT_EQ(vfsGetNativePath(out, "ram://ax://inner.txt", kFileModeR, sizeof out, kFileDevice), 0);
    EXPECT_EQ(folded(out), folded(localPath("ax:/inner.txt").string()));
    int32_t h = qorFileOpen("ram://ax://inner.txt", "rb");
    ASSERT_NE(h, 0);
    EXPECT_EQ(readAll(h), "inside");
    qorFileClose(h);
}

TEST_F(VfsSecondScheme, UnprefixedPartEndingInAColonIsAFolderOfRam) {
    fsys::create_directories(root_ / "sd");
    ASSERT_EQ(vfsMountExtraDrive((root_ / "sd").c_str(), "sd://"), 0);
    ASSERT_EQ(qorFileMakeDirectory("ram://sd:"), 0);
    // The parent of "sd:/x" is the folder "sd:" of ram://, not the root of the drive sd://.
    int32_t h = qorFileOpen("sd:/x", "wb");
    ASSERT_NE(h, 0) << qorFileGetError();
    qorFileWrite("new", 1, 3, h);
    qorFileClose(h);
    EXPECT_EQ(readFile(localPath("sd:/x")), "new");
    EXPECT_FALSE(fsys::exists(root_ / "sd/x"));
}

class VfsWorkingDirectory : public VfsFixture {
protected:
    void SetUp() override {
        VfsFixture::SetUp();
        saved_ = fsys::current_path();
        fsys::create_directories(root_ / "cwd");
        fsys::current_path(root_ / "cwd");
    }
    void TearDown() override {
        fsys::current_path(saved_);
        VfsFixture::TearDown();
    }
    fsys::path saved_;
};

TEST_F(VfsWorkingDirectory, UnprefixedWritesNeverAskAboutTheWorkingDirectory) {
    // raw:// would see this file as "probe.dat"; it is outside every drive.
    writeFile(root_ / "cwd/probe.dat", "outside");
    EXPECT_EQ(qorFileOpen("probe.dat", "r+b"), 0) << "no copy of a file outside the drives shadows it";
    EXPECT_EQ(qorFileGetError(), kFileErrorNotFound);
    EXPECT_FALSE(fsys::exists(localPath("probe.dat")));
    EXPECT_EQ(qorFileGetFileInt("probe.dat", 3), -1);
    EXPECT_FALSE(fsys::exists(localPath("probe.dat")));
    EXPECT_EQ(readFile(root_ / "cwd/probe.dat"), "outside");
}

// A drive whose root has exactly `length` characters, made below the fixture's folder.
class VfsLongRoots : public VfsFixture, public ::testing::WithParamInterface<int> {
protected:
    std::string makeRoot(size_t length) {
        std::string base = root_.string() + "/";
        EXPECT_LT(base.size() + 2, length) << "the temporary folder's path is too long for this test";
        std::string root = base + std::string(length - base.size(), 'r');
        fsys::create_directories(root);
        return root;
    }
};

TEST_P(VfsLongRoots, JoinsThatDoNotFitFailInsteadOfBeingCut) {
    const size_t length = static_cast<size_t>(GetParam());
    std::string root = makeRoot(length);
    ASSERT_EQ(vfsMountExtraDrive(root.c_str(), "ex://"), 0);
    const int slot = vfsFindDriveByPrefix("ex://");
    ASSERT_GE(slot, 0);
    for (const std::string name : {"..x", "..xy", "..", "x", "abcdef", "a/..x", "..\\x", "ab/cd"}) {
        for (size_t pad = 0; pad < 12; ++pad) {
            std::string path = "ex://" + name + std::string(pad, 'z');
            char out[kMappedPathSize] = "";
            int rc = vfsMapNativePath(out, path.c_str(), slot, sizeof out, kFileDevice);
            int32_t error = qorFileGetError();
            if (rc == 0) {
                EXPECT_TRUE(below(out, root)) << path << " mapped to " << out;
                std::string expected = root + "/" + name + std::string(pad, 'z');
                EXPECT_EQ(folded(out), folded(expected)) << path << ": nothing is cut";
            } else {
                EXPECT_EQ(std::string(out), " <invalid path>") << path;
                EXPECT_EQ(error, kFileErrorPath) << path;
            }
        }
    }
}

TEST_P(VfsLongRoots, EntriesNeverReachTheRootsParent) {
    const size_t length = static_cast<size_t>(GetParam());
    std::string root = makeRoot(length);
    ASSERT_EQ(vfsMountExtraDrive(root.c_str(), "ex://"), 0);
    // "..x" joined to a root that leaves exactly three characters would be cut to "<root>\..".
    std::string name = "ex://..x" + std::string(length < 252 ? 252 - length : 0, 'x');
    EXPECT_EQ(qorFileGetFileInt(name.c_str(), 1), 0) << "the parent is no directory of this drive";
    char property[512] = "";
    if (qorFileGetFileString(name.c_str(), 9, property, sizeof property) != nullptr) {
        EXPECT_TRUE(below(property, root)) << property;
    }
    EXPECT_EQ(qorFileDeleteDirectory(name.c_str()), 1);
    EXPECT_NE(qorFileGetError(), kFileErrorNotEmpty) << "the native remove ran on the root's parent";
    EXPECT_TRUE(fsys::is_directory(root));
}

INSTANTIATE_TEST_SUITE_P(Lengths, VfsLongRoots, ::testing::Range(240, 255));

TEST_F(VfsLongRoots, RootsThatDoNotFitTheirFieldAreRefused) {
    // A root of 300 characters would be cut to 255: a different directory, so the drive is not mounted.
    std::string base = root_.string() + "/";
    std::string root = base + std::string(200, 'a') + "/" + std::string(299 - base.size() - 201, 'b');
    ASSERT_EQ(root.size(), 299u);
    fsys::create_directories(root);
    fsys::create_directories(root.substr(0, 255));
    EXPECT_EQ(vfsMountExtraDrive(root.c_str(), "ln://"), 1);
    EXPECT_EQ(vfsFindDriveByPrefix("ln://x"), -1);
    vfsSetDriveRoot("ram://", root.c_str());
    ASSERT_NE(vfsGetDriveRootPath(kDriveRam), nullptr);
    EXPECT_EQ(std::string(vfsGetDriveRootPath(kDriveRam)), local()) << "a mounted drive keeps its root";
    vfsSetDriveRoot("ram://", nullptr);
    vfsSetDriveRoot("ram://", root.c_str());
    EXPECT_EQ(vfsGetDriveRootPath(kDriveRam), nullptr) << "ram:// is left unmounted";
}

} // namespace
