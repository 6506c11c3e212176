/*
 * Checks conversion between UTF-8 C strings and the runtime's 16-bit strings in both directions.
 * Input going in is validated as a whole, so bad bytes give an empty string and not a partial one.
 * Going out, the text lands either in a new array that the caller frees or in a caller's buffer
 * whose size includes the NUL.
 */
#include "core/text/str_convert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

TEST(ConvUtf8ToPlatformString, ConvertsStrictly) {
    EXPECT_TRUE(convUtf8ToPlatformString(nullptr).empty());
    EXPECT_EQ(convUtf8ToPlatformString("abc"), u"abc");
    EXPECT_EQ(convUtf8ToPlatformString("gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80"), u"gr\u00fc\u00df \U0001F600");
    EXPECT_TRUE(convUtf8ToPlatformString("").empty());
    // One invalid byte makes the whole conversion give the empty string.
    EXPECT_TRUE(convUtf8ToPlatformString("abc\xFF").empty());
    // These bytes would decode to U+D800, a lone surrogate, which UTF-8 does not allow, so strict
    // conversion rejects them.
    EXPECT_TRUE(convUtf8ToPlatformString("\xED\xA0\x80").empty());
    EXPECT_EQ(convUtf8ToString("x"), u"x");
    EXPECT_EQ(convUtf8ToStringAlt("y"), u"y");
}

TEST(ConvPlatformStringToUtf8, NewArrayOrNull) {
    EXPECT_EQ(convPlatformStringToUtf8(nullptr), nullptr);
    rt::HString empty(u"");
    EXPECT_EQ(convPlatformStringToUtf8(empty.get()), nullptr);

    rt::HString text(u"a\u00e9\U0001F600");
    std::unique_ptr<char[]> utf8(convPlatformStringToUtf8(text.get()));
    ASSERT_NE(utf8, nullptr);
    EXPECT_STREQ(utf8.get(), "a\xC3\xA9\xF0\x9F\x98\x80");

    // The text ends at the first NUL unit.
    rt::HString withNul(std::u16string_view(u"ab\0cd", 5));
    std::unique_ptr<char[]> cut(convStringToUtf8(withNul.get()));
    EXPECT_STREQ(cut.get(), "ab");
}

TEST(ConvPlatformStringToUtf8, RoundTripsThroughTheRuntimeString) {
    // The samples use one to four bytes per character, ending at U+10FFFF, the highest code point.
    // None is empty, because empty text comes back as null.
    const char *samples[] = {"plain", "\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC 5", "\xF4\x8F\xBF\xBF"};
    for (const char *s : samples) {
        rt::HString h = convUtf8ToPlatformString(s);
        std::unique_ptr<char[]> back(convPlatformStringToUtf8(h.get()));
        ASSERT_NE(back, nullptr);
        EXPECT_STREQ(back.get(), s);
    }
}

struct BufferCase {
    const char16_t *text; // null: the null string
    int32_t size;
    const char *stored; // null: nothing written
};

// The size counts the NUL: size 4 keeps three bytes of abcdef. An a and a two-byte character need
// 1 + 2 + 1 = 4 bytes, so size 3 keeps just the a.
const BufferCase kBuffer[] = {
    {u"abcdef", 4, "abc"},
    {u"abcdef", 0, nullptr},
    {u"abcdef", -1, nullptr},
    {u"abcdef", 1, ""},
    {u"abcdef", 7, "abcdef"},
    {u"abcdef", 16, "abcdef"},
    {nullptr, 8, ""},
    {u"", 8, ""},
    {u"a\u00e9", 3, "a"}, // the cut never splits a character
    {u"a\u00e9", 4, "a\xC3\xA9"},
    {u"\U0001F600x", 4, ""},
    {u"\U0001F600x", 5, "\xF0\x9F\x98\x80"},
};

TEST(ConvStringToUtf8Buffer, Table) {
    for (const BufferCase &c : kBuffer) {
        rt::HString h = c.text ? rt::HString(c.text) : rt::HString();
        char b[16];
        std::memset(b, 'X', sizeof b);
        convStringToUtf8Buffer(b, c.size, h.get());
        if (c.stored == nullptr) {
            EXPECT_EQ(b[0], 'X') << "size " << c.size;
            continue;
        }
        EXPECT_STREQ(b, c.stored) << "size " << c.size;
        // Bytes from size onward must still hold the X fill; with size 16 there are none to check.
        for (int i = c.size; i < static_cast<int>(sizeof b); ++i)
            EXPECT_EQ(b[i], 'X') << "past size at " << i;
    }
    convStringToUtf8Buffer(nullptr, 8, rt::HString(u"x").get()); // null destination: nothing happens
}

} // namespace
