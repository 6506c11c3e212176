// Datagram sockets against loopback peers: binding, output streams per destination (one datagram per store),
// the connected peer's stream, serial delivery of arriving datagrams, the guard, and endpoint lookups.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "net_test_util.h"
#include "platform/net/datagram_socket.h"
#include "platform/net/socket_error.h"
#include "support/loopback_peers.h"

namespace {

using namespace nettest;
using testsupport::UdpPeer;

// Runs datagram sockets against UDP peers on loopback and checks what both ends receive. A test
// gets an output stream for a destination, stores bytes through a data writer, and reads the
// outcome from the peer or from an Inbox filled by the socket's MessageReceived event. Failures
// show in two places: wrong use is refused by the call itself, while network and lookup errors
// arrive as the status of the asynchronous operation. An Inbox is shared between the test and the
// delivery thread, so it must outlive the socket that calls it.
rt::ComPtr<IDatagramSocket> newSocket() {
    rt::ComPtr<IDatagramSocket> s;
    EXPECT_EQ(net::DatagramSocket::create(s.put()), S_OK);
    return s;
}

// Collects what MessageReceived delivers; a handler may be held until the test lets it go.
struct Inbox {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> datagrams;
    std::vector<std::string> senders;
    // Set this before the handler is registered, so that the first delivery already finds it true.
    bool hold = false;
    int waiting = 0;
    int running = 0;
    int mostRunning = 0;

    // The delegate captures this Inbox by plain pointer and does not keep it alive.
    rt::ComPtr<IDatagramMessageReceivedHandler> handler() {
        return rt::makeDelegate<IDatagramMessageReceivedHandler>(
            [this](IDatagramSocket *, IDatagramSocketMessageReceivedEventArgs *args) {
                rt::ComPtr<IDataReader> reader;
                args->GetDataReader(reader.put());
                rt::ComPtr<IHostName> from;
                args->get_RemoteAddress(from.put());
                rt::HString port;
                args->get_RemotePort(port.put());
                // Taken only after the event's arguments have been read; from here on the lock
                // guards the counters and both lists.
                std::unique_lock lock(mutex);
                // The wait below gives the mutex up while running stays raised, so a second
                // handler called meanwhile would get in here and make mostRunning 2.
                mostRunning = std::max(mostRunning, ++running);
                datagrams.push_back(drain(reader.get()));
                senders.push_back(canonicalOf(from.get()) + ":" + narrow(port));
                // Signalled before the handler blocks, so waitCount can see a datagram whose
                // handler is still held.
                changed.notify_all();
                ++waiting;
                changed.wait(lock, [this] { return !hold; });
                --waiting;
                --running;
            });
    }
    // Returns false if fewer than n datagrams came within 10 s; more than n also count as success.
    bool waitCount(std::size_t n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return datagrams.size() >= n; });
    }
    void release() {
        std::lock_guard lock(mutex);
        // Stays false afterwards, so later handlers pass without waiting too.
        hold = false;
        changed.notify_all();
    }
};

// Waits for the operation to reach the expected status. With any status but Completed there is no
// result to fetch and the returned pointer is null.
rt::ComPtr<IOutputStream> streamTo(IDatagramSocket *socket, const std::string &name, std::uint16_t port,
                                   AsyncStatus expected = AsyncStatus::Completed) {
    rt::ComPtr<IAsyncOperation<IOutputStream *>> op;
    EXPECT_EQ(socket->GetOutputStreamAsync(host(name).get(), hs(std::to_string(port)).get(), op.put()), S_OK);
    EXPECT_EQ(waitOp(op.get()), expected);
    IOutputStream *raw = nullptr;
    if (expected == AsyncStatus::Completed)
        op->GetResults(&raw);
    // GetResults hands over a reference of its own, so it is attached rather than counted again.
    return rt::ComPtr<IOutputStream>::attach(raw);
}

// A failed ASSERT in here leaves only this helper; the calling test goes on.
void storeOn(IOutputStream *stream, const std::string &bytes) {
    rt::ComPtr<IDataWriter> writer;
    ASSERT_EQ(net::DataWriter::create(stream, writer.put()), S_OK);
    ASSERT_EQ(writer->WriteBuffer(bufferOf(bytes).get()), S_OK);
    rt::ComPtr<IAsyncOperation<std::uint32_t>> op;
    ASSERT_EQ(writer->StoreAsync(op.put()), S_OK);
    EXPECT_EQ(waitOp(op.get()), AsyncStatus::Completed);
}

std::string localPortOf(IDatagramSocket *socket) {
    rt::ComPtr<IDatagramSocketInformation> info;
    socket->get_Information(info.put());
    rt::HString port;
    info->get_LocalPort(port.put());
    return narrow(port);
}

using DatagramSocket = NetTest;

TEST_F(DatagramSocket, BindsAPortTheSystemPicks) {
    rt::ComPtr<IDatagramSocket> socket = newSocket();
    EXPECT_EQ(localPortOf(socket.get()), "") << "no port before the bind";
    rt::ComPtr<IAsyncAction> bind;
    // An empty service name leaves the choice of port to the system, so the test only checks that
    // the port is not 0.
    ASSERT_EQ(socket->BindServiceNameAsync(hs("").get(), bind.put()), S_OK);
    ASSERT_EQ(waitOp(bind.get()), AsyncStatus::Completed);
    EXPECT_NE(std::stoi(localPortOf(socket.get())), 0);
    rt::ComPtr<IAsyncAction> again;
    // A second bind is refused at the call, with no operation to wait for. The next line shows
    // that the text is checked before the state: "port" is no number and gives E_INVALIDARG
    // although the socket is already bound.
    EXPECT_EQ(socket->BindServiceNameAsync(hs("0").get(), again.put()), E_ILLEGAL_METHOD_CALL);
    EXPECT_EQ(socket->BindServiceNameAsync(hs("port").get(), again.put()), E_INVALIDARG);
}

TEST_F(DatagramSocket, ASecondBindOfAPortFailsAsInUse) {
    rt::ComPtr<IDatagramSocket> first = newSocket(), second = newSocket();
    rt::ComPtr<IAsyncAction> bind;
    net::hostSetLoopbackOnly(true);
    ASSERT_EQ(first->BindServiceNameAsync(hs("").get(), bind.put()), S_OK);
    ASSERT_EQ(waitOp(bind.get()), AsyncStatus::Completed);
    // The call itself succeeds; the port in use shows only as the operation's error.
    ASSERT_EQ(second->BindServiceNameAsync(hs(localPortOf(first.get())).get(), bind.put()), S_OK);
    ASSERT_EQ(waitOp(bind.get()), AsyncStatus::Error);
    EXPECT_EQ(net::SocketError::GetStatus(errorOf(bind.get())), SocketErrorStatus::AddressAlreadyInUse);
}

TEST_F(DatagramSocket, EachStoreIsOneDatagramAndRepliesArrive) {
    Inbox inbox; // before the socket, whose delivery thread calls it
    UdpPeer peer(UdpPeer::Kind::Echo);
    ASSERT_TRUE(peer.bound());
    rt::ComPtr<IDatagramSocket> socket = newSocket();
    EventRegistrationToken token{};
    // Registered before anything is sent, so that the first echo cannot come back without a
    // handler.
    ASSERT_EQ(socket->add_MessageReceived(inbox.handler().get(), &token), S_OK);
    rt::ComPtr<IOutputStream> out = streamTo(socket.get(), "127.0.0.1", peer.port());
    ASSERT_TRUE(out);
    rt::ComPtr<IDataWriter> writer;
    ASSERT_EQ(net::DataWriter::create(out.get(), writer.put()), S_OK);
    // Both stores go through one writer, yet the peer must see "first" and "second" as separate
    // datagrams, not as one joined text.
    for (const char *d : {"first", "second"}) {
        writer->WriteBuffer(bufferOf(d).get());
        rt::ComPtr<IAsyncOperation<std::uint32_t>> op;
        ASSERT_EQ(writer->StoreAsync(op.put()), S_OK);
        EXPECT_EQ(waitOp(op.get()), AsyncStatus::Completed);
    }
    ASSERT_TRUE(peer.waitReceived(2));
    EXPECT_EQ(peer.received(), (std::vector<std::string>{"first", "second"}));
    ASSERT_TRUE(inbox.waitCount(2));
    EXPECT_EQ(inbox.datagrams, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(inbox.senders[0], "127.0.0.1:" + std::to_string(peer.port()));
    socket->remove_MessageReceived(token);
}

TEST_F(DatagramSocket, DeliveryIsSerialAndTakesNothingWhileAHandlerWaits) {
    Inbox inbox; // before the socket, whose delivery thread calls it
    UdpPeer peer(UdpPeer::Options{UdpPeer::Kind::Burst, 50});
    rt::ComPtr<IDatagramSocket> socket = newSocket();
    // Blocks the handler on the first of the peer's 50 datagrams until release is called.
    inbox.hold = true;
    EventRegistrationToken token{};
    socket->add_MessageReceived(inbox.handler().get(), &token);
    rt::ComPtr<IOutputStream> out = streamTo(socket.get(), "127.0.0.1", peer.port());
    storeOn(out.get(), "go");
    ASSERT_TRUE(inbox.waitCount(1));
    std::this_thread::sleep_for(50ms); // the other 49 wait in the system meanwhile
    // One datagram, not two or more: while its handler waits, the socket must not deliver the
    // next.
    EXPECT_EQ(inbox.datagrams.size(), 1u);
    inbox.release();
    ASSERT_TRUE(inbox.waitCount(50));
    // The burst carries the texts "0" to "49", so the comparison catches a lost, repeated or
    // reordered datagram.
    std::vector<std::string> expected;
    for (int i = 0; i < 50; ++i)
        expected.push_back(std::to_string(i));
    EXPECT_EQ(inbox.datagrams, expected);
    EXPECT_EQ(inbox.mostRunning, 1);
}

TEST_F(DatagramSocket, AConnectedSocketSendsToItsPeer) {
    Inbox inbox; // before the socket, whose delivery thread calls it
    UdpPeer peer(UdpPeer::Kind::Echo);
    rt::ComPtr<IDatagramSocket> socket = newSocket();
    rt::ComPtr<IOutputStream> early;
    // Without a connected peer there is no default destination, so the stream is refused until
    // ConnectAsync has completed.
    EXPECT_EQ(socket->get_OutputStream(early.put()), E_ILLEGAL_METHOD_CALL);
    EventRegistrationToken token{};
    socket->add_MessageReceived(inbox.handler().get(), &token);
    rt::ComPtr<IAsyncAction> connect;
    ASSERT_EQ(socket->ConnectAsync(host("127.0.0.1").get(), hs(std::to_string(peer.port())).get(), connect.put()),
              S_OK);
    ASSERT_EQ(waitOp(connect.get()), AsyncStatus::Completed);
    rt::ComPtr<IDatagramSocketInformation> info;
    socket->get_Information(info.put());
    rt::HString remotePort;
    info->get_RemotePort(remotePort.put());
    EXPECT_EQ(narrow(remotePort), std::to_string(peer.port()));
    rt::ComPtr<IOutputStream> out;
    ASSERT_EQ(socket->get_OutputStream(out.put()), S_OK);
    storeOn(out.get(), "hi");
    ASSERT_TRUE(inbox.waitCount(1));
    EXPECT_EQ(inbox.datagrams[0], "hi");
}

TEST_F(DatagramSocket, TheGuardRefusesOtherPeersAndRedirectsComeFirst) {
    UdpPeer peer(UdpPeer::Kind::Sink);
    net::hostSetLoopbackOnly(true);
    rt::ComPtr<IDatagramSocket> socket = newSocket();
    rt::ComPtr<IAsyncOperation<IOutputStream *>> op;
    // The guard's refusal comes as the operation's error; the call still returns S_OK.
    ASSERT_EQ(socket->GetOutputStreamAsync(host("198.51.100.1").get(), hs("9").get(), op.put()), S_OK);
    ASSERT_EQ(waitOp(op.get()), AsyncStatus::Error);
    EXPECT_EQ(net::SocketError::GetStatus(errorOf(op.get())), SocketErrorStatus::ConnectionRefused);
    // Sends the address and port refused above to the local peer. The same destination then opens
    // with the guard still on, which works only if the redirect is applied before the guard looks
    // at the address.
    net::hostAddRedirect({"198.51.100.1", 9, "127.0.0.1", peer.port()});
    rt::ComPtr<IOutputStream> out = streamTo(socket.get(), "198.51.100.1", 9);
    storeOn(out.get(), "redirected");
    ASSERT_TRUE(peer.waitReceived(1));
    EXPECT_EQ(peer.received()[0], "redirected");
}

TEST_F(DatagramSocket, DatagramsTooLargeForTheSystemFailTheirStore) {
    UdpPeer peer(UdpPeer::Kind::Sink);
    rt::ComPtr<IDatagramSocket> socket = newSocket();
    rt::ComPtr<IOutputStream> out = streamTo(socket.get(), "127.0.0.1", peer.port());
    rt::ComPtr<IDataWriter> writer;
    net::DataWriter::create(out.get(), writer.put());
    // 65507 is the largest payload of a UDP datagram over IPv4: 65535 less 20 bytes of IP header
    // and 8 of UDP header. So 65508 is the first size to fail, while an empty store still
    // completes.
    for (std::size_t size : {std::size_t(0), std::size_t(65507), std::size_t(65508), std::size_t(70000)}) {
        writer->WriteBuffer(bufferOf(std::string(size, 'x')).get());
        rt::ComPtr<IAsyncOperation<std::uint32_t>> op;
        ASSERT_EQ(writer->StoreAsync(op.put()), S_OK);
        EXPECT_EQ(waitOp(op.get()), size <= 65507 ? AsyncStatus::Completed : AsyncStatus::Error) << size;
    }
}

// One lookup: the text asked for, the status it must end with, and the remote addresses in the
// order expected, empty for a failure.
struct PairsCase {
    const char *name;
    const char *text;
    AsyncStatus status;
    std::vector<std::string> addresses;
};

class EndpointPairs : public NetTest, public ::testing::WithParamInterface<PairsCase> {};

TEST_P(EndpointPairs, LookUpNumericTextsAndTableNames) {
    const PairsCase &c = GetParam();
    net::HostTable table;
    // The entry is in lower case while one case asks for "TWO.test", so the lookup has to ignore
    // case.
    table.entries.push_back({"two.test", {"127.0.0.1", "::1"}, std::chrono::milliseconds(0)});
    net::hostSetHostTable(table);
    rt::ComPtr<EndpointPairsOperation> op;
    ASSERT_EQ(net::DatagramSocket::GetEndpointPairsAsync(host(c.text).get(), hs("0").get(),
                                                         HostNameSortOptions::OptimizeForLongConnections, op.put()),
              S_OK);
    ASSERT_EQ(waitOp(op.get()), c.status);
    // A failed lookup has no pairs to read; its error is checked instead.
    if (c.status != AsyncStatus::Completed) {
        EXPECT_EQ(net::SocketError::GetStatus(errorOf(op.get())), SocketErrorStatus::HostNotFound);
        return;
    }
    IVectorView<IEndpointPair *> *raw = nullptr;
    ASSERT_EQ(op->GetResults(&raw), S_OK);
    // Takes over the reference that GetResults returned.
    auto pairs = rt::ComPtr<IVectorView<IEndpointPair *>>::attach(raw);
    std::uint32_t n = 0;
    pairs->get_Size(&n);
    std::vector<std::string> got;
    for (std::uint32_t i = 0; i < n; ++i) {
        rt::ComPtr<IEndpointPair> pair;
        pairs->GetAt(i, pair.put());
        rt::ComPtr<IHostName> remote;
        pair->get_RemoteHostName(remote.put());
        got.push_back(canonicalOf(remote.get()));
    }
    EXPECT_EQ(got, c.addresses);
}

const PairsCase kPairsCases[] = {
    {"Numeric", "10.1.2.3", AsyncStatus::Completed, {"10.1.2.3"}},
    {"TableName", "TWO.test", AsyncStatus::Completed, {"127.0.0.1", "::1"}},
    {"MissingName", "three.test", AsyncStatus::Error, {}},
};

// The names become part of the test names, where GoogleTest accepts no spaces or dashes.
INSTANTIATE_TEST_SUITE_P(Lookups, EndpointPairs, ::testing::ValuesIn(kPairsCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(DatagramSocket, ASlowLookupCanBeCancelledAtOnce) {
    net::HostTable table;
    // The answer takes 3 s, so the operation is still pending when Cancel is called.
    table.entries.push_back({"slow.test", {"127.0.0.1"}, std::chrono::milliseconds(3000)});
    net::hostSetHostTable(table);
    rt::ComPtr<EndpointPairsOperation> op;
    ASSERT_EQ(net::DatagramSocket::GetEndpointPairsAsync(host("slow.test").get(), hs("0").get(),
                                                         HostNameSortOptions::None, op.put()),
              S_OK);
    rt::ComPtr<IAsyncInfo> info;
    op->QueryInterface(info.put());
    info->Cancel();
    AsyncStatus status;
    // Read straight after Cancel with no wait between, so the status must change at once and not
    // when the lookup returns.
    info->get_Status(&status);
    EXPECT_EQ(status, AsyncStatus::Canceled);
}

TEST_F(DatagramSocket, WorksOverIpv6Loopback) {
    Inbox inbox; // before the socket, whose delivery thread calls it
    // Skips on a machine without IPv6 loopback, where the peer could not be bound.
    if (!testsupport::ipv6LoopbackAvailable()) {
        GTEST_SKIP() << "::1 cannot be bound here";
    }
    UdpPeer peer(UdpPeer::Options{UdpPeer::Kind::Echo, 0, true});
    rt::ComPtr<IDatagramSocket> socket = newSocket();
    EventRegistrationToken token{};
    socket->add_MessageReceived(inbox.handler().get(), &token);
    rt::ComPtr<IOutputStream> out = streamTo(socket.get(), "::1", peer.port());
    storeOn(out.get(), "v6");
    ASSERT_TRUE(inbox.waitCount(1));
    // The address is joined to the port without brackets, so only the part after the last colon is
    // the port.
    EXPECT_EQ(inbox.senders[0], "::1:" + std::to_string(peer.port()));
}

} // namespace
