// The sockets device's entries: the address helpers, lookups, and the sockets' create, connect, accept,
// send, receive and property calls.
#include <cstdio>
#include <cstring>

#include "core/device/device_front_end.h"
#include "core/threads/thread_records.h"
#include "net/socket_internal.h"

using namespace socket_internal;

extern "C" {

// Does not need the device to be up. Text that does not parse leaves INADDR_NONE in the output and
// returns 1 without recording an error; a null argument does record one.
int32_t qorInetAton(const char *text, uint32_t *address) {
    if (text == nullptr || address == nullptr) {
        record(kErrParam);
        return 1;
    }
    *address = ws::inet_addr(text);
    return *address == ws::INADDR_NONE ? 1 : 0;
}

// Swaps without testing the host's byte order, so 0x01020304 becomes 0x04030201. A swap undoes
// itself, which is why the Ntoh functions below have the same bodies.
uint32_t qorInetHtonl(uint32_t value) { return __builtin_bswap32(value); }
uint16_t qorInetHtons(uint16_t value) { return __builtin_bswap16(value); }
uint32_t qorInetNtohl(uint32_t value) { return __builtin_bswap32(value); }
uint16_t qorInetNtohs(uint16_t value) { return __builtin_bswap16(value); }

char *qorInetNtoa(uint32_t address, char *buffer, int32_t length) {
    if (buffer == nullptr || length < 0) {
        record(kErrParam);
        return nullptr;
    }
    ws::in_addr in{address};
    const char *text = ws::inet_ntoa(in);
    size_t size = std::strlen(text) + 1;
    if (size > static_cast<size_t>(length))
        return nullptr;
    std::memcpy(buffer, text, size);
    return buffer;
}

// The result lives in the address record itself, so it lasts until the record goes away or is
// formatted again. A null record gives an empty string, not null.
const char *qorInetToString(qorInetAddress *address) {
    if (address == nullptr) {
        record(kErrParam);
        return "";
    }
    char *out = address->text;
    size_t nameLength = strnlen(address->name, kNameChars);
    if (address->isName != 0 && address->isShortName != 0) {
        // A short name shows at most six characters after the @, so abcdefgh becomes @abcdef.
        size_t n = nameLength < 6 ? nameLength : 6;
        out[0] = '@';
        std::memcpy(out + 1, address->name, n);
        out[1 + n] = '\0';
    } else if (address->isName != 0) {
        size_t n = nameLength < 127 ? nameLength : 127;
        std::memmove(out, address->name, n);
        out[n] = '\0';
    } else {
        ws::in_addr in{address->address};
        // The stored port's byte order follows the same choice as socketPortField, so it is
        // swapped only when held in network order.
        uint16_t port = hostOrderPorts() ? address->port : ws::ntohs(address->port);
        std::snprintf(out, 128, "%s:%d", ws::inet_ntoa(in), static_cast<int>(port));
    }
    return out;
}

// Without a callback the lookup is done inside the call. With one, the registry gets lookupDeliver
// while the caller's own function waits in tLookupCallback. A thread has one such lookup at a
// time; another is refused as already under way. These checks precede the clearing of the record,
// so a refused call leaves it as it was.
int32_t qorInetLookup(const char *name, qorInetAddress *address, qorSocketCallback callback, void *userData) {
    if (!checkUp())
        return 1;
    if (name == nullptr || address == nullptr) {
        record(kErrParam);
        return 1;
    }
    if (lookupRegistered()) {
        record(QOR_SOCKET_ERR_ALREADY);
        return 1;
    }
    // The name may live in the record about to be zeroed.
    char nameCopy[kNameChars];
    size_t nameLength = strnlen(name, kNameChars - 1);
    std::memcpy(nameCopy, name, nameLength);
    nameCopy[nameLength] = '\0';
    std::memset(address, 0, sizeof *address);
    if (callback == nullptr)
        return lookupNow(nameCopy, address);
    ThreadRecord *me = threadGetCurrentRecord();
    tLookupCallback = callback;
    if (callbackRegisterForTarget(kDeviceSocket, kSocketCallbackIdCount, QOR_SOCKET_CB_LOOKUP,
                                  asRegistered(lookupDeliver), userData, false, lookupTarget(me)) != 0)
        return 1;
    // The registration must be undone when the start fails, or lookupRegistered would go on
    // reporting a lookup and the thread's next one would be refused.
    if (lookupStart(nameCopy, address) != 0) {
        ErrorInternalSection internal;
        callbackUnregister(kDeviceSocket, kSocketCallbackIdCount, QOR_SOCKET_CB_LOOKUP, asRegistered(lookupDeliver),
                           lookupTarget(me));
        return 1;
    }
    return 0;
}

// Cancelling with nothing registered still succeeds. lookupAdvance runs either way, after the
// registration is gone.
int32_t qorInetLookupCancel() {
    if (!checkUp())
        return 1;
    if (lookupRegistered()) {
        ErrorInternalSection internal;
        ThreadRecord *me = threadGetCurrentRecord();
        callbackUnregister(kDeviceSocket, kSocketCallbackIdCount, QOR_SOCKET_CB_LOOKUP, asRegistered(lookupDeliver),
                           lookupTarget(me));
    }
    lookupAdvance();
    return 0;
}

// Returns 0 on failure. The count is tested before the library is asked for a descriptor, and a
// descriptor that gets no record is closed here because nothing else holds it.
qorSocket qorSocketCreate(int32_t type, int32_t flags) {
    if (!checkUp())
        return 0;
    if (type != QOR_SOCKET_TCP && type != QOR_SOCKET_UDP) {
        record(kErrParam);
        return 0;
    }
    if (gActiveCount >= kSocketSlotCount) {
        record(kErrTooMany);
        return 0;
    }
    if (flags != 0 && flags != QOR_SOCKET_FLAG_DIRECT_CALLBACKS) {
        record(kErrUnsupported);
        return 0;
    }
    ws::SOCKET d = type == QOR_SOCKET_TCP ? ws::socket(ws::AF_INET, ws::SOCK_STREAM, 0)
                                          : ws::socket(ws::AF_INET, ws::SOCK_DGRAM, ws::IPPROTO_UDP);
    if (d == ws::INVALID_SOCKET) {
        recordLibraryError();
        return 0;
    }
    SocketRecord *r = recordOpen(d, static_cast<uint8_t>(type));
    if (r == nullptr) {
        ws::closesocket(d);
        record(kErrTooMany);
        return 0;
    }
    // The braces zero the block: no functions set, not runtime-owned, nothing running. From here
    // on, the non-null block is what makes the callback functions bypass the registry.
    if (flags == QOR_SOCKET_FLAG_DIRECT_CALLBACKS)
        r->callbacks = new SocketCallbackBlock{};
    return handleOf(r);
}

// A handle is the base plus the slot number, so the next socket in this slot gets the same handle.
// The registrations must go with the old socket, or the new one would inherit them.
int32_t qorSocketClose(qorSocket handle) {
    if (!checkUp())
        return 1;
    SocketRecord *r = recordOf(handle);
    if (r == nullptr)
        return 1;
    {
        ErrorInternalSection internal;
        callbackUnregisterAll(kDeviceSocket, targetOf(handle));
    }
    recordClose(r);
    return 0;
}

int32_t qorSocketBind(qorSocket handle, const qorInetAddress *address, uint8_t reuseAddress) {
    if (!checkUp())
        return 1;
    SocketRecord *r = recordOf(handle);
    if (r == nullptr)
        return 1;
    // The flag is also set by a connect, an accept and qorSocketSendTo, so a datagram socket that
    // has already sent cannot be bound afterwards.
    if (r->boundOrConnected != 0) {
        record(kErrParam);
        return 1;
    }
    ws::sockaddr_in local = toSocketAddress(address);
    if (reuseAddress != 0) {
        int32_t on = 1;
        // The option has to be set before the bind to affect it.
        if (ws::setsockopt(descriptorOf(r), ws::SOL_SOCKET, ws::SO_REUSEADDR, reinterpret_cast<const char *>(&on),
                           sizeof on) != 0) {
            recordLibraryError();
            return 1;
        }
    }
    if (ws::bind(descriptorOf(r), asAddress(local), kAddressLength) != 0) {
        recordLibraryError();
        return 1;
    }
    r->boundOrConnected = 1;
    return 0;
}

namespace {
// The socket a call names that needs an address (to go to, or to fill in), or null with the error recorded (the
// device down, no such socket, or no address).
SocketRecord *recordWithAddress(qorSocket handle, const qorInetAddress *address) {
    if (!checkUp())
        return nullptr;
    SocketRecord *r = recordOf(handle);
    if (r == nullptr)
        return nullptr;
    if (address == nullptr) {
        record(kErrParam);
        return nullptr;
    }
    return r;
}

// Registers `callback` for the handle's callback `id` in the registry, in place of any it held.
int32_t replaceCallback(qorSocket handle, int32_t id, qorSocketCallback callback, void *userData) {
    {
        ErrorInternalSection internal;
        // The result of this clear is ignored, so having no earlier callback is no failure; the
        // registration below decides the return value.
        callbackSocketSetForHandle(static_cast<int32_t>(handle), id, nullptr, nullptr);
    }
    return callbackSocketSetForHandle(static_cast<int32_t>(handle), id, asRegistered(callback), userData);
}
} // namespace

// Returns 0 only when the connection stands at once. A connect under way also returns 1, with
// in-progress recorded, and socketPoll finishes it later; the caller tells it from a failure by
// the recorded code.
int32_t qorSocketConnect(qorSocket handle, const qorInetAddress *address, qorSocketCallback callback, void *userData) {
    SocketRecord *r = recordWithAddress(handle, address);
    if (r == nullptr)
        return 1;
    // Installed before the first step, because connectStep can fire it before this call returns. A
    // null callback leaves one set earlier in place.
    if (callback != nullptr) {
        if (r->callbacks != nullptr) {
            r->callbacks->pairs[QOR_SOCKET_CB_CONNECT] = {callback, userData};
        } else if (replaceCallback(handle, QOR_SOCKET_CB_CONNECT, callback, userData) != 0) {
            return 1;
        }
    }
    // Copied because socketPoll's later steps need the target when the caller's record may be
    // gone.
    r->connectTarget = *address;
    r->connectPending = 1;
    r->connectUnreported = 1;
    return connectStep(r, true) == Step::kConnected ? 0 : 1;
}

int32_t qorSocketListen(qorSocket handle, int32_t backlog) {
    if (!checkUp())
        return 1;
    SocketRecord *r = recordOf(handle);
    if (r == nullptr)
        return 1;
    if (ws::listen(descriptorOf(r), static_cast<int16_t>(backlog)) != 0) {
        recordLibraryError();
        return 1;
    }
    r->listening = 1;
    return 0;
}

// Tries the accept at once and stores the callback only if that fails, so the caller gets either
// the new handle now or an accept callback later. That callback carries no handle: it says that a
// connection waits, and the caller accepts again to take it.
qorSocket qorSocketAccept(qorSocket listener, qorInetAddress *peer, qorSocketCallback callback, void *userData) {
    if (!checkUp())
        return 0;
    SocketRecord *r = recordOf(listener);
    if (r == nullptr)
        return 0;
    // Tested before the library accepts, so with a full table the connection stays queued rather
    // than being taken and closed.
    if (gActiveCount >= kSocketSlotCount) {
        record(kErrTooMany);
        return 0;
    }
    if (callback != nullptr && r->callbacks == nullptr) {
        ErrorInternalSection internal;
        callbackSocketSetForHandle(static_cast<int32_t>(listener), QOR_SOCKET_CB_ACCEPT, nullptr, nullptr);
    }
    ws::sockaddr_in from{};
    int length = kAddressLength;
    ws::SOCKET d = ws::accept(descriptorOf(r), asAddress(from), &length);
    if (d != ws::INVALID_SOCKET) {
        if (peer != nullptr)
            fromSocketAddress(from, peer);
        // Arms the listener again after socketPoll cleared the flag to fire the accept callback.
        r->listening = 1;
        SocketRecord *accepted = recordOpen(d, QOR_SOCKET_TCP);
        if (accepted == nullptr) {
            ws::closesocket(d);
            record(kErrTooMany);
            return 0;
        }
        accepted->boundOrConnected = 1;
        return handleOf(accepted);
    }
    // An empty queue on a non-blocking listener ends here too, so the error carries would-block
    // severity and the callback is kept for the next connection.
    record(socketMapError(ws::WSAGetLastError()), kSeverityWouldBlock);
    if (callback != nullptr) {
        if (r->callbacks != nullptr)
            r->callbacks->pairs[QOR_SOCKET_CB_ACCEPT] = {callback, userData};
        else
            callbackSocketSetForHandle(static_cast<int32_t>(listener), QOR_SOCKET_CB_ACCEPT, asRegistered(callback),
                                       userData);
    }
    return 0;
}

namespace {
// A null callback clears the old one: a direct pair loses its user data as well, and the registry
// path returns 0 even if there was nothing to remove. socketPoll sees the change when it next
// builds its list.
int32_t setCallback(qorSocket handle, int32_t id, qorSocketCallback callback, void *userData) {
    if (!checkUp())
        return 1;
    SocketRecord *r = recordOf(handle);
    if (r == nullptr)
        return 1;
    if (r->callbacks != nullptr) {
        r->callbacks->pairs[id] = {callback, callback != nullptr ? userData : nullptr};
        return 0;
    }
    if (callback == nullptr) {
        ErrorInternalSection internal;
        callbackSocketSetForHandle(static_cast<int32_t>(handle), id, nullptr, nullptr);
        return 0;
    }
    return replaceCallback(handle, id, callback, userData);
}

// A null buffer is accepted with length 0 but not with length 1.
bool badBuffer(const void *buffer, int32_t length) { return length < 0 || (buffer == nullptr && length > 0); }

// The socket a stream read or write of `length` bytes at `buffer` goes to, or null with the error recorded (the
// device down, no such socket, a bad buffer, or a connect still under way).
SocketRecord *streamRecord(qorSocket handle, const void *buffer, int32_t length) {
    if (!checkUp())
        return nullptr;
    SocketRecord *r = recordOf(handle);
    if (r == nullptr)
        return nullptr;
    if (badBuffer(buffer, length)) {
        record(kErrParam);
        return nullptr;
    }
    if (r->connectPending != 0) {
        record(QOR_SOCKET_ERR_NOT_CONNECTED);
        return nullptr;
    }
    return r;
}

// The socket a datagram call goes to, or null with the error recorded (the device down, no such socket, or a
// stream socket).
SocketRecord *datagramRecord(qorSocket handle) {
    if (!checkUp())
        return nullptr;
    SocketRecord *r = recordOf(handle);
    if (r == nullptr)
        return nullptr;
    if (r->kind == QOR_SOCKET_TCP) {
        record(kErrUnsupported);
        return nullptr;
    }
    return r;
}
} // namespace

// For direct callbacks this is not one-shot: fire leaves the pair in place, so it runs on each
// poll while the socket stays readable.
int32_t qorSocketReadable(qorSocket handle, qorSocketCallback callback, void *userData) {
    return setCallback(handle, QOR_SOCKET_CB_READABLE, callback, userData);
}

int32_t qorSocketWritable(qorSocket handle, qorSocketCallback callback, void *userData) {
    return setCallback(handle, QOR_SOCKET_CB_WRITABLE, callback, userData);
}

int32_t qorSocketRecv(qorSocket handle, void *buffer, int32_t length) {
    SocketRecord *r = streamRecord(handle, buffer, length);
    if (r == nullptr)
        return -1;
    // On a stream, 0 means that the peer has finished sending, or that length was 0. Having no
    // data on a non-blocking socket is a negative result with the error recorded.
    int n = ws::recv(descriptorOf(r), static_cast<char *>(buffer), length, 0);
    if (n < 0)
        recordLibraryError();
    return n;
}

int32_t qorSocketRecvFrom(qorSocket handle, void *buffer, int32_t length, int32_t, qorInetAddress *sender) {
    SocketRecord *r = datagramRecord(handle);
    if (r == nullptr)
        return -1;
    // A datagram socket needs a local port before it can receive, from qorSocketBind,
    // qorSocketConnect or an earlier qorSocketSendTo.
    if (r->boundOrConnected == 0 || badBuffer(buffer, length)) {
        record(kErrParam);
        return -1;
    }
    ws::sockaddr_in from{};
    int fromLength = kAddressLength;
    int n = ws::recvfrom(descriptorOf(r), static_cast<char *>(buffer), length, 0, asAddress(from), &fromLength);
    if (n < 0) {
        recordLibraryError();
        return -1;
    }
    if (sender != nullptr)
        fromSocketAddress(from, sender);
    return n;
}

int32_t qorSocketSend(qorSocket handle, const void *bytes, int32_t length, int32_t) {
    SocketRecord *r = streamRecord(handle, bytes, length);
    if (r == nullptr)
        return -1;
    // A stream may take fewer bytes than length; the count returned tells the caller where to go
    // on.
    int n = ws::send(descriptorOf(r), static_cast<const char *>(bytes), length, 0);
    if (n < 0)
        recordLibraryError();
    return n;
}

int32_t qorSocketSendTo(qorSocket handle, const void *bytes, int32_t length, int32_t, const qorInetAddress *to) {
    SocketRecord *r = datagramRecord(handle);
    if (r == nullptr)
        return -1;
    if (badBuffer(bytes, length) || to == nullptr) {
        record(kErrParam);
        return -1;
    }
    ws::sockaddr_in peer = toSocketAddress(to);
    int n = ws::sendto(descriptorOf(r), static_cast<const char *>(bytes), length, 0, asAddress(peer), kAddressLength);
    // Sending gives an unbound datagram socket a local port, so from now on qorSocketRecvFrom lets
    // it through and qorSocketBind refuses it.
    r->boundOrConnected = 1;
    if (n < 0)
        recordLibraryError();
    return n;
}

namespace {
// The library fills a local structure, so the caller's record changes only on success. Asking for
// the peer of an unconnected socket fails with the library's error recorded.
int32_t nameOf(qorSocket handle, qorInetAddress *address, bool peer) {
    SocketRecord *r = recordWithAddress(handle, address);
    if (r == nullptr)
        return 1;
    ws::sockaddr_in name{};
    int length = kAddressLength;
    int rc = peer ? ws::getpeername(descriptorOf(r), asAddress(name), &length)
                  : ws::getsockname(descriptorOf(r), asAddress(name), &length);
    if (rc != 0) {
        recordLibraryError();
        return 1;
    }
    fromSocketAddress(name, address);
    return 0;
}
} // namespace

int32_t qorSocketGetLocalName(qorSocket handle, qorInetAddress *address) { return nameOf(handle, address, false); }
int32_t qorSocketGetPeerName(qorSocket handle, qorInetAddress *address) { return nameOf(handle, address, true); }

int32_t qorSocketGetInt(int32_t property) {
    if (!checkUp())
        return -1;
    switch (property) {
    case QOR_SOCKET_INT_MAX_SOCKETS:
        return kSocketSlotCount;
    case QOR_SOCKET_INT_DEVICE_101:
    case QOR_SOCKET_INT_DEVICE_102: {
        int32_t value = -1;
        if (deviceProviderInt(property == QOR_SOCKET_INT_DEVICE_101 ? 101 : 102, &value) != DeviceQuery::kAnswered) {
            record(kErrDevice);
            return -1;
        }
        return value;
    }
    case QOR_SOCKET_INT_AVAILABLE:
        // Reaching this case already shows that the device is up, since checkUp passed.
        return 1;
    default:
        record(kErrParam);
        return -1;
    }
}

// Host name and domain share gStringBuffer, so a returned text holds only until the next query for
// either. Failures return an empty string, not null.
const char *qorSocketGetString(int32_t property) {
    if (!checkUp())
        return "";
    if (property == QOR_SOCKET_STRING_EMPTY)
        return "";
    if (property != QOR_SOCKET_STRING_DOMAIN && property != QOR_SOCKET_STRING_HOST_NAME) {
        record(kErrParam);
        return "";
    }
    if (ws::gethostname(gStringBuffer, sizeof gStringBuffer) != 0) {
        gStringBuffer[0] = '\0';
        record(kErrParam);
        return "";
    }
    // gethostname need not terminate a name it had to cut short.
    gStringBuffer[sizeof gStringBuffer - 1] = '\0';
    if (property == QOR_SOCKET_STRING_HOST_NAME)
        return gStringBuffer;
    ws::addrinfo *list = nullptr;
    if (ws::getaddrinfo(gStringBuffer, nullptr, nullptr, &list) != 0)
        return "";
    // Takes what follows the first dot of the first canonical name: pc.example.net gives
    // example.net, and a name without a dot is used whole. If no entry has one, the buffer still
    // holds the host name and that is returned.
    for (const ws::addrinfo *node = list; node != nullptr; node = node->ai_next) {
        if (node->ai_canonname == nullptr)
            continue;
        const char *dot = std::strchr(node->ai_canonname, '.');
        const char *domain = dot != nullptr ? dot + 1 : node->ai_canonname;
        std::snprintf(gStringBuffer, sizeof gStringBuffer, "%s", domain);
        break;
    }
    // Freed only after the copy, because `domain` points into this list.
    ws::freeaddrinfo(list);
    return gStringBuffer;
}

} // extern "C"
