#include "core/text/str_number.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>

namespace {

struct LongCase {
    const char *text;
    int base;
    int64_t expected;
    int endOffset;
};

const LongCase kLongCases[] = {
    {"42", 10, 42, 2},
    {"  \t\n42x", 10, 42, 6},
    {"-+5", 10, -5, 3}, // "-" then "+"
    {"+-5", 10, 0, 1},  // "+" then no second sign
    {"-17", 10, -17, 3},
    {"12a", 10, 12, 2},
    {"", 10, 0, 0},
    {"0x1f", 16, 31, 4},
    {"0X1F", 16, 31, 4},
    {"1f", 16, 31, 2},
    {"0x", 16, 0, 2},
    {"0x1f", 0, 31, 4},
    {"0x", 0, 0, 2}, // the prefix is taken even with no digit after it
    {"0xg", 0, 0, 2},
    {"017", 0, 15, 3},
    {"089", 0, 0, 1},
    {"19", 0, 19, 2},
    {"zz", 36, 35 * 36 + 35, 2},
    {"ZZ", 36, 35 * 36 + 35, 2},
    {"19", 8, 1, 1},
    {"101", 2, 5, 3},
    {"2147483648", 10, INT32_MIN, 10}, // no overflow check: wraps modulo 2^32
    {"4294967297", 10, 1, 10},
    {"-2147483648", 10, INT32_MIN, 11},
    {"-4294967295", 10, 1, 11},
};

TEST(StrToLong, Table) {
    for (const LongCase &c : kLongCases) {
        const char *end = nullptr;
        EXPECT_EQ(strToLong(c.text, &end, c.base), c.expected) << c.text << " base " << c.base;
        EXPECT_EQ(end - c.text, c.endOffset) << c.text << " base " << c.base;
    }
    EXPECT_EQ(strToLong("99", nullptr, 10), 99); // the end pointer is optional
}

TEST(StrToLong64, AccumulatesIn64Bits) {
    const char *end = nullptr;
    EXPECT_EQ(strToLong64("-5000000000", &end, 10), -5000000000LL);
    EXPECT_EQ(*end, '\0');
    EXPECT_EQ(strToLong64("0x7fffffffffffffff", nullptr, 0), INT64_MAX);
    EXPECT_EQ(strToLong64("18446744073709551617", nullptr, 10), 1); // wraps modulo 2^64
}

const LongCase kHexCases[] = {
    {"ff", 16, 255, 2},
    {"0xff", 16, 255, 4},
    {"0xg", 16, 0, 1}, // "0x" only when a hexadecimal digit follows
    {"fg", 16, 15, 1},
    {"0x1f", 0, 31, 4},
    {"0xg", 0, 0, 1}, // base 8, ending at the "x"
    {"017", 0, 15, 3},
    {"0", 0, 0, 1},
    {"17", 0, 17, 2},
    {"  +5", 10, 5, 4},
    {"-1", 10, 0xFFFFFFFF, 2},
    {"-+5", 10, 0, 1}, // one sign only
    {"8", 8, 0, 0},
    {"z", 36, 0, 0}, // only 0-9 and A-F are digits here
    {"4294967296", 10, 0, 10},
};

TEST(StrToLongHex, Table) {
    for (const LongCase &c : kHexCases) {
        const char *end = nullptr;
        EXPECT_EQ(strToLongHex(c.text, &end, c.base), static_cast<uint32_t>(c.expected)) << c.text;
        EXPECT_EQ(end - c.text, c.endOffset) << c.text << " base " << c.base;
    }
}

TEST(StrToLongHex64, AccumulatesIn64Bits) {
    EXPECT_EQ(strToLongHex64("0xffffffffffffffff", nullptr, 16), UINT64_MAX);
    EXPECT_EQ(strToLongHex64("-1", nullptr, 10), UINT64_MAX);
}

// Expected values follow the conversion's own arithmetic, which is not correctly rounded: each is written
// as the operations the conversion performs.
struct DoubleCase {
    const char *text;
    double expected;
    int endOffset;
};

const DoubleCase kDoubleCases[] = {
    {"1.5e3", 1.5 * (1.0 * 1e0 * 1e3), 5},
    {"0.3", 3 * 1e-1, 3}, // 0.30000000000000004, not the nearest double to 0.3
    {"0.1", 1e-1, 3},
    {"12.25", (1.0 * 10 + 2) + 2 * 1e-1 + 5 * 1e-2, 5},
    {"  -1.5", -1.5, 6},
    {"+2", 2, 2},
    {"1e25", 1.0 * (1.0 * 1e20 * 1e5), 4},
    {"1e150", 1.0 * (1.0 * 1e100 * 1e50 * 1e0), 5},
    {"7e-5", 7.0 / (1.0 * 1e0 * 1e5), 4},
    {"2.5E-3", 2.5 / (1.0 * 1e0 * 1e3), 6},
    {"1e", 1, 1}, // "e" is taken only when a digit follows
    {"1e+", 1, 1},
    {"1e+2", 1.0 * 1e2, 4},
    {"1.e2", 1.0 * 1e2, 4},
    {".5", 5 * 1e-1, 2},
    {"2e1000", DBL_MAX, 6},
    {"-2e1000", -DBL_MAX, 7},
    {"2e-1000", 0, 7},
    {"abc", 0, 0},
    {"1.5x", 1.5, 3},
    // Zero mantissas stay zero, whatever the exponent.
    {"0e400", 0, 5},
    {"0e1000", 0, 6},
    {"0.0e-2000", 0, 9},
};

TEST(StrToDouble, Table) {
    for (const DoubleCase &c : kDoubleCases) {
        const char *end = nullptr;
        double v = strToDouble(c.text, &end);
        EXPECT_EQ(v, c.expected) << c.text;
        EXPECT_EQ(end - c.text, c.endOffset) << c.text;
    }
    EXPECT_NE(strToDouble("0.3", nullptr), 0.3);
}

TEST(StrToDouble, MinusZeroIsPositiveZero) {
    EXPECT_FALSE(std::signbit(strToDouble("-0", nullptr)));
    EXPECT_FALSE(std::signbit(strToDouble("-0.0e5", nullptr)));
    EXPECT_TRUE(std::signbit(strToDouble("-1", nullptr)));
}

TEST(StrToDouble, OnlyFirst59FractionDigitsCount) {
    std::string text = "0." + std::string(58, '0') + "1";
    EXPECT_GT(strToDouble(text.c_str(), nullptr), 0.0); // 59th digit counts
    text = "0." + std::string(59, '0') + "9";
    const char *end = nullptr;
    EXPECT_EQ(strToDouble(text.c_str(), &end), 0.0); // 60th is consumed and ignored
    EXPECT_EQ(*end, '\0');
}

TEST(StrToDouble, LargeExponentsScaleWithoutSpuriousOverflow) {
    // Exponents past 308 make the power itself overflow; the value is scaled in steps instead.
    double big = strToDouble("0.001e310", nullptr);
    EXPECT_TRUE(std::isfinite(big));
    EXPECT_NEAR(big / 1e307, 1.0, 1e-12);
    double tiny = strToDouble("1e-310", nullptr);
    EXPECT_GT(tiny, 0.0);
    EXPECT_NEAR(tiny / 1e-310, 1.0, 1e-6);
    EXPECT_TRUE(std::isinf(strToDouble("9e999", nullptr)));
    EXPECT_FALSE(std::isnan(strToDouble("0e999", nullptr)));
}

TEST(StrToDouble, LongExponentsSaturateInsteadOfWrapping) {
    const char *end = nullptr;
    EXPECT_EQ(strToDouble("1e99999999999999999999", &end), DBL_MAX);
    EXPECT_EQ(*end, '\0');
    EXPECT_EQ(strToDouble("1e-99999999999999999999", nullptr), 0.0);
    EXPECT_EQ(strToDouble("1e4294967297", nullptr), DBL_MAX);
}

} // namespace
