/*
 * Checks the scanf dialect of the scanner by what it returns and by which bytes it stores. Each
 * table row scans into guarded slots, then decode turns the slots back into text following a
 * string of type letters, so a store that is too wide, missing or misplaced changes the result.
 * Separate tests cover very long numbers, text read together with %n, and the entry that takes an
 * argument list.
 */
#include "core/text/str_scan.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Every argument is a pointer into one of these slots, pre-filled with a guard byte; after the scan
// each slot is decoded as the case says and bytes beyond the stored value must still be guards.
constexpr int kSlots = 4;
// Large enough for the widest text field in the table, 129 characters and a NUL, with guards left
// after it.
constexpr size_t kSlotSize = 400;
// Not zero, so an untouched slot decodes neither as the number 0 nor as empty text.
constexpr unsigned char kGuard = 0xAA;

struct ScanCase {
    const char *input;
    const char *format;
    int result;
    // One letter per slot: i int32, h int16, q int64, u uint32, p pointer-sized, f float, d double,
    // s text, cN N raw characters, - untouched.
    const char *types;
    // An untouched slot gives empty text but keeps its separator, so types s- expect a result such
    // as ab|.
    const char *expected; // decoded values joined by '|'
};

// Reads one letter, and for c also the digits after it, moving type past them so that the caller's
// next call decodes the next slot. The letter fixes how many bytes count as stored; one changed
// byte beyond them marks the result as overwritten.
std::string decode(const unsigned char *slot, const char *&type) {
    auto guardsFrom = [&](size_t from) {
        for (size_t i = from; i < kSlotSize; ++i) {
            if (slot[i] != kGuard)
                return false;
        }
        return true;
    };
    std::string out;
    size_t used = 0;
    char t = *type++;
    switch (t) {
    case 'i': {
        int32_t v;
        std::memcpy(&v, slot, 4);
        out = std::to_string(v);
        used = 4;
        break;
    }
    case 'u': {
        uint32_t v;
        std::memcpy(&v, slot, 4);
        out = std::to_string(v);
        used = 4;
        break;
    }
    case 'h': {
        int16_t v;
        std::memcpy(&v, slot, 2);
        out = std::to_string(v);
        used = 2;
        break;
    }
    case 'q': {
        int64_t v;
        std::memcpy(&v, slot, 8);
        out = std::to_string(v);
        used = 8;
        break;
    }
    case 'p': {
        uintptr_t v;
        std::memcpy(&v, slot, sizeof v);
        char text[32];
        std::snprintf(text, sizeof text, "0x%" PRIxPTR, v);
        out = text;
        used = sizeof v;
        break;
    }
    case 'f': {
        float v;
        std::memcpy(&v, slot, 4);
        out = std::to_string(v);
        used = 4;
        break;
    }
    case 'd': {
        double v;
        std::memcpy(&v, slot, 8);
        out = std::to_string(v);
        used = 8;
        break;
    }
    case 's': {
        const char *s = reinterpret_cast<const char *>(slot);
        size_t n = strnlen(s, kSlotSize);
        out.assign(s, n);
        // The NUL counts as stored. If none is found, n is the slot size and the guard check has
        // nothing left to test.
        used = n + 1;
        break;
    }
    case 'c': {
        size_t n = 0;
        // Character fields have no NUL, so the length comes from the type string: c3 reads three
        // bytes.
        while (*type >= '0' && *type <= '9')
            n = n * 10 + static_cast<size_t>(*type++ - '0');
        out.assign(reinterpret_cast<const char *>(slot), n);
        used = n;
        break;
    }
    case '-':
        used = 0;
        break;
    default:
        return "?";
    }
    if (!guardsFrom(used))
        out += "!overwritten";
    return out;
}

// 70000 stored through %hd is 70000 - 65536 = 4464. A width counts the sign, so %2d takes -1 from
// -123 and leaves 23. %1i sees just the 0 of 0x1F, so no prefix is recognised. A ] first in a set
// is a member, and z-a, which runs backwards, stands for its three characters. Position numbers do
// not reorder the stores: %2$d %1$d fills the slots in reading order. A literal mismatch after a
// store keeps the count, so 5x against %d%% gives 1.
const ScanCase kCases[] = {
    // The configuration line pattern.
    {"key = [a b]", " %129[^= ] = [%127[^]]]%n", 2, "ssi", "key|a b|11"},
    {"  name=[x]", " %129[^= ] = [%127[^]]]%n", 2, "ssi", "name|x|10"},
    // Integers and their bases.
    {"0x1F", "%i", 1, "i", "31"},
    {"012", "%i", 1, "i", "10"},
    {"-0x1f", "%i", 1, "i", "-31"},
    {"+25", "%i", 1, "i", "25"},
    {"0", "%i", 1, "i", "0"},
    {"-", "%d", 0, "-", ""},
    {"+", "%u", 0, "-", ""},
    {"  42", "%d", 1, "i", "42"},
    {"42abc", "%d%s", 2, "is", "42|abc"},
    {"-17", "%d", 1, "i", "-17"},
    {"4294967297", "%d", 1, "i", "1"}, // wraps modulo 2^32
    {"ff", "%x", 1, "u", "255"},
    {"0xff", "%x", 1, "u", "255"},
    {"0XFF", "%X", 1, "u", "255"},
    {"0x", "%x%n", 1, "ui", "0|2"},
    {"777", "%o", 1, "u", "511"},
    {"778", "%o%s", 2, "us", "63|8"},
    {"4294967295", "%u", 1, "u", "4294967295"},
    {"-1", "%u", 1, "u", "4294967295"},
    {"0x123456789abcdef0", "%p", 1, "p", "0x123456789abcdef0"},
    {"dead", "%p", 1, "p", "0xdead"},
    // Store sizes.
    {"70000", "%hd", 1, "h", "4464"},
    {"-2", "%hx", 1, "h", "-2"},
    {"123", "%ld", 1, "i", "123"},
    {"-5000000000", "%lld", 1, "q", "-5000000000"},
    {"-5000000000", "%Ld", 1, "q", "-5000000000"},
    {"18446744073709551615", "%qu", 1, "q", "-1"},
    {"ab", "%s%hn", 1, "sh", "ab|2"},
    // Widths.
    {"12345", "%2d%3d", 2, "ii", "12|345"},
    {"abcdef", "%3s%s", 2, "ss", "abc|def"},
    {"abcabc", "%2[abc]", 1, "s", "ab"},
    {"-123", "%2d%d", 2, "ii", "-1|23"},
    {"0x1F", "%1i%s", 2, "is", "0|x1F"},
    {"1234", "%0d", 1, "i", "1234"},
    // Characters: exact count, no NUL, no skipping unless the format has white space.
    {"abc", "%5c", 1, "c3", "abc"},
    {"abcdef", "%3c", 1, "c3", "abc"},
    {" x", "%c", 1, "c1", " "},
    {" x", " %c", 1, "c1", "x"},
    {"", "%c", 0, "-", ""},
    // Sets.
    {"]]a", "%[]]", 1, "s", "]]"},
    {"abc]d", "%[^]]", 1, "s", "abc"},
    {"a-b", "%[a-]", 1, "s", "a-"},
    {"-a", "%[-a]", 1, "s", "-a"},
    {"z-a", "%[z-a]", 1, "s", "z-a"},
    {"cab", "%[a-c]", 1, "s", "cab"},
    {"xyz", "%[a-c]", 0, "-", ""},
    {"abc", "%[a-c", 0, "-", ""},
    {"  ab", "%[ab]", 0, "-", ""},
    {"  ab", " %[ab]", 1, "s", "ab"},
    // White space in the format matches any run, including none.
    {"a = 1", "a = %d", 1, "i", "1"},
    {"a=1", "a = %d", 1, "i", "1"},
    {"a\t\n=\v1", "a = %d", 1, "i", "1"},
    {"a = 1", "a=%d", 0, "-", ""},
    {"a:1", "a=%d", 0, "-", ""},
    // %n: not counted; after format white space the input ending during the skip stores nothing.
    {"abc", "abc%n", 0, "i", "3"},
    {"ab  ", "%s%n", 1, "si", "ab|2"},
    {"ab  ", "%s %n", 1, "s-", "ab|"},
    {"ab  x", "%s %n", 1, "si", "ab|4"},
    {"", "%n", 0, "i", "0"},
    // Suppression, positions, comma grouping.
    {"12 34", "%*d %d", 1, "i", "34"},
    {"12 34", "%*d %*d", 0, "-", ""},
    {"5 6", "%2$d %1$d", 2, "ii", "5|6"},
    {"1,234,567", "%'d", 1, "i", "1234567"},
    {"1,234", "%d%s", 2, "is", "1|,234"},
    {"1,234.5", "%'lf", 1, "d", "1234.500000"},
    // Floating conversions.
    {"1.5e3", "%f", 1, "f", "1500.000000"},
    {"2.25", "%lf", 1, "d", "2.250000"},
    {"-.5", "%e", 1, "f", "-0.500000"},
    {"2E2", "%G", 1, "f", "200.000000"},
    {"1e", "%g%n", 1, "fi", "1.000000|2"},
    {"1.5.5", "%f%s", 2, "fs", "1.500000|.5"},
    {".", "%f", 0, "-", ""},
    {"-", "%f", 0, "-", ""},
    // Early end, percent literals, modifiers and unknown conversions.
    {"", "%d", 0, "-", ""},
    {"   ", "%d", 0, "-", ""},
    {"5", "%d %d", 1, "i-", "5|"},
    {"5%", "%d%%", 1, "i", "5"},
    {"5 %", "%d%%%n", 1, "ii", "5|3"},
    {"5x", "%d%%", 1, "i", "5"},
    {"5", "%hhd", 0, "-", ""},
    {"5", "%lhd", 0, "-", ""},
    {"ab", "%as", 0, "-", ""},
    {"ab", "%ls", 0, "-", ""},
    {"5", "%y", 0, "-", ""},
    {"5", "%", 0, "-", ""},
};

class ScanTable : public ::testing::TestWithParam<ScanCase> {};

// All four slots are passed whatever the format uses; surplus variadic arguments are ignored. The
// letters in types, not the return value, decide which slots are decoded, so %n stores are checked
// even though they are not counted.
TEST_P(ScanTable, ResultAndStores) {
    const ScanCase &c = GetParam();
    unsigned char slots[kSlots][kSlotSize];
    std::memset(slots, kGuard, sizeof slots);
    int r = strScan(c.input, c.format, slots[0], slots[1], slots[2], slots[3]);
    EXPECT_EQ(r, c.result) << c.input << " / " << c.format;
    std::string decoded;
    const char *type = c.types;
    // decode advances type, so the loop ends with the letters while i follows the slots. Slots
    // without a letter are not examined.
    for (int i = 0; *type != '\0'; ++i) {
        if (i > 0)
            decoded += '|';
        decoded += decode(slots[i], type);
    }
    EXPECT_EQ(decoded, c.expected) << c.input << " / " << c.format;
}

INSTANTIATE_TEST_SUITE_P(Dialect, ScanTable, ::testing::ValuesIn(kCases));

TEST(StrScan, LongNumbersAreRetainedUpTo255CharactersAndFullyConsumed) {
    std::string digits(300, '0');
    digits += "7";
    int value = -1;
    int consumed = -1;
    EXPECT_EQ(strScan(digits.c_str(), "%d%n", &value, &consumed), 1);
    EXPECT_EQ(value, 0); // the 7 lies beyond the retained characters
    EXPECT_EQ(consumed, 301);

    // Here the 1 is character 255, the last one retained, and the 2 is character 256, so the value
    // is 1 and not 12.
    std::string ones(254, '0');
    ones += "12";
    EXPECT_EQ(strScan(ones.c_str(), "%d", &value), 1);
    EXPECT_EQ(value, 1);
}

TEST(StrScan, TextStopsAtWhiteSpaceAndKeepsTheRest) {
    char word[8];
    char rest[8];
    int consumed = 0;
    // %n comes before the blank in the format, so it records 3, the end of the first word, and
    // does not add to the result of 2. Width 7 leaves the eighth byte for the NUL.
    EXPECT_EQ(strScan("one two", "%7s%n %7s", word, &consumed, rest), 2);
    EXPECT_STREQ(word, "one");
    EXPECT_STREQ(rest, "two");
    EXPECT_EQ(consumed, 3);
}

TEST(StrScanList, ScansFromAnArgumentList) {
    auto viaList = [](const char *text, const char *f, ...) {
        va_list args;
        va_start(args, f);
        int r = strScanList(text, f, args);
        va_end(args);
        return r;
    };
    int a = 0;
    int b = 0;
    EXPECT_EQ(viaList("3,4", "%d,%d", &a, &b), 2);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 4);
}

} // namespace
