// One descriptor's handle: its kind, the settings that apply to its socket object, and the object itself,
// made on first need. The handle's fields are guarded by its own lock; the object's operations run outside it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/net/stream_socket.h"
#include "platform/rt/com_ptr.h"
#include "tools/winrtsock/winrtsock/src/InternalSocket.h"

namespace winrtsock {

class InternalStreamSocket;
class InternalDatagramSocket;
class InternalSocketListener;

enum SocketKind : int { kStreamKind = 0, kDatagramKind = 1, kListenerKind = 2 };

inline constexpr int kHandleDefaultTimeoutMs = 3000;
inline constexpr int kHandleDefaultBufferSize = 102400;

class InternalSocketHandle {
public:
    explicit InternalSocketHandle(std::uint32_t id) : id_(id) {}
    InternalSocketHandle(const InternalSocketHandle &) = delete;
    InternalSocketHandle &operator=(const InternalSocketHandle &) = delete;

    std::uint32_t GetId() const { return id_; }
    int GetType() const;
    void SetType(int kind);
    bool IsNonBlocking() const;
    bool HasSocket() const;
    int GetReceiveBufferSize() const;
    int GetSendBufferSize() const;

    // Stores the flag and passes it to the object when there is one.
    void SetNonBlocking(bool on);
    // Passes the size to the object (unless a listener), then stores it.
    void SetReceiveBufferSize(int bytes);
    void SetSendBufferSize(int bytes);
    // Stores the callback and mask, and hands them to the object when there is one.
    void SetNotify(SocketEventCallback callback, int mask);
    // The stored bind address and port.
    void GetLocalAddress(std::u16string *address, int *port) const;

    // The object, made first when there is none (a stream or datagram object with the handle's time-outs and
    // mode, or a listener with its mode and bind address); empty for a kind that has none.
    std::shared_ptr<IRWSocket> GetSocket();
    std::shared_ptr<IRWSocket> GetRWSocket() { return GetSocket(); }
    std::shared_ptr<InternalStreamSocket> GetStreamSocket();
    std::shared_ptr<InternalDatagramSocket> GetDatagramSocket();
    std::shared_ptr<InternalSocketListener> GetListenerSocket();
    // The object without making one.
    std::shared_ptr<IRWSocket> PeekSocket() const;

    // Stores the address and port; binds a datagram or listener object; a stream handle without an object
    // becomes a listener and binds it. Bind failures pass to the caller.
    void Bind(std::u16string_view address, int port);
    // Wraps an accepted connection; throws when the handle has an object already.
    void SetSocket(rt::ComPtr<IStreamSocket> accepted);
    // Takes an object made elsewhere (with the handle's callback and mask); throws when there is one already.
    void AdoptObject(std::shared_ptr<IRWSocket> object);

private:
    std::shared_ptr<IRWSocket> getSocketLocked();
    void adoptLocked(std::shared_ptr<IRWSocket> object);

    const std::uint32_t id_;
    mutable std::mutex mutex_;
    // Guarded by mutex_:
    std::uint32_t eventMask_ = 0;
    SocketEventCallback eventCallback_ = nullptr;
    int kind_ = kStreamKind;
    std::shared_ptr<IRWSocket> socket_;
    int receiveTimeout_ = kHandleDefaultTimeoutMs;
    bool nonBlocking_ = false;
    int sendTimeout_ = kHandleDefaultTimeoutMs;
    int receiveBufferSize_ = kHandleDefaultBufferSize;
    int sendBufferSize_ = kHandleDefaultBufferSize;
    std::u16string bindAddress_;
    int bindPort_ = 0;
};

} // namespace winrtsock
