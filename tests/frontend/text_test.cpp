#include "frontend/text.h"

#include <gtest/gtest.h>

namespace {

TEST(FrontEndText, Utf16ToUtf8) {
    struct Case {
        std::u16string in;
        std::string out;
    };
    const Case cases[] = {
        {u"", ""},
        {u"abc", "abc"},
        {u"\u00E9", "\xC3\xA9"},
        {u"\u20AC", "\xE2\x82\xAC"},
        {u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        {u"\xD83D", "\xEF\xBF\xBD"},   // lone high surrogate
        {u"\xDE00x", "\xEF\xBF\xBDx"}, // lone low surrogate
    };
    for (const auto &c : cases)
        EXPECT_EQ(frontend::toUtf8(c.in), c.out);
}

TEST(FrontEndText, Utf8ToUtf16) {
    struct Case {
        std::string in;
        std::u16string out;
    };
    const Case cases[] = {
        {"", u""},
        {"abc", u"abc"},
        {"\xC3\xA9", u"\u00E9"},
        {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
        {"\xC3", u"\uFFFD"},                     // truncated
        {"\xC0\xAF", u"\uFFFD\uFFFD"},           // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"}, // encoded surrogate
        {"a\xFFz", u"a\uFFFDz"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(frontend::toUtf16(c.in), c.out) << c.in;
}

} // namespace
