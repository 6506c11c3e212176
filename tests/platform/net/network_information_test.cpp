// Network information: the profile the host chooses (or the machine's), and the host names.
#include <gtest/gtest.h>

#include <ifaddrs.h>
#include <net/if.h>
#include <unistd.h>

#include "net_test_util.h"
#include "platform/net/network_information.h"

namespace {

using NetworkInformation = nettest::NetTest;

// The type the profile reports, or -1 for no profile.
long profileType() {
    // The checks in this helper are EXPECTs because GoogleTest's ASSERT macros return without a
    // value and need a void function. No connection is reported as success with a null profile,
    // hence the separate test for null.
    rt::ComPtr<IConnectionProfile> profile;
    EXPECT_EQ(net::NetworkInformation::GetInternetConnectionProfile(profile.put()), S_OK);
    if (!profile)
        return -1;
    rt::ComPtr<INetworkAdapter> adapter;
    EXPECT_EQ(profile->get_NetworkAdapter(adapter.put()), S_OK);
    std::uint32_t type = 0;
    EXPECT_EQ(adapter->get_IanaInterfaceType(&type), S_OK);
    return type;
}

TEST_F(NetworkInformation, TheHostChoosesTheProfile) {
    for (std::uint32_t type : {6u, 23u, 24u, 71u}) {
        net::hostSetProfile({net::HostProfile::Source::Fixed, type});
        EXPECT_EQ(profileType(), static_cast<long>(type));
    }
    // With no profile chosen the call itself still has to succeed, which profileType checks before
    // it returns -1.
    net::hostSetProfile({net::HostProfile::Source::None, 0});
    EXPECT_EQ(profileType(), -1);
}

TEST_F(NetworkInformation, TheMachineProfileFollowsItsInterfaces) {
    bool anyUp = false;
    ifaddrs *list = nullptr;
    ASSERT_EQ(::getifaddrs(&list), 0);
    for (ifaddrs *i = list; i; i = i->ifa_next) {
        // Counts an interface that is up, is not loopback and has an IPv4 or IPv6 address. The
        // null test must come first, as getifaddrs can list an interface without an address.
        if (i->ifa_addr && (i->ifa_flags & IFF_UP) && !(i->ifa_flags & IFF_LOOPBACK) &&
            (i->ifa_addr->sa_family == AF_INET || i->ifa_addr->sa_family == AF_INET6))
            anyUp = true;
    }
    ::freeifaddrs(list);
    const long type = profileType();
    if (anyUp) {
        // Which of the two types is reported depends on the machine running the test, so either is
        // accepted.
        EXPECT_TRUE(type == 6 || type == 71) << type;
    } else {
        EXPECT_EQ(type, -1);
    }
}

TEST_F(NetworkInformation, TheMachineNameComesFirst) {
    net::HostTable table;
    // Only the name is set. The table has no entries, as the list of host names needs none to
    // start with this one.
    table.hostName = "table-box";
    net::hostSetHostTable(table);
    rt::ComPtr<IVectorView<IHostName *>> names;
    ASSERT_EQ(net::NetworkInformation::GetHostNames(names.put()), S_OK);
    std::uint32_t n = 0;
    names->get_Size(&n);
    ASSERT_GE(n, 1u);
    rt::ComPtr<IHostName> first;
    ASSERT_EQ(names->GetAt(0, first.put()), S_OK);
    HostNameType type;
    first->get_Type(&type);
    EXPECT_EQ(type, HostNameType::DomainName);
    EXPECT_EQ(nettest::canonicalOf(first.get()), "table-box");
    rt::ComPtr<IHostName> past;
    // Valid indexes end at n - 1, so n is the first one that must be refused.
    EXPECT_EQ(names->GetAt(n, past.put()), E_BOUNDS);

    // Takes the table away, after which the first name has to come from the system.
    net::hostSetHostTable(std::nullopt);
    ASSERT_EQ(net::NetworkInformation::GetHostNames(names.put()), S_OK);
    ASSERT_EQ(names->GetAt(0, first.put()), S_OK);
    // Zero-filled, and gethostname is told one byte less than the size, so the text is terminated
    // even if a long name is cut.
    char system[256] = {};
    ::gethostname(system, sizeof system - 1);
    std::string lower = system;
    // The canonical name is in lower case while the system's may have capitals. The cast to
    // unsigned char is needed because tolower is undefined for negative values.
    for (char &c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(nettest::canonicalOf(first.get()), lower);
}

} // namespace
