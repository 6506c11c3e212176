// Received data through the socket library's TCP socket: a loopback peer (plain system sockets, in this file)
// sends segments of sizes the input chooses and then closes in order, resets, or is reset by the host's fault
// after a number of bytes the input chooses. The library hands over exactly the bytes sent, in order (all of
// them for an orderly close, exactly the fault's count for an injected reset, a prefix for the peer's reset),
// then reports the end: 0 for the close, WSAECONNRESET for a reset. Each input waits until the peer is done
// with its connection, so the next input's script cannot be played on it: a reset at byte 0 ends the library's
// side before the peer has even accepted.
//
// The C library's socket headers come first; the socket library's constants are then out of reach by name, so
// the few this file needs are named below with their Winsock values.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/host.h"
#include "winrtsock.h"

namespace {

namespace ws = winrtsock;

constexpr int kLibraryInet = 2;                                                      // AF_INET
constexpr std::int32_t kLibraryNonBlocking = static_cast<std::int32_t>(0x8004667Eu); // FIONBIO
constexpr std::size_t kMostBytes = 16384;

enum class End { Close, PeerReset, InjectedReset };

struct Script {
    std::vector<std::string> segments;
    End end = End::Close;
};

// Accepts one connection per script and plays it.
class Peer {
public:
    Peer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr *>(&a), len) != 0 || ::listen(fd_, 8) != 0)
            std::abort();
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
        port_ = ntohs(a.sin_port);
        std::thread([this] { serve(); }).detach(); // lives as long as the process
    }
    std::uint16_t port() const { return port_; }
    // Returns the number the connection that plays it will have once done (see waitDone).
    std::uint64_t play(Script script) {
        std::lock_guard lock(mutex_);
        script_ = std::move(script);
        ready_ = true;
        changed_.notify_all();
        return done_ + 1;
    }
    // False when the peer has not finished connection `number` within the limit.
    bool waitDone(std::uint64_t number, std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return done_ >= number; });
    }

private:
    void serve() {
        for (;;) {
            int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            Script script;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return ready_; });
                ready_ = false;
                script = std::move(script_);
            }
            for (const std::string &s : script.segments)
                if (::send(c, s.data(), s.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(s.size()))
                    break;
            if (script.end == End::PeerReset) {
                linger l{1, 0};
                ::setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            } else {
                ::shutdown(c, SHUT_WR);
                char sink[256];
                pollfd p{c, POLLIN, 0};
                while (::poll(&p, 1, 5000) > 0 && ::recv(c, sink, sizeof sink, 0) > 0) {
                }
            }
            ::close(c);
            std::lock_guard lock(mutex_);
            ++done_;
            changed_.notify_all();
        }
    }

    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    Script script_;          // guarded by mutex_
    bool ready_ = false;     // guarded by mutex_
    std::uint64_t done_ = 0; // connections played and closed; guarded by mutex_
};

struct Library {
    Library() {
        net::hostSetProfile({net::HostProfile::Source::Fixed, 6});
        net::hostSetLoopbackOnly(true);
        ws::WSADATA data{};
        if (ws::WSAStartup(ws::kWinsockVersion22, &data) != 0)
            std::abort();
    }
};

bool selected(ws::SOCKET s, bool forWrite) {
    ws::fd_set set{};
    set.fd_count = 1;
    set.fd_array[0] = s;
    ws::timeval zero{0, 0};
    return ws::select(0, forWrite ? nullptr : &set, forWrite ? &set : nullptr, nullptr, &zero) == 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Library library;
    static Peer peer;
    if (size < 3)
        return 0;
    Script script;
    script.end = static_cast<End>(data[0] % 3);
    const std::size_t resetAt = data[1] | std::size_t(data[2]) << 8;
    std::string sent;
    for (std::size_t i = 3; i < size && sent.size() < kMostBytes; ++i) {
        const std::size_t n = 1 + data[i] * (data[i] % 4 == 0 ? 37 : 1);
        std::string segment(std::min(n, kMostBytes - sent.size()), static_cast<char>('a' + i % 26));
        segment[0] = static_cast<char>(i);
        sent += segment;
        script.segments.push_back(std::move(segment));
    }
    net::hostClearFaults();
    if (script.end == End::InjectedReset)
        net::hostSetFault("127.0.0.1", peer.port(), {std::chrono::milliseconds(0), false, std::int64_t(resetAt)});
    const std::uint64_t connection = peer.play(script);

    ws::SOCKET s = ws::socket(kLibraryInet, ws::SOCK_STREAM, 0);
    std::uint32_t on = 1;
    ws::ioctlsocket(s, kLibraryNonBlocking, &on);
    ws::sockaddr_in to{};
    to.sin_family = static_cast<std::int16_t>(kLibraryInet);
    to.sin_port = (ws::htons)(peer.port());
    to.sin_addr.s_addr = (ws::htonl)(INADDR_LOOPBACK);
    ws::connect(s, reinterpret_cast<const ws::sockaddr *>(&to), sizeof to);
    std::string got;
    int ended = 0; // 1: end of stream, 2: reset
    char buffer[4096];
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ended == 0) {
        if (std::chrono::steady_clock::now() > limit) {
            fprintf(stderr, "HANG end=%d resetAt=%zu sent=%zu got=%zu\n", int(script.end), resetAt, sent.size(),
                    got.size());
            std::abort();
        }
        if (!selected(s, false)) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            continue;
        }
        int n = ws::recv(s, buffer, sizeof buffer, 0);
        if (n > 0)
            got.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0)
            ended = 1;
        else if (ws::WSAGetLastError() == ws::WSAECONNRESET)
            ended = 2;
        else if (ws::WSAGetLastError() != ws::WSAEWOULDBLOCK)
            std::abort();
    }
    ws::closesocket(s);
    if (!peer.waitDone(connection, std::chrono::seconds(20))) {
        fprintf(stderr, "HANG: the peer did not finish end=%d resetAt=%zu\n", int(script.end), resetAt);
        std::abort();
    }

    switch (script.end) {
    case End::Close:
        if (ended != 1 || got != sent)
            std::abort();
        break;
    case End::InjectedReset:
        // The stream is reset once resetAt bytes have arrived, even when they are all the peer sent.
        if (resetAt <= sent.size() ? (ended != 2 || got != sent.substr(0, resetAt)) : (ended != 1 || got != sent))
            std::abort();
        break;
    case End::PeerReset:
        if (sent.compare(0, got.size(), got) != 0)
            std::abort();
        break;
    }
    return 0;
}
