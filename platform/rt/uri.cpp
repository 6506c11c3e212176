// The parsing of absolute URIs and Windows.Foundation.Uri's forms of one.
#include "platform/rt/uri.h"

#include <new>

#include "platform/rt/exceptions.h"

namespace rt {

namespace {

bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Blanks and control characters: C0, space, DEL, C1, and the Unicode spaces a URI may not hold unescaped.
bool isBlankOrControl(char16_t c) {
    // The range 0x7F to 0xA0 takes in DEL, the C1 controls and the no-break space. 0xFEFF, the
    // byte order mark, is refused too, so a text that still carries one at its start is no URI.
    return c <= 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// Surrogates must come in high-then-low pairs.
bool surrogatesPaired(std::u16string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            // The length is tested first, so a high surrogate at the very end is refused without
            // reading past the text.
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                return false;
            // Steps over the low half just checked; otherwise the next turn would take it for a
            // lone low surrogate and refuse a valid pair.
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

HRESULT makeString(const std::u16string &text, HSTRING *value) {
    if (!value)
        return E_POINTER;
    return WindowsCreateString(text.data(), static_cast<std::uint32_t>(text.size()), value);
}

} // namespace

bool uriParse(std::u16string_view text, UriParts *parts) {
    const size_t colon = text.find(u':');
    // An empty text has no ':' and is refused here, before text[0] is read.
    if (colon == std::u16string_view::npos || colon == 0 || !isAsciiLetter(text[0]))
        return false;
    for (size_t i = 1; i < colon; ++i) {
        const char16_t c = text[i];
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != u'+' && c != u'-' && c != u'.')
            return false;
    }
    for (char16_t c : text)
        if (isBlankOrControl(c))
            return false;
    if (!surrogatesPaired(text))
        return false;
    // Filled only after every check has passed, which keeps the caller's parts unchanged on a
    // refusal.
    UriParts out;
    out.scheme.reserve(colon);
    for (size_t i = 0; i < colon; ++i) {
        const char16_t c = text[i];
        out.scheme.push_back(c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c);
    }
    // With ':' as the last character, as in "mailto:", substr starts exactly at the end and gives
    // an empty rest.
    out.rest = std::u16string(text.substr(colon + 1));
    *parts = std::move(out);
    return true;
}

std::u16string uriAbsoluteForm(const UriParts &parts) { return parts.scheme + u":" + parts.rest; }

std::u16string uriDisplayForm(const UriParts &parts) {
    std::u16string rest = parts.rest;
    if (rest.starts_with(u"//")) {
        // The authority runs to the first '/', '?' or '#'; its user information ends at its last '@'.
        const size_t end = rest.find_first_of(u"/?#", 2);
        const size_t authorityEnd = end == std::u16string::npos ? rest.size() : end;
        // Searching back from the authority's end leaves an '@' in the path alone. In
        // "//u:p@h/x@y" the authority ends at 7, the '@' found is at 5 and the ':' at 3, so two
        // characters go and "//u@h/x@y" remains.
        const size_t at = rest.rfind(u'@', authorityEnd == 0 ? 0 : authorityEnd - 1);
        if (at != std::u16string::npos && at >= 2) {
            // A ':' after the '@' belongs to the port: in "//u@h:80" it stands at 5, beyond the
            // '@' at 3, and nothing is erased.
            const size_t password = rest.find(u':', 2);
            if (password != std::u16string::npos && password < at)
                rest.erase(password, at - password);
        }
    }
    return parts.scheme + u":" + rest;
}

HRESULT Uri::CreateUri(HSTRING text, IUriRuntimeClass **uri) {
    if (!uri)
        return E_POINTER;
    *uri = nullptr;
    std::uint32_t length = 0;
    const char16_t *chars = WindowsGetStringRawBuffer(text, &length);
    UriParts parts;
    if (!uriParse(std::u16string_view(chars, length), &parts))
        return E_INVALIDARG;
    auto *object = new (std::nothrow) Uri(std::move(parts));
    if (!object)
        return E_OUTOFMEMORY;
    *uri = object;
    return S_OK;
}

ComPtr<IUriRuntimeClass> Uri::create(HSTRING text) {
    IUriRuntimeClass *uri = nullptr;
    const HRESULT hr = CreateUri(text, &uri);
    // Singled out before throwIfFailed so that a malformed text raises its own exception type;
    // other failures go through the general mapping.
    if (hr == E_INVALIDARG)
        throw InvalidArgumentException("not an absolute URI");
    throwIfFailed(hr);
    return ComPtr<IUriRuntimeClass>::attach(uri);
}

HRESULT Uri::get_AbsoluteUri(HSTRING *value) { return makeString(uriAbsoluteForm(parts_), value); }

HRESULT Uri::get_DisplayUri(HSTRING *value) { return makeString(uriDisplayForm(parts_), value); }

HRESULT Uri::get_SchemeName(HSTRING *value) { return makeString(parts_.scheme, value); }

} // namespace rt
