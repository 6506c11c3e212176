/*
 * Turns text into integers and doubles, wrapping integer values that do not fit and reporting
 * where the number ended. The four integer entry points are casts over two templates, which differ
 * in sign handling, in when "0x" counts as a prefix and in which letters are digits; the template
 * argument sets the width at which values wrap. strToDouble stands apart and scales with tables of
 * powers of ten. The parsers move one pointer forward, stop at the first character that does not
 * fit, and keep nothing between calls.
 */
#include "core/text/str_number.h"

#include <cfloat>
#include <cmath>

namespace {

inline bool isBlank(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }
inline bool isDecimalDigit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool isX(unsigned char c) { return c == 'x' || c == 'X'; }

// Digit value for strToLong: 0-9, then letters from 10 up; 99 for anything else.
inline unsigned alnumValue(unsigned char c) {
    if (isDecimalDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    // 99 is not below any base up to 36, so the digit loop in parseLong needs no separate test for
    // the NUL or other stray characters.
    return 99;
}

// Digit value for strToLongHex: 0-9, A-F, a-f; 99 for anything else.
inline unsigned hexValue(unsigned char c) {
    if (isDecimalDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 99;
}

const unsigned char *skipBlanks(const unsigned char *p) {
    while (isBlank(*p))
        ++p;
    return p;
}

// Accumulates in an unsigned type so that the documented wrap-around is defined behaviour.
template <class U> U parseLong(const char *text, const char **end, int base) {
    const auto *p = skipBlanks(reinterpret_cast<const unsigned char *>(text));
    bool negative = false;
    // The two signs are tested one after the other, not as alternatives: "-+5" gives -5, while
    // "+-5" stops at the "-" and gives 0.
    if (*p == '-') {
        negative = true;
        ++p;
    }
    if (*p == '+') {
        ++p;
    }
    if (base == 16) {
        if (p[0] == '0' && isX(p[1]))
            p += 2;
    } else if (base == 0) {
        if (p[0] == '0' && isX(p[1])) {
            base = 16;
            p += 2;
        } else {
            base = (p[0] == '0') ? 8 : 10;
        }
    }
    U value = 0;
    for (unsigned d; (d = alnumValue(*p)) < static_cast<unsigned>(base); ++p) {
        value = value * static_cast<U>(base) + d;
    }
    if (end)
        *end = reinterpret_cast<const char *>(p);
    // Negation happens in U as well, so "-1" becomes 4294967295 in 32 bits and strToLong casts
    // that back to -1.
    return negative ? static_cast<U>(0 - value) : value;
}

template <class U> U parseLongHex(const char *text, const char **end, int base) {
    const auto *p = skipBlanks(reinterpret_cast<const unsigned char *>(text));
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = (*p == '-');
        ++p;
    }
    // The && stops at the first mismatch, so p[2] is read only after an "x" and never past the
    // NUL. For "0xg" the test fails, the "0" is the whole number and the end is left at the "x".
    bool hexPrefix = p[0] == '0' && isX(p[1]) && hexValue(p[2]) < 16;
    if (base == 0) {
        base = hexPrefix ? 16 : (p[0] == '0' ? 8 : 10);
    }
    if (base == 16 && hexPrefix) {
        p += 2;
    }
    U value = 0;
    for (unsigned d; (d = hexValue(*p)) < static_cast<unsigned>(base); ++p) {
        value = value * static_cast<U>(base) + d;
    }
    if (end)
        *end = reinterpret_cast<const char *>(p);
    return negative ? static_cast<U>(0 - value) : value;
}

constexpr int kFractionDigits = 59;
constexpr double kFraction[kFractionDigits] = {
    1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,  1e-8,  1e-9,  1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15,
    1e-16, 1e-17, 1e-18, 1e-19, 1e-20, 1e-21, 1e-22, 1e-23, 1e-24, 1e-25, 1e-26, 1e-27, 1e-28, 1e-29, 1e-30,
    1e-31, 1e-32, 1e-33, 1e-34, 1e-35, 1e-36, 1e-37, 1e-38, 1e-39, 1e-40, 1e-41, 1e-42, 1e-43, 1e-44, 1e-45,
    1e-46, 1e-47, 1e-48, 1e-49, 1e-50, 1e-51, 1e-52, 1e-53, 1e-54, 1e-55, 1e-56, 1e-57, 1e-58, 1e-59};
constexpr double kTens[10] = {1e0, 1e10, 1e20, 1e30, 1e40, 1e50, 1e60, 1e70, 1e80, 1e90};
constexpr double kUnits[10] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
constexpr double kHundred = 1e100;
constexpr int kExponentLimit = 1000;

// Scales by 10^exponent (0 <= exponent < 1000). The power is formed first, as (10^100)^(e div 100) x
// 10^(10 x tens) x 10^units; when that power is not finite (exponents from 309 up) the value is scaled
// step by step instead, so that a zero stays zero and representable results are not lost to inf or 0.
double scaleByTen(double value, int exponent, bool negative) {
    int hundreds = exponent / 100;
    int tens = (exponent / 10) % 10;
    int units = exponent % 10;
    double power = 1.0;
    for (int i = 0; i < hundreds; ++i)
        power *= kHundred;
    power = power * kTens[tens] * kUnits[units];
    // A negative exponent divides by the positive power because small powers such as 100 are exact
    // in a double and 0.01 is not.
    if (std::isfinite(power)) {
        return negative ? value / power : value * power;
    }
    // Exponent 310 on 0.001 comes here: the power alone would be infinite, yet multiplying by
    // 1e100 three times and then by 1e10 ends at about 1e307, which is finite.
    for (int i = 0; i < hundreds; ++i)
        value = negative ? value / kHundred : value * kHundred;
    value = negative ? value / kTens[tens] : value * kTens[tens];
    return negative ? value / kUnits[units] : value * kUnits[units];
}

} // namespace

int32_t strToLong(const char *text, const char **end, int base) {
    return static_cast<int32_t>(parseLong<uint32_t>(text, end, base));
}

uint32_t strToLongHex(const char *text, const char **end, int base) { return parseLongHex<uint32_t>(text, end, base); }

int64_t strToLong64(const char *text, const char **end, int base) {
    return static_cast<int64_t>(parseLong<uint64_t>(text, end, base));
}

uint64_t strToLongHex64(const char *text, const char **end, int base) {
    return parseLongHex<uint64_t>(text, end, base);
}

double strToDouble(const char *text, const char **end) {
    const auto *p = skipBlanks(reinterpret_cast<const unsigned char *>(text));
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = (*p == '-');
        ++p;
    }
    double value = 0.0;
    for (; isDecimalDigit(*p); ++p) {
        value = value * 10.0 + (*p - '0');
    }
    if (*p == '.') {
        ++p;
        for (int i = 0; isDecimalDigit(*p); ++p, ++i) {
            // Digits past the table are still consumed, so `end` lands after the whole fraction,
            // but they add nothing.
            if (i < kFractionDigits)
                value += (*p - '0') * kFraction[i];
        }
    }
    if (*p == 'e' || *p == 'E') {
        // q looks ahead while p stays on the "e"; p moves only once an exponent digit is seen, so
        // "2em" gives 2 with the end at the "e".
        const unsigned char *q = p + 1;
        bool negativeExponent = false;
        if (*q == '-' || *q == '+') {
            negativeExponent = (*q == '-');
            ++q;
        }
        if (isDecimalDigit(*q)) {
            // Saturate instead of letting a long exponent wrap around.
            int exponent = 0;
            for (; isDecimalDigit(*q); ++q) {
                // For "1e12345" the exponent stops growing at 1234, enough to be recognised as
                // over the limit; leading zeros, as in "1e0005", do not count towards it.
                if (exponent < kExponentLimit)
                    exponent = exponent * 10 + (*q - '0');
            }
            p = q;
            if (value == 0.0) {
                // A zero mantissa is zero whatever the exponent (no 0 x inf, no largest double from "0e1000").
            } else if (exponent >= kExponentLimit) {
                value = negativeExponent ? 0.0 : DBL_MAX;
            } else {
                value = scaleByTen(value, exponent, negativeExponent);
            }
        }
    }
    if (end)
        *end = reinterpret_cast<const char *>(p);
    return (negative && value != 0.0) ? -value : value;
}
