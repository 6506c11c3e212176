// Socket errors (Windows.Networking.Sockets.SocketError): the status a failed socket operation's result code
// stands for.
#pragma once

#include <cstdint>

#include "platform/rt/hresult.h"

enum class SocketErrorStatus : std::int32_t {
    Unknown = 0,
    OperationAborted = 1,
    HttpInvalidServerResponse = 2,
    ConnectionTimedOut = 3,
    AddressFamilyNotSupported = 4,
    SocketTypeNotSupported = 5,
    HostNotFound = 6,
    NoDataRecordOfRequestedType = 7,
    NonAuthoritativeHostNotFound = 8,
    ClassTypeNotFound = 9,
    AddressAlreadyInUse = 10,
    CannotAssignRequestedAddress = 11,
    ConnectionRefused = 12,
    NetworkIsUnreachable = 13,
    UnreachableHost = 14,
    NetworkIsDown = 15,
    NetworkDroppedConnectionOnReset = 16,
    SoftwareCausedConnectionAbort = 17,
    ConnectionResetByPeer = 18,
    HostIsDown = 19,
    NoAddressesFound = 20,
    TooManyOpenFiles = 21,
    MessageTooLong = 22,
};

namespace net {

class SocketError {
public:
    // Unknown for a success code or a code no socket failure carries.
    static SocketErrorStatus GetStatus(HRESULT hresult);
};

} // namespace net
