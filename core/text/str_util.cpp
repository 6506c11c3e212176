/*
 * Plain loops for raw memory and NUL-terminated text, with no state of their own. Several
 * functions are thin forms of another: the unlimited comparisons pass SIZE_MAX to the counted
 * ones, and the non-const searches cast around the const ones. The bounded copy and append return
 * the length they wanted, so a result of at least `size` tells the caller that text was cut.
 * Pointers are not checked for null.
 */
#include "core/text/str_util.h"

#include <cstdint>
#include <cstring>

namespace {

// Reading through unsigned char makes 0xE9 sort after 'z' whether or not plain char is signed.
inline unsigned char byteAt(const void *p, size_t i) { return static_cast<const unsigned char *>(p)[i]; }

inline int foldUpper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c; }

// Word-sized load and store that do not break the aliasing rules; they compile to single moves.
inline uint32_t loadWord(const unsigned char *p) {
    uint32_t w;
    __builtin_memcpy(&w, p, sizeof w);
    return w;
}
inline void storeWord(unsigned char *p, uint32_t w) { __builtin_memcpy(p, &w, sizeof w); }

} // namespace

int memZero(void *buffer, size_t n) {
    memFill(buffer, 0, n);
    return 0;
}

int memCompare(const void *a, const void *b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        // Both bytes widen to int, so the difference lies between -255 and 255 and its sign is the
        // order.
        int d = byteAt(a, i) - byteAt(b, i);
        if (d != 0) {
            return d;
        }
    }
    return 0;
}

void *memMove(void *dst, const void *src, size_t n) {
    auto *d = static_cast<unsigned char *>(dst);
    const auto *s = static_cast<const unsigned char *>(src);
    // Compare as integers: relational operators on pointers into different objects are unspecified.
    if (reinterpret_cast<uintptr_t>(d) <= reinterpret_cast<uintptr_t>(s)) {
        // With dst at or below src, going upwards reads each source byte before it is overwritten.
        for (size_t i = 0; i < n; ++i) {
            d[i] = s[i];
        }
    } else {
        // With dst above src the copy runs from the end: moving "abc" up by one upwards would give
        // "aaa". The index is i - 1 because an unsigned i cannot go below 0 to end the loop.
        for (size_t i = n; i > 0; --i) {
            d[i - 1] = s[i - 1];
        }
    }
    return dst;
}

void *memFill(void *buffer, int value, size_t n) {
    auto *p = static_cast<unsigned char *>(buffer);
    for (size_t i = 0; i < n; ++i) {
        p[i] = static_cast<unsigned char>(value);
    }
    return buffer;
}

void *memCopy(void *dst, const void *src, size_t n) {
    auto *d = static_cast<unsigned char *>(dst);
    const auto *s = static_cast<const unsigned char *>(src);
    size_t i = 0;
    // The OR has its two low bits clear only if both addresses and the count are multiples of 4; a
    // count of 18 sends the whole copy to the byte loop.
    bool aligned = ((reinterpret_cast<uintptr_t>(d) | reinterpret_cast<uintptr_t>(s) | n) & 3) == 0;
    if (aligned && n >= 16) {
        // Eight words per step; the words and bytes left after the last full step are copied below, so a
        // count that is not a multiple of 32 never reads or writes past the areas.
        for (; i + 32 <= n; i += 32) {
            for (size_t w = 0; w < 32; w += 4) {
                storeWord(d + i + w, loadWord(s + i + w));
            }
        }
        // For 44 bytes the loop above moves 32 and this one moves the three words at 32, 36 and
        // 40.
        for (; i + 4 <= n; i += 4) {
            storeWord(d + i, loadWord(s + i));
        }
    }
    // Does the whole copy when the word path was not taken, since i is then still 0.
    for (; i < n; ++i) {
        d[i] = s[i];
    }
    return dst;
}

char *strConcat(char *dst, const char *src) {
    strCopy(dst + strLength(dst), src);
    return dst;
}

char *strCopy(char *dst, const char *src) {
    size_t i = 0;
    // The assignment happens before the test, so the NUL is copied too.
    while ((dst[i] = src[i]) != '\0') {
        ++i;
    }
    return dst;
}

// dst needs room for its text, up to n more characters and the NUL. src may lack a NUL if it holds
// at least n characters.
char *strConcatN(char *dst, const char *src, size_t n) {
    char *d = dst + strLength(dst);
    size_t i = 0;
    for (; i < n && src[i] != '\0'; ++i) {
        d[i] = src[i];
    }
    d[i] = '\0';
    return dst;
}

size_t strConcatBounded(char *dst, const char *src, size_t size) {
    // Bounded measure: a buffer that holds no NUL within `size` is never read past its end.
    size_t existing = strLengthN(dst, size);
    // Measured in full even when little of it fits, so src must be terminated.
    size_t srcLength = strLength(src);
    // Testing size for 0 first keeps size - 1 from wrapping. On this path the buffer is left
    // untouched, with no NUL added.
    if (size == 0 || existing >= size - 1) {
        return existing + srcLength;
    }
    // Appending "defg" to "abc" with size 6: room is 2, the buffer becomes "abcde" and the result
    // is 7.
    size_t room = size - 1 - existing;
    size_t take = srcLength < room ? srcLength : room;
    for (size_t i = 0; i < take; ++i) {
        dst[existing + i] = src[i];
    }
    dst[existing + take] = '\0';
    return existing + srcLength;
}

size_t strCopyBounded(char *dst, const char *src, size_t size) {
    size_t srcLength = strLength(src);
    if (size == 0) {
        return srcLength;
    }
    size_t take = srcLength < size - 1 ? srcLength : size - 1;
    for (size_t i = 0; i < take; ++i) {
        dst[i] = src[i];
    }
    dst[take] = '\0';
    return srcLength;
}

char *strCopyN(char *dst, const char *src, size_t n) {
    size_t i = 0;
    for (; i < n && src[i] != '\0'; ++i) {
        dst[i] = src[i];
    }
    for (; i < n; ++i) {
        dst[i] = '\0';
    }
    return dst;
}

int strCompare(const char *a, const char *b) { return strCompareN(a, b, SIZE_MAX); }

int strCompareN(const char *a, const char *b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        int d = byteAt(a, i) - byteAt(b, i);
        // If a ends while d is 0, b ends here too; if only one string ends, d is already nonzero.
        // So neither is read past its NUL.
        if (d != 0 || a[i] == '\0') {
            return d;
        }
    }
    return 0;
}

int strCompareNoCase(const char *a, const char *b) { return strCompareNoCaseN(a, b, SIZE_MAX); }

int strCompareNoCaseN(const char *a, const char *b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        // Folding to upper case decides how letters sort against the characters between 'Z' and
        // 'a': 'a' becomes 0x41 and comes before '_' (0x5F).
        int d = foldUpper(byteAt(a, i)) - foldUpper(byteAt(b, i));
        if (d != 0 || a[i] == '\0') {
            return d;
        }
    }
    return 0;
}

size_t strLength(const char *s) {
    size_t n = 0;
    while (s[n] != '\0') {
        ++n;
    }
    return n;
}

size_t strLengthN(const char *s, size_t n) {
    size_t i = 0;
    // The bound is tested first, so s[n] is never read.
    while (i < n && s[i] != '\0') {
        ++i;
    }
    return i;
}

size_t strLengthWide(const char16_t *s) {
    size_t n = 0;
    while (s[n] != 0) {
        ++n;
    }
    return n;
}

const char *strFindChar(const char *s, int c) {
    char wanted = static_cast<char>(c);
    // Unlike the standard strchr, which would return the address of the terminator.
    if (wanted == '\0') {
        return nullptr;
    }
    for (; *s != '\0'; ++s) {
        if (*s == wanted) {
            return s;
        }
    }
    return nullptr;
}

// The cast to const selects the other overload; without it this function would call itself.
char *strFindChar(char *s, int c) { return const_cast<char *>(strFindChar(static_cast<const char *>(s), c)); }

const char *strFindLastChar(const char *s, int c) {
    char wanted = static_cast<char>(c);
    if (wanted == '\0') {
        return nullptr;
    }
    const char *last = nullptr;
    for (; *s != '\0'; ++s) {
        if (*s == wanted) {
            last = s;
        }
    }
    return last;
}

char *strFindLastChar(char *s, int c) { return const_cast<char *>(strFindLastChar(static_cast<const char *>(s), c)); }

const char *strFindString(const char *s, const char *pattern) {
    if (*s == '\0') {
        return nullptr;
    }
    size_t patternLength = strLength(pattern);
    for (; *s != '\0'; ++s) {
        // Near the end of s the comparison stops at its NUL, which differs from the pattern byte
        // there, so nothing beyond s is read. An empty pattern compares 0 characters and matches
        // at once.
        if (strCompareN(s, pattern, patternLength) == 0) {
            return s;
        }
    }
    return nullptr;
}

char *strFindString(char *s, const char *pattern) {
    return const_cast<char *>(strFindString(static_cast<const char *>(s), pattern));
}

// Folds ASCII letters only; other values, negative ones included, come back unchanged.
int strCharToLower(int c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

int strCharToUpper(int c) { return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c; }
