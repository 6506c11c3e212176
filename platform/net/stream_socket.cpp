// Stream sockets: the connection's state lives in a core shared by the socket, its streams and its information;
// reactor callbacks, timers and workers reach it through weak references, so the socket's last release closes
// the descriptor at once.
#include "platform/net/stream_socket.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/net/endpoint_information.h"
#include "platform/net/net_internal.h"
#include "platform/net/reactor.h"
#include "platform/net/socket_object_impl.h"
#include "platform/rt/task_pool.h"

namespace net {
namespace detail {

namespace {

// Runs a TCP connection over non-blocking descriptors, from host name to byte streams. connect
// looks the name up and tries the addresses one by one until a handshake succeeds; read and write
// try the system call on the caller's thread first and wait for the reactor only when it would
// block. Waiting operations sit in StreamCore under one mutex, and late callbacks check that state
// before they act. Both streams hold the socket as well as the core, so either keeps the
// connection open. Closing fails whatever still waits with kAborted.
constexpr HRESULT kAborted = HRESULT_FROM_WIN32(kErrorOperationAborted);

using CountOperation = rt::AsyncOperation<std::uint32_t>;
using BufferReadOperation = rt::AsyncOperationWithProgress<IBuffer *, std::uint32_t>;

} // namespace

// Goes from Idle to Connecting to Connected to Closed. A failed connect returns to Idle and may be
// tried again, a cancelled one ends in Closed, and adopt goes from Idle directly to Connected. It
// must be owned by a shared_ptr, because callbacks are built from weak_from_this.
class StreamCore : public std::enable_shared_from_this<StreamCore> {
public:
    // Weak references no longer lock by now, so no callback can enter while this runs.
    ~StreamCore() { close(); }

    HRESULT connect(IHostName *host, std::u16string_view service, IAsyncAction **out);
    void adopt(int fd);
    HRESULT read(IBuffer *buffer, std::uint32_t count, IBufferReadOperation **out);
    HRESULT write(IBuffer *buffer, IAsyncOperation<std::uint32_t> **out);
    void close();

    // Copies both under the lock, so a connection completing on another thread cannot be seen half
    // written.
    void endpoints(Endpoint *local, Endpoint *remote) const {
        std::lock_guard lock(mutex_);
        *local = local_;
        *remote = remote_;
    }

private:
    enum class State { Idle, Connecting, Connected, Closed };

    struct Write {
        rt::ComPtr<CountOperation> op;
        // A copy of the caller's bytes, so the caller's buffer is not needed while the write
        // waits.
        std::vector<std::uint8_t> bytes;
        // How many of the bytes send has accepted so far; always less than the size while the
        // write is queued.
        std::size_t sent = 0;
    };

    // ---- connecting (all under mutex_ unless said otherwise)
    void resolved(rt::AsyncAction *op, HRESULT hr, std::vector<Endpoint> found); // takes mutex_
    void attemptNext();
    // True when the connection is made or under way; false with lastConnectError_ set, so the
    // caller moves on.
    bool attempt(const Endpoint &endpoint, const HostFault &fault);
    void onConnectWritable(std::uint64_t attempt); // takes mutex_
    void delayedAttempt(rt::AsyncAction *op);      // takes mutex_
    void timedOut(rt::AsyncAction *op);            // takes mutex_
    void abortConnect();                           // takes mutex_
    void connected();
    void endConnectFailed(HRESULT hr);
    void stopTimers();
    void closeDescriptor();

    // ---- reading
    // Bytes read (> 0), 0 at the end of the stream, -1 when nothing has arrived, -2 on a failure (in readError_).
    long receive(std::uint8_t *bytes, std::uint32_t count);
    void onReadable();                        // takes mutex_
    void cancelRead(BufferReadOperation *op); // takes mutex_

    // ---- writing
    void pump();
    void onWritable();                    // takes mutex_
    void cancelWrite(CountOperation *op); // takes mutex_

    mutable std::mutex mutex_;
    State state_ = State::Idle; // guarded by mutex_, as is everything below
    int fd_ = -1;
    std::shared_ptr<Watch> watch_;
    Endpoint local_, remote_;

    rt::ComPtr<rt::AsyncAction> connectOp_;
    std::string connectName_;
    std::vector<Endpoint> candidates_;
    // Already points past the candidate being tried, so a failure simply continues with
    // attemptNext.
    std::size_t nextCandidate_ = 0;
    // Overwritten by each failed candidate; the last one is what the caller gets when none is
    // left.
    HRESULT lastConnectError_ = S_OK;
    // Tells the current handshake from earlier ones, whose writable callbacks may still arrive.
    std::uint64_t attemptNumber_ = 0;
    std::uint64_t timeoutTimer_ = 0;
    std::uint64_t delayTimer_ = 0;
    // The address after redirection, kept with its fault until delayedAttempt runs.
    Endpoint delayedEndpoint_;
    HostFault delayedFault_;
    // The byte limit of the attempt under way; it becomes resetAfter_ once connected. Negative
    // means no limit.
    std::int64_t pendingResetAfter_ = -1;

    rt::ComPtr<BufferReadOperation> readOp_;
    rt::ComPtr<IBuffer> readBuffer_;
    std::uint32_t readCount_ = 0;
    std::vector<std::uint8_t> stash_; // bytes taken for a read that was cancelled as they came
    // Set when recv returns 0; later reads then complete with length 0 and make no system call.
    bool eof_ = false;
    // Stays set: once reading has failed, later reads get the same error after any stashed bytes.
    HRESULT readError_ = S_OK;
    std::int64_t resetAfter_ = -1;
    // Bytes taken from the descriptor, counted against resetAfter_.
    std::uint64_t received_ = 0;

    // In sending order; only the front one can be partly sent.
    std::deque<Write> writes_;
    // Stays set after a failed send, and every later write on the connection fails with it.
    HRESULT writeError_ = S_OK;
};

// The timeout starts before the lookup, so one limit covers the lookup, injected delays and all
// attempts together. Failures found before the operation is stored are returned directly; later
// ones are reported through the operation.
HRESULT StreamCore::connect(IHostName *host, std::u16string_view service, IAsyncAction **out) {
    std::uint16_t port = 0;
    if (!host || !parseService(service, &port))
        return E_INVALIDARG;
    HostNameType type = HostNameType::DomainName;
    rt::HString canonical;
    if (FAILED(host->get_Type(&type)) || FAILED(host->get_CanonicalName(canonical.put())))
        return E_INVALIDARG;
    const std::string name = toUtf8(canonical.view());
    auto op = rt::ComPtr<rt::AsyncAction>::attach(new (std::nothrow) rt::AsyncAction());
    if (!op)
        return E_OUTOFMEMORY;
    std::weak_ptr<StreamCore> weak = weak_from_this();
    // Used as an identity only: the timer callback compares it with connectOp_ and does not
    // dereference it.
    rt::AsyncAction *raw = op.get();
    {
        std::lock_guard lock(mutex_);
        if (state_ == State::Closed)
            return RO_E_CLOSED;
        if (state_ != State::Idle)
            return E_ILLEGAL_METHOD_CALL;
        state_ = State::Connecting;
        connectOp_ = op;
        connectName_ = name;
        candidates_.clear();
        nextCandidate_ = 0;
        lastConnectError_ = hresultFromWinsock(kWsaHostNotFound);
        timeoutTimer_ = rt::taskPoolRunAfterCancellable(connectTimeout(), [weak, raw] {
            if (auto core = weak.lock())
                core->timedOut(raw);
        });
    }
    // abortConnect takes mutex_, so the hook is installed with the lock released.
    op->setCancelHook([weak] {
        if (auto core = weak.lock())
            core->abortConnect();
    });
    Endpoint numeric;
    // Names that need no waiting are handled on this thread, so the operation may already have
    // completed or failed when connect returns.
    if ((type == HostNameType::Ipv4 || type == HostNameType::Ipv6) && endpointFromNumeric(name, port, &numeric)) {
        resolved(raw, S_OK, {numeric});
    } else if (resolvesAtOnce(name)) {
        std::vector<Endpoint> found;
        HRESULT hr = resolveName(name, port, &found);
        resolved(raw, hr, std::move(found));
    } else {
        // The worker holds the operation strongly, which keeps its address valid for the
        // comparison in resolved, but the core only weakly, so a slow lookup does not hold the
        // connection's state alive.
        runOnWorker([weak, op, name, port] {
            std::vector<Endpoint> found;
            HRESULT hr = resolveName(name, port, &found);
            if (auto core = weak.lock())
                core->resolved(op.get(), hr, std::move(found));
        });
    }
    *out = op.detach();
    return S_OK;
}

void StreamCore::resolved(rt::AsyncAction *op, HRESULT hr, std::vector<Endpoint> found) {
    std::lock_guard lock(mutex_);
    // The connect may have timed out, been cancelled or been closed during the lookup; its result
    // is then dropped.
    if (connectOp_.get() != op || state_ != State::Connecting)
        return;
    if (FAILED(hr)) {
        endConnectFailed(hr);
        return;
    }
    candidates_ = std::move(found);
    nextCandidate_ = 0;
    lastConnectError_ = hresultFromWinsock(kWsaHostNotFound);
    attemptNext();
}

// Returns as soon as a candidate is under way, delayed or connected. If the first is refused and
// the second unreachable, the operation fails as unreachable.
void StreamCore::attemptNext() {
    while (nextCandidate_ < candidates_.size()) {
        Endpoint endpoint = candidates_[nextCandidate_++];
        // Works on a copy, and before the guard and the faults are asked, so both judge the
        // address that will really be contacted.
        applyRedirect(connectName_, &endpoint);
        if (!guardAllows(endpoint)) {
            lastConnectError_ = hresultFromWinsock(kWsaEconnrefused);
            continue;
        }
        HostFault fault = faultFor(endpoint);
        if (fault.refuse) {
            lastConnectError_ = hresultFromWinsock(kWsaEconnrefused);
            continue;
        }
        if (fault.connectDelay.count() > 0) {
            delayedEndpoint_ = endpoint;
            delayedFault_ = fault;
            delayedFault_.connectDelay = std::chrono::milliseconds(0);
            std::weak_ptr<StreamCore> weak = weak_from_this();
            rt::AsyncAction *op = connectOp_.get();
            // The state stays Connecting while the delay runs, and the overall timeout goes on
            // counting. delayedAttempt takes up this same candidate.
            delayTimer_ = rt::taskPoolRunAfterCancellable(fault.connectDelay, [weak, op] {
                if (auto core = weak.lock())
                    core->delayedAttempt(op);
            });
            return;
        }
        if (attempt(endpoint, fault))
            return;
    }
    endConnectFailed(lastConnectError_);
}

bool StreamCore::attempt(const Endpoint &endpoint, const HostFault &fault) {
    int fd = ::socket(endpoint.family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        lastConnectError_ = hresultFromErrno(errno);
        return false;
    }
    // Counted once a socket exists, so candidates stopped by the guard or a refusing fault do not
    // count, while a connect that fails at once does.
    countConnectAttempt();
    pendingResetAfter_ = fault.resetAfterBytes;
    int rc = ::connect(fd, reinterpret_cast<const sockaddr *>(&endpoint.storage), endpoint.length);
    // EINPROGRESS is the normal answer of a non-blocking connect: the handshake goes on and its
    // end makes the descriptor writable.
    if (rc != 0 && errno != EINPROGRESS) {
        // errno is read before close, which could overwrite it.
        lastConnectError_ = hresultFromErrno(errno);
        ::close(fd);
        return false;
    }
    // Stored before the watch is made, so that closeDescriptor can release it from here on.
    fd_ = fd;
    watch_ = watchDescriptor(fd);
    if (!watch_) {
        lastConnectError_ = E_OUTOFMEMORY;
        closeDescriptor();
        return false;
    }
    if (rc == 0) {
        connected();
        return true;
    }
    const std::uint64_t number = ++attemptNumber_;
    std::weak_ptr<StreamCore> weak = weak_from_this();
    // The descriptor becomes writable when the handshake ends, whether it worked or not; the
    // callback finds out which.
    watch_->whenWritable([weak, number] {
        if (auto core = weak.lock())
            core->onConnectWritable(number);
    });
    return true;
}

void StreamCore::onConnectWritable(std::uint64_t attempt) {
    std::lock_guard lock(mutex_);
    // Turns away a callback that comes after a timeout, a cancel or a close, or that belongs to an
    // earlier attempt.
    if (state_ != State::Connecting || attempt != attemptNumber_ || fd_ < 0)
        return;
    int error = 0;
    socklen_t length = sizeof error;
    // SO_ERROR holds the outcome of the handshake, with 0 for success, and reading it clears it.
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    if (error == 0 || error == ECONNRESET || error == EPIPE) {
        // A reset that came after the handshake (the peer sent and reset at once) ends a connection that was
        // made: reads report it.
        connected();
        // The operation is already complete, but mutex_ is still held, so no read can run before
        // the error is recorded.
        if (error != 0)
            readError_ = hresultFromErrno(error);
        return;
    }
    // Released before the next attempt, which overwrites fd_ and watch_.
    closeDescriptor();
    lastConnectError_ = hresultFromErrno(error);
    attemptNext();
}

void StreamCore::delayedAttempt(rt::AsyncAction *op) {
    std::lock_guard lock(mutex_);
    if (connectOp_.get() != op || state_ != State::Connecting)
        return;
    // This timer has fired, so its number is cleared and stopTimers will not try to cancel it.
    delayTimer_ = 0;
    if (!attempt(delayedEndpoint_, delayedFault_))
        attemptNext();
}

// Gives up the handshake under way and any candidates not yet tried. The core is Idle afterwards,
// so a new connect is allowed.
void StreamCore::timedOut(rt::AsyncAction *op) {
    std::lock_guard lock(mutex_);
    if (connectOp_.get() != op || state_ != State::Connecting)
        return;
    timeoutTimer_ = 0;
    endConnectFailed(hresultFromWinsock(kWsaEtimedout));
}

// The operation is let go here without being failed. A later connect gets RO_E_CLOSED, unlike
// after a timeout.
void StreamCore::abortConnect() {
    std::lock_guard lock(mutex_);
    if (state_ != State::Connecting)
        return;
    stopTimers();
    closeDescriptor();
    connectOp_ = nullptr;
    state_ = State::Closed;
}

void StreamCore::connected() {
    // Recorded before the operation completes, so a completion handler that asks for the endpoints
    // finds them.
    local_ = localEndpoint(fd_);
    remote_ = peerEndpoint(fd_);
    resetAfter_ = pendingResetAfter_;
    received_ = 0;
    state_ = State::Connected;
    stopTimers();
    // Emptying connectOp_ also makes late timer callbacks fail their identity check.
    rt::ComPtr<rt::AsyncAction> op = std::move(connectOp_);
    if (op)
        op->complete();
}

void StreamCore::endConnectFailed(HRESULT hr) {
    stopTimers();
    closeDescriptor();
    // Idle is set before the operation fails, so its handler can call connect again.
    state_ = State::Idle;
    rt::ComPtr<rt::AsyncAction> op = std::move(connectOp_);
    if (op)
        op->fail(hr);
}

// A timer callback that has already begun may be waiting for mutex_; the checks of connectOp_ and
// state_ turn it away when it gets the lock.
void StreamCore::stopTimers() {
    rt::taskPoolCancel(timeoutTimer_);
    rt::taskPoolCancel(delayTimer_);
    timeoutTimer_ = delayTimer_ = 0;
}

void StreamCore::closeDescriptor() {
    if (watch_) {
        // Must precede the close: afterwards the kernel may give the number to another socket, and
        // removing the watch would then hit that one.
        watch_->stop();
        watch_.reset();
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// Takes ownership of a descriptor that is already connected. No fault is looked up, so resetAfter_
// stays at -1 and reads have no byte limit.
void StreamCore::adopt(int fd) {
    std::lock_guard lock(mutex_);
    fd_ = fd;
    watch_ = watchDescriptor(fd);
    local_ = localEndpoint(fd);
    remote_ = peerEndpoint(fd);
    state_ = watch_ ? State::Connected : State::Closed;
    if (!watch_) {
        ::close(fd);
        fd_ = -1;
    }
}

// Runs under mutex_ and needs a count above 0, because recv answers 0 to an empty request and that
// would be taken for the end of the stream.
long StreamCore::receive(std::uint8_t *bytes, std::uint32_t count) {
    if (resetAfter_ >= 0) {
        const std::uint64_t limit = static_cast<std::uint64_t>(resetAfter_);
        // With a limit of 100 and 80 bytes received, 20 are left: a request for 64 is cut to 20,
        // and once those have come the next call injects the reset. The comparison keeps the
        // unsigned subtraction from wrapping.
        const std::uint64_t left = limit > received_ ? limit - received_ : 0;
        if (left == 0) {
            // The injected reset: the peer learns of it when the descriptor closes.
            linger abort{1, 0};
            ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            ::shutdown(fd_, SHUT_RDWR);
            readError_ = hresultFromWinsock(kWsaEconnreset);
            return -2;
        }
        count = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, left));
    }
    for (;;) {
        // MSG_DONTWAIT keeps the call from blocking even if an adopted descriptor was not set to
        // non-blocking mode.
        ssize_t n = ::recv(fd_, bytes, count, MSG_DONTWAIT);
        if (n > 0) {
            received_ += static_cast<std::uint64_t>(n);
            return static_cast<long>(n);
        }
        if (n == 0) {
            eof_ = true;
            return 0;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return -1;
        readError_ = hresultFromErrno(errno);
        return -2;
    }
}

// Sources are tried in a fixed order: stashed bytes, a recorded error, the end of the stream, then
// the descriptor. The first three come before the check for Closed, so they are still reported
// after a close.
HRESULT StreamCore::read(IBuffer *buffer, std::uint32_t count, IBufferReadOperation **out) {
    std::uint8_t *bytes = storage::bufferBytes(buffer);
    if (!buffer || !bytes || count == 0 || count > storage::bufferCapacity(buffer))
        return E_INVALIDARG;
    auto op = rt::ComPtr<BufferReadOperation>::attach(new (std::nothrow) BufferReadOperation());
    if (!op)
        return E_OUTOFMEMORY;
    std::unique_lock lock(mutex_);
    // One read at a time: readOp_, readBuffer_ and readCount_ have room for a single waiting read.
    if (readOp_)
        return E_ILLEGAL_METHOD_CALL;
    // Stashed bytes are older than anything still in the descriptor, so they go out first. With 10
    // stashed and a count of 4, this read gets 4 and 6 remain.
    if (!stash_.empty()) {
        const std::uint32_t n = std::min<std::uint32_t>(count, static_cast<std::uint32_t>(stash_.size()));
        std::memcpy(bytes, stash_.data(), n);
        stash_.erase(stash_.begin(), stash_.begin() + n);
        buffer->put_Length(n);
        op->complete(buffer);
    } else if (FAILED(readError_)) {
        op->fail(readError_);
    } else if (eof_) {
        buffer->put_Length(0);
        op->complete(buffer);
    } else if (state_ == State::Closed) {
        return RO_E_CLOSED;
    } else if (state_ != State::Connected) {
        return E_ILLEGAL_METHOD_CALL;
    } else {
        // Bytes that are already there complete the operation before read returns, with no trip
        // through the reactor.
        long n = receive(bytes, count);
        if (n >= 0) {
            buffer->put_Length(static_cast<std::uint32_t>(n));
            op->complete(buffer);
        } else if (n == -2) {
            op->fail(readError_);
        } else {
            readOp_ = op;
            // Holds the buffer for as long as the read waits, since onReadable writes into it.
            readBuffer_ = buffer;
            readCount_ = count;
            std::weak_ptr<StreamCore> weak = weak_from_this();
            BufferReadOperation *raw = op.get();
            // Bytes that arrive between the recv above and this line are not missed, because
            // arming the watch checks readiness again.
            watch_->whenReadable([weak] {
                if (auto core = weak.lock())
                    core->onReadable();
            });
            // Released because cancelRead takes mutex_. The read may complete before the hook is
            // set; cancelRead then finds another readOp_ and does nothing.
            lock.unlock();
            op->setCancelHook([weak, raw] {
                if (auto core = weak.lock())
                    core->cancelRead(raw);
            });
        }
    }
    *out = op.detach();
    return S_OK;
}

void StreamCore::onReadable() {
    std::lock_guard lock(mutex_);
    // A cancelled or closed read leaves its callback armed, so the callback can find nothing to
    // do.
    if (!readOp_ || fd_ < 0)
        return;
    long n = receive(storage::bufferBytes(readBuffer_.get()), readCount_);
    // Nothing had arrived after all. The watch fires once per registration, so it has to be armed
    // again or the read would wait for ever.
    if (n == -1) {
        std::weak_ptr<StreamCore> weak = weak_from_this();
        watch_->whenReadable([weak] {
            if (auto core = weak.lock())
                core->onReadable();
        });
        return;
    }
    // Emptied before completion, so that the next read is not refused as a second one.
    rt::ComPtr<BufferReadOperation> op = std::move(readOp_);
    rt::ComPtr<IBuffer> buffer = std::move(readBuffer_);
    if (n == -2) {
        op->fail(readError_);
        return;
    }
    buffer->put_Length(static_cast<std::uint32_t>(n));
    if (!op->complete(buffer.get()) && n > 0) {
        // Cancelled as the bytes came: the next read has them.
        const std::uint8_t *bytes = storage::bufferBytes(buffer.get());
        stash_.insert(stash_.end(), bytes, bytes + n);
    }
}

// Touches no bytes: what has not been received stays in the descriptor for the next read. An
// operation that has finished, or that a newer read has replaced, is left alone.
void StreamCore::cancelRead(BufferReadOperation *op) {
    std::lock_guard lock(mutex_);
    if (readOp_.get() != op)
        return;
    readOp_ = nullptr;
    readBuffer_ = nullptr;
}

// Accepts any number of writes at once and sends them in the order they were queued. An empty
// write completes with 0 and is not queued.
HRESULT StreamCore::write(IBuffer *buffer, IAsyncOperation<std::uint32_t> **out) {
    if (!buffer)
        return E_INVALIDARG;
    const std::uint32_t n = storage::bufferLength(buffer);
    const std::uint8_t *bytes = storage::bufferBytes(buffer);
    if (n > 0 && !bytes)
        return E_INVALIDARG;
    auto op = rt::ComPtr<CountOperation>::attach(new (std::nothrow) CountOperation());
    if (!op)
        return E_OUTOFMEMORY;
    std::weak_ptr<StreamCore> weak = weak_from_this();
    CountOperation *raw = op.get();
    {
        std::lock_guard lock(mutex_);
        if (state_ == State::Closed)
            return RO_E_CLOSED;
        if (state_ != State::Connected)
            return E_ILLEGAL_METHOD_CALL;
        if (FAILED(writeError_)) {
            op->fail(writeError_);
        } else if (n == 0) {
            op->complete(0);
        } else {
            writes_.push_back(Write{op, std::vector<std::uint8_t>(bytes, bytes + n), 0});
            // A longer queue means an earlier write is waiting for the descriptor to become
            // writable, and the pump it triggers will reach this one. Sending here only for a lone
            // write keeps the order.
            if (writes_.size() == 1)
                pump();
        }
    }
    // Set after the lock's block, since cancelWrite takes mutex_. For a write already sent it
    // finds no entry and does nothing.
    op->setCancelHook([weak, raw] {
        if (auto core = weak.lock())
            core->cancelWrite(raw);
    });
    *out = op.detach();
    return S_OK;
}

// Runs under mutex_ and sends until the queue is empty, the descriptor is full or an error comes.
// If send takes 2000 of 3000 bytes, sent becomes 2000 and the next round offers the remaining
// 1000.
void StreamCore::pump() {
    while (!writes_.empty() && fd_ >= 0) {
        Write &w = writes_.front();
        // Without MSG_NOSIGNAL, sending to a peer that has gone would raise SIGPIPE, which by
        // default ends the process.
        ssize_t n = ::send(fd_, w.bytes.data() + w.sent, w.bytes.size() - w.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            w.sent += static_cast<std::size_t>(n);
            if (w.sent == w.bytes.size()) {
                // The operation and the size are taken out first, because pop_front destroys the
                // entry that w refers to.
                rt::ComPtr<CountOperation> op = std::move(w.op);
                const auto size = static_cast<std::uint32_t>(w.bytes.size());
                writes_.pop_front();
                op->complete(size);
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            std::weak_ptr<StreamCore> weak = weak_from_this();
            // The rest of the queue waits here; onWritable calls pump again, which resumes at
            // w.sent.
            watch_->whenWritable([weak] {
                if (auto core = weak.lock())
                    core->onWritable();
            });
            return;
        }
        // A send that returns 0 sets no errno, so it is reported as a broken pipe.
        writeError_ = hresultFromErrno(n < 0 ? errno : EPIPE);
        std::deque<Write> failed;
        // All queued writes fail together: after a lost piece, later bytes would leave a gap in
        // the stream.
        failed.swap(writes_);
        for (Write &f : failed)
            f.op->fail(writeError_);
        return;
    }
}

void StreamCore::onWritable() {
    // No check is needed here, because pump does nothing when close has emptied the queue or the
    // descriptor is gone.
    std::lock_guard lock(mutex_);
    pump();
}

// Removing a front write that has sent nothing does not stall the others: the writable callback
// stays armed and goes on with the next in line.
void StreamCore::cancelWrite(CountOperation *op) {
    std::lock_guard lock(mutex_);
    for (auto it = writes_.begin(); it != writes_.end(); ++it) {
        if (it->op.get() != op)
            continue;
        // Bytes of a write that has begun to leave go on leaving, so the stream stays whole.
        if (it->sent == 0)
            writes_.erase(it);
        return;
    }
}

// Waiting operations are moved into locals under the lock and failed after it is released. Writes
// still queued are dropped, not flushed.
void StreamCore::close() {
    rt::ComPtr<rt::AsyncAction> connect;
    rt::ComPtr<BufferReadOperation> read;
    std::deque<Write> writes;
    {
        std::lock_guard lock(mutex_);
        // Makes repeated calls harmless: Close, the socket's destructor and the core's destructor
        // can all arrive here for one connection.
        if (state_ == State::Closed && fd_ < 0 && writes_.empty() && !readOp_)
            return;
        state_ = State::Closed;
        stopTimers();
        closeDescriptor();
        connect = std::move(connectOp_);
        read = std::move(readOp_);
        readBuffer_ = nullptr;
        writes.swap(writes_);
    }
    if (connect)
        connect->fail(kAborted);
    if (read)
        read->fail(kAborted);
    for (Write &w : writes)
        w.op->fail(kAborted);
}

namespace {

// Forwards to the shared core. Refusals such as E_INVALIDARG come back as the return value with a
// null operation, while failures of the transfer arrive through the operation.
class SocketInputStream final : public rt::RuntimeClass<SocketInputStream, IInputStream> {
public:
    static std::u16string_view runtimeClassName() { return u"Windows.Storage.Streams.IInputStream"; }
    SocketInputStream(rt::ComPtr<IStreamSocket> socket, std::shared_ptr<StreamCore> core)
        : socket_(std::move(socket)), core_(std::move(core)) {}
    HRESULT ReadAsync(IBuffer *buffer, std::uint32_t count, InputStreamOptions,
                      IBufferReadOperation **operation) override {
        if (!operation)
            return E_POINTER;
        *operation = nullptr;
        return core_->read(buffer, count, operation);
    }

private:
    const rt::ComPtr<IStreamSocket> socket_; // the stream keeps its socket open
    const std::shared_ptr<StreamCore> core_;
};

// Holds the socket as the input stream does, so an output stream kept on its own still keeps the
// connection open.
class SocketOutputStream final : public rt::RuntimeClass<SocketOutputStream, IOutputStream> {
public:
    static std::u16string_view runtimeClassName() { return u"Windows.Storage.Streams.IOutputStream"; }
    SocketOutputStream(rt::ComPtr<IStreamSocket> socket, std::shared_ptr<StreamCore> core)
        : socket_(std::move(socket)), core_(std::move(core)) {}
    HRESULT WriteAsync(IBuffer *buffer, IAsyncOperation<std::uint32_t> **operation) override {
        if (!operation)
            return E_POINTER;
        *operation = nullptr;
        return core_->write(buffer, operation);
    }

private:
    const rt::ComPtr<IStreamSocket> socket_;
    const std::shared_ptr<StreamCore> core_;
};

} // namespace

// Made by get_Information from the core alone, so holding one does not delay the close on the
// socket's last release.
class StreamSocketInformation final
    : public EndpointInformation<StreamSocketInformation, IStreamSocketInformation, StreamCore> {
public:
    static std::u16string_view runtimeClassName() { return u"Windows.Networking.Sockets.StreamSocketInformation"; }
    using EndpointInformation::EndpointInformation;
};
} // namespace detail

// Creates the base's members here, where StreamCore is complete.
template class detail::SocketObject<StreamSocket, IStreamSocket, detail::StreamCore, detail::StreamSocketInformation>;

rt::ComPtr<IStreamSocket> StreamSocket::adopt(int fd) {
    auto core = std::make_shared<detail::StreamCore>();
    // The core owns the descriptor before the socket object exists. If that allocation fails, the
    // core's destructor closes the descriptor and the caller gets a null pointer.
    core->adopt(fd);
    auto *s = new (std::nothrow) StreamSocket(std::move(core));
    return rt::ComPtr<IStreamSocket>::attach(s);
}

// Makes a new stream on each call. All of them share one core, so only one read can wait across
// them.
HRESULT StreamSocket::get_InputStream(IInputStream **value) {
    if (!value)
        return E_POINTER;
    auto *stream = new (std::nothrow) detail::SocketInputStream(rt::ComPtr<IStreamSocket>(this), core_);
    *value = stream;
    return stream ? S_OK : E_OUTOFMEMORY;
}

// Streams made here feed the same queue, so writes from several of them leave in the order they
// were queued.
HRESULT StreamSocket::get_OutputStream(IOutputStream **value) {
    if (!value)
        return E_POINTER;
    auto *stream = new (std::nothrow) detail::SocketOutputStream(rt::ComPtr<IStreamSocket>(this), core_);
    *value = stream;
    return stream ? S_OK : E_OUTOFMEMORY;
}

HRESULT StreamSocket::ConnectAsync(IHostName *remoteHostName, HSTRING remoteServiceName, SocketProtectionLevel,
                                   IAsyncAction **operation) {
    if (!operation)
        return E_POINTER;
    *operation = nullptr;
    // This copy backs the view passed on; connect parses it into a port number before returning,
    // so it need not live longer.
    rt::HString service = rt::HString::copyOf(remoteServiceName);
    return core_->connect(remoteHostName, service.view(), operation);
}

} // namespace net
