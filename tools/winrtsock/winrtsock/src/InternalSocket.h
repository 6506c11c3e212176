// The socket class tree: ISocket (events) and IRWSocket (the common operations), which the stream, datagram
// and listener classes implement; and the connection status they report.
//
// The operations, in their one order (the first five are ISocket's): IsNonBlocking, SetNonBlocking, GetType
// (0 stream, 1 datagram, 2 listener), Close, the destructor; SetReceiveTimeout, SetSendTimeout,
// SetSendBufferSize, SetReceiveBufferSize, GetFlag, GetStatus, Connect, Bind, Send, Recv, BytesAvailable,
// GetRemotePort, GetRemoteAddress, GetLocalPort, GetLocalAddress. Ports are host-order integers; addresses are
// wide texts, dotted IPv4 or a host name. Failures are the exceptions of SocketExceptions.h and platform
// exceptions; the Winsock-style functions turn them into codes.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/rt/hresult.h"
#include "winrtsock.h"

namespace winrtsock {

enum InternalSocketConnectionStatus : std::int32_t {
    Disconnected = 0, // initial; after close; a connect failed without a specific cause
    Connecting = 1,
    Connected = 2,   // datagram: connected or bound
    Bound = 3,       // listener bound
    Listening = 4,   // listener listening
    TimedOut = 6,    // connect timed out
    Refused = 7,     // connection refused
    Unreachable = 8, // host unreachable
    Failed = 9,      // a read-ahead or non-blocking send failed, the peer closed, a datagram send failed, or a
                     // connect could not be started
};

// The status a failed connect leaves: from the SocketError status of its code.
InternalSocketConnectionStatus statusFromFailure(HRESULT failure);

class ISocket {
public:
    ISocket() = default;
    ISocket(const ISocket &) = delete;
    ISocket &operator=(const ISocket &) = delete;

    virtual bool IsNonBlocking() = 0;
    virtual void SetNonBlocking(bool on) = 0;
    virtual int GetType() = 0;
    virtual void Close() = 0;
    virtual ~ISocket();

    // Calls the callback with the bits when one is set and every bit is in the mask; nothing once the socket
    // was silenced or the library is not started. Any thread.
    void Notify(int bits);
    // The callback and mask the socket's events go to (the handle's at creation, and any set later).
    void SetEventCallback(SocketEventCallback callback, int mask);
    int GetEventMask() const;
    SocketEventCallback GetEventCallback() const;

protected:
    // The start of a close: from now on only FD_CLOSE passes, and events already on their way on other threads
    // have arrived when this returns (one this thread is inside of does not count). So FD_CLOSE comes last.
    void BeginClose();
    // After this returns no event reaches the callback, with the same wait.
    void Silence();

private:
    void WaitForEventsInFlight();

    mutable std::mutex eventMutex_;
    int eventMask_ = 0;                           // guarded by eventMutex_
    SocketEventCallback eventCallback_ = nullptr; // guarded by eventMutex_
    std::atomic<bool> closing_{false};
    std::atomic<bool> silenced_{false};
    std::atomic<int> eventsInFlight_{0};
};

class IRWSocket : public ISocket {
public:
    virtual void SetReceiveTimeout(int ms) = 0;
    virtual void SetSendTimeout(int ms) = 0;
    virtual void SetSendBufferSize(int bytes) = 0;
    virtual void SetReceiveBufferSize(int bytes) = 0;
    virtual bool GetFlag() = 0;
    virtual InternalSocketConnectionStatus GetStatus() = 0;
    virtual void Connect(std::u16string_view address, int port) = 0;
    virtual void Bind(std::u16string_view address, int port) = 0;
    virtual int Send(const char *bytes, int length) = 0;
    virtual int Recv(char *buffer, int length) = 0;
    virtual int BytesAvailable() = 0;
    virtual int GetRemotePort() = 0;
    virtual std::u16string GetRemoteAddress() = 0;
    virtual int GetLocalPort() = 0;
    virtual std::u16string GetLocalAddress() = 0;
};

// A decimal port text; 0 for an empty or malformed one.
int parsePortText(std::u16string_view text);

} // namespace winrtsock
