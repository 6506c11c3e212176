// The usage report's parts: the identity reader, the client id, the hash, the checks of its settings and the
// request builder (encoding, size limit); then the report itself in the process against a capture peer, with a
// send that would block and error slots it must leave as it found them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

#include "core/config/config_store.h"
#include "net/usage_report.h"
#include "support/loopback_peers.h"
#include "support/socket_fixture.h"

namespace {

using namespace socket_test;

// Each field is cut to 47 characters, and an empty field keeps its default just as a missing one
// does: "a;;c" yields "a", "Test", "c". What follows a third separator is dropped, so "a;b;c;d;e"
// stops at "c".
TEST(UsageReportIdentity, FieldsAreCutAndMissingOnesKeepTheirDefaults) {
    const std::string sixty(60, 'x');
    const struct {
        std::string data;
        std::string f1, f2, f3;
    } cases[] = {
        {"abc;DEF;ghi", "abc", "DEF", "ghi"},
        {"", "1", "Test", "Test"},
        {"only", "only", "Test", "Test"},
        {"a;;c", "a", "Test", "c"},
        {sixty + ";b;c", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", "b", "c"},
        {"a;b;c;d;e", "a", "b", "c"},
        {std::string("a\0b;c;d", 7), std::string("a\0b", 3), "c", "d"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.data);
        // The length is passed along with the pointer because one case holds a NUL inside its
        // first field; the reader must go by the size and not stop at the first zero byte.
        UsageReportIdentity id = usageReportParseIdentity(c.data.data(), c.data.size());
        EXPECT_EQ(id.field1, c.f1);
        EXPECT_EQ(id.field2, c.f2);
        EXPECT_EQ(id.field3, c.f3);
    }
    // With no separator at all the cut is the same: 60 characters in, 47 kept.
    EXPECT_EQ(usageReportParseIdentity(sixty.data(), sixty.size()).field1.size(), 47u);
}

TEST(UsageReportClientId, TheSameCounterGivesTheSameWellFormedId) {
    // The text form is 36 characters, in groups of 8, 4, 4, 4 and 12 with dashes at 8, 13, 18 and
    // 23; the 37th byte is for the ending NUL.
    char a[37], b[37], c[37];
    usageReportMakeClientId(123456, a);
    usageReportMakeClientId(123456, b);
    usageReportMakeClientId(123457, c);
    EXPECT_STREQ(a, b);
    EXPECT_STRNE(a, c);
    EXPECT_EQ(std::strlen(a), 36u);
    for (int dash : {8, 13, 18, 23})
        EXPECT_EQ(a[dash], '-');
    EXPECT_TRUE(usageReportIsClientId(a));
    // The generator written out once more: the first digit of counter 0.
    uint32_t x = 0u * 1103515245u + 12345u;
    // For counter 0 the generator's first value is 12345; shifted right by 10 it is 12, so the id
    // must start with "C". This pins the generator itself, which the comparisons above would not
    // notice changing.
    usageReportMakeClientId(0, c);
    EXPECT_EQ(c[0], "0123456789ABCDEF"[(x >> 10) & 15]);
    // In order: empty, a first group one digit short, small letters, one digit too few at the end,
    // and one too many.
    const char *bad[] = {"", "0123456-89AB-CDEF-0123-456789ABCDEF", "01234567-89ab-CDEF-0123-456789ABCDEF",
                         "01234567-89AB-CDEF-0123-456789ABCDE", "01234567-89AB-CDEF-0123-456789ABCDEF0"};
    for (const char *text : bad)
        EXPECT_FALSE(usageReportIsClientId(text)) << text;
}

// The hash starts at 5381 and for each character multiplies by 33 and adds the character, so "a"
// gives 177573 + 97 = 177670. Capitals are turned into small letters first, which makes "DEF" and
// "def" equal.
TEST(UsageReportHash, FoldsCapitals) {
    EXPECT_EQ(usageReportHash(""), 5381u);
    EXPECT_EQ(usageReportHash("DEF"), usageReportHash("def"));
    EXPECT_EQ(usageReportHash("a"), 5381u * 33u + 'a');
}

// A host may hold letters, digits, dots and hyphens; a space, slash, underscore, CR or LF refuses
// it. That matters because the host goes into the request's Host header as it is, where a line
// break would begin another header. A tracking id is narrower: capital "UA", seven digits and two
// digits, joined by hyphens, so each id accepted here also passes as a host.
TEST(UsageReportSettings, HostAndTrackingIdForms) {
    const struct {
        const char *text;
        bool host, id;
    } cases[] = {
        {"127.0.0.1", true, false},
        {"collect.example-1.org", true, false},
        {"", false, false},
        {"a b", false, false},
        {"a/b", false, false},
        {"a\r\nX: y", false, false},
        {"UA-1234567-01", true, true},
        {"UA-123456-01", true, false},
        {"ua-1234567-01", true, false},
        {"UA-1234567-012", true, false},
        {"UA_1234567-01", false, false},
        {"U1-1234567-01", true, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(usageReportValidHost(c.text), c.host) << c.text;
        EXPECT_EQ(usageReportValidTrackingId(c.text), c.id) << c.text;
    }
    // The length has a bound too: 128 otherwise valid characters are refused.
    EXPECT_FALSE(usageReportValidHost(std::string(128, 'a').c_str()));
}

// Returns what follows the blank line that ends the headers; the 4 skips CR LF CR LF. The request
// must contain that blank line.
std::string bodyOf(const std::string &request) { return request.substr(request.find("\r\n\r\n") + 4); }

// The values are chosen to upset the form encoding: "&" and "=" in the cid must become %26 and
// %3D, and the line break in cd1 %0D%0A. The 60 characters of cd4 are cut to 47 wherever they
// appear, and cd2 and cd3 are written as small hexadecimal digits without a prefix.
TEST(UsageReportRequest, EveryValueIsEncodedAndTheLengthMatches) {
    UsageReportValues v;
    v.host = "collect.test";
    v.trackingId = "UA-1234567-01";
    v.cid = "a&b=c";
    v.uid = "01234567-89AB-CDEF-0123-456789ABCDEF";
    v.cd1 = "OS 1.0\r\nX";
    v.cd4 = std::string(60, 'd');
    v.ul = "en-GB";
    v.cd2 = 0xabc;
    v.cd3 = 0x12;
    v.width = 800;
    v.height = 480;
    std::string request;
    ASSERT_TRUE(usageReportBuildRequest(v, &request));
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // check.
    EXPECT_EQ(request.rfind("POST /collect HTTP/1.1\r\nHost: collect.test\r\n"
                            "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: ",
                            0),
              0u);
    const std::string body = bodyOf(request);
    // The stated length includes the CR LF that closes the body, since bodyOf keeps it.
    EXPECT_NE(request.find("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n"), std::string::npos);
    const std::string d47(47, 'd');
    const std::string expected = "v=1&tid=UA-1234567-01&cid=a%26b%3Dc&uid=01234567-89AB-CDEF-0123-456789ABCDEF"
                                 "&ua=VornelleLoader%2F7.4.2%20%5B409586%5D%20%28OS%201.0%0D%0AX%3B%20" +
                                 d47 +
                                 "%29&an=VornelleLoader&av=7.4.2%20%5B409586%5D&t=event&ec=Loader&ea=Start"
                                 "&sr=800x480&ul=en-GB&el=OS%201.0%0D%0AX%3Babc%3B12%3B" +
                                 d47 + "&cd1=OS%201.0%0D%0AX&cd2=abc&cd3=12&cd4=" + d47 + "\r\n";
    EXPECT_EQ(body, expected);
    // Only the body's own end has CR LF; no value adds a parameter.
    EXPECT_EQ(body.find('\r'), body.size() - 2);
}

// Each "&" grows to "%26", so 1300 of them take 3900 bytes and break the limit, while 100 take 300
// and fit. The limit therefore applies to the encoded size, and a refused build leaves the
// caller's string as it was.
TEST(UsageReportRequest, ALargerRequestIsNotBuilt) {
    UsageReportValues v;
    v.host = "h";
    v.trackingId = "UA-1234567-01";
    std::string request = "untouched";
    v.cid = std::string(1300, '&'); // three bytes each once encoded
    EXPECT_FALSE(usageReportBuildRequest(v, &request));
    EXPECT_EQ(request, "untouched");
    v.cid = std::string(100, '&');
    ASSERT_TRUE(usageReportBuildRequest(v, &request));
    EXPECT_LE(request.size(), kUsageReportMaxRequest);
}

// ---- the report in the process

class UsageReport : public SocketFixture {
protected:
    // The redirect sends connections for port 80 of the configured host to the port the capture
    // peer really listens on. The peer is a member, already constructed when this runs, so its
    // port is known.
    void configure() override {
        usageReportResetForTest();
        configSetValue("QOR", "UsageReportHost", "127.0.0.1", true);
        configSetValue("QOR", "UsageReportTrackingId", "UA-1234567-01", true);
        net::hostAddRedirect({"127.0.0.1", 80, "127.0.0.1", capture_.port()});
    }
    // The report's state belongs to the process and not to the fixture, so it is reset here as
    // well as in configure; a later test must not find a report already made.
    void TearDown() override {
        usageReportResetForTest();
        SocketFixture::TearDown();
    }
    testsupport::TcpPeer capture_{testsupport::TcpPeer::Kind::HttpCapture};
};

std::atomic<int> gSendCalls{0};
// Would block twice, then sends nothing once, then sends at most 100 bytes at a time.
int32_t stingySend(qorSocket handle, const void *bytes, int32_t length, int32_t flags) {
    // Calls count from 0: calls 0 and 1 would block, call 2 sends nothing, and data moves from
    // call 3 on. The test must set the counter to 0 before it installs this function.
    int call = gSendCalls++;
    if (call < 2) {
        // This overwrites the very error slot the test has filled, so the report has to put the
        // old content back after a failed send.
        errorRecord(kDeviceSocket, QOR_SOCKET_ERR_WOULD_BLOCK, 0);
        return -1;
    }
    if (call == 2)
        return 0;
    return qorSocketSend(handle, bytes, length < 100 ? length : 100, flags);
}

TEST_F(UsageReport, OneRequestPerProcessThroughAStingySendWithTheErrorSlotsKept) {
    gSendCalls = 0;
    usageReportSetSend(stingySend);
    // A recognisable code and severity to look for later: once after the start returns and again
    // after the blocked sends.
    errorRecord(kDeviceSocket, 1234, 2);
    call([] {
        analyticsStart();
        return 0;
    });
    EXPECT_EQ(usageReportState(), 1);
    EXPECT_EQ(errorPeek(kDeviceSocket).code, 1234);
    EXPECT_EQ(errorPeek(kDeviceSocket).severity, 2);
    // The start only brings the state to 1; the main thread's yields carry it to 2, and the socket
    // must be closed by then too.
    ASSERT_TRUE(yieldUntil([] { return usageReportState() == 2 && socketOpenCount() == 0; }));
    ASSERT_TRUE(capture_.waitReceived(300));
    // The first three calls carry no data, so more than five calls means that at least three
    // carried a part of the request.
    EXPECT_GT(gSendCalls.load(), 5);
    const std::string request = capture_.received();
    const std::string body = bodyOf(request);
    EXPECT_NE(request.find("Content-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);
    EXPECT_EQ(body.rfind("v=1&tid=UA-1234567-01&cid=1&", 0), 0u) << body;
    EXPECT_EQ(errorPeek(kDeviceSocket).code, 1234);
    // Another start (a queued binary) sends nothing more.
    call([] {
        analyticsStart();
        return 0;
    });
    // Gives a second request time to arrive before its absence is checked.
    for (int i = 0; i < 20; ++i)
        yield(10);
    const std::string all = capture_.received();
    // The first and the last occurrence are at the same place, so there is just one request.
    EXPECT_EQ(all.find("POST /collect"), all.rfind("POST /collect"));
    EXPECT_EQ(socketOpenCount(), 0);
}

} // namespace
