// Listening sockets: a bound, listening descriptor and the delivery thread that accepts from it.
#include "platform/net/stream_socket_listener.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/net/delivery_thread.h"
#include "platform/net/net_internal.h"
#include "platform/net/socket_object_impl.h"

namespace net {
namespace detail {
namespace {

// Binds a TCP port and hands each accepted connection to the registered handlers. The public
// listener methods check their arguments and pass the work to a shared core, which opens the
// descriptor during the bind call itself and starts the delivery thread. That thread runs
// acceptOne, which wraps the new descriptor in a connected socket and raises the event with the
// listener as sender. The core's mutex guards the descriptor, the closed flag and the bound
// address, and is not held while handlers run or while the thread is being stopped.
class ConnectionArgs final : public rt::RuntimeClass<ConnectionArgs, IStreamSocketListenerConnectionReceivedEventArgs> {
public:
    static std::u16string_view runtimeClassName() {
        return u"Windows.Networking.Sockets.StreamSocketListenerConnectionReceivedEventArgs";
    }
    explicit ConnectionArgs(rt::ComPtr<IStreamSocket> socket) : socket_(std::move(socket)) {}
    HRESULT get_Socket(IStreamSocket **value) override {
        if (!value)
            return E_POINTER;
        socket_.copyTo(value);
        return S_OK;
    }

private:
    const rt::ComPtr<IStreamSocket> socket_;
};

} // namespace

// Must be owned by a shared_ptr, because listenOn calls shared_from_this for the delivery
// callback.
class ListenerCore : public std::enable_shared_from_this<ListenerCore> {
public:
    ~ListenerCore() { close(); }

    void setOwner(rt::ComPtr<IWeakReference> owner) { owner_ = std::move(owner); }
    rt::EventSource<IConnectionReceivedHandler> connections;

    // Misuse comes back as the return value and leaves *out unset, while a system failure such as
    // a port in use comes back as S_OK with a failed action. The action is allocated first, so
    // running out of memory here leaves nothing bound.
    HRESULT bind(const Endpoint &endpoint, IAsyncAction **out) {
        auto op = rt::ComPtr<rt::AsyncAction>::attach(new (std::nothrow) rt::AsyncAction());
        if (!op)
            return E_OUTOFMEMORY;
        {
            std::lock_guard lock(mutex_);
            if (closed_)
                return RO_E_CLOSED;
            // A failed attempt leaves fd_ at -1, so the caller may bind again after it.
            if (fd_ >= 0)
                return E_ILLEGAL_METHOD_CALL;
            HRESULT error = listenOn(endpoint);
            if (FAILED(error))
                op->fail(error);
            else
                op->complete();
        }
        *out = op.detach();
        return S_OK;
    }

    std::uint16_t port() {
        std::lock_guard lock(mutex_);
        return local_.length ? local_.port() : 0;
    }
    bool bound() {
        std::lock_guard lock(mutex_);
        return local_.length != 0;
    }

    void close() {
        {
            std::lock_guard lock(mutex_);
            if (closed_)
                return;
            closed_ = true;
        }
        // Runs without mutex_, since acceptOne takes it and a wait here would deadlock. With
        // closed_ already set, a bind that comes later is refused and cannot start the thread
        // again.
        delivery_.stop();
        int fd;
        {
            std::lock_guard lock(mutex_);
            fd = fd_;
            fd_ = -1;
        }
        // Closed after the stop, so the descriptor number is not given up before delivery has been
        // told to end.
        if (fd >= 0)
            ::close(fd);
    }

private:
    // Under mutex_.
    HRESULT listenOn(const Endpoint &endpoint) {
        int fd = ::socket(endpoint.family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return hresultFromErrno(errno);
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd, reinterpret_cast<const sockaddr *>(&endpoint.storage), endpoint.length) != 0 ||
            ::listen(fd, SOMAXCONN) != 0) {
            // Read before the close below, which may overwrite errno.
            HRESULT hr = hresultFromErrno(errno);
            ::close(fd);
            return hr;
        }
        fd_ = fd;
        // Read back from the descriptor because a request for port 0 gets its number from the
        // system: asking for "0" may give 50123, and get_LocalPort then returns "50123".
        local_ = localEndpoint(fd);
        std::shared_ptr<ListenerCore> self = shared_from_this();
        // mutex_ is still held here, so a first acceptOne waits until bind has finished setting
        // the state.
        if (!delivery_.start(
                fd, [self] { self->acceptOne(); }, "qorNetListener")) {
            ::close(fd);
            fd_ = -1;
            // Clears the length too, so bound() is false again after the rollback.
            local_ = Endpoint{};
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

    // On the delivery thread.
    void acceptOne() {
        int listening;
        {
            std::lock_guard lock(mutex_);
            if (closed_ || fd_ < 0)
                return;
            listening = fd_;
        }
        int fd = ::accept4(listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        // The descriptor does not block, so a connection that vanished before the accept ends up
        // here instead of hanging the thread.
        if (fd < 0)
            return;
        rt::ComPtr<IStreamSocketListener> sender;
        // The owner is held weakly because it holds this core. The resolved reference keeps the
        // listener alive until the handlers return.
        if (connections.size() == 0 || !owner_ || FAILED(owner_->Resolve(sender.put())) || !sender) {
            ::close(fd); // nobody to take it
            return;
        }
        // From here the descriptor belongs to the socket, so the return below needs no close.
        rt::ComPtr<IStreamSocket> socket = StreamSocket::adopt(fd);
        auto *args = socket ? new (std::nothrow) ConnectionArgs(socket) : nullptr;
        if (!args)
            return;
        auto held = rt::ComPtr<IStreamSocketListenerConnectionReceivedEventArgs>::attach(args);
        // Called without mutex_, so a handler may ask for the port or close the listener.
        connections.invoke(sender.get(), held.get());
    }

    std::mutex mutex_;
    int fd_ = -1;                      // guarded by mutex_
    bool closed_ = false;              // guarded by mutex_
    // A length of 0 means not bound; close() leaves the value in place.
    Endpoint local_;                   // guarded by mutex_
    DeliveryThread delivery_;          // started under mutex_; stopped by close() once closed_ is set
    rt::ComPtr<IWeakReference> owner_; // set once, before any use
};

namespace {} // namespace

class ListenerInformation final : public rt::RuntimeClass<ListenerInformation, IStreamSocketListenerInformation> {
public:
    static std::u16string_view runtimeClassName() {
        return u"Windows.Networking.Sockets.StreamSocketListenerInformation";
    }
    explicit ListenerInformation(std::shared_ptr<ListenerCore> core) : core_(std::move(core)) {}
    HRESULT get_LocalPort(HSTRING *value) override {
        if (!value)
            return E_POINTER;
        *value = nullptr;
        // The null HSTRING already stored is the empty string, so an unbound listener succeeds
        // with empty text.
        if (!core_->bound())
            return S_OK;
        std::u16string text = toUtf16(std::to_string(core_->port()));
        return WindowsCreateString(text.data(), static_cast<std::uint32_t>(text.size()), value);
    }

private:
    const std::shared_ptr<ListenerCore> core_;
};
} // namespace detail

// Instantiated here, where the core and information classes are complete; the header just declares
// them.
template class detail::SocketObject<StreamSocketListener, IStreamSocketListener, detail::ListenerCore,
                                    detail::ListenerInformation>;

HRESULT StreamSocketListener::BindServiceNameAsync(HSTRING localServiceName, IAsyncAction **operation) {
    if (!operation)
        return E_POINTER;
    *operation = nullptr;
    std::uint16_t port = 0;
    if (!detail::parseService(rt::HString::copyOf(localServiceName).view(), &port))
        return E_INVALIDARG;
    return core_->bind(detail::anyEndpoint(AF_INET, port), operation);
}

HRESULT StreamSocketListener::BindEndpointAsync(IHostName *localHostName, HSTRING localServiceName,
                                                IAsyncAction **operation) {
    if (!operation)
        return E_POINTER;
    *operation = nullptr;
    std::uint16_t port = 0;
    rt::HString canonical;
    if (!localHostName || FAILED(localHostName->get_CanonicalName(canonical.put())) ||
        !detail::parseService(rt::HString::copyOf(localServiceName).view(), &port))
        return E_INVALIDARG;
    std::vector<detail::Endpoint> found;
    // Resolves on the calling thread, before the core checks whether it is closed or already
    // bound.
    HRESULT hr = detail::resolveName(detail::toUtf8(canonical.view()), port, &found);
    if (FAILED(hr) || found.empty()) {
        // A local name that does not resolve cannot be bound.
        auto op = rt::ComPtr<rt::AsyncAction>::attach(new (std::nothrow) rt::AsyncAction());
        if (!op)
            return E_OUTOFMEMORY;
        op->fail(detail::hresultFromWinsock(detail::kWsaEaddrnotavail));
        *operation = op.detach();
        return S_OK;
    }
    // Binds the first address found and does not try the others if that fails.
    return core_->bind(found.front(), operation);
}

HRESULT StreamSocketListener::add_ConnectionReceived(IConnectionReceivedHandler *handler,
                                                     EventRegistrationToken *token) {
    return core_->connections.add(handler, token);
}

HRESULT StreamSocketListener::remove_ConnectionReceived(EventRegistrationToken token) {
    return core_->connections.remove(token);
}

} // namespace net
