/*
 * Exercises MultiByteToWideChar and WideCharToMultiByte as converters between UTF-8 and UTF-16,
 * with CP_ACP and CP_UTF8 both expected to mean UTF-8. Tables of cases feed parameterised tests:
 * decoding, encoding and failures, each row checked on its own, with single tests for terminators,
 * small targets and round trips. Successful conversions mostly run twice, first with a null target
 * to learn the size and then into a buffer of exactly that size. The last error is state shared by
 * the calls, so the tests that read it set it first.
 */
#include "platform/win32/code_page.h"

#include "platform/win32/last_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Wide = std::u16string;

// For a valid row `lenient` is also what the strict conversion must give; for an invalid one
// strict gives nothing. The bytes sit in a std::string so that a row can hold a NUL and still be
// passed at its full length.
struct DecodeCase {
    const char *name;
    std::string bytes;
    bool valid;
    Wide lenient; // what a conversion without the strict flag gives
};

// The number of U+FFFD follows how far a sequence could still have been well formed. E2 82 before
// "z" is a good start cut short, so both bytes become one replacement. In E0 80 AF the 80 may not
// follow E0, so no two bytes belong together and each gets its own, three in all.
const DecodeCase kDecodeCases[] = {
    {"Ascii", "abc", true, u"abc"},
    {"TwoByte", "\xC3\xA9", true, u"\u00E9"},
    {"ThreeByte", "\xE2\x82\xAC", true, u"\u20AC"},
    {"FourByteIsASurrogatePair", "\xF0\x9F\x98\x80", true, u"\U0001F600"},
    {"LargestCodePoint", "\xF4\x8F\xBF\xBF", true, u"\U0010FFFF"},
    {"LastBeforeSurrogates", "\xED\x9F\xBF", true, u"\uD7FF"},
    {"EmbeddedNul", std::string("a\0b", 3), true, Wide(u"a\0b", 3)},
    {"OverlongSlash", "\xC0\xAF", false, u"\uFFFD\uFFFD"},
    {"OverlongC1", "\xC1\xBF", false, u"\uFFFD\uFFFD"},
    {"OverlongThreeByte", "\xE0\x80\xAF", false, u"\uFFFD\uFFFD\uFFFD"},
    {"OverlongFourByte", "\xF0\x8F\xBF\xBF", false, u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"EncodedSurrogate", "\xED\xA0\x80", false, u"\uFFFD\uFFFD\uFFFD"},
    {"AboveUnicode", "\xF4\x90\x80\x80", false, u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"F5Lead", "\xF5\x80\x80\x80", false, u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"ByteFF",
     "a\xFF"
     "b",
     false, u"a\uFFFDb"},
    {"LoneContinuation", "\x80", false, u"\uFFFD"},
    {"TruncatedAtEnd", "a\xE2\x82", false, u"a\uFFFD"},
    {"TruncatedBeforeAscii", "\xE2\x82z", false, u"\uFFFDz"},
    {"TruncatedFourByte", "\xF0\x9F\x98", false, u"\uFFFD"},
};

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

// Sizes with a null target, then fills. `result` takes the sizing call's return, so a caller can
// tell a refusal (0) from converted text.
Wide widen(const std::string &bytes, DWORD flags, int *result) {
    const int length = static_cast<int>(bytes.size());
    const int needed = MultiByteToWideChar(CP_ACP, flags, bytes.data(), length, nullptr, 0);
    *result = needed;
    if (needed == 0)
        return Wide();
    // No room for a terminator: the length is passed explicitly, so none is written or counted.
    Wide out(static_cast<size_t>(needed), u'\0');
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, flags, bytes.data(), length, out.data(), needed), needed);
    return out;
}

TEST_P(DecodeTest, StrictRefusesInvalidLenientReplaces) {
    const DecodeCase &c = GetParam();
    int result = 0;
    const Wide strict = widen(c.bytes, MB_ERR_INVALID_CHARS, &result);
    if (c.valid) {
        EXPECT_EQ(strict, c.lenient);
    } else {
        EXPECT_EQ(result, 0);
    }
    EXPECT_EQ(widen(c.bytes, 0, &result), c.lenient);
}

// The row's name becomes the test's suffix, so it must be unique and hold only characters
// GoogleTest accepts there, which rules out spaces and dashes.
INSTANTIATE_TEST_SUITE_P(Sequences, DecodeTest, ::testing::ValuesIn(kDecodeCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(CodePage, NulTerminatedLengthCountsTheTerminator) {
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "h\xC3\xA9", -1, nullptr, 0), 3);
    WCHAR out[3];
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "h\xC3\xA9", -1, out, 3), 3);
    EXPECT_EQ(out[1], u'\u00E9');
    EXPECT_EQ(out[2], u'\0');
    // Two bytes for U+00E9 and one for the terminator.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u00E9", -1, nullptr, 0, nullptr, nullptr), 3);
}

TEST(CodePage, TooSmallTargetFailsAndUnknownCodePagesAreRefused) {
    WCHAR small[2];
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 3, small, 2), 0);
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", 3, nullptr, 0), 0);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 0, nullptr, 0), 0);
    // Of the negative lengths tried here, -1 alone means "up to the NUL"; -2 is refused.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -2, nullptr, 0), 0);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, nullptr, 3, nullptr, 0), 0);
    char narrow[2];
    // U+20AC needs three bytes and the target has two.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u20AC", 1, narrow, 2, nullptr, nullptr), 0);
    BOOL usedDefault = FALSE;
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"a", 1, nullptr, 0, "?", &usedDefault), 0);
}

// `convert` is a plain function pointer, so the lambdas in the table can't capture anything.
struct FailureCase {
    const char *name;
    int (*convert)();
    DWORD error;
};

// At namespace scope because the captureless lambdas below can't reach a local buffer.
WCHAR gWide[4];
char gNarrow[4];

// The sizes are chosen to overrun narrowly: "abc" and a surrogate pair make five units for a
// target of four, so just half the pair would fit, and two U+20AC make six bytes for four.
const FailureCase kFailures[] = {
    {"StrictInvalidUtf8", [] { return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xC0\xAF", 3, nullptr, 0); },
     ERROR_NO_UNICODE_TRANSLATION},
    {"StrictInvalidIntoBuffer",
     [] { return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, "\xED\xA0\x80", -1, gWide, 4); },
     ERROR_NO_UNICODE_TRANSLATION},
    {"StrictLoneSurrogate",
     [] {
         const WCHAR lone[] = {0xD800, 0};
         return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, -1, nullptr, 0, nullptr, nullptr);
     },
     ERROR_NO_UNICODE_TRANSLATION},
    {"WideTargetTooSmall", [] { return MultiByteToWideChar(CP_UTF8, 0, "abcde", 5, gWide, 4); },
     ERROR_INSUFFICIENT_BUFFER},
    {"PairPastTheWideTarget", [] { return MultiByteToWideChar(CP_UTF8, 0, "abc\xF0\x9F\x98\x80", 7, gWide, 4); },
     ERROR_INSUFFICIENT_BUFFER},
    {"NarrowTargetTooSmall",
     [] { return WideCharToMultiByte(CP_UTF8, 0, u"\u20AC\u20AC", 2, gNarrow, 4, nullptr, nullptr); },
     ERROR_INSUFFICIENT_BUFFER},
    {"UnknownCodePage", [] { return MultiByteToWideChar(1252, 0, "abc", 3, nullptr, 0); }, ERROR_INVALID_PARAMETER},
    {"ZeroLength", [] { return MultiByteToWideChar(CP_UTF8, 0, "abc", 0, nullptr, 0); }, ERROR_INVALID_PARAMETER},
    {"NullTargetWithSize", [] { return MultiByteToWideChar(CP_UTF8, 0, "abc", 3, nullptr, 3); },
     ERROR_INVALID_PARAMETER},
    {"DefaultCharForUtf8",
     [] {
         BOOL used = FALSE;
         return WideCharToMultiByte(CP_UTF8, 0, u"a", 1, nullptr, 0, "?", &used);
     },
     ERROR_INVALID_PARAMETER},
};

class FailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureTest, ReturnsZeroAndRecordsWhy) {
    // Cleared first, so that a code left by an earlier call can't pass for this one's.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetParam().convert(), 0);
    EXPECT_EQ(GetLastError(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Failures, FailureTest, ::testing::ValuesIn(kFailures),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(CodePage, SuccessLeavesTheLastErrorAlone) {
    // A nonzero code is planted so that a success which reset it would show. The input holds a bad
    // byte, so replacing it must not count as an error either.
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xFF", 2, gWide, 4), 2);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

struct EncodeCase {
    const char *name;
    Wide text;
    bool valid;
    std::string lenient;
};

const EncodeCase kEncodeCases[] = {
    {"Ascii", u"az", true, "az"},
    {"Bmp", u"\u00E9\u20AC", true, "\xC3\xA9\xE2\x82\xAC"},
    {"Pair", u"\U0001F600", true, "\xF0\x9F\x98\x80"},
    {"LoneHigh", Wide(1, char16_t(0xD83D)), false, "\xEF\xBF\xBD"},
    {"LoneLowThenAscii", Wide{char16_t(0xDE00), u'a'}, false,
     "\xEF\xBF\xBD"
     "a"},
    {"HighThenAscii", Wide{char16_t(0xD83D), u'a'}, false,
     "\xEF\xBF\xBD"
     "a"},
    {"Reversed", Wide{char16_t(0xDE00), char16_t(0xD83D)}, false, "\xEF\xBF\xBD\xEF\xBF\xBD"},
};

class EncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTest, StrictRefusesUnpairedSurrogates) {
    const EncodeCase &c = GetParam();
    const int length = static_cast<int>(c.text.size());
    for (DWORD flags : {DWORD{WC_ERR_INVALID_CHARS}, DWORD{0}}) {
        const int needed = WideCharToMultiByte(CP_ACP, flags, c.text.data(), length, nullptr, 0, nullptr, nullptr);
        // A strict refusal leaves no size to fill, so the row goes on to the lenient pass.
        if (flags != 0 && !c.valid) {
            EXPECT_EQ(needed, 0);
            continue;
        }
        std::string out(static_cast<size_t>(needed), '\0');
        EXPECT_EQ(WideCharToMultiByte(CP_ACP, flags, c.text.data(), length, out.data(), needed, nullptr, nullptr),
                  needed);
        EXPECT_EQ(out, c.lenient);
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, EncodeTest, ::testing::ValuesIn(kEncodeCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(CodePage, EveryScalarValueRoundTrips) {
    std::u16string wide;
    // Takes each value from 1 to U+0800, then every 97th, which keeps the text short while
    // reaching all four UTF-8 lengths.
    for (char32_t cp = 1; cp <= 0x10FFFF; cp += (cp < 0x800 ? 1 : 97)) {
        // Surrogates aren't scalar values, and the strict flags below would refuse them.
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        if (cp < 0x10000) {
            wide.push_back(static_cast<char16_t>(cp));
        } else {
            // U+1F600, for example, less 0x10000 is 0xF600: the top bits 0x3D give 0xD83D and the
            // low ten, 0x200, give 0xDE00.
            wide.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            wide.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        }
    }
    const int length = static_cast<int>(wide.size());
    const int bytes =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), length, nullptr, 0, nullptr, nullptr);
    ASSERT_GT(bytes, 0);
    std::string narrow(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), length, narrow.data(), bytes, nullptr, nullptr);
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, narrow.data(), bytes, nullptr, 0);
    // Checked before the fill, so a wrong count stops here rather than showing up as a huge text
    // mismatch.
    ASSERT_EQ(units, length);
    std::u16string back(static_cast<size_t>(units), u'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, narrow.data(), bytes, back.data(), units);
    EXPECT_EQ(back, wide);
}

} // namespace
