// The runtime's printf-style formatter: its own dialect over a sink. Literal runs, texts, padding and digits
// go to the sink as whole pieces.
#include "core/text/str_format.h"

#include <climits>

#include "core/text/str_util.h"

namespace {

// Integer conversions only distinguish the 64-bit lengths from the rest; Short, Long and Wide
// matter for choosing narrow or wide text.
enum class Length { None, Short, Long, LongLong, Wide, Int64 };

constexpr const char kNullText[] = "<NULL>";
constexpr int kMaxCount = INT_MAX; // widths and precisions saturate here
// Two hex digits for each byte of a pointer.
constexpr int kPointerDigits = static_cast<int>(sizeof(void *) * 2);

// The test must come before the cast, since a negative count would turn into a huge size_t.
void putRepeated(FormatSink *sink, int c, int n) {
    if (n > 0)
        formatSinkRepeat(sink, c, static_cast<size_t>(n));
}

// Reads decimal digits; saturates rather than overflowing.
int readCount(const char *&f) {
    int n = 0;
    for (; *f >= '0' && *f <= '9'; ++f) {
        int d = *f - '0';
        // Tests before multiplying. At 214748364 a next digit 7 still fits and gives 2147483647,
        // while 8 saturates; further digits then keep the maximum.
        n = (n > (kMaxCount - d) / 10) ? kMaxCount : n * 10 + d;
    }
    return n;
}

// Conversions that may follow a 'Z'. Before others, 'Z' is itself taken as an unknown conversion,
// so "%Zs" prints as "%Zs" and takes no argument.
bool takesZ(char c) {
    switch (c) {
    case 'X':
    case 'b':
    case 'd':
    case 'i':
    case 'o':
    case 'u':
    case 'x':
        return true;
    default:
        return false;
    }
}

// Pads a run of `length` characters produced by `emit` with blanks to `width`.
template <class Emit> void writePadded(FormatSink *sink, int length, int width, unsigned flags, Emit emit) {
    // A width at or below the length adds nothing and does not cut the text.
    int padding = width > length ? width - length : 0;
    if (!(flags & kFormatLeft))
        putRepeated(sink, ' ', padding);
    emit();
    if (flags & kFormatLeft)
        putRepeated(sink, ' ', padding);
}

void writeText(FormatSink *sink, const char *text, int width, int precision, unsigned flags) {
    if (text == nullptr)
        text = kNullText;
    // Bounded measure, so that a precision also protects an unterminated buffer.
    size_t cap = precision >= 0 ? static_cast<size_t>(precision) : SIZE_MAX;
    int length = static_cast<int>(strLengthN(text, cap < static_cast<size_t>(kMaxCount) ? cap : kMaxCount));
    writePadded(sink, length, width, flags, [&] { formatSinkWrite(sink, text, static_cast<size_t>(length)); });
}

// Writes the low byte of each UTF-16 unit and does no UTF-8 encoding: U+0141 comes out as 0x41,
// 'A'. Width and precision count units.
void writeWideText(FormatSink *sink, const char16_t *text, int width, int precision, unsigned flags) {
    static constexpr char16_t kWideNull[] = u"<NULL>";
    if (text == nullptr)
        text = kWideNull;
    int limit = precision >= 0 ? precision : kMaxCount;
    int length = 0;
    while (length < limit && text[length] != 0)
        ++length;
    writePadded(sink, length, width, flags, [&] {
        // Stops at a full sink, so a long text does not keep looping for output that has no room.
        for (int i = 0; i < length && !formatSinkFull(sink); ++i)
            formatSinkPut(sink, text[i] & 0xFF);
    });
}

constexpr int kDigitsCapacity = 64; // a 64-bit value in base 2

// Writes the digits backwards from end, most significant first in memory; returns their count (a zero value
// is one digit).
int toDigits(uint64_t value, unsigned base, const char *digitSet, char *end) {
    int n = 0;
    // The body runs before the test, which gives zero its one digit. For 255 in base 16 it stores
    // 'f' twice and returns 2, so the text starts at end - 2.
    do {
        *--end = digitSet[value % base];
        ++n;
        value /= base;
    } while (value != 0);
    return n;
}

template <unsigned Base> int toDigits(uint64_t value, const char *digitSet, char *end) {
    return toDigits(value, Base, digitSet, end);
}

} // namespace

// Output order is blanks, sign, prefix, zeros for the width, zeros for the precision, digits, then
// blanks when left-aligned. The value arrives as raw 64 bits and is read as signed only with
// kFormatSigned.
void strFormatInteger(FormatSink *sink, uint64_t value, int base, int width, int precision, unsigned flags) {
    // The digit set has 36 entries. Base 0 would divide by zero and base 1 would never bring the
    // value down to zero. Such a call writes nothing.
    if (base < 2 || base > 36) {
        return;
    }
    if (flags & kFormatLeft) {
        // Left alignment beats zero padding: "%-05d" of 42 gives "42" and three blanks, as zeros
        // on the right would change the number.
        flags &= ~kFormatZero;
    }
    bool negative = (flags & kFormatSigned) && static_cast<int64_t>(value) < 0;
    // Negates in unsigned arithmetic, so the smallest int64_t becomes 9223372036854775808 without
    // signed overflow.
    uint64_t magnitude = negative ? 0 - value : value;

    char sign = 0;
    if (negative) {
        sign = '-';
    } else if (flags & kFormatSigned) {
        // A plus wins over a blank; unsigned conversions show neither.
        sign = (flags & kFormatPlus) ? '+' : (flags & kFormatBlank) ? ' ' : 0;
    }
    // Depends on the base and not on the value, so "%#x" of 0 gives "0x0".
    int prefixLength = (flags & kFormatAlt) ? (base == 16 ? 2 : base == 8 ? 1 : 0) : 0;

    const char *digitSet =
        (flags & kFormatUpper) ? "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ" : "0123456789abcdefghijklmnopqrstuvwxyz";
    char digits[kDigitsCapacity];
    char *const digitsEnd = digits + kDigitsCapacity;
    int digitCount;
    // The common bases get constant divisors, which compile to multiplications.
    switch (base) {
    case 10:
        digitCount = toDigits<10>(magnitude, digitSet, digitsEnd);
        break;
    case 16:
        digitCount = toDigits<16>(magnitude, digitSet, digitsEnd);
        break;
    case 8:
        digitCount = toDigits<8>(magnitude, digitSet, digitsEnd);
        break;
    case 2:
        digitCount = toDigits<2>(magnitude, digitSet, digitsEnd);
        break;
    default:
        digitCount = toDigits(magnitude, static_cast<unsigned>(base), digitSet, digitsEnd);
        break;
    }

    // The precision is a minimum digit count: 5 with precision 3 shows "005". It does not shorten
    // a longer number.
    int shown = precision > digitCount ? precision : digitCount;
    // Summed in 64 bits, because a precision saturated at INT_MAX plus prefix and sign would
    // overflow an int.
    int64_t used = int64_t{shown} + prefixLength + (sign ? 1 : 0);
    int remaining = width > used ? static_cast<int>(width - used) : 0;

    if (!(flags & (kFormatLeft | kFormatZero)))
        putRepeated(sink, ' ', remaining);
    if (sign)
        formatSinkPut(sink, sign);
    if (prefixLength > 0)
        formatSinkPut(sink, '0');
    if (prefixLength > 1)
        formatSinkPut(sink, (flags & kFormatUpper) ? 'X' : 'x');
    // These zeros follow the sign and prefix: "%08d" of -42 has used = 3 and remaining = 5, giving
    // "-0000042".
    if (flags & kFormatZero)
        putRepeated(sink, '0', remaining);
    putRepeated(sink, '0', shown - digitCount);
    formatSinkWrite(sink, digitsEnd - digitCount, static_cast<size_t>(digitCount));
    if (flags & kFormatLeft)
        putRepeated(sink, ' ', remaining);
}

// Handles each conversion in a fixed order: flags, width, precision, length, then the conversion
// letter, with arguments taken in that same order. Returns the sink's count for this call without
// the closing NUL.
int strFormatEngine(FormatSink *sink, const char *format, va_list args) {
    va_list ap;
    // Works on a copy, so the caller's list is not advanced.
    va_copy(ap, args);
    // The sink may already hold output; the result counts from here.
    int start = sink->count;
    const char *f = format;
    while (*f != '\0') {
        if (*f != '%') {
            const char *run = f;
            while (*f != '\0' && *f != '%')
                ++f;
            formatSinkWrite(sink, run, static_cast<size_t>(f - run));
            continue;
        }
        ++f;

        unsigned flags = 0;
        for (;; ++f) {
            if (*f == '-')
                flags |= kFormatLeft;
            else if (*f == '+')
                flags |= kFormatPlus;
            else if (*f == ' ')
                flags |= kFormatBlank;
            else if (*f == '#')
                flags |= kFormatAlt;
            else if (*f == '0')
                flags |= kFormatZero;
            else
                break;
        }

        int width = 0;
        if (*f == '*') {
            ++f;
            int w = va_arg(ap, int);
            if (w < 0) {
                flags |= kFormatLeft;
                // INT_MIN has no positive counterpart in int, so it saturates instead of being
                // negated.
                width = (w == INT_MIN) ? kMaxCount : -w;
            } else {
                width = w;
            }
        } else {
            width = readCount(f);
        }

        // -1 means no precision was given. A '.' without digits reads as 0, which makes "%.s"
        // write no text.
        int precision = -1;
        if (*f == '.') {
            ++f;
            if (*f == '*') {
                ++f;
                int p = va_arg(ap, int);
                // A negative argument counts as precision 0, not as a missing one: "%.*s" with -1
                // writes no text.
                precision = p < 0 ? 0 : p;
            } else {
                precision = readCount(f);
            }
        }

        Length length = Length::None;
        switch (*f) {
        case 'Z':
            if (takesZ(f[1]))
                ++f; // accepted and without effect
            break;
        case 'h':
            length = Length::Short;
            ++f;
            break;
        case 'l':
            length = Length::Long;
            ++f;
            break;
        case 'L':
            length = Length::LongLong;
            ++f;
            break;
        case 'w':
            length = Length::Wide;
            ++f;
            break;
        case 'I':
            // Only the whole "I64" is a length. A lone 'I' stays in place and is echoed as an
            // unknown conversion.
            if (f[1] == '6' && f[2] == '4') {
                length = Length::Int64;
                f += 3;
            }
            break;
        default:
            break;
        }
        // A second letter 'l' makes the length 64-bit. It follows any length read above, so "hl"
        // has the same effect as "ll".
        if (length != Length::None && *f == 'l') {
            length = Length::LongLong;
            ++f;
        }
        // A single 'l' does not widen: "%ld" reads an int, and a 64-bit argument needs "ll", "L"
        // or "I64".
        bool wide64 = length == Length::LongLong || length == Length::Int64;

        char conversion = *f;
        // The format ended inside a conversion: "50%" prints its percent sign, and "%-5" prints
        // only "%". Leaving here keeps f from stepping past the NUL.
        if (conversion == '\0') {
            formatSinkPut(sink, '%');
            break;
        }
        ++f;

        switch (conversion) {
        case 'd':
        case 'i': {
            // An int is sign-extended to 64 bits, so strFormatInteger sees the right sign. 'h'
            // does not narrow the value: "%hd" of 70000 prints 70000.
            int64_t v = wide64 ? va_arg(ap, long long) : va_arg(ap, int);
            strFormatInteger(sink, static_cast<uint64_t>(v), 10, width, precision, flags | kFormatSigned);
            break;
        }
        case 'u':
        case 'o':
        case 'x':
        case 'X':
        case 'b': {
            // Zero-extended, so a 32-bit -1 prints as ffffffff under "%x" and not as sixteen
            // digits.
            uint64_t v = wide64 ? va_arg(ap, unsigned long long) : va_arg(ap, unsigned);
            int base = conversion == 'u' ? 10 : conversion == 'o' ? 8 : conversion == 'b' ? 2 : 16;
            strFormatInteger(sink, v, base, width, precision,
                             flags | (conversion == 'X' ? unsigned{kFormatUpper} : 0u));
            break;
        }
        case 'p': {
            auto v = reinterpret_cast<uintptr_t>(va_arg(ap, void *));
            // Without a width the address gets all its digits: with 8-byte pointers, 0x1000 prints
            // as 0x0000000000001000. With a width only the needed digits appear, padded to that
            // width.
            if (width == 0 && precision < kPointerDigits)
                precision = kPointerDigits;
            strFormatInteger(sink, v, 16, width, precision, flags | kFormatAlt);
            break;
        }
        case 'c':
        case 'C': {
            int v = va_arg(ap, int);
            writePadded(sink, 1, width, flags, [&] { formatSinkPut(sink, v & 0xFF); });
            break;
        }
        case 's':
            // 's' is narrow unless 'l' or 'w' precedes it; "ll" has become LongLong by now and
            // reads narrow text.
            if (length == Length::Long || length == Length::Wide) {
                writeWideText(sink, va_arg(ap, const char16_t *), width, precision, flags);
            } else {
                writeText(sink, va_arg(ap, const char *), width, precision, flags);
            }
            break;
        case 'S':
            // The mirror of 's': wide by default, narrow only after 'h'.
            if (length == Length::Short) {
                writeText(sink, va_arg(ap, const char *), width, precision, flags);
            } else {
                writeWideText(sink, va_arg(ap, const char16_t *), width, precision, flags);
            }
            break;
        case '%':
            formatSinkPut(sink, '%');
            break;
        default:
            // Unknown conversions (f, e, g and n among them) are echoed; no argument is taken.
            formatSinkPut(sink, '%');
            formatSinkPut(sink, conversion);
            break;
        }
    }
    va_end(ap);
    // The NUL goes through the sink and is counted there, hence the 1 taken off the result.
    formatSinkPut(sink, '\0');
    return sink->count - start - 1;
}

// No size reaches the sink, so the buffer must have room for the whole text and its NUL.
int strFormat(char *buffer, const char *format, ...) {
    va_list args;
    va_start(args, format);
    FormatSink sink = formatSinkText(buffer);
    int n = strFormatEngine(&sink, format, args);
    va_end(args);
    return n;
}

int strFormatListN(char *buffer, size_t size, const char *format, va_list args) {
    // There is no room even for the NUL; -1 tells this case from an empty text, which returns 0.
    if (size == 0) {
        return -1;
    }
    // The sink counts in int32; larger buffers are used up to that bound.
    uint32_t limit = size > static_cast<size_t>(INT_MAX) ? static_cast<uint32_t>(INT_MAX) : static_cast<uint32_t>(size);
    FormatSink sink = formatSinkBounded(buffer, limit);
    int n = strFormatEngine(&sink, format, args);
    // When the text filled the buffer the NUL was dropped: the last byte becomes the NUL.
    buffer[n] = '\0';
    return n;
}

int strFormatN(char *buffer, size_t size, const char *format, ...) {
    va_list args;
    va_start(args, format);
    int n = strFormatListN(buffer, size, format, args);
    va_end(args);
    return n;
}
