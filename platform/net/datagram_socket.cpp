// Datagram sockets: the socket's state lives in a core shared by the socket, its output streams and its
// delivery thread; the thread reaches the socket itself (the handlers' sender) through a weak reference.
#include "platform/net/datagram_socket.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/net/delivery_thread.h"
#include "platform/net/endpoint_information.h"
#include "platform/net/net_internal.h"
#include "platform/net/reactor.h"
#include "platform/net/socket_object_impl.h"
#include "platform/rt/event_source.h"

namespace net {
namespace detail {

namespace {

// Sends and receives UDP datagrams over one non-blocking descriptor, and lists the addresses a
// host name stands for. DatagramSocket checks its out-pointers and passes the work to
// DatagramCore, whose mutex guards the descriptor, the endpoints and the send queue. Output
// streams feed that queue through send(), and pump() empties it, waiting for a writable descriptor
// when the system would block. Incoming datagrams take the other way: receiveOne() wraps one in a
// DataReader and MessageArgs and raises the event with the mutex released. A socket must be bound
// or connected before it receives, and close() ends both directions.
constexpr HRESULT kAborted = HRESULT_FROM_WIN32(kErrorOperationAborted);
// The largest datagram the system hands over.
constexpr std::size_t kMaxDatagram = 65536;

using CountOperation = rt::AsyncOperation<std::uint32_t>;
using StreamOperation = rt::AsyncOperation<IOutputStream *>;

// The host as a name text and its kind.
bool describeHost(IHostName *host, std::string *name, bool *numeric) {
    // The initial DomainName is just a placeholder: the fields are used once both calls have
    // succeeded, and on false neither *name nor *numeric has been written.
    HostNameType type = HostNameType::DomainName;
    rt::HString canonical;
    if (!host || FAILED(host->get_Type(&type)) || FAILED(host->get_CanonicalName(canonical.put())))
        return false;
    *name = toUtf8(canonical.view());
    *numeric = type == HostNameType::Ipv4 || type == HostNameType::Ipv6;
    return true;
}

// Resolves the destination (a name on a worker thread), applies the redirects and the guard, then calls `then`
// with the outcome, on the caller's thread for a numeric host.
void resolveDestination(IHostName *host, std::uint16_t port, std::function<void(HRESULT, Endpoint)> then) {
    // `then` runs once on each path, including a host that can't be described, so callers report
    // failures in one place. It may run before this function returns, so a caller must not hold a
    // lock that `then` takes.
    std::string name;
    bool numeric = false;
    if (!describeHost(host, &name, &numeric)) {
        then(E_INVALIDARG, Endpoint{});
        return;
    }
    // The callback is a parameter rather than a capture because the worker lambda below moves
    // `then` into itself while it also carries a copy of `finish`.
    auto finish = [name](HRESULT hr, std::vector<Endpoint> found, const std::function<void(HRESULT, Endpoint)> &f) {
        // A lookup that succeeds with no address counts as host not found, which also keeps
        // front() below from being called on an empty vector.
        if (FAILED(hr) || found.empty()) {
            f(FAILED(hr) ? hr : hresultFromWinsock(kWsaHostNotFound), Endpoint{});
            return;
        }
        // The first address found is the one used; the others are not tried. The redirect comes
        // before the guard so that the guard judges the address really sent to, not the one the
        // name resolved to.
        Endpoint e = found.front();
        applyRedirect(name, &e);
        if (!guardAllows(e)) {
            f(hresultFromWinsock(kWsaEconnrefused), Endpoint{});
            return;
        }
        f(S_OK, e);
    };
    Endpoint e;
    // Numeric text that endpointFromNumeric can't turn into an endpoint falls through to the name
    // lookup below instead of failing here.
    if (numeric && endpointFromNumeric(name, port, &e)) {
        finish(S_OK, {e}, then);
        return;
    }
    // Names that resolvesAtOnce accepts are looked up on the caller's thread as well, so a numeric
    // host is not the sole case in which `then` runs before the return.
    if (resolvesAtOnce(name)) {
        std::vector<Endpoint> found;
        HRESULT hr = resolveName(name, port, &found);
        finish(hr, std::move(found), then);
        return;
    }
    // The lambda owns copies of the name and port and the moved callback, since the caller's frame
    // may be gone by the time the worker runs.
    runOnWorker([name, port, finish, then = std::move(then)] {
        std::vector<Endpoint> found;
        HRESULT hr = resolveName(name, port, &found);
        finish(hr, std::move(found), then);
    });
}

// Immutable after construction: handlers may keep it and read it from other threads without a
// lock. It holds the datagram's reader, so the bytes outlive the delivery that raised the event.
class MessageArgs final : public rt::RuntimeClass<MessageArgs, IDatagramSocketMessageReceivedEventArgs> {
public:
    static std::u16string_view runtimeClassName() {
        return u"Windows.Networking.Sockets.DatagramSocketMessageReceivedEventArgs";
    }
    MessageArgs(Endpoint remote, Endpoint local, rt::ComPtr<IDataReader> reader)
        : remote_(remote), local_(local), reader_(std::move(reader)) {}

    HRESULT get_RemoteAddress(IHostName **value) override {
        if (!value)
            return E_POINTER;
        *value = hostNameOf(remote_).detach();
        return S_OK;
    }
    HRESULT get_RemotePort(HSTRING *value) override {
        if (!value)
            return E_POINTER;
        return portText(remote_, value);
    }
    HRESULT get_LocalAddress(IHostName **value) override {
        if (!value)
            return E_POINTER;
        *value = hostNameOf(local_).detach();
        return S_OK;
    }
    HRESULT GetDataReader(IDataReader **reader) override {
        if (!reader)
            return E_POINTER;
        // Hands out a further reference to the one reader, so bytes consumed by one handler are
        // gone for the next handler of the same event.
        reader_.copyTo(reader);
        return S_OK;
    }

private:
    const Endpoint remote_;
    const Endpoint local_;
    const rt::ComPtr<IDataReader> reader_;
};

} // namespace

// Must be owned by a shared_ptr, since its callbacks and streams come from shared_from_this() and
// weak_from_this(). The methods that return HRESULT use it for errors found at the call; failures
// of the network work itself go to the operation.
class DatagramCore : public std::enable_shared_from_this<DatagramCore> {
public:
    ~DatagramCore() { close(); }

    void setOwner(rt::ComPtr<IWeakReference> owner) { owner_ = std::move(owner); }
    // Not covered by mutex_: handlers are added, removed and invoked without it, so a handler can
    // be registered before the socket is bound.
    rt::EventSource<IDatagramMessageReceivedHandler> messages;

    HRESULT bind(std::u16string_view service, IAsyncAction **out);
    HRESULT connect(IHostName *host, std::u16string_view service, IAsyncAction **out);
    HRESULT outputStreamTo(IHostName *host, std::u16string_view service, rt::ComPtr<IDatagramSocket> owner,
                           IAsyncOperation<IOutputStream *> **out);
    HRESULT connectedStream(rt::ComPtr<IDatagramSocket> owner, IOutputStream **out);
    HRESULT send(bool toPeer, const Endpoint &destination, IBuffer *buffer, IAsyncOperation<std::uint32_t> **out);
    void close();

    // Copies both under one lock, so a caller can't see the local address from before a connect
    // beside the remote address from after it.
    void endpoints(Endpoint *local, Endpoint *remote) {
        std::lock_guard lock(mutex_);
        *local = local_;
        *remote = remote_;
    }

private:
    // One datagram waiting to go out, with the operation to finish for it. `destination` is read
    // only when `toPeer` is false; for the connected peer the system already knows the address.
    struct Pending {
        rt::ComPtr<CountOperation> op;
        std::vector<std::uint8_t> bytes;
        bool toPeer;
        Endpoint destination;
    };

    // Under mutex_.
    bool openSocket(int family, HRESULT *error);
    bool bindAny(int family, std::uint16_t port, HRESULT *error);
    void startReceiving();
    long sendOne(const Pending &p); // bytes sent, -1 when the system would block, -2 on a failure (errno)
    void pump();

    void receiveOne(); // on the delivery thread
    void onWritable(); // takes mutex_

    std::mutex mutex_;
    int fd_ = -1; // guarded by mutex_, as is everything below
    // The address family fd_ was opened with. It is fixed at that point, and connect() and
    // outputStreamTo() refuse destinations of another family.
    int family_ = 0;
    // Also set by connect(), where the system picks the local port, so a later bind() is refused.
    bool bound_ = false;
    bool connected_ = false;
    bool closed_ = false;
    Endpoint local_, remote_;
    // Made the first time a send would block, then reused until close().
    std::shared_ptr<Watch> watch_;
    // Sent in order from the front. An entry left here once pump() has returned means a wait for
    // writability is pending, which send() relies on when it decides whether to pump.
    std::deque<Pending> sends_;
    DeliveryThread delivery_;          // started under mutex_; stopped by close() once closed_ is set
    rt::ComPtr<IWeakReference> owner_; // set once, before any use
};

// Leaves fd_ and family_ untouched on failure, so a later call may try again.
bool DatagramCore::openSocket(int family, HRESULT *error) {
    int fd = ::socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = hresultFromErrno(errno);
        return false;
    }
    fd_ = fd;
    family_ = family;
    return true;
}

bool DatagramCore::bindAny(int family, std::uint16_t port, HRESULT *error) {
    // A descriptor that is already open is kept, and `family` is then ignored in favour of
    // family_. This happens when an earlier ::bind failed, for example on a port in use: the next
    // attempt reuses the same descriptor.
    if (fd_ < 0 && !openSocket(family, error))
        return false;
    Endpoint any = anyEndpoint(family_, port);
    if (::bind(fd_, reinterpret_cast<const sockaddr *>(&any.storage), any.length) != 0) {
        *error = hresultFromErrno(errno);
        return false;
    }
    bound_ = true;
    // Asked of the system rather than copied from `any`, because with port 0 the real port is
    // known only after the bind.
    local_ = localEndpoint(fd_);
    startReceiving();
    return true;
}

void DatagramCore::startReceiving() {
    // Connecting a socket that was bound earlier comes here a second time; one thread serves both.
    if (delivery_.running())
        return;
    // The callback holds a strong reference, so the core can't be destroyed while the delivery
    // thread still keeps it.
    std::shared_ptr<DatagramCore> self = shared_from_this();
    delivery_.start(
        fd_, [self] { self->receiveOne(); }, "qorNetDatagram");
}

HRESULT DatagramCore::bind(std::u16string_view service, IAsyncAction **out) {
    std::uint16_t port = 0;
    if (!parseService(service, &port))
        return E_INVALIDARG;
    auto op = rt::ComPtr<rt::AsyncAction>::attach(new (std::nothrow) rt::AsyncAction());
    if (!op)
        return E_OUTOFMEMORY;
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return RO_E_CLOSED;
        if (bound_)
            return E_ILLEGAL_METHOD_CALL;
        HRESULT error = S_OK;
        // Binding doesn't wait for anything, so the operation is already finished when the caller
        // gets it. A port in use shows up as a failed operation, not as this method's result.
        if (bindAny(AF_INET, port, &error))
            op->complete();
        else
            op->fail(error);
    }
    *out = op.detach();
    return S_OK;
}

HRESULT DatagramCore::connect(IHostName *host, std::u16string_view service, IAsyncAction **out) {
    std::uint16_t port = 0;
    if (!host || !parseService(service, &port))
        return E_INVALIDARG;
    auto op = rt::ComPtr<rt::AsyncAction>::attach(new (std::nothrow) rt::AsyncAction());
    if (!op)
        return E_OUTOFMEMORY;
    {
        // The lock ends with this block because the callback below takes mutex_ again, and for a
        // numeric host it runs on this same thread; holding the lock across the call would
        // deadlock.
        std::lock_guard lock(mutex_);
        if (closed_)
            return RO_E_CLOSED;
        if (connected_)
            return E_ILLEGAL_METHOD_CALL;
    }
    // A lookup under way doesn't keep the core alive: if the core has gone or been closed by the
    // time the answer comes, the operation fails as aborted.
    std::weak_ptr<DatagramCore> weak = weak_from_this();
    resolveDestination(host, port, [weak, op](HRESULT hr, Endpoint peer) {
        auto core = weak.lock();
        if (!core) {
            op->fail(kAborted);
            return;
        }
        std::lock_guard lock(core->mutex_);
        if (core->closed_) {
            op->fail(kAborted);
            return;
        }
        if (FAILED(hr)) {
            op->fail(hr);
            return;
        }
        if (core->fd_ < 0 && !core->openSocket(peer.family(), &hr)) {
            op->fail(hr);
            return;
        }
        // A socket bound by bind() is AF_INET, so connecting it to an IPv6 peer ends here. An
        // unbound socket takes the peer's family just above and passes.
        if (core->family_ != peer.family()) {
            op->fail(hresultFromWinsock(kWsaEafnosupport));
            return;
        }
        // For UDP this sends nothing: it records the peer, lets ::send work without an address and
        // makes the system drop datagrams from other senders.
        if (::connect(core->fd_, reinterpret_cast<const sockaddr *>(&peer.storage), peer.length) != 0) {
            op->fail(hresultFromErrno(errno));
            return;
        }
        core->connected_ = true;
        core->bound_ = true;
        // Both endpoints are read after ::connect, since that is when an unbound socket gets its
        // local address and port.
        core->remote_ = peerEndpoint(core->fd_);
        core->local_ = localEndpoint(core->fd_);
        core->startReceiving();
        op->complete();
    });
    *out = op.detach();
    return S_OK;
}

namespace {

// Holds no data of its own: each WriteAsync becomes one entry in the core's queue and so one
// datagram.
class DatagramOutputStream final : public rt::RuntimeClass<DatagramOutputStream, IOutputStream> {
public:
    static std::u16string_view runtimeClassName() { return u"Windows.Storage.Streams.IOutputStream"; }
    DatagramOutputStream(rt::ComPtr<IDatagramSocket> owner, std::shared_ptr<DatagramCore> core, bool toPeer,
                         Endpoint destination)
        : owner_(std::move(owner)), core_(std::move(core)), toPeer_(toPeer), destination_(destination) {}

    HRESULT WriteAsync(IBuffer *buffer, IAsyncOperation<std::uint32_t> **operation) override {
        if (!operation)
            return E_POINTER;
        *operation = nullptr;
        return core_->send(toPeer_, destination_, buffer, operation);
    }

private:
    const rt::ComPtr<IDatagramSocket> owner_; // the stream keeps its socket open
    const std::shared_ptr<DatagramCore> core_;
    const bool toPeer_;
    const Endpoint destination_;
};

} // namespace

HRESULT DatagramCore::outputStreamTo(IHostName *host, std::u16string_view service, rt::ComPtr<IDatagramSocket> owner,
                                     IAsyncOperation<IOutputStream *> **out) {
    std::uint16_t port = 0;
    if (!host || !parseService(service, &port))
        return E_INVALIDARG;
    auto op = rt::ComPtr<StreamOperation>::attach(new (std::nothrow) StreamOperation());
    if (!op)
        return E_OUTOFMEMORY;
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return RO_E_CLOSED;
    }
    std::shared_ptr<DatagramCore> self = shared_from_this();
    // Unlike connect(), this captures the core and the socket strongly, since the stream to be
    // made needs both.
    resolveDestination(host, port, [self, op, owner](HRESULT hr, Endpoint destination) {
        std::lock_guard lock(self->mutex_);
        if (self->closed_) {
            op->fail(kAborted);
            return;
        }
        if (FAILED(hr)) {
            op->fail(hr);
            return;
        }
        // The first stream of an unbound socket binds it to a port the system picks, in the
        // destination's family, so that replies can arrive. Later streams share that port.
        if (!self->bound_ && !self->bindAny(destination.family(), 0, &hr)) {
            op->fail(hr);
            return;
        }
        if (self->family_ != destination.family()) {
            op->fail(hresultFromWinsock(kWsaEafnosupport));
            return;
        }
        auto *stream = new (std::nothrow) DatagramOutputStream(owner, self, false, destination);
        if (!stream) {
            op->fail(E_OUTOFMEMORY);
            return;
        }
        op->complete(stream);
        stream->Release(); // the operation holds its own reference
    });
    *out = op.detach();
    return S_OK;
}

HRESULT DatagramCore::connectedStream(rt::ComPtr<IDatagramSocket> owner, IOutputStream **out) {
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return RO_E_CLOSED;
        if (!connected_)
            return E_ILLEGAL_METHOD_CALL;
    }
    // The empty endpoint is a filler: with toPeer true, sendOne() uses ::send and doesn't look at
    // it.
    auto *stream = new (std::nothrow) DatagramOutputStream(std::move(owner), shared_from_this(), true, Endpoint{});
    *out = stream;
    return stream ? S_OK : E_OUTOFMEMORY;
}

long DatagramCore::sendOne(const Pending &p) {
    for (;;) {
        // MSG_DONTWAIT matters because pump() calls this with mutex_ held; a blocking send would
        // stall the other methods of the socket.
        ssize_t n = p.toPeer
                        ? ::send(fd_, p.bytes.data(), p.bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL)
                        : ::sendto(fd_, p.bytes.data(), p.bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                                   reinterpret_cast<const sockaddr *>(&p.destination.storage), p.destination.length);
        if (n >= 0)
            return static_cast<long>(n);
        // A signal interrupted the call before anything was sent, so the same datagram is tried
        // again.
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return -1;
        // errno is left as the system set it, and pump() must read it before making calls that
        // could change it.
        return -2;
    }
}

HRESULT DatagramCore::send(bool toPeer, const Endpoint &destination, IBuffer *buffer,
                           IAsyncOperation<std::uint32_t> **out) {
    if (!buffer)
        return E_INVALIDARG;
    const std::uint32_t n = storage::bufferLength(buffer);
    const std::uint8_t *bytes = storage::bufferBytes(buffer);
    // An empty buffer may have a null pointer. It is still sent, as a datagram of length zero, and
    // its operation completes with 0.
    if (n > 0 && !bytes)
        return E_INVALIDARG;
    auto op = rt::ComPtr<CountOperation>::attach(new (std::nothrow) CountOperation());
    if (!op)
        return E_OUTOFMEMORY;
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return RO_E_CLOSED;
        if (fd_ < 0)
            return E_ILLEGAL_METHOD_CALL;
        // The bytes are copied, so the caller may change its buffer as soon as the call returns,
        // even if the datagram has to wait.
        sends_.push_back(Pending{op, std::vector<std::uint8_t>(bytes, bytes + n), toPeer, destination});
        // A longer queue means an earlier datagram is waiting for the descriptor, and pumping now
        // would be pointless. If A would block, it stays at the front; B makes the size 2 and just
        // waits; onWritable() then sends A and B in order.
        if (sends_.size() == 1)
            pump();
    }
    *out = op.detach();
    return S_OK;
}

// Called with mutex_ held. Runs until the queue is empty or the system would block; a datagram
// that fails takes down its own operation, and the loop goes on with the next.
void DatagramCore::pump() {
    while (!sends_.empty() && fd_ >= 0) {
        Pending &p = sends_.front();
        long n = sendOne(p);
        if (n == -1) {
            if (!watch_)
                watch_ = watchDescriptor(fd_);
            // The core owns the watch, so a strong reference in its callback would make a cycle
            // that keeps both alive.
            std::weak_ptr<DatagramCore> weak = weak_from_this();
            if (watch_) {
                watch_->whenWritable([weak] {
                    if (auto core = weak.lock())
                        core->onWritable();
                });
                // The entry stays at the front with its operation intact, to be tried again by
                // onWritable().
                return;
            }
            // Without a watch nothing would wake the queue again, so the datagram is failed
            // instead, through the same path as a real send error.
            errno = ENOBUFS;
            n = -2;
        }
        // `p` refers into the deque and dies with pop_front(), so the operation is moved out
        // first. The error is also worked out before the pop, as freeing memory may change errno.
        rt::ComPtr<CountOperation> op = std::move(p.op);
        const HRESULT error = n == -2 ? hresultFromErrno(errno) : S_OK;
        sends_.pop_front();
        if (n >= 0)
            op->complete(static_cast<std::uint32_t>(n));
        else
            op->fail(error);
    }
}

void DatagramCore::onWritable() {
    std::lock_guard lock(mutex_);
    // Harmless after close(): the queue has been emptied by then, so the loop ends at once.
    pump();
}

void DatagramCore::receiveOne() {
    int fd;
    Endpoint local;
    {
        // The lock covers just the copying of the descriptor and address. Holding it while
        // handlers run would deadlock a handler that sends on this socket. The copied descriptor
        // stays valid because close() stops the delivery thread before closing it.
        std::lock_guard lock(mutex_);
        if (closed_ || fd_ < 0)
            return;
        fd = fd_;
        local = local_;
    }
    std::vector<std::uint8_t> bytes(kMaxDatagram);
    Endpoint from;
    from.length = sizeof from.storage;
    ssize_t n = ::recvfrom(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_TRUNC,
                           reinterpret_cast<sockaddr *>(&from.storage), &from.length);
    if (n < 0)
        return; // nothing after all, or an error a peer's refusal left behind
    // With MSG_TRUNC, n is the datagram's full length even if it didn't fit. A length of 1200
    // trims the vector to 1200 bytes; a reported 70000 is held to 65536, the bytes really
    // received.
    bytes.resize(std::min<std::size_t>(static_cast<std::size_t>(n), kMaxDatagram));
    rt::ComPtr<IDatagramSocket> sender;
    // Resolving gives a strong reference, which keeps the sender alive until the handlers have
    // returned.
    if (!owner_ || FAILED(owner_->Resolve(sender.put())) || !sender)
        return; // the socket is going: the datagram is dropped
    rt::ComPtr<IDataReader> reader = DataReader::fromBytes(std::move(bytes));
    auto *args = new (std::nothrow) MessageArgs(from, local, reader);
    // `reader` was copied into the arguments, not moved, so it can still be tested here. The
    // arguments have not been shared yet, which is why a plain delete will do.
    if (!reader || !args) {
        delete args;
        return;
    }
    rt::ComPtr<IDatagramSocketMessageReceivedEventArgs> held =
        rt::ComPtr<IDatagramSocketMessageReceivedEventArgs>::attach(args);
    messages.invoke(sender.get(), held.get());
}

// The order matters: mark closed so that no new work starts, stop the watch and the thread that
// use the descriptor, and only then close it, since the system may give its number to another file
// at once.
void DatagramCore::close() {
    std::deque<Pending> dropped;
    std::shared_ptr<Watch> watch;
    {
        std::lock_guard lock(mutex_);
        // Later calls, among them the destructor's, return here without waiting for the first one
        // to finish.
        if (closed_)
            return;
        closed_ = true;
        // Swapped out so that the waiting operations can be failed at the end without mutex_, as
        // their completion may run the caller's code.
        dropped.swap(sends_);
        watch = std::move(watch_);
    }
    // Stopped outside the lock, since onWritable() and a running handler may need mutex_ to
    // finish.
    if (watch)
        watch->stop();
    // The delivery thread may be inside a handler; it takes nothing more once it returns.
    delivery_.stop();
    int fd;
    {
        std::lock_guard lock(mutex_);
        // Cleared under the lock before the descriptor is closed, so that other methods see -1
        // rather than a stale number.
        fd = fd_;
        fd_ = -1;
    }
    if (fd >= 0)
        ::close(fd);
    for (Pending &p : dropped)
        p.op->fail(kAborted);
}

namespace {

class EndpointPair final : public rt::RuntimeClass<EndpointPair, IEndpointPair> {
public:
    static std::u16string_view runtimeClassName() { return u"Windows.Networking.EndpointPair"; }
    EndpointPair(rt::ComPtr<IHostName> remote, rt::HString service)
        : remote_(std::move(remote)), service_(std::move(service)) {}

    HRESULT get_RemoteHostName(IHostName **value) override {
        if (!value)
            return E_POINTER;
        remote_.copyTo(value);
        return S_OK;
    }
    HRESULT get_RemoteServiceName(HSTRING *value) override {
        if (!value)
            return E_POINTER;
        return WindowsDuplicateString(service_.get(), value);
    }

private:
    const rt::ComPtr<IHostName> remote_;
    const rt::HString service_;
};

using PairsOperation = rt::AsyncOperation<IVectorView<IEndpointPair *> *>;

// Finishes the operation on each path, with a complete list or an error; running out of memory
// halfway gives no partial list.
void finishPairs(PairsOperation *op, HRESULT hr, const std::vector<Endpoint> &found, const rt::HString &service) {
    if (FAILED(hr)) {
        op->fail(hr);
        return;
    }
    std::vector<rt::ComPtr<IEndpointPair>> pairs;
    for (const Endpoint &e : found) {
        // Each pair carries the address as its host, and the service exactly as the caller wrote
        // it, not the port parsed from it.
        auto *pair = new (std::nothrow) EndpointPair(HostName::make(toUtf16(e.address())), service);
        if (!pair) {
            op->fail(E_OUTOFMEMORY);
            return;
        }
        pairs.push_back(rt::ComPtr<IEndpointPair>::attach(pair));
    }
    rt::ComPtr<IVectorView<IEndpointPair *>> view = rt::VectorView<IEndpointPair *>::create(std::move(pairs));
    if (!view)
        op->fail(E_OUTOFMEMORY);
    else
        op->complete(view.get());
}

} // namespace

// The getters come from the EndpointInformation template; this class adds just its runtime name.
class DatagramSocketInformation final
    : public EndpointInformation<DatagramSocketInformation, IDatagramSocketInformation, DatagramCore> {
public:
    static std::u16string_view runtimeClassName() { return u"Windows.Networking.Sockets.DatagramSocketInformation"; }
    using EndpointInformation::EndpointInformation;
};
} // namespace detail

// Matches the extern template in the header. It has to stand here, where DatagramCore and
// DatagramSocketInformation are complete types.
template class detail::SocketObject<DatagramSocket, IDatagramSocket, detail::DatagramCore,
                                    detail::DatagramSocketInformation>;

HRESULT DatagramSocket::get_OutputStream(IOutputStream **value) {
    if (!value)
        return E_POINTER;
    *value = nullptr;
    return core_->connectedStream(rt::ComPtr<IDatagramSocket>(this), value);
}

HRESULT DatagramSocket::BindServiceNameAsync(HSTRING localServiceName, IAsyncAction **operation) {
    if (!operation)
        return E_POINTER;
    *operation = nullptr;
    // The local copy keeps the text alive for the view passed on; the core parses it before
    // returning and doesn't keep the view. ConnectAsync and GetOutputStreamAsync rely on the same.
    rt::HString service = rt::HString::copyOf(localServiceName);
    return core_->bind(service.view(), operation);
}

HRESULT DatagramSocket::ConnectAsync(IHostName *remoteHostName, HSTRING remoteServiceName, IAsyncAction **operation) {
    if (!operation)
        return E_POINTER;
    *operation = nullptr;
    rt::HString service = rt::HString::copyOf(remoteServiceName);
    return core_->connect(remoteHostName, service.view(), operation);
}

HRESULT DatagramSocket::GetOutputStreamAsync(IHostName *remoteHostName, HSTRING remoteServiceName,
                                             IAsyncOperation<IOutputStream *> **operation) {
    if (!operation)
        return E_POINTER;
    *operation = nullptr;
    rt::HString service = rt::HString::copyOf(remoteServiceName);
    return core_->outputStreamTo(remoteHostName, service.view(), rt::ComPtr<IDatagramSocket>(this), operation);
}

HRESULT DatagramSocket::add_MessageReceived(IDatagramMessageReceivedHandler *handler, EventRegistrationToken *token) {
    return core_->messages.add(handler, token);
}

HRESULT DatagramSocket::remove_MessageReceived(EventRegistrationToken token) { return core_->messages.remove(token); }

HRESULT DatagramSocket::GetEndpointPairsAsync(IHostName *remoteHostName, HSTRING remoteServiceName, HostNameSortOptions,
                                              EndpointPairsOperation **operation) {
    if (!operation)
        return E_POINTER;
    *operation = nullptr;
    std::string name;
    bool numeric = false;
    if (!detail::describeHost(remoteHostName, &name, &numeric))
        return E_INVALIDARG;
    rt::HString service = rt::HString::copyOf(remoteServiceName);
    std::uint16_t port = 0;
    // The result is not checked, because a service that isn't a port number is no error here: the
    // pairs return the text itself.
    detail::parseService(service.view(), &port);
    auto op = rt::ComPtr<detail::PairsOperation>::attach(new (std::nothrow) detail::PairsOperation());
    if (!op)
        return E_OUTOFMEMORY;
    if (numeric || detail::resolvesAtOnce(name)) {
        std::vector<detail::Endpoint> found;
        HRESULT hr = detail::resolveName(name, port, &found);
        detail::finishPairs(op.get(), hr, found, service);
    } else {
        // The operation is held by the lambda as well as by the caller, so it can be finished even
        // if the caller has released it.
        detail::runOnWorker([op, name, port, service] {
            if (op->status() != AsyncStatus::Started)
                return; // cancelled before the lookup began
            std::vector<detail::Endpoint> found;
            HRESULT hr = detail::resolveName(name, port, &found);
            detail::finishPairs(op.get(), hr, found, service);
        });
    }
    *operation = op.detach();
    return S_OK;
}

} // namespace net
