// The UDP socket: bind, connect, sends per destination, and the hand-over of held datagrams.
#include "tools/winrtsock/winrtsock/src/InternalDatagramSocket.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/net/host_name.h"
#include "platform/net/socket_error.h"
#include "platform/rt/delegate.h"
#include "platform/rt/exceptions.h"
#include "tools/winrtsock/winrtsock/src/SocketExceptions.h"

namespace winrtsock {
namespace {

// The platform takes ports as service name text, so 8080 becomes u"8080". The digits and the minus
// sign are ASCII, so widening them one by one is exact.
std::u16string decimal(int value) {
    std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

// A null host gives an empty string. The text is copied out because the HString that the view
// points into ends with this function.
std::u16string canonicalOf(IHostName *host) {
    if (!host)
        return {};
    rt::HString name;
    rt::throwIfFailed(host->get_CanonicalName(name.put()));
    return std::u16string(name.view());
}

// Turns a platform failure into the reason number that SocketBindException carries; failures
// without a case of their own become 0.
int bindReason(HRESULT failure) {
    switch (net::SocketError::GetStatus(failure)) {
    case SocketErrorStatus::AddressAlreadyInUse:
        return 2;
    case SocketErrorStatus::CannotAssignRequestedAddress:
        return 1;
    default:
        return 0;
    }
}

// create hands out a reference, and attach takes it over without adding another.
rt::ComPtr<IDatagramSocket> newDatagramSocket() {
    IDatagramSocket *socket = nullptr;
    rt::throwIfFailed(net::DatagramSocket::create(&socket));
    return rt::ComPtr<IDatagramSocket>::attach(socket);
}

} // namespace

// The handler holds only a weak reference. This object keeps the socket and the socket keeps the
// handler, so a strong reference would close a cycle and none of the three would be freed. False
// means that no subscription was made.
bool RecvHelper::Subscribe(IDatagramSocket *socket) {
    socket_ = rt::ComPtr<IDatagramSocket>(socket);
    rt::ComPtr<IWeakReference> weak;
    if (FAILED(GetWeakReference(weak.put())))
        return false;
    auto handler = rt::makeDelegate<IDatagramMessageReceivedHandler>(
        [weak](IDatagramSocket *, IDatagramSocketMessageReceivedEventArgs *args) {
            rt::ComPtr<IRecvHelper> alive;
            if (FAILED(weak->Resolve(alive.put())) || !alive)
                return; // the forwarder is gone: nobody takes the datagram
            // The weak reference was taken from this class's own object, which makes the cast
            // valid. The resolved pointer keeps the forwarder alive for the whole call, which may
            // block for a long time.
            static_cast<RecvHelper *>(alive.get())->Forward(args);
        });
    return handler && SUCCEEDED(socket->add_MessageReceived(handler.get(), &token_));
}

// Stops new deliveries, then waits for those under way. The caller must have set closed first, or
// a Forward still waiting for its datagram to be read would not leave.
void RecvHelper::Detach() {
    if (socket_)
        socket_->remove_MessageReceived(token_);
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock lock(handOver_->mutex);
    handOver_->changed.wait(lock, [&] {
        // Entries of the calling thread are not waited for: the last reference to the socket can
        // drop inside Forward, which runs the destructor and this wait on that same thread. With
        // two deliveries running, one of them here, running is 2 and own is 1, so the wait ends
        // when the other leaves.
        const auto own = std::count(handOver_->runners.begin(), handOver_->runners.end(), self);
        return handOver_->running == own;
    });
}

// Runs on the thread that raised the event and keeps it until the datagram has been read or the
// socket closes. Hold makes the datagram available, RecvFrom sets released, and Taken then tells
// the owner.
void RecvHelper::Forward(IDatagramSocketMessageReceivedEventArgs *args) {
    DatagramHandOver &ho = *handOver_;
    {
        std::lock_guard lock(ho.mutex);
        if (ho.closed)
            return; // arrivals after Close are dropped
        // Counted under the same lock that tested closed, so a delivery that got past the test is
        // seen by a later Detach.
        ++ho.running;
        ho.runners.push_back(std::this_thread::get_id());
    }
    // Signs the delivery off on each way out, exceptions included. It is declared before the owner
    // pointers, so it runs after they are dropped: a socket destroyed here still finds this
    // thread's entry in Detach. One entry goes per delivery, as a thread may have several.
    struct Leave {
        DatagramHandOver &ho;
        ~Leave() {
            std::lock_guard lock(ho.mutex);
            --ho.running;
            ho.runners.erase(std::find(ho.runners.begin(), ho.runners.end(), std::this_thread::get_id()));
            ho.changed.notify_all();
        }
    } leave{ho};
    // The owner is held only while the datagram is handed over, never while the handler waits, so the socket
    // can go meanwhile.
    {
        std::shared_ptr<InternalDatagramSocket> owner = owner_.lock();
        if (!owner || !owner->Hold(args))
            return;
    }
    {
        std::unique_lock lock(ho.mutex);
        // Either flag ends the wait. The waiter that sees released clears it under the lock, so
        // one read lets one delivery go; closed stays set and frees them all.
        ho.changed.wait(lock, [&] { return ho.released || ho.closed; });
        if (ho.released)
            ho.released = false;
    }
    // Asked for again because the socket may have gone during the wait; then there is nobody to
    // tell.
    if (std::shared_ptr<InternalDatagramSocket> owner = owner_.lock())
        owner->Taken();
}

InternalDatagramSocket::InternalDatagramSocket(CreateKey)
    : handOver_(std::make_shared<DatagramHandOver>()), sendBuffer_(storage::StreamBuffer::create(kSendBufferSize)),
      socket_(newDatagramSocket()) {
    if (!sendBuffer_)
        rt::throwHResult(E_OUTOFMEMORY);
}

// Built in two steps: the forwarder needs a pointer to the finished socket, and no shared_ptr to
// it exists while its constructor runs. The subscription is in place before the caller gets the
// socket, and so before any Bind.
std::shared_ptr<InternalDatagramSocket> InternalDatagramSocket::Create() {
    auto s = std::make_shared<InternalDatagramSocket>(CreateKey());
    s->recvHelper_ = rt::ComPtr<RecvHelper>::attach(rt::makeObject<RecvHelper>(s, s->handOver_));
    if (!s->recvHelper_)
        rt::throwHResult(E_OUTOFMEMORY);
    if (!s->recvHelper_->Subscribe(s->socket_.get()))
        rt::throwHResult(E_OUTOFMEMORY);
    return s;
}

InternalDatagramSocket::~InternalDatagramSocket() {
    {
        // closed is set before Detach, which waits for the deliveries that this wakes. Setting it
        // again after Close does no harm.
        std::lock_guard lock(handOver_->mutex);
        handOver_->closed = true;
        handOver_->changed.notify_all();
    }
    if (recvHelper_)
        recvHelper_->Detach();
    // Closed, not only released: the port is free once this returns.
    rt::ComPtr<IClosable> closable;
    if (socket_ && SUCCEEDED(socket_->QueryInterface(closable.put())) && closable)
        closable->Close();
}

// Only the first call does the work. The connect task is waited for first, so its FD_CONNECT is
// raised before FD_CLOSE. After that, waiting deliveries are woken and the held datagram is
// dropped, so a later RecvFrom finds nothing and returns 0.
void InternalDatagramSocket::Close() {
    if (closed_.exchange(true))
        return;
    WaitForConnectTask();
    {
        std::lock_guard lock(handOver_->mutex);
        handOver_->closed = true;
        handOver_->changed.notify_all();
    }
    {
        std::lock_guard lock(heldMutex_);
        held_ = nullptr;
        heldInput_.Reset();
        bytesAvailable_.store(0);
    }
    BeginClose();
    Notify(FD_CLOSE);
    Silence();
}

// Only the port is used; the address is ignored. The call blocks until the bind has ended. It can
// fail at once through the HRESULT or later through the task, and both ways end in a
// SocketBindException.
void InternalDatagramSocket::Bind(std::u16string_view, int port) {
    rt::HString service(decimal(port));
    rt::ComPtr<IAsyncAction> op;
    HRESULT hr = socket_->BindServiceNameAsync(service.get(), op.put());
    if (FAILED(hr))
        throw SocketBindException(bindReason(hr));
    try {
        rt::createTask(op).get();
    } catch (const rt::PlatformException &e) {
        throw SocketBindException(bindReason(e.hresult()));
    } catch (...) {
        throw SocketBindException(0);
    }
    status_.store(Connected);
}

// Failures do not reach the caller as exceptions from the connect itself; they show in status_. A
// blocking socket waits for the outcome, a non-blocking one returns while the status may still be
// Connecting.
void InternalDatagramSocket::Connect(std::u16string_view address, int port) {
    rt::ComPtr<IHostName> host = net::HostName::make(address);
    status_.store(Connecting);
    try {
        if (!host)
            rt::throwHResult(E_INVALIDARG);
        rt::HString service(decimal(port));
        rt::ComPtr<IAsyncAction> op;
        rt::throwIfFailed(socket_->ConnectAsync(host.get(), service.get(), op.put()));
        std::shared_ptr<InternalDatagramSocket> self = shared_from_this();
        std::u16string text(address);
        // Takes the task and not its result, so it also runs after a failed connect, where get
        // rethrows. The captured self keeps the socket alive until then, and text is a copy
        // because the caller's view may be gone.
        rt::Task<void> task = rt::createTask(op).then([self, text, port](rt::Task<void> t) {
            try {
                t.get();
                rt::ComPtr<IOutputStream> out;
                rt::throwIfFailed(self->socket_->get_OutputStream(out.put()));
                rt::ComPtr<IDataWriter> writer;
                rt::throwIfFailed(net::DataWriter::create(out.get(), writer.put()));
                {
                    std::lock_guard lock(self->destinationsMutex_);
                    self->defaultWriter_ = writer;
                    // The connected peer is also entered as a destination, so a SendTo naming the
                    // same host text and port finds this writer and need not fetch a stream. A
                    // writer already there is kept.
                    Destination &d = self->FindDestination(text, port);
                    if (!d.writer)
                        d.writer = writer;
                }
                self->status_.store(Connected);
            } catch (const rt::PlatformException &e) {
                self->status_.store(statusFromFailure(e.hresult()));
            } catch (...) {
                self->status_.store(Disconnected);
            }
            // Raised after status_ has its final value, so a callback that looks at the status
            // sees how the connect ended.
            self->Notify(FD_CONNECT);
        });
        // This lock ends with the try block, before WaitForConnectTask takes the same mutex.
        std::lock_guard lock(destinationsMutex_);
        connectTask_ = task;
    } catch (...) {
        status_.store(Disconnected);
        return;
    }
    if (!nonBlocking_.load())
        WaitForConnectTask();
}

// Copies the task under the lock and waits without it: the continuation locks destinationsMutex_
// itself, so waiting with it held would deadlock. Returns at once when no connect was started.
void InternalDatagramSocket::WaitForConnectTask() {
    rt::Task<void> task;
    {
        std::lock_guard lock(destinationsMutex_);
        task = connectTask_;
    }
    if (task.valid())
        task.wait();
}

// The caller holds destinationsMutex_ and uses the reference only while it does. An unknown
// destination is added with a null writer. Hosts are compared as text, so a name and its numeric
// address are two entries.
InternalDatagramSocket::Destination &InternalDatagramSocket::FindDestination(std::u16string_view host, int port) {
    for (Destination &d : destinations_)
        if (d.port == port && d.host == host)
            return d;
    destinations_.push_back(Destination{std::u16string(host), port, nullptr});
    return destinations_.back();
}

// An empty host means the connected peer and needs the Connected status; a named host is tried in
// any status. Failures are not thrown: they set Failed and return 0.
int InternalDatagramSocket::SendTo(const char *bytes, int count, std::u16string_view host, int port) {
    if (status_.load() != Connected && host.empty())
        return 0;
    try {
        // Held to the end, even through the wait for a first stream, because all sends share
        // sendBuffer_. The continuation below reads that buffer while this thread still holds the
        // lock for it.
        std::lock_guard sending(sendMutex_);
        // A negative count becomes 0 before the unsigned conversion, so -5 sends 0 bytes and not
        // some four billion. A count above kSendBufferSize is cut to it, and the return value
        // tells how much was taken.
        const std::uint32_t n = std::min(static_cast<std::uint32_t>(std::max(count, 0)), kSendBufferSize);
        CopyToBuffer(bytes, n, sendBuffer_.get(), 0);
        // Without this the length of the previous send would stay: 10 bytes after a send of 100
        // would go out as 100.
        rt::throwIfFailed(sendBuffer_->put_Length(n));
        rt::ComPtr<IDataWriter> writer;
        {
            std::lock_guard lock(destinationsMutex_);
            writer = host.empty() ? defaultWriter_ : FindDestination(host, port).writer;
        }
        if (writer) {
            rt::throwIfFailed(writer->WriteBuffer(sendBuffer_.get()));
            rt::ComPtr<IAsyncOperation<std::uint32_t>> store;
            rt::throwIfFailed(writer->StoreAsync(store.put())); // not waited for
            return static_cast<int>(n);
        }
        // The first datagram to this destination waits for its output stream.
        rt::ComPtr<IHostName> hostName = net::HostName::make(host);
        if (!hostName)
            rt::throwHResult(E_INVALIDARG);
        rt::HString service(decimal(port));
        rt::ComPtr<IAsyncOperation<IOutputStream *>> op;
        rt::throwIfFailed(socket_->GetOutputStreamAsync(hostName.get(), service.get(), op.put()));
        std::shared_ptr<InternalDatagramSocket> self = shared_from_this();
        std::u16string text(host);
        // get makes this send wait for the stream and rethrows what failed in the continuation, so
        // the catch below handles both.
        rt::createTask(op)
            .then([self, text, port](rt::Task<rt::ComPtr<IOutputStream>> t) {
                rt::ComPtr<IOutputStream> stream = t.get();
                self->Notify(FD_WRITE);
                rt::ComPtr<IDataWriter> fresh;
                rt::throwIfFailed(net::DataWriter::create(stream.get(), fresh.put()));
                {
                    std::lock_guard lock(self->destinationsMutex_);
                    Destination &d = self->FindDestination(text, port);
                    // The connect continuation may have stored a writer meanwhile; that one stays
                    // for later sends, while this datagram goes out through the fresh one.
                    if (!d.writer)
                        d.writer = fresh;
                }
                rt::throwIfFailed(fresh->WriteBuffer(self->sendBuffer_.get()));
                rt::ComPtr<IAsyncOperation<std::uint32_t>> store;
                rt::throwIfFailed(fresh->StoreAsync(store.put()));
            })
            .get();
        return static_cast<int>(n);
    } catch (...) {
        status_.store(Failed);
        return 0;
    }
}

// Keeps the datagram for RecvFrom and records its size, but leaves its bytes unread. False tells
// Forward to return without waiting for a read.
bool InternalDatagramSocket::Hold(IDatagramSocketMessageReceivedEventArgs *args) {
    if (closed_.load())
        return false;
    try {
        rt::ComPtr<IDataReader> reader;
        rt::throwIfFailed(args->GetDataReader(reader.put()));
        std::uint32_t length = 0;
        rt::throwIfFailed(reader->get_UnconsumedBufferLength(&length));
        // Released at the end of the try block, before Notify, so a callback may call RecvFrom,
        // which takes the same mutex.
        std::lock_guard lock(heldMutex_);
        held_ = rt::ComPtr<IDatagramSocketMessageReceivedEventArgs>(args);
        heldInput_.Reset();
        bytesAvailable_.store(static_cast<int>(length));
    } catch (...) {
        return false; // a datagram that cannot be read is dropped
    }
    // Woken as soon as the datagram is held, so a thread waiting for events learns of it.
    Notify(FD_READ);
    return true;
}

// Raises FD_READ once more after a read, so a callback can find nothing held; RecvFrom then
// returns 0.
void InternalDatagramSocket::Taken() {
    if (!closed_.load())
        Notify(FD_READ);
}

// Hands out the held datagram and its sender, once. With 100 bytes held and room for 40, it
// returns 40 and the other 60 are lost. A length of 0 or less copies nothing but still fills in
// the sender and uses up the datagram.
int InternalDatagramSocket::RecvFrom(char *buffer, int length, std::u16string *address, int *port) {
    int count = 0;
    {
        std::lock_guard lock(heldMutex_);
        if (!held_)
            return 0;
        try {
            if (!heldInput_.HasBuffer()) {
                rt::ComPtr<IDataReader> reader;
                rt::throwIfFailed(held_->GetDataReader(reader.put()));
                std::uint32_t unconsumed = 0;
                rt::throwIfFailed(reader->get_UnconsumedBufferLength(&unconsumed));
                rt::ComPtr<IBuffer> taken;
                rt::throwIfFailed(reader->ReadBuffer(unconsumed, taken.put()));
                heldInput_.Attach(taken.get());
            }
            if (length > 0)
                count = static_cast<int>(heldInput_.Read(buffer, static_cast<std::uint32_t>(length)));
            rt::ComPtr<IHostName> from;
            rt::throwIfFailed(held_->get_RemoteAddress(from.put()));
            rt::HString fromPort;
            rt::throwIfFailed(held_->get_RemotePort(fromPort.put()));
            *address = canonicalOf(from.get());
            *port = parsePortText(fromPort.view());
        } catch (...) {
            // Only noted here and thrown at the end, so that a failed read also releases the
            // delivery waiting in Forward.
            count = -1;
        }
        // Whatever did not fit is dropped: the datagram is released either way.
        held_ = nullptr;
        heldInput_.Reset();
        bytesAvailable_.store(0);
    }
    {
        // Done after held_ is cleared and heldMutex_ is free: the release may let the next
        // datagram in, and clearing afterwards could wipe it.
        std::lock_guard lock(handOver_->mutex);
        handOver_->released = true;
        handOver_->changed.notify_all();
    }
    if (count < 0)
        rt::throwHResult(E_FAIL);
    return count;
}

// The empty host selects the default writer, which a successful Connect has stored.
int InternalDatagramSocket::Send(const char *bytes, int length) { return SendTo(bytes, length, u"", 0); }

// The sender is dropped, but RecvFrom writes through both pointers, so they must point to
// something.
int InternalDatagramSocket::Recv(char *buffer, int length) {
    std::u16string address;
    int port = 0;
    return RecvFrom(buffer, length, &address, &port);
}

int InternalDatagramSocket::Receive(char *buffer, int length) { return Recv(buffer, length); }

// Asks the socket at each call, so ports and addresses read from it are current and not remembered
// from an earlier state.
rt::ComPtr<IDatagramSocketInformation> InternalDatagramSocket::Information() {
    rt::ComPtr<IDatagramSocketInformation> info;
    rt::throwIfFailed(socket_->get_Information(info.put()));
    return info;
}

int InternalDatagramSocket::GetRemotePort() {
    rt::HString port;
    rt::throwIfFailed(Information()->get_RemotePort(port.put()));
    return parsePortText(port.view());
}

std::u16string InternalDatagramSocket::GetRemoteAddress() {
    throw std::logic_error("The method or operation is not implemented.");
}

int InternalDatagramSocket::GetLocalPort() {
    rt::HString port;
    rt::throwIfFailed(Information()->get_LocalPort(port.put()));
    return parsePortText(port.view());
}

// Empty when the socket reports no local host.
std::u16string InternalDatagramSocket::GetLocalAddress() {
    rt::ComPtr<IHostName> local;
    rt::throwIfFailed(Information()->get_LocalAddress(local.put()));
    return canonicalOf(local.get());
}

} // namespace winrtsock
