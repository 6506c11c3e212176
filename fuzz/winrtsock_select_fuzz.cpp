// Arbitrary descriptor sets through select with a zero time-out: counts far outside 0-64, ids that are unknown,
// closed or repeated, beside real descriptors of each kind. Every entry that comes back is the one given and a
// descriptor of the table; the result counts exactly the entries that came back, and __WSAFDIsSet agrees.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/net/host.h"
#include "winrtsock.h"

namespace {

namespace ws = winrtsock;

struct Library {
    std::vector<ws::SOCKET> real;
    ws::SOCKET closed = 0;

    Library() {
        net::hostSetProfile({net::HostProfile::Source::Fixed, 6});
        net::hostSetLoopbackOnly(true);
        ws::WSADATA data{};
        if (ws::WSAStartup(ws::kWinsockVersion22, &data) != 0)
            std::abort();
        // A fresh stream, a datagram, a bound datagram, a listener, and a closed one.
        real.push_back(ws::socket(ws::AF_INET, ws::SOCK_STREAM, 0));
        real.push_back(ws::socket(ws::AF_INET, ws::SOCK_DGRAM, 0));
        ws::SOCKET bound = ws::socket(ws::AF_INET, ws::SOCK_DGRAM, 0);
        ws::sockaddr_in any{};
        any.sin_family = static_cast<std::int16_t>(ws::AF_INET);
        ws::bind(bound, reinterpret_cast<ws::sockaddr *>(&any), sizeof any);
        real.push_back(bound);
        ws::SOCKET listener = ws::socket(ws::AF_INET, ws::SOCK_STREAM, 0);
        ws::listen(listener, 1);
        real.push_back(listener);
        closed = ws::socket(ws::AF_INET, ws::SOCK_STREAM, 0);
        ws::closesocket(closed);
    }
    bool isReal(ws::SOCKET s) const {
        for (ws::SOCKET r : real)
            if (r == s)
                return true;
        return false;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Library library;
    if (size < 6)
        return 0;
    ws::fd_set in[3] = {};
    ws::fd_set *sets[3] = {nullptr, nullptr, nullptr};
    std::uint32_t counts[3];
    for (int k = 0; k < 3; ++k) {
        std::memcpy(&counts[k], data, 2);
        counts[k] = counts[k] % 3 == 0 ? counts[k] * 1000u : counts[k] % 80; // sometimes far beyond 64
        data += 2;
        size -= 2;
        in[k].fd_count = counts[k];
        if (counts[k] % 5 != 4)
            sets[k] = &in[k];
    }
    std::size_t at = 0;
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < ws::kFdSetSize; ++i) {
            const std::uint8_t b = at < size ? data[at++] : 0;
            ws::SOCKET s;
            switch (b % 4) {
            case 0:
                s = library.real[b / 4 % library.real.size()];
                break;
            case 1:
                s = library.closed;
                break;
            case 2:
                s = 0x70000000u + b;
                break;
            default:
                s = b / 4;
                break;
            }
            in[k].fd_array[i] = s;
        }
    }
    ws::fd_set given[3];
    std::memcpy(given, in, sizeof in);
    ws::timeval zero{0, 0};
    const int n = ws::select(0, sets[0], sets[1], sets[2], &zero);
    if (n < 0)
        std::abort();
    int back = 0;
    for (int k = 0; k < 3; ++k) {
        if (!sets[k])
            continue;
        if (in[k].fd_count != given[k].fd_count)
            std::abort();
        const std::uint32_t looked = std::min<std::uint32_t>(given[k].fd_count, ws::kFdSetSize);
        for (std::uint32_t i = 0; i < ws::kFdSetSize; ++i) {
            const ws::SOCKET s = in[k].fd_array[i];
            if (i >= looked) {
                if (s != given[k].fd_array[i])
                    std::abort(); // entries past the count are not touched
                continue;
            }
            if (s == 0)
                continue;
            if (s != given[k].fd_array[i] || !library.isReal(s))
                std::abort();
            ++back;
            if (ws::__WSAFDIsSet(s, &in[k]) != 1)
                std::abort();
        }
    }
    if (n != back)
        std::abort();
    return 0;
}
