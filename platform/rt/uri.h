// Windows.Foundation.Uri as far as a runtime uses it: an absolute URI made from a string, which refuses what is
// not one, and its forms. An absolute URI here is a scheme (a letter, then letters, digits, '+', '-' or '.'),
// ':' and the rest, with no blanks, no control characters and no unpaired surrogates anywhere; the rest may be
// empty ("mailto:"). The scheme is compared and shown in lower case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rt/com_ptr.h"
#include "platform/rt/runtime_class.h"
#include "platform/rt/string.h"

struct IUriRuntimeClass : IInspectable {
    static constexpr GUID kIid{0x9E365E57, 0x48B2, 0x4160, {0x95, 0x6F, 0xC7, 0x38, 0x51, 0x20, 0xBB, 0xFC}};
    // The whole URI, its scheme in lower case.
    virtual HRESULT get_AbsoluteUri(HSTRING *value) = 0;
    // The same for showing to a user: a password in the user information is left out.
    virtual HRESULT get_DisplayUri(HSTRING *value) = 0;
    // The scheme alone, in lower case, without ':'.
    virtual HRESULT get_SchemeName(HSTRING *value) = 0;

protected:
    ~IUriRuntimeClass() = default;
};

namespace rt {

// The two parts of an absolute URI.
struct UriParts {
    std::u16string scheme; // lower case
    std::u16string rest;   // everything after the first ':'
};

// False when the text is not an absolute URI (then `parts` is unchanged).
bool uriParse(std::u16string_view text, UriParts *parts);
std::u16string uriAbsoluteForm(const UriParts &parts);
std::u16string uriDisplayForm(const UriParts &parts);

class Uri final : public RuntimeClass<Uri, IUriRuntimeClass> {
public:
    static std::u16string_view runtimeClassName() { return u"Windows.Foundation.Uri"; }

    // The constructor's way: E_INVALIDARG, and null, for a text that is not an absolute URI.
    static HRESULT CreateUri(HSTRING text, IUriRuntimeClass **uri);
    // The same raising rt::InvalidArgumentException.
    static ComPtr<IUriRuntimeClass> create(HSTRING text);

    HRESULT get_AbsoluteUri(HSTRING *value) override;
    HRESULT get_DisplayUri(HSTRING *value) override;
    HRESULT get_SchemeName(HSTRING *value) override;

private:
    explicit Uri(UriParts parts) : parts_(std::move(parts)) {}
    const UriParts parts_;
};

} // namespace rt
