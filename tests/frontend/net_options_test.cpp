// qor-run's network options: what each accepts, what it refuses, and that applying them reaches the stand-ins.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "frontend/net_options.h"
#include "frontend/run_options.h"
#include "platform/net/net_internal.h"
#include "platform/net/network_information.h"
#include "support/process.h"

namespace {

// One option with its value and whether the line must be accepted. Without a value the option
// stands last on the line.
struct OptionCase {
    const char *option;
    const char *value; // null: none given
    bool ok;
};

// Reads a command line of these arguments as qor-run does.
frontend::RunOptionsParse parse(const std::vector<const char *> &args, frontend::RunOptions *options,
                                std::string *error) {
    // The program's name takes the first place, as in a real argv. The pointers are borrowed from
    // the caller's strings.
    std::vector<const char *> argv{"qor-run"};
    argv.insert(argv.end(), args.begin(), args.end());
    return frontend::parseRunOptions(static_cast<int>(argv.size()), argv.data(), options, error);
}

// The network settings belong to the process and not to a test. Resetting before and after keeps
// each test from seeing what an earlier one applied and from leaving its own behind.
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
    // A peer line without an address: the file can be read, but its content is refused.
    std::ofstream(bad) << "peer nowhere\n";
    // This file is not created, to tell an unreadable file from a badly written one.
    const std::string missing = dir.path() + "/missing";
    // The rows point into the three path strings above, which must stay alive and unchanged while
    // the table is used. Among the redirects, one lacks its target and one has port 0.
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
        frontend::RunOptions options;
        std::string error;
        std::vector<const char *> args{c.option};
        if (c.value)
            args.push_back(c.value);
        EXPECT_EQ(parse(args, &options, &error) == frontend::RunOptionsParse::Run, c.ok)
            << c.option << " " << (c.value ? c.value : "(none)");
        if (!c.ok) {
            // A refusal has to name its option, so a user with a long command line knows which
            // part to mend.
            EXPECT_NE(error.find(c.option), std::string::npos) << error;
        }
    }
    frontend::RunOptions options;
    std::string error;
    // A name is not completed: --net begins three options and is still unknown.
    EXPECT_EQ(parse({"--net"}, &options, &error), frontend::RunOptionsParse::UsageError);
    // If --loopback-only took a value, it would swallow --hosts, and the message would not be
    // about --hosts lacking one.
    EXPECT_EQ(parse({"--loopback-only", "--hosts"}, &options, &error), frontend::RunOptionsParse::UsageError)
        << "--loopback-only takes no value";
    EXPECT_EQ(error, "--hosts needs a value");
}

TEST_F(NetOptions, ApplyingThemReachesTheStandIns) {
    testsupport::TempDir dir;
    const std::string hosts = dir.path() + "/hosts";
    std::ofstream(hosts) << "hostname box\npeer 127.0.0.1\n";
    frontend::RunOptions options;
    std::string error;
    // The line mixes all the network options and gives --net-redirect twice, so the repeated one
    // has to add up.
    ASSERT_EQ(parse({"--net-profile", "none", "--hosts", hosts.c_str(), "--loopback-only", "--net-redirect",
                     "10.0.0.1:80=127.0.0.1:4000", "--net-redirect", "peer:81=127.0.0.1:4001"},
                    &options, &error),
              frontend::RunOptionsParse::Run)
        << error;
    // Parsing has filled the options alone. This call carries them over into the process-wide
    // network settings that the checks below read.
    frontend::applyNetOptions(options.network);

    rt::ComPtr<IConnectionProfile> profile;
    ASSERT_EQ(net::NetworkInformation::GetInternetConnectionProfile(profile.put()), S_OK);
    // Having no connection is a successful answer with a null profile, not an error.
    EXPECT_EQ(profile, nullptr) << "--net-profile none";
    std::vector<net::detail::Endpoint> found;
    EXPECT_EQ(net::detail::resolveName("peer", 1, &found), S_OK) << "--hosts";
    // With a hosts table in place, even localhost fails unless the table lists it.
    EXPECT_NE(net::detail::resolveName("localhost", 1, &found), S_OK) << "the table is the only source of names";
    EXPECT_EQ(net::detail::machineHostName(), "box");
    EXPECT_TRUE(net::detail::loopbackOnly());
    net::detail::Endpoint e;
    net::detail::endpointFromNumeric("10.0.0.1", 80, &e);
    EXPECT_TRUE(net::detail::applyRedirect("10.0.0.1", &e));
    EXPECT_EQ(e.port(), 4000);
    // The endpoint holds the address peer resolves to, but the rule is found by the name "peer",
    // so port 81 becomes 4001.
    net::detail::endpointFromNumeric("127.0.0.1", 81, &e);
    EXPECT_TRUE(net::detail::applyRedirect("peer", &e)) << "both redirects, in order";
    EXPECT_EQ(e.port(), 4001);
}

} // namespace
