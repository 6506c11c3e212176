// The sockets device and the usage report the real way: qor-run with a loopback-only network, a package whose
// application talks TCP and UDP to python peers and looks names up in a host table, and a capture peer that the
// report's port 80 is redirected to.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/app_package.h"
#include "support/loopback_peers.h"
#include "support/process.h"
#include "support/text_file.h"

namespace {

namespace fs = std::filesystem;
using testsupport::PythonPeer;
using testsupport::TcpPeer;

using testsupport::readText;
using testsupport::writeText;

// Runs qor-run on a socket application inside a loopback-only network and checks what the
// application reported and what its peers received. A test starts its peers first, because their
// port numbers go into the package's settings or into a redirect option. It then builds a
// SocketPackage, calls go and reads socket.txt from the local folder or the request the capture
// peer took. The helpers after the socket tests cut a captured request into its form values and
// compute the expected hashes.
struct SocketPackage {
    testsupport::TempDir dir;
    std::string package;
    std::string local;
    std::string hosts;

    explicit SocketPackage(const std::string &settings) {
        package = dir.sub("package");
        local = dir.sub("local");
        testsupport::copyHelloBaseAndApp(package, "socket.qbx");
        // The settings continue the [QOR] section until they open one of their own, so the usage
        // report's keys must come before any [Socket] part.
        writeText(package + "/app.ubr", "[QOR]\nGameExecutable=socket.qbx\n" + settings);
        hosts = dir.path() + "/hosts.txt";
        // Tests rely on names being absent as well: nowhere.test has no entry here, so a report to
        // that host has no address to go to.
        writeText(hosts, "localhost 127.0.0.1\nhostname runner.test\n");
    }

    // Calling this again on the same object uses the same local folder, so files kept by one run
    // are there for the next. The extra arguments go after the fixed ones.
    testsupport::ProcessResult go(const std::vector<std::string> &extra = {}) {
        std::vector<std::string> args = {"--package",     package, "--local", local, "--timeout",      "60",
                                         "--net-profile", "6",     "--hosts", hosts, "--loopback-only"};
        args.insert(args.end(), extra.begin(), extra.end());
        return testsupport::runQorRun(args);
    }
};

TEST(SocketsRun, TheApplicationTalksTcpAndUdpAndLooksNamesUp) {
    PythonPeer echo({"tcp-echo"});
    PythonPeer udp({"udp-echo"});
    // Without a started peer its port would be of no use in the settings below.
    ASSERT_TRUE(echo.started());
    ASSERT_TRUE(udp.started());
    SocketPackage run("[Socket]\nEchoPort=" + std::to_string(echo.port()) + "\nUdpPort=" + std::to_string(udp.port()) +
                      "\n");
    auto r = run.go();
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string report = readText(run.local + "/socket.txt");
    // sent=14 is the length of "echo this line", the same text that has to come back.
    EXPECT_NE(report.find("tcp connect=1 error=1001 callback=0 writable=1 sent=14 echo=echo this line\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("server bind=0 listen=0 accepts=1 accepted=1 from=7f000001 got=abc\n"), std::string::npos)
        << report;
    EXPECT_NE(report.find("udp sent=8 got=datagram from=127.0.0.1:" + std::to_string(udp.port()) + "\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("lookup localhost=0 127.0.0.1:0\n"), std::string::npos) << report;
    EXPECT_NE(report.find("lookup absent=1 error=1013\n"), std::string::npos) << report;
}

TEST(SocketsRun, SlowAndMidStreamClosingPeersEndTheStreamInOrder) {
    // The slow peer's 21 characters arrive in pieces and must be joined in order before the end of
    // the stream is seen. The second peer has no text to send, so its close must read as an end
    // after 0 bytes, with error=0 and not as a failure.
    const struct {
        const char *name;
        TcpPeer::Options peer;
        const char *line;
    } cases[] = {
        {"slow writer",
         {TcpPeer::Kind::SlowWriter, 0, "pieces of a slow peer", 3, std::chrono::milliseconds(20)},
         "read callback=0 bytes=21 text=pieces of a slow peer end=0 error=0\n"},
        {"closes after two bytes",
         {TcpPeer::Kind::CloseAfter, 2, "", 1, std::chrono::milliseconds(1)},
         "read callback=0 bytes=0 text= end=0 error=0\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TcpPeer peer(c.peer);
        SocketPackage run("[Socket]\nReadPort=" + std::to_string(peer.port()) + "\n");
        auto r = run.go();
        ASSERT_EQ(r.status, 0) << r.output;
        const std::string report = readText(run.local + "/socket.txt");
        EXPECT_NE(report.find(c.line), std::string::npos) << report;
    }
}

// ---- the usage report

std::string bodyOf(const std::string &request) {
    // The 4 skips the blank line that ends the headers. A request without one gives an empty body.
    size_t head = request.find("\r\n\r\n");
    return head == std::string::npos ? std::string() : request.substr(head + 4);
}

std::string valueOf(const std::string &body, const std::string &name) {
    std::string key = "&" + name + "=";
    size_t at = ("&" + body).find(key);
    if (at == std::string::npos)
        return "<none>";
    std::string rest = ("&" + body).substr(at + key.size());
    // The last value ends at the body's closing line break, not at an "&". If neither is found,
    // end is npos and the whole rest is taken.
    size_t end = rest.find_first_of("&\r");
    return rest.substr(0, end);
}

// Capital letters are folded to small ones first, so "DEF" and "def" hash alike. The sum wraps at
// 32 bits and is printed without leading zeros: "a" gives 5381 * 33 + 97 = 177670, or 2b606.
std::string djb2Hex(const std::string &text) {
    uint32_t h = 5381;
    for (unsigned char c : text)
        h = h * 33 + static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    char out[16];
    std::snprintf(out, sizeof out, "%x", h);
    return out;
}

constexpr const char *kReportSettings = "UsageReportHost=127.0.0.1\nUsageReportTrackingId=UA-1234567-01\n";

TEST(UsageReportRun, OneRequestCarriesTheEncodedValues) {
    TcpPeer capture(TcpPeer::Kind::HttpCapture);
    SocketPackage run(std::string(kReportSettings) + "[Socket]\nExtraYields=100\n");
    // The three fields become cid, cd2 and cd3. The first is sent as it stands, the other two as
    // hashes of their text.
    writeText(run.package + "/ident.free", "abc;DEF;ghi");
    // The report goes to port 80, while the peer listens on a port of its own, so the connection
    // has to be redirected.
    const std::string redirect = "127.0.0.1:80=127.0.0.1:" + std::to_string(capture.port());
    auto r = run.go({"--net-redirect", redirect, "--panel", "320x240"});
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_TRUE(capture.waitConnections(1)) << r.output;
    ASSERT_TRUE(capture.waitReceived(200));
    const std::string request = capture.received();
    // One request in all that reached the peer.
    EXPECT_EQ(request.find("POST /collect"), request.rfind("POST /collect"));
    // rfind with position 0 can match only at the very start, so this is a prefix test, as is the
    // one on the body below.
    EXPECT_EQ(request.rfind("POST /collect HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                            "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: ",
                            0),
              0u)
        << request;
    const std::string body = bodyOf(request);
    // 16 is the length of "Content-Length: ". stoul stops at the line break after the digits, and
    // the number must include the two bytes of the body's closing line break.
    size_t lengthAt = request.find("Content-Length: ") + 16;
    EXPECT_EQ(std::stoul(request.substr(lengthAt)), body.size());
    EXPECT_EQ(body.rfind("v=1&tid=UA-1234567-01&cid=abc&", 0), 0u) << body;
    EXPECT_EQ(valueOf(body, "cd2"), djb2Hex("def"));
    EXPECT_EQ(valueOf(body, "cd3"), djb2Hex("ghi"));
    EXPECT_EQ(valueOf(body, "an"), "VornelleLoader");
    EXPECT_EQ(valueOf(body, "av"), "7.4.2%20%5B409586%5D");
    EXPECT_EQ(valueOf(body, "ea"), "Start");
    // The front end's device identifier (string 2) is cd4, also inside ua and el; string 13 is not set: empty.
    EXPECT_EQ(valueOf(body, "cd4"), "qor-run");
    EXPECT_EQ(valueOf(body, "cd1"), "");
    // Decoded, this is "VornelleLoader/7.4.2 [409586] (; qor-run)".
    EXPECT_EQ(valueOf(body, "ua"), "VornelleLoader%2F7.4.2%20%5B409586%5D%20%28%3B%20qor-run%29");
    // The value equals cd1 to cd4 joined by semicolons, so the empty cd1 leaves a %3B at the
    // start.
    EXPECT_EQ(valueOf(body, "el"), "%3B" + djb2Hex("def") + "%3B" + djb2Hex("ghi") + "%3Bqor-run");
    EXPECT_EQ(valueOf(body, "sr"), "320x240");
    EXPECT_EQ(body.substr(body.size() - 2), "\r\n");
    // The client id is kept in the local folder and sent as uid.
    const std::string stored = readText(run.local + "/uident.free");
    // The file holds 36 characters and a closing zero byte. Positions 8 and 23 are the first and
    // last dashes of an id grouped 8-4-4-4-12.
    ASSERT_EQ(stored.size(), 37u);
    EXPECT_EQ(valueOf(body, "uid"), stored.substr(0, 36));
    EXPECT_EQ(stored[8], '-');
    EXPECT_EQ(stored[23], '-');
    EXPECT_EQ(stored[36], '\0');

    // A second run sends the same id; a corrupt one is replaced.
    TcpPeer again(TcpPeer::Kind::HttpCapture);
    // A fresh peer is used for each run, so the text it received belongs to that run alone.
    auto r2 = run.go({"--net-redirect", "127.0.0.1:80=127.0.0.1:" + std::to_string(again.port())});
    ASSERT_EQ(r2.status, 0) << r2.output;
    ASSERT_TRUE(again.waitReceived(200));
    EXPECT_EQ(valueOf(bodyOf(again.received()), "uid"), stored.substr(0, 36));
    // Nine characters cannot be a stored id of 37 bytes. The run must both write a new one and
    // send that same one as uid.
    writeText(run.local + "/uident.free", "not-an-id");
    TcpPeer third(TcpPeer::Kind::HttpCapture);
    auto r3 = run.go({"--net-redirect", "127.0.0.1:80=127.0.0.1:" + std::to_string(third.port())});
    ASSERT_EQ(r3.status, 0) << r3.output;
    ASSERT_TRUE(third.waitReceived(200));
    const std::string replaced = readText(run.local + "/uident.free");
    ASSERT_EQ(replaced.size(), 37u);
    EXPECT_EQ(valueOf(bodyOf(third.received()), "uid"), replaced.substr(0, 36));
}

TEST(UsageReportRun, WithoutIdentityTheDefaultsGo) {
    TcpPeer capture(TcpPeer::Kind::HttpCapture);
    SocketPackage run(std::string(kReportSettings) + "[Socket]\nExtraYields=100\n");
    auto r = run.go({"--net-redirect", "127.0.0.1:80=127.0.0.1:" + std::to_string(capture.port())});
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_TRUE(capture.waitReceived(200));
    const std::string body = bodyOf(capture.received());
    EXPECT_EQ(valueOf(body, "cid"), "1");
    // With no ident.free in the package, "Test" stands in for both hashed fields and cid is 1.
    EXPECT_EQ(valueOf(body, "cd2"), djb2Hex("Test"));
    EXPECT_EQ(valueOf(body, "cd3"), djb2Hex("Test"));
}

TEST(UsageReportRun, NothingIsSentWithoutBothSettingsOrWithBadOnes) {
    // The cases are no setting, each setting alone, a host with an underscore or a slash, and a
    // tracking id with six digits instead of seven or with a small "ua".
    const char *cases[] = {
        "",
        "UsageReportHost=127.0.0.1\n",
        "UsageReportTrackingId=UA-1234567-01\n",
        "UsageReportHost=under_score.test\nUsageReportTrackingId=UA-1234567-01\n",
        "UsageReportHost=127.0.0.1/evil\nUsageReportTrackingId=UA-1234567-01\n",
        "UsageReportHost=127.0.0.1\nUsageReportTrackingId=UA-123456-01\n",
        "UsageReportHost=127.0.0.1\nUsageReportTrackingId=ua-1234567-01\n",
    };
    for (const char *settings : cases) {
        SCOPED_TRACE(settings);
        TcpPeer capture(TcpPeer::Kind::HttpCapture);
        SocketPackage run(std::string(settings) + "[Socket]\nExtraYields=50\n");
        auto r = run.go({"--net-redirect", "127.0.0.1:80=127.0.0.1:" + std::to_string(capture.port())});
        ASSERT_EQ(r.status, 0) << r.output;
        // What reaches the peer, not how many connect to it: another test of the run may try a port that was free.
        EXPECT_EQ(capture.received().find("POST /collect"), std::string::npos);
        // No client id may be left behind either: in these cases the run must not create one for a
        // report that is not sent.
        EXPECT_FALSE(fs::exists(run.local + "/uident.free"));
    }
}

TEST(UsageReportRun, AnUnknownHostMakesNoConnection) {
    TcpPeer capture(TcpPeer::Kind::HttpCapture);
    SocketPackage run("UsageReportHost=nowhere.test\nUsageReportTrackingId=UA-1234567-01\n[Socket]\nExtraYields=50\n");
    // The redirect would lead to the peer if the name were resolved, so an empty capture shows
    // that the report stopped at the lookup.
    auto r = run.go({"--net-redirect", "nowhere.test:80=127.0.0.1:" + std::to_string(capture.port())});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(capture.received().find("POST /collect"), std::string::npos);
    // The application still had all its sockets: its own steps worked.
    EXPECT_NE(readText(run.local + "/socket.txt").find("server bind=0 listen=0 accepts=1"), std::string::npos);
}

} // namespace
