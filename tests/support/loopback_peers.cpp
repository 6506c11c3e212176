// Loopback peers over plain POSIX sockets: an accepting thread per TCP peer and a thread per connection, a
// thread per UDP peer, all woken by one event descriptor when the peer stops.
#include "support/loopback_peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace testsupport {
namespace {

// Binds a socket of the kind to the loopback address at a port the kernel picks.
int bindLoopback(int type, bool ipv6, std::uint16_t *port, int receiveBuffer = 0) {
    // Close-on-exec keeps the socket out of the Python process that PythonPeer starts; an
    // inherited copy would hold the port open after the peer had closed it here.
    int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Set before listen() because accepted TCP connections take their receive buffer size from the
    // listening socket. 0 leaves the system default.
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    // The zeroed structure leaves the port at 0, which asks the kernel to pick a free one;
    // getsockname() below reads back its choice.
    sockaddr_storage ss{};
    socklen_t len;
    if (ipv6) {
        auto *a = reinterpret_cast<sockaddr_in6 *>(&ss);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        len = sizeof *a;
    } else {
        auto *a = reinterpret_cast<sockaddr_in *>(&ss);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof *a;
    }
    if (::bind(fd, reinterpret_cast<sockaddr *>(&ss), len) != 0) {
        ::close(fd);
        // On failure *port is left as it was, so callers start it at 0.
        return -1;
    }
    // The length goes in as the room available and comes out as the size used, so it is reset to
    // the whole storage first.
    len = sizeof ss;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&ss), &len);
    *port =
        ntohs(ipv6 ? reinterpret_cast<sockaddr_in6 *>(&ss)->sin6_port : reinterpret_cast<sockaddr_in *>(&ss)->sin_port);
    return fd;
}

// Adds the flag to those already set instead of replacing them.
void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Waits until fd is ready for `events` or the stop descriptor fires; false on stop.
bool waitFor(int fd, short events, int stop) {
    for (;;) {
        // Nothing reads the stop descriptor, so once written it stays readable and wakes every
        // thread that waits on it, now or later.
        pollfd fds[2] = {{fd, events, 0}, {stop, POLLIN, 0}};
        int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR)
            continue;
        // Stop wins when both are ready. An error or hang-up on fd also counts as ready, and the
        // caller's next socket call then reports it.
        return n > 0 && !fds[1].revents;
    }
}

// Sleeps unless the stop descriptor fires first; false on stop.
bool pause(int stop, std::chrono::milliseconds ms) {
    pollfd fd{stop, POLLIN, 0};
    // poll() gives 0 only when the whole time has passed, which is the true case. A pause of 0 ms
    // merely checks for stop.
    return ::poll(&fd, 1, static_cast<int>(ms.count())) == 0;
}

// Sends everything or returns false on failure or stop. The socket is non-blocking, so a send may
// take only a part: if 40000 of 65536 bytes are accepted, the next call starts at offset 40000
// with 25536 left.
bool sendAll(int fd, const char *data, std::size_t size, int stop) {
    std::size_t sent = 0;
    while (sent < size) {
        // Without MSG_NOSIGNAL, writing to a connection the client has closed would raise SIGPIPE
        // and by default end the test process; this way it is an ordinary error.
        ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!waitFor(fd, POLLOUT, stop))
                return false;
            continue;
        }
        return false;
    }
    return true;
}

// One recv after waiting for data: bytes read, 0 at the end, -1 on failure or stop.
long receiveSome(int fd, char *buffer, std::size_t size, int stop) {
    for (;;) {
        if (!waitFor(fd, POLLIN, stop))
            return -1;
        ssize_t n = ::recv(fd, buffer, size, 0);
        // Readiness can be gone by the time recv() runs, so this goes back to waiting, where stop
        // is still noticed.
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        return n < 0 ? -1 : static_cast<long>(n);
    }
}

void resetClose(int fd) {
    // Lingering switched on with a time of 0 makes close() drop unsent data and send a reset, so
    // the client sees an aborted connection, not an orderly end.
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd);
}

} // namespace

// What the accepting thread, the connection threads and the test share. The options and
// descriptors are set before the first thread starts and are read without the lock; the fields
// marked below need it. The threads use plain pointers to this state, so the destructor joins them
// before it is released.
struct TcpPeer::State {
    Options options;
    int listenFd = -1;
    int stop = -1;
    std::uint16_t port = 0;
    std::thread acceptor;
    mutable std::mutex mutex;
    // One condition for both new bytes and new connections, hence notify_all: waiters may be
    // waiting for different things, and each checks its own.
    mutable std::condition_variable changed;
    std::vector<std::thread> workers; // guarded by mutex
    std::string received;             // guarded by mutex
    int connections = 0;              // guarded by mutex
    bool gateOpen = false;            // guarded by mutex

    void record(const char *data, std::size_t n) {
        std::lock_guard lock(mutex);
        received.append(data, n);
        changed.notify_all();
    }

    // The body of a connection's thread. It owns fd, and each kind closes it on every way out.
    void serve(int fd) {
        // On Linux an accepted socket does not inherit the listener's non-blocking flag, so it is
        // set here; sendAll() could otherwise block where stop can't reach it.
        setNonBlocking(fd);
        char buffer[65536];
        switch (options.kind) {
        case Kind::Echo:
            for (;;) {
                long n = receiveSome(fd, buffer, sizeof buffer, stop);
                if (n <= 0)
                    break;
                // Recorded before it is echoed, so a test that has read its echo also finds the
                // bytes in received().
                record(buffer, static_cast<std::size_t>(n));
                if (!sendAll(fd, buffer, static_cast<std::size_t>(n), stop))
                    break;
            }
            ::close(fd);
            return;
        case Kind::Sink:
            for (;;) {
                long n = receiveSome(fd, buffer, sizeof buffer, stop);
                // Ends on the client's close, on a failure and on stop alike.
                if (n <= 0)
                    break;
                record(buffer, static_cast<std::size_t>(n));
            }
            ::close(fd);
            return;
        case Kind::CloseAfter:
        case Kind::ResetAfter: {
            std::size_t got = 0;
            while (got < options.afterBytes) {
                // Never asks for more than is still due: with afterBytes 10 and 4 bytes read, the
                // next read takes at most 6. The rest stays unread and unrecorded here, and
                // afterBytes 0 goes straight to the close.
                long n = receiveSome(fd, buffer, std::min(sizeof buffer, options.afterBytes - got), stop);
                if (n <= 0)
                    break;
                record(buffer, static_cast<std::size_t>(n));
                got += static_cast<std::size_t>(n);
            }
            if (options.kind == Kind::ResetAfter) {
                resetClose(fd);
            } else {
                ::shutdown(fd, SHUT_WR);
                // Waits for the client's own close, so that nothing unread turns the close into a reset.
                while (receiveSome(fd, buffer, sizeof buffer, stop) > 0) {
                }
                ::close(fd);
            }
            return;
        }
        case Kind::SlowWriter: {
            const std::string &p = options.payload;
            // A payload of 10 with a chunk of 4 goes out as 4, 4 and 2 bytes, with a pause before
            // the second and third. The chunk must be above 0, or the position would not move.
            for (std::size_t at = 0; at < p.size(); at += options.chunk) {
                if (at > 0 && !pause(stop, options.pause))
                    break;
                if (!sendAll(fd, p.data() + at, std::min(options.chunk, p.size() - at), stop))
                    break;
            }
            ::shutdown(fd, SHUT_WR);
            // Reads and drops what the client sent until it closes, since closing with unread data
            // would turn into a reset. None of it is recorded.
            while (receiveSome(fd, buffer, sizeof buffer, stop) > 0) {
            }
            ::close(fd);
            return;
        }
        case Kind::SlowReader:
            if (options.gated) {
                std::unique_lock lock(mutex);
                // Looks at the gate about every millisecond instead of waiting on the condition,
                // because stop arrives through the descriptor and would not wake a condition wait.
                // The lock is released during the pause so that startReading() can take it.
                while (!gateOpen) {
                    lock.unlock();
                    if (!pause(stop, std::chrono::milliseconds(1))) {
                        ::close(fd);
                        return;
                    }
                    lock.lock();
                }
            }
            for (;;) {
                // The pause comes before every read, the first included, so data piles up in the
                // small receive buffer and pushes back on the client's sends.
                if (!pause(stop, options.pause))
                    break;
                long n = receiveSome(fd, buffer, std::min(sizeof buffer, options.chunk), stop);
                if (n <= 0)
                    break;
                record(buffer, static_cast<std::size_t>(n));
            }
            ::close(fd);
            return;
        case Kind::HttpCapture: {
            std::string request;
            // Unknown until the blank line after the headers has arrived; until then the loop
            // reads on whatever the size.
            std::size_t needed = std::string::npos;
            while (needed == std::string::npos || request.size() < needed) {
                long n = receiveSome(fd, buffer, sizeof buffer, stop);
                if (n <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(n));
                std::size_t head = request.find("\r\n\r\n");
                if (needed == std::string::npos && head != std::string::npos) {
                    std::size_t length = 0;
                    std::size_t at = request.find("Content-Length: ");
                    // Only a match ahead of the blank line counts, so the same text in a body is
                    // ignored. 16 is the length of the searched text, which puts the parse at the
                    // first digit; with no such header the length stays 0.
                    if (at != std::string::npos && at < head)
                        length = std::strtoul(request.c_str() + at + 16, nullptr, 10);
                    // The 4 is the blank line's own "\r\n\r\n": headers ending at 100 with a
                    // length of 5 need 109 bytes in all.
                    needed = head + 4 + length;
                }
            }
            // Recorded in one piece and before the answer, so a client that has its answer can
            // rely on the request being in received(). A request cut short by the client is
            // recorded as far as it came.
            record(request.data(), request.size());
            static const char kAnswer[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            // The size less one leaves out the string's terminating null.
            sendAll(fd, kAnswer, sizeof kAnswer - 1, stop);
            ::close(fd);
            return;
        }
        }
    }

    void acceptLoop() {
        while (waitFor(listenFd, POLLIN, stop)) {
            int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            // The client may have gone between poll() and accept; the listener is non-blocking, so
            // this returns and the loop waits again.
            if (fd < 0)
                continue;
            // The count and the new thread are stored under one lock. The thread is kept even
            // after its connection ends and is joined only by the destructor.
            std::lock_guard lock(mutex);
            ++connections;
            changed.notify_all();
            workers.emplace_back([this, fd] { serve(fd); });
        }
    }
};

TcpPeer::TcpPeer(Options options) : state_(std::make_shared<State>()) {
    State &s = *state_;
    s.options = std::move(options);
    // Starts at 0, which is not readable, so nothing wakes until the destructor writes to it.
    s.stop = ::eventfd(0, EFD_CLOEXEC);
    // A small buffer lets a slow reader's client run into a full connection after little data.
    const int receiveBuffer = s.options.kind == Kind::SlowReader ? 4096 : 0;
    s.listenFd = bindLoopback(SOCK_STREAM, s.options.ipv6, &s.port, receiveBuffer);
    // On failure the peer exists without a thread: listening() is false and port() is 0, and the
    // destructor still works.
    if (s.listenFd < 0 || ::listen(s.listenFd, 64) != 0) {
        if (s.listenFd >= 0)
            ::close(s.listenFd);
        s.listenFd = -1;
        s.port = 0;
        return;
    }
    setNonBlocking(s.listenFd);
    s.acceptor = std::thread([&s] { s.acceptLoop(); });
}

// Stops in a fixed order: signal, join the acceptor so that no further worker can appear, join the
// workers, and only then close the descriptors, which the threads poll until they end.
TcpPeer::~TcpPeer() {
    State &s = *state_;
    std::uint64_t one = 1;
    (void)::write(s.stop, &one, sizeof one);
    if (s.acceptor.joinable())
        s.acceptor.join();
    std::vector<std::thread> workers;
    {
        // The threads are moved out under the lock and joined without it, because a worker may
        // still need the mutex in record() and would otherwise never finish.
        std::lock_guard lock(s.mutex);
        workers.swap(s.workers);
    }
    for (std::thread &t : workers)
        t.join();
    if (s.listenFd >= 0)
        ::close(s.listenFd);
    ::close(s.stop);
}

// Needs no lock, as the constructor's thread sets it before the acceptor starts and it doesn't
// change afterwards.
bool TcpPeer::listening() const { return state_->listenFd >= 0; }
std::uint16_t TcpPeer::port() const { return state_->port; }

std::string TcpPeer::received() const {
    std::lock_guard lock(state_->mutex);
    return state_->received;
}

bool TcpPeer::waitReceived(std::size_t n, std::chrono::milliseconds limit) const {
    std::unique_lock lock(state_->mutex);
    // Returns at once if enough has already arrived, and false when the limit passes first. The
    // bytes of all connections count together, in the order they were recorded.
    return state_->changed.wait_for(lock, limit, [&] { return state_->received.size() >= n; });
}

int TcpPeer::connections() const {
    std::lock_guard lock(state_->mutex);
    return state_->connections;
}

void TcpPeer::startReading() {
    std::lock_guard lock(state_->mutex);
    // Opens the gate for every connection, present and future, and it stays open. No notification
    // is needed because the gated readers look at it themselves.
    state_->gateOpen = true;
}

bool TcpPeer::waitConnections(int n, std::chrono::milliseconds limit) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, limit, [&] { return state_->connections >= n; });
}

// One thread serves all senders, answering each datagram at its source address before it takes the
// next.
struct UdpPeer::State {
    Options options;
    int fd = -1;
    int stop = -1;
    std::uint16_t port = 0;
    std::thread thread;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<std::string> received; // guarded by mutex

    void loop() {
        // Larger than the biggest UDP datagram, so none is cut off.
        std::vector<char> buffer(70000);
        while (waitFor(fd, POLLIN, stop)) {
            sockaddr_storage from{};
            socklen_t len = sizeof from;
            ssize_t n =
                ::recvfrom(fd, buffer.data(), buffer.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &len);
            // A datagram reported by poll() can still be dropped before it is read. MSG_DONTWAIT
            // makes that a failed call, not a block that stop couldn't end.
            if (n < 0)
                continue;
            {
                // The inner block releases the lock before any reply is sent, while recording
                // first means a client that has its reply finds its datagram in received(). An
                // empty datagram is kept as an empty string.
                std::lock_guard lock(mutex);
                received.emplace_back(buffer.data(), static_cast<std::size_t>(n));
                changed.notify_all();
            }
            if (options.kind == Kind::Echo) {
                ::sendto(fd, buffer.data(), static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr *>(&from), len);
            } else if (options.kind == Kind::Burst) {
                // A burst of 3 answers each received datagram with three of its own: "0", "1" and
                // "2". The numbers let a test see loss or reordering.
                for (int i = 0; i < options.burst; ++i) {
                    std::string d = std::to_string(i);
                    ::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr *>(&from), len);
                }
            }
        }
    }
};

UdpPeer::UdpPeer(Options options) : state_(std::make_shared<State>()) {
    State &s = *state_;
    s.options = options;
    s.stop = ::eventfd(0, EFD_CLOEXEC);
    // Asks for 1 MiB of receive buffer, so that datagrams can queue while the single thread is
    // busy replying; the kernel may grant less.
    s.fd = bindLoopback(SOCK_DGRAM, options.ipv6, &s.port, 1 << 20);
    // Without a socket no thread is started, and bound() is false.
    if (s.fd < 0)
        return;
    s.thread = std::thread([&s] { s.loop(); });
}

UdpPeer::~UdpPeer() {
    State &s = *state_;
    std::uint64_t one = 1;
    (void)::write(s.stop, &one, sizeof one);
    // The join comes before the close below, so the loop never polls a descriptor that is already
    // closed.
    if (s.thread.joinable())
        s.thread.join();
    if (s.fd >= 0)
        ::close(s.fd);
    ::close(s.stop);
}

bool UdpPeer::bound() const { return state_->fd >= 0; }
std::uint16_t UdpPeer::port() const { return state_->port; }

std::vector<std::string> UdpPeer::received() const {
    std::lock_guard lock(state_->mutex);
    return state_->received;
}

bool UdpPeer::waitReceived(std::size_t datagrams, std::chrono::milliseconds limit) const {
    std::unique_lock lock(state_->mutex);
    // Counts datagrams, not bytes; false when the limit passes first.
    return state_->changed.wait_for(lock, limit, [&] { return state_->received.size() >= datagrams; });
}

// Sends from the peer's own socket, so the receiver sees port() as the source. True means the
// kernel took the whole datagram, not that it arrived.
bool UdpPeer::sendTo(std::uint16_t port, const std::string &datagram) const {
    sockaddr_storage ss{};
    socklen_t len;
    if (state_->options.ipv6) {
        auto *a = reinterpret_cast<sockaddr_in6 *>(&ss);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        a->sin6_port = htons(port);
        len = sizeof *a;
    } else {
        auto *a = reinterpret_cast<sockaddr_in *>(&ss);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a->sin_port = htons(port);
        len = sizeof *a;
    }
    return ::sendto(state_->fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr *>(&ss), len) ==
           static_cast<ssize_t>(datagram.size());
}

// Bound to learn a free port but never listening, then closed, so connecting to it is refused.
// Nothing reserves the port afterwards; 0 means the bind failed.
std::uint16_t refusedTcpPort() {
    std::uint16_t port = 0;
    int fd = bindLoopback(SOCK_STREAM, false, &port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

// The same for UDP: a port that was free a moment ago and has no receiver when this returns.
std::uint16_t unusedUdpPort() {
    std::uint16_t port = 0;
    int fd = bindLoopback(SOCK_DGRAM, false, &port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

bool ipv6LoopbackAvailable() {
    std::uint16_t port = 0;
    // Binding to ::1 works only where the host has an IPv6 loopback address, so a trial bind
    // answers the question.
    int fd = bindLoopback(SOCK_STREAM, true, &port);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool tcpConnectAndSend(std::uint16_t port, const std::string &bytes) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    // With empty bytes a successful connect is enough. Otherwise a single send has to take
    // everything, which shows that the kernel accepted the bytes, not that the peer read them.
    if (ok && !bytes.empty())
        ok = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    return ok;
}

bool tcpConnectAndSeeClose(std::uint16_t port, std::chrono::milliseconds limit) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    bool closed = false;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
        pollfd p{fd, POLLIN, 0};
        char c;
        // Both an orderly end (0) and a reset (-1) count as closed. A byte of data, a timeout or a
        // failed connect gives false.
        closed = ::poll(&p, 1, static_cast<int>(limit.count())) > 0 && ::recv(fd, &c, 1, 0) <= 0;
    }
    ::close(fd);
    return closed;
}

PythonPeer::PythonPeer(const std::vector<std::string> &args) {
    int pipefd[2];
    if (::pipe2(pipefd, O_CLOEXEC) != 0)
        return;
    const std::string script = std::string(QOR_SOURCE_DIR) + "/tests/support/peers.py";
    // With -u Python doesn't buffer its output, so the port line reaches the pipe as soon as it is
    // printed.
    std::vector<std::string> argv = {"python3", "-u", script};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(pipefd[1], 1);
        // The pointers refer to the strings in argv, which stay alive up to the exec; execvp()
        // needs the null entry at the end. The dup2() copy on descriptor 1 lacks close-on-exec, so
        // the script keeps it as its output.
        std::vector<char *> raw;
        for (std::string &a : argv)
            raw.push_back(a.data());
        raw.push_back(nullptr);
        ::execvp("python3", raw.data());
        ::_exit(127);
    }
    ::close(pipefd[1]);
    // With the parent's write end closed, reads here reach an end once the child has gone; stop()
    // depends on that.
    out_ = pipefd[0];
    if (pid_ < 0) {
        ::close(out_);
        out_ = -1;
        return;
    }
    std::string line;
    char c;
    pollfd p{out_, POLLIN, 0};
    // Reads byte by byte so that nothing after the first newline is taken; the rest stays in the
    // pipe for stop(). The 10 seconds apply to each byte, not to the whole line.
    while (::poll(&p, 1, 10000) > 0 && ::read(out_, &c, 1) == 1 && c != '\n')
        line += c;
    // A line of "40123" gives 40123; no line at all, as when the script couldn't start, gives 0.
    port_ = static_cast<std::uint16_t>(std::strtoul(line.c_str(), nullptr, 10));
}

// Ends the script and returns what it printed after the port line. Both members are reset to -1,
// so a second call, such as the destructor's, does nothing and returns an empty string.
std::string PythonPeer::stop() {
    std::string rest;
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    if (out_ >= 0) {
        char buffer[4096];
        ssize_t n;
        // Read after the child has been waited for, so the loop runs to the end of its output.
        while ((n = ::read(out_, buffer, sizeof buffer)) > 0)
            rest.append(buffer, static_cast<std::size_t>(n));
        ::close(out_);
        out_ = -1;
    }
    return rest;
}

PythonPeer::~PythonPeer() { stop(); }

} // namespace testsupport
