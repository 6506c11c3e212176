// UDP through the Winsock-style calls and the datagram class: binding (a drawn port, a port in use), sends to
// destinations (FD_WRITE once per destination), the held datagram (FD_READ as soon as it is held, truncation,
// release), a burst delivered in order, and Close or destruction while a handler waits.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "support/loopback_peers.h"
#include "tools/winrtsock/winrtsock/src/InternalDatagramSocket.h"
#include "tools/winrtsock/winrtsock/src/SocketHandleTable.h"
#include "winsock_test_util.h"

namespace {

using namespace wstest;
using testsupport::UdpPeer;

using WinsockDatagram = WinsockTest;

// Looks the descriptor up in the handle table and dereferences the result unchecked, so s must
// still be open. The shared_ptr handed back keeps the object alive on its own, which lets a test
// go on examining it after closesocket.
std::shared_ptr<ws::InternalDatagramSocket> datagramOf(ws::SOCKET s) {
    return ws::handleTableFind(s)->GetDatagramSocket();
}

// Converts the port from network to host order, the form in which the tests hand it to the peer's
// sendTo. The name starts zeroed, so a failed call that writes nothing gives port 0 along with the
// recorded failure.
std::uint16_t boundPort(ws::SOCKET s) {
    ws::sockaddr_in name{};
    int length = kAddressLength;
    EXPECT_EQ(ws::getsockname(s, asAddress(name), &length), 0);
    return ws::ntohs(name.sin_port);
}

// A datagram descriptor bound by the library to a port it draws.
ws::SOCKET boundDatagram(WinsockTest &test, ws::SOCKET s) {
    ws::sockaddr_in any = loopback(0, ws::INADDR_ANY);
    // ASSERT_EQ returns without a value and cannot be used in a function that returns a
    // descriptor, so a failed bind is only recorded and the test carries on.
    EXPECT_EQ(ws::bind(s, asAddress(any), kAddressLength), 0);
    return s;
}

TEST_F(WinsockDatagram, BindDrawsAPortAndASecondBindOfItIsInUse) {
    ws::SOCKET a = open(ws::SOCK_DGRAM);
    ws::sockaddr_in any = loopback(0, ws::INADDR_ANY);
    ASSERT_EQ(ws::bind(a, asAddress(any), kAddressLength), 0);
    EXPECT_EQ(ws::WSAGetLastError(), 0);
    const std::uint16_t port = boundPort(a);
    // The drawn port must lie between 20000 and 64000, both ends included.
    EXPECT_GE(port, 20000);
    EXPECT_LE(port, 64000);
    ws::sockaddr_in name{};
    int length = kAddressLength;
    ws::getsockname(a, asAddress(name), &length);
    // The bind named the any-address, yet the name read back is the loopback address.
    EXPECT_EQ(dotted(name), "127.0.0.1");

    ws::SOCKET b = open(ws::SOCK_DGRAM);
    ws::sockaddr_in same = loopback(port);
    EXPECT_EQ(ws::bind(b, asAddress(same), kAddressLength), -1);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEADDRINUSE);
    // One byte short of a full address gives WSAEINVAL even though the port is still in use, so
    // the length error takes precedence over the port error.
    EXPECT_EQ(ws::bind(b, asAddress(same), kAddressLength - 1), -1);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEINVAL);
}

TEST_F(WinsockDatagram, SendsToADestinationAndReceivesWithTheSendersAddress) {
    UdpPeer peer(UdpPeer::Kind::Echo);
    ws::SOCKET s = boundDatagram(*this, open(ws::SOCK_DGRAM));
    // Events are looked up by the object's raw pointer. Holding this reference keeps that pointer
    // valid and unique for the whole test.
    std::shared_ptr<ws::InternalDatagramSocket> socket = datagramOf(s);
    ws::sockaddr_in to = loopback(peer.port());
    EXPECT_EQ(ws::sendto(s, "first", 5, 0, asAddress(to), kAddressLength), 5);
    // Counted without waiting, so FD_WRITE must already have been recorded when sendto returns.
    EXPECT_EQ(Events::instance().count(socket.get(), ws::FD_WRITE), 1) << "the first datagram to a destination";
    EXPECT_EQ(ws::sendto(s, "second", 6, 0, asAddress(to), kAddressLength), 6);
    ASSERT_TRUE(peer.waitReceived(2));
    EXPECT_EQ(Events::instance().count(socket.get(), ws::FD_WRITE), 1) << "the second reuses its writer";

    char buffer[32];
    ws::sockaddr_in from{};
    int fromLength = kAddressLength;
    ASSERT_TRUE(waitUntil([&] { return readable(s); }));
    EXPECT_TRUE(Events::instance().waitFor(socket.get(), ws::FD_READ)) << "raised while the datagram is held";
    // Returns 5 although 11 bytes were sent in all: each call takes a single datagram and never
    // joins two.
    EXPECT_EQ(ws::recvfrom(s, buffer, sizeof buffer, 0, asAddress(from), &fromLength), 5);
    EXPECT_EQ(std::string(buffer, 5), "first");
    EXPECT_EQ(dotted(from), "127.0.0.1");
    EXPECT_EQ(ws::ntohs(from.sin_port), peer.port());
    std::string second;
    // The second echo can only be taken once the first has been read and its handler released, so
    // a call may fail for a while and is repeated until it returns data.
    ASSERT_TRUE(waitUntil([&] {
        int n = ws::recvfrom(s, buffer, sizeof buffer, 0, nullptr, nullptr);
        if (n > 0)
            second.assign(buffer, static_cast<std::size_t>(n));
        return n > 0;
    }));
    EXPECT_EQ(second, "second");
    EXPECT_EQ(ws::recvfrom(s, buffer, sizeof buffer, 0, nullptr, nullptr), -1);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEWOULDBLOCK) << "nothing waiting";
}

TEST_F(WinsockDatagram, WithoutADestinationNothingIsSent) {
    ws::SOCKET s = open(ws::SOCK_DGRAM);
    // The socket is neither bound nor connected. The Winsock-style call still returns the full
    // length of 4, while the class's own Send below returns 0.
    EXPECT_EQ(ws::sendto(s, "lost", 4, 0, nullptr, 0), 4) << "reported as sent";
    EXPECT_EQ(datagramOf(s)->Send("lost", 4), 0) << "the class sends nothing";
    char buffer[4];
    EXPECT_EQ(datagramOf(s)->RecvFrom(buffer, 4, nullptr, nullptr), 0) << "and has nothing to receive";
    ws::sockaddr_in to = loopback(9);
    // A destination is given but its length of 8 is too short. That is WSAEFAULT here, where bind
    // answers a short length with WSAEINVAL.
    EXPECT_EQ(ws::sendto(s, "x", 1, 0, asAddress(to), 8), -1);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEFAULT);
}

TEST_F(WinsockDatagram, ALongDatagramIsCutAndTheNextStillArrives) {
    UdpPeer peer(UdpPeer::Kind::Sink);
    ws::SOCKET s = boundDatagram(*this, open(ws::SOCK_DGRAM));
    const std::uint16_t port = boundPort(s);
    ASSERT_TRUE(peer.sendTo(port, std::string(100, 'L')));
    ASSERT_TRUE(peer.sendTo(port, "next"));
    char buffer[10];
    ASSERT_TRUE(waitUntil([&] { return readable(s); }));
    // The whole datagram counts as available, 100 bytes, whatever the size of the reader's buffer.
    EXPECT_EQ(datagramOf(s)->BytesAvailable(), 100);
    EXPECT_EQ(ws::recv(s, buffer, sizeof buffer, 0), 10);
    EXPECT_EQ(std::string(buffer, 10), std::string(10, 'L'));
    std::string next;
    // The 90 bytes that did not fit must be gone: the loop stops at the first call that returns
    // data, so a leftover piece would show up as ten L's instead of "next".
    ASSERT_TRUE(waitUntil([&] {
        int n = ws::recv(s, buffer, sizeof buffer, 0);
        if (n > 0)
            next.assign(buffer, static_cast<std::size_t>(n));
        return n > 0;
    })) << "the handler was let go";
    EXPECT_EQ(next, "next");
}

TEST_F(WinsockDatagram, ADatagramThatFitsReleasesTheHandler) {
    UdpPeer peer(UdpPeer::Kind::Sink);
    ws::SOCKET s = boundDatagram(*this, open(ws::SOCK_DGRAM));
    ASSERT_TRUE(peer.sendTo(boundPort(s), "0123456789"));
    ASSERT_TRUE(waitUntil([&] { return readable(s); }));
    char buffer[10];
    // The boundary case: the buffer is exactly as long as the datagram, so nothing is cut and
    // nothing may remain.
    EXPECT_EQ(ws::recv(s, buffer, 10, 0), 10);
    EXPECT_EQ(datagramOf(s)->BytesAvailable(), 0);
    EXPECT_TRUE(Events::instance().waitFor(datagramOf(s).get(), ws::FD_READ, 2)) << "once held, once taken";
}

TEST_F(WinsockDatagram, FiftyDatagramsArriveInOrder) {
    UdpPeer peer(UdpPeer::Options{UdpPeer::Kind::Burst, 50});
    ws::SOCKET s = boundDatagram(*this, open(ws::SOCK_DGRAM));
    ws::sockaddr_in to = loopback(peer.port());
    // The peer learns where to send its burst from this datagram.
    ASSERT_EQ(ws::sendto(s, "go", 2, 0, asAddress(to), kAddressLength), 2);
    std::vector<std::string> got;
    char buffer[16];
    ASSERT_TRUE(waitUntil([&] {
        int n = ws::recvfrom(s, buffer, sizeof buffer, 0, nullptr, nullptr);
        if (n > 0)
            got.emplace_back(buffer, static_cast<std::size_t>(n));
        // Each pass takes at most one datagram, so this needs at least 50 passes, and a single
        // lost datagram makes the wait fail.
        return got.size() == 50;
    }));
    // The payloads are the decimal numbers "0" to "49", so comparing by index checks order as well
    // as content.
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(got[static_cast<std::size_t>(i)], std::to_string(i));
}

TEST_F(WinsockDatagram, AConnectedDatagramSocketSendsAndReceives) {
    UdpPeer peer(UdpPeer::Kind::Echo);
    ws::SOCKET s = open(ws::SOCK_DGRAM);
    ws::sockaddr_in to = loopback(peer.port());
    // The connect does not finish within the call: it reports WSAEWOULDBLOCK, and completion shows
    // as the socket turning writable and as FD_CONNECT.
    EXPECT_EQ(ws::connect(s, asAddress(to), kAddressLength), -1);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEWOULDBLOCK);
    ASSERT_TRUE(waitUntil([&] { return writable(s); }));
    EXPECT_TRUE(Events::instance().waitFor(datagramOf(s).get(), ws::FD_CONNECT));
    EXPECT_EQ(ws::send(s, "echo", 4, 0), 4);
    std::string got;
    char buffer[16];
    ASSERT_TRUE(waitUntil([&] {
        int n = ws::recv(s, buffer, sizeof buffer, 0);
        if (n > 0)
            got.assign(buffer, static_cast<std::size_t>(n));
        return n > 0;
    }));
    EXPECT_EQ(got, "echo");
    ws::sockaddr_in name{};
    int length = kAddressLength;
    EXPECT_EQ(ws::getpeername(s, asAddress(name), &length), -1);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAENOTCONN) << "a datagram socket has no peer name";
    // The class throws where the Winsock-style call above reports an error code.
    EXPECT_THROW(datagramOf(s)->GetRemoteAddress(), std::logic_error);
}

TEST_F(WinsockDatagram, CloseLetsAWaitingHandlerGoAndLaterArrivalsAreDropped) {
    UdpPeer peer(UdpPeer::Kind::Sink);
    ws::SOCKET s = boundDatagram(*this, open(ws::SOCK_DGRAM));
    const std::uint16_t port = boundPort(s);
    // Taken before the close, because the object and its recorded events are examined after the
    // descriptor is gone.
    std::shared_ptr<ws::InternalDatagramSocket> socket = datagramOf(s);
    ASSERT_TRUE(peer.sendTo(port, "held"));
    ASSERT_TRUE(Events::instance().waitFor(socket.get(), ws::FD_READ)); // the handler holds it, and waits
    ASSERT_EQ(ws::closesocket(s), 0);
    // Checked without waiting: FD_CLOSE is recorded before closesocket returns, and exactly once.
    EXPECT_EQ(Events::instance().count(socket.get(), ws::FD_CLOSE), 1);
    EXPECT_EQ(socket->BytesAvailable(), 0);
    peer.sendTo(port, "late");
    // Gives a late arrival time to record an event. Without the pause the next check could pass
    // before one had a chance to appear.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(Events::instance().of(socket.get()).back(), ws::FD_CLOSE) << "nothing after the close";
    // The object goes with the last reference, while the platform may still be delivering.
    socket.reset();
}

TEST_F(WinsockDatagram, DestructionRightAfterAnArrivalTouchesNothing) {
    UdpPeer peer(UdpPeer::Kind::Sink);
    for (int round = 0; round < 20; ++round) {
        auto socket = ws::InternalDatagramSocket::Create();
        // Set before Bind, so that a datagram arriving as soon as the port is open already finds
        // the callback.
        socket->SetEventCallback(&Events::record, ws::FD_READ);
        socket->Bind(u"", 0);
        const auto port = static_cast<std::uint16_t>(socket->GetLocalPort());
        ASSERT_TRUE(peer.sendTo(port, "x"));
        // Odd rounds destroy the socket once FD_READ shows the datagram is held. Even rounds
        // destroy it at once, when the arrival may be at any stage. Twenty rounds give ten of
        // each.
        if (round % 2)
            Events::instance().waitFor(socket.get(), ws::FD_READ);
        socket.reset(); // a waiting handler is let go; the destructor waits for it to leave
    }
}

} // namespace
