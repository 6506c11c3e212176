// Stream sockets (Windows.Networking.Sockets.StreamSocket): a TCP connection over a real socket.
//
// ConnectAsync resolves the host (a name on a worker thread), applies the host's redirects, loopback guard and
// faults (platform/net/host.h), and connects without blocking; the reactor ends the action once the connection
// is made or has failed (the failure code's SocketError status says why), and a connect that takes longer than
// the host's limit (21 seconds by default) fails as timed out. Cancelling the action closes the socket.
//
// The input stream reads what has arrived (at least one byte, at most the count; 0 bytes at the end of the
// stream; a failure on a reset); one read runs at a time, and a cancelled read consumes nothing. The output
// stream copies each write at the call and sends the writes in order, without SIGPIPE; a write ends once all of
// its bytes are with the system. Before a connection the information's addresses are null and its ports empty.
// Closing (or releasing the last reference) closes the descriptor and fails the operations still running.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/net/host_name.h"
#include "platform/net/socket_object.h"
#include "platform/rt/async_operation.h"
#include "platform/rt/com_ptr.h"
#include "platform/rt/runtime_class.h"
#include "platform/storage/streams.h"

enum class SocketProtectionLevel : std::int32_t { PlainSocket = 0, Ssl = 1, SslAllowNullEncryption = 2 };

struct IStreamSocketInformation : IInspectable {
    static constexpr GUID kIid{0x3B80AE30, 0x5E68, 0x4205, {0x88, 0xF0, 0xDC, 0x85, 0xD2, 0xE2, 0x5D, 0xED}};
    virtual HRESULT get_LocalAddress(IHostName **value) = 0;
    // Decimal text; empty before a connection.
    virtual HRESULT get_LocalPort(HSTRING *value) = 0;
    virtual HRESULT get_RemoteAddress(IHostName **value) = 0;
    virtual HRESULT get_RemotePort(HSTRING *value) = 0;

protected:
    ~IStreamSocketInformation() = default;
};

struct IStreamSocket : IInspectable {
    static constexpr GUID kIid{0x69A22CF3, 0xFC7B, 0x4857, {0xAF, 0x38, 0xF6, 0xE7, 0xDE, 0x6A, 0x5B, 0x49}};
    virtual HRESULT get_Information(IStreamSocketInformation **value) = 0;
    virtual HRESULT get_InputStream(IInputStream **value) = 0;
    virtual HRESULT get_OutputStream(IOutputStream **value) = 0;
    // E_ILLEGAL_METHOD_CALL once connected or connecting; E_INVALIDARG for a service that is not a port number.
    virtual HRESULT ConnectAsync(IHostName *remoteHostName, HSTRING remoteServiceName,
                                 SocketProtectionLevel protectionLevel, IAsyncAction **operation) = 0;

protected:
    ~IStreamSocket() = default;
};

namespace net {

namespace detail {
class StreamCore;
class StreamSocketInformation;
} // namespace detail

// Activation (create) makes a socket not yet connected.
class StreamSocket final
    : public detail::SocketObject<StreamSocket, IStreamSocket, detail::StreamCore, detail::StreamSocketInformation> {
public:
    static std::u16string_view runtimeClassName() { return u"Windows.Networking.Sockets.StreamSocket"; }

    // A connected socket around an accepted descriptor, which it takes over.
    static rt::ComPtr<IStreamSocket> adopt(int fd);

    HRESULT get_InputStream(IInputStream **value) override;
    HRESULT get_OutputStream(IOutputStream **value) override;
    HRESULT ConnectAsync(IHostName *remoteHostName, HSTRING remoteServiceName, SocketProtectionLevel protectionLevel,
                         IAsyncAction **operation) override;

private:
    friend SocketObject;
    using SocketObject::SocketObject;
};

extern template class detail::SocketObject<StreamSocket, IStreamSocket, detail::StreamCore,
                                           detail::StreamSocketInformation>;

} // namespace net
