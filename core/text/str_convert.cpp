// The runtime's conversions between UTF-8 text and runtime strings, over the shared UTF-8 decoder.
#include "core/text/str_convert.h"

#include <memory>

#include "core/text/str_util.h"
#include "platform/rt/exceptions.h"
#include "platform/text/utf8.h"

namespace {

using qor::text::OnInvalid;

// Length of the longest prefix of `text` (at most `limit` bytes) that does not end inside a multi-byte
// character.
size_t utf8BoundaryAtOrBefore(const char *text, size_t length, size_t limit) {
    if (limit >= length)
        return length;
    size_t cut = limit;
    // Step back over continuation bytes to the lead byte of the character the cut falls in.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

} // namespace

rt::HString convUtf8ToPlatformString(const char *text) {
    if (text == nullptr)
        return {};
    size_t bytes = strLength(text);
    // UTF-8 never needs more UTF-16 units than it has bytes; the leading 0 leaves the empty text when
    // the strict decode fails.
    std::unique_ptr<char16_t[]> units(new char16_t[bytes + 1]);
    units[0] = 0;
    ptrdiff_t n = qor::text::utf8ToUtf16({text, bytes}, OnInvalid::Fail, units.get(), bytes);
    size_t length = n < 0 ? 0 : static_cast<size_t>(n);
    units[length] = 0;
    HSTRING created = nullptr;
    HRESULT hr = WindowsCreateString(units.get(), static_cast<uint32_t>(strLengthWide(units.get())), &created);
    if (FAILED(hr))
        throw rt::OutOfMemoryException("runtime string");
    return rt::HString::attach(created);
}

rt::HString convUtf8ToString(const char *text) { return convUtf8ToPlatformString(text); }

rt::HString convUtf8ToStringAlt(const char *text) { return convUtf8ToPlatformString(text); }

char *convPlatformStringToUtf8(HSTRING string) {
    if (WindowsIsStringEmpty(string))
        return nullptr;
    const char16_t *units = WindowsGetStringRawBuffer(string, nullptr);
    size_t length = strLengthWide(units);
    // Unpaired surrogates become U+FFFD, so this never fails.
    const std::u16string_view wide(units, length);
    size_t bytes = static_cast<size_t>(qor::text::utf16ToUtf8(wide, OnInvalid::Replace, nullptr, 0));
    char *out = new char[bytes + 2];
    qor::text::utf16ToUtf8(wide, OnInvalid::Replace, out, bytes);
    out[bytes] = '\0';
    out[bytes + 1] = '\0';
    return out;
}

char *convStringToUtf8(HSTRING string) { return convPlatformStringToUtf8(string); }

void convStringToUtf8Buffer(char *destination, int32_t size, HSTRING string) {
    if (destination == nullptr || size < 1)
        return;
    std::unique_ptr<char[]> text(convPlatformStringToUtf8(string));
    if (!text) {
        destination[0] = '\0';
        return;
    }
    // Cutting inside a character would leave bytes that the strict decoder rejects as a whole.
    size_t length = utf8BoundaryAtOrBefore(text.get(), strLength(text.get()), static_cast<size_t>(size) - 1);
    memCopy(destination, text.get(), length);
    destination[length] = '\0';
}
