// Peers for socket tests, on 127.0.0.1 (or ::1) at ports the kernel picks, each served by threads of its own
// and stopped by its destructor. The interface uses no system headers, so a test of the socket library (whose
// names shadow the C library's) can include it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

using namespace std::chrono_literals;

// A TCP peer. Every kind records the bytes it receives, over all its connections, in arrival order.
class TcpPeer {
public:
    enum class Kind {
        Echo,        // sends back what it receives
        Sink,        // only receives
        CloseAfter,  // receives `afterBytes` bytes (0: none), then closes in order
        ResetAfter,  // receives `afterBytes` bytes (0: none), then resets the connection
        SlowWriter,  // sends `payload` in pieces of `chunk` bytes, `pause` apart, then closes in order
        SlowReader,  // receives `chunk` bytes at a time, `pause` apart, through a small receive buffer
        HttpCapture, // receives one request (head and Content-Length body), answers 200 with no body, closes
    };
    struct Options {
        Kind kind = Kind::Echo;
        std::size_t afterBytes = 0;
        std::string payload;
        std::size_t chunk = 1;
        std::chrono::milliseconds pause{1};
        bool ipv6 = false;
        bool gated = false; // SlowReader: reads nothing until startReading()
    };

    explicit TcpPeer(Options options);
    explicit TcpPeer(Kind kind) : TcpPeer(Options{kind}) {}
    ~TcpPeer();
    TcpPeer(const TcpPeer &) = delete;
    TcpPeer &operator=(const TcpPeer &) = delete;

    bool listening() const;
    std::uint16_t port() const;
    std::string received() const;
    // True once at least n bytes have arrived (false when `limit` passed first).
    bool waitReceived(std::size_t n, std::chrono::milliseconds limit = 10s) const;
    // Connections accepted so far; true once at least n have been.
    int connections() const;
    bool waitConnections(int n, std::chrono::milliseconds limit = 10s) const;
    // Opens a gated reader's gate.
    void startReading();

private:
    struct State;
    std::shared_ptr<State> state_;
};

// A UDP peer. Records each datagram it receives.
class UdpPeer {
public:
    enum class Kind {
        Echo,  // sends each datagram back to its sender
        Burst, // answers each datagram with `burst` datagrams "0", "1", ... sent at once
        Sink,  // only receives
    };
    struct Options {
        Kind kind = Kind::Echo;
        int burst = 0;
        bool ipv6 = false;
    };

    explicit UdpPeer(Options options);
    explicit UdpPeer(Kind kind) : UdpPeer(Options{kind}) {}
    ~UdpPeer();
    UdpPeer(const UdpPeer &) = delete;
    UdpPeer &operator=(const UdpPeer &) = delete;

    bool bound() const;
    std::uint16_t port() const;
    std::vector<std::string> received() const;
    bool waitReceived(std::size_t datagrams, std::chrono::milliseconds limit = 10s) const;
    // Sends one datagram to 127.0.0.1 (or ::1) at `port` from the peer's own socket.
    bool sendTo(std::uint16_t port, const std::string &datagram) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// A loopback port that was just bound and closed, so that a connect to it is refused.
std::uint16_t refusedTcpPort();
// A loopback UDP port nothing listens on.
std::uint16_t unusedUdpPort();
// Whether ::1 can be bound here (tests on ::1 skip when it cannot).
bool ipv6LoopbackAvailable();
// A TCP client on 127.0.0.1: connects, sends `bytes`, closes. False when the connect fails.
bool tcpConnectAndSend(std::uint16_t port, const std::string &bytes);

// A TCP client on 127.0.0.1 that sends nothing and reads until the other end closes: true when it closed
// (in order or by a reset) within the limit.
bool tcpConnectAndSeeClose(std::uint16_t port, std::chrono::milliseconds limit = 10s);

// tests/support/peers.py run with python3 as a child process: the mode ("tcp-echo", "udp-echo",
// "http-capture") and its extra arguments. The port is the first line it prints; the destructor kills it.
class PythonPeer {
public:
    explicit PythonPeer(const std::vector<std::string> &args);
    ~PythonPeer();
    PythonPeer(const PythonPeer &) = delete;
    PythonPeer &operator=(const PythonPeer &) = delete;

    bool started() const { return port_ != 0; }
    std::uint16_t port() const { return port_; }
    // Whatever the peer printed after its port line, once it has ended (after stop()).
    std::string stop();

private:
    int pid_ = -1;
    int out_ = -1;
    std::uint16_t port_ = 0;
};

} // namespace testsupport
