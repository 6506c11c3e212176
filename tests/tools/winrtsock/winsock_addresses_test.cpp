// Address conversions against the C library's: inet_aton (the classic forms), inet_addr, inet_pton for IPv4
// and IPv6, inet_ntoa, byte order, and null texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/glibc_inet.h"
#include "winsock_test_util.h"

namespace {

namespace ws = winrtsock;

// The rows carry no expected result, because the reference parser decides. Many sit on both sides
// of a limit: in 1.16777215 the last part just fills the remaining 24 bits, and 1.16777216 is one
// too large; 1.2.65535 and 1.2.65536 do the same for 16 bits.
const char *const kAtonTexts[] = {
    "127.1",
    "0x7f.1",
    "0377.0.0.1",
    "256.1.1.1",
    "1.2.3.4x",
    "1.2.3.4 ",
    "1.2.3.4 junk",
    "1.2.3.4\t",
    "127.0.0.1",
    "0",
    "4294967295",
    "4294967296",
    "0xffffffff",
    "0x100000000",
    "1.16777215",
    "1.16777216",
    "1.2.65535",
    "1.2.65536",
    "1.2.3.255",
    "1.2.3.256",
    "08",
    "0x",
    "0xg",
    "1..2",
    "1.2.3.4.5",
    ".1",
    "1.",
    "",
    " 1.2.3.4",
    "+1",
    "-1",
    "0X1F.0",
    "00000000000000000001",
    "1.2.3.04",
    "999999999999999999999",
    "255.255.255.255",
    "1.0x",
    "0.0.0.0",
    "\x80",
    "1.2.3\n",
};

TEST(InetAton, AgreesWithTheClassicParser) {
    for (const char *text : kAtonTexts) {
        std::uint32_t expected = 0;
        const bool ok = testsupport::glibcInetAton(text, &expected);
        ws::in_addr got{};
        EXPECT_EQ(ws::inet_aton(text, &got) == 1, ok) << '"' << text << '"';
        if (ok) {
            EXPECT_EQ(got.s_addr, expected) << '"' << text << '"';
            EXPECT_EQ(ws::inet_addr(text), expected) << '"' << text << '"';
        } else {
            EXPECT_EQ(ws::inet_addr(text), ws::INADDR_NONE) << '"' << text << '"';
        }
    }
}

struct AtonCase {
    const char *text;
    const char *dotted; // null: refused
};

// The expected texts are written out here, so this test does not lean on the reference parser. In
// 127.1 the last part fills the three remaining bytes, and 0377 is octal for 255.
TEST(InetAton, TheFormsTheLibraryNames) {
    const AtonCase cases[] = {
        {"127.1", "127.0.0.1"}, {"0x7f.1", "127.0.0.1"}, {"0377.0.0.1", "255.0.0.1"},
        {"256.1.1.1", nullptr}, {"1.2.3.4x", nullptr},   {"1.2.3.4 ", "1.2.3.4"},
    };
    for (const AtonCase &c : cases) {
        ws::in_addr a{};
        const int ok = ws::inet_aton(c.text, &a);
        EXPECT_EQ(ok, c.dotted ? 1 : 0) << c.text;
        if (c.dotted) {
            EXPECT_STREQ(ws::inet_ntoa(a), c.dotted) << c.text;
        }
    }
}

// inet_pton wants four decimal parts, so short forms such as 127.1 and a trailing space, which
// inet_aton takes, belong among the refusals here.
const char *const kPton4Texts[] = {
    "127.0.0.1", "0.0.0.0", "255.255.255.255", "256.0.0.1", "01.2.3.4", "1.2.3",   "1.2.3.4.5", "1.2.3.4 ", "1..2.3",
    "127.1",     "",        "a.b.c.d",         "1.2.3.-4",  "00.1.2.3", "0.1.2.3",
};

const char *const kPton6Texts[] = {
    "::",
    "::1",
    "1::",
    "1:2:3:4:5:6:7:8",
    "1:2:3:4:5:6:7:8:9",
    "1::2::3",
    ":1::2",
    "1::2:",
    "::ffff:127.0.0.1",
    "::127.0.0.1",
    "1:2:3:4:5:6:1.2.3.4",
    "1:2:3:4:5:6:7:1.2.3.4",
    "fe80::1",
    "FE80::ABCD",
    "12345::1",
    "::g",
    "1:2:3:4:5:6:7::",
    "::1:2:3:4:5:6:7",
    "::1:2:3:4:5:6:7:8",
    "1:::2",
    "",
    ":",
    "1.2.3.4",
    "::1.2.3",
    "::01.2.3.4",
    "0:0:0:0:0:0:0:0",
    "::ffff:1.2.3.4x",
};

TEST(InetPton, AgreesWithTheCLibraryForBothFamilies) {
    for (const char *text : kPton4Texts) {
        unsigned char expected[16] = {}, got[16] = {};
        const int e = testsupport::glibcInetPton(false, text, expected);
        EXPECT_EQ(ws::inet_pton(ws::AF_INET, text, got), e) << '"' << text << '"';
        // The bytes count only after a result of 1: four of them for IPv4 here, all 16 for IPv6
        // below.
        if (e == 1) {
            EXPECT_EQ(std::memcmp(got, expected, 4), 0) << text;
        }
    }
    for (const char *text : kPton6Texts) {
        unsigned char expected[16] = {}, got[16] = {};
        const int e = testsupport::glibcInetPton(true, text, expected);
        EXPECT_EQ(ws::inet_pton(ws::AF_INET6, text, got), e) << '"' << text << '"';
        if (e == 1) {
            EXPECT_EQ(std::memcmp(got, expected, 16), 0) << text;
        }
    }
}

// An unknown family gives -1 and sets the library's own errno, unlike a bad text, which gives 0.
// The value is put back to 0 at the end so that nothing is left for later tests.
TEST(InetPton, AnotherFamilySetsTheLibrarysErrno) {
    unsigned char out[16];
    ws::socketLibSetErrno(0);
    EXPECT_EQ(ws::inet_pton(10, "::1", out), -1) << "10 is not this library's IPv6 family";
    EXPECT_EQ(ws::socketLibGetErrno(), ws::kErrnoAddressFamilyNotSupported);
    EXPECT_EQ(ws::socketLibGetErrno(), 102);
    ws::socketLibSetErrno(0);
}

// A null text is treated as one that does not parse, so inet_pton gives 0, whereas a null
// destination is a fault with -1 and WSAEFAULT.
TEST(InetConversions, NullTextsFailEachConversion) {
    ws::in_addr a{};
    unsigned char out[16];
    EXPECT_EQ(ws::inet_aton(nullptr, &a), 0);
    EXPECT_EQ(ws::inet_addr(nullptr), ws::INADDR_NONE);
    EXPECT_EQ(ws::inet_pton(ws::AF_INET, nullptr, out), 0);
    EXPECT_EQ(ws::inet_pton(ws::AF_INET6, nullptr, out), 0);
    EXPECT_EQ(ws::inet_pton(ws::AF_INET, "1.2.3.4", nullptr), -1);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEFAULT);
    EXPECT_EQ(ws::inet_aton("1.2.3.4", nullptr), 1) << "a check without an answer";
}

TEST(InetConversions, NtoaUsesTheThreadsBufferInMemoryOrder) {
    ws::in_addr a{};
    const unsigned char bytes[4] = {10, 1, 2, 255};
    // Copying the bytes in fixes their order in memory whatever the machine's own order is.
    std::memcpy(&a.s_addr, bytes, 4);
    char *text = ws::inet_ntoa(a);
    EXPECT_STREQ(text, "10.1.2.255");
    // The result is the shared buffer itself, so the next inet_ntoa on this thread overwrites the
    // text; it has to be compared or copied first.
    EXPECT_EQ(text, ws::socketLibNtoaBuffer());
    a.s_addr = 0xFFFFFFFFu;
    EXPECT_STREQ(ws::inet_ntoa(a), "255.255.255.255") << "the longest text fits the 16 characters";
}

TEST(ByteOrder, SwapsAndSwapsBack) {
    // This expected value holds on a little-endian machine, where host and network order differ.
    EXPECT_EQ(ws::htons(0x1234), 0x3412);
    EXPECT_EQ(ws::ntohs(ws::htons(0xABCD)), 0xABCD);
    EXPECT_EQ(ws::htonl(0x11223344u), 0x44332211u);
    EXPECT_EQ(ws::ntohl(ws::htonl(0xDEADBEEFu)), 0xDEADBEEFu);
    const std::uint32_t one = ws::htonl(1);
    unsigned char b[4];
    std::memcpy(b, &one, 4);
    EXPECT_EQ(b[3], 1) << "network order is big-endian";
}

} // namespace
