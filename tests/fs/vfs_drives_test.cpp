// Resolution of paths over the drive table, native mapping and mounting.
#include "fs/vfs_drives.h"

#include <gtest/gtest.h>

#include <string>

#include "core/config/config_store.h"
#include "fs/file_handles.h"
#include "fs/vfs_drives_testing.h"
#include "support/vfs_fixture.h"

namespace {

using vfs_test::readAll;
using vfs_test::VfsFixture;
namespace fsys = std::filesystem;

class VfsDrives : public VfsFixture {};

TEST_F(VfsDrives, RamShadowsRomForUnprefixedReads) {
    writeFile(pkgPath("data/a.txt"), "from rom");
    writeFile(localPath("data/a.txt"), "from ram");
    writeFile(pkgPath("data/b.txt"), "only rom");
    int32_t a = qorFileOpen("data/a.txt", "rb");
    ASSERT_NE(a, 0);
    EXPECT_EQ(readAll(a), "from ram");
    qorFileClose(a);
    // The path is data\b.txt once the escape is read, so this open also covers backslashes as
    // separators.
    int32_t b = qorFileOpen("data\\b.txt", "rb");
    ASSERT_NE(b, 0);
    EXPECT_EQ(readAll(b), "only rom");
    qorFileClose(b);
    int32_t r = qorFileOpen("rom://data/a.txt", "rb");
    ASSERT_NE(r, 0);
    EXPECT_EQ(readAll(r), "from rom");
    qorFileClose(r);
}

// The slot file starts out only in the package, and "r+b" demands an existing file that can be
// written. The open can succeed only because the package content is first copied to the local
// folder.
TEST_F(VfsDrives, WriteOpenOfAPackageFileCopiesItUpFirst) {
    writeFile(pkgPath("save/slot.dat"), std::string(700, 'x') + "tail");
    int32_t h = qorFileOpen("save/slot.dat", "r+b");
    ASSERT_NE(h, 0) << qorFileGetError();
    // Read before the first write, so this pins the copy to the open itself. All 704 bytes (700
    // plus "tail") must have arrived by then.
    EXPECT_EQ(readFile(localPath("save/slot.dat")), std::string(700, 'x') + "tail");
    // An "r+" handle starts at offset 0 and overwrites in place, so the two bytes replace the
    // first two x characters and the third one remains: "YYx".
    ASSERT_EQ(qorFileWrite("YY", 1, 2, h), 2);
    qorFileClose(h);
    EXPECT_EQ(readFile(localPath("save/slot.dat")).substr(0, 3), "YYx");
    EXPECT_EQ(readFile(pkgPath("save/slot.dat")).substr(0, 3), "xxx") << "the package copy stays untouched";
}

// Refusal comes at two levels with different codes. Opening for writing gives kFileErrorDenied,
// whether or not the file exists, while writing through a handle opened for reading gives
// kFileErrorReadOnly.
TEST_F(VfsDrives, PackageDriveRefusesWrites) {
    writeFile(pkgPath("x"), "1");
    EXPECT_EQ(qorFileOpen("rom://x", "wb"), 0);
    EXPECT_EQ(qorFileGetError(), kFileErrorDenied);
    EXPECT_EQ(qorFileOpen("rom://new", "wb"), 0);
    EXPECT_EQ(qorFileGetError(), kFileErrorDenied);
    int32_t h = qorFileOpen("rom://x", "rb");
    ASSERT_NE(h, 0);
    EXPECT_EQ(qorFileWrite("z", 1, 1, h), 0);
    EXPECT_EQ(qorFileGetError(), kFileErrorReadOnly);
    qorFileClose(h);
}

TEST_F(VfsDrives, UnprefixedWritesOnlyReachRam) {
    int32_t h = qorFileOpen("fresh.txt", "wb");
    ASSERT_NE(h, 0);
    qorFileWrite("abc", 1, 3, h);
    qorFileClose(h);
    EXPECT_EQ(readFile(localPath("fresh.txt")), "abc");
    EXPECT_EQ(readFile(pkgPath("fresh.txt")), "<missing>");
}

TEST_F(VfsDrives, PrefixesMatchWithoutCase) {
    writeFile(localPath("x"), "ram");
    int32_t h = qorFileOpen("RAM://x", "rb");
    ASSERT_NE(h, 0);
    EXPECT_EQ(readAll(h), "ram");
    qorFileClose(h);
}

// One call of vfsMapNativePath with its outcome. The slot is passed to the call and also selects
// the root expected in the output; result is 0 for a mapped path and 1 for a refused one.
struct MapCase {
    const char *path;
    int slot;
    int result;
    const char *suffix; // expected output after the root, or the full text on failure
    int32_t error;
};

class VfsMapping : public VfsFixture, public ::testing::WithParamInterface<MapCase> {};

TEST_P(VfsMapping, MapsBelowTheRootOrRefuses) {
    const MapCase &c = GetParam();
    // Starts as an empty string so that the comparison below is defined even if a failing call
    // writes nothing, as the empty-path case expects "".
    char out[kMappedPathSize] = "";
    EXPECT_EQ(vfsMapNativePath(out, c.path, c.slot, sizeof out, kFileDevice), c.result);
    // On success the expected text is the root of the slot's drive plus the suffix; on failure the
    // suffix stands alone.
    std::string expected = c.result == 0 ? (c.slot == kDriveRom ? pkg() : local()) + c.suffix : c.suffix;
    // Mapped paths come out with backslashes, in the root part too, so the whole expected text is
    // converted. The suffix "/a/b" is compared as "\a\b"; the refusal text has no slash and passes
    // through unchanged.
    for (auto &ch : expected) {
        if (ch == '/')
            ch = '\\';
    }
    EXPECT_EQ(std::string(out), expected);
    EXPECT_EQ(qorFileGetError(), c.error);
}

// A parent step is allowed as long as it stays below the root: "a/../b" goes down one level, back
// to the root and on to "/b". "a/../../etc/passwd" reaches one level above the root after its
// second "..", so it is refused. A leading slash means the drive root, a drive letter is refused,
// and an empty path is a parameter error instead of a path error.
INSTANTIATE_TEST_SUITE_P(
    Cases, VfsMapping,
    ::testing::Values(MapCase{"rom://", kDriveRom, 0, "", 0}, MapCase{"rom://a/b", kDriveRom, 0, "/a/b", 0},
                      MapCase{"ram://a/../b", kDriveRam, 0, "/b", 0},
                      MapCase{"rom://..", kDriveRom, 1, " <invalid path>", kFileErrorPath},
                      MapCase{"rom://../x", kDriveRom, 1, " <invalid path>", kFileErrorPath},
                      MapCase{"a/../../etc/passwd", kDriveRam, 1, " <invalid path>", kFileErrorPath},
                      MapCase{"..\\..\\x", kDriveRam, 1, " <invalid path>", kFileErrorPath},
                      MapCase{"C:/x", kDriveRam, 1, " <invalid path>", kFileErrorPath},
                      MapCase{"/x", kDriveRam, 0, "/x", 0}, MapCase{"", kDriveRam, 1, "", kFileErrorParameter}));

// Tries forward slashes, backslashes, prefixed and unprefixed names, and paths that first descend
// and then climb out, such as "a/../../secret.txt".
TEST_F(VfsDrives, EscapingPathsNeverOpenOutsideTheRoot) {
    writeFile(root_ / "secret.txt", "outside");
    for (const char *p : {"../secret.txt", "ram://../secret.txt", "rom://../secret.txt", "a/../../secret.txt",
                          "..\\secret.txt", "ram://x/../../secret.txt"}) {
        EXPECT_EQ(qorFileOpen(p, "rb"), 0) << p;
        // Write opens need their own check: "wb" truncates an existing file, so a path that got
        // through would empty the file whose content is compared after the loop.
        EXPECT_EQ(qorFileOpen(p, "wb"), 0) << p;
    }
    EXPECT_EQ(readFile(root_ / "secret.txt"), "outside");
}

TEST_F(VfsDrives, PathLengthLimits) {
    std::string raw = "raw://" + std::string(249, 'a');
    EXPECT_FALSE(vfsCheckPath(nullptr, raw.c_str(), kFileDevice)) << "255 characters fit";
    raw += "b";
    EXPECT_TRUE(vfsCheckPath(nullptr, raw.c_str(), kFileDevice));
    EXPECT_EQ(qorFileGetError(), kFileErrorPath);
    std::string other(259, 'a');
    EXPECT_FALSE(vfsCheckPath(nullptr, other.c_str(), kFileDevice));
    other += "a";
    EXPECT_TRUE(vfsCheckPath(nullptr, other.c_str(), kFileDevice));
    // A null path is reported as a parameter error, which also replaces the path error left by the
    // check before it.
    EXPECT_TRUE(vfsCheckPath(nullptr, nullptr, kFileDevice));
    EXPECT_EQ(qorFileGetError(), kFileErrorParameter);
}

TEST_F(VfsDrives, ReservedPrefixesAreNotFound) {
    for (const char *p : {"tmp://x", "rst://x", "cache://x"}) {
        EXPECT_EQ(vfsResolvePath(p, 0, kFileDevice), nullptr) << p;
        EXPECT_EQ(qorFileGetError(), kFileErrorNotFound) << p;
    }
}

TEST_F(VfsDrives, ExtraDrivesServeOnlyTheirOwnPrefix) {
    fsys::create_directories(root_ / "sd");
    writeFile(root_ / "sd/f", "sd file");
    // The ID setting holds the prefix used in paths and the Prefix setting holds the native
    // folder. Both must be set before vfsSetUpExtraDrives runs.
    configSetValue("QOR", "FileExtraDrive0ID", "sd://", true);
    configSetValue("QOR", "FileExtraDrive0Prefix", (root_ / "sd").c_str(), true);
    vfsSetUpExtraDrives();
    int32_t h = qorFileOpen("sd://f", "rb");
    ASSERT_NE(h, 0);
    EXPECT_EQ(readAll(h), "sd file");
    qorFileClose(h);
    EXPECT_EQ(qorFileOpen("f", "rb"), 0) << "an unprefixed name is never looked up on an extra drive";
    // Extra drive 0 lands in slot 7, and its configured prefix is matched without regard to case,
    // like the built-in ones.
    EXPECT_EQ(vfsFindDriveByPrefix("SD://f"), 7);
}

TEST_F(VfsDrives, MissingExtraDrivePrefixEndsTheScanAndDataDirIsRamStillApplies) {
    fsys::create_directories(root_ / "d0");
    configSetValue("QOR", "FileExtraDrive0ID", "d0://", true);
    configSetValue("QOR", "FileExtraDrive0Prefix", (root_ / "d0").c_str(), true);
    configSetValue("QOR", "FileExtraDrive1ID", "d1://", true);
    configSetValue("QOR", "FileExtraDrive2ID", "d2://", true);
    configSetValue("QOR", "FileExtraDrive2Prefix", (root_ / "d0").c_str(), true);
    configSetValue("QOR", "DataDirIsRAM", "1", true);
    writeFile(pkgPath("pkgfile"), "p");
    vfsSetUpExtraDrives();
    EXPECT_EQ(vfsFindDriveByPrefix("d0://"), 7);
    EXPECT_EQ(vfsFindDriveByPrefix("d2://"), -1);
    EXPECT_EQ(vfsGetDriveRootPath(kDriveRom), nullptr) << "rom:// is unmounted";
    EXPECT_EQ(std::string(vfsGetDriveRootPath(kDriveRam)), pkg()) << "ram:// names the installed folder";
    int32_t h = qorFileOpen("ram://pkgfile", "rb");
    EXPECT_NE(h, 0);
    qorFileClose(h);
}

TEST_F(VfsDrives, DataPrefixStaysInsideTheDrive) {
    writeFile(localPath("sub/f"), "in sub");
    vfsSetDataPrefix("sub");
    int32_t h = qorFileOpen("ram://f", "rb");
    ASSERT_NE(h, 0);
    EXPECT_EQ(readAll(h), "in sub");
    qorFileClose(h);
    // A prefix that climbs does not make the mapping fail. The call still returns 0, but the
    // resulting native path must not contain "..".
    vfsSetDataPrefix("../..");
    char out[kMappedPathSize];
    ASSERT_EQ(vfsMapNativePath(out, "ram://f", kDriveRam, sizeof out, kFileDevice), 0);
    EXPECT_EQ(std::string(out).find(".."), std::string::npos) << out;
}

// The rom slot is already taken when the test begins, so the mount returns 1 and reports
// kFileErrorTooMany instead of replacing the drive.
TEST_F(VfsDrives, MountingAnOccupiedSlotFails) {
    DriveRecord r{};
    EXPECT_EQ(vfsMountDrive(&r, kDriveRom), 1);
    EXPECT_EQ(qorFileGetError(), kFileErrorTooMany);
}

TEST_F(VfsDrives, MakeDirectoriesCreatesEveryLevel) {
    // The last component counts as a directory too: c is created along with a and a/b, and is not
    // taken for a file name.
    EXPECT_EQ(vfsMakeDirectories("ram://a/b/c", vfsDriveForTesting(kDriveRam)), 0);
    EXPECT_TRUE(fsys::is_directory(localPath("a/b/c")));
    EXPECT_EQ(qorFileGetError(), 0) << "directory creation along a path records nothing";
}

} // namespace
