// Host names: each text's type and canonical form; an empty text is refused.
#include <gtest/gtest.h>

#include "net_test_util.h"

namespace {

struct HostNameCase {
    const char *text;
    HostNameType type;
    const char *canonical;
};

const HostNameCase kCases[] = {
    {"127.0.0.1", HostNameType::Ipv4, "127.0.0.1"},
    {"10.1.2.3", HostNameType::Ipv4, "10.1.2.3"},
    {"::1", HostNameType::Ipv6, "::1"},
    {"0:0:0:0:0:0:0:1", HostNameType::Ipv6, "::1"},
    {"FE80::0001", HostNameType::Ipv6, "fe80::1"},
    {"::ffff:127.0.0.1", HostNameType::Ipv6, "::ffff:127.0.0.1"},
    {"LocalHost", HostNameType::DomainName, "localhost"},
    {"Peer.Example.ORG", HostNameType::DomainName, "peer.example.org"},
    {"127.1", HostNameType::DomainName, "127.1"}, // not the strict dotted form
    {"256.1.1.1", HostNameType::DomainName, "256.1.1.1"},
};

TEST(HostName, TypeAndCanonicalNameFollowTheText) {
    for (const HostNameCase &c : kCases) {
        rt::ComPtr<IHostName> h = nettest::host(c.text);
        ASSERT_TRUE(h) << c.text;
        HostNameType type;
        ASSERT_EQ(h->get_Type(&type), S_OK);
        EXPECT_EQ(type, c.type) << c.text;
        EXPECT_EQ(nettest::canonicalOf(h.get()), c.canonical) << c.text;
        rt::HString raw;
        ASSERT_EQ(h->get_RawName(raw.put()), S_OK);
        // The raw name keeps the text exactly as given, capitals and long zeros included, whatever
        // the canonical name makes of it.
        EXPECT_EQ(nettest::narrow(raw), c.text);
    }
}

TEST(HostName, AnEmptyTextIsRefused) {
    // A non-null start value, never dereferenced, so the null check below proves that the failing
    // create cleared the output.
    IHostName *h = reinterpret_cast<IHostName *>(1);
    EXPECT_EQ(net::HostName::create(u"", &h), E_INVALIDARG);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(net::HostName::create(u"x", nullptr), E_POINTER);
    EXPECT_FALSE(net::HostName::make(u""));
}

} // namespace
