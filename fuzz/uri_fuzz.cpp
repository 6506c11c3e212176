// The Uri stand-in's parser on arbitrary bytes, taken as UTF-16 units (half the inputs behind a scheme, so that
// the rest is reached often). A text is an absolute URI exactly when the Uri can be made from it; the forms of one
// are absolute URIs again, the absolute form reads back as itself, and the display form is never longer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/rt/uri.h"

namespace {

void check(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "uri fuzz: %s\n", what);
        std::abort();
    }
}

bool schemeIsLowerCase(const std::u16string &scheme) {
    for (char16_t c : scheme)
        if (c >= u'A' && c <= u'Z')
            return false;
    return !scheme.empty();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::u16string text;
    if (size > 0 && data[0] % 2 == 0)
        text = u"Scheme:";
    for (size_t i = 1; i + 1 < size; i += 2)
        text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));

    rt::UriParts parts;
    const bool parsed = rt::uriParse(text, &parts);
    rt::ComPtr<IUriRuntimeClass> uri;
    const HRESULT hr = rt::Uri::CreateUri(rt::HString(text).get(), uri.put());
    check(parsed == SUCCEEDED(hr), "the parser and the constructor disagree");
    check(parsed || hr == E_INVALIDARG, "a refusal is invalid-argument");
    if (!parsed)
        return 0;
    check(schemeIsLowerCase(parts.scheme), "the scheme is kept in lower case");
    const std::u16string absolute = rt::uriAbsoluteForm(parts);
    const std::u16string display = rt::uriDisplayForm(parts);
    check(absolute.size() == text.size(), "the absolute form only folds the scheme");
    rt::UriParts again;
    check(rt::uriParse(absolute, &again) && rt::uriAbsoluteForm(again) == absolute, "the absolute form is stable");
    rt::UriParts shown;
    check(rt::uriParse(display, &shown), "the display form is an absolute URI");
    check(display.size() <= absolute.size(), "the display form is never longer");
    rt::HString fromObject;
    check(SUCCEEDED(uri->get_AbsoluteUri(fromObject.put())) && fromObject.view() == absolute,
          "the object gives the absolute form");
    return 0;
}
