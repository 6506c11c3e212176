// Symbolic links inside ram:// and rom://: every file operation of the native driver refuses a path whose
// lookup would leave the drive's root through a link, and carries out one whose links stay beneath it. Each
// row runs once with the kernel's confined lookup (where it has one) and once with the part-by-part walk that
// stands in for it elsewhere. raw:// names native paths and follows links by design.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "fs/file_listing.h"
#include "fs/file_path_entries.h"
#include "platform/win32/files_host.h"
#include "platform/win32/path_beneath.h"
#include "support/vfs_fixture.h"

namespace {

using vfs_test::fileContents;
using vfs_test::readAll;
using vfs_test::VfsFixture;
namespace fsys = std::filesystem;

enum class Lookup { Kernel, Walk };

enum class Op {
    Read,            // open "rb" and read everything
    Append,          // open "ab" and write "+"
    Create,          // open "wb" on a new name and write "new"
    Exists,          // qorFileCheckExists
    DirectoryExists, // property 1
    Size,            // property 4
    ModifiedTime,
    Delete,
    MakeDirectory,
    RemoveDirectory,
    RenameFrom, // the path is the source; the destination is second
    RenameTo,   // the path is the destination; the source is second
    Truncate,   // to 2 bytes
    List,
};

struct LinkCase {
    const char *name;
    Op op;
    const char *outward; // reaches root_/outside through a link
    const char *inward;  // reaches a file of the same root through a link
    const char *second;  // the other name of a rename, a plain path of the local folder
    // What the inward operation leaves, checked through POSIX calls: a file of the local folder and its
    // contents ("" for a folder, null for nothing there).
    const char *leftPath;
    const char *leftContents;
    const char *answer = nullptr; // what the inward operation answers, when not its operation's usual answer
};

// The local folder holds inner/file.txt ("inner") and inner/dir/, the package p/p.txt ("pkg"); beside them,
// outside/ holds secret.txt ("secret") and dir/. The links (all relative but "abs"):
//   local: out -> ../outside, abs -> <outside>, secret -> ../outside/secret.txt, in -> inner,
//          file -> inner/file.txt, inner/up -> ../inner, inner/esc -> ../../outside, deep -> inner/up/../in
//   package: out -> ../outside, in -> p
const LinkCase kCases[] = {
    {"ReadThroughFolderLink", Op::Read, "ram://out/secret.txt", "ram://in/file.txt", nullptr, "inner/file.txt",
     "inner"},
    {"ReadThroughAbsoluteLink", Op::Read, "ram://abs/secret.txt", "ram://deep/file.txt", nullptr, "inner/file.txt",
     "inner"},
    {"ReadThroughLinkWithDotDot", Op::Read, "ram://inner/esc/secret.txt", "ram://inner/up/file.txt", nullptr,
     "inner/file.txt", "inner"},
    {"ReadThroughFileLink", Op::Read, "ram://secret", "ram://file", nullptr, "inner/file.txt", "inner"},
    {"ReadPackage", Op::Read, "rom://out/secret.txt", "rom://in/p.txt", nullptr, "inner/file.txt", "inner", "pkg"},
    {"CaseFolded", Op::Read, "ram://OUT/Secret.TXT", "ram://IN/File.TXT", nullptr, "inner/file.txt", "inner"},
    {"Append", Op::Append, "ram://out/secret.txt", "ram://in/file.txt", nullptr, "inner/file.txt", "inner+"},
    {"AppendThroughFileLink", Op::Append, "ram://secret", "ram://file", nullptr, "inner/file.txt", "inner+"},
    {"Create", Op::Create, "ram://out/new.txt", "ram://in/new.txt", nullptr, "inner/new.txt", "new"},
    {"Exists", Op::Exists, "ram://out/secret.txt", "ram://in/file.txt", nullptr, "inner/file.txt", "inner"},
    {"DirectoryExists", Op::DirectoryExists, "ram://out/dir", "ram://in/dir", nullptr, "inner/dir", ""},
    {"Size", Op::Size, "ram://out/secret.txt", "ram://in/file.txt", nullptr, "inner/file.txt", "inner"},
    {"ModifiedTime", Op::ModifiedTime, "ram://out/secret.txt", "ram://in/file.txt", nullptr, "inner/file.txt", "inner"},
    {"Delete", Op::Delete, "ram://out/secret.txt", "ram://in/file.txt", nullptr, "inner/file.txt", nullptr},
    {"MakeDirectory", Op::MakeDirectory, "ram://out/made", "ram://in/made", nullptr, "inner/made", ""},
    {"RemoveDirectory", Op::RemoveDirectory, "ram://out/dir", "ram://in/dir", nullptr, "inner/dir", nullptr},
    {"RenameFrom", Op::RenameFrom, "ram://out/secret.txt", "ram://in/file.txt", "ram://moved.txt", "moved.txt",
     "inner"},
    {"RenameTo", Op::RenameTo, "ram://out/moved.txt", "ram://in/moved.txt", "ram://a.txt", "inner/moved.txt",
     "local a"},
    {"Truncate", Op::Truncate, "ram://out/secret.txt", "ram://in/file.txt", nullptr, "inner/file.txt", "in"},
    {"List", Op::List, "ram://out", "ram://in", nullptr, "inner/file.txt", "inner", "dir;esc;file.txt;up;"},
    {"ListPackage", Op::List, "rom://out", "rom://in", nullptr, "inner/file.txt", "inner", "p.txt;"},
};

// The result of an operation as one value: a read's text, a listing's names, a count or a status.
std::string run(Op op, const char *path, const char *second) {
    switch (op) {
    case Op::Read: {
        int32_t h = qorFileOpen(path, "rb");
        if (h == 0)
            return "<no file>";
        std::string s = readAll(h);
        qorFileClose(h);
        return s;
    }
    case Op::Append:
    case Op::Create: {
        int32_t h = qorFileOpen(path, op == Op::Append ? "ab" : "wb");
        if (h == 0)
            return "<no file>";
        const char *text = op == Op::Append ? "+" : "new";
        int32_t n = qorFileWrite(text, 1, static_cast<int32_t>(std::strlen(text)), h);
        qorFileClose(h);
        return std::to_string(n);
    }
    case Op::Exists:
        return std::to_string(qorFileCheckExists(path));
    case Op::DirectoryExists:
        return std::to_string(qorFileGetFileInt(path, 1));
    case Op::Size:
        return std::to_string(qorFileGetFileInt(path, 4));
    case Op::ModifiedTime:
        return qorFileGetModifiedTime(path) > 0 ? "time" : "none";
    case Op::Delete:
        return std::to_string(qorFileDelete(path));
    case Op::MakeDirectory:
        return std::to_string(qorFileMakeDirectory(path));
    case Op::RemoveDirectory:
        return std::to_string(qorFileDeleteDirectory(path));
    case Op::RenameFrom:
        return std::to_string(qorFileRename(path, second));
    case Op::RenameTo:
        return std::to_string(qorFileRename(second, path));
    case Op::Truncate:
        return std::to_string(qorFileTruncate(path, 2));
    case Op::List: {
        void *listing = qorFileListDirectory(path);
        if (listing == nullptr)
            return "<no listing>";
        std::string names;
        char name[260];
        while (qorFileListNext(listing, name, sizeof name) == 0)
            names += std::string(name) + ";";
        qorFileListClose(listing);
        return names;
    }
    }
    return "";
}

// What the inward operation answers when it works.
std::string inwardAnswer(Op op) {
    switch (op) {
    case Op::Read:
        return "inner";
    case Op::Append:
        return "1";
    case Op::Create:
        return "3";
    case Op::Exists:
    case Op::DirectoryExists:
        return "1";
    case Op::Size:
        return "5";
    case Op::ModifiedTime:
        return "time";
    case Op::List:
        return "";
    default:
        return "0"; // the path entries' success
    }
}

// The answer of a refused operation, as for a path that names nothing.
std::string refusedAnswer(Op op) {
    switch (op) {
    case Op::Read:
    case Op::Append:
    case Op::Create:
        return "<no file>";
    case Op::Exists:
    case Op::DirectoryExists:
        return "0";
    case Op::Size:
        return "-1";
    case Op::ModifiedTime:
        return "none";
    case Op::List:
        return "<no listing>";
    default:
        return "1";
    }
}

// Every entry below a folder with its contents ("" for a folder, "-> target" for a link).
std::map<std::string, std::string> tree(const fsys::path &folder) {
    std::map<std::string, std::string> entries;
    for (const auto &e : fsys::recursive_directory_iterator(folder)) {
        std::string name = fsys::relative(e.path(), folder).string();
        if (e.is_symlink())
            entries[name] = "-> " + fsys::read_symlink(e.path()).string();
        else if (e.is_directory())
            entries[name] = "";
        else
            entries[name] = fileContents(e.path());
    }
    return entries;
}

class NativeLinks : public VfsFixture, public ::testing::WithParamInterface<std::tuple<Lookup, LinkCase>> {
protected:
    void SetUp() override {
        VfsFixture::SetUp();
        mountRoots();
        if (std::get<0>(GetParam()) == Lookup::Kernel && !qor::win32::beneathUsesOpenat2())
            GTEST_SKIP() << "this kernel has no confined lookup; the walk rows cover it";
        qor::win32::hostForceBeneathWalk(std::get<0>(GetParam()) == Lookup::Walk);
        ASSERT_EQ(qor::win32::beneathUsesOpenat2(), std::get<0>(GetParam()) == Lookup::Kernel);

        writeFile(outside() / "secret.txt", "secret");
        fsys::create_directories(outside() / "dir");
        writeFile(localPath("inner/file.txt"), "inner");
        fsys::create_directories(localPath("inner/dir"));
        writeFile(localPath("a.txt"), "local a");
        writeFile(pkgPath("p/p.txt"), "pkg");
        link("../outside", localPath("out"));
        link(outside().string(), localPath("abs"));
        link("../outside/secret.txt", localPath("secret"));
        link("inner", localPath("in"));
        link("inner/file.txt", localPath("file"));
        link("../inner", localPath("inner/up"));
        link("../../outside", localPath("inner/esc"));
        link("inner/up/../in", localPath("deep"));
        link("../outside", pkgPath("out"));
        link("p", pkgPath("in"));
        before_ = tree(outside());
    }

    void TearDown() override {
        qor::win32::hostForceBeneathWalk(false);
        VfsFixture::TearDown();
    }

    static void link(const std::string &target, const fsys::path &at) { fsys::create_symlink(target, at); }
    fsys::path outside() const { return root_ / "outside"; }

    std::map<std::string, std::string> before_;
};

// An outward link looks like a path that names nothing: the operation gives its answer for a missing file.
TEST_P(NativeLinks, OutwardLinkIsRefusedAndLeavesTheOutsideAlone) {
    const LinkCase &c = std::get<1>(GetParam());
    const auto localBefore = tree(root_ / "local");
    EXPECT_EQ(run(c.op, c.outward, c.second), refusedAnswer(c.op)) << c.outward;
    EXPECT_EQ(tree(outside()), before_);
    // Nothing left the local folder either (a rename's source stays where it was).
    EXPECT_EQ(tree(root_ / "local"), localBefore);
}

TEST_P(NativeLinks, InwardLinkWorks) {
    const LinkCase &c = std::get<1>(GetParam());
    EXPECT_EQ(run(c.op, c.inward, c.second), c.answer != nullptr ? c.answer : inwardAnswer(c.op)) << c.inward;
    const fsys::path left = localPath(c.leftPath);
    if (c.leftContents == nullptr) {
        EXPECT_FALSE(fsys::exists(fsys::symlink_status(left))) << left;
    } else if (c.leftContents[0] == '\0') {
        EXPECT_TRUE(fsys::is_directory(fsys::symlink_status(left))) << left;
    } else {
        EXPECT_EQ(readFile(left), c.leftContents) << left;
    }
    // The links themselves are still links: an operation through one never replaces it.
    EXPECT_TRUE(fsys::is_symlink(localPath("in")));
    EXPECT_TRUE(fsys::is_symlink(localPath("file")));
    EXPECT_EQ(tree(outside()), before_);
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<Lookup, LinkCase>> &info) {
    return std::string(std::get<0>(info.param) == Lookup::Kernel ? "Kernel_" : "Walk_") + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Ops, NativeLinks,
                         ::testing::Combine(::testing::Values(Lookup::Kernel, Lookup::Walk),
                                            ::testing::ValuesIn(kCases)),
                         caseName);

class DriveLinks : public VfsFixture {};

// raw:// paths are the system's own: a link there leads where it points.
TEST_F(DriveLinks, RawPathsFollowLinksAnywhere) {
    mountRoots();
    writeFile(root_ / "outside/secret.txt", "secret");
    fsys::create_symlink("../outside", localPath("out"));
    const std::string path = "raw://" + localPath("out/secret.txt").string();
    int32_t h = qorFileOpen(path.c_str(), "rb");
    ASSERT_NE(h, 0) << path;
    EXPECT_EQ(readAll(h), "secret");
    qorFileClose(h);
}

} // namespace
