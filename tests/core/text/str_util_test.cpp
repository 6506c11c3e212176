/*
 * Pins down the exact results of the memory and string helpers, including where they differ from
 * their C library counterparts. Tables cover the bounded copies, comparisons and searches, while
 * buffers pre-filled with a marker byte reveal writes outside the permitted area. Comparisons
 * return the difference of the first unequal bytes, taken as unsigned, and not just a sign. The
 * bounded functions return the length they tried to create, so a result of at least the size means
 * that the text was cut.
 */
#include "core/text/str_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(MemFunctions, ZeroFillAndCompare) {
    unsigned char b[8];
    EXPECT_EQ(memFill(b, 0x1FF, sizeof b), b); // the low byte of the value
    for (unsigned char c : b)
        EXPECT_EQ(c, 0xFF);
    // Returns 0 and not the pointer, unlike memFill.
    EXPECT_EQ(memZero(b + 2, 4), 0);
    const unsigned char expected[8] = {0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(b, expected, sizeof b), 0);

    const unsigned char hi[] = {1, 0x80};
    const unsigned char lo[] = {1, 0x01};
    EXPECT_EQ(memCompare(hi, lo, 2), 0x7F); // bytes compare as unsigned
    EXPECT_EQ(memCompare(lo, hi, 2), -0x7F);
    EXPECT_EQ(memCompare(hi, lo, 1), 0);
    EXPECT_EQ(memCompare(hi, lo, 0), 0);
}

TEST(MemFunctions, MoveHandlesOverlapInBothDirections) {
    // A negative shift needs a forward copy and a positive one a backward copy. With shift 1,
    // copying forward would overwrite b[5] before it is read and smear b[4] over the whole range.
    for (int shift : {-3, -1, 1, 3}) {
        char b[16];
        for (int i = 0; i < 16; ++i)
            b[i] = static_cast<char>('a' + i);
        std::string reference(b, 16);
        int from = 4;
        int to = from + shift;
        EXPECT_EQ(memMove(b + to, b + from, 8), b + to);
        // The inner string is a separate copy of the source range, so the reference result does
        // not depend on overlap handling.
        reference.replace(to, 8, std::string(reference, from, 8));
        EXPECT_EQ(std::string(b, 16), reference) << "shift " << shift;
    }
}

TEST(MemFunctions, CopyEveryCountAndAlignmentStaysInBounds) {
    // Counts around the word path's thresholds, at every combination of alignments; guard bytes around
    // the destination catch any write past the area.
    std::vector<unsigned char> src(160);
    // Multiplying by 7 modulo 256 repeats only after 256 steps, so all 160 bytes differ and a copy
    // from a wrong offset cannot match by chance.
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<unsigned char>(i * 7 + 1);
    for (size_t count = 0; count <= 100; ++count) {
        for (size_t srcOff = 0; srcOff < 4; ++srcOff) {
            for (size_t dstOff = 0; dstOff < 4; ++dstOff) {
                // The furthest write ends at 8 + 3 + 100 = 111 of 144 bytes, which leaves guard
                // bytes on both sides for every combination.
                alignas(16) unsigned char dst[128 + 16];
                std::memset(dst, 0xEE, sizeof dst);
                EXPECT_EQ(memCopy(dst + 8 + dstOff, src.data() + srcOff, count), dst + 8 + dstOff);
                ASSERT_EQ(std::memcmp(dst + 8 + dstOff, src.data() + srcOff, count), 0)
                    << count << " " << srcOff << " " << dstOff;
                for (size_t i = 0; i < 8 + dstOff; ++i)
                    ASSERT_EQ(dst[i], 0xEE);
                for (size_t i = 8 + dstOff + count; i < sizeof dst; ++i)
                    ASSERT_EQ(dst[i], 0xEE) << count;
            }
        }
    }
}

TEST(StrFunctions, CopyAndConcat) {
    char b[16] = "ab";
    EXPECT_EQ(strConcat(b, "cd"), b);
    EXPECT_STREQ(b, "abcd");
    EXPECT_EQ(strCopy(b, "xyz"), b);
    EXPECT_STREQ(b, "xyz");
    EXPECT_EQ(strConcatN(b, "12345", 2), b);
    EXPECT_STREQ(b, "xyz12");
    // The count limits the characters taken from the source, not the size of the buffer. With 5
    // allowed, "ab" still ends at its own terminator.
    EXPECT_EQ(strConcatN(b, "ab", 5), b);
    EXPECT_STREQ(b, "xyz12ab");
    EXPECT_EQ(strConcatN(b, "q", 0), b);
    EXPECT_STREQ(b, "xyz12ab");
}

// Shared by the append and copy tables; the copy test ignores existing. A null stored means that
// the buffer must stay exactly as it was.
struct BoundedCase {
    const char *existing;
    const char *src;
    size_t size;
    const char *stored;
    size_t result;
};

// The result is the existing length, capped at size, plus the source length. "ab" + "cdefgh" in 5
// bytes stores four characters and a terminator and returns 2 + 6 = 8. "abcdef" in 5 bytes has no
// terminator in reach, so it counts as 5 and gives 5 + 2 = 7.
const BoundedCase kConcatBounded[] = {
    {"ab", "cd", 8, "abcd", 4},      {"ab", "cdefgh", 5, "abcd", 8}, // truncated: the length it tried to create
    {"abcd", "ef", 5, "abcd", 6},                                    // already size - 1 characters: nothing appended
    {"abcdef", "gh", 5, nullptr, 7}, // unterminated within size: measured up to size, buffer untouched
    {"", "abc", 1, "", 3},           {"", "abc", 0, nullptr, 3},     {"", "", 4, "", 0},
};

TEST(StrConcatBounded, Table) {
    for (const BoundedCase &c : kConcatBounded) {
        char b[16];
        std::memset(b, 'X', sizeof b);
        // Only the first `size` bytes belong to the buffer; the existing text may fill them.
        std::memcpy(b, c.existing, std::strlen(c.existing) + 1);
        // Snapshot of all 16 bytes, used for the rows where nothing may be written.
        std::string before(b, sizeof b);
        EXPECT_EQ(strConcatBounded(b, c.src, c.size), c.result) << c.existing << "+" << c.src;
        if (c.stored) {
            EXPECT_STREQ(b, c.stored);
        } else {
            EXPECT_EQ(std::string(b, sizeof b), before);
        }
        // The setup itself can write past size: "abcdef" takes 7 bytes in the row with size 5.
        // Checking for X therefore starts after the larger of the two.
        size_t owned = std::max(c.size, std::strlen(c.existing) + 1);
        for (size_t i = owned; i < sizeof b; ++i) {
            EXPECT_EQ(b[i], 'X') << "write past size at " << i;
        }
    }
}

const BoundedCase kCopyBounded[] = {
    {"", "abc", 8, "abc", 3}, {"", "abcdef", 4, "abc", 6}, {"", "abc", 1, "", 3},
    {"", "abc", 4, "abc", 3}, {"", "", 4, "", 0},
};

TEST(StrCopyBounded, Table) {
    for (const BoundedCase &c : kCopyBounded) {
        char b[16];
        std::memset(b, 'X', sizeof b);
        EXPECT_EQ(strCopyBounded(b, c.src, c.size), c.result);
        EXPECT_STREQ(b, c.stored);
        for (size_t i = c.size; i < sizeof b; ++i)
            EXPECT_EQ(b[i], 'X');
    }
    // With size 0 there is no room even for the terminator, yet the source length is still
    // returned.
    char untouched = 'X';
    EXPECT_EQ(strCopyBounded(&untouched, "abc", 0), 3u);
    EXPECT_EQ(untouched, 'X');
}

TEST(StrCopyN, ZeroFillsAndDoesNotTerminateWhenFull) {
    char b[8];
    std::memset(b, 'X', sizeof b);
    EXPECT_EQ(strCopyN(b, "ab", 6), b);
    // The rest of the 6 bytes is filled with zeros, not just one terminator. The explicit length 8
    // keeps the comparison from ending at the first NUL.
    EXPECT_EQ(std::string(b, 8), std::string("ab\0\0\0\0XX", 8));
    std::memset(b, 'X', sizeof b);
    strCopyN(b, "abcdef", 4);
    EXPECT_EQ(std::string(b, 8), std::string("abcdXXXX", 8));
}

struct CompareCase {
    const char *a;
    const char *b;
    size_t n;
    int exact;
    int noCase;
};

// A count of 9 exceeds every string here, so the terminator ends those comparisons: "abc" against
// "ab" gives 'c' - 0. For "[" (91) against "a" (97) the exact result is -6, but folding gives 'A'
// (65) and 26, so the two functions order this pair differently.
const CompareCase kCompare[] = {
    {"abc", "abc", 9, 0, 0},
    {"abc", "abd", 9, 'c' - 'd', 'C' - 'D'},
    {"ABC", "abc", 9, 'A' - 'a', 0},
    {"abc", "ab", 9, 'c', 'C'},
    {"ab", "abc", 9, -'c', -'C'},
    {"abX", "abY", 2, 0, 0},
    {"a\x80", "a\x01", 9, 0x7F, 0x7F},   // unsigned bytes
    {"[", "a", 9, '[' - 'a', '[' - 'A'}, // folding is to upper case
    {"x", "y", 0, 0, 0},
};

TEST(StrCompare, Table) {
    for (const CompareCase &c : kCompare) {
        EXPECT_EQ(strCompareN(c.a, c.b, c.n), c.exact) << c.a << " " << c.b;
        EXPECT_EQ(strCompareNoCaseN(c.a, c.b, c.n), c.noCase) << c.a << " " << c.b;
        // Rows with a smaller count do not suit the unlimited forms: "abX" and "abY" are equal for
        // two characters but differ as whole strings.
        if (c.n >= 9) {
            EXPECT_EQ(strCompare(c.a, c.b), c.exact);
            EXPECT_EQ(strCompareNoCase(c.a, c.b), c.noCase);
        }
    }
}

TEST(StrFunctions, Lengths) {
    EXPECT_EQ(strLength(""), 0u);
    EXPECT_EQ(strLength("abc"), 3u);
    EXPECT_EQ(strLengthN("abcdef", 4), 4u);
    EXPECT_EQ(strLengthN("ab", 4), 2u);
    // Without a terminator only the limit can end the scan.
    const char unterminated[2] = {'x', 'y'};
    EXPECT_EQ(strLengthN(unterminated, 2), 2u);
    // Counts UTF-16 units, so the accented letter adds one.
    EXPECT_EQ(strLengthWide(u"wide\u00e9"), 5u);
    EXPECT_EQ(strLengthWide(u""), 0u);
}

TEST(StrFunctions, FindCharacters) {
    const char *s = "a/b/c";
    EXPECT_EQ(strFindChar(s, '/'), s + 1);
    EXPECT_EQ(strFindLastChar(s, '/'), s + 3);
    EXPECT_EQ(strFindChar(s, 'z'), nullptr);
    EXPECT_EQ(strFindLastChar(s, 'z'), nullptr);
    EXPECT_EQ(strFindChar(s, 0), nullptr); // unlike strchr
    EXPECT_EQ(strFindLastChar(s, 0), nullptr);
    // Where char is signed, the stored byte reads as -23, so it has to be compared as an unsigned
    // byte to match 0xE9.
    const char high[] = "a\xE9";
    EXPECT_EQ(strFindChar(high, 0xE9), high + 1);
    char mutableText[] = "xyz";
    *strFindChar(mutableText, 'y') = 'Y';
    EXPECT_STREQ(mutableText, "xYz");
}

struct FindCase {
    const char *text;
    const char *pattern;
    int offset; // -1: null
};

// An empty pattern is found at offset 0 of a non-empty text but gives null in an empty one, where
// strstr would return the text. In "aaab" the attempt at offset 0 fails on the third character,
// and the search must resume at offset 1 to find "aab".
const FindCase kFind[] = {
    {"hello world", "world", 6},
    {"hello", "lo", 3},
    {"hello", "hello!", -1},
    {"hello", "x", -1},
    {"hello", "", 0},
    {"", "", -1},
    {"", "a", -1},
    {"aaab", "aab", 1},
};

TEST(StrFindString, Table) {
    for (const FindCase &c : kFind) {
        const char *r = strFindString(c.text, c.pattern);
        if (c.offset < 0) {
            EXPECT_EQ(r, nullptr) << c.text << " / " << c.pattern;
        } else {
            EXPECT_EQ(r, c.text + c.offset) << c.text << " / " << c.pattern;
        }
    }
}

TEST(StrFunctions, AsciiCaseOnly) {
    EXPECT_EQ(strCharToLower('A'), 'a');
    EXPECT_EQ(strCharToLower('Z'), 'z');
    // '[' directly follows 'Z', as '{' follows 'z' below, so a range that is one too wide would
    // change them. Values above 127 stay as they are.
    EXPECT_EQ(strCharToLower('['), '[');
    EXPECT_EQ(strCharToLower(0xC9), 0xC9);
    EXPECT_EQ(strCharToUpper('a'), 'A');
    EXPECT_EQ(strCharToUpper('z'), 'Z');
    EXPECT_EQ(strCharToUpper('{'), '{');
    EXPECT_EQ(strCharToUpper(0xE9), 0xE9);
}

} // namespace
