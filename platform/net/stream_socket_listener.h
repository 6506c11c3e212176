// Listening stream sockets (Windows.Networking.Sockets.StreamSocketListener).
//
// BindServiceNameAsync binds the any-address (127.0.0.1 under the host's loopback guard), BindEndpointAsync the
// given address; both reuse a port a closed socket left (SO_REUSEADDR), listen, and start taking connections.
// Each connection raises ConnectionReceived on the listener's own delivery thread, one at a time: the next
// connection waits in the system's backlog until the handlers have returned, so a handler may wait for its
// consumer. A connection that arrives while no handler is registered is closed at once. Close stops listening,
// waits for a handler still running and frees the port before it returns (unless called from a handler). Releasing
// the last reference closes too; a handler running at that moment holds the listener until it returns.
#pragma once

#include <memory>
#include <string_view>

#include "platform/net/host_name.h"
#include "platform/net/socket_object.h"
#include "platform/net/stream_socket.h"
#include "platform/rt/async_operation.h"
#include "platform/rt/com_ptr.h"
#include "platform/rt/delegate.h"
#include "platform/rt/event_source.h"
#include "platform/rt/runtime_class.h"

struct IStreamSocketListenerInformation : IInspectable {
    static constexpr GUID kIid{0xE62BA82F, 0xA63A, 0x430B, {0xBF, 0x62, 0x29, 0xE9, 0x3E, 0x56, 0x33, 0xB4}};
    // Decimal text; empty before the listener is bound.
    virtual HRESULT get_LocalPort(HSTRING *value) = 0;

protected:
    ~IStreamSocketListenerInformation() = default;
};

struct IStreamSocketListenerConnectionReceivedEventArgs : IInspectable {
    static constexpr GUID kIid{0x0C472EA9, 0x373F, 0x447B, {0x85, 0xB1, 0xDD, 0xD4, 0x54, 0x88, 0x03, 0xBA}};
    // The accepted connection, connected, with its information filled in.
    virtual HRESULT get_Socket(IStreamSocket **value) = 0;

protected:
    ~IStreamSocketListenerConnectionReceivedEventArgs() = default;
};

struct IStreamSocketListener;

struct IConnectionReceivedHandler
    : rt::IDelegate<IStreamSocketListener *, IStreamSocketListenerConnectionReceivedEventArgs *> {
    static constexpr GUID kIid{0x33D00D41, 0xC94F, 0x5A61, {0x9A, 0xB7, 0x28, 0x0D, 0xCE, 0xFA, 0x0B, 0x08}};
};

struct IStreamSocketListener : IInspectable {
    static constexpr GUID kIid{0xFF513437, 0xDF9F, 0x4DF0, {0xBF, 0x82, 0x0E, 0xC5, 0xD7, 0xB3, 0x5A, 0xAE}};
    virtual HRESULT get_Information(IStreamSocketListenerInformation **value) = 0;
    // Empty or "0": a port the system picks. E_ILLEGAL_METHOD_CALL when bound already.
    virtual HRESULT BindServiceNameAsync(HSTRING localServiceName, IAsyncAction **operation) = 0;
    virtual HRESULT BindEndpointAsync(IHostName *localHostName, HSTRING localServiceName, IAsyncAction **operation) = 0;
    virtual HRESULT add_ConnectionReceived(IConnectionReceivedHandler *handler, EventRegistrationToken *token) = 0;
    virtual HRESULT remove_ConnectionReceived(EventRegistrationToken token) = 0;

protected:
    ~IStreamSocketListener() = default;
};

namespace net {

namespace detail {
class ListenerCore;
class ListenerInformation;
} // namespace detail

class StreamSocketListener final : public detail::SocketObject<StreamSocketListener, IStreamSocketListener,
                                                               detail::ListenerCore, detail::ListenerInformation> {
public:
    static std::u16string_view runtimeClassName() { return u"Windows.Networking.Sockets.StreamSocketListener"; }

    HRESULT BindServiceNameAsync(HSTRING localServiceName, IAsyncAction **operation) override;
    HRESULT BindEndpointAsync(IHostName *localHostName, HSTRING localServiceName, IAsyncAction **operation) override;
    HRESULT add_ConnectionReceived(IConnectionReceivedHandler *handler, EventRegistrationToken *token) override;
    HRESULT remove_ConnectionReceived(EventRegistrationToken token) override;

private:
    friend SocketObject;
    using SocketObject::SocketObject;
};

extern template class detail::SocketObject<StreamSocketListener, IStreamSocketListener, detail::ListenerCore,
                                           detail::ListenerInformation>;

} // namespace net
