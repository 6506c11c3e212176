// Network information (Windows.Networking.Connectivity.NetworkInformation): the internet connection profile
// with its adapter's IANA interface type (6 Ethernet, 23 PPP, 24 loopback, 71 IEEE 802.11), and the machine's
// host names. The host chooses the profile (platform/net/host.h); by default it comes from the interfaces.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/net/host_name.h"
#include "platform/rt/com_ptr.h"
#include "platform/rt/runtime_class.h"
#include "platform/rt/vector_view.h"

struct INetworkAdapter : IInspectable {
    static constexpr GUID kIid{0x3B542E03, 0x5388, 0x496C, {0xA8, 0xA3, 0xAF, 0xFD, 0x39, 0xAE, 0xC2, 0xE6}};
    virtual HRESULT get_IanaInterfaceType(std::uint32_t *value) = 0;

protected:
    ~INetworkAdapter() = default;
};

struct IConnectionProfile : IInspectable {
    static constexpr GUID kIid{0x71BA143C, 0x598E, 0x49D0, {0x84, 0xEB, 0x8F, 0xEB, 0xAE, 0xDC, 0xC1, 0x95}};
    virtual HRESULT get_NetworkAdapter(INetworkAdapter **value) = 0;

protected:
    ~IConnectionProfile() = default;
};

namespace net {

class NetworkInformation {
public:
    // S_OK with a null profile when the machine has no internet connection (or the host says so).
    static HRESULT GetInternetConnectionProfile(IConnectionProfile **profile);
    // The machine's name first (type DomainName), then the addresses of its interfaces that are up.
    static HRESULT GetHostNames(IVectorView<IHostName *> **names);
};

} // namespace net
