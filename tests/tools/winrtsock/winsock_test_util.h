// Helpers for the socket library's tests: a fixture that starts the library on a loopback-only network with an
// Ethernet profile, an event recorder for socket callbacks, addresses, and bounded waits.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/host.h"
#include "tools/winrtsock/winrtsock/src/InternalSocket.h"
#include "tools/winrtsock/winrtsock/src/SocketLib.h"
#include "winrtsock.h"

namespace wstest {

using namespace std::chrono_literals;
namespace ws = winrtsock;

// Waits until the predicate holds (true) or the limit passes (false).
inline bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds limit = 10s) {
    // The predicate is tried before the clock is read, so it runs at least once even with a limit
    // of zero, and a result already there costs no sleep. The time is checked only between calls,
    // so a predicate that blocks can overrun the limit.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Every event the library raises, by socket object, in order.
class Events {
public:
    // Made on first use and never deleted, so a callback that comes late still finds it.
    static Events &instance() {
        static Events *e = new Events;
        return *e;
    }
    // A static function carries no object, so it can be given to setsocknotify as a plain pointer;
    // it passes the event to the shared instance.
    static void record(ws::ISocket *socket, int bits) { instance().add(socket, bits); }

    // The lock lets a callback on one thread record while a test on another reads.
    void add(ws::ISocket *socket, int bits) {
        std::lock_guard lock(mutex_);
        seen_[socket].push_back(bits);
        all_.push_back(bits);
        changed_.notify_all();
    }
    // Gives a copy, which the caller can go through without the lock. A socket with no events
    // gives an empty list and gets no entry.
    std::vector<int> of(const ws::ISocket *socket) {
        std::lock_guard lock(mutex_);
        auto it = seen_.find(socket);
        return it == seen_.end() ? std::vector<int>{} : it->second;
    }
    // Counts exact values: a callback with two bits joined counts for neither. The lock is taken
    // inside of(); holding it here too would deadlock, as the mutex is not recursive.
    int count(const ws::ISocket *socket, int bits) {
        int n = 0;
        for (int b : of(socket))
            n += b == bits ? 1 : 0;
        return n;
    }
    int countAll(int bits) {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (int b : all_)
            n += b == bits ? 1 : 0;
        return n;
    }
    // Events recorded before the call count as well, so it returns at once if enough have come
    // since the last clear.
    bool waitFor(const ws::ISocket *socket, int bits, int times = 1, std::chrono::milliseconds limit = 10s) {
        return waitUntil([&] { return count(socket, bits) >= times; }, limit);
    }
    // Objects are known by address, and a later test's socket may get an address used before; old
    // entries would then pass for its own.
    void clear() {
        std::lock_guard lock(mutex_);
        seen_.clear();
        all_.clear();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<const ws::ISocket *, std::vector<int>> seen_;
    std::vector<int> all_;
};

// Takes port and address in host order and stores both in network order, so port 80 is kept as the
// bytes 0x00 0x50.
inline ws::sockaddr_in loopback(std::uint16_t port, std::uint32_t hostOrderAddress = ws::INADDR_LOOPBACK) {
    ws::sockaddr_in a{};
    a.sin_family = static_cast<std::int16_t>(ws::AF_INET);
    a.sin_port = ws::htons(port);
    a.sin_addr.s_addr = ws::htonl(hostOrderAddress);
    return a;
}
inline const ws::sockaddr *asAddress(const ws::sockaddr_in &a) { return reinterpret_cast<const ws::sockaddr *>(&a); }
inline ws::sockaddr *asAddress(ws::sockaddr_in &a) { return reinterpret_cast<ws::sockaddr *>(&a); }
constexpr int kAddressLength = static_cast<int>(sizeof(ws::sockaddr_in));

inline std::string dotted(const ws::sockaddr_in &a) {
    ws::in_addr in = a.sin_addr;
    // Returned as a string, so the text does not depend on the storage behind inet_ntoa.
    return ws::inet_ntoa(in);
}

inline void setNonBlocking(ws::SOCKET s, bool on = true) {
    std::uint32_t flag = on ? 1 : 0;
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_EQ(ws::ioctlsocket(s, ws::FIONBIO, &flag), 0);
}

// The library started on a loopback-only network whose profile is Ethernet; each test leaves it as it found it.
class WinsockTest : public ::testing::Test {
protected:
    // The network is set before WSAStartup, so the library starts with the profile and the
    // loopback guard in place. The events are cleared last, which drops what earlier tests left.
    void SetUp() override {
        net::hostResetNetwork();
        net::hostSetProfile({net::HostProfile::Source::Fixed, 6});
        net::hostSetLoopbackOnly(true);
        ws::WSADATA data{};
        ASSERT_EQ(ws::WSAStartup(ws::kWinsockVersion22, &data), 0);
        Events::instance().clear();
    }
    // Sockets are closed before the library is stopped. The result of each close is ignored,
    // because a test may have closed its descriptor already.
    void TearDown() override {
        for (ws::SOCKET s : opened_)
            ws::closesocket(s);
        ws::WSACleanup();
        EXPECT_FALSE(ws::socketLibIsStarted()) << "a test left the library started";
        net::hostResetNetwork();
    }

    // A descriptor the test closes at its end, given the event recorder for every event.
    ws::SOCKET open(int type, bool nonBlocking = true) {
        ws::SOCKET s = ws::socket(ws::AF_INET, type, 0);
        EXPECT_NE(s, ws::INVALID_SOCKET);
        opened_.push_back(s);
        EXPECT_EQ(ws::setsocknotify(s, &Events::record,
                                    ws::FD_READ | ws::FD_WRITE | ws::FD_ACCEPT | ws::FD_CONNECT | ws::FD_CLOSE),
                  0);
        if (nonBlocking)
            setNonBlocking(s);
        return s;
    }
    // Hands over a descriptor made elsewhere for closing in TearDown; its mode and callbacks stay
    // as they are.
    void adopt(ws::SOCKET s) { opened_.push_back(s); }

    // A non-blocking stream descriptor connected to 127.0.0.1 at the port.
    ws::SOCKET connected(std::uint16_t port) {
        ws::SOCKET s = open(ws::SOCK_STREAM);
        ws::sockaddr_in to = loopback(port);
        // EXPECT, not ASSERT, which cannot be used in a function that returns a value: after a
        // failure the descriptor is still returned, so callers may get one that is not connected.
        EXPECT_EQ(ws::connect(s, asAddress(to), kAddressLength), -1);
        EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEWOULDBLOCK);
        EXPECT_TRUE(waitUntil([&] { return writable(s); })) << "connect to " << port;
        return s;
    }

    // which picks the set: 0 read, 1 write, 2 except. The default time-out of zero makes select a
    // poll. It rewrites the set it is given, so membership is looked up afterwards.
    static bool inSet(ws::SOCKET s, int which, int timeoutMs = 0) {
        ws::fd_set set{};
        set.fd_count = 1;
        set.fd_array[0] = s;
        // The second field is in microseconds: 20 ms becomes 20000.
        ws::timeval t{0, timeoutMs * 1000};
        int n =
            ws::select(0, which == 0 ? &set : nullptr, which == 1 ? &set : nullptr, which == 2 ? &set : nullptr, &t);
        return n > 0 && ws::__WSAFDIsSet(s, &set);
    }
    static bool readable(ws::SOCKET s) { return inSet(s, 0); }
    static bool writable(ws::SOCKET s) { return inSet(s, 1); }
    static bool failed(ws::SOCKET s) { return inSet(s, 2); }

    // Receives until `n` bytes have come or the limit passes.
    static std::string receive(ws::SOCKET s, std::size_t n, std::chrono::milliseconds limit = 10s) {
        std::string got;
        char buffer[65536];
        waitUntil(
            [&] {
                int r = ws::recv(s, buffer, sizeof buffer, 0);
                if (r > 0)
                    got.append(buffer, static_cast<std::size_t>(r));
                // Zero means the stream has ended, so waiting longer is pointless; -1 keeps
                // polling. The result can be shorter than n, or longer, since one recv takes
                // whatever is there up to the buffer's size.
                return got.size() >= n || r == 0;
            },
            limit);
        return got;
    }

    std::vector<ws::SOCKET> opened_;
};

} // namespace wstest
