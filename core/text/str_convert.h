// Conversions between the runtime's UTF-8 text and runtime strings (counted UTF-16). Decoding is strict:
// invalid UTF-8 converts to the empty string. UTF-8 arrays returned here come from new[] and the receiver
// frees them with delete[].
#pragma once

#include <cstdint>

#include "platform/rt/string.h"

// Null text gives the null string; otherwise a new string the caller owns (empty for invalid UTF-8).
// A string that cannot be created raises rt::OutOfMemoryException.
rt::HString convUtf8ToPlatformString(const char *text);
rt::HString convUtf8ToString(const char *text);
rt::HString convUtf8ToStringAlt(const char *text);

// Null or empty string: null. Otherwise a new array with the UTF-8 form and its NUL. The text ends at the
// string's first NUL unit.
char *convPlatformStringToUtf8(HSTRING string);
char *convStringToUtf8(HSTRING string);

// Null destination or a size below 1: nothing is written. A null or empty string writes "". Otherwise the
// UTF-8 form cut to at most size - 1 bytes, at a character boundary, and always terminated.
void convStringToUtf8Buffer(char *destination, int32_t size, HSTRING string);
