// The process's table of descriptors: ids from a 64-bit counter (the first is 1; none is used twice), each
// mapped to its handle under one lock. No socket operation runs under that lock: a handle is found or removed
// under it, and used outside it.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/net/stream_socket.h"
#include "platform/rt/com_ptr.h"
#include "tools/winrtsock/winrtsock/src/InternalSocketHandle.h"

namespace winrtsock {

std::shared_ptr<InternalSocketHandle> handleTableCreate(int kind);
// A new stream descriptor around an accepted connection.
std::shared_ptr<InternalSocketHandle> handleTableAdopt(rt::ComPtr<IStreamSocket> accepted);
// Empty when the id is not in the table.
std::shared_ptr<InternalSocketHandle> handleTableFind(std::uint32_t id);
// Removes the id and closes its object (made first when it never had one); nothing for an id not in the table.
void handleTableClose(std::uint32_t id);

} // namespace winrtsock
