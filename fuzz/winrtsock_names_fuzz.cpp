// Names through gethostbyname and getaddrinfo over a static host table (no query leaves the process): a name
// is found exactly when the table holds it (or it is a numeric IPv4 text), with the table's IPv4 addresses last
// first, and getaddrinfo, whatever its hints, either fails with a code or gives a list it can free.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/net/host.h"
#include "winrtsock.h"

namespace {

namespace ws = winrtsock;

struct Library {
    Library() {
        net::hostSetProfile({net::HostProfile::Source::Fixed, 6});
        net::hostSetLoopbackOnly(true);
        net::HostTable table;
        table.hostName = "fuzz-box";
        table.entries.push_back({"alpha", {"127.0.0.1"}, std::chrono::milliseconds(0)});
        table.entries.push_back({"beta.test", {"127.0.0.2", "::1", "127.0.0.3"}, std::chrono::milliseconds(0)});
        table.entries.push_back({"v6.test", {"::1"}, std::chrono::milliseconds(0)});
        net::hostSetHostTable(table);
        ws::WSADATA data{};
        if (ws::WSAStartup(ws::kWinsockVersion22, &data) != 0)
            std::abort();
    }
};

std::string lower(std::string s) {
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The IPv4 addresses the table gives for a name, in table order (empty: not found).
std::vector<std::uint32_t> expected(const std::string &name) {
    const std::string n = lower(name);
    std::vector<std::uint32_t> out;
    if (n == "alpha")
        out = {ws::inet_addr("127.0.0.1")};
    else if (n == "beta.test")
        out = {ws::inet_addr("127.0.0.2"), ws::inet_addr("127.0.0.3")};
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Library library;
    if (size < 4 || size > 128)
        return 0;
    static const char *const kNames[] = {"alpha", "ALPHA", "beta.test", "v6.test", "gamma", "127.0.0.1", "", "::1"};
    const int flags = data[0] & 0x0F;
    const int family = data[1] % 4 == 0 ? ws::AF_INET6 : data[1] % 4 == 1 ? ws::AF_UNSPEC : ws::AF_INET;
    const int socketType = data[2] % 3;
    std::string name = data[3] < 128 ? std::string(reinterpret_cast<const char *>(data + 4), size - 4)
                                     : kNames[data[3] % (sizeof kNames / sizeof kNames[0])];
    name = name.substr(0, name.find('\0'));

    ws::hostent *h = ws::gethostbyname(name.c_str());
    std::vector<std::uint32_t> want = expected(name);
    ws::in_addr numeric{};
    unsigned char bytes[4];
    if (want.empty() && ws::inet_pton(ws::AF_INET, name.c_str(), bytes) == 1) {
        std::memcpy(&numeric.s_addr, bytes, 4);
        want = {numeric.s_addr};
    }
    if ((h != nullptr) != !want.empty())
        std::abort();
    if (!h && ws::WSAGetLastError() != ws::WSAHOST_NOT_FOUND)
        std::abort();
    if (h) {
        if (std::strcmp(h->h_name, name.c_str()) != 0 || h->h_length != 4)
            std::abort();
        std::size_t i = 0;
        for (; h->h_addr_list[i]; ++i) {
            std::uint32_t a;
            std::memcpy(&a, h->h_addr_list[i], 4);
            if (i >= want.size() || a != want[want.size() - 1 - i])
                std::abort();
        }
        if (i != want.size())
            std::abort();
    }

    ws::addrinfo hints{};
    hints.ai_flags = flags;
    hints.ai_family = family;
    hints.ai_socktype = socketType;
    ws::addrinfo *list = nullptr;
    const char *service = data[1] & 0x80 ? "8080" : nullptr;
    const int result = ws::getaddrinfo(name.c_str(), service, data[2] & 0x80 ? nullptr : &hints, &list);
    if ((result == 0) != (list != nullptr))
        std::abort();
    for (ws::addrinfo *a = list; a; a = a->ai_next) {
        if (a->ai_family != ws::AF_INET || a->ai_addrlen != sizeof(ws::sockaddr_in) || !a->ai_addr)
            std::abort();
    }
    ws::freeaddrinfo(list);
    return 0;
}
