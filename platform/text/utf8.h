// The one UTF-8 decoder of the platform and the runtime, and the conversions between UTF-8 and UTF-16 built
// on it. Which sequences are well formed is decided here once, as RFC 3629 has it; what becomes of an
// ill-formed one is the caller's OnInvalid rule.
//
// Well formed: 00-7F; C2-DF + one continuation (80-BF); E0 A0-BF, E1-EC 80-BF, ED 80-9F, EE-EF 80-BF, each
// + one more continuation; F0 90-BF, F1-F3 80-BF, F4 80-8F, each + two more continuations. Everything else
// is ill formed: stray continuation bytes, the overlong leads C0 and C1, overlong three- and four-byte forms
// (E0 80-9F, F0 80-8F), surrogates U+D800-U+DFFF encoded in UTF-8 (ED A0-BF), values above U+10FFFF
// (F4 90-BF, leads F5-F7), the old five- and six-byte forms (leads F8-FD), FE, FF, and a sequence cut short
// by the end of the text or by a byte that cannot continue it.
//
// Under OnInvalid::Replace each maximal ill-formed subpart becomes one U+FFFD: a lead byte together with
// the continuation bytes that could still have begun a well-formed sequence, or else a single byte. So
// "E2 82 41" gives U+FFFD "A", "ED A0 80" gives three, "F0 9F 98" at the end gives one. The byte after
// the subpart starts afresh.
//
// In UTF-16 the ill-formed units are unpaired surrogates; under Replace each becomes U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qor::text {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// What a conversion does with an ill-formed sequence.
enum class OnInvalid {
    Fail,    // the whole conversion fails
    Replace, // the sequence becomes U+FFFD and the conversion goes on
};

// One decoded sequence: its code point (U+FFFD when ill formed) and the bytes it takes, 1-4 when well
// formed, the maximal ill-formed subpart (1-3) when not.
struct Utf8Step {
    char32_t codePoint;
    uint32_t length;
    bool valid;
};

// Decodes the sequence at the start of [text, text + size); size must be at least 1.
inline Utf8Step utf8Step(const char *text, size_t size) noexcept {
    const auto *s = reinterpret_cast<const unsigned char *>(text);
    const unsigned char lead = s[0];
    if (lead < 0x80)
        return {lead, 1, true};
    uint32_t length;
    char32_t value;
    // The second byte's range carries the overlong, surrogate and above-U+10FFFF checks.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return {kReplacementCharacter, 1, false}; // continuation byte, C0, C1, F5-FF
    }
    for (uint32_t i = 1; i < length; ++i) {
        if (i >= size)
            return {kReplacementCharacter, i, false};
        const unsigned char byte = s[i];
        if (byte < low || byte > high)
            return {kReplacementCharacter, i, false};
        value = (value << 6) | (byte & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return {value, length, true};
}

// Reads code points one at a time under a rule.
class Utf8Reader {
public:
    Utf8Reader(std::string_view text, OnInvalid rule) noexcept : text_(text), rule_(rule) {}

    // The next code point. False at the end of the text and, under Fail, at the first ill-formed sequence
    // (then failed() is true and the reader stays there).
    bool next(char32_t &codePoint) noexcept {
        if (at_ >= text_.size() || failed_)
            return false;
        const Utf8Step step = utf8Step(text_.data() + at_, text_.size() - at_);
        if (!step.valid && rule_ == OnInvalid::Fail) {
            failed_ = true;
            return false;
        }
        at_ += step.length;
        codePoint = step.codePoint;
        return true;
    }

    bool failed() const noexcept { return failed_; }
    // Bytes read so far (under Fail, where the ill-formed sequence starts).
    size_t offset() const noexcept { return at_; }

private:
    std::string_view text_;
    OnInvalid rule_;
    size_t at_ = 0;
    bool failed_ = false;
};

// UTF-8 to UTF-16. Returns the number of UTF-16 units, or -1 under Fail when the text is ill formed. With
// `dst` null only the length is counted; otherwise at most `capacity` units are written, and a result
// larger than `capacity` means the buffer was too small and nothing was written past it.
ptrdiff_t utf8ToUtf16(std::string_view text, OnInvalid rule, char16_t *dst, size_t capacity) noexcept;

// UTF-16 to UTF-8 (ill formed: unpaired surrogates). Same result and `dst`/`capacity` contract as above.
ptrdiff_t utf16ToUtf8(std::u16string_view text, OnInvalid rule, char *dst, size_t capacity) noexcept;

// String forms: false, with `out` empty, only under Fail on ill-formed text.
bool utf8ToUtf16(std::string_view text, OnInvalid rule, std::u16string &out);
bool utf16ToUtf8(std::u16string_view text, OnInvalid rule, std::string &out);

} // namespace qor::text
