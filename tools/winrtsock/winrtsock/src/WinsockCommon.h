// What the Winsock-style functions share: the start and descriptor checks, error results, and address texts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "tools/winrtsock/winrtsock/src/InternalSocketHandle.h"
#include "winrtsock.h"

namespace winrtsock {

// Sets the last error and gives SOCKET_ERROR.
int failWith(int code);
// The handle for a descriptor, after the start check: null (with 10093 or 10038 set) when there is none.
std::shared_ptr<InternalSocketHandle> startedHandle(SOCKET s);

// The dotted text of an address in network order.
std::u16string dottedText(std::uint32_t networkOrder);
// A dotted IPv4 text as an address in network order; false for anything else (a name, an IPv6 text).
bool addressOfText(std::u16string_view text, std::uint32_t *networkOrder);
// Fills an AF_INET record with the address and a host-order port.
void fillAddress(sockaddr *out, std::uint32_t networkOrder, int port);

} // namespace winrtsock
