#include "fs/vfs_path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "core/device_errors.h"
#include "tests/support/core_test_environment.h"

namespace {

constexpr int32_t kPathInvalid = 11;

struct TextCase {
    const char* in;
    const char* out;
    friend std::ostream& operator<<(std::ostream& os, const TextCase& c) { return os << '"' << c.in << '"'; }
};

std::string normalised(const char* in) {
    char buffer[300];
    std::strcpy(buffer, in);
    pathNormalise(buffer);
    return buffer;
}

class Normalise : public ::testing::TestWithParam<TextCase> {};

TEST_P(Normalise, GivesTheCanonicalText) { EXPECT_EQ(normalised(GetParam().in), GetParam().out); }

INSTANTIATE_TEST_SUITE_P(
    VfsPath, Normalise,
    ::testing::Values(TextCase{"", ""}, TextCase{"ram://a/./b//c/../d/", "ram://a/b/d"},
                      TextCase{"\\x\\y", "/x/y"}, TextCase{"/./", "/"}, TextCase{"./", "."}, TextCase{".", "."},
                      TextCase{"a/b/../c", "a/c"}, TextCase{"a/../../b", "../b"}, TextCase{"C:/../x", "C:/../x"},
                      TextCase{"a/..", "."}, TextCase{"/..", "/"}, TextCase{"/../x", "x"},
                      TextCase{"/x/../..", "/"}, TextCase{"../../a", "../../a"}, TextCase{"a/b/c/../../d", "a/d"},
                      TextCase{"a/./././b", "a/b"}, TextCase{"a/.", "a"}, TextCase{"a/.b/..c", "a/.b/..c"},
                      TextCase{"./a", "a"}, TextCase{"a//b///c", "a/b/c"}, TextCase{"a/b \t\r\n/", "a/b"},
                      TextCase{"a/.. ", "."}, TextCase{"/x/../.. ", "/"}, TextCase{"a/. ", "a"}, TextCase{"x/.. /a/..", "."}, TextCase{"./ b/a/..  //.", " b"}, TextCase{"ram:///.. ", "ram://"}, TextCase{"rom://", "rom://"}, TextCase{"rom://./", "rom://"},
                      TextCase{"rom://..", "rom://.."}, TextCase{"ram://a\\b\\..\\c", "ram://a/c"},
                      TextCase{"x://a://b/../c", "x://a:/c"}, TextCase{"D:/a/../b", "D:/b"},
                      TextCase{"ab:/../x", "x"}, TextCase{"/", "/"}, TextCase{"//", "/"}, TextCase{"   ", "."}));

TEST(VfsPath, NormaliseLeavesADriveLetterPartAloneOnlyWithTheMark) {
    // The mark comes from the second character of the whole text; a "C:" deeper in is an ordinary part.
    EXPECT_EQ(normalised("x/C:/../y"), "x/y");
    EXPECT_EQ(normalised("C:/a/C:/../y"), "C:/a/C:/../y");
}

class VfsNormalise : public ::testing::TestWithParam<TextCase> {};

TEST_P(VfsNormalise, AlsoDropsLeadingSeparators) {
    char buffer[300];
    std::strcpy(buffer, GetParam().in);
    vfsNormalisePath(buffer);
    EXPECT_STREQ(buffer, GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(VfsPath, VfsNormalise,
                         ::testing::Values(TextCase{"/a/b", "a/b"}, TextCase{"\\x\\y", "x/y"}, TextCase{"/", "/"},
                                           TextCase{"/./", "/"}, TextCase{"./", "."}, TextCase{"ram://a", "ram://a"},
                                           TextCase{"//a", "a"}));

TEST(VfsPath, DirectoryPart) {
    const TextCase cases[] = {
        {"ram://a/b.txt", "ram://a"}, {"ram://b.txt", "ram:"}, {"a\\b\\c", "a\\b"}, {"a//b", "a"},
        {"noseparator", ""},          {"/a", ""},              {"//a", "/"},       {"a/b/", "a/b"},
    };
    for (const TextCase& c : cases) {
        char out[64];
        EXPECT_STREQ(pathDirectoryPart(c.in, out), c.out) << c.in;
        char same[64];
        std::strcpy(same, c.in);
        EXPECT_STREQ(pathDirectoryPart(same, same), c.out) << c.in << " in place";
    }
}

TEST(VfsPath, Extension) {
    const TextCase cases[] = {
        {"a.txt", "txt"}, {"a.tar.gz", "gz"}, {"a.b/c", "b/c"}, {"a.", ""}, {"abc", ""}, {".", ""}, {"", ""},
        {".x", "x"},
    };
    for (const TextCase& c : cases) {
        char out[64] = "garbage";
        EXPECT_STREQ(pathExtension(c.in, out), c.out) << c.in;
    }
}

TEST(VfsPath, BaseName) {
    struct Case {
        const char* in;
        bool keep;
        const char* out;
    } cases[] = {
        {"rom://dir/a.tar.gz", false, "a"}, {"rom://dir/a.tar.gz", true, "a.tar.gz"}, {"x\\y\\z.bin", true, "z.bin"},
        {"plain", false, "plain"},         {"dir/", true, ""},                         {".hidden", false, ""},
    };
    for (const Case& c : cases) {
        char out[kVfsBaseNameSize];
        EXPECT_STREQ(pathBaseName(c.in, out, c.keep), c.out) << c.in;
    }
    std::string longName = "d/" + std::string(300, 'n');
    char out[kVfsBaseNameSize];
    EXPECT_EQ(std::strlen(pathBaseName(longName.c_str(), out, true)), 255u);
}

TEST(VfsPath, SchemeTestAndStrip) {
    EXPECT_TRUE(pathHasScheme("ram://x"));
    EXPECT_TRUE(pathHasScheme("a/b://c"));
    EXPECT_FALSE(pathHasScheme("ram:/x"));
    const TextCase strips[] = {{"ram://a/b", "a/b"}, {"a/b", "a/b"}, {"x://y://z", "y://z"}, {"rom://", ""}};
    for (const TextCase& c : strips) {
        char buffer[64];
        std::strcpy(buffer, c.in);
        pathStripScheme(buffer);
        EXPECT_STREQ(buffer, c.out) << c.in;
    }
}

TEST(VfsPath, Join) {
    struct Case {
        const char* buffer;
        const char* part;
        int32_t size;
        const char* out;
    } cases[] = {
        {"a", "b", 64, "a/b"},       {"a/", "b", 64, "a/b"},    {"a", "/b", 64, "a/b"},   {"a/", "/b", 64, "a/b"},
        {"a\\", "\\b", 64, "a\\b"},  {"a//", "/b", 64, "a//b"}, {"", "b", 64, "b"},       {"a", "", 64, "a"},
        {"root", "file", 8, "root/fi"}, {"abcdefg", "x", 8, "abcdefg"}, {"abc", "x", 4, "abc"},
    };
    for (const Case& c : cases) {
        char buffer[80];
        std::memset(buffer, 'Z', sizeof buffer);
        std::strcpy(buffer, c.buffer);
        pathJoin(buffer, c.part, c.size);
        EXPECT_STREQ(buffer, c.out) << c.buffer << " + " << c.part;
        EXPECT_EQ(buffer[c.size], 'Z') << "wrote past the buffer";
    }
    // A full buffer is only terminated.
    char full[4] = {'a', 'b', 'c', 'd'};
    pathJoin(full, "x", 4);
    EXPECT_EQ(full[3], '\0');
    EXPECT_STREQ(full, "abc");
}

class CheckPath : public ::testing::Test {
protected:
    CoreTestEnvironment env;
};

TEST_F(CheckPath, LengthLimitsDependOnTheRawPrefix) {
    struct Case {
        std::string path;
        bool fails;
    } cases[] = {
        {"raw://" + std::string(249, 'r'), false}, // 255 characters
        {"raw://" + std::string(250, 'r'), true},  // 256
        {"ram://" + std::string(250, 'r'), false},
        {std::string(259, 'x'), false},
        {std::string(260, 'x'), true},
        {"RAW://" + std::string(253, 'r'), false}, // upper case is no raw path here
    };
    for (const Case& c : cases) {
        errorGetAndClear(kDeviceFile);
        char work[kVfsPathBufferSize];
        EXPECT_EQ(vfsCheckPath(work, c.path.c_str(), kDeviceFile), c.fails) << c.path.size();
        EXPECT_EQ(errorGetAndClear(kDeviceFile), c.fails ? kPathInvalid : 0) << c.path.size();
    }
}

TEST_F(CheckPath, CopiesAndNormalisesAllButRawPaths) {
    char work[kVfsPathBufferSize];
    ASSERT_FALSE(vfsCheckPath(work, "\\x\\y", kDeviceFile));
    EXPECT_STREQ(work, "x/y");
    ASSERT_FALSE(vfsCheckPath(work, "raw://a/./b\\..", kDeviceFile));
    EXPECT_STREQ(work, "raw://a/./b\\..");
    EXPECT_FALSE(vfsCheckPath(nullptr, "anything", kDeviceFile));
}

TEST_F(CheckPath, NullPathIsASevereBadParameterOnTheCallersDevice) {
    EXPECT_TRUE(vfsCheckPath(nullptr, nullptr, kDeviceAudio));
    DeviceErrorSlot slot = errorPeek(kDeviceAudio);
    EXPECT_EQ(slot.code, kErrorBadParameter);
    EXPECT_EQ(slot.severity, kSeveritySevere);
    EXPECT_EQ(errorGetAndClear(kDeviceFile), 0);
}

} // namespace
