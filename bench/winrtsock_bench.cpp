// The socket emulation library beside bare system sockets, on 127.0.0.1: a 64-byte round trip to an echo peer,
// 64 KiB sends to a sink, and select over 32 idle connections with a zero time-out beside poll(2). The peers
// are plain system sockets on threads of their own.
//
// The C library's socket headers come first; the socket library's constants are then out of reach by name, so
// the few needed here are named below with their Winsock values.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/host.h"
#include "winrtsock.h"

namespace {

namespace ws = winrtsock;

constexpr int kLibraryInet = 2;                                                      // AF_INET
// The value has its top bit set, so it is written unsigned and cast to a signed 32-bit command;
// the bits stay the same and the number becomes negative.
constexpr std::int32_t kLibraryNonBlocking = static_cast<std::int32_t>(0x8004667Eu); // FIONBIO
constexpr int kRoundTripBytes = 64;
constexpr int kBulkBytes = 64 * 1024;
constexpr int kIdleConnections = 32;

// A loopback server: echoes, or swallows, whatever each connection sends.
class Server {
public:
    explicit Server(bool echo) : echo_(echo) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in the address is still 0, so bind lets the kernel pick a free one; getsockname
        // then reads back the choice. Listening starts before the constructor returns, so a client
        // may connect at once, even before the accept thread runs.
        socklen_t len = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr *>(&a), len) != 0 || ::listen(fd_, 64) != 0)
            std::abort();
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
        port_ = ntohs(a.sin_port);
        std::thread([this] {
            for (;;) {
                int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0)
                    std::thread([this, c] { serve(c); }).detach();
            }
        }).detach(); // lives as long as the process
    }
    std::uint16_t port() const { return port_; }

private:
    // Runs on one detached thread per connection until the client closes (recv gives 0) or a call
    // fails. Its buffer of 1 MiB has room for 16 bulk blocks of 64 KiB in one recv.
    void serve(int c) {
        int one = 1;
        ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::vector<char> buffer(1 << 20);
        for (;;) {
            ssize_t n = ::recv(c, buffer.data(), buffer.size(), 0);
            if (n <= 0)
                break;
            // The socket blocks, so a short count is treated as the end of the connection.
            // MSG_NOSIGNAL turns a write to a closed peer into an error; otherwise SIGPIPE could
            // end the whole process.
            if (echo_ && ::send(c, buffer.data(), static_cast<std::size_t>(n), MSG_NOSIGNAL) != n)
                break;
        }
        ::close(c);
    }

    // The three fields are set before the accept thread starts and not changed afterwards, so the
    // threads read them without a lock.
    const bool echo_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// Allocated on first use and never deleted: the detached threads go on using the object, and a
// plain static would be destroyed under them at exit.
Server &echoServer() {
    static Server *s = new Server(true);
    return *s;
}
Server &sinkServer() {
    static Server *s = new Server(false);
    return *s;
}

// The initialiser of the static runs once, however many connections are made; later calls only
// test its stored result.
void startLibrary() {
    static bool started = [] {
        net::hostSetProfile({net::HostProfile::Source::Fixed, 6});
        net::hostSetLoopbackOnly(true);
        ws::WSADATA data{};
        return ws::WSAStartup(ws::kWinsockVersion22, &data) == 0;
    }();
    if (!started)
        std::abort();
}

// Asks about one socket and returns at once, as the time-out is zero. This fd_set is a count and
// an array, filled by hand; select rewrites it, so each call builds a new one.
bool librarySelect(ws::SOCKET s, bool forWrite) {
    ws::fd_set set{};
    set.fd_count = 1;
    set.fd_array[0] = s;
    ws::timeval zero{0, 0};
    return ws::select(0, forWrite ? nullptr : &set, forWrite ? &set : nullptr, nullptr, &zero) == 1;
}

// A non-blocking library stream connected to the port, as the runtime's sockets device keeps them.
ws::SOCKET libraryConnected(std::uint16_t port) {
    startLibrary();
    ws::SOCKET s = ws::socket(kLibraryInet, ws::SOCK_STREAM, 0);
    std::uint32_t on = 1;
    ws::ioctlsocket(s, kLibraryNonBlocking, &on);
    ws::sockaddr_in to{};
    to.sin_family = static_cast<std::int16_t>(kLibraryInet);
    // The parentheses keep a function-like htons or htonl macro from the C library's headers from
    // expanding after ws::, so the socket library's own functions are called.
    to.sin_port = (ws::htons)(port);
    to.sin_addr.s_addr = (ws::htonl)(INADDR_LOOPBACK);
    // A non-blocking connect can return before the connection is made, so its result is not used;
    // the loop below waits until the socket is writable, which marks the connection as
    // established.
    ws::connect(s, reinterpret_cast<const ws::sockaddr *>(&to), sizeof to);
    while (!librarySelect(s, true))
        std::this_thread::yield();
    return s;
}

int posixConnected(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
        std::abort();
    // Without this, Nagle's algorithm could hold a small send back until earlier data is
    // acknowledged.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

void BM_RoundTripLibrary(benchmark::State &state) {
    ws::SOCKET s = libraryConnected(echoServer().port());
    char out[kRoundTripBytes] = {};
    char in[kRoundTripBytes];
    for (auto _ : state) {
        if (ws::send(s, out, kRoundTripBytes, 0) != kRoundTripBytes)
            std::abort();
        int got = 0;
        // TCP keeps no message boundaries, so an echo may come in pieces: after 40 bytes, the next
        // recv asks for 24 at in + 40. The select comes first because this socket does not block.
        while (got < kRoundTripBytes) {
            if (!librarySelect(s, false)) {
                std::this_thread::yield();
                continue;
            }
            int n = ws::recv(s, in + got, kRoundTripBytes - got, 0);
            if (n > 0)
                got += n;
        }
    }
    ws::closesocket(s);
}
// Wall-clock time is used because much of a round trip passes on the server's thread, which this
// thread's CPU time would leave out.
BENCHMARK(BM_RoundTripLibrary)->UseRealTime();

void BM_RoundTripPosix(benchmark::State &state) {
    int fd = posixConnected(echoServer().port());
    char out[kRoundTripBytes] = {};
    char in[kRoundTripBytes];
    for (auto _ : state) {
        if (::send(fd, out, kRoundTripBytes, MSG_NOSIGNAL) != kRoundTripBytes)
            std::abort();
        int got = 0;
        while (got < kRoundTripBytes) {
            ssize_t n = ::recv(fd, in + got, kRoundTripBytes - got, 0);
            if (n <= 0)
                std::abort();
            got += static_cast<int>(n);
        }
    }
    ::close(fd);
}
BENCHMARK(BM_RoundTripPosix)->UseRealTime();

void BM_Bulk64KLibrary(benchmark::State &state) {
    ws::SOCKET s = libraryConnected(sinkServer().port());
    std::string block(kBulkBytes, 'b');
    for (auto _ : state) {
        int sent = 0;
        while (sent < kBulkBytes) {
            // May take only part of the block: if 40000 of the 65536 bytes go, the next call
            // offers the remaining 25536.
            int n = ws::send(s, block.data() + sent, kBulkBytes - sent, 0);
            if (n > 0)
                sent += n;
            else
                std::this_thread::yield(); // held back until earlier sends have gone
        }
    }
    // Counts bytes accepted by send, not bytes the sink has read.
    state.SetBytesProcessed(state.iterations() * kBulkBytes);
    ws::closesocket(s);
}
BENCHMARK(BM_Bulk64KLibrary)->UseRealTime();

void BM_Bulk64KPosix(benchmark::State &state) {
    int fd = posixConnected(sinkServer().port());
    std::string block(kBulkBytes, 'b');
    for (auto _ : state) {
        int sent = 0;
        while (sent < kBulkBytes) {
            ssize_t n = ::send(fd, block.data() + sent, kBulkBytes - sent, MSG_NOSIGNAL);
            if (n <= 0)
                std::abort();
            sent += static_cast<int>(n);
        }
    }
    state.SetBytesProcessed(state.iterations() * kBulkBytes);
    ::close(fd);
}
BENCHMARK(BM_Bulk64KPosix)->UseRealTime();

void BM_Select32Library(benchmark::State &state) {
    std::vector<ws::SOCKET> sockets;
    for (int i = 0; i < kIdleConnections; ++i)
        sockets.push_back(libraryConnected(sinkServer().port()));
    for (auto _ : state) {
        ws::fd_set read{}, write{};
        // Both sets are refilled in each pass because select overwrites them, so the refill is
        // part of the measured time.
        read.fd_count = write.fd_count = kIdleConnections;
        for (int i = 0; i < kIdleConnections; ++i)
            read.fd_array[i] = write.fd_array[i] = sockets[static_cast<std::size_t>(i)];
        ws::timeval zero{0, 0};
        benchmark::DoNotOptimize(ws::select(0, &read, &write, nullptr, &zero));
    }
    for (ws::SOCKET s : sockets)
        ws::closesocket(s);
}
BENCHMARK(BM_Select32Library);

void BM_Poll32(benchmark::State &state) {
    std::vector<pollfd> fds;
    // The sink never writes back, so these connections stay unreadable but writable. poll reports
    // in revents and leaves events alone, so the array is reused as it is.
    for (int i = 0; i < kIdleConnections; ++i)
        fds.push_back({posixConnected(sinkServer().port()), POLLIN | POLLOUT, 0});
    for (auto _ : state)
        benchmark::DoNotOptimize(::poll(fds.data(), fds.size(), 0));
    for (pollfd &p : fds)
        ::close(p.fd);
}
BENCHMARK(BM_Poll32);

} // namespace
