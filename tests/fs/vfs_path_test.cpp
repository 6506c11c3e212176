/*
 * Checks the path helpers as pure text operations, with no file opened. Normalisation runs over a
 * table of inputs and edits its buffer in place, while the directory, extension and base name
 * helpers write to a separate output buffer and return text that can be compared directly. Joining
 * appends to its first argument within a given buffer size. The last test covers vfsNormalisePath,
 * which differs from pathNormalise in how it treats leading separators.
 */
#include "fs/vfs_path.h"

#include <gtest/gtest.h>

#include <string>

#include "fs/vfs_drives.h"

namespace {

struct NormaliseCase {
    const char *in;
    const char *out;
};

class PathNormalise : public ::testing::TestWithParam<NormaliseCase> {};

TEST_P(PathNormalise, GivesTheExpectedText) {
    char buf[300];
    // pathNormalise changes its argument, so the literal from the table is copied into a writable
    // buffer first.
    std::snprintf(buf, sizeof buf, "%s", GetParam().in);
    pathNormalise(buf);
    EXPECT_STREQ(buf, GetParam().out) << "input '" << GetParam().in << "'";
}

INSTANTIATE_TEST_SUITE_P(Cases, PathNormalise,
                         ::testing::Values(NormaliseCase{"ram://a/./b//c/../d/", "ram://a/b/d"},
                                           NormaliseCase{"/./", "/"}, NormaliseCase{"./", "."}, NormaliseCase{".", "."},
                                           NormaliseCase{"", ""}, NormaliseCase{"a/b/../c", "a/c"},
                                           NormaliseCase{"a/../../b", "../b"}, NormaliseCase{"C:/../x", "C:/../x"},
                                           NormaliseCase{"\\x\\y", "/x/y"}, NormaliseCase{"a/b/..", "a"},
                                           NormaliseCase{"a/././b", "a/b"}, NormaliseCase{"x/../../../y", "../../y"},
                                           NormaliseCase{"a/..b/c", "a/..b/c"}, NormaliseCase{"rom://", "rom://"},
                                           NormaliseCase{"rom://..", "rom://.."}, NormaliseCase{"a/b \t\r\n/", "a/b"},
                                           NormaliseCase{"/..", "/"},
                                           NormaliseCase{"dir//sub///f.txt", "dir/sub/f.txt"},
                                           NormaliseCase{"../a/../b", "../b"}));

TEST(PathUtilities, DirectoryExtensionBaseNameAndScheme) {
    char out[300];
    EXPECT_STREQ(pathDirectoryPart("ram://a/b.txt", out), "ram://a");
    // The cut drops the whole run of separators before the name, so both slashes of the scheme go
    // and only "ram:" remains.
    EXPECT_STREQ(pathDirectoryPart("ram://b.txt", out), "ram:");
    EXPECT_STREQ(pathDirectoryPart("b.txt", out), "");
    EXPECT_STREQ(pathDirectoryPart("/b", out), "");
    EXPECT_STREQ(pathDirectoryPart("a//b", out), "a");

    EXPECT_STREQ(pathExtension("a.tar.gz", out), "gz");
    // The extension is whatever follows the last dot, even across a separator, so a dot in a
    // directory name gives "b/c".
    EXPECT_STREQ(pathExtension("a.b/c", out), "b/c");
    EXPECT_STREQ(pathExtension("name.", out), "");
    EXPECT_STREQ(pathExtension("noext", out), "");
    EXPECT_STREQ(pathExtension(".", out), "");

    // The flag keeps the extension. Without it the name is cut at its first dot, not its last, so
    // "a.tar.gz" becomes "a".
    EXPECT_STREQ(pathBaseName("dir/a.tar.gz", out, false), "a");
    EXPECT_STREQ(pathBaseName("dir\\a.tar.gz", out, true), "a.tar.gz");
    EXPECT_STREQ(pathBaseName("plain", out, true), "plain");

    EXPECT_TRUE(pathHasScheme("ram://x"));
    EXPECT_FALSE(pathHasScheme("ram:/x"));

    char s[32] = "rom://a/b";
    EXPECT_STREQ(pathStripScheme(s), "a/b");
}

TEST(PathUtilities, JoinAddsOneSeparatorAndStaysInItsBuffer) {
    char b[16] = "root";
    EXPECT_STREQ(pathJoin(b, "x", sizeof b), "root/x");
    char c[16] = "root/";
    EXPECT_STREQ(pathJoin(c, "/x", sizeof c), "root/x");
    char d[16] = "root/";
    EXPECT_STREQ(pathJoin(d, "x", sizeof d), "root/x");
    char e[16] = "";
    EXPECT_STREQ(pathJoin(e, "x", sizeof e), "x");
    // Six characters, the separator and the terminator fill the 8 bytes, so nothing of the second
    // part fits.
    char f[8] = "abcdef";
    EXPECT_STREQ(pathJoin(f, "ghijk", sizeof f), "abcdef/");
    // Seven characters and the terminator already fill the buffer, so not even the separator is
    // added.
    char g[8] = "abcdefg";
    EXPECT_STREQ(pathJoin(g, "h", sizeof g), "abcdefg");
}

// pathNormalise turns the same "\x\y" into "/x/y"; this function also removes the leading slash. A
// path that is only "/" keeps it.
TEST(PathUtilities, NormalisePathDropsLeadingSeparators) {
    char a[16] = "\\x\\y";
    vfsNormalisePath(a);
    EXPECT_STREQ(a, "x/y");
    char b[16] = "/";
    vfsNormalisePath(b);
    EXPECT_STREQ(b, "/");
}

} // namespace
