// Open files: pool, reserved record, modes, the same-file guard, the shared cache and text mode.
#include "fs/file_handles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/vfs_fixture.h"

namespace {

using vfs_test::VfsFixture;

class FileHandles : public VfsFixture {};

struct ModeCase {
    const char *text;
    bool valid;
    int32_t mode;
    bool binary;
    bool skipUser;
};

class FileModeParse : public ::testing::TestWithParam<ModeCase> {};

// The parse result decides what is compared: mode, binary and skipUser are looked at only for a
// valid text. After a refused text the test demands nothing about what m holds, so the zeros in
// those rows are mere fillers.
TEST_P(FileModeParse, AcceptsTheDialect) {
    const ModeCase &c = GetParam();
    ParsedFileMode m{};
    EXPECT_EQ(vfsParseMode(c.text, &m), c.valid) << c.text;
    if (c.valid) {
        EXPECT_EQ(m.mode, c.mode) << c.text;
        EXPECT_EQ(m.binary, c.binary) << c.text;
        EXPECT_EQ(m.skipUser, c.skipUser) << c.text;
    }
}

// The number depends only on the letter and the plus: r gives 9, w 20 and a 50, and the plus turns
// them into 25, 28 and 58. The suffixes b, t, U and M leave it alone, so rb, rU and rM all give 9.
// The plus may stand before or after b, and a capital W counts as w. A second main letter, an
// unknown letter or an empty text is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileModeParse,
    ::testing::Values(ModeCase{"rb", true, 9, true, false}, ModeCase{"r+b", true, 25, true, false},
                      ModeCase{"rb+", true, 25, true, false}, ModeCase{"rt+", true, 25, false, false},
                      ModeCase{"wt", true, 20, false, false}, ModeCase{"rU", true, 9, false, true},
                      ModeCase{"r+bU", true, 25, true, true}, ModeCase{"W", true, 20, false, false},
                      ModeCase{"rM", true, 9, false, false}, ModeCase{"a+", true, 58, false, false},
                      ModeCase{"ab", true, 50, true, false}, ModeCase{"w+b", true, 28, true, false},
                      ModeCase{"rw", false, 0, false, false}, ModeCase{"r+x", false, 0, false, false},
                      ModeCase{"x", false, 0, false, false}, ModeCase{"", false, 0, false, false}));

// All opens read the same file, which the same-file guard allows, so the pool size is the only
// limit met here. Handles of the pool lie in the range from kFileHandleBase up to, but not
// including, kFileHandleBase plus kOpenFilePoolSize.
TEST_F(FileHandles, ThirtyThirdOpenFailsButTheRuntimeStillGetsTheReservedRecord) {
    writeFile(localPath("f"), "x");
    std::vector<int32_t> handles;
    for (int i = 0; i < kOpenFilePoolSize; ++i) {
        int32_t h = qorFileOpen("f", "rb");
        ASSERT_GE(h, kFileHandleBase);
        ASSERT_LT(h, kFileHandleBase + kOpenFilePoolSize);
        handles.push_back(h);
    }
    // With the pool used up, an open fails with handle 0 and sets an error of its own, not the one
    // for a missing file or a bad mode.
    EXPECT_EQ(qorFileOpen("f", "rb"), 0);
    EXPECT_EQ(qorFileGetError(), kFileErrorTooMany);
    {
        // While this object lives, the same call that has just failed succeeds with the reserved
        // handle. The inner braces end its life before the pool handles are closed, and the
        // reserved handle is closed inside them.
        ErrorInternalSection internal;
        int32_t h = qorFileOpen("f", "rb");
        EXPECT_EQ(h, kReservedFileHandle);
        char c = 0;
        EXPECT_EQ(qorFileRead(&c, 1, 1, h), 1);
        EXPECT_EQ(c, 'x');
        EXPECT_EQ(qorFileClose(h), 0);
    }
    for (int32_t h : handles)
        EXPECT_EQ(qorFileClose(h), 0);
    EXPECT_EQ(qorFileClose(handles[0]), 1) << "a closed handle is invalid";
    EXPECT_EQ(qorFileGetError(), kFileErrorParameter);
}

// A take does not go back to the slot just freed, so a handle kept after its close does not at
// once name the next file. The sum a + 1 holds because a is not the last slot of the pool here.
TEST_F(FileHandles, TheStartIndexRotates) {
    writeFile(localPath("f"), "x");
    int32_t a = qorFileOpen("f", "rb");
    qorFileClose(a);
    int32_t b = qorFileOpen("f", "rb");
    EXPECT_EQ(b, a + 1) << "the next take starts one slot further";
    qorFileClose(b);
}

// A file may have many readers or one writer. The guard compares the file and not the spelling:
// the append through Save.dat fails because of the reader on save.dat.
TEST_F(FileHandles, SameFileGuard) {
    writeFile(localPath("save.dat"), "s");
    int32_t r1 = qorFileOpen("save.dat", "r");
    ASSERT_NE(r1, 0);
    EXPECT_EQ(qorFileOpen("save.dat", "w"), 0);
    EXPECT_EQ(qorFileGetError(), kFileErrorDenied);
    EXPECT_EQ(qorFileOpen("Save.dat", "a"), 0) << "case does not make another file";
    int32_t r2 = qorFileOpen("save.dat", "r");
    EXPECT_NE(r2, 0) << "readers share";
    qorFileClose(r2);
    qorFileClose(r1);
    // Both readers have to be closed before this open, or it would be denied like the one above.
    // It then shows the guard the other way round, with a writer keeping a reader out.
    int32_t w = qorFileOpen("ram://save.dat", "w");
    ASSERT_NE(w, 0);
    EXPECT_EQ(qorFileOpen("ram://save.dat", "r"), 0);
    qorFileClose(w);
}

// The seven stored bytes give five characters: the pair \r\n becomes one \n, and the \r before c
// comes through as it is. The \r that ends the file is not delivered, so the sixth call already
// returns -1, and the seventh returns it again.
TEST_F(FileHandles, TextModeFoldsCrLfOnly) {
    writeFile(localPath("t"), std::string("a\r\nb\rc\r"));
    int32_t h = qorFileOpen("t", "r");
    ASSERT_NE(h, 0);
    std::vector<int> got;
    for (int i = 0; i < 7; ++i)
        got.push_back(qorFileGetChar(h));
    EXPECT_EQ(got, (std::vector<int>{'a', '\n', 'b', '\r', 'c', -1, -1}));
    qorFileClose(h);
}

// Ten bytes hold two whole elements of four, with two bytes left over. The result is 2 and not 10
// or 3, and running short sets both the end flag and the end-of-file error, although data was
// delivered.
TEST_F(FileHandles, ShortReadCountsWholeElementsAndSetsTheEnd) {
    writeFile(localPath("ten"), "0123456789");
    int32_t h = qorFileOpen("ten", "rb");
    int32_t words[4] = {};
    EXPECT_EQ(qorFileRead(words, 4, 4, h), 2);
    EXPECT_EQ(qorFileEOF(h), 1);
    EXPECT_EQ(qorFileGetError(), kFileErrorEndOfFile);
    EXPECT_EQ(qorFileSeek(h, 0, 0), 0);
    EXPECT_EQ(qorFileEOF(h), 0) << "a seek clears the end";
    qorFileClose(h);
}

// The position the caller sees has to rule, even if the cache has read further into the file. Ten
// bytes read puts the write at 10, its five bytes move the position to 15, and the next three
// bytes are pqr, the old bytes 15 to 17. No seek is needed between reading and writing.
TEST_F(FileHandles, WritesInTheMiddleOfCachedReadsLandInPlace) {
    writeFile(localPath("rw"), "abcdefghijklmnopqrstuvwxyz");
    int32_t h = qorFileOpen("rw", "r+b");
    char buf[16] = {};
    ASSERT_EQ(qorFileRead(buf, 1, 10, h), 10);
    ASSERT_EQ(qorFileWrite("12345", 1, 5, h), 5);
    EXPECT_EQ(qorFileTell(h), 15);
    ASSERT_EQ(qorFileRead(buf, 1, 3, h), 3);
    EXPECT_EQ(std::string(buf, 3), "pqr");
    qorFileClose(h);
    EXPECT_EQ(readFile(localPath("rw")), "abcdefghij12345pqrstuvwxyz");
}

// Alternating single bytes make the two files take turns at the shared cache 300 times. A byte
// kept for the wrong file would show up as a digit among the letters of file a.
TEST_F(FileHandles, TwoFilesSharingTheCacheKeepTheirData) {
    int32_t a = qorFileOpen("a", "w+b");
    int32_t b = qorFileOpen("b", "w+b");
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(qorFilePutChar('a', a), 'a');
        ASSERT_EQ(qorFilePutChar('0' + i % 10, b), '0' + i % 10);
    }
    // The size is asked while the file is still open, so it has to include bytes that may not have
    // been written out yet.
    EXPECT_EQ(qorFileGetSize(a), 300);
    EXPECT_EQ(qorFileSeek(b, 0, 0), 0);
    char line[8];
    // A buffer of 8 takes seven characters and the closing zero, so the line stops at 6 although
    // no line feed was met.
    EXPECT_EQ(qorFileReadString(line, sizeof line, b), line);
    EXPECT_STREQ(line, "0123456");
    qorFileClose(a);
    qorFileClose(b);
    // The host reads the files only after both closes, when no written byte may remain in the
    // cache.
    EXPECT_EQ(readFile(localPath("a")), std::string(300, 'a'));
    EXPECT_EQ(readFile(localPath("b")).size(), 300u);
}

// Only the last byte differs from the rest, so a seek or read that is off by one gives q. Origin 2
// counts from the end: 5000 - 1 is place 4999.
TEST_F(FileHandles, LargeTransfersBypassTheCache) {
    std::string big(5000, 'q');
    big[4999] = 'z';
    int32_t h = qorFileOpen("big", "w+b");
    ASSERT_EQ(qorFileWrite(big.data(), 1, static_cast<int32_t>(big.size()), h), 5000);
    ASSERT_EQ(qorFileSeek(h, -1, 2), 0);
    char c = 0;
    EXPECT_EQ(qorFileRead(&c, 1, 1, h), 1);
    EXPECT_EQ(c, 'z');
    qorFileClose(h);
}

// The file was just created and is empty, so -1 is before the start whether counted from the start
// or from the end. Origins are 0, 1 and 2, and 3 is refused even with an offset of 0.
TEST_F(FileHandles, SeekRefusesNegativeTargetsAndBadOrigins) {
    int32_t h = qorFileOpen("empty", "w+b");
    EXPECT_EQ(qorFileSeek(h, -1, 0), 1);
    EXPECT_EQ(qorFileGetError(), kFileErrorParameter);
    EXPECT_EQ(qorFileSeek(h, -1, 2), 1);
    EXPECT_EQ(qorFileGetError(), kFileErrorParameter);
    EXPECT_EQ(qorFileSeek(h, 0, 3), 1);
    EXPECT_EQ(qorFileGetError(), kFileErrorParameter);
    qorFileClose(h);
}

// Append mode only sets the starting place. The 6 lands at place 5, and after the seek the X
// overwrites place 0. This differs from the append mode of the C library, where each write goes to
// the end.
TEST_F(FileHandles, AppendStartsAtTheEndButSeeksMove) {
    writeFile(localPath("log"), "12345");
    int32_t h = qorFileOpen("log", "ab");
    ASSERT_EQ(qorFileWrite("6", 1, 1, h), 1);
    ASSERT_EQ(qorFileSeek(h, 0, 0), 0);
    ASSERT_EQ(qorFileWrite("X", 1, 1, h), 1);
    qorFileClose(h);
    EXPECT_EQ(readFile(localPath("log")), "X23456");
}

TEST_F(FileHandles, ReadStringStopsAfterTheLineFeed) {
    writeFile(localPath("lines"), "one\ntwo");
    int32_t h = qorFileOpen("lines", "rb");
    char buf[32];
    EXPECT_STREQ(qorFileReadString(buf, sizeof buf, h), "one\n");
    EXPECT_STREQ(qorFileReadString(buf, sizeof buf, h), "two");
    EXPECT_EQ(qorFileReadString(buf, sizeof buf, h), nullptr);
    // The file is at its end here, yet a buffer of size 1 gets an empty string and not null: with
    // room only for the closing zero, no byte needs to be read.
    EXPECT_STREQ(qorFileReadString(buf, 1, h), "");
    EXPECT_EQ(qorFileReadString(nullptr, 4, h), nullptr);
    qorFileClose(h);
}

// Each open fails for a different reason and has to name it: no mode text at all is a parameter
// error, a text that cannot be parsed is a mode error, and a good mode on an absent file is not
// found.
TEST_F(FileHandles, BadArgumentsAreRefused) {
    EXPECT_EQ(qorFileOpen("x", nullptr), 0);
    EXPECT_EQ(qorFileGetError(), kFileErrorParameter);
    EXPECT_EQ(qorFileOpen("x", "rw"), 0);
    EXPECT_EQ(qorFileGetError(), kFileErrorMode);
    EXPECT_EQ(qorFileOpen("missing", "rb"), 0);
    EXPECT_EQ(qorFileGetError(), kFileErrorNotFound);
    int32_t h = qorFileOpen("n", "w+b");
    EXPECT_EQ(qorFileRead(nullptr, 1, 1, h), 0);
    EXPECT_EQ(qorFileWrite("a", -1, 1, h), 0);
    EXPECT_EQ(qorFileGetError(), kFileErrorParameter);
    qorFileClose(h);
    // Nothing is open any more, so a number inside the handle range is refused just like those
    // outside it. Tell answers -1 because 0 is a valid position.
    for (int32_t bad : {0, 999, 1032, -1, 1000}) {
        EXPECT_EQ(qorFileTell(bad), -1) << bad;
        EXPECT_EQ(qorFileGetError(), kFileErrorParameter);
    }
}

} // namespace
