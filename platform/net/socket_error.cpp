// The status of a socket failure's result code: the Winsock error inside it.
#include "platform/net/socket_error.h"

#include "platform/net/net_internal.h"

namespace net {

// Recovers the Winsock number that hresultFromWinsock wrapped and maps it to the public status
// through one switch; it keeps no state.
SocketErrorStatus SocketError::GetStatus(HRESULT hresult) {
    using namespace detail;
    const std::uint32_t value = static_cast<std::uint32_t>(hresult);
    // HRESULT_FROM_WIN32 puts 0x8007 in the upper half and the error number in the lower. 10060 is
    // 0x274C, so 0x8007274C passes this test and selects ConnectionTimedOut, while S_OK and E_FAIL
    // stop here.
    if ((value & 0xFFFF0000u) != 0x80070000u)
        return SocketErrorStatus::Unknown;
    switch (value & 0xFFFFu) {
    case kErrorOperationAborted:
        return SocketErrorStatus::OperationAborted;
    case kWsaEtimedout:
        return SocketErrorStatus::ConnectionTimedOut;
    case kWsaEafnosupport:
        return SocketErrorStatus::AddressFamilyNotSupported;
    case kWsaHostNotFound:
        return SocketErrorStatus::HostNotFound;
    case kWsaEaddrinuse:
        return SocketErrorStatus::AddressAlreadyInUse;
    case kWsaEaddrnotavail:
        return SocketErrorStatus::CannotAssignRequestedAddress;
    case kWsaEconnrefused:
        return SocketErrorStatus::ConnectionRefused;
    case kWsaEnetunreach:
        return SocketErrorStatus::NetworkIsUnreachable;
    case kWsaEhostunreach:
        return SocketErrorStatus::UnreachableHost;
    case kWsaEnetdown:
        return SocketErrorStatus::NetworkIsDown;
    case kWsaEnetreset:
        return SocketErrorStatus::NetworkDroppedConnectionOnReset;
    case kWsaEconnaborted:
        return SocketErrorStatus::SoftwareCausedConnectionAbort;
    case kWsaEconnreset:
        return SocketErrorStatus::ConnectionResetByPeer;
    case kWsaEhostdown:
        return SocketErrorStatus::HostIsDown;
    case kWsaEmfile:
        return SocketErrorStatus::TooManyOpenFiles;
    case kWsaEmsgsize:
        return SocketErrorStatus::MessageTooLong;
    // Reached by wrapped codes with no status of their own, such as kWsaEacces, kWsaEinval and
    // kWsaEnotconn, and by E_OUTOFMEMORY, which is 0x8007000E.
    default:
        return SocketErrorStatus::Unknown;
    }
}

} // namespace net
