// Number parsers of the runtime's own dialect (they differ from strtol/strtoul/strtod on purpose).
#pragma once

#include <cstdint>

// Skips white space (blank, 9-13), takes an optional "-" and then an optional "+"; base 16 accepts an
// optional "0x"; base 0 becomes 16 after "0x" (taken even when no digit follows), 8 after "0", else 10.
// Digits 0-9, a-z, A-Z below the base. No overflow check: the value wraps modulo 2^32. `end` (may be null)
// receives the first character not used.
int32_t strToLong(const char *text, const char **end, int base);

// Skips white space, takes one optional sign; base 0 becomes 16 after "0x" only when a hexadecimal digit
// follows (else 8, with the end at the "x"), 8 after another leading "0", else 10. Base 16 accepts "0x"
// on the same condition. Digits 0-9, A-F, a-f below the base; wraps modulo 2^32.
uint32_t strToLongHex(const char *text, const char **end, int base);

// The same rules accumulated in 64 bits, for the scanner's 64-bit and pointer-sized stores.
int64_t strToLong64(const char *text, const char **end, int base);
uint64_t strToLongHex64(const char *text, const char **end, int base);

// Decimal to double, not correctly rounded: the integer digits accumulate as value * 10 + digit, the i-th
// fraction digit adds digit * 10^-(i+1) for the first 59 digits, and an exponent scales by powers of ten.
// An exponent of 1000 or more gives 0 (negative) or the largest finite double (positive). "-" negates only
// a non-zero result. `end` receives the position after the last character used.
double strToDouble(const char *text, const char **end);
