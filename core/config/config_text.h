// Small text helpers shared by the configuration parser and its condition lines.
#pragma once

#include <cstddef>
#include <cstdint>

// White space as the parser sees it: blank and the characters 9 to 13.
inline bool configIsBlank(char c) { return c == ' ' || (c >= 9 && c <= 13); }

inline const char *configSkipBlanks(const char *p) {
    while (configIsBlank(*p))
        ++p;
    return p;
}

// A piece of a line.
struct ConfigSpan {
    const char *text;
    size_t length;
};

// Copies a span into out (size bytes) as a NUL-terminated text, cut to size - 1 characters.
void configSpanCopy(ConfigSpan span, char *out, size_t size);

// ASCII case-insensitive equality of two texts.
bool configEqualNoCase(const char *a, const char *b);

// Low 32 bits of a * b + c computed in 64 bits: the configuration's arithmetic wraps like 32-bit integers.
inline int32_t configWrapMulAdd(int32_t a, int32_t b, int32_t c) {
    uint64_t r = static_cast<uint64_t>(static_cast<int64_t>(a)) * static_cast<uint64_t>(static_cast<int64_t>(b)) +
                 static_cast<uint64_t>(static_cast<int64_t>(c));
    return static_cast<int32_t>(static_cast<uint32_t>(r));
}
