// Conversions between UTF-8 and UTF-16 over the shared decoder, counting or writing within a capacity.
#include "platform/text/utf8.h"

namespace qor::text {
namespace {

// Output that counts every unit and writes only the ones that fit.
template <class Unit> class Out {
public:
    // A null destination gets capacity 0, which turns every put into pure counting.
    Out(Unit *dst, size_t capacity) noexcept : dst_(dst), capacity_(dst ? capacity : 0) {}

    void put(uint32_t unit) noexcept {
        // Counting goes on past the capacity, so the caller learns the full size needed. The cut
        // can fall inside a character: U+1F600 with room for one UTF-16 unit writes D83D alone and
        // counts 2.
        if (count_ < capacity_)
            dst_[count_] = static_cast<Unit>(unit);
        ++count_;
    }

    ptrdiff_t count() const noexcept { return static_cast<ptrdiff_t>(count_); }

private:
    Unit *dst_;
    size_t capacity_;
    size_t count_ = 0;
};

void putUtf16(char32_t codePoint, Out<char16_t> &out) noexcept {
    if (codePoint < 0x10000) {
        out.put(codePoint);
        return;
    }
    // Above U+FFFF the remaining 20 bits are split over two surrogates: U+1F600 leaves F600, whose
    // top ten bits 3D give D83D and low ten bits 200 give DE00.
    codePoint -= 0x10000;
    out.put(0xD800 + (codePoint >> 10));
    out.put(0xDC00 + (codePoint & 0x3FF));
}

// The lead byte marks the length and the later bytes carry six bits each: U+20AC becomes E2 82 AC.
void putUtf8(char32_t codePoint, Out<char> &out) noexcept {
    if (codePoint < 0x80) {
        out.put(codePoint);
    } else if (codePoint < 0x800) {
        out.put(0xC0 | (codePoint >> 6));
        out.put(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out.put(0xE0 | (codePoint >> 12));
        out.put(0x80 | ((codePoint >> 6) & 0x3F));
        out.put(0x80 | (codePoint & 0x3F));
    } else {
        out.put(0xF0 | (codePoint >> 18));
        out.put(0x80 | ((codePoint >> 12) & 0x3F));
        out.put(0x80 | ((codePoint >> 6) & 0x3F));
        out.put(0x80 | (codePoint & 0x3F));
    }
}

bool isHighSurrogate(char32_t unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char32_t unit) noexcept { return unit >= 0xDC00 && unit <= 0xDFFF; }

} // namespace

ptrdiff_t utf8ToUtf16(std::string_view text, OnInvalid rule, char16_t *dst, size_t capacity) noexcept {
    Out<char16_t> out(dst, capacity);
    const char *s = text.data();
    const size_t size = text.size();
    for (size_t at = 0; at < size;) {
        if (static_cast<unsigned char>(s[at]) < 0x80) {
            out.put(static_cast<unsigned char>(s[at++]));
            continue;
        }
        const Utf8Step step = utf8Step(s + at, size - at);
        if (!step.valid && rule == OnInvalid::Fail)
            return -1;
        putUtf16(step.codePoint, out);
        // An ill-formed step also has a length of at least 1, so the loop moves on and ends.
        at += step.length;
    }
    return out.count();
}

ptrdiff_t utf16ToUtf8(std::u16string_view text, OnInvalid rule, char *dst, size_t capacity) noexcept {
    Out<char> out(dst, capacity);
    const size_t size = text.size();
    for (size_t at = 0; at < size; ++at) {
        char32_t codePoint = text[at];
        // The bound is tested before the next unit is read, so a high surrogate at the very end
        // counts as unpaired.
        if (isHighSurrogate(codePoint) && at + 1 < size && isLowSurrogate(text[at + 1])) {
            // The increment consumes the low surrogate as well, so the loop does not meet it again
            // as unpaired. D83D DE00 gives 10000 + F400 + 200 = 1F600.
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (text[++at] - 0xDC00);
        } else if (isHighSurrogate(codePoint) || isLowSurrogate(codePoint)) {
            if (rule == OnInvalid::Fail)
                return -1;
            codePoint = kReplacementCharacter;
        }
        putUtf8(codePoint, out);
    }
    return out.count();
}

bool utf8ToUtf16(std::string_view text, OnInvalid rule, std::u16string &out) {
    // Every unit comes from at least one byte, so one pass into a buffer of the byte length does.
    out.resize(text.size());
    const ptrdiff_t units = utf8ToUtf16(text, rule, out.data(), out.size());
    // Shrinks to the units really written, or to nothing after a failure: three bytes E2 82 AC
    // leave one unit.
    out.resize(units < 0 ? 0 : static_cast<size_t>(units));
    return units >= 0;
}

bool utf16ToUtf8(std::u16string_view text, OnInvalid rule, std::string &out) {
    out.clear();
    // The first pass only counts, since one unit can need three bytes and the size is not known
    // beforehand. The second pass has the same text and rule, so it fills exactly that size and
    // cannot fail. The text must not view the output string, which is cleared first.
    const ptrdiff_t bytes = utf16ToUtf8(text, rule, nullptr, 0);
    if (bytes < 0)
        return false;
    out.resize(static_cast<size_t>(bytes));
    utf16ToUtf8(text, rule, out.data(), out.size());
    return true;
}

} // namespace qor::text
