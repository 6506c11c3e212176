// The runtime's own sscanf-style scanner. Its dialect:
//   - format white space matches any run of input white space (blank, 9-13), including none;
//   - `%[digits$]` positions are read and ignored; `*` suppresses the store; `'` accepts "," among the
//     digits of decimal integers and before the point of floating numbers; width 0 means unlimited;
//   - one length modifier: `h` stores 16 bits, none or `l` 32 bits, `ll`, `L` or `q` 64 bits (long double
//     for floating conversions); a second modifier ends the scan;
//   - `p` stores a pointer-sized value (the argument points to a uintptr_t-sized object);
//   - `%s` and `%[` store width + 1 bytes at most: every caller gives a width;
//   - `c` stores exactly width characters (default 1) without a NUL;
//   - `n` stores the characters consumed so far and is not counted;
//   - any failure or the end of input ends the scan, which returns the number of conversions stored
//     (never -1).
// Not supported (they end the scan): the allocating modifier `a` and the wide forms C, S, lc, ls, l[.
#pragma once

#include <cstdarg>

#include "core/text/str_format_sink.h"

int strScan(const char *text, const char *format, ...);
int strScanList(const char *text, const char *format, va_list args);
int strScanEngine(FormatSink *source, const char *format, va_list args);
