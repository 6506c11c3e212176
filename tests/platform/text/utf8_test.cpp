// The shared UTF-8 decoder: every kind of well-formed and ill-formed sequence, each under both rules (fail,
// replace), through the conversions, the reader and the single step; then the UTF-16 side, the capacity
// contract and a sweep over every scalar value and every overlong, surrogate and out-of-range form.
#include "platform/text/utf8.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

using qor::text::OnInvalid;
using qor::text::utf16ToUtf8;
using qor::text::Utf8Reader;
using qor::text::utf8Step;
using qor::text::utf8ToUtf16;

// Both rules in one list, so a parameterised test visits the same row under each and works out
// from the rule and the row whether the conversion has to fail.
constexpr OnInvalid kRules[] = {OnInvalid::Fail, OnInvalid::Replace};

const char *ruleName(OnInvalid rule) { return rule == OnInvalid::Fail ? "fail" : "replace"; }

// A bad sequence under the two rules: Fail gives `replaced` when the text is well formed and fails
// otherwise; Replace always gives `replaced`.
struct DecodeCase {
    // Becomes the test's name through testName, which turns punctuation and blanks into
    // underscores. Two rows whose names differ only there would collide, and gtest needs distinct
    // names.
    const char *name;
    // A std::string and not a pointer, since a row may hold a NUL. Such a row must give its
    // length, as "embedded NUL" does with 3, or the literal would end at the NUL.
    std::string bytes;
    bool wellFormed;
    // Counted in UTF-16 units: a code point above U+FFFF takes two, so "four bytes" expects a
    // length of 2 from one sequence.
    std::u16string replaced;
};

// The number of U+FFFD follows from how far a sequence could still have become valid. In E0 80 AF
// the 80 may not follow E0, so E0 is replaced alone, then 80 and AF each as strays: three. In E2
// 82 41 the first two bytes are a good beginning and become one, and 41 is read as A. Literals are
// split before a letter such as b because a hex escape would otherwise swallow it as another
// digit.
const DecodeCase kDecode[] = {
    // Well formed, at every boundary of the table.
    {"empty", "", true, u""},
    {"ascii", "abc", true, u"abc"},
    {"embedded NUL", std::string("a\0b", 3), true, std::u16string(u"a\0b", 3)},
    {"highest one-byte", "\x7F", true, u"\x7F"},
    {"lowest two-byte", "\xC2\x80", true, u"\u0080"},
    {"two bytes", "\xC3\xA9", true, u"\u00e9"},
    {"highest two-byte", "\xDF\xBF", true, u"\u07ff"},
    {"lowest three-byte", "\xE0\xA0\x80", true, u"\u0800"},
    {"three bytes", "\xE2\x82\xAC", true, u"\u20ac"},
    {"below surrogates", "\xED\x9F\xBF", true, u"\ud7ff"},
    {"above surrogates", "\xEE\x80\x80", true, u"\ue000"},
    {"noncharacter FFFE", "\xEF\xBF\xBE", true, u"\ufffe"},
    {"highest BMP", "\xEF\xBF\xBF", true, u"\uffff"},
    {"lowest four-byte", "\xF0\x90\x80\x80", true, u"\U00010000"},
    {"four bytes", "\xF0\x9F\x98\x80", true, u"\U0001F600"},
    {"lead F3", "\xF3\xBF\xBF\xBF", true, u"\U000FFFFF"},
    {"highest code point", "\xF4\x8F\xBF\xBF", true, u"\U0010FFFF"},
    // Stray continuation bytes.
    {"lone continuation", "\x80", false, u"\ufffd"},
    {"last continuation", "\xBF", false, u"\ufffd"},
    {"continuation after ascii", "a\x80z", false, u"a\ufffdz"},
    {"two continuations", "\x80\xBF", false, u"\ufffd\ufffd"},
    {"continuation after a whole sequence", "\xC3\xA9\xA9", false, u"\u00e9\ufffd"},
    // Overlong forms.
    {"overlong slash C0 AF", "\xC0\xAF", false, u"\ufffd\ufffd"},
    {"overlong NUL C0 80", "\xC0\x80", false, u"\ufffd\ufffd"},
    {"overlong C1 BF", "\xC1\xBF", false, u"\ufffd\ufffd"},
    {"overlong three-byte E0 80 AF", "\xE0\x80\xAF", false, u"\ufffd\ufffd\ufffd"},
    {"overlong three-byte E0 9F BF", "\xE0\x9F\xBF", false, u"\ufffd\ufffd\ufffd"},
    {"overlong four-byte", "\xF0\x8F\xBF\xBF", false, u"\ufffd\ufffd\ufffd\ufffd"},
    {"overlong four-byte of slash", "\xF0\x80\x80\xAF", false, u"\ufffd\ufffd\ufffd\ufffd"},
    // Surrogates encoded in UTF-8.
    {"surrogate ED A0 80", "\xED\xA0\x80", false, u"\ufffd\ufffd\ufffd"},
    {"surrogate ED BF BF", "\xED\xBF\xBF", false, u"\ufffd\ufffd\ufffd"},
    {"surrogate pair as two sequences", "\xED\xA0\xBD\xED\xB8\x80", false, std::u16string(6, u'\ufffd')},
    // Above U+10FFFF.
    {"above U+10FFFF", "\xF4\x90\x80\x80", false, u"\ufffd\ufffd\ufffd\ufffd"},
    {"lead F5", "\xF5\x80\x80\x80", false, u"\ufffd\ufffd\ufffd\ufffd"},
    {"lead F7", "\xF7\xBF\xBF\xBF", false, u"\ufffd\ufffd\ufffd\ufffd"},
    // The old five- and six-byte forms, FE and FF.
    {"five-byte form", "\xF8\x88\x80\x80\x80", false, std::u16string(5, u'\ufffd')},
    {"six-byte form", "\xFC\x84\x80\x80\x80\x80", false, std::u16string(6, u'\ufffd')},
    {"byte FE", "\xFE", false, u"\ufffd"},
    {"byte FF at end", "a\xFF", false, u"a\ufffd"},
    {"byte FF",
     "a\xFF"
     "b",
     false, u"a\ufffdb"},
    // Truncated: the maximal subpart is one U+FFFD; what stopped it is read afresh.
    {"lead at end", "a\xC3", false, u"a\ufffd"},
    {"truncated E2 82", "\xE2\x82", false, u"\ufffd"},
    {"truncated four-byte", "ab\xF0\x9F\x98", false, u"ab\ufffd"},
    {"truncated F1 80 80", "\xF1\x80\x80", false, u"\ufffd"},
    {"lead then ascii",
     "\xC3"
     "a",
     false, u"\ufffda"},
    {"bad third byte", "\xE2\x82\x41", false, u"\ufffdA"},
    {"lead then lead", "\xC3\xC3\xA9", false, u"\ufffd\u00e9"},
    {"truncated then whole", "\xF0\x9F\x98\xF0\x9F\x98\x80", false, u"\ufffd\U0001F600"},
    {"truncated overlong E0 80", "\xE0\x80", false, u"\ufffd\ufffd"},
    {"truncated above F4 90", "\xF4\x90", false, u"\ufffd\ufffd"},
};

// Makes a name gtest accepts, which is letters, digits and underscores: "overlong slash C0 AF"
// becomes overlong_slash_C0_AF. The cast to unsigned char is needed because isalnum is undefined
// for a negative char.
std::string testName(const char *name) {
    std::string n;
    for (const char *c = name; *c; ++c)
        n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return n;
}

// Runs each row of kDecode through three tests, so a new row is checked at once against the
// conversions, the reader and the single step.
class Utf8Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Utf8Decode, ConvertsUnderEachRule) {
    const DecodeCase &c = GetParam();
    for (OnInvalid rule : kRules) {
        // The one combination that fails: "lone continuation" fails under Fail and gives one
        // U+FFFD under Replace, while "ascii" succeeds under both.
        const bool fails = rule == OnInvalid::Fail && !c.wellFormed;
        // Starts non-empty to show that the conversion overwrites the string and does not append
        // to it, and that a failure leaves it empty and not with its old text or a converted
        // prefix.
        std::u16string out = u"stale";
        EXPECT_EQ(utf8ToUtf16(c.bytes, rule, out), !fails) << ruleName(rule);
        EXPECT_EQ(out, fails ? u"" : c.replaced) << ruleName(rule);
        // A null buffer with no capacity only asks for the length. A failure is -1 and so stays
        // distinct from 0, the right answer for the empty row.
        const ptrdiff_t counted = utf8ToUtf16(c.bytes, rule, nullptr, 0);
        EXPECT_EQ(counted, fails ? -1 : static_cast<ptrdiff_t>(c.replaced.size())) << ruleName(rule);
    }
    // Ill-formed rows are left out because U+FFFD does not keep the bytes it stands for: C0 AF
    // would come back as EF BF BD twice.
    if (c.wellFormed) {
        // Well-formed text survives the way back unchanged.
        std::string back = "stale";
        EXPECT_TRUE(utf16ToUtf8(c.replaced, OnInvalid::Fail, back));
        EXPECT_EQ(back, c.bytes);
    }
}

TEST_P(Utf8Decode, ReaderStopsOrReplaces) {
    const DecodeCase &c = GetParam();
    for (OnInvalid rule : kRules) {
        Utf8Reader reader(c.bytes, rule);
        std::u32string read;
        // The code point is used only after next has returned true. False means either the end of
        // the text or a stop at a bad sequence, and failed() below tells the two apart.
        for (char32_t cp; reader.next(cp);)
            read += cp;
        EXPECT_EQ(reader.failed(), rule == OnInvalid::Fail && !c.wellFormed) << ruleName(rule);
        if (!reader.failed()) {
            // A reader that did not fail has consumed all the bytes, replaced ones included.
            EXPECT_EQ(reader.offset(), c.bytes.size()) << ruleName(rule);
            std::u16string units;
            for (char32_t cp : read) {
                // Builds the surrogate pair by hand, so that the reader is compared with the table
                // without help from the converter under test. For U+1F600 the rest is 0xF600: its
                // upper ten bits 0x3D give D83D and its lower ten 0x200 give DE00.
                if (cp >= 0x10000) {
                    units += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
                    units += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
                } else {
                    units += static_cast<char16_t>(cp);
                }
            }
            EXPECT_EQ(units, c.replaced) << ruleName(rule);
        } else {
            // Stopped at the first ill-formed sequence, after the well-formed text before it.
            EXPECT_LT(reader.offset(), c.bytes.size());
            // The offset points at the bad sequence itself and not past it: "a\x80z" stops at 1,
            // and a step from there is invalid.
            EXPECT_FALSE(utf8Step(c.bytes.data() + reader.offset(), c.bytes.size() - reader.offset()).valid);
        }
    }
}

// Walks the text by single steps, which know no rule, and counts the invalid ones. A row is well
// formed exactly when that count is zero.
TEST_P(Utf8Decode, StepsCoverTheTextAndOnlyIllFormedOnesReplace) {
    const DecodeCase &c = GetParam();
    size_t at = 0;
    size_t illFormed = 0;
    while (at < c.bytes.size()) {
        const auto step = utf8Step(c.bytes.data() + at, c.bytes.size() - at);
        // Asserted and not merely expected, since a step of length 0 would keep this loop running
        // for ever.
        ASSERT_GE(step.length, 1u);
        // A valid sequence has up to four bytes. An ill-formed step has at most three, as in the
        // cut-off F0 9F 98, because a fourth fitting byte would have completed the sequence.
        ASSERT_LE(step.length, step.valid ? 4u : 3u);
        if (!step.valid) {
            EXPECT_EQ(step.codePoint, qor::text::kReplacementCharacter);
            ++illFormed;
        }
        at += step.length;
    }
    // Equality also shows that no step claimed bytes beyond the end, which a truncated row such as
    // E2 82 would bring out.
    EXPECT_EQ(at, c.bytes.size());
    EXPECT_EQ(illFormed == 0, c.wellFormed);
}

INSTANTIATE_TEST_SUITE_P(Sequences, Utf8Decode, ::testing::ValuesIn(kDecode),
                         [](const ::testing::TestParamInfo<DecodeCase> &info) { return testName(info.param.name); });

// The opposite direction's row: UTF-16 units in, UTF-8 bytes expected. The only ill-formed input
// here is a surrogate without its partner.
struct EncodeCase {
    const char *name;
    std::u16string units;
    bool wellFormed;
    std::string replaced;
};

const EncodeCase kEncode[] = {
    {"empty", u"", true, ""},
    {"mixed", u"a\u00e9\u20ac", true, "a\xC3\xA9\xE2\x82\xAC"},
    {"pair", u"\U0001F600", true, "\xF0\x9F\x98\x80"},
    {"highest pair", u"\U0010FFFF", true, "\xF4\x8F\xBF\xBF"},
    {"lone high", std::u16string(1, char16_t(0xD800)), false, "\xEF\xBF\xBD"},
    {"lone low", std::u16string(1, char16_t(0xDC00)), false, "\xEF\xBF\xBD"},
    {"high then ascii", std::u16string{char16_t(0xD83D), u'a'}, false,
     "\xEF\xBF\xBD"
     "a"},
    {"high at end", std::u16string{u'a', char16_t(0xDBFF)}, false, "a\xEF\xBF\xBD"},
    {"reversed pair", std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, false, "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"two highs then low", std::u16string{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)}, false,
     "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
};

class Utf16Encode : public ::testing::TestWithParam<EncodeCase> {};

// Mirrors the decoding test: the same rule decides failure, the same stale text must vanish, and
// the counting call reports bytes instead of units.
TEST_P(Utf16Encode, ConvertsUnderEachRule) {
    const EncodeCase &c = GetParam();
    for (OnInvalid rule : kRules) {
        const bool fails = rule == OnInvalid::Fail && !c.wellFormed;
        std::string out = "stale";
        EXPECT_EQ(utf16ToUtf8(c.units, rule, out), !fails) << ruleName(rule);
        EXPECT_EQ(out, fails ? "" : c.replaced) << ruleName(rule);
        EXPECT_EQ(utf16ToUtf8(c.units, rule, nullptr, 0), fails ? -1 : static_cast<ptrdiff_t>(c.replaced.size()))
            << ruleName(rule);
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, Utf16Encode, ::testing::ValuesIn(kEncode),
                         [](const ::testing::TestParamInfo<EncodeCase> &info) { return testName(info.param.name); });

TEST(Utf8Capacity, WritesOnlyWithinTheBufferAndReportsTheFullLength) {
    char16_t units[4] = {u'X', u'X', u'X', u'X'};
    // The pair needs two units but only one fits. The call writes the high surrogate, leaves
    // units[1] alone and still returns 2, so a caller detects the cut by comparing the result with
    // its capacity.
    EXPECT_EQ(utf8ToUtf16("\xF0\x9F\x98\x80", OnInvalid::Fail, units, 1), 2);
    EXPECT_EQ(units[0], char16_t(0xD83D));
    EXPECT_EQ(units[1], u'X');
    // Reuses the array with room to spare. The X left in units[2] shows that no terminator is
    // written after the text.
    EXPECT_EQ(utf8ToUtf16("a\xFF", OnInvalid::Replace, units, 4), 2);
    EXPECT_EQ(units[1], u'\ufffd');
    EXPECT_EQ(units[2], u'X');

    char bytes[8] = {'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X'};
    const std::u16string text = u"a\u00e9z";
    // The full length is 1 + 2 + 1 = 4 bytes. A capacity of 2 cuts the two-byte character in half,
    // so its lead C3 is written without its A9.
    EXPECT_EQ(utf16ToUtf8(text, OnInvalid::Fail, bytes, 2), 4);
    EXPECT_EQ(std::string(bytes, 4), "a\xC3XX");
}

// The bytes of `value` in an `length`-byte form, whether or not that form is allowed.
std::string encodeAnyForm(uint32_t value, int length) {
    // Lead byte marks indexed by the length of the form. Entry 0 is never used, and a one-byte
    // form adds no mark.
    static const unsigned char kLead[] = {0, 0, 0xC0, 0xE0, 0xF0};
    std::string out(static_cast<size_t>(length), '\0');
    // Fills from the back, six bits to a byte, so that what remains of the value belongs in the
    // lead. 0x2F in two bytes gives AF, then 0 for the lead, hence C0 AF.
    for (int i = length - 1; i > 0; --i, value >>= 6)
        out[static_cast<size_t>(i)] = static_cast<char>(0x80 | (value & 0x3F));
    // The remaining bits must fit beside the mark. The sweep ensures that by keeping the value
    // below the limit for its length.
    out[0] = static_cast<char>(kLead[length] | value);
    return out;
}

int shortestForm(uint32_t value) { return value < 0x80 ? 1 : value < 0x800 ? 2 : value < 0x10000 ? 3 : 4; }

TEST(Utf8Sweep, EveryScalarValueInItsShortestFormAndNothingElse) {
    // Each value in each form that can hold it: only the shortest form of a scalar value is well formed, and
    // under Replace an ill-formed form never yields a code point of its own.
    static const uint32_t kLimit[] = {0, 0x80, 0x800, 0x10000, 0x200000};
    // Covers all 21 bits of the four-byte form, so values from 0x110000 to 0x1FFFFF are tried as
    // well, with leads up to F7.
    for (int length = 1; length <= 4; ++length) {
        for (uint32_t value = 0; value < kLimit[length]; ++value) {
            const std::string bytes = encodeAnyForm(value, length);
            const bool scalar = value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
            // 0x2F is well formed in one byte and overlong in two, three or four; 0xD800 is in no
            // form well formed, though three bytes would be its shortest.
            const bool wellFormed = scalar && length == shortestForm(value);
            const auto step = utf8Step(bytes.data(), bytes.size());
            // Assertions end the sweep at the first wrong value; over two million forms would
            // otherwise each print a failure.
            ASSERT_EQ(step.valid, wellFormed) << std::hex << value << " in " << length;
            if (wellFormed) {
                ASSERT_EQ(step.codePoint, value);
                ASSERT_EQ(step.length, static_cast<uint32_t>(length));
            }
            std::u16string replaced;
            // Replace has to succeed for every form, the ill-formed ones included.
            ASSERT_TRUE(utf8ToUtf16(bytes, OnInvalid::Replace, replaced));
            if (!wellFormed) {
                // Any unit other than U+FFFD would mean that a forbidden form let a character
                // through, such as a slash out of C0 AF.
                ASSERT_EQ(replaced.find_first_not_of(u'\ufffd'), std::u16string::npos) << std::hex << value;
            }
        }
    }
}

} // namespace
