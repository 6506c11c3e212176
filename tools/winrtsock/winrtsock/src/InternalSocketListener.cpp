// The listening socket: bind, listen (a fresh platform listener with the handler), the held connection.
#include "tools/winrtsock/winrtsock/src/InternalSocketListener.h"

#include <algorithm>
#include <cassert>
#include <string>

#include "platform/net/host_name.h"
#include "platform/net/socket_error.h"
#include "platform/rt/delegate.h"
#include "platform/rt/exceptions.h"
#include "platform/rt/task.h"
#include "tools/winrtsock/winrtsock/src/SocketExceptions.h"
#include "tools/winrtsock/winrtsock/src/SocketHandleTable.h"

namespace winrtsock {
namespace {

// The text holds just ASCII digits and perhaps a minus sign, so each char widens to one char16_t
// unchanged: 8080 becomes u"8080".
std::u16string decimal(int value) {
    std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

rt::ComPtr<IStreamSocketListener> newListener() {
    IStreamSocketListener *listener = nullptr;
    rt::throwIfFailed(net::StreamSocketListener::create(&listener));
    return rt::ComPtr<IStreamSocketListener>::attach(listener);
}

// Does nothing for a null listener or one without IClosable, so callers may pass a pointer they
// have moved from. The result of the platform's Close is ignored.
void closePlatformListener(IStreamSocketListener *listener) {
    rt::ComPtr<IClosable> closable;
    if (listener && SUCCEEDED(listener->QueryInterface(closable.put())) && closable)
        closable->Close();
}

// Listener operations that have no meaning: never called by the Winsock-style functions.
void unsupported(const char *operation) {
    (void)operation;
    assert(false && "an operation a listener does not have");
}

} // namespace

InternalSocketListener::InternalSocketListener()
    : listener_(newListener()), handOver_(std::make_shared<ListenerHandOver>()) {}

// The order matters: destroyed is set first so that waiting handlers wake and new ones turn back,
// then the subscription goes, then the running handlers are waited for, and the platform listener
// is closed last. The handlers share ownership of the hand-over, so it outlives this object if one
// of them still needs it.
InternalSocketListener::~InternalSocketListener() {
    rt::ComPtr<IStreamSocketListener> listener;
    EventRegistrationToken token{};
    bool subscribed;
    {
        std::lock_guard lock(mutex_);
        listener = std::move(listener_);
        token = token_;
        subscribed = subscribed_;
    }
    {
        std::lock_guard lock(handOver_->mutex);
        handOver_->destroyed = true;
        handOver_->held = nullptr; // the connection nobody accepted is closed
        handOver_->changed.notify_all();
    }
    if (listener && subscribed)
        listener->remove_ConnectionReceived(token);
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock lock(handOver_->mutex);
    // A handler briefly holds a strong reference while it notifies, so the last release, and with
    // it this destructor, can happen inside a handler. Its own entry is therefore not waited for:
    // with two running and one on this thread, the wait ends when running is 1.
    handOver_->changed.wait(lock, [&] {
        return handOver_->running == std::count(handOver_->runners.begin(), handOver_->runners.end(), self);
    });
    lock.unlock();
    // Closed, not only released (its delivery thread may hold it a moment longer): the port is free once this
    // returns.
    closePlatformListener(listener.get());
}

// FD_CLOSE has to be sent between the two calls: BeginClose holds back the other events, and
// Silence would stop FD_CLOSE as well. The platform listener and its port are kept until the
// destructor.
void InternalSocketListener::Close() {
    BeginClose();
    Notify(FD_CLOSE);
    Silence();
}

// These setters assert; with asserts compiled out they do nothing, and the operations below that
// return a value give false, -1 or an empty text.
void InternalSocketListener::SetReceiveTimeout(int) { unsupported("SetReceiveTimeout"); }
void InternalSocketListener::SetSendTimeout(int) { unsupported("SetSendTimeout"); }
void InternalSocketListener::SetSendBufferSize(int) { unsupported("SetSendBufferSize"); }
void InternalSocketListener::SetReceiveBufferSize(int) { unsupported("SetReceiveBufferSize"); }
bool InternalSocketListener::GetFlag() {
    unsupported("GetFlag");
    return false;
}
void InternalSocketListener::Connect(std::u16string_view, int) { unsupported("Connect"); }
int InternalSocketListener::Send(const char *, int) {
    unsupported("Send");
    return -1;
}
int InternalSocketListener::Recv(char *, int) {
    unsupported("Recv");
    return -1;
}
int InternalSocketListener::GetRemotePort() {
    unsupported("GetRemotePort");
    return -1;
}
std::u16string InternalSocketListener::GetRemoteAddress() {
    unsupported("GetRemoteAddress");
    return {};
}

// Connected means that a connection waits for Accept. Bound and Listening are not reported here,
// even while state_ holds them.
InternalSocketConnectionStatus InternalSocketListener::GetStatus() {
    return HasPendingConnection() ? Connected : Disconnected;
}

// A flag for a waiting connection, not a number of bytes.
int InternalSocketListener::BytesAvailable() { return HasPendingConnection() ? 1 : 0; }

int InternalSocketListener::GetLocalPort() {
    std::lock_guard lock(mutex_);
    return boundPort_;
}

std::u16string InternalSocketListener::GetLocalAddress() {
    std::lock_guard lock(mutex_);
    return boundAddress_;
}

void InternalSocketListener::SetAddress(std::u16string_view address) {
    std::lock_guard lock(mutex_);
    boundAddress_ = std::u16string(address);
}

void InternalSocketListener::SetPort(int port) {
    std::lock_guard lock(mutex_);
    boundPort_ = port;
}

void InternalSocketListener::Bind(std::u16string_view address, int port) {
    rt::ComPtr<IStreamSocketListener> listener;
    {
        std::lock_guard lock(mutex_);
        // A listener already bound ignores a second bind without an error. Listening gets through
        // because Listen sets it just before it calls here to bind the fresh platform listener;
        // success then turns the state back to Bound.
        if (state_ != 0 && state_ != Listening)
            return;
        listener = listener_;
    }
    // The any-address binds the loopback address; the address given is what the listener reports.
    const std::u16string host = address == u"0.0.0.0" ? std::u16string(u"127.0.0.1") : std::u16string(address);
    rt::HString service(decimal(port));
    HRESULT failure = S_OK;
    try {
        rt::ComPtr<IAsyncAction> op;
        // Without a host the bind goes by port text alone, with no host name object to make.
        if (host.empty()) {
            rt::throwIfFailed(listener->BindServiceNameAsync(service.get(), op.put()));
        } else {
            rt::ComPtr<IHostName> name = net::HostName::make(host);
            // A host text that yields no name object becomes E_INVALIDARG and takes the same
            // failure path as a refused bind.
            rt::throwIfFailed(name ? listener->BindEndpointAsync(name.get(), service.get(), op.put()) : E_INVALIDARG);
        }
        // Blocks until the bind has finished and throws if it failed. mutex_ is not held here, so
        // the getters stay usable meanwhile.
        rt::createTask(op).get();
    } catch (const rt::PlatformException &e) {
        failure = e.hresult();
    } catch (...) {
        failure = E_FAIL;
    }
    std::lock_guard lock(mutex_);
    // A failure forgets the address and returns the state to 0, so another Bind may be tried. The
    // exception carries reason 2 for an address in use and 0 for any other cause.
    if (FAILED(failure)) {
        boundAddress_.clear();
        boundPort_ = 0;
        state_ = 0;
        throw SocketBindException(net::SocketError::GetStatus(failure) == SocketErrorStatus::AddressAlreadyInUse ? 2
                                                                                                                 : 0);
    }
    boundAddress_ = std::u16string(address);
    boundPort_ = port;
    state_ = Bound;
}

// Replaces the bound platform listener with a new one, because the platform wants the
// ConnectionReceived handler added before the bind. Does nothing unless a Bind has succeeded.
void InternalSocketListener::Listen() {
    std::u16string address;
    int port;
    rt::ComPtr<IStreamSocketListener> old;
    {
        std::lock_guard lock(mutex_);
        if (state_ != Bound)
            return;
        old = std::move(listener_);
        state_ = Listening;
        address = boundAddress_;
        port = boundPort_;
    }
    closePlatformListener(old.get()); // the port is free again
    old = nullptr;
    rt::ComPtr<IStreamSocketListener> fresh = newListener();
    // The delegate holds the owner weakly, or the platform listener and this object would keep
    // each other alive. weak_from_this works only on an object owned by a shared_ptr, as the one
    // the handle makes is.
    std::weak_ptr<InternalSocketListener> owner = weak_from_this();
    std::shared_ptr<ListenerHandOver> handOver = handOver_;
    auto handler = rt::makeDelegate<IConnectionReceivedHandler>(
        [owner, handOver](IStreamSocketListener *, IStreamSocketListenerConnectionReceivedEventArgs *args) {
            OnConnectionReceived(owner, handOver, args);
        });
    EventRegistrationToken token{};
    rt::throwIfFailed(handler ? fresh->add_ConnectionReceived(handler.get(), &token) : E_OUTOFMEMORY);
    {
        // Must come before the Bind below, which binds whatever listener_ holds. The token and
        // flag let the destructor remove the handler even if that bind fails.
        std::lock_guard lock(mutex_);
        listener_ = fresh;
        token_ = token;
        subscribed_ = true;
    }
    try {
        Bind(address, port);
    } catch (const SocketBindException &e) {
        // Reason 2, address in use, becomes 1 for a listen; any other reason becomes 0.
        throw SocketListenException(e.reason() == 2 ? 1 : 0);
    }
}

bool InternalSocketListener::HasPendingConnection() {
    std::lock_guard lock(handOver_->mutex);
    return handOver_->held != nullptr;
}

// Returns null when no connection waits. Otherwise it wraps the held connection in a new handle
// and wakes the handler that waits in OnConnectionReceived.
std::shared_ptr<InternalSocketHandle> InternalSocketListener::Accept() {
    rt::ComPtr<IStreamSocketListenerConnectionReceivedEventArgs> held;
    {
        // Just the pointer is copied under the lock; fetching the socket and entering the table
        // run outside it, so they do not hold up handlers or the destructor.
        std::lock_guard lock(handOver_->mutex);
        held = handOver_->held;
    }
    if (!held)
        return nullptr;
    std::shared_ptr<InternalSocketHandle> handle;
    rt::ComPtr<IStreamSocket> socket;
    try {
        rt::throwIfFailed(held->get_Socket(socket.put()));
        handle = handleTableAdopt(socket);
    } catch (...) {
        handle = nullptr; // the connection is dropped; the handler is let go below
    }
    {
        std::lock_guard lock(handOver_->mutex);
        // The lock was released in between, so the slot is cleared only if it still has the
        // connection taken above.
        if (handOver_->held == held)
            handOver_->held = nullptr;
        handOver_->accepted = true;
        handOver_->changed.notify_all();
    }
    // Thrown after the hand-over, so that a failed accept does not leave the handler waiting.
    if (!handle)
        rt::throwHResult(E_FAIL);
    return handle;
}

// Runs on the platform's delivery thread and stays there until its connection is accepted or the
// listener is destroyed. It works through the shared hand-over and takes a strong reference to the
// owner just for each Notify, so a waiting handler does not keep the listener alive.
void InternalSocketListener::OnConnectionReceived(const std::weak_ptr<InternalSocketListener> &owner,
                                                  const std::shared_ptr<ListenerHandOver> &handOver,
                                                  IStreamSocketListenerConnectionReceivedEventArgs *args) {
    ListenerHandOver &ho = *handOver;
    {
        // The destroyed test and the registration share one lock: the destructor either finds this
        // handler among the runners and waits, or the handler finds destroyed set and leaves.
        std::lock_guard lock(ho.mutex);
        if (ho.destroyed)
            return;
        ++ho.running;
        ho.runners.push_back(std::this_thread::get_id());
    }
    // Takes one entry of this thread out again on every way out. Declared before the owner
    // references below, it is destroyed after them, so a listener destructor that runs on this
    // thread still finds the entry and does not wait for it.
    struct Leave {
        ListenerHandOver &ho;
        ~Leave() {
            std::lock_guard lock(ho.mutex);
            --ho.running;
            ho.runners.erase(std::find(ho.runners.begin(), ho.runners.end(), std::this_thread::get_id()));
            ho.changed.notify_all();
        }
    } leave{ho};
    {
        // One connection at a time: a later one waits for the one held to be accepted.
        std::unique_lock lock(ho.mutex);
        ho.changed.wait(lock, [&] { return !ho.held || ho.destroyed; });
        if (ho.destroyed)
            return;
        ho.held = rt::ComPtr<IStreamSocketListenerConnectionReceivedEventArgs>(args);
        ho.accepted = false;
    }
    // Called without ho.mutex, which Accept locks: a callback may accept right here. In that case
    // accepted is already true when the wait below begins, and it ends at once.
    if (auto listener = owner.lock())
        listener->Notify(FD_CONNECT); // a connection waits: whoever waits for events learns of it now
    {
        std::unique_lock lock(ho.mutex);
        ho.changed.wait(lock, [&] { return ho.accepted || ho.destroyed; });
        if (ho.destroyed)
            return;
        ho.accepted = false;
    }
    // Raised a second time once the connection has been taken; nothing is sent if the owner has
    // gone.
    if (auto listener = owner.lock())
        listener->Notify(FD_CONNECT);
}

} // namespace winrtsock
