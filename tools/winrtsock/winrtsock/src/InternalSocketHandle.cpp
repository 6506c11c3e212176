// A descriptor's handle: its settings, and its socket object made on first need.
#include "tools/winrtsock/winrtsock/src/InternalSocketHandle.h"

#include <stdexcept>

#include "tools/winrtsock/winrtsock/src/InternalDatagramSocket.h"
#include "tools/winrtsock/winrtsock/src/InternalSocketListener.h"
#include "tools/winrtsock/winrtsock/src/InternalStreamSocket.h"

namespace winrtsock {

int InternalSocketHandle::GetType() const {
    std::lock_guard lock(mutex_);
    return kind_;
}

// Changes the kind alone: an object already made stays as it is, and the new kind counts when
// getSocketLocked next has to make one.
void InternalSocketHandle::SetType(int kind) {
    std::lock_guard lock(mutex_);
    kind_ = kind;
}

bool InternalSocketHandle::IsNonBlocking() const {
    std::lock_guard lock(mutex_);
    return nonBlocking_;
}

bool InternalSocketHandle::HasSocket() const {
    std::lock_guard lock(mutex_);
    return socket_ != nullptr;
}

int InternalSocketHandle::GetReceiveBufferSize() const {
    std::lock_guard lock(mutex_);
    return receiveBufferSize_;
}

int InternalSocketHandle::GetSendBufferSize() const {
    std::lock_guard lock(mutex_);
    return sendBufferSize_;
}

void InternalSocketHandle::SetNonBlocking(bool on) {
    std::shared_ptr<IRWSocket> socket;
    {
        // The copied pointer keeps the object alive for the call below, which runs without the
        // handle's lock.
        std::lock_guard lock(mutex_);
        nonBlocking_ = on;
        socket = socket_;
    }
    if (socket)
        socket->SetNonBlocking(on);
}

void InternalSocketHandle::SetReceiveBufferSize(int bytes) {
    std::shared_ptr<IRWSocket> socket;
    {
        std::lock_guard lock(mutex_);
        // A listener is passed over because its buffer size setters assert; for that kind the size
        // is just stored in the handle.
        if (kind_ != kListenerKind)
            socket = socket_;
    }
    if (socket)
        socket->SetReceiveBufferSize(bytes);
    std::lock_guard lock(mutex_);
    receiveBufferSize_ = bytes;
}

void InternalSocketHandle::SetSendBufferSize(int bytes) {
    std::shared_ptr<IRWSocket> socket;
    {
        std::lock_guard lock(mutex_);
        if (kind_ != kListenerKind)
            socket = socket_;
    }
    if (socket)
        socket->SetSendBufferSize(bytes);
    std::lock_guard lock(mutex_);
    sendBufferSize_ = bytes;
}

void InternalSocketHandle::SetNotify(SocketEventCallback callback, int mask) {
    std::shared_ptr<IRWSocket> socket;
    {
        // Storing and reading socket_ under one lock leaves no gap: an object that exists by now
        // is told below, and one made later takes the new values from the fields in
        // getSocketLocked.
        std::lock_guard lock(mutex_);
        eventCallback_ = callback;
        eventMask_ = static_cast<std::uint32_t>(mask);
        socket = socket_;
    }
    // An object made before (an accepted connection's, or one a select made) gets them too.
    if (socket)
        socket->SetEventCallback(callback, mask);
}

void InternalSocketHandle::GetLocalAddress(std::u16string *address, int *port) const {
    std::lock_guard lock(mutex_);
    *address = bindAddress_;
    *port = bindPort_;
}

// The caller holds mutex_, which is not recursive, so nothing in here may call a method that locks
// the handle. socket_ is set last: if making or configuring the object throws, the handle stays
// without one and the next call tries again.
std::shared_ptr<IRWSocket> InternalSocketHandle::getSocketLocked() {
    if (socket_)
        return socket_;
    std::shared_ptr<IRWSocket> made;
    if (kind_ == kStreamKind || kind_ == kDatagramKind) {
        if (kind_ == kStreamKind)
            made = std::make_shared<InternalStreamSocket>();
        else
            made = InternalDatagramSocket::Create();
        made->SetReceiveTimeout(receiveTimeout_);
        made->SetNonBlocking(nonBlocking_);
        made->SetSendTimeout(sendTimeout_);
    } else if (kind_ == kListenerKind) {
        // A listener gets no time-outs, since its setters for them assert. It takes the stored
        // bind address and port, which it reports until a bind replaces them.
        auto listener = std::make_shared<InternalSocketListener>();
        listener->SetNonBlocking(nonBlocking_);
        listener->SetAddress(bindAddress_);
        listener->SetPort(bindPort_);
        made = listener;
    } else {
        return nullptr;
    }
    made->SetEventCallback(eventCallback_, static_cast<int>(eventMask_));
    socket_ = made;
    return socket_;
}

std::shared_ptr<IRWSocket> InternalSocketHandle::GetSocket() {
    std::lock_guard lock(mutex_);
    return getSocketLocked();
}

// Gives null when the object is of another class, but GetSocket has made that object by then: on a
// fresh datagram handle this creates the datagram socket and still returns null. The two getters
// below work the same way.
std::shared_ptr<InternalStreamSocket> InternalSocketHandle::GetStreamSocket() {
    return std::dynamic_pointer_cast<InternalStreamSocket>(GetSocket());
}

std::shared_ptr<InternalDatagramSocket> InternalSocketHandle::GetDatagramSocket() {
    return std::dynamic_pointer_cast<InternalDatagramSocket>(GetSocket());
}

std::shared_ptr<InternalSocketListener> InternalSocketHandle::GetListenerSocket() {
    return std::dynamic_pointer_cast<InternalSocketListener>(GetSocket());
}

std::shared_ptr<IRWSocket> InternalSocketHandle::PeekSocket() const {
    std::lock_guard lock(mutex_);
    return socket_;
}

void InternalSocketHandle::Bind(std::u16string_view address, int port) {
    std::shared_ptr<IRWSocket> socket;
    {
        std::lock_guard lock(mutex_);
        // Stored before getSocketLocked runs, because a listener made there copies both fields.
        bindAddress_ = std::u16string(address);
        bindPort_ = port;
        // A fresh stream handle goes from kind 0 to 2 here, so the next test makes a listener and
        // binds it. A stream handle that already has an object keeps its kind, and the call then
        // just records the address. If the bind throws, the new kind and the recorded address
        // remain.
        if (kind_ == kStreamKind && !socket_)
            kind_ = kListenerKind; // a bound stream descriptor listens
        if (kind_ == kDatagramKind || kind_ == kListenerKind)
            socket = getSocketLocked();
    }
    // Outside the handle's lock: a bind waits for the platform.
    if (socket)
        socket->Bind(address, port);
}

// The accepted connection gets the same time-outs and mode that getSocketLocked gives a stream
// object it makes. kind_ is left untouched.
void InternalSocketHandle::SetSocket(rt::ComPtr<IStreamSocket> accepted) {
    std::lock_guard lock(mutex_);
    if (socket_)
        throw std::runtime_error("InternalSocketHandle::SetSocket socket not null");
    auto stream = std::make_shared<InternalStreamSocket>(std::move(accepted));
    stream->SetReceiveTimeout(receiveTimeout_);
    stream->SetNonBlocking(nonBlocking_);
    stream->SetSendTimeout(sendTimeout_);
    adoptLocked(stream);
}

// Unlike SetSocket, this passes no time-outs or mode on: the object keeps those it came with.
void InternalSocketHandle::AdoptObject(std::shared_ptr<IRWSocket> object) {
    std::lock_guard lock(mutex_);
    if (socket_)
        throw std::runtime_error("InternalSocketHandle::SetSocket socket not null");
    adoptLocked(std::move(object));
}

// Needs mutex_ held, an empty socket_ and an object that is not null. The callback goes in before
// the object is published, so whoever fetches it from the handle finds its events already
// directed.
void InternalSocketHandle::adoptLocked(std::shared_ptr<IRWSocket> object) {
    object->SetEventCallback(eventCallback_, static_cast<int>(eventMask_));
    socket_ = std::move(object);
}

} // namespace winrtsock
