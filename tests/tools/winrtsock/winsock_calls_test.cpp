// The Winsock-style calls one by one: the start check, each code where the library sets it, bad input, select's
// rounds and readiness, options, names and getaddrinfo, and getsockname of an object at another address.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>

#include "platform/rt/exceptions.h"
#include "support/loopback_peers.h"
#include "tools/winrtsock/winrtsock/src/SocketExceptions.h"
#include "tools/winrtsock/winrtsock/src/SocketHandleTable.h"
#include "winsock_test_util.h"

namespace {

using namespace wstest;

// One call with its arguments already bound, so that a single loop can run calls with different
// signatures.
struct CallCase {
    const char *name;
    std::function<long()> call; // the result as a number (a pointer becomes 0 or 1)
    // It is -1 for the calls that return a number, and 0 for gethostbyname, whose failure is a
    // null pointer.
    long failure;
};

// An address for calls that are expected to fail before any traffic would go there.
const ws::sockaddr_in kLoopback9 = loopback(9);

std::vector<CallCase> startCheckedCalls() {
    // These locals are static because the lambdas run after this function has returned, when
    // ordinary locals would be gone; it also lets the lambdas use them without a capture.
    static char buffer[16];
    static ws::fd_set set{};
    static ws::timeval zero{0, 0};
    static ws::addrinfo *list = nullptr;
    static int length = kAddressLength;
    static ws::sockaddr_in out{};
    static std::uint32_t on = 1;
    return {
        {"setsocknotify", [] { return long(ws::setsocknotify(1, &Events::record, 1)); }, -1},
        {"bind", [] { return long(ws::bind(1, asAddress(kLoopback9), kAddressLength)); }, -1},
        {"listen", [] { return long(ws::listen(1, 1)); }, -1},
        {"accept", [] { return long(ws::accept(1, asAddress(out), &length) == ws::INVALID_SOCKET ? -1 : 0); }, -1},
        {"connect", [] { return long(ws::connect(1, asAddress(kLoopback9), kAddressLength)); }, -1},
        {"closesocket", [] { return long(ws::closesocket(1)); }, -1},
        {"send", [] { return long(ws::send(1, "x", 1, 0)); }, -1},
        {"recv", [] { return long(ws::recv(1, buffer, 1, 0)); }, -1},
        {"recvfrom", [] { return long(ws::recvfrom(1, buffer, 1, 0, nullptr, nullptr)); }, -1},
        {"sendto", [] { return long(ws::sendto(1, "x", 1, 0, nullptr, 0)); }, -1},
        {"select", [] { return long(ws::select(0, &set, nullptr, nullptr, &zero)); }, -1},
        {"ioctlsocket", [] { return long(ws::ioctlsocket(1, ws::FIONBIO, &on)); }, -1},
        {"getsockopt", [] { return long(ws::getsockopt(1, ws::SOL_SOCKET, ws::SO_SNDBUF, buffer, nullptr)); }, -1},
        {"getsockname", [] { return long(ws::getsockname(1, asAddress(out), &length)); }, -1},
        {"getpeername", [] { return long(ws::getpeername(1, asAddress(out), &length)); }, -1},
        {"gethostname", [] { return long(ws::gethostname(buffer, sizeof buffer)); }, -1},
        {"gethostbyname", [] { return long(ws::gethostbyname("localhost") ? 1 : 0); }, 0},
        {"getaddrinfo", [] { return long(ws::getaddrinfo("localhost", "80", nullptr, &list)); }, -1},
    };
}

// Descriptor 1 need not exist: the start check has to come before the descriptor is looked up, or
// the code would be WSAENOTSOCK. The test therefore needs the library to be stopped, which the
// first line asserts.
TEST(WinsockCalls, BeforeTheStartEveryCheckedCallFailsWithNotInitialised) {
    ASSERT_FALSE(ws::socketLibIsStarted());
    for (const CallCase &c : startCheckedCalls()) {
        // Cleared before each call, so a code left by the row before cannot pass for this row's
        // own.
        ws::WSASetLastError(0);
        EXPECT_EQ(c.call(), c.failure) << c.name;
        EXPECT_EQ(ws::WSAGetLastError(), ws::WSANOTINITIALISED) << c.name;
    }
    // The unchecked ones work without a start.
    ws::WSASetLastError(0);
    // Creating a descriptor and converting an address skip the start check, and both leave the
    // last error at 0.
    EXPECT_NE(ws::socket(ws::AF_INET, ws::SOCK_STREAM, 0), ws::INVALID_SOCKET);
    EXPECT_EQ(ws::inet_addr("1.2.3.4"), ws::htonl(0x01020304));
    EXPECT_EQ(ws::WSAGetLastError(), 0);
}

using Calls = WinsockTest;

TEST_F(Calls, ClosedAndUnknownDescriptorsAreNotSockets) {
    ws::SOCKET s = ws::socket(ws::AF_INET, ws::SOCK_STREAM, 0);
    ASSERT_EQ(ws::closesocket(s), 0);
    // Four ways to be no socket: an id that was valid a moment ago, zero, an id that was not
    // handed out, and the value socket returns on failure.
    for (ws::SOCKET bad : {s, ws::SOCKET(0), ws::SOCKET(0x7FFFFFF0), ws::INVALID_SOCKET}) {
        char buffer[4];
        ws::WSASetLastError(0);
        EXPECT_EQ(ws::recv(bad, buffer, 4, 0), -1);
        EXPECT_EQ(ws::WSAGetLastError(), ws::WSAENOTSOCK) << bad;
        ws::WSASetLastError(0);
        EXPECT_EQ(ws::send(bad, "x", 1, 0), -1);
        EXPECT_EQ(ws::WSAGetLastError(), ws::WSAENOTSOCK) << bad;
        ws::WSASetLastError(0);
        EXPECT_EQ(ws::closesocket(bad), -1);
        EXPECT_EQ(ws::WSAGetLastError(), ws::WSAENOTSOCK) << bad;
        const int size = 4096;
        EXPECT_EQ(ws::setsockopt(bad, ws::SOL_SOCKET, ws::SO_SNDBUF, reinterpret_cast<const char *>(&size), 4), -1);
        EXPECT_EQ(ws::WSAGetLastError(), ws::WSAENOTSOCK) << bad;
    }
}

TEST_F(Calls, SocketMakesOnlyInternetStreamsAndDatagrams) {
    EXPECT_EQ(ws::socket(ws::AF_INET6, ws::SOCK_STREAM, 0), ws::INVALID_SOCKET);
    EXPECT_EQ(ws::socket(ws::AF_INET, 3, 0), ws::INVALID_SOCKET);
    // The protocol argument does not decide anything here: 99 still gives a datagram descriptor,
    // as the kind recorded in the table shows.
    ws::SOCKET s = ws::socket(ws::AF_INET, ws::SOCK_DGRAM, 99);
    ASSERT_NE(s, ws::INVALID_SOCKET);
    adopt(s);
    EXPECT_EQ(ws::handleTableFind(s)->GetType(), ws::kDatagramKind);
}

// Both a stream and a datagram descriptor are open, so each row gets past the descriptor check and
// its failure comes from the arguments.
TEST_F(Calls, BadInputIsAFaultAndNothingCrashes) {
    ws::SOCKET s = open(ws::SOCK_STREAM);
    ws::SOCKET d = open(ws::SOCK_DGRAM);
    char buffer[8];
    ws::sockaddr_in a{};
    // One byte less than the address record, the smallest shortage that must be refused.
    int shortLength = kAddressLength - 1;
    int length = kAddressLength;
    // The lambdas refer to the locals above, so the table may only be used inside this test.
    const std::vector<std::pair<const char *, std::function<int()>>> cases = {
        {"send negative", [&] { return ws::send(s, buffer, -1, 0); }},
        {"send null", [&] { return ws::send(s, nullptr, 3, 0); }},
        {"recv negative", [&] { return ws::recv(s, buffer, -5, 0); }},
        {"recv null", [&] { return ws::recv(s, nullptr, 3, 0); }},
        {"recvfrom null", [&] { return ws::recvfrom(d, nullptr, 3, 0, nullptr, nullptr); }},
        {"recvfrom short", [&] { return ws::recvfrom(d, buffer, 8, 0, asAddress(a), &shortLength); }},
        {"recvfrom no length", [&] { return ws::recvfrom(d, buffer, 8, 0, asAddress(a), nullptr); }},
        {"sendto negative", [&] { return ws::sendto(d, buffer, -1, 0, nullptr, 0); }},
        {"sendto short", [&] { return ws::sendto(d, buffer, 1, 0, asAddress(a), 15); }},
        {"bind null", [&] { return ws::bind(s, nullptr, kAddressLength); }},
        {"connect null", [&] { return ws::connect(s, nullptr, kAddressLength); }},
        {"getsockname null", [&] { return ws::getsockname(s, nullptr, &length); }},
        {"getsockname short", [&] { return ws::getsockname(s, asAddress(a), &shortLength); }},
        {"getpeername short", [&] { return ws::getpeername(s, asAddress(a), &shortLength); }},
        {"getsockopt null", [&] { return ws::getsockopt(s, ws::SOL_SOCKET, ws::SO_SNDBUF, nullptr, nullptr); }},
        {"ioctlsocket null", [&] { return ws::ioctlsocket(s, ws::FIONBIO, nullptr); }},
        {"setsockopt short", [&] { return ws::setsockopt(s, ws::SOL_SOCKET, ws::SO_SNDBUF, buffer, 2); }},
        {"gethostname null", [&] { return ws::gethostname(nullptr, 10); }},
        {"gethostname negative", [&] { return ws::gethostname(buffer, -1); }},
        {"accept null", [&] { return ws::accept(s, nullptr, &length) == ws::INVALID_SOCKET ? -1 : 0; }},
    };
    for (const auto &[name, call] : cases) {
        ws::WSASetLastError(0);
        EXPECT_EQ(call(), -1) << name;
        EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEFAULT) << name;
    }
    ws::WSASetLastError(0);
    // gethostbyname reports by a null pointer and getaddrinfo by returning the code itself, so
    // neither fits the table of calls that give -1.
    EXPECT_EQ(ws::gethostbyname(nullptr), nullptr);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEFAULT);
    EXPECT_EQ(ws::getaddrinfo("localhost", nullptr, nullptr, nullptr), ws::WSAEFAULT);
    EXPECT_EQ(ws::hostLookup(nullptr, 4, ws::AF_INET, false), nullptr);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEFAULT);
    EXPECT_EQ(ws::hostLookup("abc", 3, ws::AF_INET, false), nullptr) << "an address is 4 bytes";
    // A negative size can be read but is out of range, which gives WSAEINVAL and not the WSAEFAULT
    // of an option that is too short.
    const int negative = -4;
    EXPECT_EQ(ws::setsockopt(s, ws::SOL_SOCKET, ws::SO_SNDBUF, reinterpret_cast<const char *>(&negative), 4), -1);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEINVAL);
    EXPECT_EQ(ws::setsockopt(s, ws::SOL_SOCKET, ws::SO_SNDBUF, nullptr, 4), -1);
    EXPECT_EQ(ws::__WSAFDIsSet(s, nullptr), 0);
}

TEST_F(Calls, OptionsAndCommandsTheLibraryHas) {
    ws::SOCKET s = open(ws::SOCK_STREAM, false);
    const int size = 65536;
    ASSERT_EQ(ws::setsockopt(s, ws::SOL_SOCKET, ws::SO_SNDBUF, reinterpret_cast<const char *>(&size), 4), 0);
    int got = 0;
    ASSERT_EQ(ws::getsockopt(s, ws::SOL_SOCKET, ws::SO_SNDBUF, reinterpret_cast<char *>(&got), nullptr), 0);
    EXPECT_EQ(got, 65536);
    ASSERT_EQ(ws::getsockopt(s, ws::SOL_SOCKET, ws::SO_RCVBUF, reinterpret_cast<char *>(&got), nullptr), 0);
    // This is the receive size before anything has set it; the send size set above has not changed
    // it.
    EXPECT_EQ(got, 102400);
    // An arbitrary mark: if it is still there after the call, a successful SO_RCVBUF did not touch
    // the last error.
    ws::WSASetLastError(77);
    ASSERT_EQ(ws::setsockopt(s, ws::SOL_SOCKET, ws::SO_RCVBUF, reinterpret_cast<const char *>(&size), 4), 0);
    EXPECT_EQ(ws::WSAGetLastError(), 77) << "SO_RCVBUF leaves the last error";
    ASSERT_EQ(ws::getsockopt(s, ws::SOL_SOCKET, ws::SO_RCVBUF, reinterpret_cast<char *>(&got), nullptr), 0);
    EXPECT_EQ(got, 65536);
    EXPECT_EQ(ws::setsockopt(s, ws::SOL_SOCKET, ws::SO_REUSEADDR, reinterpret_cast<const char *>(&size), 4), 0);
    ws::WSASetLastError(0);
    // An option the library does not know is treated differently by the two calls: setsockopt sets
    // kWsaUnsupported, while getsockopt just below fails and leaves the last error alone.
    EXPECT_EQ(ws::setsockopt(s, ws::SOL_SOCKET, 0x0080, reinterpret_cast<const char *>(&size), 4), -1);
    EXPECT_EQ(ws::WSAGetLastError(), ws::kWsaUnsupported);
    ws::WSASetLastError(0);
    EXPECT_EQ(ws::getsockopt(s, 6, ws::SO_SNDBUF, reinterpret_cast<char *>(&got), nullptr), -1);
    EXPECT_EQ(ws::getsockopt(s, ws::SOL_SOCKET, 0x0080, reinterpret_cast<char *>(&got), nullptr), -1);
    EXPECT_EQ(ws::WSAGetLastError(), 0) << "other levels and names leave no code";

    // 256 has a low byte of zero, so this passes only if the whole 32-bit value is tested and not
    // just its first byte.
    std::uint32_t flag = 256;
    ASSERT_EQ(ws::ioctlsocket(s, ws::FIONBIO, &flag), 0);
    EXPECT_TRUE(ws::handleTableFind(s)->IsNonBlocking());
    flag = 0;
    ASSERT_EQ(ws::ioctlsocket(s, ws::FIONBIO, &flag), 0);
    EXPECT_FALSE(ws::handleTableFind(s)->IsNonBlocking());
    EXPECT_EQ(ws::ioctlsocket(s, 0x4004667F, &flag), -1);
    EXPECT_EQ(ws::WSAGetLastError(), ws::kWsaUnsupported);
}

// Select edits the sets in place: an entry that is not ready becomes 0 and keeps its position,
// fd_count stays, and the result is the number of ready entries over both sets.
TEST_F(Calls, SelectZeroesWhatIsNotReadyAndCountsWhatIs) {
    testsupport::TcpPeer peer(testsupport::TcpPeer::Kind::Echo);
    ws::SOCKET ready = connected(peer.port());
    ASSERT_EQ(ws::send(ready, "x", 1, 0), 1);
    // Waiting for the echo settles the readiness first, since the select below has a zero limit
    // and looks only once.
    ASSERT_TRUE(waitUntil([&] { return readable(ready); }));
    ws::SOCKET fresh = open(ws::SOCK_STREAM);
    ws::handleTableFind(fresh)->GetSocket(); // an object that has connected to nothing
    ws::SOCKET noObject = open(ws::SOCK_STREAM);
    ws::SOCKET datagram = open(ws::SOCK_DGRAM);
    ws::fd_set read{}, write{};
    read.fd_count = 5;
    read.fd_array[0] = fresh;
    read.fd_array[1] = ready;
    read.fd_array[2] = noObject;
    read.fd_array[3] = 0x7FFFFFF0; // unknown
    read.fd_array[4] = ready;      // repeated
    write.fd_count = 3;
    write.fd_array[0] = datagram; // no object yet: a datagram descriptor is writable
    write.fd_array[1] = fresh;
    write.fd_array[2] = ready;
    ws::timeval zero{0, 0};
    // Two come from the read set, where the repeated descriptor counts twice, and two from the
    // write set, the datagram descriptor and the connected stream.
    EXPECT_EQ(ws::select(0, &read, &write, nullptr, &zero), 4);
    EXPECT_EQ(read.fd_count, 5u) << "counts are left as given";
    EXPECT_EQ(read.fd_array[0], 0u) << "a fresh socket beside a ready one is not ready";
    EXPECT_EQ(read.fd_array[1], ready);
    EXPECT_EQ(read.fd_array[2], 0u);
    EXPECT_EQ(read.fd_array[3], 0u);
    EXPECT_EQ(read.fd_array[4], ready);
    // __WSAFDIsSet searches the edited arrays, so it finds a descriptor only where select left it
    // in place.
    EXPECT_EQ(ws::__WSAFDIsSet(fresh, &read), 0);
    EXPECT_EQ(ws::__WSAFDIsSet(ready, &read), 1);
    EXPECT_EQ(ws::__WSAFDIsSet(datagram, &write), 1);
    EXPECT_EQ(ws::__WSAFDIsSet(fresh, &write), 0);
    EXPECT_EQ(ws::__WSAFDIsSet(ready, &write), 1);
}

// The count claims 1000 entries although the array holds kFdSetSize, so select has to stop at the
// array's end and not trust the count.
TEST_F(Calls, SelectCountsBeyondTheSetAreCut) {
    testsupport::TcpPeer peer(testsupport::TcpPeer::Kind::Echo);
    ws::SOCKET ready = connected(peer.port());
    ws::fd_set write{};
    write.fd_count = 1000;
    // Unknown descriptors fill the set, so the single ready one can be the only entry counted.
    for (int i = 0; i < ws::kFdSetSize; ++i)
        write.fd_array[i] = 0x7FFFFF00u + static_cast<ws::SOCKET>(i);
    // The last slot is used because a cut that came one entry too early would miss it.
    write.fd_array[ws::kFdSetSize - 1] = ready;
    ws::timeval zero{0, 0};
    EXPECT_EQ(ws::select(0, nullptr, &write, nullptr, &zero), 1);
    EXPECT_EQ(ws::__WSAFDIsSet(ready, &write), 1) << "the 64th entry is read";
    EXPECT_EQ(write.fd_count, 1000u);
}

std::atomic<int> gSleeps{0};
std::atomic<int> gSleptMs{0};
// Takes the place of the real sleep and returns at once, so the test checks how long select would
// wait without waiting.
void countSleep(int ms) {
    ++gSleeps;
    gSleptMs += ms;
}

// The descriptor has an object but no connection, so it does not become readable and each select
// runs to its limit.
TEST_F(Calls, SelectWaitsInRoundsOfSixteenMilliseconds) {
    ws::SOCKET s = open(ws::SOCK_STREAM);
    ws::handleTableFind(s)->GetSocket();
    // The limit is divided into rounds of 16 ms, rounded up: 100 ms needs 7 sleeps (112 ms in all)
    // and 1 s needs 63 (1008 ms). A limit below one round sleeps just that long, 10 ms here, and a
    // zero limit does not sleep.
    struct RoundCase {
        ws::timeval limit;
        int sleeps;
        int ms;
    } cases[] = {
        {{0, 0}, 0, 0}, {{0, 100000}, 7, 112}, {{0, 16000}, 1, 16}, {{0, 10000}, 1, 10}, {{1, 0}, 63, 1008},
    };
    // The function in use before is kept, so that it can be put back for the tests that follow.
    ws::SocketSleepFunction before = ws::socketLibSetSleepFunction(&countSleep);
    for (const RoundCase &c : cases) {
        gSleeps = 0;
        gSleptMs = 0;
        ws::fd_set read{};
        read.fd_count = 1;
        read.fd_array[0] = s;
        EXPECT_EQ(ws::select(0, &read, nullptr, nullptr, &c.limit), 0);
        EXPECT_EQ(gSleeps.load(), c.sleeps) << c.limit.tv_sec << "s " << c.limit.tv_usec << "us";
        EXPECT_EQ(gSleptMs.load(), c.ms);
        EXPECT_EQ(read.fd_array[0], 0u);
    }
    // Putting the old function back returns the one it replaces, which also shows that countSleep
    // was in place for all rows.
    EXPECT_EQ(ws::socketLibSetSleepFunction(before), &countSleep);
}

TEST_F(Calls, GetsocknameUsesTheObjectsOwnAddress) {
    class AtAnotherAddress : public ws::IRWSocket {
    public:
        bool IsNonBlocking() override { return true; }
        void SetNonBlocking(bool) override {}
        int GetType() override { return 0; }
        void Close() override {}
        void SetReceiveTimeout(int) override {}
        void SetSendTimeout(int) override {}
        void SetSendBufferSize(int) override {}
        void SetReceiveBufferSize(int) override {}
        bool GetFlag() override { return false; }
        // Reported as connected, so that the calls have a connection whose addresses they can
        // give.
        ws::InternalSocketConnectionStatus GetStatus() override { return ws::Connected; }
        void Connect(std::u16string_view, int) override {}
        void Bind(std::u16string_view, int) override {}
        int Send(const char *, int) override { return -1; }
        int Recv(char *, int) override { return 0; }
        int BytesAvailable() override { return 0; }
        int GetRemotePort() override { return 5000; }
        std::u16string GetRemoteAddress() override { return u"10.9.8.7"; }
        int GetLocalPort() override { return 4321; }
        std::u16string GetLocalAddress() override { return u"10.1.2.3"; }
    };
    auto handle = ws::handleTableCreate(ws::kStreamKind);
    adopt(handle->GetId());
    // Puts the test's object into the descriptor in place of one the library would make for
    // itself.
    handle->AdoptObject(std::make_shared<AtAnotherAddress>());
    ws::sockaddr_in name{};
    int length = kAddressLength;
    ASSERT_EQ(ws::getsockname(handle->GetId(), asAddress(name), &length), 0);
    EXPECT_EQ(dotted(name), "10.1.2.3");
    // The object gives its port as a plain number and the record holds it in network order, so
    // ntohs has to bring back 4321.
    EXPECT_EQ(ws::ntohs(name.sin_port), 4321);
    EXPECT_EQ(name.sin_family, ws::AF_INET);
    ASSERT_EQ(ws::getpeername(handle->GetId(), asAddress(name), &length), 0);
    EXPECT_EQ(dotted(name), "10.9.8.7");
    EXPECT_EQ(ws::ntohs(name.sin_port), 5000);
}

// A connected stream object whose ports and addresses cannot be read: each read fails in the platform.
class UnreadableProperties : public ws::IRWSocket {
public:
    bool IsNonBlocking() override { return true; }
    void SetNonBlocking(bool) override {}
    int GetType() override { return 0; }
    void Close() override {}
    void SetReceiveTimeout(int) override {}
    void SetSendTimeout(int) override {}
    void SetSendBufferSize(int) override {}
    void SetReceiveBufferSize(int) override {}
    bool GetFlag() override { return false; }
    ws::InternalSocketConnectionStatus GetStatus() override { return ws::Connected; }
    void Connect(std::u16string_view, int) override {}
    void Bind(std::u16string_view, int) override {}
    int Send(const char *, int length) override { return length; }
    // Fills all the space it is offered, so receiving data succeeds and a failing recvfrom can
    // only come from reading the sender's address.
    int Recv(char *buffer, int length) override {
        std::memset(buffer, 'x', static_cast<std::size_t>(length));
        return length;
    }
    // One byte available is enough for select to call the descriptor readable, which the end of
    // the test below relies on.
    int BytesAvailable() override { return 1; }
    int GetRemotePort() override { throw rt::PlatformException(E_FAIL); }
    std::u16string GetRemoteAddress() override { throw rt::PlatformException(E_FAIL); }
    int GetLocalPort() override { throw rt::PlatformException(E_FAIL); }
    std::u16string GetLocalAddress() override { throw rt::PlatformException(E_FAIL); }
};

// The exceptions thrown by the object must not leave the library: each call that needs a property
// has to catch them and answer with -1 and WSAEINVAL.
TEST_F(Calls, APlatformFailureReadingAPropertyIsInvalid) {
    auto handle = ws::handleTableCreate(ws::kStreamKind);
    adopt(handle->GetId());
    handle->AdoptObject(std::make_shared<UnreadableProperties>());
    const ws::SOCKET s = handle->GetId();
    const struct {
        const char *call;
        std::function<int()> run;
    } cases[] = {
        {"getsockname",
         [s] {
             ws::sockaddr_in name{};
             int length = kAddressLength;
             return ws::getsockname(s, asAddress(name), &length);
         }},
        {"getpeername",
         [s] {
             ws::sockaddr_in name{};
             int length = kAddressLength;
             return ws::getpeername(s, asAddress(name), &length);
         }},
        {"recvfrom with an address",
         [s] {
             char buffer[4];
             ws::sockaddr_in from{};
             int length = kAddressLength;
             return ws::recvfrom(s, buffer, sizeof buffer, 0, asAddress(from), &length);
         }},
    };
    // Each row has its own buffers and captures just the descriptor, so the rows do not affect one
    // another.
    for (const auto &c : cases) {
        ws::WSASetLastError(0);
        EXPECT_EQ(c.run(), -1) << c.call;
        EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEINVAL) << c.call;
    }
    // Calls that read no property still work on the object.
    EXPECT_EQ(ws::send(s, "abc", 3, 0), 3);
    EXPECT_TRUE(readable(s));
}

// A datagram object whose bind fails with a given reason.
class FailingBind : public ws::IRWSocket {
public:
    // When foreign is set, the reason is ignored and Bind throws an exception of another type.
    explicit FailingBind(int reason, bool foreign = false) : reason_(reason), foreign_(foreign) {}
    bool IsNonBlocking() override { return true; }
    void SetNonBlocking(bool) override {}
    int GetType() override { return 1; }
    void Close() override {}
    void SetReceiveTimeout(int) override {}
    void SetSendTimeout(int) override {}
    void SetSendBufferSize(int) override {}
    void SetReceiveBufferSize(int) override {}
    bool GetFlag() override { return false; }
    ws::InternalSocketConnectionStatus GetStatus() override { return ws::Disconnected; }
    void Connect(std::u16string_view, int) override {}
    // Bind has no path that succeeds: it throws either an unrelated runtime_error or the library's
    // own bind exception carrying the reason.
    void Bind(std::u16string_view, int) override {
        if (foreign_)
            throw std::runtime_error("not a bind failure");
        throw ws::SocketBindException(reason_);
    }
    int Send(const char *, int) override { return -1; }
    int Recv(char *, int) override { return 0; }
    int BytesAvailable() override { return 0; }
    int GetRemotePort() override { return 0; }
    std::u16string GetRemoteAddress() override { return {}; }
    int GetLocalPort() override { return 0; }
    std::u16string GetLocalAddress() override { return {}; }

private:
    const int reason_;
    const bool foreign_;
};

// Reasons 1 and 2 have codes of their own. Reason 0 and an exception of a foreign type both end as
// WSAEINVAL, so no exception reaches the caller.
TEST_F(Calls, BindFailuresGiveTheirCodes) {
    const struct {
        int reason;
        bool foreign;
        int code;
    } cases[] = {
        {0, false, ws::WSAEINVAL},
        {1, false, ws::WSAEADDRNOTAVAIL},
        {2, false, ws::WSAEADDRINUSE},
        {0, true, ws::WSAEINVAL},
    };
    for (const auto &c : cases) {
        // A new descriptor for each row, so a bind is not affected by the one that failed before
        // it.
        auto handle = ws::handleTableCreate(ws::kDatagramKind);
        adopt(handle->GetId());
        handle->AdoptObject(std::make_shared<FailingBind>(c.reason, c.foreign));
        ws::sockaddr_in to = loopback(4000);
        ws::WSASetLastError(0);
        EXPECT_EQ(ws::bind(handle->GetId(), asAddress(to), kAddressLength), -1);
        EXPECT_EQ(ws::WSAGetLastError(), c.code) << c.reason << " " << c.foreign;
    }
}

// One row per code the library sets, each brought about by a situation its row names: the call fails (-1, or
// null for a name) and leaves that code. Codes of the start (10091, 10093) have tests of their own.
TEST_F(Calls, EachCodeComesFromItsSituation) {
    // Both peers are declared before the table because its rows refer to them and open connections
    // to them while the loop runs.
    testsupport::TcpPeer echo(testsupport::TcpPeer::Kind::Echo);
    testsupport::TcpPeer delayed(testsupport::TcpPeer::Kind::Echo);
    // The delay of a minute keeps a connection to this peer pending for far longer than the row
    // that needs it takes.
    net::hostSetFault("127.0.0.1", delayed.port(), {std::chrono::milliseconds(60000), false, -1});
    net::HostTable table;
    // The table has this one name, so absent.test is missing whatever the machine's own resolver
    // would say.
    table.entries.push_back({"present.test", {"127.0.0.1"}, std::chrono::milliseconds(0)});
    net::hostSetHostTable(table);
    // A listening descriptor on a port nothing else holds.
    auto listening = [this] {
        ws::SOCKET s = open(ws::SOCK_STREAM);
        ws::sockaddr_in at = loopback(testsupport::refusedTcpPort());
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be
        // used in a lambda that returns a descriptor.
        EXPECT_EQ(ws::bind(s, asAddress(at), kAddressLength), 0);
        EXPECT_EQ(ws::listen(s, 1), 0);
        return s;
    };
    const struct {
        const char *situation;
        int code;
        std::function<int()> call;
    } rows[] = {
        {"getsockname with a short record", ws::WSAEFAULT,
         [this] {
             ws::sockaddr_in name{};
             // Eight bytes cannot hold the 16-byte address record.
             int length = 8;
             return ws::getsockname(open(ws::SOCK_STREAM), asAddress(name), &length);
         }},
        {"bind with a wrong length", ws::WSAEINVAL,
         [this] { return ws::bind(open(ws::SOCK_DGRAM), asAddress(kLoopback9), 8); }},
        {"accept on a stream that does not listen", ws::WSAEINVAL,
         [this] {
             ws::sockaddr_in from{};
             int length = kAddressLength;
             return ws::accept(open(ws::SOCK_STREAM), asAddress(from), &length) == ws::INVALID_SOCKET ? -1 : 0;
         }},
        {"accept with no connection waiting", ws::WSAEWOULDBLOCK,
         [&] {
             ws::sockaddr_in from{};
             int length = kAddressLength;
             // The call gives an invalid descriptor, not -1, when it fails, so the result is
             // turned into the -1 the loop expects.
             return ws::accept(listening(), asAddress(from), &length) == ws::INVALID_SOCKET ? -1 : 0;
         }},
        {"connect after a refusal", ws::WSAEINPROGRESS,
         [this] {
             ws::SOCKET s = open(ws::SOCK_STREAM);
             ws::sockaddr_in to = loopback(testsupport::refusedTcpPort());
             ws::connect(s, asAddress(to), kAddressLength);
             // The refusal has to arrive first. Without this wait the second connect could still
             // find the first one running, which is the next row's case.
             EXPECT_TRUE(waitUntil([&] { return failed(s); }));
             return ws::connect(s, asAddress(to), kAddressLength);
         }},
        {"connect while connecting", ws::WSAEALREADY,
         [&] {
             ws::SOCKET s = open(ws::SOCK_STREAM);
             ws::sockaddr_in to = loopback(delayed.port());
             // The first connect is left pending by the delay, so the second one meets an attempt
             // still under way.
             ws::connect(s, asAddress(to), kAddressLength);
             return ws::connect(s, asAddress(to), kAddressLength);
         }},
        {"recv on a closed descriptor", ws::WSAENOTSOCK,
         [] {
             ws::SOCKET s = ws::socket(ws::AF_INET, ws::SOCK_STREAM, 0);
             ws::closesocket(s);
             char buffer[4];
             return ws::recv(s, buffer, sizeof buffer, 0);
         }},
        {"connect on a listener", ws::WSAEAFNOSUPPORT,
         [&] { return ws::connect(listening(), asAddress(kLoopback9), kAddressLength); }},
        {"getaddrinfo for another family", ws::WSAEAFNOSUPPORT,
         [] {
             ws::addrinfo hints{};
             hints.ai_family = ws::AF_INET6;
             ws::addrinfo *list = nullptr;
             // getaddrinfo returns its code directly; the row turns the right one into -1, and the
             // loop then checks that the last error holds the same code.
             return ws::getaddrinfo("present.test", "80", &hints, &list) == ws::WSAEAFNOSUPPORT ? -1 : 0;
         }},
        {"a second bind of a datagram port", ws::WSAEADDRINUSE,
         [this] {
             ws::SOCKET first = open(ws::SOCK_DGRAM);
             ws::sockaddr_in at = loopback(testsupport::unusedUdpPort());
             EXPECT_EQ(ws::bind(first, asAddress(at), kAddressLength), 0);
             // The first descriptor stays open on the port, which is what makes this second bind
             // fail.
             return ws::bind(open(ws::SOCK_DGRAM), asAddress(at), kAddressLength);
         }},
        {"a bind whose address cannot be assigned", ws::WSAEADDRNOTAVAIL,
         [this] {
             auto handle = ws::handleTableCreate(ws::kDatagramKind);
             adopt(handle->GetId());
             // Uses the object whose Bind throws with reason 1, so the row does not depend on
             // which addresses the machine can assign.
             handle->AdoptObject(std::make_shared<FailingBind>(1));
             return ws::bind(handle->GetId(), asAddress(kLoopback9), kAddressLength);
         }},
        {"connect on a connected stream", ws::WSAEISCONN,
         [&] {
             ws::SOCKET s = connected(echo.port());
             ws::sockaddr_in to = loopback(echo.port());
             return ws::connect(s, asAddress(to), kAddressLength);
         }},
        {"recv on a stream never connected", ws::WSAENOTCONN,
         [this] {
             char buffer[4];
             return ws::recv(open(ws::SOCK_STREAM), buffer, sizeof buffer, 0);
         }},
        {"a blocking recv that nothing answers", ws::WSAETIMEDOUT,
         [&] {
             ws::SOCKET s = open(ws::SOCK_STREAM, false);
             ws::sockaddr_in to = loopback(echo.port());
             EXPECT_EQ(ws::connect(s, asAddress(to), kAddressLength), 0);
             // Nothing was sent, so the echo peer has nothing to return; the short limit lets the
             // blocking recv give up after 20 ms. The object is there to be set because connect
             // has already succeeded.
             ws::handleTableFind(s)->PeekSocket()->SetReceiveTimeout(20);
             char buffer[4];
             return ws::recv(s, buffer, sizeof buffer, 0);
         }},
        {"a name the host table lacks", ws::WSAHOST_NOT_FOUND,
         [] { return ws::gethostbyname("absent.test") ? 0 : -1; }},
        {"an ioctlsocket command other than FIONBIO", -1,
         [this] {
             std::uint32_t value = 1;
             // The row's -1 is the value of kWsaUnsupported, which the options test expects from
             // this same command.
             return ws::ioctlsocket(open(ws::SOCK_STREAM), 0x4004667F, &value);
         }},
        {"a setsockopt option the library lacks", -1,
         [this] {
             int value = 1;
             return ws::setsockopt(open(ws::SOCK_STREAM), ws::SOL_SOCKET, 0x0008, reinterpret_cast<char *>(&value),
                                   sizeof value);
         }},
    };
    for (const auto &row : rows) {
        // A value that no row expects, so a call that fails without setting a code is caught.
        ws::WSASetLastError(12345);
        EXPECT_EQ(row.call(), -1) << row.situation;
        EXPECT_EQ(ws::WSAGetLastError(), row.code) << row.situation;
    }
}

// No bind or connect has happened and no object exists, yet the call succeeds: it answers with
// loopback and port 0 and leaves the length at the full record size.
TEST_F(Calls, GetsocknameWithoutAnObjectGivesTheBindAddressAsLoopback) {
    ws::SOCKET s = open(ws::SOCK_STREAM);
    ws::sockaddr_in name{};
    int length = kAddressLength;
    ASSERT_EQ(ws::getsockname(s, asAddress(name), &length), 0);
    EXPECT_EQ(dotted(name), "127.0.0.1");
    EXPECT_EQ(name.sin_port, 0);
    EXPECT_EQ(length, kAddressLength);
}

// Adds a fixed host table to the library's fixture, so that the look-ups below give the same
// answers on every machine.
class Names : public WinsockTest {
protected:
    void SetUp() override {
        WinsockTest::SetUp();
        net::HostTable table;
        table.hostName = "test-box";
        table.entries.push_back({"localhost", {"127.0.0.1"}, std::chrono::milliseconds(0)});
        // An IPv6 address stands between two IPv4 ones, so the answer shows both that it is
        // skipped and that the rest come in reverse order.
        table.entries.push_back({"three.test", {"127.0.0.1", "::1", "127.0.0.3"}, std::chrono::milliseconds(0)});
        net::hostSetHostTable(table);
    }
};

// Turns the null-terminated address list into texts in the same order; a null host gives an empty
// vector, so a failed look-up compares unequal instead of crashing.
std::vector<std::string> addressesOf(const ws::hostent *h) {
    std::vector<std::string> out;
    for (int i = 0; h && h->h_addr_list[i]; ++i) {
        ws::in_addr a;
        std::memcpy(&a.s_addr, h->h_addr_list[i], 4);
        // Copied into a string at once, because the next inet_ntoa writes over the same buffer.
        out.push_back(ws::inet_ntoa(a));
    }
    return out;
}

TEST_F(Names, GethostbynameGivesTheIpv4AddressesLastToFirst) {
    ws::hostent *h = ws::gethostbyname("localhost");
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->h_name, "localhost");
    EXPECT_EQ(h->h_addrtype, ws::AF_INET);
    EXPECT_EQ(h->h_length, 4);
    EXPECT_EQ(h->h_aliases, nullptr);
    EXPECT_EQ(addressesOf(h), (std::vector<std::string>{"127.0.0.1"}));
    // The table spells the name in small letters, so this look-up also shows that case does not
    // matter for finding it.
    h = ws::gethostbyname("THREE.test");
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->h_name, "THREE.test") << "the looked-up text";
    EXPECT_EQ(addressesOf(h), (std::vector<std::string>{"127.0.0.3", "127.0.0.1"})) << "IPv4 only, last first";
    const std::uint32_t loopbackAddress = ws::htonl(ws::INADDR_LOOPBACK);
    // Looks up by the four raw address bytes in network order; the name that comes back is the
    // dotted text, although the table lists this address under localhost.
    h = ws::hostLookup(reinterpret_cast<const char *>(&loopbackAddress), 4, ws::AF_INET, false);
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->h_name, "127.0.0.1");
    // A family other than AF_INET is refused with WSAEINVAL, even for a name the table has.
    EXPECT_EQ(ws::hostLookup("localhost", 9, 23, true), nullptr);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEINVAL);
}

// Both ways of looking up agree on the code, but gethostbyname leaves it as the last error and
// getaddrinfo also returns it, with the caller's list still null.
TEST_F(Names, AMissingNameIsNotFound) {
    ws::WSASetLastError(0);
    EXPECT_EQ(ws::gethostbyname("absent.test"), nullptr);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAHOST_NOT_FOUND);
    EXPECT_EQ(ws::socketLibHostent()->h_name, nullptr) << "the previous answer is gone";
    ws::addrinfo *list = nullptr;
    EXPECT_EQ(ws::getaddrinfo("absent.test", "80", nullptr, &list), ws::WSAHOST_NOT_FOUND);
    EXPECT_EQ(list, nullptr);
}

TEST_F(Names, GethostnameGivesTheMachinesName) {
    char name[64];
    ASSERT_EQ(ws::gethostname(name, sizeof name), 0);
    EXPECT_STREQ(name, "test-box");
    // test-box has 8 characters, so a size of 8 leaves no room for the terminator and is refused
    // with WSAEFAULT, while 9 just fits.
    EXPECT_EQ(ws::gethostname(name, 8), -1) << "the name and its terminator need 9";
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEFAULT);
    EXPECT_EQ(ws::gethostname(name, 9), 0);
}

// One getaddrinfo call and its expected outcome; name becomes the test's suffix, and addresses are
// in the order the list must have.
struct AddrInfoCase {
    const char *name;
    const char *node;
    const char *service;
    int flags;
    int family;
    int result;
    std::vector<std::string> addresses;
    const char *canonical; // null: none
};

// Gets the host table from Names and one row from the parameter, so each row runs as a test with a
// fresh set-up.
class AddrInfo : public Names, public ::testing::WithParamInterface<AddrInfoCase> {};

TEST_P(AddrInfo, FollowsItsFlags) {
    const AddrInfoCase &c = GetParam();
    // The hints are zeroed and only flags and family are filled in, which leaves the socket type
    // at 0 for the check in the loop.
    ws::addrinfo hints{};
    hints.ai_flags = c.flags;
    hints.ai_family = c.family;
    ws::addrinfo *list = nullptr;
    EXPECT_EQ(ws::getaddrinfo(c.node, c.service, &hints, &list), c.result);
    // A failed call must not hand out a list, so there is nothing to walk or free and the test
    // ends here.
    if (c.result != 0) {
        EXPECT_EQ(list, nullptr);
        return;
    }
    EXPECT_EQ(ws::WSAGetLastError(), 0);
    std::vector<std::string> got;
    for (ws::addrinfo *a = list; a; a = a->ai_next) {
        EXPECT_EQ(a->ai_family, ws::AF_INET);
        EXPECT_EQ(a->ai_socktype, ws::SOCK_STREAM) << "a socket type of 0 becomes a stream";
        EXPECT_EQ(a->ai_addrlen, sizeof(ws::sockaddr_in));
        ws::sockaddr_in in;
        // Copied out as bytes, which avoids reading the generic address through a pointer of
        // another type.
        std::memcpy(&in, a->ai_addr, sizeof in);
        // The service is given in digits and must come back as the port in network order; a null
        // service means port 0.
        EXPECT_EQ(ws::ntohs(in.sin_port), c.service ? std::atoi(c.service) : 0);
        got.push_back(dotted(in));
    }
    EXPECT_EQ(got, c.addresses);
    // A null expectation skips the check, so those rows say nothing about ai_canonname.
    if (c.canonical) {
        EXPECT_STREQ(list->ai_canonname, c.canonical);
    }
    // Freed last, because the canonical name compared above belongs to the list.
    ws::freeaddrinfo(list);
}

const AddrInfoCase kAddrInfoCases[] = {
    {"Name", "three.test", "80", 0, ws::AF_UNSPEC, 0, {"127.0.0.3", "127.0.0.1"}, "three.test"},
    {"NumericHost", "10.1.2.3", "8080", ws::AI_NUMERICHOST, ws::AF_INET, 0, {"10.1.2.3"}, nullptr},
    {"NumericWithCanonicalName",
     "10.1.2.3",
     "1",
     ws::AI_NUMERICHOST | ws::AI_CANONNAME,
     ws::AF_INET,
     0,
     {"10.1.2.3"},
     "test-box"},
    {"LoopbackHasNoCanonicalName",
     "127.0.0.1",
     "1",
     ws::AI_NUMERICHOST | ws::AI_CANONNAME,
     ws::AF_INET,
     ws::WSAHOST_NOT_FOUND,
     {},
     nullptr},
    {"NumericFlagRefusesAName", "localhost", "1", ws::AI_NUMERICHOST, ws::AF_INET, ws::WSAEAFNOSUPPORT, {}, nullptr},
    {"Ipv6FamilyRefused", "localhost", "1", 0, ws::AF_INET6, ws::WSAEAFNOSUPPORT, {}, nullptr},
    {"NoNode", nullptr, "80", 0, ws::AF_INET, ws::WSAHOST_NOT_FOUND, {}, nullptr},
    {"EmptyNodeIsAddressZero", "", nullptr, 0, ws::AF_INET, 0, {"0.0.0.0"}, nullptr},
    {"ServiceNameWithoutDigitsIsPortZero", "localhost", nullptr, 0, ws::AF_INET, 0, {"127.0.0.1"}, "localhost"},
};

// The row's name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Flags, AddrInfo, ::testing::ValuesIn(kAddrInfoCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Names, LocalhostThroughTheSystemResolverIsLoopback) {
    // Removes the table the fixture installed, so this look-up goes to the system; an IPv6
    // loopback entry there must not show in the answer.
    net::hostSetHostTable(std::nullopt);
    ws::hostent *h = ws::gethostbyname("localhost");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(addressesOf(h), (std::vector<std::string>{"127.0.0.1"}));
}

} // namespace
