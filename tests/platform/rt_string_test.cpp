// Runtime strings: counted UTF-16, null is empty, immutable and shared by reference.
#include "platform/rt/string.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Makes each string from a pointer and a length, then reads it back through the raw buffer, so a
// length taken from a terminator search would be caught by the text with inner nuls.
TEST(RuntimeString, CreateKeepsEveryUnitIncludingEmbeddedNulsAndTerminates) {
    // The third text needs its explicit length of 4, or it would be cut at the first nul. The
    // emoji is a surrogate pair and counts as two units.
    const std::u16string texts[] = {u"a", u"hello", std::u16string(u"a\0b\0", 4), u"\xD83D\xDE00 emoji",
                                    std::u16string(1000, u'x')};
    for (const auto &text : texts) {
        HSTRING s = nullptr;
        ASSERT_EQ(WindowsCreateString(text.data(), static_cast<std::uint32_t>(text.size()), &s), S_OK);
        std::uint32_t length = 0;
        const char16_t *raw = WindowsGetStringRawBuffer(s, &length);
        EXPECT_EQ(std::u16string(raw, length), text);
        // The terminator lies one past the counted length and is not part of it.
        EXPECT_EQ(raw[length], u'\0');
        EXPECT_EQ(WindowsGetStringLen(s), text.size());
        EXPECT_FALSE(WindowsIsStringEmpty(s));
        WindowsDeleteString(s);
    }
}

TEST(RuntimeString, EmptyAndNullAreTheSame) {
    // A handle that is not null and not valid, so the test sees null being written for an empty
    // string.
    HSTRING s = reinterpret_cast<HSTRING>(1);
    ASSERT_EQ(WindowsCreateString(u"", 0, &s), S_OK);
    EXPECT_EQ(s, nullptr);
    ASSERT_EQ(WindowsCreateString(nullptr, 0, &s), S_OK);
    EXPECT_EQ(s, nullptr);
    std::uint32_t length = 9;
    const char16_t *raw = WindowsGetStringRawBuffer(nullptr, &length);
    // A null handle still gives a readable, terminated buffer, so callers need no null check
    // before reading.
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw[0], u'\0');
    EXPECT_EQ(length, 0u);
    EXPECT_TRUE(WindowsIsStringEmpty(nullptr));
    EXPECT_EQ(WindowsDeleteString(nullptr), S_OK);
    HSTRING d = reinterpret_cast<HSTRING>(1);
    EXPECT_EQ(WindowsDuplicateString(nullptr, &d), S_OK);
    EXPECT_EQ(d, nullptr);
}

TEST(RuntimeString, BadArgumentsAreRefused) {
    HSTRING s = reinterpret_cast<HSTRING>(1);
    // A null source is refused just because the length is 3; with length 0 it means the empty
    // string.
    EXPECT_EQ(WindowsCreateString(nullptr, 3, &s), E_POINTER);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(WindowsCreateString(u"abc", 3, nullptr), E_POINTER);
    EXPECT_EQ(WindowsDuplicateString(nullptr, nullptr), E_POINTER);
    EXPECT_EQ(WindowsCompareStringOrdinal(nullptr, nullptr, nullptr), E_POINTER);
}

TEST(RuntimeString, DuplicateSharesAndOutlivesTheOriginal) {
    HSTRING a = nullptr, b = nullptr;
    ASSERT_EQ(WindowsCreateString(u"shared", 6, &a), S_OK);
    ASSERT_EQ(WindowsDuplicateString(a, &b), S_OK);
    // Equal addresses show that the duplicate shares the buffer instead of copying the text.
    EXPECT_EQ(WindowsGetStringRawBuffer(a, nullptr), WindowsGetStringRawBuffer(b, nullptr));
    WindowsDeleteString(a);
    // The buffer stays until the last handle is deleted, so b is still readable after a has gone.
    EXPECT_EQ(std::u16string(WindowsGetStringRawBuffer(b, nullptr)), u"shared");
    WindowsDeleteString(b);
}

TEST(RuntimeString, CompareOrdinalIsByCodeUnit) {
    struct Case {
        std::u16string a, b;
        int expected;
    };
    // Units are compared as unsigned numbers without regard to language or case: B is 0x42 and
    // sorts before a at 0x61. A prefix sorts first, and an inner nul counts as a unit, so the
    // three-unit text is greater than a alone. Results are exactly -1, 0 or 1.
    const Case cases[] = {
        {u"", u"", 0},
        {u"", u"a", -1},
        {u"a", u"", 1},
        {u"abc", u"abc", 0},
        {u"abc", u"abd", -1},
        {u"B", u"a", -1},
        {u"ab", u"abc", -1},
        {std::u16string(u"a\0b", 3), u"a", 1},
        {u"\xFFFF", u"\xD800", 1},
    };
    for (const Case &c : cases) {
        rt::HString a(c.a), b(c.b);
        std::int32_t r = 99;
        ASSERT_EQ(WindowsCompareStringOrdinal(a.get(), b.get(), &r), S_OK);
        EXPECT_EQ(r, c.expected);
    }
}

TEST(RuntimeString, HStringOwnsOneReference) {
    rt::HString a(u"value");
    rt::HString copy = a;
    EXPECT_EQ(copy.get(), a.get());
    // The move hands over the handle, which leaves the source null and the reference count as it
    // was.
    rt::HString moved = std::move(copy);
    EXPECT_EQ(copy.get(), nullptr); // NOLINT(bugprone-use-after-move): the moved-from string is empty
    EXPECT_EQ(moved, u"value");
    // detach gives up the handle without deleting it, so raw must be passed on; attach below takes
    // over that same reference.
    HSTRING raw = moved.detach();
    EXPECT_TRUE(moved.empty());
    rt::HString back = rt::HString::attach(raw);
    EXPECT_EQ(back, a);
    *back.put() = nullptr;
    EXPECT_TRUE(back.empty());
    // Clearing back does not affect a, which holds a reference of its own.
    EXPECT_EQ(a, u"value");
}

} // namespace
