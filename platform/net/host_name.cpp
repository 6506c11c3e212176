// Host names: type and canonical form decided once, at creation.
#include "platform/net/host_name.h"

#include <arpa/inet.h>

#include <cctype>
#include <new>
#include <string>

#include "platform/net/net_internal.h"

namespace net {

// Classifies a text once and stores the type, the text as given and the canonical form in an
// object whose fields are const, so the getters merely hand out stored values. IPv4 is tried
// first, then IPv6; whatever parses as neither is taken as a domain name without further checks.
// Going through binary and back normalises an address: "0:0:0:0:0:0:0:1" becomes "::1".
HRESULT HostName::create(std::u16string_view text, IHostName **hostName) {
    if (!hostName)
        return E_POINTER;
    *hostName = nullptr;
    if (text.empty())
        return E_INVALIDARG;
    std::string narrow = detail::toUtf8(text);
    HostNameType type = HostNameType::DomainName;
    std::string canonical;
    unsigned char bytes[16];
    char out[INET6_ADDRSTRLEN] = {};
    if (inet_pton(AF_INET, narrow.c_str(), bytes) == 1) {
        type = HostNameType::Ipv4;
        inet_ntop(AF_INET, bytes, out, sizeof out);
        canonical = out;
    } else if (inet_pton(AF_INET6, narrow.c_str(), bytes) == 1) {
        type = HostNameType::Ipv6;
        inet_ntop(AF_INET6, bytes, out, sizeof out);
        canonical = out;
    } else {
        canonical = narrow;
        for (char &c : canonical)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    auto *object = new (std::nothrow) HostName(rt::HString(text), rt::HString(detail::toUtf16(canonical)), type);
    if (!object)
        return E_OUTOFMEMORY;
    *hostName = object;
    return S_OK;
}

rt::ComPtr<IHostName> HostName::make(std::u16string_view text) {
    IHostName *raw = nullptr;
    // Every failure becomes null, so a caller cannot tell empty text from lack of memory.
    if (FAILED(create(text, &raw)))
        return nullptr;
    return rt::ComPtr<IHostName>::attach(raw);
}

HRESULT HostName::get_Type(HostNameType *value) {
    if (!value)
        return E_POINTER;
    *value = type_;
    return S_OK;
}

HRESULT HostName::get_CanonicalName(HSTRING *value) {
    if (!value)
        return E_POINTER;
    // The caller receives a string handle of its own and must release it with WindowsDeleteString.
    return WindowsDuplicateString(canonical_.get(), value);
}

HRESULT HostName::get_RawName(HSTRING *value) {
    if (!value)
        return E_POINTER;
    return WindowsDuplicateString(raw_.get(), value);
}

// Keeps the case as given, unlike the canonical name.
HRESULT HostName::get_DisplayName(HSTRING *value) { return get_RawName(value); }

} // namespace net
