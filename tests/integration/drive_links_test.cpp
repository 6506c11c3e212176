// An application run by qor-run works on files through symbolic links of its local folder and its package:
// a link that leads out of the drive reads, writes, deletes and makes nothing beside it; one that stays
// inside works as the file it names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "support/process.h"

namespace {

namespace fsys = std::filesystem;

// Runs an application against a local folder and a package that each hold one link leading out and
// one staying inside, then compares its report and the disk with what should have happened. The
// outside folder is recorded by tree before the run and must be identical afterwards, while the
// inner folder must show the changes made through its link. A file that can't be opened reads as
// an empty string here, so a deleted file is checked with exists instead.
std::string contents(const fsys::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every entry below a folder, with a file's contents.
std::map<std::string, std::string> tree(const fsys::path &folder) {
    std::map<std::string, std::string> entries;
    // Folders are entered under a marker, so even an empty one made outside would change the map.
    // Links to folders are not descended into, which is the iterator's default.
    for (const auto &e : fsys::recursive_directory_iterator(folder))
        entries[fsys::relative(e.path(), folder).string()] = e.is_directory() ? "<folder>" : contents(e.path());
    return entries;
}

TEST(DriveLinksRun, LinksLeadingOutAreRefusedAndLinksInsideWork) {
    testsupport::TempDir dir;
    const std::string pkg = dir.sub("package"), local = dir.sub("local"), outside = dir.sub("outside");
    fsys::copy_file(std::string(QOR_BUILD_DIR) + "/tests/apps/links.qbx", pkg + "/links.qbx");
    std::ofstream(pkg + "/qor.ubr") << "[QOR]\n";
    // Each of these streams is a temporary that closes at the end of its statement, so the
    // contents are on disk before qor-run starts.
    std::ofstream(outside + "/secret.txt") << "secret";
    std::ofstream(outside + "/victim.txt") << "victim";
    fsys::create_directories(local + "/inner");
    std::ofstream(local + "/inner/file.txt") << "inner";
    std::ofstream(local + "/inner/gone.txt") << "gone";
    std::ofstream(local + "/a.txt") << "a";
    std::ofstream(local + "/b.txt") << "b";
    fsys::create_directories(pkg + "/p");
    std::ofstream(pkg + "/p/p.txt") << "pkg";
    // A relative link target is resolved from the folder that holds the link, so the same text
    // leads from both the local folder and the package to their sibling.
    fsys::create_symlink("../outside", local + "/out");
    fsys::create_symlink("inner", local + "/in");
    fsys::create_symlink("../outside", pkg + "/out");
    fsys::create_symlink("p", pkg + "/in");
    const auto before = tree(outside);

    auto r = testsupport::runQorRun({"--package", pkg, "--local", local, "--timeout", "60"});
    ASSERT_EQ(r.status, 0) << r.output;
    // The numbers differ in sense: for delete, mkdir and rename 0 is success, while for exists 1
    // means found. The last listing comes after the changes, so it has b.txt and made but no
    // longer gone.txt.
    EXPECT_EQ(contents(local + "/links.txt"), "read-out=-\n"
                                              "read-in=inner\n"
                                              "read-package-out=-\n"
                                              "read-package-in=pkg\n"
                                              "append-out=-1\n"
                                              "append-in=1\n"
                                              "delete-out=1\n"
                                              "delete-in=0\n"
                                              "mkdir-out=1\n"
                                              "mkdir-in=0\n"
                                              "rename-out=1\n"
                                              "rename-in=0\n"
                                              "exists-out=0\n"
                                              "exists-in=1\n"
                                              "list-out=-\n"
                                              "list-in=b.txt;file.txt;made;\n");
    EXPECT_EQ(tree(outside), before);
    EXPECT_EQ(contents(local + "/inner/file.txt"), "inner+");
    EXPECT_FALSE(fsys::exists(local + "/inner/gone.txt"));
    EXPECT_TRUE(fsys::is_directory(local + "/inner/made"));
    EXPECT_EQ(contents(local + "/inner/b.txt"), "b");
    // A refused rename must also leave its source where it was, with its contents.
    EXPECT_EQ(contents(local + "/a.txt"), "a");
    // is_symlink looks at the link itself, so this fails if an operation removed a link or put a
    // real folder in its place.
    EXPECT_TRUE(fsys::is_symlink(local + "/out"));
    EXPECT_TRUE(fsys::is_symlink(local + "/in"));
}

} // namespace
