// The library against peers of another make: tests/support/peers.py in python3, on 127.0.0.1, TCP echo, UDP
// echo and an HTTP capture.
#include <gtest/gtest.h>

#include <string>

#include "support/loopback_peers.h"
#include "winsock_test_util.h"

namespace {

using namespace wstest;
using testsupport::PythonPeer;

using PythonPeers = WinsockTest;

// Drives a stream or datagram socket against a separate python3 process and compares the bytes
// that come back. Each test starts one peer in a single mode and asserts started() before it uses
// the peer's port. The echo tests judge the round trip; the capture test also reads what the peer
// printed, which shows the request as it looked at the far end.
TEST_F(PythonPeers, TcpEcho) {
    PythonPeer peer({"tcp-echo"});
    ASSERT_TRUE(peer.started());
    ws::SOCKET s = connected(peer.port());
    const std::string message = "through the library and back";
    ASSERT_EQ(ws::send(s, message.data(), static_cast<int>(message.size()), 0), static_cast<int>(message.size()));
    EXPECT_EQ(receive(s, message.size()), message);
}

TEST_F(PythonPeers, UdpEcho) {
    PythonPeer peer({"udp-echo"});
    ASSERT_TRUE(peer.started());
    ws::SOCKET s = open(ws::SOCK_DGRAM);
    ws::sockaddr_in to = loopback(peer.port());
    ASSERT_EQ(ws::sendto(s, "datagram", 8, 0, asAddress(to), kAddressLength), 8);
    char buffer[32];
    ws::sockaddr_in from{};
    int length = kAddressLength;
    int n = -1;
    // The socket is non-blocking, so recvfrom fails until the echo arrives; n keeps the last
    // result for the check below.
    ASSERT_TRUE(
        waitUntil([&] { return (n = ws::recvfrom(s, buffer, sizeof buffer, 0, asAddress(from), &length)) > 0; }));
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), "datagram");
    EXPECT_EQ(ws::ntohs(from.sin_port), peer.port());
}

TEST_F(PythonPeers, HttpCaptureSeesTheRequestAsSent) {
    PythonPeer peer({"http-capture"});
    ASSERT_TRUE(peer.started());
    ws::SOCKET s = connected(peer.port());
    const std::string request = "POST /collect HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n\r\nv=1&x";
    ASSERT_EQ(ws::send(s, request.data(), static_cast<int>(request.size()), 0), static_cast<int>(request.size()));
    // Seventeen bytes are the 15 of "HTTP/1.1 200 OK" and its CR LF.
    const std::string answer = receive(s, 17);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK", 0), 0u) << answer;
    const std::string printed = peer.stop();
    // The doubled backslashes match a printed backslash and letter, since the peer prints the line
    // ends escaped.
    EXPECT_NE(printed.find("POST /collect HTTP/1.1\\r\\nHost: 127.0.0.1\\r\\nContent-Length: 5\\r\\n\\r\\nv=1&x"),
              std::string::npos)
        << printed;
}

} // namespace
