// Path-level entries and directory listings.
#include "fs/file_listing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "fs/file_handles.h"
#include "fs/file_path_entries.h"
#include "support/vfs_fixture.h"

namespace {

using vfs_test::VfsFixture;
namespace fsys = std::filesystem;

class FilePaths : public VfsFixture {};

// Collects names until the first nonzero result, which leaves the listing at its end but still
// open. The caller has to close it.
std::vector<std::string> listAll(void *l) {
    std::vector<std::string> names;
    char buf[260];
    while (qorFileListNext(l, buf, sizeof buf) == 0)
        names.emplace_back(buf);
    return names;
}

// The name same exists on both drives and is listed once, while A from the package and a from the
// local folder both stay: only names that are equal to the letter are merged. Folders such as sub
// are listed among the files.
TEST_F(FilePaths, ListingMergesDrivesSortedWithoutDuplicates) {
    writeFile(pkgPath("d/b"), "");
    writeFile(pkgPath("d/A"), "");
    writeFile(pkgPath("d/same"), "");
    writeFile(localPath("d/a"), "");
    writeFile(localPath("d/same"), "");
    fsys::create_directories(localPath("d/sub"));
    void *l = qorFileListDirectory("d");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(listAll(l), (std::vector<std::string>{"A", "a", "b", "same", "sub"}));
    char buf[16];
    // Reaching the end does not close the listing. Further calls keep returning 1, and the slot is
    // given back only by the close, after which the same pointer is refused as a bad parameter.
    EXPECT_EQ(qorFileListNext(l, buf, sizeof buf), 1);
    EXPECT_EQ(qorFileGetError(), kFileErrorListEnd);
    EXPECT_EQ(qorFileListNext(l, buf, sizeof buf), 1);
    EXPECT_EQ(qorFileListClose(l), 0);
    EXPECT_EQ(qorFileListClose(l), 1);
    EXPECT_EQ(qorFileGetError(), kFileErrorParameter);
}

TEST_F(FilePaths, NullPathListsTheMountedDrivesButNotRaw) {
    void *l = qorFileListDirectory(nullptr);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(listAll(l), (std::vector<std::string>{"ram://", "rom://", "win8://"}));
    qorFileListClose(l);
}

// Four listings may be open at once. The folder is empty, so it is the open listing that takes the
// slot, whatever it contains.
TEST_F(FilePaths, FifthListingNeedsAFreeSlot) {
    fsys::create_directories(localPath("e"));
    void *open[4];
    for (auto &l : open)
        ASSERT_NE(l = qorFileListDirectory("e"), nullptr);
    EXPECT_EQ(qorFileListDirectory("e"), nullptr);
    EXPECT_EQ(qorFileGetError(), kFileErrorTooMany);
    qorFileListClose(open[2]);
    void *again = qorFileListDirectory("e");
    EXPECT_NE(again, nullptr);
    qorFileListClose(again);
    // Listing 2 is left out because it was closed above to make room, and its replacement has been
    // closed as well.
    for (int i : {0, 1, 3})
        qorFileListClose(open[i]);
    // Asked only now that slots are free, since with all four taken the failure could be the one
    // for too many listings.
    EXPECT_EQ(qorFileListDirectory("missing"), nullptr);
    EXPECT_EQ(qorFileGetError(), kFileErrorNotFound);
}

// Rename never replaces an existing file, and it does not move folders: dir exists but is reported
// as not found. The one existing target that is accepted is the file's own name, which succeeds
// and leaves the file in place for the next rename.
TEST_F(FilePaths, RenameRules) {
    writeFile(localPath("a"), "A");
    writeFile(localPath("b"), "B");
    fsys::create_directories(localPath("dir"));
    EXPECT_EQ(qorFileRename("a", "b"), 1);
    EXPECT_EQ(qorFileGetError(), kFileErrorExists);
    EXPECT_EQ(qorFileRename("ram://a", "rom://c"), 1);
    EXPECT_EQ(qorFileGetError(), kFileErrorDenied);
    EXPECT_EQ(qorFileRename("dir", "dir2"), 1);
    EXPECT_EQ(qorFileGetError(), kFileErrorNotFound);
    EXPECT_EQ(qorFileRename("a", "a"), 0);
    EXPECT_EQ(qorFileRename("a", "c"), 0);
    EXPECT_EQ(readFile(localPath("c")), "A");
}

// The file is still open for writing when its size is asked by path. The answer has to count the
// four cached bytes, and the host's read right after shows that they are in the file by then,
// before the close.
TEST_F(FilePaths, PathOperationsSeeBytesStillInTheCache) {
    int32_t h = qorFileOpen("cached", "wb");
    qorFileWrite("data", 1, 4, h);
    EXPECT_EQ(qorFileGetFileInt("cached", 4), 4);
    EXPECT_EQ(readFile(localPath("cached")), "data");
    qorFileClose(h);
}

TEST_F(FilePaths, DeleteNeverTouchesThePackage) {
    writeFile(pkgPath("only_rom"), "r");
    EXPECT_EQ(qorFileDelete("only_rom"), 1);
    EXPECT_EQ(qorFileGetError(), kFileErrorNotFound);
    EXPECT_EQ(qorFileDelete("rom://only_rom"), 1);
    EXPECT_EQ(qorFileGetError(), kFileErrorDenied);
    EXPECT_EQ(readFile(pkgPath("only_rom")), "r");
    writeFile(localPath("mine"), "m");
    EXPECT_EQ(qorFileDelete("mine"), 0);
    EXPECT_FALSE(qorFileCheckExists("mine"));
}

TEST_F(FilePaths, DirectoriesAreMadeAndRemoved) {
    EXPECT_EQ(qorFileMakeDirectory("newdir"), 0);
    EXPECT_TRUE(fsys::is_directory(localPath("newdir")));
    EXPECT_EQ(qorFileMakeDirectory("newdir"), 1);
    EXPECT_EQ(qorFileGetError(), kFileErrorExists);
    // Only the last folder of a path is made. With x and x/y absent the call fails and does not
    // create them on the way.
    EXPECT_EQ(qorFileMakeDirectory("x/y/z"), 1);
    EXPECT_EQ(qorFileGetError(), kFileErrorNotFound);
    writeFile(localPath("newdir/f"), "f");
    EXPECT_EQ(qorFileDeleteDirectory("newdir"), 1);
    EXPECT_EQ(qorFileGetError(), kFileErrorNotEmpty);
    fsys::remove(localPath("newdir/f"));
    EXPECT_EQ(qorFileDeleteDirectory("newdir"), 0);
}

TEST_F(FilePaths, FilePropertiesAndWritabilityCopyUp) {
    writeFile(pkgPath("p"), "12345");
    EXPECT_EQ(qorFileGetFileInt("p", 0), 1);
    EXPECT_EQ(qorFileGetFileInt("p", 1), 0);
    EXPECT_EQ(qorFileGetFileInt("p", 4), 5);
    // The queries so far only looked at the package's file. This check has to come before property
    // 3 is asked, because that query creates the local copy.
    EXPECT_EQ(readFile(localPath("p")), "<missing>");
    EXPECT_EQ(qorFileGetFileInt("p", 3), 1);
    EXPECT_EQ(readFile(localPath("p")), "12345") << "asking for writability copies the file up";
    EXPECT_EQ(qorFileGetFileInt("nothing", 3), -1);
    EXPECT_EQ(qorFileGetError(), kFileErrorNotFound);
    // The same property number is judged by each entry for itself: 7 is refused here, where a
    // number is asked, but the string entry below answers it with the drive.
    EXPECT_EQ(qorFileGetFileInt("p", 7), -1);
    EXPECT_EQ(qorFileGetError(), kFileErrorParameter);
    char out[64];
    EXPECT_STREQ(qorFileGetFileString("p", 7, out, sizeof out), "ram://");
    EXPECT_STREQ(qorFileGetFileString("rom://p", 7, out, sizeof out), "rom://");
    EXPECT_EQ(qorFileGetFileString("p", 8, out, sizeof out), nullptr);
    EXPECT_EQ(qorFileGetInt(QOR_FILE_INT_ROM_DRIVE), 1);
    EXPECT_GT(qorFileGetInt(QOR_FILE_INT_FREE_SPACE), 0);
}

TEST_F(FilePaths, ModifiedTimeIsUnixMilliseconds) {
    writeFile(localPath("old"), "o");
    // The file clock may count from another epoch than the system clock, so the time is converted
    // and not assigned. The entry has to convert it back: 946684800 seconds come out as
    // 946684800000 milliseconds.
    fsys::last_write_time(localPath("old"), std::filesystem::file_time_type::clock::from_sys(
                                                std::chrono::system_clock::from_time_t(946684800)));
    EXPECT_EQ(qorFileGetModifiedTime("old"), 946684800000LL);
    EXPECT_EQ(qorFileGetModifiedTime("missing"), -1);
}

// The length given is the number of bytes kept from the start, so 4 leaves 0123. A negative length
// is refused.
TEST_F(FilePaths, TruncateCutsTheFile) {
    writeFile(localPath("t"), "0123456789");
    EXPECT_EQ(qorFileTruncate("t", 4), 0);
    EXPECT_EQ(readFile(localPath("t")), "0123");
    EXPECT_EQ(qorFileTruncate("t", -1), 1);
}

} // namespace
