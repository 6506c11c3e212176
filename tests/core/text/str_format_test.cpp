/*
 * Pins down the printf dialect of the formatter, from whole formats down to its integer routine. A
 * table of cases runs through both the bounded and the unbounded entry, which must give the same
 * text and the same length. Further tests cover truncation, a size of zero, argument lists, and
 * the engine writing straight to a sink. Where overruns matter, buffers are filled with X first so
 * that a stray write shows.
 */
#include "core/text/str_format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

namespace {

// One case runs the same format through the bounded entry (size > 0) and the unbounded one (size 0).
struct FormatCase {
    const char *expected;
    const char *call;
    // Takes a buffer and its size; size 0 selects the unbounded entry and does not mean an empty
    // buffer.
    std::function<int(char *, size_t)> run;
};

// The arguments are pasted into a lambda without captures, so they must be constants or objects at
// namespace scope, such as kWide. They are evaluated again on each run, and their source text
// labels a failure.
#define CASE(expected, ...)                                                                                            \
    FormatCase {                                                                                                       \
        expected, #__VA_ARGS__,                                                                                        \
            [](char *b, size_t n) { return n ? strFormatN(b, n, __VA_ARGS__) : strFormat(b, __VA_ARGS__); }            \
    }

const char16_t kWide[] = u"wide";
// Only the low byte of each unit is printed: 0x0141 gives 0x41, A, and 0x0262 gives 0x62, b.
const char16_t kWideHigh[] = {0x0141, 0x0262, 0};

// Several rows differ from standard C printf: %.0d of 0 still prints 0, the 0 flag works alongside
// a precision (%08.3d of 7 gives 00000007), and %#x of 0 keeps its 0x. A width counts the prefix,
// so %#010x of 255 is 0x and eight digits, while a precision does not, so %#.4x gives 0x00ff. A
// negative star width means left-justify. In %*k%d with 5 and 9 the star still takes the 5, %k
// takes nothing, and %d prints 9.
const FormatCase kCases[] = {
    // Plain text and the percent sign.
    CASE("plain", "plain"),
    CASE("100%", "100%%"),
    CASE("", ""),
    // Flags, width and precision on decimal integers.
    CASE("   42", "%5d", 42),
    CASE("42   |", "%-5d|", 42),
    CASE("-0042", "%05d", -42),
    CASE("+7", "%+d", 7),
    CASE("-7", "%+d", -7),
    CASE(" 7", "% d", 7),
    CASE("+7", "%+ d", 7),
    CASE("+0007", "%+05d", 7),
    CASE("    7", "% 5d", 7),
    CASE("3    |", "%-05d|", 3),
    CASE("007", "%.3d", 7),
    CASE("0", "%.0d", 0),
    CASE("0", "%.d", 0),
    CASE("00000007", "%08.3d", 7),
    CASE("    -007", "%8.3d", -7),
    CASE("-007    |", "%-8.3d|", -7),
    CASE("-2147483648", "%d", INT_MIN),
    CASE("2147483647", "%i", INT_MAX),
    CASE("-1", "%i", -1),
    // Width and precision from the arguments.
    CASE("   42", "%*d", 5, 42),
    CASE("42   |", "%*d|", -5, 42),
    CASE("007", "%.*d", 3, 7),
    CASE("7", "%.*d", -1, 7),
    CASE("|", "%.*s|", -1, "abc"),
    CASE("  ab", "%*.*s", 4, 2, "abc"),
    // Unsigned conversions: no sign flags, upper and lower case, the alternate forms.
    CASE("4294967295", "%u", -1),
    CASE("7", "%+u", 7u),
    CASE("7", "% u", 7u),
    CASE("ffffffff", "%x", -1),
    CASE("ABCDEF", "%X", 0xABCDEF),
    CASE("10", "%o", 8),
    CASE("0xff", "%#x", 255),
    CASE("0XFF", "%#X", 255),
    CASE("010", "%#o", 8),
    CASE("0x0", "%#x", 0),
    CASE("00", "%#o", 0),
    CASE("      0xff", "%#10x", 255),
    CASE("0x000000ff", "%#010x", 255),
    CASE("0xff      |", "%-#10x|", 255),
    CASE("0x00ff", "%#.4x", 255),
    CASE("101", "%b", 5),
    CASE("00000101", "%08b", 5),
    CASE("101", "%#b", 5),
    CASE("11111111111111111111111111111111", "%b", -1),
    // Length modifiers: h does not shorten, l and w are 32-bit, L, ll, an l after any modifier and I64
    // are 64-bit, Z is accepted before integer conversions.
    CASE("65537", "%hd", 65537),
    CASE("-1", "%ld", -1),
    CASE("ffffffff", "%lx", 0xFFFFFFFFu),
    CASE("-1 9", "%wd %d", -1, 9),
    CASE("-5000000000", "%lld", -5000000000LL),
    CASE("-5000000000", "%Ld", -5000000000LL),
    CASE("123456789abcdef0", "%I64x", 0x123456789ABCDEF0ULL),
    CASE("18446744073709551615", "%I64u", UINT64_MAX),
    CASE("-9223372036854775808", "%I64d", INT64_MIN),
    CASE("1099511627776", "%hld", 1LL << 40),
    CASE("1099511627776", "%wlu", 1ULL << 40),
    CASE("1111111111111111111111111111111111111111111111111111111111111111", "%llb", UINT64_MAX),
    CASE("5", "%Zd", 5),
    CASE("ff", "%Zx", 255),
    // Characters: the low byte, blank padded.
    CASE("A", "%c", 'A'),
    CASE("  A", "%3c", 'A'),
    CASE("A  |", "%-3c|", 'A'),
    CASE("  A", "%03c", 'A'),
    CASE("A", "%c", 0x141),
    CASE("B", "%C", 'B'),
    // Text: null prints <NULL>, precision caps, blank padding.
    CASE("abc", "%s", "abc"),
    CASE("<NULL>", "%s", static_cast<const char *>(nullptr)),
    CASE("  <NULL>", "%8s", static_cast<const char *>(nullptr)),
    CASE("<NU", "%.3s", static_cast<const char *>(nullptr)),
    CASE("   ab", "%5s", "ab"),
    CASE("ab   |", "%-5s|", "ab"),
    CASE("   ab", "%05s", "ab"),
    CASE("ab", "%.2s", "abcdef"),
    CASE("", "%.s", "abc"),
    // 16-bit text: ls, ws, S print low bytes; hS is 8-bit.
    CASE("wide", "%ls", kWide),
    CASE("wide", "%ws", kWide),
    CASE("wide", "%S", kWide),
    CASE("narrow", "%hS", "narrow"),
    CASE("Ab", "%ls", kWideHigh),
    CASE("<NULL>", "%ls", static_cast<const char16_t *>(nullptr)),
    CASE("<NULL>", "%S", static_cast<const char16_t *>(nullptr)),
    CASE("  wi", "%4.2ls", kWide),
    CASE("wide", "%lls", "wide"), // ll makes L, which is not a wide form
    // Pointers: pointer-sized, zero-padded to 16 digits without a width.
    CASE("0x0000000000001234", "%p", reinterpret_cast<void *>(0x1234)),
    CASE("0x0000000000000000", "%p", static_cast<void *>(nullptr)),
    CASE("0xffffffffffffffff", "%p", reinterpret_cast<void *>(UINTPTR_MAX)),
    CASE("              0x1234", "%20p", reinterpret_cast<void *>(0x1234)),
    CASE("0x1234  |", "%-8p|", reinterpret_cast<void *>(0x1234)),
    CASE("0x00000000000000001234", "%022p", reinterpret_cast<void *>(0x1234)),
    // Unknown conversions are echoed without their flags, width and precision, and take no argument.
    CASE("%k", "%k"),
    CASE("%k", "%-#5.3k"),
    CASE("%k9", "%*k%d", 5, 9),
    CASE("%f 9", "%f %d", 9),
    CASE("%n", "%n"),
    CASE("%Zs 9", "%Zs %d", 9), // Z counts only before an integer conversion
    CASE("%hd", "%hhd"),
    CASE("%I32d", "%I32d"),
    CASE("%I6", "%I6"),
    CASE("abc%", "abc%"),
    CASE("%", "%-5"),
    CASE("%", "%l"),
    CASE("%", "%.*", 3),
    // Several conversions in one format.
    CASE("MemSize3", "MemSize%d", 3),
    CASE("ram://dir/file.txt", "ram://%s", "dir/file.txt"),
    CASE("error 6 in 'open' (code 0x0000002a)", "error %d in '%s' (code 0x%08x)", 6, "open", 42),
};

class FormatTable : public ::testing::TestWithParam<FormatCase> {};

// Each row is run twice. The returned length excludes the NUL and must match for both entries; 256
// bytes easily hold the longest expected text, which is 64 binary digits.
TEST_P(FormatTable, BoundedAndUnboundedEntriesAgree) {
    const FormatCase &c = GetParam();
    char big[256];
    std::memset(big, 'X', sizeof big);
    int n = c.run(big, sizeof big);
    EXPECT_EQ(std::string(big), c.expected) << c.call;
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.expected))) << c.call;

    char unbounded[256];
    std::memset(unbounded, 'X', sizeof unbounded);
    int u = c.run(unbounded, 0);
    EXPECT_EQ(std::string(unbounded), c.expected) << c.call;
    EXPECT_EQ(u, n) << c.call;
}

INSTANTIATE_TEST_SUITE_P(Dialect, FormatTable, ::testing::ValuesIn(kCases));

// Bounded writes: the result is min(length, size - 1), the buffer is always terminated and nothing
// past `size` is touched.
struct TruncationCase {
    size_t size;
    const char *text;
    const char *stored;
    // Characters stored without the NUL, not the length the full text would have had, as C's
    // snprintf returns.
    int result;
};

// At size 5, abcd is kept whole and abcde loses its last character, yet both return 4, so the
// result alone does not reveal truncation. Size 1 has room for just the NUL.
const TruncationCase kTruncation[] = {
    {5, "abcdef", "abcd", 4}, {5, "ab", "ab", 2}, {5, "abcd", "abcd", 4}, {5, "abcde", "abcd", 4},
    {1, "abc", "", 0},        {2, "abc", "a", 1}, {1, "", "", 0},         {7, "abcdef", "abcdef", 6},
};

class FormatTruncation : public ::testing::TestWithParam<TruncationCase> {};

TEST_P(FormatTruncation, StoresAtMostSizeMinusOneAndTerminates) {
    const TruncationCase &c = GetParam();
    char buffer[16];
    std::memset(buffer, 'X', sizeof buffer);
    EXPECT_EQ(strFormatN(buffer, c.size, "%s", c.text), c.result);
    EXPECT_STREQ(buffer, c.stored);
    for (size_t i = c.size; i < sizeof buffer; ++i) {
        EXPECT_EQ(buffer[i], 'X') << "byte " << i << " written past the size";
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, FormatTruncation, ::testing::ValuesIn(kTruncation));

// With no room even for the NUL the result is -1, which sets this apart from size 1, where an
// empty string is stored and 0 returned.
TEST(StrFormatN, SizeZeroStoresNothingAndReturnsMinusOne) {
    char buffer[4] = {'X', 'X', 'X', 'X'};
    EXPECT_EQ(strFormatN(buffer, 0, "%d", 12), -1);
    EXPECT_EQ(buffer[0], 'X');
}

TEST(StrFormatN, TruncatesInsidePaddingAndNumbers) {
    char buffer[6];
    // The padded text is eight blanks and 42, but five characters fit beside the NUL, so the
    // digits are lost.
    EXPECT_EQ(strFormatN(buffer, sizeof buffer, "%10d", 42), 5);
    EXPECT_STREQ(buffer, "     ");
    EXPECT_EQ(strFormatN(buffer, sizeof buffer, "%d", 123456789), 5);
    EXPECT_STREQ(buffer, "12345");
    // A huge width into a small buffer ends quickly and stays within the buffer.
    EXPECT_EQ(strFormatN(buffer, sizeof buffer, "%2147483647d|", 1), 5);
    EXPECT_EQ(strFormatN(buffer, sizeof buffer, "%99999999999999d", 1), 5);
}

TEST(StrFormatN, EmbeddedNulFromCharacterIsCounted) {
    char buffer[8];
    std::memset(buffer, 'X', sizeof buffer);
    EXPECT_EQ(strFormatN(buffer, sizeof buffer, "a%cb", 0), 3);
    // Compared by length, since a C string compare would stop at the NUL written by %c and miss
    // the b.
    EXPECT_EQ(std::string(buffer, 4), std::string("a\0b\0", 4));
}

TEST(StrFormatN, PrecisionBoundsReadsOfUnterminatedText) {
    // There is no NUL here, so the formatter must stop after three reads and not look for a
    // terminator first.
    const char unterminated[3] = {'x', 'y', 'z'};
    char buffer[8];
    EXPECT_EQ(strFormatN(buffer, sizeof buffer, "%.3s", unterminated), 3);
    EXPECT_STREQ(buffer, "xyz");
}

TEST(StrFormatListN, FormatsFromAnArgumentList) {
    auto viaList = [](char *b, size_t n, const char *f, ...) {
        va_list args;
        va_start(args, f);
        int r = strFormatListN(b, n, f, args);
        va_end(args);
        return r;
    };
    char buffer[8];
    // The full text ab-12345 has 8 characters; 8 bytes with the NUL leave room for 7, so the 5 is
    // dropped.
    EXPECT_EQ(viaList(buffer, sizeof buffer, "%s-%d", "ab", 12345), 7);
    EXPECT_STREQ(buffer, "ab-1234");
    EXPECT_EQ(viaList(buffer, 0, "%d", 1), -1);
}

struct IntegerCase {
    uint64_t value;
    int base;
    int width;
    // -1 means that no precision was given.
    int precision;
    unsigned flags;
    const char *expected;
};

// Bases 0, 1 and 37 lie outside 2 to 36 and write nothing, not even the padding for width 4. The
// value is raw 64 bits: -5 prints as -005 with the signed and zero flags, the sign counting
// towards the width, and as 2^64 - 5 without them. 36 * 36 in base 36 is 100.
const IntegerCase kIntegers[] = {
    {35, 36, 0, -1, 0, "z"},
    {35, 36, 0, -1, kFormatUpper, "Z"},
    {36 * 36, 36, 0, -1, 0, "100"},
    {5, 1, 4, -1, 0, ""},
    {5, 37, 4, -1, 0, ""},
    {5, 0, 4, -1, 0, ""},
    {255, 16, 0, -1, kFormatAlt, "0xff"},
    {255, 10, 0, -1, kFormatAlt, "255"}, // # has no form for base 10
    {static_cast<uint64_t>(-5), 10, 4, -1, kFormatSigned | kFormatZero, "-005"},
    {static_cast<uint64_t>(-5), 10, 0, -1, 0, "18446744073709551611"},
    {0, 2, 0, 0, 0, "0"},
};

TEST(StrFormatInteger, BasesAndFlags) {
    for (const IntegerCase &c : kIntegers) {
        char buffer[80];
        FormatSink sink = formatSinkBounded(buffer, sizeof buffer);
        strFormatInteger(&sink, c.value, c.base, c.width, c.precision, c.flags);
        // The integer routine adds no NUL, so the text is taken from the sink count.
        EXPECT_EQ(std::string(buffer, sink.count), c.expected) << c.value << " base " << c.base;
    }
}

// Two runs share one sink, each appending its own NUL. The first leaves the count at 3, so the
// second begins there, stores 5 bytes and returns 4, not the total of 8.
TEST(StrFormatEngine, ResultIsRelativeToTheSinkStart) {
    char buffer[16];
    FormatSink sink = formatSinkBounded(buffer, sizeof buffer);
    auto run = [&](const char *f, ...) {
        va_list args;
        va_start(args, f);
        int r = strFormatEngine(&sink, f, args);
        va_end(args);
        return r;
    };
    EXPECT_EQ(run("ab"), 2);
    EXPECT_EQ(sink.count, 3); // the NUL is counted
    EXPECT_EQ(run("%d", 1234), 4);
    // The literal is split so that the digits after \0 are not read as part of an octal escape.
    EXPECT_EQ(std::string(buffer, 8), std::string("ab\0"
                                                  "1234\0",
                                                  8));
}

} // namespace
