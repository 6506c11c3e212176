// The runtime's own printf-style formatter. Its dialect differs from the C library's and callers rely on
// the differences:
//   - length modifiers: `h` does not shorten; `l` and `w` read 32 bits; `L`, `ll` (an `l` after any
//     modifier makes it `L`) and `I64` read 64 bits; `Z` is accepted before X b d i o u x and does nothing.
//     Code that formats a 64-bit value uses `ll` or `I64`, never `l`.
//   - `b` prints base 2; `p` prints "0x" and the pointer-sized value in lower-case hex, zero-padded to 16
//     digits when no width is given;
//   - `%s` of a null pointer prints "<NULL>"; `ls`/`ws`/`S` print 16-bit text as its low bytes, `hS` 8-bit;
//   - a zero value always prints "0" (also with precision 0); `#` of zero still gives "0x0" or "00";
//     the `0` flag and a precision both apply; a negative `*` precision is 0;
//   - any other conversion character (including f e g n) is echoed as "%" and that character with its
//     flags, width and precision dropped and no argument taken; a `%` at the end of the format prints "%".
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "core/text/str_format_sink.h"

// Flags of the integer writer.
enum FormatFlag : unsigned {
    kFormatLeft = 0x01,   // `-`
    kFormatPlus = 0x02,   // `+`
    kFormatBlank = 0x04,  // ` `
    kFormatAlt = 0x08,    // `#`
    kFormatZero = 0x10,   // `0`
    kFormatSigned = 0x20, // the value is a two's-complement signed 64-bit number
    kFormatUpper = 0x40,  // upper-case digits and "0X"
};

// Writes `buffer` without limit, then a NUL; returns the length without the NUL. Only for formats whose
// output length is bounded by construction: anything carrying outside text uses strFormatN.
int strFormat(char *buffer, const char *format, ...);

// Writes at most size - 1 characters and always a NUL (when size is at least 1); returns the number of
// characters stored, min(length, size - 1), never the length the text would have had. Size 0 stores
// nothing and returns -1.
int strFormatN(char *buffer, size_t size, const char *format, ...);
int strFormatListN(char *buffer, size_t size, const char *format, va_list args);

// The engine behind the three entries: formats into the sink, writes a NUL through it (a full bounded
// sink drops it) and returns the sink's count minus its count at the start minus one. For a bounded sink
// that is the index where the entry puts the terminating NUL.
int strFormatEngine(FormatSink *sink, const char *format, va_list args);

// Writes one integer in base 2-36 (other bases write nothing). Width 0 means none; precision < 0 none.
void strFormatInteger(FormatSink *sink, uint64_t value, int base, int width, int precision, unsigned flags);
