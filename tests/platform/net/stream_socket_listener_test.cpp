// Listening sockets: binding (the any-address under the guard, a port in use), connections raised one at a
// time with working sockets, connections nobody takes, and the port freed on close.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net_test_util.h"
#include "platform/net/socket_error.h"
#include "platform/net/stream_socket_listener.h"
#include "support/loopback_peers.h"

namespace {

using namespace nettest;

// Collects the sockets a listener raises and measures how many handlers overlap. The handler
// captures this object by address, so it has to outlive the listener; the tests declare it before
// the listener for that reason, as locals are destroyed in reverse order.
struct Accepted {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<rt::ComPtr<IStreamSocket>> sockets;
    int running = 0;
    int mostRunning = 0;
    // While true, each handler call stays parked inside the callback until release() clears it.
    bool hold = false;

    rt::ComPtr<IConnectionReceivedHandler> handler() {
        return rt::makeDelegate<IConnectionReceivedHandler>(
            [this](IStreamSocketListener *, IStreamSocketListenerConnectionReceivedEventArgs *args) {
                rt::ComPtr<IStreamSocket> socket;
                args->get_Socket(socket.put());
                std::unique_lock lock(mutex);
                // Counts this call in before taking the maximum, so calls that follow one another
                // leave mostRunning at 1, and two that overlap would raise it to 2.
                mostRunning = std::max(mostRunning, ++running);
                // The stored reference keeps the connection's socket alive after the handler
                // returns, so a test can read from it later.
                sockets.push_back(socket);
                changed.notify_all();
                // The wait gives up the mutex while parked. A second, overlapping call could
                // therefore get in and be counted, and waitCount() can see the socket already
                // pushed.
                changed.wait(lock, [this] { return !hold; });
                --running;
            });
    }
    // Returns false if fewer than n sockets have come after 10 seconds. Reaching n says nothing
    // about whether the handlers have returned.
    bool waitCount(std::size_t n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return sockets.size() >= n; });
    }
    void release() {
        std::lock_guard lock(mutex);
        hold = false;
        changed.notify_all();
    }
};

rt::ComPtr<IStreamSocketListener> newListener() {
    rt::ComPtr<IStreamSocketListener> l;
    EXPECT_EQ(net::StreamSocketListener::create(l.put()), S_OK);
    return l;
}

std::uint16_t portOf(IStreamSocketListener *listener) {
    rt::ComPtr<IStreamSocketListenerInformation> info;
    listener->get_Information(info.put());
    rt::HString port;
    info->get_LocalPort(port.put());
    // An unbound listener reports an empty port. It is turned into 0 here, because std::stoi
    // throws on an empty string.
    return port.empty() ? 0 : static_cast<std::uint16_t>(std::stoi(narrow(port)));
}

// The call itself must be accepted; whether the bind worked is read from the finished action. Pass
// error to get the action's code as well as its status.
AsyncStatus bindService(IStreamSocketListener *listener, const std::string &service, HRESULT *error = nullptr) {
    rt::ComPtr<IAsyncAction> op;
    EXPECT_EQ(listener->BindServiceNameAsync(hs(service).get(), op.put()), S_OK);
    AsyncStatus s = waitOp(op.get());
    if (error)
        *error = errorOf(op.get());
    return s;
}

using Listener = NetTest;

TEST_F(Listener, RaisesEachConnectionInTurnWithAWorkingSocket) {
    Accepted accepted;
    // Set before the handler is registered, so the very first connection is held.
    accepted.hold = true;
    net::hostSetLoopbackOnly(true);
    rt::ComPtr<IStreamSocketListener> listener = newListener();
    EXPECT_EQ(portOf(listener.get()), 0);
    EventRegistrationToken token{};
    // Registered before the bind, because a connection that arrives with no handler is closed, as
    // the next test shows.
    ASSERT_EQ(listener->add_ConnectionReceived(accepted.handler().get(), &token), S_OK);
    ASSERT_EQ(bindService(listener.get(), ""), AsyncStatus::Completed);
    const std::uint16_t port = portOf(listener.get());
    // An empty service name lets the system choose the port, so the test has to ask which one it
    // got.
    ASSERT_NE(port, 0);
    std::vector<std::thread> clients;
    for (int i = 0; i < 3; ++i)
        clients.emplace_back([port, i] { testsupport::tcpConnectAndSend(port, "client" + std::to_string(i)); });
    ASSERT_TRUE(accepted.waitCount(1));
    // Gives a wrongly overlapping handler time to show itself. If the wait is too short the check
    // may miss one, but it cannot fail a listener that behaves.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(accepted.sockets.size(), 1u) << "the others wait while the first handler runs";
    accepted.release();
    ASSERT_TRUE(accepted.waitCount(3));
    for (std::thread &t : clients)
        t.join();
    EXPECT_EQ(accepted.mostRunning, 1);

    std::vector<std::string> got;
    for (auto &socket : accepted.sockets) {
        rt::ComPtr<IStreamSocketInformation> info;
        socket->get_Information(info.put());
        rt::ComPtr<IHostName> remote;
        info->get_RemoteAddress(remote.put());
        EXPECT_EQ(canonicalOf(remote.get()), "127.0.0.1");
        rt::ComPtr<IInputStream> in;
        socket->get_InputStream(in.put());
        rt::ComPtr<IDataReader> reader;
        net::DataReader::create(in.get(), reader.put());
        // With None the load waits for the full count. Each message, such as "client0", is 7
        // bytes, so a single load of 7 gets it whole even if it arrives in pieces.
        reader->put_InputStreamOptions(InputStreamOptions::None);
        rt::ComPtr<IAsyncOperation<std::uint32_t>> load;
        reader->LoadAsync(7, load.put());
        EXPECT_EQ(waitOp(load.get()), AsyncStatus::Completed);
        got.push_back(drain(reader.get()));
    }
    // The three client threads connect in no fixed order, so the messages are sorted before they
    // are compared.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"client0", "client1", "client2"}));
}

TEST_F(Listener, AConnectionNobodyTakesIsClosedAtOnce) {
    rt::ComPtr<IStreamSocketListener> listener = newListener();
    net::hostSetLoopbackOnly(true);
    // No handler is registered here. The service "0" asks for a free port just as the empty name
    // does.
    ASSERT_EQ(bindService(listener.get(), "0"), AsyncStatus::Completed);
    EXPECT_TRUE(testsupport::tcpConnectAndSeeClose(portOf(listener.get())));
}

TEST_F(Listener, ASecondBindOfThePortFailsAndClosingFreesIt) {
    net::hostSetLoopbackOnly(true);
    rt::ComPtr<IStreamSocketListener> first = newListener();
    ASSERT_EQ(bindService(first.get(), ""), AsyncStatus::Completed);
    const std::string port = std::to_string(portOf(first.get()));
    rt::ComPtr<IStreamSocketListener> second = newListener();
    HRESULT error = S_OK;
    ASSERT_EQ(bindService(second.get(), port, &error), AsyncStatus::Error);
    EXPECT_EQ(net::SocketError::GetStatus(error), SocketErrorStatus::AddressAlreadyInUse);
    rt::ComPtr<IAsyncAction> twice;
    // A listener binds once: the second attempt is refused by the call itself, not through an
    // action.
    EXPECT_EQ(first->BindServiceNameAsync(hs("").get(), twice.put()), E_ILLEGAL_METHOD_CALL);
    first = nullptr; // the last reference: the port is free when this returns
    rt::ComPtr<IStreamSocketListener> third = newListener();
    // Binds the same port number that the second listener was refused, which works only if
    // releasing the first gave it up.
    EXPECT_EQ(bindService(third.get(), port), AsyncStatus::Completed);
}

TEST_F(Listener, BindsAGivenEndpoint) {
    Accepted accepted;
    rt::ComPtr<IStreamSocketListener> listener = newListener();
    EventRegistrationToken token{};
    listener->add_ConnectionReceived(accepted.handler().get(), &token);
    rt::ComPtr<IAsyncAction> op;
    ASSERT_EQ(listener->BindEndpointAsync(host("127.0.0.1").get(), hs("").get(), op.put()), S_OK);
    ASSERT_EQ(waitOp(op.get()), AsyncStatus::Completed);
    EXPECT_TRUE(testsupport::tcpConnectAndSend(portOf(listener.get()), "x"));
    EXPECT_TRUE(accepted.waitCount(1));
    rt::ComPtr<IStreamSocketListener> other = newListener();
    ASSERT_EQ(other->BindEndpointAsync(host("198.51.100.1").get(), hs("").get(), op.put()), S_OK);
    ASSERT_EQ(waitOp(op.get()), AsyncStatus::Error);
    EXPECT_EQ(net::SocketError::GetStatus(errorOf(op.get())), SocketErrorStatus::CannotAssignRequestedAddress);
}

} // namespace
