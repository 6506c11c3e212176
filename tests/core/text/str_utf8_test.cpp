/*
 * Checks conversion between UTF-8 and UTF-16 with tables of byte strings and code units. Decoding
 * is strict: one ill-formed sequence fails the whole conversion, which shows as false and an empty
 * string, or as -1 from the buffer form. Encoding is lenient and turns an unpaired surrogate into
 * EF BF BD, which is U+FFFD. The decode table also exercises the encoder, because a valid row is
 * converted back and must give its original bytes.
 */
#include "core/text/str_utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct DecodeCase {
    const char *name;
    std::string bytes;
    bool valid;
    std::u16string expected;
};

// Rows sit on both sides of the length limits. C2 80 is U+0080, the lowest value that needs two
// bytes, while C0 AF would spell U+002F in two bytes and is refused. The embedded NUL row passes
// its length of 3, since a plain literal would end at the NUL.
const DecodeCase kDecode[] = {
    {"ascii", "abc", true, u"abc"},
    {"empty", "", true, u""},
    {"two bytes", "\xC3\xA9", true, u"\u00e9"},
    {"lowest two-byte", "\xC2\x80", true, u"\u0080"},
    {"highest two-byte", "\xDF\xBF", true, u"\u07ff"},
    {"three bytes", "\xE2\x82\xAC", true, u"\u20ac"},
    {"lowest three-byte", "\xE0\xA0\x80", true, u"\u0800"},
    {"below surrogates", "\xED\x9F\xBF", true, u"\ud7ff"},
    {"above surrogates", "\xEE\x80\x80", true, u"\ue000"},
    {"highest BMP", "\xEF\xBF\xBF", true, u"\uffff"},
    {"four bytes", "\xF0\x9F\x98\x80", true, u"\U0001F600"},
    {"lowest four-byte", "\xF0\x90\x80\x80", true, u"\U00010000"},
    {"highest code point", "\xF4\x8F\xBF\xBF", true, u"\U0010FFFF"},
    {"embedded NUL", std::string("a\0b", 3), true, std::u16string(u"a\0b", 3)},
    {"byte FF", "a\xFF", false, u""},
    {"byte FE", "\xFE", false, u""},
    {"overlong slash C0 AF", "\xC0\xAF", false, u""},
    {"overlong C1 BF", "\xC1\xBF", false, u""},
    {"overlong three-byte", "\xE0\x9F\xBF", false, u""},
    {"overlong four-byte", "\xF0\x8F\xBF\xBF", false, u""},
    {"surrogate ED A0 80", "\xED\xA0\x80", false, u""},
    {"surrogate ED BF BF", "\xED\xBF\xBF", false, u""},
    {"above U+10FFFF", "\xF4\x90\x80\x80", false, u""},
    {"lead F5", "\xF5\x80\x80\x80", false, u""},
    {"lone continuation", "\x80", false, u""},
    {"truncated E2 82", "\xE2\x82", false, u""},
    {"truncated at end", "ab\xF0\x9F\x98", false, u""},
    {"lead then ascii",
     "\xC3"
     "a",
     false, u""},
    {"bad third byte", "\xE2\x82\x41", false, u""},
};

class Utf8Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Utf8Decode, StrictResult) {
    const DecodeCase &c = GetParam();
    // Starts non-empty, so a failed call that left the output alone would show up as "stale".
    std::u16string out = u"stale";
    EXPECT_EQ(utf8ToUtf16(c.bytes, &out), c.valid) << c.name;
    EXPECT_EQ(out, c.expected) << c.name;
    // A null buffer with capacity 0 only measures. The count is in UTF-16 units: F0 9F 98 80 gives
    // 2, and an empty input gives 0, which stays distinct from the -1 for bad input.
    ptrdiff_t measured = utf8ToUtf16(c.bytes.data(), c.bytes.size(), nullptr, 0);
    EXPECT_EQ(measured, c.valid ? static_cast<ptrdiff_t>(c.expected.size()) : -1) << c.name;
    if (c.valid) {
        // Valid text survives the way back unchanged.
        EXPECT_EQ(utf16ToUtf8(out), c.bytes) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, Utf8Decode, ::testing::ValuesIn(kDecode),
                         [](const ::testing::TestParamInfo<DecodeCase> &info) {
                             std::string n;
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "lead F5" becomes "lead_F5". Names must still differ after the
                             // replacement.
                             for (char ch : std::string(info.param.name))
                                 n += std::isalnum(ch) ? ch : '_';
                             return n;
                         });

TEST(Utf8DecodeOne, LengthsAndCodePoints) {
    char32_t cp = 0;
    // The result is the number of bytes used by the first code point, so the trailing z is not
    // counted.
    EXPECT_EQ(utf8DecodeOne("\xF0\x9F\x98\x80z", 5, &cp), 4u);
    EXPECT_EQ(cp, U'\U0001F600');
    EXPECT_EQ(utf8DecodeOne("\xF0\x9F\x98\x80", 3, &cp), 0u); // cut by the length
    EXPECT_EQ(utf8DecodeOne("a", 0, &cp), 0u);
    EXPECT_EQ(utf8DecodeOne("\x7F", 1, &cp), 1u);
    EXPECT_EQ(cp, U'\x7F');
}

struct EncodeCase {
    const char *name;
    std::u16string units;
    std::string expected;
};

// A high half followed by 'a' gives one replacement and then the 'a' itself, so the unit after a
// lone half is not swallowed. That literal is split because "\xBDa" would read the a as another
// hex digit.
const EncodeCase kEncode[] = {
    {"pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
    {"lone high", std::u16string(1, char16_t(0xD800)), "\xEF\xBF\xBD"},
    {"lone low", std::u16string(1, char16_t(0xDC00)), "\xEF\xBF\xBD"},
    {"high then ascii", std::u16string{char16_t(0xD83D), u'a'},
     "\xEF\xBF\xBD"
     "a"},
    {"reversed pair", std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"mixed", u"a\u00e9\u20ac", "a\xC3\xA9\xE2\x82\xAC"},
};

TEST(Utf16ToUtf8, PairsAndUnpairedSurrogates) {
    for (const EncodeCase &c : kEncode) {
        EXPECT_EQ(utf16ToUtf8(c.units), c.expected) << c.name;
    }
}

TEST(Utf16ToUtf8, CapacityBoundsWrites) {
    const std::u16string text = u"a\u00e9z";
    char b[8] = {'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X'};
    EXPECT_EQ(utf16ToUtf8(text.data(), text.size(), b, 2), 4u); // reports the full length
    // The second character is C3 A9, and capacity 2 cuts it after C3: truncation goes by bytes,
    // not characters. The X that follows shows that no terminator is added.
    EXPECT_EQ(std::string(b, 4), "a\xC3XX");
    char16_t u[4] = {u'X', u'X', u'X', u'X'};
    // The code point needs a surrogate pair, so 2 is reported although only one unit fits.
    EXPECT_EQ(utf8ToUtf16("\xF0\x9F\x98\x80", 4, u, 1), 2);
    EXPECT_EQ(u[1], u'X');
}

} // namespace
