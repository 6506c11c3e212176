// The TCP socket: connect, read-ahead, non-blocking and blocking receive and send, close.
#include "tools/winrtsock/winrtsock/src/InternalStreamSocket.h"

#include <algorithm>
#include <cassert>
#include <string>

#include "platform/net/host_name.h"
#include "platform/net/socket_error.h"
#include "platform/rt/delegate.h"
#include "platform/rt/exceptions.h"
#include "platform/rt/task.h"
#include "tools/winrtsock/winrtsock/src/SocketExceptions.h"
#include "tools/winrtsock/winrtsock/src/SocketLib.h"
#include "tools/winrtsock/winrtsock/src/TaskTimeout.h"

namespace winrtsock {
namespace {

using CountHandler = IAsyncOperationCompletedHandler<std::uint32_t>;

// Hands back the sole reference that create returned: attach adopts it without adding another, so
// the socket is released when the ComPtr goes.
rt::ComPtr<IStreamSocket> newStreamSocket() {
    IStreamSocket *socket = nullptr;
    rt::throwIfFailed(net::StreamSocket::create(&socket));
    return rt::ComPtr<IStreamSocket>::attach(socket);
}

// A null host gives an empty name instead of a failure, so a connection that reports no address is
// still usable.
std::u16string canonicalOf(IHostName *host) {
    if (!host)
        return {};
    rt::HString name;
    rt::throwIfFailed(host->get_CanonicalName(name.put()));
    return std::u16string(name.view());
}

// Widens the digits one by one, which is enough because to_string yields only ASCII here: 8080
// becomes the four characters u"8080".
std::u16string decimal(int value) {
    std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

// An operation that is null or offers no IAsyncInfo counts as Error, never as Started, so
// WaitForConnect cannot poll it for ever.
AsyncStatus statusOf(IUnknown *operation) {
    rt::ComPtr<IAsyncInfo> info;
    AsyncStatus status = AsyncStatus::Error;
    if (operation && SUCCEEDED(operation->QueryInterface(info.put())) && info)
        info->get_Status(&status);
    return status;
}

// Only asks for cancellation. The operation still ends through its own completion, so callers must
// wait for it or let its handler run.
void cancel(IUnknown *operation) {
    rt::ComPtr<IAsyncInfo> info;
    if (operation && SUCCEEDED(operation->QueryInterface(info.put())) && info)
        info->Cancel();
}

// E_FAIL stands in when the operation gives no error of its own, so the callers that map the code
// to a status always have a failure to map.
HRESULT errorOf(IUnknown *operation) {
    rt::ComPtr<IAsyncInfo> info;
    HRESULT error = E_FAIL;
    if (operation && SUCCEEDED(operation->QueryInterface(info.put())) && info)
        info->get_ErrorCode(&error);
    return error;
}

// Keeps a 64-bit count within the int that the socket interface returns: 0x80000000 becomes
// 0x7FFFFFFF instead of turning negative.
int clampToInt(std::uint64_t n) { return n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n); }

} // namespace

InternalStreamSocket::InternalStreamSocket() : socket_(newStreamSocket()) {}

// Starts no read-ahead: StartReadAhead needs shared_from_this, which does not work before a
// shared_ptr owns the object. Reading begins later, with SetNonBlocking(true) or the first
// receive.
InternalStreamSocket::InternalStreamSocket(rt::ComPtr<IStreamSocket> accepted) : socket_(std::move(accepted)) {
    if (!socket_)
        rt::throwHResult(E_INVALIDARG);
    // SetUpConnection expects the lock to be held by its caller.
    std::lock_guard lock(mutex_);
    SetUpConnection();
}

// An exception leaving a destructor would end the process, so whatever Close throws is swallowed.
// Close itself avoids shared_from_this, which would throw here.
InternalStreamSocket::~InternalStreamSocket() {
    try {
        if (!closed_.load())
            Close();
    } catch (...) {
    }
}

// The mode is stored before the read-ahead starts. On a socket that is not connected yet
// StartReadAhead does nothing, and FinishConnect starts it once the connect succeeds.
void InternalStreamSocket::SetNonBlocking(bool on) {
    nonBlocking_.store(on);
    if (on)
        StartReadAhead();
}

// Throws on any failure. The reader, writer and staging buffer are built in locals and assigned
// together at the end, so a failure part way leaves all three members as they were; other methods
// take a null reader_ or writer_ to mean "not set up".
void InternalStreamSocket::SetUpConnection() {
    rt::ComPtr<IStreamSocketInformation> info;
    rt::throwIfFailed(socket_->get_Information(info.put()));
    rt::ComPtr<IHostName> remote;
    rt::throwIfFailed(info->get_RemoteAddress(remote.put()));
    remoteAddress_ = canonicalOf(remote.get());
    rt::ComPtr<IInputStream> in;
    rt::ComPtr<IOutputStream> out;
    rt::throwIfFailed(socket_->get_InputStream(in.put()));
    rt::throwIfFailed(socket_->get_OutputStream(out.put()));
    rt::ComPtr<IDataReader> reader;
    rt::ComPtr<IDataWriter> writer;
    rt::throwIfFailed(net::DataReader::create(in.get(), reader.put()));
    rt::throwIfFailed(net::DataWriter::create(out.get(), writer.put()));
    // Partial lets a load complete with whatever has arrived. Otherwise a load of 102400 bytes
    // would wait for all of them while a short message sat unread.
    rt::throwIfFailed(reader->put_InputStreamOptions(InputStreamOptions::Partial));
    // The staging buffer is there before the status says Connected, so a send that sees the status finds it.
    rt::ComPtr<IBuffer> staging = storage::StreamBuffer::create(static_cast<std::uint32_t>(sendBufferSize_.load()));
    if (!staging)
        rt::throwHResult(E_OUTOFMEMORY);
    reader_ = reader;
    writer_ = writer;
    staging_ = staging;
    // Stored last, because CanSend and StartReadAhead go by the status alone and expect the
    // members above to be in place.
    status_.store(Connected);
}

// A failure to start is reported through the status and FD_CONNECT, not by an exception from the
// block below. In non-blocking mode the call returns with the connect pending; in blocking mode it
// returns once the connect has ended, and the caller reads the outcome from GetStatus.
void InternalStreamSocket::Connect(std::u16string_view address, int port) {
    rt::ComPtr<IHostName> host = net::HostName::make(address);
    status_.store(Connecting);
    try {
        if (!host)
            rt::throwHResult(E_INVALIDARG);
        rt::HString service(decimal(port));
        rt::ComPtr<IAsyncAction> action;
        rt::throwIfFailed(
            socket_->ConnectAsync(host.get(), service.get(), SocketProtectionLevel::PlainSocket, action.put()));
        {
            // The action is recorded before its handler is attached: the handler may run at once,
            // and FinishConnect ignores an action that is not connectOp_. The lock is dropped
            // before put_Completed because FinishConnect takes it too.
            std::lock_guard lock(mutex_);
            connectOp_ = action;
            connectFinished_ = false;
        }
        std::shared_ptr<InternalStreamSocket> self = shared_from_this();
        auto handler = rt::makeDelegate<IAsyncActionCompletedHandler>(
            [self](IAsyncAction *a, AsyncStatus status) { self->FinishConnect(a, status); });
        rt::throwIfFailed(handler ? action->put_Completed(handler.get()) : E_OUTOFMEMORY);
    } catch (...) {
        // A connect that cannot even start has failed: the next connect is refused as one whose connect failed.
        {
            std::lock_guard lock(mutex_);
            connectOp_ = nullptr;
            connectFinished_ = true;
        }
        status_.store(Failed);
        Notify(FD_CONNECT);
        return;
    }
    if (!nonBlocking_.load())
        WaitForConnect();
}

// Both the completion handler and WaitForConnect call this for the same action. The first to get
// the lock settles the status and raises FD_CONNECT; the other returns at the check. A waiter that
// comes second blocks on the lock until the first has stored the status, so it sees the final
// outcome.
void InternalStreamSocket::FinishConnect(IAsyncAction *action, AsyncStatus status) {
    bool startReading = false;
    {
        std::lock_guard lock(mutex_);
        if (connectFinished_ || connectOp_.get() != action)
            return;
        connectFinished_ = true;
        if (closed_.load()) {
            // Close owns the status.
        } else if (status == AsyncStatus::Error) {
            status_.store(statusFromFailure(errorOf(action)));
        } else if (status == AsyncStatus::Canceled) {
            status_.store(Disconnected);
        } else {
            // SetUpConnection can still fail after the platform reports success, for example if
            // the connection drops at once. That is treated as a failed connect and must not
            // escape into the platform's callback.
            try {
                SetUpConnection();
                startReading = nonBlocking_.load();
            } catch (const rt::PlatformException &e) {
                status_.store(statusFromFailure(e.hresult()));
            } catch (...) {
                status_.store(Disconnected);
            }
        }
    }
    // Done after the lock is released, since StartReadAhead locks mutex_ itself and a std::mutex
    // cannot be taken twice by one thread.
    if (startReading)
        StartReadAhead();
    Notify(FD_CONNECT);
}

// Returns at once when no connect was started or an earlier wait already dropped the action.
// Otherwise it polls every kConnectPollMs, without holding the lock while it sleeps, so the
// completion handler can get in.
void InternalStreamSocket::WaitForConnect() {
    for (;;) {
        rt::ComPtr<IAsyncAction> action;
        {
            std::lock_guard lock(mutex_);
            action = connectOp_;
        }
        if (!action)
            return;
        const AsyncStatus status = statusOf(action.get());
        if (status == AsyncStatus::Started) {
            socketLibSleep(kConnectPollMs);
            continue;
        }
        // Over: the handler may still be on its way, so the waiter ends the connect if it is first.
        FinishConnect(action.get(), status);
        // The action is dropped only if it is still the one waited for, so a newer connect is left
        // alone.
        std::lock_guard lock(mutex_);
        if (connectOp_ == action)
            connectOp_ = nullptr;
        return;
    }
}

// The exchange lets only the first caller through, so the teardown and FD_CLOSE happen once.
// Setting closed_ first also stops new read-aheads and makes late completions leave the status
// alone, so the Disconnected stored below is not replaced by their Failed.
void InternalStreamSocket::Close() {
    if (closed_.exchange(true))
        return;
    rt::ComPtr<IAsyncAction> action;
    {
        std::lock_guard lock(mutex_);
        action = connectOp_;
    }
    // A pending connect is cancelled, so the wait for it is short.
    if (action && statusOf(action.get()) == AsyncStatus::Started)
        cancel(action.get());
    // The connect must be over before the teardown goes on. FinishConnect sees closed_ and neither
    // sets up the connection nor starts reading.
    WaitForConnect();
    rt::ComPtr<IAsyncOperation<std::uint32_t>> read;
    {
        std::lock_guard lock(mutex_);
        read = std::move(readOp_);
    }
    if (read && statusOf(read.get()) == AsyncStatus::Started)
        cancel(read.get());
    BeginClose(); // completions still arriving raise nothing now
    status_.store(Disconnected);
    Notify(FD_CLOSE);
    Silence();
}

void InternalStreamSocket::Bind(std::u16string_view, int) {
    // A stream descriptor that is bound becomes a listener first; this is never reached.
    assert(false && "InternalStreamSocket::Bind");
}

// Safe to call at every opportunity: it does nothing unless the socket is open, connected and
// without a load in progress. The exchange stands last in the test so that a refusal for another
// reason leaves reading_ clear; a mark set here is cleared by OnReadAheadCompleted or by the catch
// below.
void InternalStreamSocket::StartReadAhead() {
    if (closed_.load() || status_.load() != Connected || reading_.exchange(true))
        return;
    try {
        rt::ComPtr<IAsyncOperation<std::uint32_t>> op;
        {
            std::lock_guard lock(mutex_);
            if (!reader_)
                rt::throwHResult(E_ILLEGAL_METHOD_CALL);
            rt::throwIfFailed(reader_->put_InputStreamOptions(InputStreamOptions::Partial));
            rt::throwIfFailed(reader_->LoadAsync(kReadAheadSize, op.put()));
            readOp_ = op;
        }
        std::shared_ptr<InternalStreamSocket> self = shared_from_this();
        auto handler = rt::makeDelegate<CountHandler>(
            [self](IAsyncOperation<std::uint32_t> *o, AsyncStatus status) { self->OnReadAheadCompleted(o, status); });
        rt::throwIfFailed(handler ? op->put_Completed(handler.get()) : E_OUTOFMEMORY);
    } catch (...) {
        reading_.store(false);
    }
}

// Ends the load begun by StartReadAhead. The bytes stay in the reader for Recv to collect. A next
// load is not started here but by the reader of the data, which keeps a slow consumer from piling
// up input.
void InternalStreamSocket::OnReadAheadCompleted(IAsyncOperation<std::uint32_t> *op, AsyncStatus status) {
    {
        std::lock_guard lock(mutex_);
        // Close may already have taken readOp_, so only this operation's own entry is cleared.
        if (readOp_.get() == op)
            readOp_ = nullptr;
    }
    std::uint32_t loaded = 0;
    if (status == AsyncStatus::Completed)
        op->GetResults(&loaded);
    if (status != AsyncStatus::Completed || loaded == 0) {
        // The peer closed (0 bytes), reset, or the load failed: the stream is done.
        if (status == AsyncStatus::Error &&
            net::SocketError::GetStatus(errorOf(op)) == SocketErrorStatus::ConnectionResetByPeer)
            reset_.store(true);
        if (!closed_.load())
            status_.store(Failed);
    }
    // The status first, then the event, so that whoever it wakes sees the outcome.
    reading_.store(false);
    // Raised on failure and end of stream as well, so that someone waiting for data wakes and
    // finds the status Failed.
    Notify(FD_READ);
}

// Adds what is still in the reader to what Recv has already moved into staged_: 3000 unread and
// 1000 staged give 4000. The status is not consulted, so bytes that arrived before the stream
// ended can still be read. A blocking socket reports 0, as it keeps no read-ahead.
int InternalStreamSocket::BytesAvailable() {
    if (!nonBlocking_.load())
        return 0;
    StartReadAhead();
    try {
        std::lock_guard lock(mutex_);
        if (!reader_)
            return 0; // not set up: connecting, or the connect failed
        std::uint32_t unconsumed = 0;
        rt::throwIfFailed(reader_->get_UnconsumedBufferLength(&unconsumed));
        return clampToInt(std::uint64_t(unconsumed) + staged_.Remaining());
    } catch (...) {
        return 0;
    }
}

// In non-blocking mode 0 can mean that nothing has arrived, that the stream has ended or that
// reading failed; the status and WasReset tell these apart.
int InternalStreamSocket::Recv(char *buffer, int length) {
    if (!nonBlocking_.load())
        return BlockingRecv(buffer, length);
    try {
        if (BytesAvailable() == 0) {
            StartReadAhead();
            return 0;
        }
        int count = 0;
        bool renew = false;
        {
            std::lock_guard lock(mutex_);
            // All unread bytes move from the reader into staged_ at once, and the reader is not
            // touched again until staged_ is used up. Later loads therefore queue behind the
            // staged bytes and the order of the stream is kept.
            if (!staged_.HasBuffer()) {
                std::uint32_t unconsumed = 0;
                rt::throwIfFailed(reader_->get_UnconsumedBufferLength(&unconsumed));
                rt::ComPtr<IBuffer> taken;
                rt::throwIfFailed(reader_->ReadBuffer(unconsumed, taken.put()));
                staged_.Attach(taken.get());
            }
            if (length > 0)
                count = static_cast<int>(staged_.Read(buffer, static_cast<std::uint32_t>(length)));
            if (staged_.Remaining() == 0) {
                staged_.Reset();
                renew = true;
            } else {
                std::uint32_t unconsumed = 0;
                reader_->get_UnconsumedBufferLength(&unconsumed);
                // With 5000 bytes loaded and a Recv of 1000, staged_ keeps 4000 and the reader
                // holds 0. That is below 0x5000 (20480), so the next load already runs while the
                // caller works through the rest.
                renew = unconsumed < kReadAheadRenewBelow;
            }
        }
        if (renew)
            StartReadAhead();
        return count;
    } catch (...) {
        status_.store(Failed);
        return 0;
    }
}

// Returns as soon as it has some bytes: with 30 staged and a length of 100 it gives 30 without
// waiting. Only when nothing is at hand does it load and wait, up to the receive time-out. 0 means
// the peer closed (or length was not positive); a time-out or failure throws
// SocketReceiveException.
int InternalStreamSocket::BlockingRecv(char *buffer, int length) {
    rt::ComPtr<IDataReader> reader;
    {
        std::lock_guard lock(mutex_);
        reader = reader_;
        if (!reader)
            throw SocketReceiveException(0); // not set up: connecting, or the connect failed
        // What is here already comes first: staged bytes, then bytes a load left in the reader after its
        // time-out had passed.
        if (staged_.HasBuffer() && staged_.Remaining() > 0) {
            int n = length > 0 ? static_cast<int>(staged_.Read(buffer, static_cast<std::uint32_t>(length))) : 0;
            if (staged_.Remaining() == 0)
                staged_.Reset();
            return n;
        }
        std::uint32_t unconsumed = 0;
        reader->get_UnconsumedBufferLength(&unconsumed);
        if (unconsumed > 0 && length > 0) {
            const std::uint32_t n = std::min(unconsumed, static_cast<std::uint32_t>(length));
            rt::ComPtr<IBuffer> taken;
            if (FAILED(reader->ReadBuffer(n, taken.put())))
                throw SocketReceiveException(1);
            CopyFromBuffer(buffer, storage::bufferLength(taken.get()), taken.get(), 0);
            return static_cast<int>(n);
        }
    }
    if (length <= 0)
        return 0;
    rt::CancellationTokenSource source;
    rt::ComPtr<IAsyncOperation<std::uint32_t>> load;
    if (FAILED(reader->LoadAsync(static_cast<std::uint32_t>(length), load.put())))
        throw SocketReceiveException(1);
    rt::Task<std::uint32_t> task = rt::createTask(load, source.token());
    std::shared_ptr<InternalStreamSocket> self = shared_from_this();
    rt::CancellationToken token = source.token();
    // Gives the count received, or -1 when the load timed out or failed.
    rt::Task<int> received = task.then([self, token, buffer, length](rt::Task<std::uint32_t> t) -> int {
        self->Notify(FD_READ);
        if (token.isCanceled())
            return -1;
        try {
            t.get();
        } catch (...) {
            return -1;
        }
        std::lock_guard lock(self->mutex_);
        std::uint32_t unconsumed = 0;
        self->reader_->get_UnconsumedBufferLength(&unconsumed);
        // The count comes from the reader, not from the load's result. If 500 bytes are there and
        // length is 200, 200 are copied and the other 300 wait for the next call.
        const std::uint32_t n = std::min(unconsumed, static_cast<std::uint32_t>(length));
        if (n == 0)
            return 0;
        rt::ComPtr<IBuffer> taken;
        if (FAILED(self->reader_->ReadBuffer(n, taken.put())))
            return -1;
        CopyFromBuffer(buffer, storage::bufferLength(taken.get()), taken.get(), 0);
        return static_cast<int>(storage::bufferLength(taken.get()));
    });
    taskCancelAfterTimeout(task, source, receiveTimeout_.load());
    int result = -1;
    try {
        // Waits for the continuation rather than the load, so the bytes are already copied when
        // this returns.
        result = received.get();
    } catch (...) {
    }
    if (result < 0)
        throw SocketReceiveException(1);
    return result;
}

// Non-blocking: hands the bytes to a store and returns how many were taken, or -1 if none were.
// Blocking: waits in BlockingSend, which throws on a time-out. Either way the count can be less
// than length, and the caller must send the rest again.
int InternalStreamSocket::Send(const char *bytes, int length) {
    if (length < 1)
        return -1;
    const bool nonBlocking = nonBlocking_.load();
    std::uint32_t n = 0;
    rt::ComPtr<IAsyncOperation<std::uint32_t>> store;
    try {
        std::lock_guard lock(mutex_);
        if (!writer_ || !staging_)
            return -1; // not set up: connecting, or the connect failed
        // The limit is tested before the new bytes are added, so one send may overshoot it. With a
        // limit of 524288 and exactly 524288 unstored, another send is still accepted.
        if (nonBlocking && unstored_.load() > sendBufferSize_.load())
            return -1; // what was sent before has not gone yet
        // The staging buffer's capacity was fixed when the connection was set up, so a later
        // SetSendBufferSize moves the limit above but not this one. With a capacity of 524288, a
        // send of 600000 takes 524288.
        n = std::min(static_cast<std::uint32_t>(length), storage::bufferCapacity(staging_.get()));
        CopyToBuffer(bytes, n, staging_.get(), 0);
        rt::throwIfFailed(staging_->put_Length(n));
        rt::throwIfFailed(writer_->WriteBuffer(staging_.get()));
        if (nonBlocking) {
            rt::throwIfFailed(writer_->StoreAsync(store.put()));
            // Counted before the handler is attached, so the handler's subtraction cannot come
            // first.
            unstored_.fetch_add(n);
        }
    } catch (...) {
        status_.store(Failed);
        return -1;
    }
    // Called outside the lock, which BlockingSend takes again.
    if (!nonBlocking)
        return BlockingSend(n);
    std::shared_ptr<InternalStreamSocket> self = shared_from_this();
    auto handler = rt::makeDelegate<CountHandler>([self, n](IAsyncOperation<std::uint32_t> *op, AsyncStatus status) {
        // The count drops and any failure is noted before the event, so a sender woken by FD_WRITE
        // finds CanSend up to date.
        self->unstored_.fetch_sub(n);
        if (status != AsyncStatus::Completed)
            self->NoteStoreFailure(errorOf(op));
        self->Notify(FD_WRITE);
    });
    if (!handler || FAILED(store->put_Completed(handler.get()))) {
        // No handler will run for this store, so its bytes are taken off here; otherwise they
        // would count against the limit for good.
        unstored_.fetch_sub(n);
        status_.store(Failed);
    }
    return static_cast<int>(n);
}

// Stores what Send has just written to the writer and waits up to the send time-out. The lock is
// held only to copy the writer, so receives can go on during the wait.
int InternalStreamSocket::BlockingSend(std::uint32_t length) {
    rt::ComPtr<IDataWriter> writer;
    {
        std::lock_guard lock(mutex_);
        writer = writer_;
    }
    rt::CancellationTokenSource source;
    rt::ComPtr<IAsyncOperation<std::uint32_t>> store;
    if (!writer || FAILED(writer->StoreAsync(store.put())))
        throw SocketSendException(1);
    rt::Task<std::uint32_t> task = rt::createTask(store, source.token());
    std::shared_ptr<InternalStreamSocket> self = shared_from_this();
    rt::CancellationToken token = source.token();
    // Gives the count stored, or -1 when the store timed out or failed.
    rt::Task<std::int64_t> stored = task.then([self, token](rt::Task<std::uint32_t> t) -> std::int64_t {
        self->Notify(FD_WRITE);
        if (token.isCanceled())
            return -1;
        try {
            return t.get();
        } catch (...) {
            return -1;
        }
    });
    taskCancelAfterTimeout(task, source, sendTimeout_.load());
    std::int64_t result = -1;
    try {
        result = stored.get();
    } catch (...) {
    }
    if (result < 0)
        throw SocketSendException(1);
    (void)length;
    // The caller gets the count the store reported.
    return static_cast<int>(result);
}

// The reset mark is set before the status, so whoever sees Failed because of a reset also sees
// WasReset.
void InternalStreamSocket::NoteStoreFailure(HRESULT error) {
    if (net::SocketError::GetStatus(error) == SocketErrorStatus::ConnectionResetByPeer)
        reset_.store(true);
    if (!closed_.load())
        status_.store(Failed);
}

// Uses the same limit as the non-blocking Send, so the two agree on when a send is held back.
bool InternalStreamSocket::CanSend() {
    return status_.load() == Connected && unstored_.load() <= sendBufferSize_.load();
}

rt::ComPtr<IStreamSocketInformation> InternalStreamSocket::Information() {
    rt::ComPtr<IStreamSocketInformation> info;
    rt::throwIfFailed(socket_->get_Information(info.put()));
    return info;
}

// Waits for a pending connect first, since the peer's port is known only once it has ended. The
// platform's text is then parsed into a number.
int InternalStreamSocket::GetRemotePort() {
    WaitForConnect();
    rt::HString port;
    rt::throwIfFailed(Information()->get_RemotePort(port.put()));
    return parsePortText(port.view());
}

// Answers from the copy that SetUpConnection stored, so the address can still be read after the
// connection has ended. It is empty if no connection was ever set up.
std::u16string InternalStreamSocket::GetRemoteAddress() {
    WaitForConnect();
    std::lock_guard lock(mutex_);
    return remoteAddress_;
}

// Unlike the remote getters, the local ones do not wait for a pending connect; they report what
// the platform knows at the moment, and throw if it refuses.
int InternalStreamSocket::GetLocalPort() {
    rt::HString port;
    rt::throwIfFailed(Information()->get_LocalPort(port.put()));
    return parsePortText(port.view());
}

std::u16string InternalStreamSocket::GetLocalAddress() {
    rt::ComPtr<IHostName> local;
    rt::throwIfFailed(Information()->get_LocalAddress(local.put()));
    return canonicalOf(local.get());
}

} // namespace winrtsock
