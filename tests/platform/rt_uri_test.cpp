// The Uri stand-in: which texts are absolute URIs, and the forms one gives.
#include <gtest/gtest.h>

#include "platform/rt/uri.h"

namespace {

struct UriCase {
    const char16_t *text;
    bool valid;
    const char16_t *absolute;
    const char16_t *display;
    const char16_t *scheme;
};

const UriCase kUris[] = {
    {u"https://example.org/a?b=c#d", true, u"https://example.org/a?b=c#d", u"https://example.org/a?b=c#d", u"https"},
    {u"HTTP://Example.org/", true, u"http://Example.org/", u"http://Example.org/", u"http"},
    {u"mailto:someone@example.org", true, u"mailto:someone@example.org", u"mailto:someone@example.org", u"mailto"},
    {u"mailto:", true, u"mailto:", u"mailto:", u"mailto"},
    {u"ms-windows-store:PDP?PFN=x", true, u"ms-windows-store:PDP?PFN=x", u"ms-windows-store:PDP?PFN=x",
     u"ms-windows-store"},
    {u"a+b.c-d:x", true, u"a+b.c-d:x", u"a+b.c-d:x", u"a+b.c-d"},
    {u"ftp://user:secret@host/file", true, u"ftp://user:secret@host/file", u"ftp://user@host/file", u"ftp"},
    {u"ftp://user@host:21/", true, u"ftp://user@host:21/", u"ftp://user@host:21/", u"ftp"},
    {u"https://host/p@th:x", true, u"https://host/p@th:x", u"https://host/p@th:x", u"https"},
    {u"https://\u00E9xample.org/", true, u"https://\u00E9xample.org/", u"https://\u00E9xample.org/", u"https"},
    {u"", false, nullptr, nullptr, nullptr},
    {u"example.org/a", false, nullptr, nullptr, nullptr},
    {u":nothing", false, nullptr, nullptr, nullptr},
    {u"1http://x", false, nullptr, nullptr, nullptr},
    {u"ht_tp://x", false, nullptr, nullptr, nullptr},
    {u"https://example.org/a b", false, nullptr, nullptr, nullptr},
    {u"https://example.org/\t", false, nullptr, nullptr, nullptr},
    {u"https://example.org/\u0001", false, nullptr, nullptr, nullptr},
    {u"https://example.org/\u00A0", false, nullptr, nullptr, nullptr},
    {u"https://example.org/\u3000", false, nullptr, nullptr, nullptr},
    {u"https://example.org/\xD800", false, nullptr, nullptr, nullptr},
    {u"https://example.org/\xDC00\xD800", false, nullptr, nullptr, nullptr},
    {u"https://example.org/\xD83D\xDE00", true, u"https://example.org/\xD83D\xDE00",
     u"https://example.org/\xD83D\xDE00", u"https"},
};

std::u16string read(IUriRuntimeClass *uri, HRESULT (IUriRuntimeClass::*get)(HSTRING *)) {
    rt::HString value;
    EXPECT_EQ((uri->*get)(value.put()), S_OK);
    return std::u16string(value.view());
}

TEST(Uri, OneTableOfTexts) {
    for (const UriCase &c : kUris) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        rt::ComPtr<IUriRuntimeClass> uri;
        const HRESULT hr = rt::Uri::CreateUri(rt::HString(c.text).get(), uri.put());
        if (!c.valid) {
            EXPECT_EQ(hr, E_INVALIDARG);
            EXPECT_FALSE(uri);
            EXPECT_THROW(rt::Uri::create(rt::HString(c.text).get()), rt::InvalidArgumentException);
            continue;
        }
        ASSERT_EQ(hr, S_OK);
        ASSERT_TRUE(uri);
        EXPECT_EQ(read(uri.get(), &IUriRuntimeClass::get_AbsoluteUri), c.absolute);
        EXPECT_EQ(read(uri.get(), &IUriRuntimeClass::get_DisplayUri), c.display);
        EXPECT_EQ(read(uri.get(), &IUriRuntimeClass::get_SchemeName), c.scheme);
        EXPECT_TRUE(rt::Uri::create(rt::HString(c.text).get()));
    }
}

TEST(Uri, AnEmbeddedNulIsAControlCharacter) {
    const std::u16string text(u"https://a/\0b", 12);
    rt::ComPtr<IUriRuntimeClass> uri;
    EXPECT_EQ(rt::Uri::CreateUri(rt::HString(text).get(), uri.put()), E_INVALIDARG);
    EXPECT_EQ(rt::Uri::CreateUri(rt::HString(u"x:y").get(), nullptr), E_POINTER);
}

TEST(Uri, TheParserLeavesThePartsAloneOnFailure) {
    rt::UriParts parts{u"kept", u"as is"};
    EXPECT_FALSE(rt::uriParse(u"no scheme", &parts));
    EXPECT_EQ(parts.scheme, u"kept");
    EXPECT_TRUE(rt::uriParse(u"News:comp.lang", &parts));
    EXPECT_EQ(parts.scheme, u"news");
    EXPECT_EQ(parts.rest, u"comp.lang");
}

} // namespace
