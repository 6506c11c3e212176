// The sockets device beside bare system sockets, on 127.0.0.1: a 64-byte round trip to an echo peer through
// qorSocketSend and qorSocketRecv with yields, beside send and recv; and the socket poll each yield runs over 0,
// 8 and 32 idle sockets that want readable callbacks, beside poll(2) over as many idle descriptors.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "core/api/api_errors.h"
#include "core/api/api_lock.h"
#include "core/config/config_store.h"
#include "core/device/device_core.h"
#include "core/device/device_modules.h"
#include "core/device/device_yield.h"
#include "core/events/event_callbacks.h"
#include "core/events/event_timers.h"
#include "core/ext/ext_registry.h"
#include "core/memory/memory_loader_heap.h"
#include "core/threads/thread_core_module.h"
#include "core/threads/thread_fibres.h"
#include "net/socket_device.h"
#include "platform/net/host.h"

namespace {

// Both round-trip benchmarks send and collect exactly this many bytes per iteration, so their
// times compare directly.
constexpr int kRoundTripBytes = 64;

int32_t frontEndStarts() { return 0; }

// The runtime with the Socket module, the calling thread as the application's main thread.
void startRuntime() {
    // The static initialiser runs once per process, on the first call. Later calls from either
    // device benchmark only test the stored result, so the modules are not started twice.
    static bool started = [] {
        net::hostSetProfile({net::HostProfile::Source::Fixed, 6});
        net::hostSetLoopbackOnly(true);
        if (qor::loaderHeapCreate() != 0)
            return false;
        // Static, so the rows outlive this lambda whoever keeps the pointer. The Socket row has no
        // start or stop function of its own and is described through kSocketModule instead.
        static const DeviceModule rows[] = {
            {kModuleCallbacks, "DisableCallbacks", callbackModuleStart, callbackModuleStop, true},
            {kModuleFibre, "DisableFibre", fibreModuleStart, fibreModuleStop, true},
            {kModuleThreadCore, "DisableThreadCore", threadCoreStart, threadCoreStop, true},
            {kModuleConfig, "DisableConfig", configModuleStart, configModuleStop, true},
            {kModuleTimer, "DisableTimer", timerModuleStart, timerModuleStop, true},
            {kModuleSocket, "DisableSocket", nullptr, nullptr, true, &kSocketModule},
        };
        deviceCoreSetFrontEndStart(frontEndStarts);
        deviceModulesInjectTable(rows, sizeof rows / sizeof rows[0]);
        // The mask has to name the same modules as the rows above; a module added to one must be
        // added to the other.
        const uint32_t mask =
            kModuleCallbacks | kModuleFibre | kModuleThreadCore | kModuleConfig | kModuleTimer | kModuleSocket;
        if (deviceModulesStart(static_cast<int32_t>(mask)) != 0)
            return false;
        deviceCoreState().applicationMainRunning.store(1);
        errorRecordingResume();
        // Startup must not leave the API lock with this thread, because each device benchmark
        // takes it with its own apiLockAcquire and gives it back once.
        if (apiLockHeldByCurrentThread())
            apiLockRelease();
        return true;
    }();
    if (!started)
        std::abort();
}

// An echo peer of plain system sockets, on threads of its own.
std::uint16_t echoPort() {
    static std::uint16_t port = [] {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays zero, so bind lets the kernel pick a free one. getsockname then writes
        // the chosen port back into the same structure, and the return below converts it to host
        // order.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), len) != 0 || ::listen(fd, 16) != 0)
            std::abort();
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        // The descriptor is captured by value because the enclosing lambda returns while this
        // thread goes on accepting until the process ends.
        std::thread([fd] {
            for (;;) {
                int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0)
                    continue;
                // One thread per connection, so a connection blocked in recv does not hold up
                // accepting or echoing for another.
                std::thread([c] {
                    int one = 1;
                    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    char buffer[4096];
                    for (;;) {
                        // A result of zero means the client closed its end, a negative one an
                        // error; either ends this connection, and so does a short send. Whatever
                        // arrived is echoed at once, even if it is less than a full message.
                        ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
                        if (n <= 0 || ::send(c, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n)
                            break;
                    }
                    ::close(c);
                }).detach();
            }
        }).detach();
        return ntohs(a.sin_port);
    }();
    return port;
}

// Takes the port in host order; the address is stored in network order.
qorInetAddress loopback(std::uint16_t port) {
    qorInetAddress a{};
    a.address = htonl(INADDR_LOOPBACK);
    a.port = socketPortField(port);
    return a;
}

// -1 stands for no answer yet. onConnect overwrites it with the status it is handed, and of the
// values that end the wait only zero lets the benchmark go on.
int32_t gConnectStatus = -1;
int32_t onConnect(qorSocket, void *status, void *) {
    gConnectStatus = *static_cast<int32_t *>(status);
    return 0;
}

// Connects once, outside the timed loop, and holds the API lock from before the socket is created
// until after it is closed.
void BM_RoundTripDevice(benchmark::State &state) {
    startRuntime();
    apiLockAcquire();
    qorSocket s = qorSocketCreate(QOR_SOCKET_TCP, 0);
    qorInetAddress to = loopback(echoPort());
    // Must come before the connect: the library may call this function several times, and a zero
    // left from an earlier connection would end the wait below too soon.
    gConnectStatus = -1;
    qorSocketConnect(s, &to, onConnect, nullptr);
    while (gConnectStatus < 0)
        qorDeviceYield(10);
    if (gConnectStatus != 0)
        std::abort();
    char out[kRoundTripBytes] = {};
    char in[kRoundTripBytes];
    for (auto _ : state) {
        // The whole message has to be accepted in one call; any other count aborts, since there is
        // no loop to send a remainder.
        if (qorSocketSend(s, out, kRoundTripBytes, 0) != kRoundTripBytes)
            std::abort();
        int got = 0;
        // TCP may deliver the echo in pieces. If the first call yields 40 bytes, the next one asks
        // for 64 - 40 = 24 and stores them from in + 40.
        while (got < kRoundTripBytes) {
            int n = qorSocketRecv(s, in + got, kRoundTripBytes - got);
            if (n > 0)
                got += n;
            else
                qorDeviceYield(0);
        }
    }
    qorSocketClose(s);
    apiLockRelease();
}
// Wall-clock time is used because part of each round trip is spent in the echo thread, which this
// thread's CPU time would not show.
BENCHMARK(BM_RoundTripDevice)->UseRealTime();

void BM_RoundTripPosix(benchmark::State &state) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(echoPort());
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
        std::abort();
    // Without this, Nagle's algorithm could hold back a small segment while earlier data is
    // unacknowledged.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    char out[kRoundTripBytes] = {};
    char in[kRoundTripBytes];
    for (auto _ : state) {
        if (::send(fd, out, kRoundTripBytes, MSG_NOSIGNAL) != kRoundTripBytes)
            std::abort();
        int got = 0;
        while (got < kRoundTripBytes) {
            // The socket blocks, so a result of zero or less means a closed connection or an
            // error, not that the data is still on its way.
            ssize_t n = ::recv(fd, in + got, kRoundTripBytes - got, 0);
            if (n <= 0)
                std::abort();
            got += static_cast<int>(n);
        }
    }
    ::close(fd);
}
BENCHMARK(BM_RoundTripPosix)->UseRealTime();

// Gives qorSocketReadable a callback to register; the benchmark sends nothing to these sockets.
int32_t idleCallback(qorSocket, void *, void *) { return 0; }

// The argument is the number of sockets, and zero shows the fixed cost of a poll. Creating,
// binding and closing them stay outside the timed loop.
void BM_SocketPoll(benchmark::State &state) {
    startRuntime();
    apiLockAcquire();
    std::vector<qorSocket> sockets;
    for (int64_t i = 0; i < state.range(0); ++i) {
        qorSocket s = qorSocketCreate(QOR_SOCKET_UDP, QOR_SOCKET_FLAG_DIRECT_CALLBACKS);
        qorInetAddress any = loopback(0);
        qorSocketBind(s, &any, 0);
        qorSocketReadable(s, idleCallback, nullptr);
        sockets.push_back(s);
    }
    // Calls the poll directly rather than through a yield, so the rest of the yield is not
    // measured.
    for (auto _ : state)
        socketPoll();
    for (qorSocket s : sockets)
        qorSocketClose(s);
    apiLockRelease();
}
BENCHMARK(BM_SocketPoll)->Arg(0)->Arg(8)->Arg(32);

void BM_PollPosix(benchmark::State &state) {
    std::vector<pollfd> fds;
    for (int64_t i = 0; i < state.range(0); ++i) {
        int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        (void)::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a); // an unbound socket polls the same
        fds.push_back({fd, POLLIN, 0});
    }
    // A timeout of zero makes poll return at once after checking every descriptor.
    for (auto _ : state)
        benchmark::DoNotOptimize(::poll(fds.data(), fds.size(), 0));
    for (const pollfd &p : fds)
        ::close(p.fd);
}
BENCHMARK(BM_PollPosix)->Arg(0)->Arg(8)->Arg(32);

} // namespace
