// A socket's endpoints as the socket classes hand them out: host names and port texts, and the information
// object of a stream or datagram socket, which reads them from the socket's core each time they are asked for.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/net/host_name.h"
#include "platform/net/net_internal.h"
#include "platform/rt/com_ptr.h"
#include "platform/rt/runtime_class.h"
#include "platform/rt/string.h"

namespace net::detail {

// Null for an endpoint not yet known.
inline rt::ComPtr<IHostName> hostNameOf(const Endpoint &e) {
    if (e.length == 0)
        return nullptr;
    return HostName::make(toUtf16(e.address()));
}

// A null string for an endpoint not yet known.
inline HRESULT portText(const Endpoint &e, HSTRING *value) {
    *value = nullptr;
    if (e.length == 0)
        return S_OK;
    std::u16string text = toUtf16(std::to_string(e.port()));
    return WindowsCreateString(text.data(), static_cast<std::uint32_t>(text.size()), value);
}

// `Core` has endpoints(Endpoint *local, Endpoint *remote); `Derived` names the runtime class.
template <class Derived, class Interface, class Core>
class EndpointInformation : public rt::RuntimeClass<Derived, Interface> {
public:
    explicit EndpointInformation(std::shared_ptr<Core> core) : core_(std::move(core)) {}

    HRESULT get_LocalAddress(IHostName **value) override { return address(value, true); }
    HRESULT get_LocalPort(HSTRING *value) override { return port(value, true); }
    HRESULT get_RemoteAddress(IHostName **value) override { return address(value, false); }
    HRESULT get_RemotePort(HSTRING *value) override { return port(value, false); }

private:
    HRESULT address(IHostName **value, bool local) {
        if (!value)
            return E_POINTER;
        Endpoint l, r;
        core_->endpoints(&l, &r);
        *value = hostNameOf(local ? l : r).detach();
        return S_OK;
    }
    HRESULT port(HSTRING *value, bool local) {
        if (!value)
            return E_POINTER;
        Endpoint l, r;
        core_->endpoints(&l, &r);
        return portText(local ? l : r, value);
    }

    const std::shared_ptr<Core> core_;
};

} // namespace net::detail
