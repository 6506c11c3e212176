/*
 * Converts text between UTF-8 and UTF-16 one code point at a time. Both directions store through
 * small helpers that count each unit or byte even when it is not stored, so the same loop measures
 * with a null destination and writes with a real one. The string forms run that loop twice, first
 * for the size and then for the data. Decoding stops at the first bad sequence, while encoding
 * replaces an unpaired surrogate and carries on.
 */
#include "core/text/str_utf8.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

inline bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Appends one code point as UTF-16, counting units; writes only within capacity.
inline void putUtf16(char32_t cp, char16_t *dst, size_t capacity, size_t &n) {
    // Above U+FFFF the value is split into two halves of ten bits: U+1F600 less 0x10000 is 0xF600,
    // which gives D83D and DE00.
    if (cp >= 0x10000) {
        cp -= 0x10000;
        if (dst && n < capacity)
            dst[n] = static_cast<char16_t>(0xD800 + (cp >> 10));
        ++n;
        // Each half has its own capacity check, so a buffer with one unit left receives the high
        // surrogate alone.
        if (dst && n < capacity)
            dst[n] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        ++n;
    } else {
        if (dst && n < capacity)
            dst[n] = static_cast<char16_t>(cp);
        ++n;
    }
}

inline void putByte(unsigned b, char *dst, size_t capacity, size_t &n) {
    if (dst && n < capacity)
        dst[n] = static_cast<char>(b);
    ++n;
}

} // namespace

size_t utf8DecodeOne(const char *p, size_t n, char32_t *codePoint) {
    if (n == 0)
        return 0;
    // Read as unsigned: with a signed char, lead bytes would be negative and pass the ASCII test
    // below.
    const auto *s = reinterpret_cast<const unsigned char *>(p);
    unsigned char b0 = s[0];
    if (b0 < 0x80) {
        *codePoint = b0;
        return 1;
    }
    size_t length;
    char32_t cp;
    // The second byte's range carries the overlong, surrogate and above-U+10FFFF checks (RFC 3629 table).
    unsigned char low = 0x80, high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        cp = b0 & 0x0F;
        if (b0 == 0xE0)
            low = 0xA0;
        // ED A0 80 would decode to U+D800, the first surrogate, so the second byte may not exceed
        // 9F here.
        if (b0 == 0xED)
            high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        cp = b0 & 0x07;
        if (b0 == 0xF0)
            low = 0x90;
        if (b0 == 0xF4)
            high = 0x8F;
    } else {
        return 0; // continuation byte, C0, C1 or F5-FF
    }
    // Has to come before s[1] is read; from here on all `length` bytes lie inside the input.
    if (n < length)
        return 0;
    if (s[1] < low || s[1] > high)
        return 0;
    // Each further byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (s[1] & 0x3F);
    for (size_t i = 2; i < length; ++i) {
        if (!isContinuation(s[i]))
            return 0;
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    *codePoint = cp;
    return length;
}

ptrdiff_t utf8ToUtf16(const char *src, size_t n, char16_t *dst, size_t capacity) {
    size_t units = 0;
    for (size_t i = 0; i < n;) {
        char32_t cp;
        size_t length = utf8DecodeOne(src + i, n - i, &cp);
        // The loop condition leaves at least one byte, so 0 can only mean an invalid sequence.
        // Units already written stay in dst.
        if (length == 0)
            return -1;
        putUtf16(cp, dst, capacity, units);
        i += length;
    }
    return static_cast<ptrdiff_t>(units);
}

size_t utf16ToUtf8(const char16_t *src, size_t n, char *dst, size_t capacity) {
    size_t bytes = 0;
    for (size_t i = 0; i < n; ++i) {
        char32_t cp = src[i];
        // The bound is tested before the next unit is read; a high surrogate at the very end falls
        // to the branch below.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (src[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            // Only this unit is replaced. The next one is examined on its own, so D83D followed by
            // 'A' gives U+FFFD and then 'A'.
            cp = kReplacement;
        }
        if (cp < 0x80) {
            putByte(cp, dst, capacity, bytes);
        } else if (cp < 0x800) {
            putByte(0xC0 | (cp >> 6), dst, capacity, bytes);
            putByte(0x80 | (cp & 0x3F), dst, capacity, bytes);
        } else if (cp < 0x10000) {
            putByte(0xE0 | (cp >> 12), dst, capacity, bytes);
            putByte(0x80 | ((cp >> 6) & 0x3F), dst, capacity, bytes);
            putByte(0x80 | (cp & 0x3F), dst, capacity, bytes);
        } else {
            putByte(0xF0 | (cp >> 18), dst, capacity, bytes);
            putByte(0x80 | ((cp >> 12) & 0x3F), dst, capacity, bytes);
            putByte(0x80 | ((cp >> 6) & 0x3F), dst, capacity, bytes);
            putByte(0x80 | (cp & 0x3F), dst, capacity, bytes);
        }
    }
    return bytes;
}

bool utf8ToUtf16(std::string_view src, std::u16string *out) {
    out->clear();
    // The measuring pass also validates, so bad input returns before anything is stored in the
    // cleared string.
    ptrdiff_t units = utf8ToUtf16(src.data(), src.size(), nullptr, 0);
    if (units < 0)
        return false;
    out->resize(static_cast<size_t>(units));
    utf8ToUtf16(src.data(), src.size(), out->data(), out->size());
    return true;
}

std::string utf16ToUtf8(std::u16string_view src) {
    std::string out(utf16ToUtf8(src.data(), src.size(), nullptr, 0), '\0');
    utf16ToUtf8(src.data(), src.size(), out.data(), out.size());
    return out;
}
