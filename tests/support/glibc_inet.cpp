// The C library's address parsers behind the oracle's interface.
#include "support/glibc_inet.h"

#include <arpa/inet.h>

namespace testsupport {

bool glibcInetAton(const char *text, std::uint32_t *networkOrder) {
    in_addr a{};
    if (::inet_aton(text, &a) == 0)
        return false;
    *networkOrder = a.s_addr;
    return true;
}

int glibcInetPton(bool ipv6, const char *text, unsigned char *out) {
    return ::inet_pton(ipv6 ? AF_INET6 : AF_INET, text, out);
}

} // namespace testsupport
