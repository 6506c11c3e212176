// Round trips between UTF-8 and UTF-16. The strict decoder is checked against a second formulation of the
// rules (decode the bit pattern loosely, then reject overlong forms, surrogates and values past U+10FFFF),
// and every UTF-16 input must come back unchanged unless it held unpaired surrogates.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/text/str_utf8.h"

namespace {

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// The shortest-form rule stated through code point ranges rather than lead and second-byte ranges.
bool referenceValid(const std::string &s, std::u32string *out) {
    for (size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        size_t length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > s.size())
            return false;
        char32_t cp = length == 1 ? b : b & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        static const char32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMinimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        out->push_back(cp);
        i += length;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string bytes(reinterpret_cast<const char *>(data), size);

    std::u16string units;
    bool valid = utf8ToUtf16(bytes, &units);
    std::u32string codePoints;
    if (valid != referenceValid(bytes, &codePoints))
        fail("strict decoder and reference disagree");
    if (valid) {
        if (utf16ToUtf8(units) != bytes)
            fail("valid UTF-8 did not survive the round trip");
        size_t expectedUnits = 0;
        for (char32_t cp : codePoints)
            expectedUnits += cp >= 0x10000 ? 2 : 1;
        if (units.size() != expectedUnits)
            fail("wrong number of UTF-16 units");
    } else if (!units.empty()) {
        fail("a failed conversion left output");
    }

    // The same bytes read as UTF-16 units: the encoder's output is always valid UTF-8, and decodes back to
    // the input unless the input held unpaired surrogates (which become U+FFFD).
    std::u16string wide(size / 2, u'\0');
    bool paired = true;
    for (size_t i = 0; i < wide.size(); ++i)
        wide[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    for (size_t i = 0; i < wide.size(); ++i) {
        char16_t u = wide[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            paired = false;
        }
    }
    std::string encoded = utf16ToUtf8(wide);
    std::u16string back;
    if (!utf8ToUtf16(encoded, &back))
        fail("encoder produced invalid UTF-8");
    if (paired && back != wide)
        fail("UTF-16 did not survive the round trip");
    if (!paired && back.size() > wide.size())
        fail("replacement grew the text");
    return 0;
}
