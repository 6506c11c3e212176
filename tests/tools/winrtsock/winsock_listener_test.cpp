// Listening through the Winsock-style calls: the any-address bound on loopback and reported as given, a port
// in use, accept before and after a client (FD_CONNECT as soon as one waits), the status while one waits,
// three clients at once, listen on other objects, and Close or destruction while a handler waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_peers.h"
#include "tools/winrtsock/winrtsock/src/InternalSocketListener.h"
#include "tools/winrtsock/winrtsock/src/SocketHandleTable.h"
#include "tools/winrtsock/winrtsock/src/SocketLib.h"
#include "winsock_test_util.h"

namespace {

using namespace wstest;

using WinsockListener = WinsockTest;

std::shared_ptr<ws::IRWSocket> objectOf(ws::SOCKET s) { return ws::handleTableFind(s)->PeekSocket(); }

// A listening descriptor on the any-address at a port the test found free.
ws::SOCKET listening(WinsockTest &, ws::SOCKET s, std::uint16_t *port) {
    *port = testsupport::refusedTcpPort();
    ws::sockaddr_in any = loopback(*port, ws::INADDR_ANY);
    EXPECT_EQ(ws::bind(s, asAddress(any), kAddressLength), 0);
    EXPECT_EQ(ws::listen(s, 5), 0);
    return s;
}

TEST_F(WinsockListener, TheAnyAddressListensOnLoopbackAndAcceptsInTurn) {
    std::uint16_t port = 0;
    ws::SOCKET s = listening(*this, open(ws::SOCK_STREAM), &port);
    ws::sockaddr_in name{};
    int length = kAddressLength;
    ASSERT_EQ(ws::getsockname(s, asAddress(name), &length), 0);
    EXPECT_EQ(dotted(name), "127.0.0.1");
    EXPECT_EQ(ws::ntohs(name.sin_port), port);
    EXPECT_EQ(objectOf(s)->GetLocalAddress(), u"0.0.0.0") << "reported as given";

    ws::sockaddr_in peer{};
    int peerLength = kAddressLength;
    EXPECT_EQ(ws::accept(s, asAddress(peer), &peerLength), ws::INVALID_SOCKET);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEWOULDBLOCK);
    EXPECT_EQ(objectOf(s)->GetStatus(), ws::Disconnected);
    EXPECT_FALSE(readable(s));

    std::thread client([port] { testsupport::tcpConnectAndSend(port, "hello"); });
    ASSERT_TRUE(Events::instance().waitFor(objectOf(s).get(), ws::FD_CONNECT)) << "raised while the client waits";
    EXPECT_EQ(objectOf(s)->GetStatus(), ws::Connected);
    EXPECT_TRUE(readable(s));
    ws::SOCKET accepted = ws::accept(s, asAddress(peer), &peerLength);
    ASSERT_NE(accepted, ws::INVALID_SOCKET);
    adopt(accepted);
    // Blocking until told otherwise, so it reads nothing yet and is still connected, whatever the client does.
    ws::sockaddr_in remote{};
    int remoteLength = kAddressLength;
    ASSERT_EQ(ws::getpeername(accepted, asAddress(remote), &remoteLength), 0);
    client.join();
    EXPECT_EQ(ws::WSAGetLastError(), 0);
    EXPECT_EQ(dotted(peer), "127.0.0.1");
    EXPECT_NE(peer.sin_port, 0);
    EXPECT_TRUE(waitUntil([&] { return objectOf(s)->GetStatus() == ws::Disconnected; }));
    EXPECT_TRUE(Events::instance().waitFor(objectOf(s).get(), ws::FD_CONNECT, 2)) << "and once accepted";
    setNonBlocking(accepted);
    EXPECT_EQ(receive(accepted, 5), "hello");
    EXPECT_EQ(remote.sin_port, peer.sin_port);
    EXPECT_EQ(dotted(remote), "127.0.0.1");
}

TEST_F(WinsockListener, ASecondBindOfTheSamePortIsInUse) {
    std::uint16_t port = 0;
    listening(*this, open(ws::SOCK_STREAM), &port);
    ws::SOCKET second = open(ws::SOCK_STREAM);
    ws::sockaddr_in same = loopback(port);
    EXPECT_EQ(ws::bind(second, asAddress(same), kAddressLength), -1);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEADDRINUSE);
}

// The draws a bind to port 0 makes in the test below: the held port first, then the free one.
std::vector<std::uint16_t> gDraws;
int gDrawCount = 0;
int scriptedDraw() {
    const std::uint16_t port = gDraws[std::min<std::size_t>(static_cast<std::size_t>(gDrawCount), gDraws.size() - 1)];
    ++gDrawCount;
    return port;
}

TEST_F(WinsockListener, ABindToPortZeroDrawsAgainWhenTheDrawnPortIsHeld) {
    std::uint16_t held = 0;
    listening(*this, open(ws::SOCK_STREAM), &held);
    const std::uint16_t free = testsupport::refusedTcpPort();
    // The real draw comes back however the test ends.
    struct RestoreDraw {
        ws::SocketPortDrawFunction before;
        ~RestoreDraw() { ws::socketLibSetPortDrawFunction(before); }
    } restore{ws::socketLibSetPortDrawFunction(scriptedDraw)};
    struct Case {
        std::vector<std::uint16_t> draws;
        int result;
        int error;
        int drawsMade;
    };
    const Case cases[] = {
        {{held, held, free}, 0, 0, 3},      // two draws meet the held port, the third is bound
        {{held}, -1, ws::WSAEADDRINUSE, 8}, // every draw meets it: in use, after eight
    };
    for (const Case &c : cases) {
        gDraws = c.draws;
        gDrawCount = 0;
        ws::SOCKET s = open(ws::SOCK_STREAM);
        ws::sockaddr_in any = loopback(0, ws::INADDR_ANY);
        EXPECT_EQ(ws::bind(s, asAddress(any), kAddressLength), c.result);
        EXPECT_EQ(ws::WSAGetLastError(), c.error);
        EXPECT_EQ(gDrawCount, c.drawsMade);
        if (c.result == 0) {
            EXPECT_EQ(ws::listen(s, 5), 0);
            ws::sockaddr_in name{};
            int length = kAddressLength;
            ASSERT_EQ(ws::getsockname(s, asAddress(name), &length), 0);
            EXPECT_EQ(ws::ntohs(name.sin_port), free);
        }
    }
    // A port the caller names is not drawn again.
    gDraws = {free};
    gDrawCount = 0;
    ws::SOCKET named = open(ws::SOCK_STREAM);
    ws::sockaddr_in same = loopback(held);
    EXPECT_EQ(ws::bind(named, asAddress(same), kAddressLength), -1);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEADDRINUSE);
    EXPECT_EQ(gDrawCount, 0);
}

TEST_F(WinsockListener, ThreeClientsAtOnceAreAllAccepted) {
    std::uint16_t port = 0;
    ws::SOCKET s = listening(*this, open(ws::SOCK_STREAM), &port);
    std::vector<std::thread> clients;
    for (int i = 0; i < 3; ++i)
        clients.emplace_back([port, i] { testsupport::tcpConnectAndSend(port, "client" + std::to_string(i)); });
    std::vector<std::string> got;
    ASSERT_TRUE(waitUntil([&] {
        ws::sockaddr_in peer{};
        int length = kAddressLength;
        ws::SOCKET a = ws::accept(s, asAddress(peer), &length);
        if (a != ws::INVALID_SOCKET) {
            adopt(a);
            setNonBlocking(a);
            got.push_back(receive(a, 7));
        }
        return got.size() == 3;
    }));
    for (std::thread &t : clients)
        t.join();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"client0", "client1", "client2"}));
}

TEST_F(WinsockListener, ListenOnOtherObjectsAndAcceptOnNonListeners) {
    testsupport::TcpPeer peer(testsupport::TcpPeer::Kind::Echo);
    ws::SOCKET stream = connected(peer.port());
    EXPECT_EQ(ws::listen(stream, 1), -1);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEINVAL);
    EXPECT_EQ(ws::handleTableFind(stream)->GetType(), ws::kStreamKind) << "nothing changed";
    EXPECT_EQ(ws::send(stream, "ok", 2, 0), 2);
    ws::sockaddr_in a{};
    int length = kAddressLength;
    EXPECT_EQ(ws::accept(stream, asAddress(a), &length), ws::INVALID_SOCKET);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEINVAL);

    ws::SOCKET fresh = open(ws::SOCK_STREAM);
    EXPECT_EQ(ws::listen(fresh, 1), 0) << "an unbound listener listens to nothing";
    EXPECT_EQ(ws::handleTableFind(fresh)->GetType(), ws::kListenerKind);
    ws::sockaddr_in to = loopback(peer.port());
    EXPECT_EQ(ws::connect(fresh, asAddress(to), kAddressLength), -1);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEAFNOSUPPORT);
    char buffer[4];
    EXPECT_EQ(ws::send(fresh, "x", 1, 0), -1);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAENOTSOCK);
    EXPECT_EQ(ws::recv(fresh, buffer, 4, 0), -1);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAENOTSOCK);
    EXPECT_EQ(ws::accept(fresh, asAddress(a), nullptr), ws::INVALID_SOCKET);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEINVAL) << "the length must be given";
}

TEST_F(WinsockListener, CloseAndDestructionWhileAHandlerWaits) {
    std::uint16_t port = 0;
    ws::SOCKET s = listening(*this, open(ws::SOCK_STREAM), &port);
    std::shared_ptr<ws::IRWSocket> listener = objectOf(s);
    ASSERT_TRUE(testsupport::tcpConnectAndSend(port, ""));
    ASSERT_TRUE(Events::instance().waitFor(listener.get(), ws::FD_CONNECT)); // held: the handler waits
    ASSERT_EQ(ws::closesocket(s), 0);
    EXPECT_EQ(Events::instance().of(listener.get()).back(), ws::FD_CLOSE);
    listener.reset(); // the last reference: the waiting handler is let go and touches nothing
    // The port is free again.
    ws::SOCKET again = open(ws::SOCK_STREAM);
    ws::sockaddr_in same = loopback(port);
    EXPECT_EQ(ws::bind(again, asAddress(same), kAddressLength), 0);
}

} // namespace
