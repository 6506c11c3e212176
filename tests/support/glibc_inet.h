// The C library's own address parsers, as an oracle for the socket library's: a separate file, because the
// socket library's Winsock names and the C library's socket headers do not mix in one file.
#pragma once

#include <cstdint>

namespace testsupport {

// inet_aton: true with the address in network order, or false.
bool glibcInetAton(const char *text, std::uint32_t *networkOrder);
// inet_pton for IPv4 (4 bytes) or IPv6 (16 bytes): 1, 0 or -1.
int glibcInetPton(bool ipv6, const char *text, unsigned char *out);

} // namespace testsupport
