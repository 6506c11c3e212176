// Arbitrary bytes through the shared UTF-8 decoder under both rules, against a second formulation of the
// rules: decode the bit pattern loosely, then judge each prefix by the code points it could still complete
// to (overlong, surrogate and past-U+10FFFF ranges ruled out). Under the fail rule the decoder must accept
// exactly the well-formed texts; under the replace rule it must give one U+FFFD per maximal ill-formed
// subpart. The reader must agree with the conversion, and every UTF-16 input must come back unchanged
// unless it held unpaired surrogates.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/text/utf8.h"

namespace {

using qor::text::OnInvalid;

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

constexpr char32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};

// Whether some scalar value of a `length`-byte form starts with bits `value` and has `rest` continuation
// bytes still to come.
bool canComplete(char32_t value, size_t rest, size_t length) {
    const char32_t low = value << (6 * rest);
    const char32_t high = low | ((char32_t{1} << (6 * rest)) - 1);
    const char32_t from = low > kMinimum[length] ? low : kMinimum[length];
    const char32_t to = high < 0x10FFFF ? high : 0x10FFFF;
    return from <= to && !(from >= 0xD800 && to <= 0xDFFF);
}

// The text as the replace rule should give it; `wellFormed` tells whether nothing was replaced.
std::u32string reference(const std::string &s, bool &wellFormed) {
    std::u32string out;
    wellFormed = true;
    for (size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        size_t length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        if (length == 1) {
            out.push_back(b);
            ++i;
            continue;
        }
        char32_t value = length == 0 ? 0 : b & (0x7F >> length);
        size_t taken = 1;
        if (length != 0 && canComplete(value, length - 1, length)) {
            while (taken < length && i + taken < s.size()) {
                auto c = static_cast<unsigned char>(s[i + taken]);
                if ((c & 0xC0) != 0x80 || !canComplete((value << 6) | (c & 0x3F), length - taken - 1, length))
                    break;
                value = (value << 6) | (c & 0x3F);
                ++taken;
            }
        }
        if (length != 0 && taken == length) {
            out.push_back(value);
        } else {
            out.push_back(qor::text::kReplacementCharacter);
            wellFormed = false;
        }
        i += taken;
    }
    return out;
}

std::u16string toUtf16(const std::u32string &codePoints) {
    std::u16string out;
    for (char32_t cp : codePoints) {
        if (cp >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::u32string readAll(const std::string &bytes, OnInvalid rule, bool &failed) {
    qor::text::Utf8Reader reader(bytes, rule);
    std::u32string out;
    for (char32_t cp; reader.next(cp);)
        out.push_back(cp);
    failed = reader.failed();
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string bytes(reinterpret_cast<const char *>(data), size);

    bool wellFormed;
    const std::u32string expected = reference(bytes, wellFormed);
    const std::u16string expectedUnits = toUtf16(expected);

    std::u16string units;
    const bool valid = qor::text::utf8ToUtf16(bytes, OnInvalid::Fail, units);
    if (valid != wellFormed)
        fail("fail rule and reference disagree on well-formedness");
    if (valid ? units != expectedUnits : !units.empty())
        fail("fail rule gave the wrong text");
    if (qor::text::utf8ToUtf16(bytes, OnInvalid::Fail, nullptr, 0) !=
        (valid ? static_cast<ptrdiff_t>(units.size()) : -1))
        fail("fail rule counted a different length");

    std::u16string replaced;
    if (!qor::text::utf8ToUtf16(bytes, OnInvalid::Replace, replaced) || replaced != expectedUnits)
        fail("replace rule and reference disagree");
    if (replaced.size() > size)
        fail("more UTF-16 units than bytes");

    bool failed;
    if (readAll(bytes, OnInvalid::Replace, failed) != expected || failed)
        fail("reader under the replace rule disagrees with the reference");
    const std::u32string upToFirst = readAll(bytes, OnInvalid::Fail, failed);
    if (failed == wellFormed || (wellFormed && upToFirst != expected))
        fail("reader under the fail rule disagrees with the reference");

    if (valid) {
        std::string back;
        if (!qor::text::utf16ToUtf8(units, OnInvalid::Fail, back) || back != bytes)
            fail("valid UTF-8 did not survive the round trip");
    }

    // The same bytes read as UTF-16 units: the encoder's output is always valid UTF-8, and decodes back to
    // the input unless the input held unpaired surrogates (which become U+FFFD, or fail the fail rule).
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
    std::string encoded;
    if (!qor::text::utf16ToUtf8(wide, OnInvalid::Replace, encoded))
        fail("replace rule failed on UTF-16");
    std::string strict;
    if (qor::text::utf16ToUtf8(wide, OnInvalid::Fail, strict) != paired || (paired && strict != encoded))
        fail("fail rule on UTF-16 disagrees with the pairing");
    std::u16string back;
    if (!qor::text::utf8ToUtf16(encoded, OnInvalid::Fail, back))
        fail("encoder produced invalid UTF-8");
    if (paired && back != wide)
        fail("UTF-16 did not survive the round trip");
    if (!paired && back.size() != wide.size())
        fail("a replaced surrogate did not take one unit");
    return 0;
}
