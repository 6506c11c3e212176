/*
 * Tests case folding from single characters up to whole paths: folding and comparing names,
 * matching wildcards, converting between UTF-16 and UTF-8, and finding the spelling that is on
 * disk. Most checks are tables of rows fed to one parameterised test each, where a row's `name`
 * becomes the suffix of the test's name and the text printed on failure. The conversion and
 * matching tests work on strings alone, while the lookups at the end build a fresh temporary tree
 * for each test. The last test also changes the working directory, which the whole process shares.
 */
#include "platform/win32/path_fold.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/win32/error_codes.h"
#include "tests/platform/win32/win32_test_dir.h"

namespace {

using namespace qor::win32;
using qor::win32::test::TempDir;

TEST(PathFold, FoldCaseCoversTheScriptsOfFileNames) {
    // No single offset fits these pairs: Ā (U+0100) is an even capital and Ĺ (U+0139) an odd one,
    // each with its small letter one above, while Ÿ (U+0178) folds down to U+00FF.
    struct Case {
        char32_t upper, lower;
    } pairs[] = {
        {U'A', U'a'}, {U'Z', U'z'}, {U'À', U'à'}, {U'Þ', U'þ'}, {U'Ā', U'ā'}, {U'Ĺ', U'ĺ'}, {U'Ň', U'ň'}, {U'Ŋ', U'ŋ'},
        {U'Ÿ', U'ÿ'}, {U'Ž', U'ž'}, {U'Α', U'α'}, {U'Ω', U'ω'}, {U'Ά', U'ά'}, {U'Ώ', U'ώ'}, {U'Ё', U'ё'}, {U'Я', U'я'},
    };
    for (const Case &c : pairs) {
        EXPECT_EQ(foldCase(c.upper), c.lower) << std::hex << uint32_t(c.upper);
        // A small letter must fold to itself, so folding a name twice gives the same as folding it
        // once.
        EXPECT_EQ(foldCase(c.lower), c.lower) << std::hex << uint32_t(c.lower);
    }
    // Characters without a case stay as they are.
    for (char32_t c : {U'0', U'_', U'[', U'@', U'×', U'ß', U'ĸ', U'ı', U'中', U'😀'})
        EXPECT_EQ(foldCase(c), c) << std::hex << uint32_t(c);
}

size_t utf8Length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// Walks all of Unicode because one exception would make a name on disk unfindable. The Kelvin sign
// U+212A, for instance, takes three bytes and its Unicode small letter k takes one, so folding it
// to k would fail here.
TEST(PathFold, FoldingNeverChangesTheUtf8Length) {
    // The directory scan skips names of another byte length before it folds anything.
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        // Surrogates are not characters and have no valid UTF-8 form, so their length means
        // nothing.
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        ASSERT_EQ(utf8Length(foldCase(c)), utf8Length(c)) << std::hex << uint32_t(c);
    }
}

struct NameCase {
    const char *name;
    const char *a;
    const char *b;
    bool equal;
    friend std::ostream &operator<<(std::ostream &os, const NameCase &c) { return os << c.name; }
};

class NamesEqual : public ::testing::TestWithParam<NameCase> {};

TEST_P(NamesEqual, ComparesWithCaseFolded) {
    const NameCase &c = GetParam();
    EXPECT_EQ(namesEqualIgnoringCase(c.a, c.b), c.equal);
    // Equality must not depend on which name comes first.
    EXPECT_EQ(namesEqualIgnoringCase(c.b, c.a), c.equal);
}

// Malformed names equal only themselves, byte for byte: "A\xff" and "a\xff" differ although their
// first letters would fold together. The bytes ED A0 80 encode a surrogate, so they count as
// malformed too.
INSTANTIATE_TEST_SUITE_P(
    PathFold, NamesEqual,
    ::testing::Values(NameCase{"Ascii", "Save.DAT", "save.dat", true},
                      NameCase{"Different", "save.dat", "save.dab", false}, NameCase{"Longer", "save", "saves", false},
                      NameCase{"Latin1", "ÉCOLE", "école", true}, NameCase{"Cyrillic", "ФАЙЛ", "файл", true},
                      NameCase{"NotAsciiLookalike", "é", "e", false}, NameCase{"MalformedSame", "a\xff", "a\xff", true},
                      NameCase{"MalformedCase", "A\xff", "a\xff", false},
                      NameCase{"EncodedSurrogateCase", "A\xed\xa0\x80", "a\xed\xa0\x80", false}),
    qor::win32::test::CaseName());

struct PatternCase {
    const char *name;
    const char *text;
    const char *pattern;
    bool matches;
    friend std::ostream &operator<<(std::ostream &os, const PatternCase &c) { return os << c.name; }
};

class Pattern : public ::testing::TestWithParam<PatternCase> {};

TEST_P(Pattern, MatchesWildcardsWithCaseFolded) {
    const PatternCase &c = GetParam();
    EXPECT_EQ(nameMatchesPattern(c.text, c.pattern), c.matches);
}

// In Backtrack the star first takes nothing, "bc" matches, then "d" meets "b"; the star must grow
// to take "bc" before the rest, "bcd", fits. A malformed name is refused even by a lone star.
INSTANTIATE_TEST_SUITE_P(
    PathFold, Pattern,
    ::testing::Values(PatternCase{"StarAll", "anything.txt", "*", true}, PatternCase{"StarDot", ".", "*", true},
                      PatternCase{"Suffix", "Level1.DAT", "*.dat", true},
                      PatternCase{"SuffixNo", "Level1.dat.bak", "*.dat", false},
                      PatternCase{"Question", "a1b", "a?b", true}, PatternCase{"QuestionNeedsOne", "ab", "a?b", false},
                      PatternCase{"Exact", "Readme", "README", true}, PatternCase{"ExactNo", "Readme", "Readm", false},
                      PatternCase{"Backtrack", "abcbcd", "a*bcd", true},
                      PatternCase{"TwoStars", "x.tar.gz", "*.*.gz", true}, PatternCase{"EmptyName", "", "*", true},
                      PatternCase{"EmptyPattern", "a", "", false},
                      PatternCase{"MalformedMatchesNothing", "a\xc0\xaf", "*", false}),
    qor::win32::test::CaseName());

struct WideCase {
    const char *name;
    std::u16string path;
    bool wildcards;
    bool ok;
    // Null in the refused rows, so it may be read only after checking `ok`.
    const char *native; // when ok
    DWORD error;        // when not
    friend std::ostream &operator<<(std::ostream &os, const WideCase &c) { return os << c.name; }
};

class WidePath : public ::testing::TestWithParam<WideCase> {};

TEST_P(WidePath, BecomesANativePathOrIsRefused) {
    const WideCase &c = GetParam();
    std::string out;
    // Starts at zero, which no refused row expects, so a refusal that leaves the error unset
    // fails.
    DWORD error = 0;
    EXPECT_EQ(nativePathFromWide(c.path.c_str(), out, error, c.wildcards), c.ok);
    if (c.ok)
        EXPECT_EQ(out, c.native);
    else
        EXPECT_EQ(error, c.error);
}

INSTANTIATE_TEST_SUITE_P(
    PathFold, WidePath,
    ::testing::Values(WideCase{"Backslashes", u"\\pkg\\data\\a.txt", false, true, "/pkg/data/a.txt", 0},
                      WideCase{"Mixed", u"rel/dir\\f", false, true, "rel/dir/f", 0},
                      WideCase{"NonAscii", u"\\p\\\u00e9t\u00e9\\\U0001F600", false, true,
                               "/p/\xc3\xa9t\xc3\xa9/\xf0\x9f\x98\x80", 0},
                      WideCase{"Empty", u"", false, false, nullptr, ERROR_PATH_NOT_FOUND},
                      WideCase{"LoneHigh", u"a\xD83D", false, false, nullptr, ERROR_INVALID_NAME},
                      WideCase{"LoneLow", u"a\xDE00z", false, false, nullptr, ERROR_INVALID_NAME},
                      WideCase{"Star", u"d\\*", false, false, nullptr, ERROR_INVALID_NAME},
                      WideCase{"StarAllowedLast", u"d\\*", true, true, "d/*", 0},
                      WideCase{"StarNotInFolder", u"d*\\x", true, false, nullptr, ERROR_INVALID_NAME},
                      WideCase{"Quote", u"a\"b", false, false, nullptr, ERROR_INVALID_NAME},
                      WideCase{"Control", u"a\tb", false, false, nullptr, ERROR_INVALID_NAME}),
    qor::win32::test::CaseName());

// A null path gets a different error from an empty one, which gives ERROR_PATH_NOT_FOUND.
TEST(PathFold, NullPathIsAnInvalidParameter) {
    std::string out;
    DWORD error = 0;
    EXPECT_FALSE(nativePathFromWide(nullptr, out, error));
    EXPECT_EQ(error, ERROR_INVALID_PARAMETER);
}

TEST(PathFold, Utf8AndUtf16ConvertStrictly) {
    std::u16string wide;
    std::string narrow;
    // In order: "/" overlong in two bytes and in three, a surrogate, a value above U+10FFFF, a
    // sequence cut short, and a continuation byte with no lead.
    for (const char *bad : {"\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82", "\x80"})
        EXPECT_FALSE(utf16FromUtf8(bad, wide)) << bad;
    // One character of each UTF-8 length, one to four bytes; the last needs a surrogate pair in
    // UTF-16.
    ASSERT_TRUE(utf16FromUtf8("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", wide));
    EXPECT_EQ(wide, u"a\u00e9\u20ac\U0001F600");
    ASSERT_TRUE(utf8FromUtf16(wide, narrow));
    EXPECT_EQ(narrow, "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
    EXPECT_FALSE(utf8FromUtf16(u"\xDC00", narrow));
}

struct ResolveCase {
    const char *name;
    const char *query;    // below the tree
    const char *expected; // below the tree
    friend std::ostream &operator<<(std::ostream &os, const ResolveCase &c) { return os << c.name; }
};

class Resolve : public ::testing::TestWithParam<ResolveCase> {};

// The three spellings of "file" need a file system that tells case apart; elsewhere they would be
// one file and the twin rows would fail.
TEST_P(Resolve, FindsTheNameOnDisk) {
    const ResolveCase &c = GetParam();
    TempDir dir;
    dir.mkdir("Data/Levels");
    dir.write("Data/Levels/One.bin", "");
    dir.mkdir("Twins");
    dir.write("Twins/file", "");
    dir.write("Twins/FILE", "");
    dir.write("Twins/File", "");
    dir.write("Twins/\xc3\x89t\xc3\xa9", "");
    EXPECT_EQ(resolvePathIgnoringCase(dir.at(c.query)), dir.at(c.expected));
}

// Among twins with no exact match the smallest in byte order wins: for "fILE" that is "FILE", as
// capitals sort before small letters. Once a part is missing the rest keeps its given spelling, so
// "levels" stays small below "Worlds". Dot parts are kept, not collapsed, and lookup goes on after
// them.
INSTANTIATE_TEST_SUITE_P(
    PathFold, Resolve,
    ::testing::Values(ResolveCase{"Exact", "Data/Levels/One.bin", "Data/Levels/One.bin"},
                      ResolveCase{"EveryPart", "data/LEVELS/one.BIN", "Data/Levels/One.bin"},
                      ResolveCase{"ExactWinsAmongTwins", "Twins/File", "Twins/File"},
                      ResolveCase{"SmallestAmongTwins", "Twins/fILE", "Twins/FILE"},
                      ResolveCase{"NonAscii", "twins/\xc3\xa9T\xc3\x89", "Twins/\xc3\x89t\xc3\xa9"},
                      ResolveCase{"MissingLastKeepsSpelling", "data/levels/Two.bin", "Data/Levels/Two.bin"},
                      ResolveCase{"MissingMiddleKeepsRest", "data/Worlds/levels", "Data/Worlds/levels"},
                      ResolveCase{"DotParts", "data/./levels/../LEVELS/one.bin", "Data/./Levels/../Levels/One.bin"},
                      ResolveCase{"TrailingSlash", "data/levels/", "Data/Levels/"}),
    qor::win32::test::CaseName());

TEST(PathFold, RelativePathsResolveFromTheWorkingDirectory) {
    TempDir dir;
    dir.mkdir("Sub");
    dir.write("Sub/Name.txt", "");
    char cwd[4096];
    ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    std::string resolved = resolvePathIgnoringCase("sub/name.TXT");
    // Goes back before the result is checked and before the temporary folder is removed, so later
    // tests don't start in a deleted directory.
    ASSERT_EQ(::chdir(cwd), 0);
    // The answer stays relative, with no folder put in front.
    EXPECT_EQ(resolved, "Sub/Name.txt");
}

} // namespace
