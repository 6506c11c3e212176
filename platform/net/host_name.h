// Host names (Windows.Networking.HostName): a name or numeric address as given, its type and its canonical
// form: dotted for IPv4, the compressed form for IPv6, lower case for a domain name.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/rt/com_ptr.h"
#include "platform/rt/runtime_class.h"
#include "platform/rt/string.h"
#include "platform/rt/vector_view.h"

enum class HostNameType : std::int32_t { DomainName = 0, Ipv4 = 1, Ipv6 = 2, Bluetooth = 3 };

struct IHostName : IInspectable {
    static constexpr GUID kIid{0xBF8ECAAD, 0xED96, 0x49A7, {0x90, 0x84, 0xD4, 0x16, 0xCA, 0xE8, 0x8D, 0xCB}};
    virtual HRESULT get_Type(HostNameType *value) = 0;
    virtual HRESULT get_CanonicalName(HSTRING *value) = 0;
    virtual HRESULT get_RawName(HSTRING *value) = 0;
    virtual HRESULT get_DisplayName(HSTRING *value) = 0;

protected:
    ~IHostName() = default;
};

template <> struct VectorViewIid<IHostName *> {
    static constexpr GUID value{0xF4706AB1, 0x55A3, 0x5270, {0xAF, 0xB2, 0x73, 0x29, 0x88, 0xFE, 0x82, 0x27}};
};

namespace net {

class HostName final : public rt::RuntimeClass<HostName, IHostName> {
public:
    static std::u16string_view runtimeClassName() { return u"Windows.Networking.HostName"; }

    // The class's constructor: E_INVALIDARG for an empty text.
    static HRESULT create(std::u16string_view text, IHostName **hostName);
    static rt::ComPtr<IHostName> make(std::u16string_view text); // null for an empty text

    HRESULT get_Type(HostNameType *value) override;
    HRESULT get_CanonicalName(HSTRING *value) override;
    HRESULT get_RawName(HSTRING *value) override;
    HRESULT get_DisplayName(HSTRING *value) override;

private:
    HostName(rt::HString raw, rt::HString canonical, HostNameType type)
        : raw_(std::move(raw)), canonical_(std::move(canonical)), type_(type) {}

    const rt::HString raw_;
    const rt::HString canonical_;
    const HostNameType type_;
};

} // namespace net
