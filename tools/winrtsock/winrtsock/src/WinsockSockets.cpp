// The Winsock-style socket calls on the handle table and the socket classes, and the WSA calls. Bad input
// (a negative length, a null buffer with a length, a missing record) gives WSAEFAULT; a platform failure met
// while reading a socket's ports or addresses gives WSAEINVAL; nothing thrown leaves a call.
#include <atomic>
#include <cstring>
#include <random>
#include <string>

#include "platform/rt/exceptions.h"
#include "platform/win32/performance_counter.h"
#include "tools/winrtsock/winrtsock/src/InternalDatagramSocket.h"
#include "tools/winrtsock/winrtsock/src/InternalSocketListener.h"
#include "tools/winrtsock/winrtsock/src/InternalStreamSocket.h"
#include "tools/winrtsock/winrtsock/src/SocketExceptions.h"
#include "tools/winrtsock/winrtsock/src/SocketHandleTable.h"
#include "tools/winrtsock/winrtsock/src/SocketLib.h"
#include "tools/winrtsock/winrtsock/src/WinsockCommon.h"

namespace winrtsock {
namespace {

// bind, accept, connect, recvfrom, sendto and getsockname demand exactly this length; getpeername
// also takes a longer one.
constexpr int kAddressLength = static_cast<int>(sizeof(sockaddr_in));
constexpr int kRandomPortLow = 20000;
constexpr int kRandomPortHigh = 64000;

// A port for a bind to port 0: one draw of a Mersenne Twister seeded from the performance counter.
int randomPort() {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    // The generator is local, so concurrent binds share no state; both ends of the port range can
    // be drawn.
    std::mt19937 generator(static_cast<std::uint32_t>(now.QuadPart & 0xFFFFFFFF));
    return std::uniform_int_distribution<int>(kRandomPortLow, kRandomPortHigh)(generator);
}

// Null means randomPort is used; socketLibSetPortDrawFunction at the end of the file replaces it.
std::atomic<SocketPortDrawFunction> gPortDraw{nullptr};

int drawPort() {
    // Read once into a local, so that a change by another thread cannot turn the pointer null
    // between the test and the call.
    SocketPortDrawFunction draw = gPortDraw.load(std::memory_order_acquire);
    return draw != nullptr ? draw() : randomPort();
}

// A drawn port that another socket holds is no fault of the caller's: a bind to port 0 draws again, this often.
constexpr int kPortDraws = 8;

// A null buffer with length 0 passes, since there is nothing to read or write through it.
bool badBuffer(const void *buffer, int length) { return length < 0 || (length > 0 && !buffer); }

// Copies the bytes rather than casting the pointer, which avoids any alignment or aliasing demand
// on the caller's record. The name must already be known to be non-null and, by its stated length,
// a full sockaddr_in.
sockaddr_in recordOf(const sockaddr *name) {
    sockaddr_in in;
    std::memcpy(&in, name, sizeof in);
    return in;
}

// The object's own type decides when there is one; the handle's type stands in only while no
// object exists.
bool isListener(InternalSocketHandle &handle, const std::shared_ptr<IRWSocket> &socket) {
    return socket ? socket->GetType() == kListenerKind : handle.GetType() == kListenerKind;
}

} // namespace

// Lets a call record its error and leave in one statement, as in return failWith(WSAEFAULT). The
// code is stored as given, and the result is SOCKET_ERROR whatever the code.
int failWith(int code) {
    socketLibSetLastError(code);
    return SOCKET_ERROR;
}

// The common first step of most calls here. The last error is already set when this gives null, so
// callers just return their failure value. The shared pointer they get keeps the handle alive to
// the end of the call, even if another thread closes the descriptor meanwhile.
std::shared_ptr<InternalSocketHandle> startedHandle(SOCKET s) {
    if (!socketLibIsStarted()) {
        socketLibSetLastError(WSANOTINITIALISED);
        return nullptr;
    }
    std::shared_ptr<InternalSocketHandle> handle = handleTableFind(s);
    if (!handle)
        socketLibSetLastError(WSAENOTSOCK);
    return handle;
}

// Only AF_INET with a stream or datagram type gives a descriptor, and the protocol argument is
// ignored. An exception while the table entry is made also ends as INVALID_SOCKET.
SOCKET socket(int family, int type, int) {
    if (family != AF_INET)
        return INVALID_SOCKET;
    try {
        if (type == SOCK_STREAM)
            return handleTableCreate(kStreamKind)->GetId();
        if (type == SOCK_DGRAM)
            return handleTableCreate(kDatagramKind)->GetId();
    } catch (...) {
    }
    return INVALID_SOCKET;
}

int setsocknotify(SOCKET s, SocketEventCallback callback, int mask) {
    auto handle = startedHandle(s);
    if (!handle)
        return SOCKET_ERROR;
    handle->SetNotify(callback, mask);
    return 0;
}

int bind(SOCKET s, const sockaddr *name, int nameLength) {
    auto handle = startedHandle(s);
    if (!handle)
        return SOCKET_ERROR;
    if (!name)
        return failWith(WSAEFAULT);
    if (nameLength != kAddressLength)
        return failWith(WSAEINVAL);
    const sockaddr_in in = recordOf(name);
    // The port arrives in network byte order. A 0 here means that the caller leaves the choice to
    // drawPort.
    const int asked = ntohs(in.sin_port);
    // The loop has no condition: it ends by the break after a successful Bind or by a return from
    // a catch. A port named by the caller is tried once.
    for (int draw = 1;; ++draw) {
        const int port = asked != 0 ? asked : drawPort();
        try {
            handle->Bind(dottedText(in.sin_addr.s_addr), port);
            break;
        } catch (const SocketBindException &e) {
            // Reason 2, port in use, is retried only for a drawn port. Draws 1 to 7 may continue;
            // when the eighth also collides, draw < kPortDraws is false and the caller gets
            // WSAEADDRINUSE.
            if (asked == 0 && e.reason() == 2 && draw < kPortDraws)
                continue;
            return failWith(e.reason() == 2 ? WSAEADDRINUSE : e.reason() == 1 ? WSAEADDRNOTAVAIL : WSAEINVAL);
        } catch (...) {
            return failWith(WSAEINVAL);
        }
    }
    socketLibSetLastError(0);
    return 0;
}

// The backlog argument is ignored. The type check on an existing object comes before SetType, so
// that a refused call leaves the handle's type as it was.
int listen(SOCKET s, int) {
    auto handle = startedHandle(s);
    if (!handle)
        return SOCKET_ERROR;
    // A descriptor whose object is of another class (a connected stream) cannot listen; nothing changes.
    std::shared_ptr<IRWSocket> existing = handle->PeekSocket();
    if (existing && existing->GetType() != kListenerKind)
        return failWith(WSAEINVAL);
    try {
        // accept, connect and recv all look at this type to recognise a listener, so it is set
        // before the listener object is fetched.
        handle->SetType(kListenerKind);
        std::shared_ptr<InternalSocketListener> listener = handle->GetListenerSocket();
        if (!listener)
            return failWith(WSAEINVAL);
        listener->Listen();
    } catch (const SocketListenException &e) {
        return failWith(e.reason() == 1 ? WSAEADDRINUSE : 0);
    } catch (...) {
        return failWith(WSAEINVAL);
    }
    socketLibSetLastError(0);
    return 0;
}

SOCKET accept(SOCKET s, sockaddr *address, int *addressLength) {
    // Checked ahead of the arguments, so that a call before WSAStartup reports WSANOTINITIALISED
    // even when its arguments are bad too. Unlike in Winsock, the address and its length are
    // required here.
    if (!socketLibIsStarted()) {
        socketLibSetLastError(WSANOTINITIALISED);
        return INVALID_SOCKET;
    }
    if (!addressLength || *addressLength != kAddressLength) {
        socketLibSetLastError(WSAEINVAL);
        return INVALID_SOCKET;
    }
    if (!address) {
        socketLibSetLastError(WSAEFAULT);
        return INVALID_SOCKET;
    }
    auto handle = startedHandle(s);
    if (!handle)
        return INVALID_SOCKET;
    std::shared_ptr<InternalSocketListener> listener;
    try {
        // A handle of another kind and an exception both leave the listener null, and the next
        // test turns either into WSAEINVAL.
        listener = handle->GetType() == kListenerKind ? handle->GetListenerSocket() : nullptr;
    } catch (...) {
    }
    if (!listener) {
        socketLibSetLastError(WSAEINVAL);
        return INVALID_SOCKET;
    }
    // An empty queue gives WSAEWOULDBLOCK without the handle's blocking mode being asked; callers
    // can wait for a connection with select's read set.
    if (!listener->HasPendingConnection()) {
        socketLibSetLastError(WSAEWOULDBLOCK);
        return INVALID_SOCKET;
    }
    // Declared outside the try so that the catch can still reach a connection that was accepted
    // before something threw.
    std::shared_ptr<InternalSocketHandle> accepted;
    try {
        accepted = listener->Accept();
        if (!accepted) {
            socketLibSetLastError(WSAEWOULDBLOCK);
            return INVALID_SOCKET;
        }
        std::shared_ptr<IRWSocket> socket = accepted->GetSocket();
        // The result of addressOfText is not tested here, so the variable starts with a defined
        // value, INADDR_ANY.
        std::uint32_t peer = INADDR_ANY;
        addressOfText(socket->GetRemoteAddress(), &peer);
        fillAddress(address, peer, socket->GetRemotePort());
    } catch (...) {
        // The caller gets INVALID_SOCKET and never learns this id, so the new entry must be closed
        // here or it would stay in the table.
        if (accepted)
            handleTableClose(accepted->GetId());
        socketLibSetLastError(WSAEINVAL);
        return INVALID_SOCKET;
    }
    socketLibSetLastError(0);
    return accepted->GetId();
}

int connect(SOCKET s, const sockaddr *name, int nameLength) {
    auto handle = startedHandle(s);
    if (!handle)
        return SOCKET_ERROR;
    if (!name)
        return failWith(WSAEFAULT);
    if (nameLength != kAddressLength)
        return failWith(WSAEINVAL);
    try {
        // A listener is refused twice: by the handle's type before GetRWSocket is called, and by
        // the type of the object it returns.
        if (handle->GetType() == kListenerKind)
            return failWith(WSAEAFNOSUPPORT);
        std::shared_ptr<IRWSocket> socket = handle->GetRWSocket();
        if (!socket || socket->GetType() == kListenerKind)
            return failWith(WSAEAFNOSUPPORT);
        // Only a Disconnected socket goes on to a new attempt. The connecting and connected cases
        // set errno as well as the last error, so code that reads either one sees the reason.
        switch (socket->GetStatus()) {
        case Connecting:
            socketLibSetErrno(WSAEALREADY);
            return failWith(WSAEALREADY);
        case Connected:
            socketLibSetErrno(WSAEISCONN);
            return failWith(WSAEISCONN);
        case Disconnected:
            break;
        default:
            return failWith(WSAEINPROGRESS);
        }
        const sockaddr_in in = recordOf(name);
        socket->Connect(dottedText(in.sin_addr.s_addr), ntohs(in.sin_port));
        // In non-blocking mode the call reports WSAEWOULDBLOCK without looking at how far the
        // attempt got. The outcome shows later in select: the write set for a connection, the
        // except set for a timed out, refused, unreachable or failed one.
        if (socket->IsNonBlocking()) {
            socketLibSetErrno(WSAEWOULDBLOCK);
            return failWith(WSAEWOULDBLOCK);
        }
        // In blocking mode the status after Connect returns is the result, since an attempt may
        // fail without throwing.
        switch (socket->GetStatus()) {
        case Disconnected:
        case TimedOut:
        case Refused:
        case Unreachable:
        case Failed:
            return SOCKET_ERROR; // the last error as it was
        default:
            socketLibSetLastError(0);
            return 0;
        }
    } catch (...) {
        return failWith(WSAEINVAL);
    }
}

// An unknown descriptor fails with WSAENOTSOCK, but once the handle is found the call gives 0 even
// if closing throws.
int closesocket(SOCKET s) {
    auto handle = startedHandle(s);
    if (!handle)
        return SOCKET_ERROR;
    try {
        handleTableClose(s);
    } catch (...) {
    }
    return 0;
}

int send(SOCKET s, const char *buffer, int length, int) {
    auto handle = startedHandle(s);
    if (!handle)
        return SOCKET_ERROR;
    if (badBuffer(buffer, length))
        return failWith(WSAEFAULT);
    try {
        std::shared_ptr<IRWSocket> socket = handle->GetRWSocket();
        // The listener test comes first because it also copes with a null object, by asking the
        // handle; both cases end as WSAENOTSOCK.
        if (isListener(*handle, socket) || !socket)
            return failWith(WSAENOTSOCK);
        if (!handle->IsNonBlocking()) {
            socketLibSetLastError(0);
            return socket->Send(buffer, length);
        }
        // Set before Send, because its result is returned directly. In non-blocking mode a caller
        // that sees fewer bytes taken than it offered finds WSAEWOULDBLOCK already in place; the
        // returned count, not the last error, tells how much was taken.
        socketLibSetLastError(WSAEWOULDBLOCK);
        return socket->Send(buffer, length);
    } catch (const SocketSendException &) {
        return failWith(WSAETIMEDOUT);
    } catch (...) {
        return failWith(WSAEINVAL);
    }
}

int recv(SOCKET s, char *buffer, int length, int) {
    auto handle = startedHandle(s);
    if (!handle)
        return SOCKET_ERROR;
    if (badBuffer(buffer, length))
        return failWith(WSAEFAULT);
    try {
        if (handle->GetType() == kListenerKind)
            return failWith(WSAENOTSOCK);
        // No socket object means that no connection was ever begun, which is answered as not
        // connected.
        std::shared_ptr<IRWSocket> socket = handle->PeekSocket();
        if (!socket)
            return failWith(WSAENOTCONN);
        if (socket->GetType() == kListenerKind)
            return failWith(WSAENOTSOCK);
        // Waiting bytes are handed out before the end of the stream is reported. With 100 bytes
        // staged on a Failed stream, reads go on to Recv until BytesAvailable is 0, and only then
        // does the caller get 0 or WSAECONNRESET. A blocking socket skips this test and goes
        // straight to Recv.
        if (handle->IsNonBlocking() && socket->BytesAvailable() <= 0) {
            if (socket->GetStatus() != Failed)
                return failWith(WSAEWOULDBLOCK);
            // The end of the stream: in order (0) or by a reset, once the staged bytes are read.
            auto stream = std::dynamic_pointer_cast<InternalStreamSocket>(socket);
            if (stream && stream->WasReset())
                return failWith(WSAECONNRESET);
            socketLibSetLastError(0);
            return 0;
        }
        socketLibSetLastError(0);
        return socket->Recv(buffer, length);
    } catch (const SocketReceiveException &) {
        return failWith(WSAETIMEDOUT);
    } catch (...) {
        return failWith(WSAEINVAL);
    }
}

int recvfrom(SOCKET s, char *buffer, int length, int, sockaddr *from, int *fromLength) {
    auto handle = startedHandle(s);
    if (!handle)
        return SOCKET_ERROR;
    if (badBuffer(buffer, length))
        return failWith(WSAEFAULT);
    // The sender's address is optional, but a caller that asks for it must also pass a length that
    // matches the record.
    if (from && (!fromLength || *fromLength != kAddressLength))
        return failWith(WSAEFAULT);
    try {
        std::shared_ptr<IRWSocket> socket = handle->GetRWSocket();
        if (isListener(*handle, socket) || !socket)
            return failWith(WSAENOTSOCK);
        // Datagrams take their own path because each one carries its own sender, while a stream's
        // peer comes from the connection.
        if (auto datagram = std::dynamic_pointer_cast<InternalDatagramSocket>(socket)) {
            std::u16string sender;
            int port = 0;
            const int n = datagram->RecvFrom(buffer, length, &sender, &port);
            // Without a sender's text there is nothing to report, and the caller's record stays
            // untouched.
            if (from && !sender.empty()) {
                std::uint32_t address = INADDR_ANY;
                addressOfText(sender, &address);
                fillAddress(from, address, port);
            }
            if (n == 0)
                return failWith(WSAEWOULDBLOCK);
            socketLibSetLastError(0);
            return n;
        }
        if (socket->GetStatus() != Connected) {
            socketLibSetLastError(0);
            return 0;
        }
        const int n = socket->Recv(buffer, length);
        // For a non-blocking stream that is still Connected, 0 bytes means that nothing has
        // arrived yet, not that the stream has ended.
        if (n == 0 && handle->IsNonBlocking())
            return failWith(WSAEWOULDBLOCK);
        if (from) {
            std::uint32_t address = INADDR_ANY;
            addressOfText(socket->GetRemoteAddress(), &address);
            fillAddress(from, address, socket->GetRemotePort());
        }
        socketLibSetLastError(0);
        return n;
    } catch (const SocketReceiveException &) {
        return failWith(WSAETIMEDOUT);
    } catch (...) {
        return failWith(WSAEINVAL);
    }
}

int sendto(SOCKET s, const char *buffer, int length, int flags, const sockaddr *to, int toLength) {
    auto handle = startedHandle(s);
    if (!handle)
        return SOCKET_ERROR;
    if (badBuffer(buffer, length))
        return failWith(WSAEFAULT);
    try {
        std::shared_ptr<IRWSocket> socket = handle->GetRWSocket();
        if (isListener(*handle, socket) || !socket)
            return failWith(WSAENOTSOCK);
        auto datagram = std::dynamic_pointer_cast<InternalDatagramSocket>(socket);
        if (!datagram) {
            // The address is ignored for a connected stream; send does the work and sets the last
            // error itself.
            if (socket->GetStatus() == Connected)
                return send(s, buffer, length, flags);
            socketLibSetLastError(0);
            return length; // not connected: nothing is sent
        }
        // Without a destination, only a connected datagram socket has somewhere to send. Otherwise
        // the call reports the full length, as for an unconnected stream.
        if (!to && datagram->GetStatus() != Connected) {
            socketLibSetLastError(0);
            return length;
        }
        if (to && toLength != kAddressLength)
            return failWith(WSAEFAULT);
        // These stay empty and 0 when no destination is given, which the test above allows only
        // for a Connected datagram socket.
        std::u16string host;
        int port = 0;
        if (to) {
            const sockaddr_in in = recordOf(to);
            host = dottedText(in.sin_addr.s_addr);
            port = ntohs(in.sin_port);
        }
        datagram->SendTo(buffer, length, host, port);
        socketLibSetLastError(0);
        return length;
    } catch (...) {
        return failWith(WSAEINVAL);
    }
}

int ioctlsocket(SOCKET s, std::int32_t command, std::uint32_t *argument) {
    auto handle = startedHandle(s);
    if (!handle)
        return SOCKET_ERROR;
    // FIONBIO is the one supported command. A non-zero argument turns non-blocking mode on and 0
    // turns it off; send, recv and recvfrom then ask the handle for that mode.
    if (command != FIONBIO)
        return failWith(kWsaUnsupported);
    if (!argument)
        return failWith(WSAEFAULT);
    try {
        handle->SetNonBlocking(*argument != 0);
    } catch (...) {
        return failWith(WSAEINVAL);
    }
    socketLibSetLastError(0);
    return 0;
}

int setsockopt(SOCKET s, int, int name, const char *value, int length) {
    if (!value)
        return SOCKET_ERROR;
    std::shared_ptr<InternalSocketHandle> handle = handleTableFind(s);
    if (!handle)
        return failWith(WSAENOTSOCK);
    // Accepted without any effect, so that programs which set it routinely do not fail.
    if (name == SO_REUSEADDR) {
        socketLibSetLastError(0);
        return 0;
    }
    if (name != SO_SNDBUF && name != SO_RCVBUF)
        return failWith(kWsaUnsupported);
    if (length < static_cast<int>(sizeof(std::int32_t)))
        return failWith(WSAEFAULT);
    std::int32_t size;
    // The value comes as plain chars of unknown alignment, hence the copy; the length test before
    // it ensures that all four bytes are there.
    std::memcpy(&size, value, sizeof size);
    if (size < 0)
        return failWith(WSAEINVAL);
    try {
        if (name == SO_SNDBUF) {
            handle->SetSendBufferSize(size);
            socketLibSetLastError(0);
        } else {
            handle->SetReceiveBufferSize(size);
        }
    } catch (...) {
        return failWith(WSAEINVAL);
    }
    return 0;
}

// The answer is written as four bytes and the length argument is not used, so value must have room
// for them.
int getsockopt(SOCKET s, int level, int name, char *value, int *) {
    auto handle = startedHandle(s);
    if (!handle)
        return SOCKET_ERROR;
    if (level != SOL_SOCKET)
        return SOCKET_ERROR;
    if (!value)
        return failWith(WSAEFAULT);
    std::int32_t answer;
    if (name == SO_SNDBUF) {
        answer = handle->GetSendBufferSize();
    } else if (name == SO_RCVBUF) {
        answer = handle->GetReceiveBufferSize();
    } else if (name == SO_ERROR) {
        std::shared_ptr<IRWSocket> socket = handle->PeekSocket();
        // A descriptor without a socket object has had nothing go wrong, so it counts as Connected
        // and SO_ERROR answers 0.
        const InternalSocketConnectionStatus status = socket ? socket->GetStatus() : Connected;
        // The particular cause is not kept apart: after a refused or a timed out attempt the
        // answer is WSAESHUTDOWN alike.
        answer = status == Connecting || status == Connected ? 0 : WSAESHUTDOWN;
    } else {
        return SOCKET_ERROR;
    }
    std::memcpy(value, &answer, sizeof answer);
    socketLibSetLastError(0);
    return 0;
}

int getsockname(SOCKET s, sockaddr *name, int *nameLength) {
    auto handle = startedHandle(s);
    if (!handle)
        return SOCKET_ERROR;
    if (!name || !nameLength || *nameLength != kAddressLength)
        return failWith(WSAEFAULT);
    std::u16string text;
    int port = 0;
    try {
        // An existing object knows its real port and address; without one the handle answers
        // instead.
        if (std::shared_ptr<IRWSocket> socket = handle->PeekSocket()) {
            port = socket->GetLocalPort();
            text = socket->GetLocalAddress();
        } else {
            handle->GetLocalAddress(&text, &port);
        }
    } catch (...) {
        return failWith(WSAEINVAL);
    }
    std::uint32_t address;
    if (text.empty() || text == u"0.0.0.0" || text == u"127.0.0.1") {
        address = htonl(INADDR_LOOPBACK);
    } else if (!addressOfText(text, &address)) {
        // Not a dotted IPv4 address (an IPv6 one): no IPv4 name to give.
        return failWith(WSAEFAULT);
    }
    fillAddress(name, address, port);
    *nameLength = kAddressLength;
    socketLibSetLastError(0);
    return 0;
}

int getpeername(SOCKET s, sockaddr *name, int *nameLength) {
    auto handle = startedHandle(s);
    if (!handle)
        return SOCKET_ERROR;
    if (!name || !nameLength || *nameLength < kAddressLength)
        return failWith(WSAEFAULT);
    try {
        std::shared_ptr<IRWSocket> socket = handle->PeekSocket();
        // Only a connected stream has a peer to name; a datagram socket gets WSAENOTCONN even if
        // it was connected to an address.
        if (!socket || socket->GetType() != kStreamKind || socket->GetStatus() != Connected)
            return failWith(WSAENOTCONN);
        const std::u16string text = socket->GetRemoteAddress();
        if (text.empty())
            return failWith(WSAENOTCONN);
        std::uint32_t address = INADDR_ANY;
        addressOfText(text, &address);
        fillAddress(name, address, socket->GetRemotePort());
    } catch (...) {
        return failWith(WSAEINVAL);
    }
    socketLibSetLastError(0);
    return 0;
}

// Failures come back as the return value itself, not as SOCKET_ERROR with a last error. The
// requested version is echoed in both fields without a check, and on a failed start the record is
// zeroed.
int WSAStartup(std::uint16_t version, WSADATA *data) {
    if (!data)
        return WSAEFAULT;
    if (!socketLibStartup()) {
        std::memset(data, 0, sizeof *data);
        return WSASYSNOTREADY;
    }
    data->wVersion = version;
    data->wHighVersion = version;
    socketLibSetLastError(0);
    return 0;
}

int WSACleanup() {
    socketLibCleanup();
    socketLibSetLastError(0);
    return 0;
}

int WSAGetLastError() { return socketLibGetLastError(); }
void WSASetLastError(int code) { socketLibSetLastError(code); }

// Gives back the earlier function, so a caller can restore it afterwards; passing null returns to
// randomPort.
SocketPortDrawFunction socketLibSetPortDrawFunction(SocketPortDrawFunction draw) { return gPortDraw.exchange(draw); }

} // namespace winrtsock
