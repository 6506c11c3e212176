// Datagram sockets (Windows.Networking.Sockets.DatagramSocket): UDP over a real socket, and the lookup of a
// host's endpoints.
//
// Receiving starts once the socket is bound: by BindServiceNameAsync, by ConnectAsync or by the first
// GetOutputStreamAsync. Each datagram raises MessageReceived on the socket's own delivery thread, one at a
// time: the next datagram is not taken from the system until the handlers have returned, so a handler may wait
// for its consumer. The event's reader holds the whole datagram. Close waits for a handler still running (unless
// called from one) and frees the port before it returns; releasing the last reference closes too, but a handler
// running at that moment holds the socket until it returns.
//
// Each store on an output stream sends exactly one datagram of the bytes written since the last store: to the
// stream's destination (GetOutputStreamAsync) or to the connected peer (OutputStream after ConnectAsync).
// Destinations pass the host's redirects and loopback guard (platform/net/host.h) when the stream is made.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/net/data_reader.h"
#include "platform/net/host_name.h"
#include "platform/net/socket_object.h"
#include "platform/rt/async_operation.h"
#include "platform/rt/com_ptr.h"
#include "platform/rt/delegate.h"
#include "platform/rt/event_source.h"
#include "platform/rt/runtime_class.h"
#include "platform/rt/vector_view.h"
#include "platform/storage/streams.h"

struct IDatagramSocketInformation : IInspectable {
    static constexpr GUID kIid{0x5F1A569A, 0x55FB, 0x48CD, {0x97, 0x06, 0x7A, 0x97, 0x4F, 0x7B, 0x15, 0x85}};
    virtual HRESULT get_LocalAddress(IHostName **value) = 0;
    // Decimal text; empty before the socket is bound.
    virtual HRESULT get_LocalPort(HSTRING *value) = 0;
    virtual HRESULT get_RemoteAddress(IHostName **value) = 0;
    virtual HRESULT get_RemotePort(HSTRING *value) = 0;

protected:
    ~IDatagramSocketInformation() = default;
};

struct IDatagramSocketMessageReceivedEventArgs : IInspectable {
    static constexpr GUID kIid{0x9E2DDCA2, 0x1712, 0x4CE4, {0xB1, 0x79, 0x8C, 0x65, 0x2C, 0x6D, 0x10, 0x7E}};
    virtual HRESULT get_RemoteAddress(IHostName **value) = 0;
    virtual HRESULT get_RemotePort(HSTRING *value) = 0;
    virtual HRESULT get_LocalAddress(IHostName **value) = 0;
    // The same reader each time, loaded with the datagram.
    virtual HRESULT GetDataReader(IDataReader **reader) = 0;

protected:
    ~IDatagramSocketMessageReceivedEventArgs() = default;
};

struct IDatagramSocket;

struct IDatagramMessageReceivedHandler : rt::IDelegate<IDatagramSocket *, IDatagramSocketMessageReceivedEventArgs *> {
    static constexpr GUID kIid{0x4482E19B, 0x2389, 0x5767, {0x9B, 0x0B, 0x8A, 0x50, 0x2E, 0x0C, 0x51, 0x7F}};
};

template <> struct AsyncOperationIid<IOutputStream *> {
    static constexpr GUID value{0xE8736833, 0xD013, 0x5361, {0x97, 0x7D, 0xC5, 0xE9, 0x99, 0x34, 0x68, 0x0E}};
};

struct IDatagramSocket : IInspectable {
    static constexpr GUID kIid{0x7FE25BBB, 0xC3BC, 0x4677, {0x8D, 0xD8, 0x9B, 0x2A, 0x2D, 0x61, 0x32, 0x7F}};
    virtual HRESULT get_Information(IDatagramSocketInformation **value) = 0;
    // The connected peer's stream; E_ILLEGAL_METHOD_CALL before ConnectAsync has completed.
    virtual HRESULT get_OutputStream(IOutputStream **value) = 0;
    // Binds the any-address (127.0.0.1 under the guard) at the port; empty or "0": a port the system picks.
    virtual HRESULT BindServiceNameAsync(HSTRING localServiceName, IAsyncAction **operation) = 0;
    virtual HRESULT ConnectAsync(IHostName *remoteHostName, HSTRING remoteServiceName, IAsyncAction **operation) = 0;
    virtual HRESULT GetOutputStreamAsync(IHostName *remoteHostName, HSTRING remoteServiceName,
                                         IAsyncOperation<IOutputStream *> **operation) = 0;
    virtual HRESULT add_MessageReceived(IDatagramMessageReceivedHandler *handler, EventRegistrationToken *token) = 0;
    virtual HRESULT remove_MessageReceived(EventRegistrationToken token) = 0;

protected:
    ~IDatagramSocket() = default;
};

// ---- endpoint pairs
enum class HostNameSortOptions : std::uint32_t { None = 0, OptimizeForLongConnections = 2 };

struct IEndpointPair : IInspectable {
    static constexpr GUID kIid{0x33A0AA36, 0xF8FA, 0x4B30, {0xB8, 0x56, 0x76, 0x51, 0x7C, 0x3B, 0xD0, 0x6D}};
    virtual HRESULT get_RemoteHostName(IHostName **value) = 0;
    virtual HRESULT get_RemoteServiceName(HSTRING *value) = 0;

protected:
    ~IEndpointPair() = default;
};

template <> struct VectorViewIid<IEndpointPair *> {
    static constexpr GUID value{0x8780A851, 0x6D48, 0x5006, {0x92, 0x88, 0x81, 0xF3, 0xD7, 0x04, 0x5A, 0x96}};
};
template <> struct AsyncOperationIid<IVectorView<IEndpointPair *> *> {
    static constexpr GUID value{0xAFC2FF8E, 0xE393, 0x566A, {0x89, 0xC4, 0xD0, 0x43, 0xE9, 0x40, 0x05, 0x0D}};
};

using EndpointPairsOperation = IAsyncOperation<IVectorView<IEndpointPair *> *>;

namespace net {

namespace detail {
class DatagramCore;
class DatagramSocketInformation;
} // namespace detail

class DatagramSocket final : public detail::SocketObject<DatagramSocket, IDatagramSocket, detail::DatagramCore,
                                                         detail::DatagramSocketInformation> {
public:
    static std::u16string_view runtimeClassName() { return u"Windows.Networking.Sockets.DatagramSocket"; }

    // The endpoints a host name stands for, looked up on a worker thread (numeric texts stand for themselves):
    // the host table's or the system resolver's addresses, IPv4 first, each a pair whose remote host is the
    // address. A name not found fails with the code whose SocketError status is HostNotFound.
    static HRESULT GetEndpointPairsAsync(IHostName *remoteHostName, HSTRING remoteServiceName,
                                         HostNameSortOptions sortOptions, EndpointPairsOperation **operation);

    HRESULT get_OutputStream(IOutputStream **value) override;
    HRESULT BindServiceNameAsync(HSTRING localServiceName, IAsyncAction **operation) override;
    HRESULT ConnectAsync(IHostName *remoteHostName, HSTRING remoteServiceName, IAsyncAction **operation) override;
    HRESULT GetOutputStreamAsync(IHostName *remoteHostName, HSTRING remoteServiceName,
                                 IAsyncOperation<IOutputStream *> **operation) override;
    HRESULT add_MessageReceived(IDatagramMessageReceivedHandler *handler, EventRegistrationToken *token) override;
    HRESULT remove_MessageReceived(EventRegistrationToken token) override;

private:
    friend SocketObject;
    using SocketObject::SocketObject;
};

extern template class detail::SocketObject<DatagramSocket, IDatagramSocket, detail::DatagramCore,
                                           detail::DatagramSocketInformation>;

} // namespace net
