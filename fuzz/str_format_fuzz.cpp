// Differential check of strFormatN against the C library's snprintf on the conversions where the two
// dialects agree. The dialect's own rules are kept out of the generated formats on purpose, so that
// nobody "fixes" them: `h`, `l` and `w` widths, `#` of a zero or of octal with a precision, `0` together
// with a precision, a precision of 0 on a zero value, a negative `*` precision, and `p`, `b`, `Z`, `I64`,
// "<NULL>" and unknown conversions.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/text/str_format.h"

namespace {

class Bytes {
public:
    Bytes(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    uint8_t next() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint64_t next64() {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v = (v << 8) | next();
        return v;
    }
    bool done() const { return pos_ >= size_; }

private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
};

const char *const kTexts[] = {"", "a", "hello", "path/to/file.txt", "twenty characters!!!"};

[[noreturn]] void mismatch(const std::string &format, size_t size, const char *ours, int ourResult, const char *theirs,
                           int theirResult) {
    std::fprintf(stderr, "format \"%s\" size %zu: ours \"%s\" (%d), snprintf \"%s\" (%d)\n", format.c_str(), size, ours,
                 ourResult, theirs, theirResult);
    std::abort();
}

template <class... Args> void compare(const std::string &format, size_t size, Args... args) {
    char ours[160];
    char theirs[160];
    std::memset(ours, 'X', sizeof ours);
    std::memset(theirs, 'X', sizeof theirs);
    int full = std::snprintf(theirs, size, format.c_str(), args...);
    int n = strFormatN(ours, size, format.c_str(), args...);
    int expected = size == 0 ? -1 : (full < static_cast<int>(size) ? full : static_cast<int>(size) - 1);
    if (n != expected || std::memcmp(ours, theirs, sizeof ours) != 0) {
        mismatch(format, size, size ? ours : "", n, size ? theirs : "", full);
    }
    // The unbounded entry writes the whole text.
    char whole[160];
    char reference[160];
    int w = strFormat(whole, format.c_str(), args...);
    int r = std::snprintf(reference, sizeof reference, format.c_str(), args...);
    if (w != r || std::memcmp(whole, reference, static_cast<size_t>(r) + 1) != 0) {
        mismatch(format, 0, whole, w, reference, r);
    }
}

// Calls with the width and precision arguments that the format's `*` fields take.
template <class T>
void compareWith(const std::string &format, size_t size, bool starWidth, int width, bool starPrecision, int precision,
                 T value) {
    if (starWidth && starPrecision)
        compare(format, size, width, precision, value);
    else if (starWidth)
        compare(format, size, width, value);
    else if (starPrecision)
        compare(format, size, precision, value);
    else
        compare(format, size, value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Bytes in(data, size);
    while (!in.done()) {
        const char conversions[] = "diuoxXcs";
        char conversion = conversions[in.next() % 8];
        bool isInteger = conversion != 'c' && conversion != 's';
        bool isSigned = conversion == 'd' || conversion == 'i';
        bool wide = isInteger && (in.next() & 1);
        uint64_t raw = in.next64();
        if (!wide)
            raw = static_cast<uint32_t>(raw);
        if (in.next() & 1)
            raw = in.next() % 3; // zeros and small values often

        unsigned flagBits = in.next();
        bool starWidth = false;
        int width = 0;
        bool hasWidth = false;
        switch (in.next() % 3) {
        case 1:
            hasWidth = true;
            width = in.next() % 40;
            break;
        case 2:
            starWidth = true;
            width = static_cast<int8_t>(in.next()) % 40;
            break; // negative: left-justify
        default:
            break;
        }
        bool starPrecision = false;
        int precision = -1;
        switch (in.next() % 4) {
        case 1:
            precision = 0;
            break; // "." alone
        case 2:
            precision = in.next() % 30;
            break;
        case 3:
            starPrecision = true;
            precision = in.next() % 30;
            break; // never negative here
        default:
            break;
        }
        if (conversion == 'c') { // no precision on characters
            precision = -1;
            starPrecision = false;
        }
        bool valueIsZero = (wide ? raw : static_cast<uint32_t>(raw)) == 0;

        std::string format = "[%";
        if (flagBits & 1)
            format += '-';
        if ((flagBits & 2) && isSigned)
            format += '+';
        if ((flagBits & 4) && isSigned)
            format += ' ';
        bool alt = (flagBits & 8) && (conversion == 'x' || conversion == 'X' || conversion == 'o') && !valueIsZero &&
                   !(conversion == 'o' && precision >= 0);
        if (alt)
            format += '#';
        if ((flagBits & 16) && isInteger && precision < 0)
            format += '0';
        if (starWidth)
            format += '*';
        else if (hasWidth)
            format += std::to_string(width);
        if (precision >= 0) {
            if (precision == 0 && isInteger && valueIsZero)
                precision = 1;
            if (starPrecision)
                format += ".*";
            else if (precision == 0 && (flagBits & 32))
                format += ".";
            else
                format += "." + std::to_string(precision);
        }
        if (wide)
            format += "ll";
        format += conversion;
        format += ']';

        size_t bufferSize = in.next() % 80;
        if (conversion == 's') {
            compareWith(format, bufferSize, starWidth, width, starPrecision, precision, kTexts[raw % 5]);
        } else if (wide && conversion != 'c') {
            compareWith(format, bufferSize, starWidth, width, starPrecision, precision, static_cast<long long>(raw));
        } else { // a character, or an integer of int's width
            compareWith(format, bufferSize, starWidth, width, starPrecision, precision, static_cast<int>(raw));
        }
    }
    return 0;
}
