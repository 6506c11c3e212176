// TCP through the Winsock-style calls against loopback peers: connecting (would-block, writable, connected;
// refused; calls while connecting; a guarded or redirected peer), data both ways through slow peers, back-pressure,
// the end of the stream and resets, and blocking calls with their time-outs.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "support/loopback_peers.h"
#include "tools/winrtsock/winrtsock/src/InternalStreamSocket.h"
#include "tools/winrtsock/winrtsock/src/SocketExceptions.h"
#include "tools/winrtsock/winrtsock/src/SocketHandleTable.h"
#include "winsock_test_util.h"

namespace {

using namespace wstest;
using testsupport::TcpPeer;

using WinsockStream = WinsockTest;

// Exercises stream sockets through the C-style calls and looks behind the descriptor, with
// objectOf, for the status, the byte count and the recorded events. Tests mostly take a
// non-blocking descriptor from the fixture and poll it with select, because connecting and moving
// data go on while the test runs. Faults and redirects set on the host network delay, cut or
// divert a connection by address and port, so they are set before the connect they are meant for.
// objectOf needs a descriptor that is still open: a test that closes one takes the object first.
std::shared_ptr<ws::IRWSocket> objectOf(ws::SOCKET s) { return ws::handleTableFind(s)->PeekSocket(); }

TEST_F(WinsockStream, ANonBlockingConnectWouldBlockThenIsWritableThenConnected) {
    TcpPeer peer(TcpPeer::Kind::Echo);
    ws::SOCKET s = open(ws::SOCK_STREAM);
    ws::sockaddr_in to = loopback(peer.port());
    // Cleared first, so the value checked below can only come from this connect.
    ws::socketLibSetErrno(0);
    EXPECT_EQ(ws::connect(s, asAddress(to), kAddressLength), -1);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEWOULDBLOCK);
    EXPECT_EQ(ws::socketLibGetErrno(), ws::WSAEWOULDBLOCK) << "the library's errno too";
    // The end of a non-blocking connect shows in the write set. Calling connect once more then
    // fails with WSAEISCONN and leaves the connection usable for the name queries below.
    ASSERT_TRUE(waitUntil([&] { return writable(s); }));
    EXPECT_TRUE(Events::instance().waitFor(objectOf(s).get(), ws::FD_CONNECT));
    EXPECT_EQ(ws::connect(s, asAddress(to), kAddressLength), -1);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEISCONN);
    EXPECT_EQ(ws::socketLibGetErrno(), ws::WSAEISCONN);
    // Starts at -1, so reading 0 proves that getsockopt wrote the value; the null length pointer
    // is accepted here.
    int error = -1;
    ASSERT_EQ(ws::getsockopt(s, ws::SOL_SOCKET, ws::SO_ERROR, reinterpret_cast<char *>(&error), nullptr), 0);
    EXPECT_EQ(error, 0);
    ws::sockaddr_in peerName{};
    int length = kAddressLength;
    ASSERT_EQ(ws::getpeername(s, asAddress(peerName), &length), 0);
    EXPECT_EQ(dotted(peerName), "127.0.0.1");
    EXPECT_EQ(ws::ntohs(peerName.sin_port), peer.port());
    ws::sockaddr_in own{};
    ASSERT_EQ(ws::getsockname(s, asAddress(own), &length), 0);
    EXPECT_EQ(dotted(own), "127.0.0.1");
    // Only compared with zero, so the network byte order needs no conversion.
    EXPECT_NE(own.sin_port, 0);
}

TEST_F(WinsockStream, ARefusedConnectIsAnExceptionThenRefusedAgainAsInProgress) {
    ws::SOCKET s = open(ws::SOCK_STREAM);
    ws::sockaddr_in to = loopback(testsupport::refusedTcpPort());
    EXPECT_EQ(ws::connect(s, asAddress(to), kAddressLength), -1);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEWOULDBLOCK);
    // A refusal shows in the except set and not in the write set, so code that waits for
    // writability alone would wait for ever on a refused peer.
    ASSERT_TRUE(waitUntil([&] { return failed(s); })) << "the except set reports the refusal";
    EXPECT_EQ(objectOf(s)->GetStatus(), ws::Refused);
    EXPECT_FALSE(writable(s));
    EXPECT_TRUE(Events::instance().waitFor(objectOf(s).get(), ws::FD_CONNECT));
    // Starts at 0, the value for no error, so the code below must have been written by the call.
    int error = 0;
    ASSERT_EQ(ws::getsockopt(s, ws::SOL_SOCKET, ws::SO_ERROR, reinterpret_cast<char *>(&error), nullptr), 0);
    EXPECT_EQ(error, ws::WSAESHUTDOWN);
    // A refused descriptor is not ready for a plain retry: this call fails with WSAEINPROGRESS,
    // where the first one gave WSAEWOULDBLOCK.
    EXPECT_EQ(ws::connect(s, asAddress(to), kAddressLength), -1);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEINPROGRESS);
}

TEST_F(WinsockStream, CallsWhileConnectingWaitTheirTurn) {
    TcpPeer peer(TcpPeer::Kind::Echo);
    // Holds the connect back for 60 seconds, far longer than the test takes, so the calls below
    // meet a socket that is still connecting.
    net::hostSetFault("127.0.0.1", peer.port(), {std::chrono::milliseconds(60000), false, -1});
    ws::SOCKET s = open(ws::SOCK_STREAM);
    ws::sockaddr_in to = loopback(peer.port());
    EXPECT_EQ(ws::connect(s, asAddress(to), kAddressLength), -1);
    EXPECT_EQ(ws::connect(s, asAddress(to), kAddressLength), -1);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEALREADY);
    EXPECT_EQ(ws::socketLibGetErrno(), ws::WSAEALREADY);
    char buffer[8];
    EXPECT_EQ(ws::recv(s, buffer, sizeof buffer, 0), -1);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEWOULDBLOCK);
    EXPECT_EQ(ws::send(s, "x", 1, 0), -1);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEWOULDBLOCK);
    // While connecting, the socket is in none of the three select sets, and SO_ERROR reads 0
    // because nothing has gone wrong yet.
    EXPECT_FALSE(readable(s));
    EXPECT_FALSE(writable(s));
    EXPECT_FALSE(failed(s));
    int error = -1;
    ASSERT_EQ(ws::getsockopt(s, ws::SOL_SOCKET, ws::SO_ERROR, reinterpret_cast<char *>(&error), nullptr), 0);
    EXPECT_EQ(error, 0);
    ws::sockaddr_in name{};
    int length = kAddressLength;
    EXPECT_EQ(ws::getpeername(s, asAddress(name), &length), -1);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAENOTCONN);
    // The delay comes before the attempt is made, so the counter is still 0 here.
    EXPECT_EQ(net::hostConnectAttempts(), 0u);
}

TEST_F(WinsockStream, ClosingDuringADelayedConnectIsPrompt) {
    TcpPeer peer(TcpPeer::Kind::Echo);
    net::hostSetFault("127.0.0.1", peer.port(), {std::chrono::milliseconds(60000), false, -1});
    // Made without open(), which keeps it off the fixture's list: the test closes it itself, and
    // asks for the close and connect events only.
    ws::SOCKET s = ws::socket(ws::AF_INET, ws::SOCK_STREAM, 0);
    ws::setsocknotify(s, &Events::record, ws::FD_CLOSE | ws::FD_CONNECT);
    setNonBlocking(s);
    ws::sockaddr_in to = loopback(peer.port());
    ws::connect(s, asAddress(to), kAddressLength);
    // Taken before the close, when the descriptor can still be looked up. Holding the pointer also
    // keeps the object's address, the key of its recorded events, from being used again by another
    // socket.
    std::shared_ptr<ws::IRWSocket> object = objectOf(s);
    // The connect would end in a minute; close must not wait for it (the ctest time-out would stop a test that
    // hangs here).
    EXPECT_EQ(ws::closesocket(s), 0);
    EXPECT_EQ(object->GetStatus(), ws::Disconnected);
    EXPECT_EQ(Events::instance().count(object.get(), ws::FD_CLOSE), 1);
    // The connect ended inside the close (cancelled): its FD_CONNECT came before FD_CLOSE, and nothing after.
    const std::vector<int> atClose = Events::instance().of(object.get());
    ASSERT_FALSE(atClose.empty());
    EXPECT_EQ(atClose.back(), ws::FD_CLOSE);
    // Gives a late callback 20 ms to appear before the list is compared with the one taken at the
    // close.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(Events::instance().of(object.get()), atClose) << "nothing after the close";
    EXPECT_EQ(net::hostConnectAttempts(), 0u);
    // The descriptor went with the first close, so a second one fails as it would for a number
    // that was never a socket.
    EXPECT_EQ(ws::closesocket(s), -1);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAENOTSOCK);
}

TEST_F(WinsockStream, TheGuardRefusesAForeignPeerWithoutAnAttemptAndARedirectReachesItsPeer) {
    ws::SOCKET s = open(ws::SOCK_STREAM);
    ws::sockaddr_in foreign = loopback(80, 0xC6336401); // 198.51.100.1
    ws::connect(s, asAddress(foreign), kAddressLength);
    // The fixture's loopback-only setting turns the address away. The socket ends as Refused, like
    // one a real peer refused, but the attempt counter shows that no connection was tried.
    ASSERT_TRUE(waitUntil([&] { return failed(s); }));
    EXPECT_EQ(objectOf(s)->GetStatus(), ws::Refused);
    EXPECT_EQ(net::hostConnectAttempts(), 0u);

    TcpPeer peer(TcpPeer::Kind::Echo);
    // Maps the same foreign address and port to the echo peer on 127.0.0.1. The application's
    // address stays as it was, and this connect counts as the one attempt.
    net::hostAddRedirect({"198.51.100.1", 80, "127.0.0.1", peer.port()});
    ws::SOCKET r = open(ws::SOCK_STREAM);
    ws::connect(r, asAddress(foreign), kAddressLength);
    ASSERT_TRUE(waitUntil([&] { return writable(r); }));
    EXPECT_EQ(ws::send(r, "hi", 2, 0), 2);
    EXPECT_EQ(receive(r, 2), "hi");
    EXPECT_EQ(net::hostConnectAttempts(), 1u);
}

TEST_F(WinsockStream, FirstRecvStartsTheReadAheadAndLaterFindsTheData) {
    TcpPeer peer(TcpPeer::Kind::Echo);
    ws::SOCKET s = connected(peer.port());
    char buffer[16];
    // Nothing was sent yet, so the echo peer has nothing to return and recv would block.
    EXPECT_EQ(ws::recv(s, buffer, sizeof buffer, 0), -1);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEWOULDBLOCK);
    EXPECT_FALSE(readable(s)) << "a fresh connection has nothing to read";
    EXPECT_EQ(ws::send(s, "ping", 4, 0), 4);
    ASSERT_TRUE(waitUntil([&] { return readable(s); }));
    EXPECT_TRUE(Events::instance().waitFor(objectOf(s).get(), ws::FD_READ));
    EXPECT_EQ(objectOf(s)->BytesAvailable(), 4);
    // A read shorter than the waiting data takes only its part: two of the four bytes now, the
    // other two with the next call, in order.
    EXPECT_EQ(ws::recv(s, buffer, 2, 0), 2);
    EXPECT_EQ(std::string(buffer, 2), "pi");
    EXPECT_EQ(ws::recv(s, buffer, sizeof buffer, 0), 2);
    EXPECT_EQ(std::string(buffer, 2), "ng");
    // The earlier WSAEWOULDBLOCK is gone: the last error is 0 again after calls that succeeded.
    EXPECT_EQ(ws::WSAGetLastError(), 0);
}

TEST_F(WinsockStream, IdenticalBytesThroughSlowPeers) {
    std::string payload;
    // Repeats 'A' to 'u' every 53 bytes, so a lost or doubled piece shifts the rest of the text
    // unless its length is a multiple of 53.
    for (int i = 0; i < 3000; ++i)
        payload += static_cast<char>('A' + i % 53);
    {
        TcpPeer writer(TcpPeer::Options{TcpPeer::Kind::SlowWriter, 0, payload, 97, std::chrono::milliseconds(1)});
        ws::SOCKET s = connected(writer.port());
        EXPECT_EQ(receive(s, payload.size()), payload);
    }
    TcpPeer reader(TcpPeer::Options{TcpPeer::Kind::SlowReader, 0, "", 4096, std::chrono::milliseconds(1)});
    ws::SOCKET s = connected(reader.port());
    std::string big;
    // i * 7 alone would repeat every 256 bytes; adding i / 255 makes neighbouring stretches
    // differ. Byte 0 is 0 and byte 256 is 1 (1792 + 1, cut to eight bits). The whole pattern comes
    // round only after 65280 bytes, so a block put in the wrong place shows.
    for (int i = 0; i < 2 * 1024 * 1024; ++i)
        big += static_cast<char>(i * 7 + i / 255);
    std::size_t sent = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            // A send may take a part of what is offered, or fail because it would block. Only the
            // bytes taken move the offset, and the next poll offers the rest from there.
            int n = ws::send(s, big.data() + sent, static_cast<int>(big.size() - sent), 0);
            if (n > 0)
                sent += static_cast<std::size_t>(n);
            return sent == big.size();
        },
        60s));
    ASSERT_TRUE(reader.waitReceived(big.size(), 60s));
    // Compared inside EXPECT_TRUE, so a mismatch does not print two strings of 2 MiB each.
    EXPECT_TRUE(reader.received() == big);
}

TEST_F(WinsockStream, BackPressureHoldsSendsAndWritabilityUntilTheBytesGo) {
    TcpPeer::Options options{TcpPeer::Kind::SlowReader, 0, "", 65536, std::chrono::milliseconds(1)};
    options.gated = true; // reads nothing until the test says
    TcpPeer peer(options);
    ws::SOCKET s = connected(peer.port());
    const int kSendBuffer = 65536;
    // Sets the limit to 65536 bytes, the size of one block sent below.
    ASSERT_EQ(ws::setsockopt(s, ws::SOL_SOCKET, ws::SO_SNDBUF, reinterpret_cast<const char *>(&kSendBuffer), 4), 0);
    std::string block(65536, 'z');
    std::size_t sent = 0;
    bool held = false;
    // The system's buffers fill up, then the bytes not yet stored pile up here until a send is held back.
    ASSERT_TRUE(waitUntil(
        [&] {
            int n = ws::send(s, block.data(), static_cast<int>(block.size()), 0);
            if (n > 0)
                sent += static_cast<std::size_t>(n);
            // The first failing send ends the loop. Its block is not added to sent, as the caller
            // still owns those bytes.
            held = n < 0;
            return held;
        },
        60s));
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEWOULDBLOCK);
    EXPECT_FALSE(writable(s)) << "not writable while the bytes not yet stored exceed the send buffer";
    // Has to follow the checks above: once the peer reads, the held bytes drain and the socket
    // turns writable.
    peer.startReading();
    ASSERT_TRUE(waitUntil([&] { return writable(s); }, 60s)) << "writable again once the bytes have gone";
    // Ten more bytes show that the socket takes data again. The peer's total must then equal sent
    // exactly, so a send that was held back may not have passed on a part of its block.
    EXPECT_EQ(ws::send(s, block.data(), 10, 0), 10);
    sent += 10;
    ASSERT_TRUE(peer.waitReceived(sent, 60s));
    EXPECT_EQ(peer.received().size(), sent);
}

TEST_F(WinsockStream, TheEndOfTheStreamIsReadableAndRecvGivesZero) {
    // The peer closes once it has had five bytes, which is what the test sends.
    TcpPeer peer(TcpPeer::Options{TcpPeer::Kind::CloseAfter, 5});
    ws::SOCKET s = connected(peer.port());
    EXPECT_EQ(ws::send(s, "abcde", 5, 0), 5);
    // Polled as an application polls: select keeps the read-ahead going.
    ASSERT_TRUE(waitUntil([&] { return readable(s) && objectOf(s)->GetStatus() == ws::Failed; }));
    EXPECT_TRUE(readable(s)) << "an ended stream is readable";
    // The ended connection has the status Failed, so it is in the except set as well as the read
    // set; readability alone does not tell new data from the end.
    EXPECT_TRUE(failed(s));
    char buffer[8];
    // An orderly end gives 0 and no error, where a reset gives -1 and WSAECONNRESET, as in the
    // next test.
    EXPECT_EQ(ws::recv(s, buffer, sizeof buffer, 0), 0);
    EXPECT_EQ(ws::WSAGetLastError(), 0);
}

TEST_F(WinsockStream, AResetIsReportedOnceTheStagedBytesAreRead) {
    TcpPeer peer(TcpPeer::Kind::Echo);
    // No delay, but a cut after three bytes: of the six echoed bytes "abc" arrives and the rest is
    // lost to the reset.
    net::hostSetFault("127.0.0.1", peer.port(), {std::chrono::milliseconds(0), false, 3});
    ws::SOCKET s = connected(peer.port());
    EXPECT_EQ(ws::send(s, "abcdef", 6, 0), 6);
    // Waits until the connection has already failed, so the read below proves that staged bytes
    // outlive it.
    ASSERT_TRUE(waitUntil([&] { return readable(s) && objectOf(s)->GetStatus() == ws::Failed; }));
    EXPECT_EQ(receive(s, 3), "abc");
    char buffer[8];
    // Only now, with the staged bytes used up, does recv give the error.
    EXPECT_EQ(ws::recv(s, buffer, sizeof buffer, 0), -1);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAECONNRESET);

    // Here the peer itself resets after two bytes and returns nothing, so the very first recv
    // reports it.
    TcpPeer resetter(TcpPeer::Options{TcpPeer::Kind::ResetAfter, 2});
    ws::SOCKET r = connected(resetter.port());
    EXPECT_EQ(ws::send(r, "xy", 2, 0), 2);
    ASSERT_TRUE(waitUntil([&] { return readable(r) && objectOf(r)->GetStatus() == ws::Failed; }));
    EXPECT_EQ(ws::recv(r, buffer, sizeof buffer, 0), -1);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAECONNRESET) << "a peer's own reset";
}

TEST_F(WinsockStream, BlockingCallsWaitAndTimeOut) {
    TcpPeer peer(TcpPeer::Kind::Echo);
    ws::SOCKET s = open(ws::SOCK_STREAM, false);
    ws::sockaddr_in to = loopback(peer.port());
    ASSERT_EQ(ws::connect(s, asAddress(to), kAddressLength), 0) << "a blocking connect waits";
    EXPECT_EQ(ws::WSAGetLastError(), 0);
    EXPECT_EQ(ws::send(s, "hello", 5, 0), 5);
    char buffer[16];
    int got = 0;
    // TCP may deliver the five bytes in pieces, so the parts are added up. The assertion inside
    // leaves the loop on 0 or -1, which would otherwise spoil the offset or never end.
    while (got < 5) {
        int n = ws::recv(s, buffer + got, sizeof buffer - got, 0);
        ASSERT_GT(n, 0);
        got += n;
    }
    EXPECT_EQ(std::string(buffer, 5), "hello");
    objectOf(s)->SetReceiveTimeout(50);
    EXPECT_EQ(ws::recv(s, buffer, sizeof buffer, 0), -1) << "nothing comes within the time-out";
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAETIMEDOUT);
    // The socket is still whole: what comes later is received.
    EXPECT_EQ(ws::send(s, "again", 5, 0), 5);
    // Raised again before the next wait, so a slow echo is not taken for a time-out.
    objectOf(s)->SetReceiveTimeout(10000);
    got = 0;
    while (got < 5) {
        int n = ws::recv(s, buffer + got, sizeof buffer - got, 0);
        ASSERT_GT(n, 0);
        got += n;
    }
    EXPECT_EQ(std::string(buffer, 5), "again");

    ws::SOCKET refused = open(ws::SOCK_STREAM, false);
    ws::sockaddr_in nowhere = loopback(testsupport::refusedTcpPort());
    // A marker the connect would not set by itself; finding it afterwards shows that the last
    // error was not touched.
    ws::WSASetLastError(4242);
    EXPECT_EQ(ws::connect(refused, asAddress(nowhere), kAddressLength), -1);
    EXPECT_EQ(ws::WSAGetLastError(), 4242) << "a failed blocking connect leaves the last error";
}

TEST_F(WinsockStream, TheStreamClassBeforeItsConnectionIsSetUp) {
    auto socket = std::make_shared<ws::InternalStreamSocket>();
    socket->SetNonBlocking(true);
    EXPECT_EQ(socket->BytesAvailable(), 0);
    char buffer[4];
    // Without a connection, a non-blocking Recv gives 0 while Send gives -1, even for zero bytes.
    EXPECT_EQ(socket->Recv(buffer, 4), 0);
    EXPECT_EQ(socket->Send("x", 1), -1);
    EXPECT_EQ(socket->Send("x", 0), -1);
    // The same Recv in blocking mode throws instead of returning 0.
    socket->SetNonBlocking(false);
    try {
        socket->Recv(buffer, 4);
        // Reached only if Recv returns normally, which would otherwise let the test pass
        // unnoticed.
        ADD_FAILURE() << "no exception";
    } catch (const ws::SocketReceiveException &e) {
        EXPECT_EQ(e.reason(), 0);
        EXPECT_STREQ(e.what(), "receive error");
    }
    socket->Connect(u"", 80); // cannot even start
    // Checked without a wait: the failure is already set when Connect returns.
    EXPECT_EQ(socket->GetStatus(), ws::Failed);
    EXPECT_EQ(socket->GetLocalAddress(), u"");
    EXPECT_EQ(socket->GetLocalPort(), 0);
}

TEST_F(WinsockStream, ASendIsCutToTheStagingBuffer) {
    TcpPeer peer(TcpPeer::Kind::Sink);
    // Made through the handle table, which gives access to the object before it connects. adopt
    // leaves the closing to the fixture; no event recorder is set on this one.
    auto handle = ws::handleTableCreate(ws::kStreamKind);
    adopt(handle->GetId());
    handle->SetNonBlocking(true);
    handle->GetSocket()->SetSendBufferSize(1000); // before the connection: the staging buffer's capacity
    ws::sockaddr_in to = loopback(peer.port());
    ws::connect(handle->GetId(), asAddress(to), kAddressLength);
    ASSERT_TRUE(waitUntil([&] { return writable(handle->GetId()); }));
    std::string big(5000, 'q');
    // Of the 5000 bytes offered, the 1000 that fit are taken and reported; the other 4000 stay
    // with the caller, who would have to send them again.
    EXPECT_EQ(ws::send(handle->GetId(), big.data(), 5000, 0), 1000);
    ASSERT_TRUE(peer.waitReceived(1000));
}

} // namespace
