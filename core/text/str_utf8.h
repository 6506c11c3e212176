// Strict conversions between UTF-8 and UTF-16. Decoding follows RFC 3629: overlong forms, surrogate code
// points, values above U+10FFFF, stray continuation bytes, 0xC0/0xC1/0xF5-0xFF and truncated sequences
// are invalid and fail the whole conversion. Encoding writes U+FFFD for an unpaired surrogate.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Decodes one UTF-8 sequence at the start of [p, p + n). Returns its length (1-4) and stores the code
// point, or returns 0 when the bytes do not start a valid sequence (or n is 0).
size_t utf8DecodeOne(const char *p, size_t n, char32_t *codePoint);

// Converts `n` bytes of UTF-8. Returns the number of UTF-16 units, or -1 when the input is invalid. With
// `dst` null only the length is computed; otherwise at most `capacity` units are written and a result
// larger than `capacity` means nothing beyond it was written (the caller asked with too small a buffer).
ptrdiff_t utf8ToUtf16(const char *src, size_t n, char16_t *dst, size_t capacity);

// Converts `n` UTF-16 units to UTF-8 (unpaired surrogates become U+FFFD). Returns the number of bytes;
// same `dst`/`capacity` contract as above. Never fails.
size_t utf16ToUtf8(const char16_t *src, size_t n, char *dst, size_t capacity);

// Convenience forms; the first returns false (and clears `out`) on invalid input.
bool utf8ToUtf16(std::string_view src, std::u16string *out);
std::string utf16ToUtf8(std::u16string_view src);
