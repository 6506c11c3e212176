/*
 * Scans text by a scanf-style format and stores the results through the caller's pointers.
 * strScanEngine walks the format once, matching literals and handing numbers to scanInteger or
 * scanFloat, which collect characters through a NumberReader and pass the retained text to the
 * str_number parsers. The source can take back only one character, so each step looks at most one
 * ahead and returns it before the next step reads. The first mismatch ends the scan, and the
 * result is the number of conversions stored, 0 also for empty input.
 */
#include "core/text/str_scan.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "core/text/str_number.h"

namespace {

enum class Modifier { None, Short, Long, LongLong, Allocate };

constexpr int kNumberBufferSize = 255; // characters of a number that are retained
constexpr int kSetSize = 256;

inline bool isBlank(int c) { return c == ' ' || (c >= 9 && c <= 13); }
inline bool isDigit(int c) { return c >= '0' && c <= '9'; }
inline bool isOctalDigit(int c) { return c >= '0' && c <= '7'; }
inline bool isHexDigit(int c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
inline bool isX(int c) { return c == 'x' || c == 'X'; }
inline bool isModifierChar(char c) { return c == 'h' || c == 'l' || c == 'L' || c == 'q' || c == 'a'; }

// Skips input white space; false when the input ends during the skip.
bool skipInputBlanks(FormatSink *src) {
    int c;
    do {
        c = formatSinkGet(src);
    } while (isBlank(c));
    if (c < 0)
        return false;
    formatSinkUnget(src, c);
    return true;
}

// The type of the value decides how many bytes are written, so callers cast to the exact
// destination type first; the byte copy asks no alignment of dst.
template <class T> void storeValue(void *dst, T value) { std::memcpy(dst, &value, sizeof value); }

// `l` and no modifier both store 4 bytes, `h` 2 and `ll` 8. Keeping the low bits is right for
// signed values too: -5 arrives as 0xFFFFFFFB and `h` stores 0xFFFB.
void storeInteger(void *dst, uint64_t value, Modifier modifier) {
    switch (modifier) {
    case Modifier::Short:
        storeValue(dst, static_cast<uint16_t>(value));
        break;
    case Modifier::LongLong:
        storeValue(dst, value);
        break;
    default:
        storeValue(dst, static_cast<uint32_t>(value));
        break;
    }
}

// Collects the characters of one number from the source, within the conversion's width. The first
// character that does not fit is given back when the collection ends.
class NumberReader {
public:
    // Holds one character of look-ahead from construction on, so nothing else may read the source
    // while a reader lives; the destructor hands the unused character back.
    NumberReader(FormatSink *src, int width) : src_(src), width_(width) { current_ = fetch(); }
    ~NumberReader() { formatSinkUnget(src_, current_); }

    int current() const { return current_; }
    void take() {
        if (length_ < kNumberBufferSize)
            buffer_[length_++] = static_cast<char>(current_);
        skip();
    }
    void skip() { // consumes a character without retaining it
        ++taken_;
        current_ = fetch();
    }
    bool takeIf(bool fits) {
        if (fits)
            take();
        return fits;
    }
    const char *text() {
        buffer_[length_] = '\0';
        return buffer_;
    }

private:
    // With the width used up this reports -1 without touching the source: `%3d` on "12345" takes
    // 123 and leaves "45" unread, and the destructor then has nothing to give back.
    int fetch() { return (width_ > 0 && taken_ >= width_) ? -1 : formatSinkGet(src_); }

    FormatSink *src_;
    int width_;
    int taken_ = 0;
    int current_;
    int length_ = 0;
    char buffer_[kNumberBufferSize + 1];
};

// Reads a run of digits of the given kind; with `commas`, a "," after a digit is consumed and dropped.
int takeDigits(NumberReader &in, bool (*isMember)(int), bool commas) {
    // Commas go through skip(), so they count towards the width but not as digits: `%'4d` on
    // "1,234" gives 123. End of input is -1, which no digit test accepts.
    int digits = 0;
    for (;;) {
        if (isMember(in.current())) {
            in.take();
            ++digits;
        } else if (commas && digits > 0 && in.current() == ',') {
            in.skip();
        } else {
            return digits;
        }
    }
}

// Integer conversions. Returns false when no digit was collected.
bool scanInteger(FormatSink *src, char conversion, int width, bool commas, uint64_t *value, bool wide) {
    NumberReader in(src, width);
    in.takeIf(in.current() == '+' || in.current() == '-');
    int digits = 0;
    int base = 10;
    if (conversion == 'i' || conversion == 'x' || conversion == 'X' || conversion == 'p') {
        // The leading zero already counts as a digit, so a lone "0", or "0x" with nothing after
        // it, is a valid zero. Under `%i` it also picks the base: "0x1F" is read in base 16, "017"
        // in base 8, giving 15.
        if (in.current() == '0') {
            in.take();
            digits = 1;
            bool prefix = isX(in.current());
            in.takeIf(prefix);
            base = prefix || conversion != 'i' ? 16 : 8;
        } else if (conversion != 'i') {
            base = 16;
        }
    } else if (conversion == 'o') {
        base = 8;
    }
    bool (*member)(int) = base == 16 ? isHexDigit : base == 8 ? isOctalDigit : isDigit;
    digits += takeDigits(in, member, commas && base == 10);
    // A sign taken before this point stays consumed; only the character after it goes back.
    if (digits == 0)
        return false;
    const char *text = in.text();
    // Base 0 lets the parser find in the retained text the same base as was chosen above. `u`,
    // `o`, `x` and `p` go to the other parser, where "-1" wraps to 4294967295, or to the 64-bit
    // maximum when wide.
    if (conversion == 'd' || conversion == 'i') {
        int b = conversion == 'd' ? 10 : 0;
        *value = wide ? static_cast<uint64_t>(strToLong64(text, nullptr, b))
                      : static_cast<uint64_t>(static_cast<uint32_t>(strToLong(text, nullptr, b)));
    } else {
        *value = wide ? strToLongHex64(text, nullptr, base) : strToLongHex(text, nullptr, base);
    }
    return true;
}

// Floating conversions: sign, digits, at most one ".", one exponent after digits. Returns false without
// a digit before the exponent.
bool scanFloat(FormatSink *src, int width, bool commas, double *value) {
    NumberReader in(src, width);
    in.takeIf(in.current() == '+' || in.current() == '-');
    int digits = takeDigits(in, isDigit, commas);
    if (in.takeIf(in.current() == '.')) {
        digits += takeDigits(in, isDigit, false);
    }
    if (digits == 0)
        return false;
    // The "e" is taken before it is known whether digits follow. For "1e+x" the value is 1, since
    // strToDouble ignores an exponent without digits, but "e+" is gone from the input and scanning
    // goes on at "x".
    if (in.takeIf(in.current() == 'e' || in.current() == 'E')) {
        in.takeIf(in.current() == '+' || in.current() == '-');
        takeDigits(in, isDigit, false);
    }
    *value = strToDouble(in.text(), nullptr);
    return true;
}

// Parses "[set]" starting after the "["; returns the position after the closing "]" or null when the
// format ends inside the set. `member` lists the characters written in the set; `invert` is set for
// "[^...]", whose members are the other characters.
const char *parseSet(const char *f, bool member[kSetSize], bool *invert) {
    *invert = *f == '^';
    if (*invert)
        ++f;
    std::memset(member, 0, kSetSize * sizeof member[0]);
    bool first = true;
    int previous = -1;
    for (;; first = false) {
        auto c = static_cast<unsigned char>(*f);
        if (c == '\0')
            return nullptr;
        // A "]" in first place, also after "^", is a member and not the end, so "[]a]" holds "]"
        // and "a".
        if (c == ']' && !first) {
            ++f;
            break;
        }
        // A "-" makes a range only when the second character is not below the first; at the start,
        // before the closing "]" or after a finished range it stands for itself. "a-c-e" holds a,
        // b, c, "-" and e, and "z-a" holds z, "-" and a.
        if (c == '-' && !first && previous >= 0 && f[1] != ']' && f[1] != '\0') {
            auto last = static_cast<unsigned char>(f[1]);
            if (last >= previous) {
                for (int m = previous; m <= last; ++m)
                    member[m] = true;
                f += 2;
                previous = -1;
                continue;
            }
        }
        member[c] = true;
        previous = c;
        ++f;
    }
    return f;
}

int readCount(const char *&f) {
    int n = 0;
    for (; isDigit(*f); ++f) {
        int d = *f - '0';
        // The test runs before the multiplication, which could overflow: for 2147483648, n is
        // 214748364 and d is 8, above the bound 214748363, so the result is INT_MAX.
        n = (n > (INT_MAX - d) / 10) ? INT_MAX : n * 10 + d;
    }
    return n;
}

} // namespace

int strScanEngine(FormatSink *src, const char *format, va_list args) {
    va_list ap;
    va_copy(ap, args);
    int stored = 0;
    bool blankBefore = false; // the format had white space since the last item
    const char *f = format;
    for (;;) {
        char fc = *f;
        if (fc == '\0')
            break;
        if (isBlank(static_cast<unsigned char>(fc))) {
            // White space in the format only sets a flag; input is skipped when the next item
            // comes, so trailing blanks in the format consume nothing.
            blankBefore = true;
            ++f;
            continue;
        }
        if (fc != '%') {
            if (blankBefore) {
                skipInputBlanks(src);
                blankBefore = false;
            }
            int c = formatSinkGet(src);
            if (c != static_cast<unsigned char>(fc)) {
                formatSinkUnget(src, c);
                break;
            }
            ++f;
            continue;
        }
        ++f;

        // "digits$" selects an argument position: read and ignored, arguments are taken in order.
        const char *q = f;
        // Looks ahead with q, because without the "$" the same digits are the width and must still
        // be there for readCount.
        while (isDigit(*q))
            ++q;
        if (q != f && *q == '$')
            f = q + 1;

        bool suppress = false;
        bool commas = false;
        for (;; ++f) {
            if (*f == '*')
                suppress = true;
            else if (*f == '\'')
                commas = true;
            else
                break;
        }
        int width = readCount(f);

        Modifier modifier = Modifier::None;
        switch (*f) {
        case 'h':
            modifier = Modifier::Short;
            ++f;
            break;
        case 'l':
            if (f[1] == 'l') {
                modifier = Modifier::LongLong;
                f += 2;
            } else {
                modifier = Modifier::Long;
                ++f;
            }
            break;
        case 'L':
        case 'q':
            modifier = Modifier::LongLong;
            ++f;
            break;
        case 'a':
            modifier = Modifier::Allocate;
            ++f;
            break;
        default:
            break;
        }
        // A second modifier ends the scan, so `%hhd` stores nothing; `ll` was already taken as one
        // modifier above.
        if (modifier != Modifier::None && isModifierChar(*f))
            break;
        char conversion = *f;
        if (conversion == '\0')
            break;
        ++f;
        // Allocating stores are not offered: nothing in the runtime needs them and the scanner allocates
        // nothing.
        if (modifier == Modifier::Allocate)
            break;

        // `[`, `c` and `n` see white space as it stands unless the format put some before them.
        // Input that ends during the skip ends the scan before an argument is taken.
        bool skip = (conversion != '[' && conversion != 'c' && conversion != 'n') || blankBefore;
        blankBefore = false;
        if (skip && !skipInputBlanks(src))
            break;

        bool ok = true;
        switch (conversion) {
        case '%': {
            int c = formatSinkGet(src);
            if (c != '%') {
                formatSinkUnget(src, c);
                ok = false;
            }
            break;
        }
        case 'd':
        case 'i':
        case 'o':
        case 'u':
        case 'x':
        case 'X':
        case 'p': {
            bool pointer = conversion == 'p';
            uint64_t value = 0;
            ok = scanInteger(src, conversion, width, commas, &value, pointer || modifier == Modifier::LongLong);
            if (ok && !suppress) {
                void *dst = va_arg(ap, void *);
                if (pointer) {
                    storeValue(dst, static_cast<uintptr_t>(value));
                } else {
                    storeInteger(dst, value, modifier);
                }
                ++stored;
            }
            break;
        }
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G': {
            double value = 0;
            ok = scanFloat(src, width, commas, &value);
            if (ok && !suppress) {
                void *dst = va_arg(ap, void *);
                if (modifier == Modifier::Long)
                    storeValue(dst, value);
                else if (modifier == Modifier::LongLong)
                    storeValue(dst, static_cast<long double>(value));
                else
                    storeValue(dst, static_cast<float>(value));
                ++stored;
            }
            break;
        }
        case 'c': {
            if (modifier == Modifier::Long) { // wide characters are not offered
                ok = false;
                break;
            }
            char *dst = suppress ? nullptr : va_arg(ap, char *);
            int want = width > 0 ? width : 1;
            int got = 0;
            // Running out of input early still succeeds when at least one character came: `%5c` on
            // "abc" stores three characters, without a NUL, and counts once.
            for (int c; got < want && (c = formatSinkGet(src)) >= 0; ++got) {
                if (dst)
                    dst[got] = static_cast<char>(c);
            }
            ok = got > 0;
            if (ok && dst)
                ++stored;
            break;
        }
        case 's':
        case '[': {
            if (modifier == Modifier::Long) {
                ok = false;
                break;
            }
            // "%s" is the set of everything but white space.
            bool member[kSetSize];
            bool invert = true;
            if (conversion == '[') {
                f = parseSet(f, member, &invert);
                if (f == nullptr) {
                    ok = false;
                    break;
                }
            } else {
                std::memset(member, 0, sizeof member);
                for (int i = 0; i < kSetSize; ++i)
                    member[i] = isBlank(i);
            }
            char *dst = suppress ? nullptr : va_arg(ap, char *);
            int got = 0;
            // The width is the only bound on what is written, and the NUL comes on top: `%15s`
            // needs 16 bytes.
            while (width == 0 || got < width) {
                int c = formatSinkGet(src);
                if (c < 0)
                    break;
                // Rejects c when it is listed and the set is inverted, or not listed and the set
                // is plain. For `%s` the table lists the blanks and invert is true.
                if (member[c] == invert) {
                    formatSinkUnget(src, c);
                    break;
                }
                if (dst)
                    dst[got] = static_cast<char>(c);
                ++got;
            }
            ok = got > 0;
            if (ok && dst) {
                dst[got] = '\0';
                ++stored;
            }
            break;
        }
        case 'n':
            if (!suppress) {
                // The look-ahead character given back is not counted: after `%d` on "12 x" three
                // characters were read and one returned, so `%n` stores 2. It does not add to the
                // result.
                storeInteger(va_arg(ap, void *), static_cast<uint64_t>(formatSinkConsumed(src)), modifier);
            }
            break;
        default:
            ok = false; // unknown conversion
            break;
        }
        if (!ok)
            break;
    }
    va_end(ap);
    return stored;
}

int strScanList(const char *text, const char *format, va_list args) {
    FormatSink src = formatSinkSource(text);
    return strScanEngine(&src, format, args);
}

int strScan(const char *text, const char *format, ...) {
    va_list args;
    va_start(args, format);
    int n = strScanList(text, format, args);
    va_end(args);
    return n;
}
