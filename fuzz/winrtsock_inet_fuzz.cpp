// Arbitrary texts through the socket library's address parsers, checked against the C library's: inet_aton
// and inet_addr (the classic forms), and inet_pton for IPv4 and IPv6. The C library's socket headers come first;
// the socket library's constants are then out of reach by name here, so its family numbers are named below.
#include <arpa/inet.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "winrtsock.h"

namespace {

// The socket library's (Winsock) family numbers.
constexpr int kLibraryInet = 2;
constexpr int kLibraryInet6 = 23;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 256)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data), size); // cut at the first NUL by the parsers

    in_addr expected{};
    const bool ok = ::inet_aton(text.c_str(), &expected) != 0;
    winrtsock::in_addr got{};
    if ((winrtsock::inet_aton(text.c_str(), &got) == 1) != ok)
        std::abort();
    if (ok && got.s_addr != expected.s_addr)
        std::abort();
    if (winrtsock::inet_addr(text.c_str()) != (ok ? expected.s_addr : 0xFFFFFFFFu))
        std::abort();

    unsigned char glibc[16] = {}, mine[16] = {};
    int e = ::inet_pton(AF_INET, text.c_str(), glibc);
    if (winrtsock::inet_pton(kLibraryInet, text.c_str(), mine) != e || (e == 1 && std::memcmp(glibc, mine, 4) != 0))
        std::abort();
    std::memset(glibc, 0, sizeof glibc);
    std::memset(mine, 0, sizeof mine);
    e = ::inet_pton(AF_INET6, text.c_str(), glibc);
    if (winrtsock::inet_pton(kLibraryInet6, text.c_str(), mine) != e || (e == 1 && std::memcmp(glibc, mine, 16) != 0))
        std::abort();

    // What inet_ntoa gives back parses to the same address.
    if (ok) {
        winrtsock::in_addr again{};
        if (winrtsock::inet_aton(winrtsock::inet_ntoa(got), &again) != 1 || again.s_addr != got.s_addr)
            std::abort();
    }
    return 0;
}
