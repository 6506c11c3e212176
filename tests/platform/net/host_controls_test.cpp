// The host's network settings: the profile, host-table and redirect parsers, and how the stand-ins read the
// settings (redirect matching, the guard, faults, the profile and the host name).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "net_test_util.h"
#include "platform/net/net_internal.h"
#include "support/process.h"

namespace {

using nettest::NetTest;

// One input for hostParseProfile and what must come out. source and type are compared only when ok
// is true, so the failing rows just fill them with {} and 0.
struct ProfileCase {
    const char *text;
    bool ok;
    net::HostProfile::Source source;
    std::uint32_t type;
};

// The number rows sit on the edge of 32 bits: 4294967295 is the largest value a uint32 holds, and
// one more must be refused rather than wrap round to 0. The other failing rows keep the parser
// strict: a sign, a trailing letter, a leading space or a capital in "None" each make the whole
// text invalid.
const ProfileCase kProfileCases[] = {
    {"none", true, net::HostProfile::Source::None, 0},
    {"6", true, net::HostProfile::Source::Fixed, 6},
    {"71", true, net::HostProfile::Source::Fixed, 71},
    {"24", true, net::HostProfile::Source::Fixed, 24},
    {"4294967295", true, net::HostProfile::Source::Fixed, 4294967295u},
    {"4294967296", false, {}, 0},
    {"", false, {}, 0},
    {"-6", false, {}, 0},
    {"6x", false, {}, 0},
    {"None", false, {}, 0},
    {" 6", false, {}, 0},
};

TEST(HostProfile, ParsesNoneOrAType) {
    for (const ProfileCase &c : kProfileCases) {
        // The output starts as Fixed 12345, a type no row uses. A failed parse that still wrote a
        // type would therefore show, and the "none" row passes only if the parser really sets the
        // source and puts 0 in the type.
        net::HostProfile p{net::HostProfile::Source::Fixed, 12345};
        EXPECT_EQ(net::hostParseProfile(c.text, &p), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(p.source, c.source) << c.text;
            EXPECT_EQ(p.ianaInterfaceType, c.type) << c.text;
        } else {
            EXPECT_EQ(p.ianaInterfaceType, 12345u) << "unchanged on failure: " << c.text;
        }
    }
}

// One table text and its outcome. name becomes the last part of the test's name, and errorPart is
// looked at only when ok is false.
struct TableCase {
    const char *name;
    const char *text;
    bool ok;
    const char *errorPart; // part of the error message for a failure
};

const TableCase kTableCases[] = {
    {"Empty", "", true, ""},
    {"CommentsAndBlankLines", "# hosts\n\n   \n# more\n", true, ""},
    {"OneAddress", "peer 127.0.0.1\n", true, ""},
    {"SeveralAddressesAndDelay", "peer 127.0.0.1,::1 250\r\n", true, ""},
    {"HostNameLine", "hostname box\npeer 127.0.0.1", true, ""},
    {"MissingAddress", "peer\n", false, "line 1"},
    {"NotNumeric", "peer localhost\n", false, "not a numeric address"},
    {"EmptyInList", "peer 127.0.0.1,\n", false, "not a numeric address"},
    {"BadDelay", "peer 127.0.0.1 soon\n", false, "delay"},
    {"DelayTooLong", "peer 127.0.0.1 600001\n", false, "delay"},
    {"TooManyFields", "peer 127.0.0.1 1 2\n", false, "expected"},
    {"RepeatedName", "peer 127.0.0.1\nPEER 127.0.0.2\n", false, "line 2: a second entry"},
    {"SecondHostName", "hostname a\nhostname b\n", false, "line 2: a second hostname"},
    {"HostNameWithoutName", "hostname\n", false, "hostname NAME"},
    {"BadName", "pe/er 127.0.0.1\n", false, "not a host name"},
};

// Carries no state of its own. The parameter makes each row a separate test, so one bad row is
// reported by name and does not stop the others.
class HostTableParse : public ::testing::TestWithParam<TableCase> {};

TEST_P(HostTableParse, AcceptsWellFormedTablesOnly) {
    const TableCase &c = GetParam();
    net::HostTable table;
    std::string error;
    // The error text is printed when the result is not the expected one, which tells why a table
    // that should parse was refused.
    EXPECT_EQ(net::hostParseHostTable(c.text, &table, &error), c.ok) << error;
    if (!c.ok) {
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
    }
}

// The generator uses the row's name as the test suffix. GoogleTest accepts only letters, digits
// and underscores there and needs each name to be unique, so a new row must follow both rules.
INSTANTIATE_TEST_SUITE_P(Tables, HostTableParse, ::testing::ValuesIn(kTableCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Follows the parsed values rather than just the success: the host name keeps its capitals, the
// comment line makes no entry, and entries and their addresses stay in the order written.
TEST(HostTable, KeepsNamesAddressesDelaysAndTheHostName) {
    net::HostTable table;
    std::string error;
    ASSERT_TRUE(net::hostParseHostTable("hostname Box-1\n# x\nalpha 127.0.0.1,::1 40\nbeta 10.0.0.2\n", &table, &error))
        << error;
    EXPECT_EQ(table.hostName, "Box-1");
    // An ASSERT, because the lines below index both entries and would read past the end of a
    // shorter vector.
    ASSERT_EQ(table.entries.size(), 2u);
    EXPECT_EQ(table.entries[0].name, "alpha");
    EXPECT_EQ(table.entries[0].addresses, (std::vector<std::string>{"127.0.0.1", "::1"}));
    EXPECT_EQ(table.entries[0].delay.count(), 40);
    EXPECT_EQ(table.entries[1].addresses, (std::vector<std::string>{"10.0.0.2"}));
    // beta gives no delay, which must come out as 0 and not as the 40 of the line before it.
    EXPECT_EQ(table.entries[1].delay.count(), 0);
}

TEST(HostTable, LoadsFromAFile) {
    testsupport::TempDir dir;
    const std::string path = dir.path() + "/hosts";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file. A named stream would still be open when the loader reads, and the line might not be on
    // disk yet.
    std::ofstream(path) << "peer 127.0.0.1\n";
    net::HostTable table;
    std::string error;
    ASSERT_TRUE(net::hostLoadHostTable(path, &table, &error)) << error;
    EXPECT_EQ(table.entries.size(), 1u);
    // Nothing has created this path in the temporary directory, so the load fails on opening the
    // file and not on parsing it.
    EXPECT_FALSE(net::hostLoadHostTable(dir.path() + "/none", &table, &error));
    EXPECT_NE(error.find("cannot read"), std::string::npos);
}

// A redirect text and its four parsed parts. The parts are compared only when ok is true; a
// failing row only has to leave an error message.
struct RedirectCase {
    const char *text;
    bool ok;
    const char *fromHost;
    int fromPort;
    const char *toAddress;
    int toPort;
};

// Brackets keep the colons of an IPv6 address apart from the one before the port, so "[::1]:443"
// gives ::1 and 443 while "::1:80" is refused. The source may be a name, but the target must be
// numeric, hence the failure of "peer:81". Port 0 is refused as a source and 65536 as a target,
// with 1 and 65535 as the accepted edges.
const RedirectCase kRedirectCases[] = {
    {"127.0.0.1:80=127.0.0.1:4000", true, "127.0.0.1", 80, "127.0.0.1", 4000},
    {"example.org:80=127.0.0.1:1", true, "example.org", 80, "127.0.0.1", 1},
    {"[::1]:443=[::1]:65535", true, "::1", 443, "::1", 65535},
    {"host:80=[::1]:8080", true, "host", 80, "::1", 8080},
    {"127.0.0.1:80", false, "", 0, "", 0},
    {"127.0.0.1:80=127.0.0.1", false, "", 0, "", 0},
    {"127.0.0.1:0=127.0.0.1:80", false, "", 0, "", 0},
    {"127.0.0.1:80=127.0.0.1:65536", false, "", 0, "", 0},
    {"127.0.0.1:80=peer:81", false, "", 0, "", 0},
    {":80=127.0.0.1:81", false, "", 0, "", 0},
    {"a:80=b:81=c:82", false, "", 0, "", 0},
    {"::1:80=127.0.0.1:81", false, "", 0, "", 0},
    {"[::1]80=127.0.0.1:81", false, "", 0, "", 0},
    {"[]:80=127.0.0.1:81", false, "", 0, "", 0},
    {"127.0.0.1:8x=127.0.0.1:81", false, "", 0, "", 0},
};

TEST(HostRedirect, ParsesSourceAndNumericTarget) {
    for (const RedirectCase &c : kRedirectCases) {
        // Both outputs are new for each row. An error kept from an earlier row would satisfy the
        // non-empty check below even if this parse reported nothing.
        net::HostRedirect r;
        std::string error;
        EXPECT_EQ(net::hostParseRedirect(c.text, &r, &error), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(r.fromHost, c.fromHost) << c.text;
            EXPECT_EQ(r.fromPort, c.fromPort) << c.text;
            EXPECT_EQ(r.toAddress, c.toAddress) << c.text;
            EXPECT_EQ(r.toPort, c.toPort) << c.text;
        } else {
            EXPECT_FALSE(error.empty()) << c.text;
        }
    }
}

using HostSettings = NetTest;

// The two rules are reached by different keys. The first row matches the name, without regard to
// case, although its address is unknown to the rules; the second matches the address although its
// name is. The last two have a known key but another port, so nothing applies.
TEST_F(HostSettings, RedirectsMatchTheNameOrTheAddressAndThePort) {
    net::hostAddRedirect({"Peer.Example", 80, "127.0.0.1", 4001});
    net::hostAddRedirect({"10.0.0.1", 80, "::1", 4002});
    struct Case {
        const char *name;
        const char *address;
        int port;
        bool applies;
        const char *toAddress;
        int toPort;
    } cases[] = {
        {"peer.example", "192.0.2.7", 80, true, "127.0.0.1", 4001},
        {"other", "10.0.0.1", 80, true, "::1", 4002},
        {"other", "10.0.0.1", 81, false, "10.0.0.1", 81},
        {"peer.example", "192.0.2.7", 443, false, "192.0.2.7", 443},
    };
    for (const Case &c : cases) {
        net::detail::Endpoint e;
        ASSERT_TRUE(net::detail::endpointFromNumeric(c.address, static_cast<std::uint16_t>(c.port), &e));
        EXPECT_EQ(net::detail::applyRedirect(c.name, &e), c.applies) << c.name << " " << c.port;
        EXPECT_EQ(e.address(), c.toAddress);
        EXPECT_EQ(e.port(), c.toPort);
    }
    net::hostClearRedirects();
    net::detail::Endpoint e;
    net::detail::endpointFromNumeric("10.0.0.1", 80, &e);
    // The same name, address and port matched the second rule in the loop, so a match here would
    // mean that the clearing left a rule behind.
    EXPECT_FALSE(net::detail::applyRedirect("other", &e));
}

TEST_F(HostSettings, TheGuardLetsOnlyLoopbackPeersThrough) {
    const char *peers[] = {"127.0.0.1", "::1", "::ffff:127.0.0.1", "127.0.0.2", "198.51.100.1", "::2", "10.1.2.3"};
    const bool allowed[] = {true, true, true, false, false, false, false};
    for (bool on : {false, true}) {
        net::hostSetLoopbackOnly(on);
        for (std::size_t i = 0; i < std::size(peers); ++i) {
            net::detail::Endpoint e;
            ASSERT_TRUE(net::detail::endpointFromNumeric(peers[i], 80, &e));
            // With the guard off the left side is true and every peer must pass. With it on, the
            // entry in allowed decides.
            EXPECT_EQ(net::detail::guardAllows(e), !on || allowed[i]) << peers[i] << " guard " << on;
        }
        // The guard also narrows the local address used for binding: the wildcard of each family
        // becomes that family's loopback address.
        EXPECT_EQ(net::detail::anyEndpoint(AF_INET, 7).address(), on ? "127.0.0.1" : "0.0.0.0");
        EXPECT_EQ(net::detail::anyEndpoint(AF_INET6, 7).address(), on ? "::1" : "::");
    }
}

TEST_F(HostSettings, FaultsBelongToOneEndpoint) {
    // The braces give the connect delay, the refusal and the byte count for a reset, in that
    // order, as the checks below read them back.
    net::hostSetFault("127.0.0.1", 5000, {std::chrono::milliseconds(30), true, 12});
    net::detail::Endpoint hit, other;
    net::detail::endpointFromNumeric("127.0.0.1", 5000, &hit);
    // The same address with the next port, so a lookup that compared addresses only would be
    // caught.
    net::detail::endpointFromNumeric("127.0.0.1", 5001, &other);
    EXPECT_TRUE(net::detail::faultFor(hit).refuse);
    EXPECT_EQ(net::detail::faultFor(hit).connectDelay.count(), 30);
    EXPECT_EQ(net::detail::faultFor(hit).resetAfterBytes, 12);
    EXPECT_FALSE(net::detail::faultFor(other).refuse);
    // An endpoint without a fault reports -1, which keeps "no reset" distinct from a reset after 0
    // bytes.
    EXPECT_EQ(net::detail::faultFor(other).resetAfterBytes, -1);
    net::hostClearFaults();
    EXPECT_FALSE(net::detail::faultFor(hit).refuse);
}

TEST_F(HostSettings, TheTableIsTheOnlySourceOfNamesOnceSet) {
    net::HostTable table;
    ASSERT_TRUE(net::hostParseHostTable("hostname box\nPeer 127.0.0.1,::1\n", &table, nullptr));
    net::hostSetHostTable(table);
    std::vector<net::detail::Endpoint> found;
    // Names are looked up without regard to case: the table says Peer and the call asks for PEER.
    // The addresses come back in table order, carrying the port passed in, here 9.
    ASSERT_EQ(net::detail::resolveName("PEER", 9, &found), S_OK);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].address(), "127.0.0.1");
    EXPECT_EQ(found[1].address(), "::1");
    EXPECT_EQ(found[0].port(), 9);
    // "localhost" is not in this table: not found, and no resolver is asked.
    EXPECT_EQ(net::detail::resolveName("localhost", 9, &found), HRESULT_FROM_WIN32(11001));
    // The vector still held the two endpoints of the first lookup, so this checks that a failed
    // lookup empties it instead of leaving old results to be used.
    EXPECT_TRUE(found.empty());
    // Numeric texts need no table.
    ASSERT_EQ(net::detail::resolveName("10.1.2.3", 1, &found), S_OK);
    EXPECT_EQ(found[0].address(), "10.1.2.3");
    // The hostname line of the table replaces the name of the real machine, which keeps the result
    // the same on every computer.
    EXPECT_EQ(net::detail::machineHostName(), "box");
}

TEST_F(HostSettings, ConnectTimeoutAndAttemptsResetToTheirDefaults) {
    // 50 differs from the default of 21000 ms, so the check after the reset cannot pass by
    // accident.
    net::hostSetConnectTimeout(std::chrono::milliseconds(50));
    EXPECT_EQ(net::detail::connectTimeout().count(), 50);
    net::detail::countConnectAttempt();
    // Exactly 1 holds because the fixture's SetUp has reset the network, and the count with it,
    // before the test began.
    EXPECT_EQ(net::hostConnectAttempts(), 1u);
    net::hostResetNetwork();
    EXPECT_EQ(net::detail::connectTimeout().count(), 21000);
    EXPECT_EQ(net::hostConnectAttempts(), 0u);
}

} // namespace
