// The internet connection profile as the host chooses it, and the machine's host names.
#include "platform/net/network_information.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <new>
#include <vector>

#include "platform/net/net_internal.h"

namespace net {
namespace {

// Answers two questions about the machine: which kind of interface carries its internet
// connection, and under which names and addresses it is known. The connection type comes from the
// host settings and is wrapped in an adapter inside a profile, both immutable once made. The host
// names are gathered afresh on each call, from machineHostName and then from the system's
// interface list.
class NetworkAdapter final : public rt::RuntimeClass<NetworkAdapter, INetworkAdapter> {
public:
    static std::u16string_view runtimeClassName() { return u"Windows.Networking.Connectivity.NetworkAdapter"; }
    explicit NetworkAdapter(std::uint32_t type) : type_(type) {}
    HRESULT get_IanaInterfaceType(std::uint32_t *value) override {
        if (!value)
            return E_POINTER;
        *value = type_;
        return S_OK;
    }

private:
    const std::uint32_t type_;
};

class ConnectionProfile final : public rt::RuntimeClass<ConnectionProfile, IConnectionProfile> {
public:
    static std::u16string_view runtimeClassName() { return u"Windows.Networking.Connectivity.ConnectionProfile"; }
    explicit ConnectionProfile(rt::ComPtr<INetworkAdapter> adapter) : adapter_(std::move(adapter)) {}
    HRESULT get_NetworkAdapter(INetworkAdapter **value) override {
        if (!value)
            return E_POINTER;
        adapter_.copyTo(value);
        return S_OK;
    }

private:
    const rt::ComPtr<INetworkAdapter> adapter_;
};

} // namespace

HRESULT NetworkInformation::GetInternetConnectionProfile(IConnectionProfile **profile) {
    if (!profile)
        return E_POINTER;
    *profile = nullptr;
    const std::int64_t type = detail::profileInterfaceType();
    // A negative type stands for no connection, which is a success with a null profile and not an
    // error.
    if (type < 0)
        return S_OK;
    auto *adapter = new (std::nothrow) NetworkAdapter(static_cast<std::uint32_t>(type));
    if (!adapter)
        return E_OUTOFMEMORY;
    auto *p = new (std::nothrow) ConnectionProfile(rt::ComPtr<INetworkAdapter>::attach(adapter));
    if (!p)
        return E_OUTOFMEMORY;
    *profile = p;
    return S_OK;
}

// Either source may yield nothing: an empty machine name is left out, and a getifaddrs failure
// leaves just the name. The call still succeeds, if need be with an empty view.
HRESULT NetworkInformation::GetHostNames(IVectorView<IHostName *> **names) {
    if (!names)
        return E_POINTER;
    *names = nullptr;
    std::vector<rt::ComPtr<IHostName>> items;
    const std::string machine = detail::machineHostName();
    if (!machine.empty()) {
        if (auto h = HostName::make(detail::toUtf16(machine)))
            items.push_back(h);
    }
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) == 0) {
        for (ifaddrs *i = list; i; i = i->ifa_next) {
            // An interface can be listed without an address, so the null test must come before the
            // family is read.
            if (!i->ifa_addr || !(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK))
                continue;
            const int family = i->ifa_addr->sa_family;
            // The list also holds link-layer entries, which have no IP address to show.
            if (family != AF_INET && family != AF_INET6)
                continue;
            // ifaddrs carries no address length, so it follows from the family. An interface with
            // several addresses has one entry for each and adds a name for each.
            detail::Endpoint e = detail::endpointFromSockaddr(i->ifa_addr, family == AF_INET ? sizeof(sockaddr_in)
                                                                                             : sizeof(sockaddr_in6));
            // A text that HostName::make turns down is skipped and does not fail the call.
            if (auto h = HostName::make(detail::toUtf16(e.address())))
                items.push_back(h);
        }
        ::freeifaddrs(list);
    }
    rt::ComPtr<IVectorView<IHostName *>> view = rt::VectorView<IHostName *>::create(std::move(items));
    if (!view)
        return E_OUTOFMEMORY;
    *names = view.detach();
    return S_OK;
}

} // namespace net
