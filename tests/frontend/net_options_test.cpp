// qor-run's network options: what each accepts, what it refuses, and that applying them reaches the stand-ins.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "frontend/net_options.h"
#include "platform/net/net_internal.h"
#include "platform/net/network_information.h"
#include "support/process.h"

namespace {

struct OptionCase {
    const char *option;
    const char *value; // null: none given
    bool ok;
};

class NetOptions : public ::testing::Test {
protected:
    void SetUp() override { net::hostResetNetwork(); }
    void TearDown() override { net::hostResetNetwork(); }
};

TEST_F(NetOptions, AcceptWellFormedValuesOnly) {
    testsupport::TempDir dir;
    const std::string good = dir.path() + "/hosts";
    std::ofstream(good) << "hostname box\npeer 127.0.0.1 10\n";
    const std::string bad = dir.path() + "/bad";
    std::ofstream(bad) << "peer nowhere\n";
    const std::string missing = dir.path() + "/missing";
    const OptionCase cases[] = {
        {"--net-profile", "6", true},
        {"--net-profile", "none", true},
        {"--net-profile", "ethernet", false},
        {"--net-profile", nullptr, false},
        {"--hosts", good.c_str(), true},
        {"--hosts", bad.c_str(), false},
        {"--hosts", missing.c_str(), false},
        {"--hosts", nullptr, false},
        {"--loopback-only", nullptr, true},
        {"--net-redirect", "127.0.0.1:80=127.0.0.1:4000", true},
        {"--net-redirect", "127.0.0.1:80", false},
        {"--net-redirect", nullptr, false},
        {"--net-redirect", "a:0=127.0.0.1:1", false},
    };
    for (const OptionCase &c : cases) {
        frontend::NetOptions options;
        std::string error;
        EXPECT_TRUE(frontend::isNetOption(c.option));
        EXPECT_EQ(frontend::parseNetOption(c.option, c.value, &options, &error), c.ok)
            << c.option << " " << (c.value ? c.value : "(none)");
        if (!c.ok) {
            EXPECT_NE(error.find(c.option), std::string::npos) << error;
        }
    }
    EXPECT_FALSE(frontend::isNetOption("--net"));
    EXPECT_FALSE(frontend::netOptionTakesValue("--loopback-only"));
    EXPECT_TRUE(frontend::netOptionTakesValue("--hosts"));
}

TEST_F(NetOptions, ApplyingThemReachesTheStandIns) {
    testsupport::TempDir dir;
    const std::string hosts = dir.path() + "/hosts";
    std::ofstream(hosts) << "hostname box\npeer 127.0.0.1\n";
    frontend::NetOptions options;
    ASSERT_TRUE(frontend::parseNetOption("--net-profile", "none", &options, nullptr));
    ASSERT_TRUE(frontend::parseNetOption("--hosts", hosts.c_str(), &options, nullptr));
    ASSERT_TRUE(frontend::parseNetOption("--loopback-only", nullptr, &options, nullptr));
    ASSERT_TRUE(frontend::parseNetOption("--net-redirect", "10.0.0.1:80=127.0.0.1:4000", &options, nullptr));
    ASSERT_TRUE(frontend::parseNetOption("--net-redirect", "peer:81=127.0.0.1:4001", &options, nullptr));
    frontend::applyNetOptions(options);

    rt::ComPtr<IConnectionProfile> profile;
    ASSERT_EQ(net::NetworkInformation::GetInternetConnectionProfile(profile.put()), S_OK);
    EXPECT_EQ(profile, nullptr) << "--net-profile none";
    std::vector<net::detail::Endpoint> found;
    EXPECT_EQ(net::detail::resolveName("peer", 1, &found), S_OK) << "--hosts";
    EXPECT_NE(net::detail::resolveName("localhost", 1, &found), S_OK) << "the table is the only source of names";
    EXPECT_EQ(net::detail::machineHostName(), "box");
    EXPECT_TRUE(net::detail::loopbackOnly());
    net::detail::Endpoint e;
    net::detail::endpointFromNumeric("10.0.0.1", 80, &e);
    EXPECT_TRUE(net::detail::applyRedirect("10.0.0.1", &e));
    EXPECT_EQ(e.port(), 4000);
    net::detail::endpointFromNumeric("127.0.0.1", 81, &e);
    EXPECT_TRUE(net::detail::applyRedirect("peer", &e)) << "both redirects, in order";
    EXPECT_EQ(e.port(), 4001);
}

} // namespace
