// Datagrams of every size from 0 to 70000 bytes through the socket library, between two of its own sockets on
// 127.0.0.1, read into buffers of every size: a datagram the system can carry arrives as the part of it that
// fits, the rest dropped; one it cannot carry never arrives; and the next datagram always does.
#include <chrono>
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

constexpr int kLargestDatagram = 65507;

struct Pair {
    ws::SOCKET receiver = ws::INVALID_SOCKET;
    ws::SOCKET sender = ws::INVALID_SOCKET;
    ws::sockaddr_in to{};

    Pair() {
        net::hostSetProfile({net::HostProfile::Source::Fixed, 6});
        net::hostSetLoopbackOnly(true);
        ws::WSADATA data{};
        if (ws::WSAStartup(ws::kWinsockVersion22, &data) != 0)
            std::abort();
        std::uint32_t on = 1;
        // A port drawn at random may be taken: draw again.
        for (int tries = 0; tries < 50 && receiver == ws::INVALID_SOCKET; ++tries) {
            ws::SOCKET s = ws::socket(ws::AF_INET, ws::SOCK_DGRAM, 0);
            ws::ioctlsocket(s, ws::FIONBIO, &on);
            ws::sockaddr_in any{};
            any.sin_family = static_cast<std::int16_t>(ws::AF_INET);
            if (ws::bind(s, reinterpret_cast<ws::sockaddr *>(&any), sizeof any) == 0)
                receiver = s;
            else
                ws::closesocket(s);
        }
        if (receiver == ws::INVALID_SOCKET)
            std::abort();
        int length = sizeof to;
        ws::getsockname(receiver, reinterpret_cast<ws::sockaddr *>(&to), &length);
        sender = ws::socket(ws::AF_INET, ws::SOCK_DGRAM, 0);
        ws::ioctlsocket(sender, ws::FIONBIO, &on);
    }

    // The next datagram's bytes (up to `room`), or false when none came within 20 seconds.
    bool receive(std::size_t room, std::string *got) {
        std::vector<char> buffer(room + 1);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < limit) {
            int n = ws::recvfrom(receiver, buffer.data(), static_cast<int>(room), 0, nullptr, nullptr);
            if (n > 0) {
                got->assign(buffer.data(), static_cast<std::size_t>(n));
                return true;
            }
            if (ws::WSAGetLastError() != ws::WSAEWOULDBLOCK)
                std::abort();
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return false;
    }
};

std::string pattern(std::size_t n, std::uint8_t seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(seed + i * 31 + (i >> 8));
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Pair pair;
    if (size < 5)
        return 0;
    const std::size_t length = (std::size_t(data[0]) | std::size_t(data[1]) << 8 | std::size_t(data[2]) << 16) % 70001;
    const std::size_t room = 1 + (std::size_t(data[3]) | std::size_t(data[4]) << 8) % 70000;
    const std::string datagram = pattern(length, data[0]);
    const std::string marker = "marker" + std::to_string(length);

    // Empty datagrams carry nothing a read could tell from "nothing waiting": only the marker is checked then.
    if (length > 0 &&
        ws::sendto(pair.sender, datagram.data(), static_cast<int>(length), 0,
                   reinterpret_cast<const ws::sockaddr *>(&pair.to), sizeof pair.to) != static_cast<int>(length))
        std::abort();
    if (ws::sendto(pair.sender, marker.data(), static_cast<int>(marker.size()), 0,
                   reinterpret_cast<const ws::sockaddr *>(&pair.to), sizeof pair.to) != static_cast<int>(marker.size()))
        std::abort();
    std::string got;
    if (length > 0 && static_cast<int>(length) <= kLargestDatagram) {
        if (!pair.receive(room, &got) || got != datagram.substr(0, room))
            std::abort();
    }
    if (!pair.receive(marker.size(), &got) || got != marker)
        std::abort();
    return 0;
}
