// Stream sockets against real loopback peers: connects and their outcomes (refused, guarded, redirected,
// delayed, timed out, named through the host table), reads through a data reader (partial loads, end of
// stream, resets, cancelled loads) and writes through a data writer (order, copies, slow peers).
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "net_test_util.h"
#include "platform/net/socket_error.h"
#include "platform/net/stream_socket.h"
#include "support/loopback_peers.h"

namespace {

using namespace nettest;
using testsupport::TcpPeer;

// A connected socket with a reader and a writer over its two streams. The socket is kept beside
// them so that tests can query or close it while loads and stores are running.
struct Connection {
    rt::ComPtr<IStreamSocket> socket;
    rt::ComPtr<IDataReader> reader;
    rt::ComPtr<IDataWriter> writer;
};

rt::ComPtr<IStreamSocket> newSocket() {
    rt::ComPtr<IStreamSocket> s;
    EXPECT_EQ(net::StreamSocket::create(s.put()), S_OK);
    return s;
}

// Only starts the connect and checks that the call was accepted. The outcome belongs to the
// returned action, so callers can wait for it, expect an error or cancel it.
rt::ComPtr<IAsyncAction> startConnect(IStreamSocket *socket, const std::string &name, std::uint16_t port) {
    rt::ComPtr<IAsyncAction> action;
    EXPECT_EQ(socket->ConnectAsync(host(name).get(), hs(std::to_string(port)).get(), SocketProtectionLevel::PlainSocket,
                                   action.put()),
              S_OK);
    return action;
}

// For tests that need a working connection: it waits for the connect and records a failure if that
// does not complete.
Connection connectTo(const std::string &name, std::uint16_t port) {
    Connection c;
    c.socket = newSocket();
    rt::ComPtr<IAsyncAction> action = startConnect(c.socket.get(), name, port);
    EXPECT_EQ(waitOp(action.get()), AsyncStatus::Completed) << name << ":" << port;
    rt::ComPtr<IInputStream> in;
    rt::ComPtr<IOutputStream> out;
    c.socket->get_InputStream(in.put());
    c.socket->get_OutputStream(out.put());
    EXPECT_EQ(net::DataReader::create(in.get(), c.reader.put()), S_OK);
    EXPECT_EQ(net::DataWriter::create(out.get(), c.writer.put()), S_OK);
    // Partial loads end with whatever has arrived, so a test may ask for 100 bytes and get 4. A
    // test that needs the full count sets None itself.
    c.reader->put_InputStreamOptions(InputStreamOptions::Partial);
    return c;
}

// Writes and waits until the store has finished, and checks that it reports the full length. A
// failed ASSERT here leaves only this helper; the calling test goes on.
void store(IDataWriter *writer, const std::string &bytes) {
    ASSERT_EQ(writer->WriteBuffer(bufferOf(bytes).get()), S_OK);
    rt::ComPtr<IAsyncOperation<std::uint32_t>> op;
    ASSERT_EQ(writer->StoreAsync(op.put()), S_OK);
    ASSERT_EQ(waitOp(op.get()), AsyncStatus::Completed);
    std::uint32_t n = 0;
    op->GetResults(&n);
    EXPECT_EQ(n, bytes.size());
}

// Loads until n bytes are unconsumed, or a load ends another way (its status is returned then).
AsyncStatus loadUntil(IDataReader *reader, std::uint32_t n, HRESULT *error = nullptr) {
    for (;;) {
        // Counts what the reader already holds before each load and asks only for the rest. With n
        // = 5 and 3 bytes already there, the next load asks for 2; with 5 there, no load is
        // started.
        std::uint32_t have = 0;
        reader->get_UnconsumedBufferLength(&have);
        if (have >= n)
            return AsyncStatus::Completed;
        rt::ComPtr<IAsyncOperation<std::uint32_t>> load;
        // A load that cannot even start has no operation to ask, so *error keeps the value the
        // caller gave it.
        if (FAILED(reader->LoadAsync(n - have, load.put())))
            return AsyncStatus::Error;
        AsyncStatus s = waitOp(load.get());
        std::uint32_t got = 0;
        if (s == AsyncStatus::Completed)
            load->GetResults(&got);
        // A completed load of zero bytes is the end of the stream. More loads would return zero
        // again and the loop would never finish, so it stops here and returns Canceled, which
        // callers can tell from having their n bytes.
        if (s != AsyncStatus::Completed || got == 0) {
            if (error)
                *error = errorOf(load.get());
            return s == AsyncStatus::Completed ? AsyncStatus::Canceled : s;
        }
    }
}

using StreamSocket = NetTest;

TEST_F(StreamSocket, ConnectsEchoesAndDescribesBothEnds) {
    TcpPeer peer(TcpPeer::Kind::Echo);
    ASSERT_TRUE(peer.listening());
    rt::ComPtr<IStreamSocket> fresh = newSocket();
    rt::ComPtr<IStreamSocketInformation> info;
    ASSERT_EQ(fresh->get_Information(info.put()), S_OK);
    rt::ComPtr<IHostName> none;
    // The getter is called on a socket that never connected. It must leave a null host name, and
    // the port below an empty string.
    info->get_RemoteAddress(none.put());
    EXPECT_EQ(none, nullptr) << "no address before a connection";
    rt::HString port;
    info->get_LocalPort(port.put());
    EXPECT_TRUE(port.empty());

    Connection c = connectTo("127.0.0.1", peer.port());
    ASSERT_EQ(c.socket->get_Information(info.put()), S_OK);
    rt::ComPtr<IHostName> remote, local;
    info->get_RemoteAddress(remote.put());
    info->get_LocalAddress(local.put());
    EXPECT_EQ(canonicalOf(remote.get()), "127.0.0.1");
    EXPECT_EQ(canonicalOf(local.get()), "127.0.0.1");
    rt::HString remotePort, localPort;
    info->get_RemotePort(remotePort.put());
    info->get_LocalPort(localPort.put());
    EXPECT_EQ(narrow(remotePort), std::to_string(peer.port()));
    // The test did not choose the local port; the system did, so only a nonzero value can be
    // expected.
    EXPECT_NE(std::stoi(narrow(localPort)), 0);

    store(c.writer.get(), "hello");
    // The echo may come back in pieces, so the test loads until all 5 bytes are there and drains
    // them together.
    ASSERT_EQ(loadUntil(c.reader.get(), 5), AsyncStatus::Completed);
    EXPECT_EQ(drain(c.reader.get()), "hello");
    rt::ComPtr<IAsyncAction> again;
    // A connected socket refuses another connect in the call itself, without an action that fails
    // later.
    EXPECT_EQ(c.socket->ConnectAsync(host("127.0.0.1").get(), hs(std::to_string(peer.port())).get(),
                                     SocketProtectionLevel::PlainSocket, again.put()),
              E_ILLEGAL_METHOD_CALL);
}

enum class Setup { Refused, Guarded, FaultRefuses, TableName, MissingName, TimedOut, Redirected, Localhost };

// One connect and its expected end. For connects that complete, error is Unknown and is not
// compared. The attempts column separates a refusal by the system (1) from one made before the
// system was asked (0), which the status alone cannot do.
struct ConnectCase {
    const char *name;
    Setup setup;
    AsyncStatus status;
    SocketErrorStatus error;
    int attempts; // connect attempts that reached the system
};

const ConnectCase kConnectCases[] = {
    {"RefusedPort", Setup::Refused, AsyncStatus::Error, SocketErrorStatus::ConnectionRefused, 1},
    {"GuardRefusesWithoutAnAttempt", Setup::Guarded, AsyncStatus::Error, SocketErrorStatus::ConnectionRefused, 0},
    {"FaultRefusesWithoutAnAttempt", Setup::FaultRefuses, AsyncStatus::Error, SocketErrorStatus::ConnectionRefused, 0},
    {"NameFromTheTable", Setup::TableName, AsyncStatus::Completed, SocketErrorStatus::Unknown, 1},
    {"NameMissingFromTheTable", Setup::MissingName, AsyncStatus::Error, SocketErrorStatus::HostNotFound, 0},
    {"SlowConnectTimesOut", Setup::TimedOut, AsyncStatus::Error, SocketErrorStatus::ConnectionTimedOut, 0},
    {"RedirectReachesThePeerPastTheGuard", Setup::Redirected, AsyncStatus::Completed, SocketErrorStatus::Unknown, 1},
    {"LocalhostThroughTheSystemResolver", Setup::Localhost, AsyncStatus::Completed, SocketErrorStatus::Unknown, 1},
};

class StreamConnect : public NetTest, public ::testing::WithParamInterface<ConnectCase> {};

// Each case starts from a plain connect to the echo peer, and the switch changes only the setting,
// name or port it is about. The checks after it are the same for every case.
TEST_P(StreamConnect, EndsAsTheHostSettingsSay) {
    const ConnectCase &c = GetParam();
    TcpPeer peer(TcpPeer::Kind::Echo);
    ASSERT_TRUE(peer.listening());
    std::string name = "127.0.0.1";
    std::uint16_t port = peer.port();
    net::HostTable table;
    // Filled in for every case but installed only by the two that resolve names, so the others run
    // without a table.
    table.entries.push_back({"peer.test", {"127.0.0.1"}, std::chrono::milliseconds(0)});
    switch (c.setup) {
    case Setup::Refused:
        // The peer is listening on its own port, so the refused case needs a different one.
        port = testsupport::refusedTcpPort();
        break;
    case Setup::Guarded:
        net::hostSetLoopbackOnly(true);
        // An address outside loopback, which the guard has to refuse before any packet leaves. The
        // result is the same ConnectionRefused as a real refusal, but with no attempt counted.
        name = "198.51.100.1";
        break;
    case Setup::FaultRefuses:
        // The fault's three values are a delay, whether to refuse, and how many received bytes to
        // let through before a reset; -1 means no reset.
        net::hostSetFault("127.0.0.1", port, {std::chrono::milliseconds(0), true, -1});
        break;
    case Setup::TableName:
        net::hostSetHostTable(table);
        // The table holds "peer.test", so this also checks that names are looked up without regard
        // to case.
        name = "PEER.test";
        break;
    case Setup::MissingName:
        net::hostSetHostTable(table);
        // With a table installed, a name it lacks ends as HostNotFound and no connect is tried.
        name = "absent.test";
        break;
    case Setup::TimedOut:
        net::hostSetConnectTimeout(std::chrono::milliseconds(100));
        // The delay of 60 seconds is far beyond the 100 ms limit, so the limit must cover the
        // delay too. The connect ends while still being held back, hence zero attempts.
        net::hostSetFault("127.0.0.1", port, {std::chrono::milliseconds(60000), false, -1});
        break;
    case Setup::Redirected:
        net::hostSetLoopbackOnly(true);
        net::hostAddRedirect({"198.51.100.1", 80, "127.0.0.1", port});
        name = "198.51.100.1";
        port = 80;
        break;
    case Setup::Localhost:
        name = "localhost";
        break;
    }
    rt::ComPtr<IStreamSocket> socket = newSocket();
    rt::ComPtr<IAsyncAction> action = startConnect(socket.get(), name, port);
    ASSERT_TRUE(action);
    EXPECT_EQ(waitOp(action.get()), c.status);
    if (c.status == AsyncStatus::Error) {
        EXPECT_EQ(net::SocketError::GetStatus(errorOf(action.get())), c.error);
        // GetResults has to hand back the same code that the action's information gives, not a
        // general failure.
        EXPECT_EQ(action->GetResults(), errorOf(action.get()));
    } else {
        EXPECT_EQ(action->GetResults(), S_OK);
        // The system can complete a connect before the peer's side has accepted it, so the test
        // waits for the peer to see the connection.
        EXPECT_TRUE(peer.waitConnections(1));
    }
    // Compared as an absolute number, so the count must start at zero for every test.
    EXPECT_EQ(net::hostConnectAttempts(), static_cast<std::uint64_t>(c.attempts));
}

INSTANTIATE_TEST_SUITE_P(Outcomes, StreamConnect, ::testing::ValuesIn(kConnectCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(StreamSocket, CancellingADelayedConnectIsPromptAndClosesTheSocket) {
    TcpPeer peer(TcpPeer::Kind::Echo);
    // The long delay keeps the connect pending, so that Cancel below meets an action that is still
    // running and has not reached the system.
    net::hostSetFault("127.0.0.1", peer.port(), {std::chrono::milliseconds(60000), false, -1});
    rt::ComPtr<IStreamSocket> socket = newSocket();
    rt::ComPtr<IAsyncAction> action = startConnect(socket.get(), "127.0.0.1", peer.port());
    rt::ComPtr<IAsyncInfo> info;
    action->QueryInterface(info.put());
    AsyncStatus status;
    info->get_Status(&status);
    EXPECT_EQ(status, AsyncStatus::Started);
    info->Cancel();
    info->get_Status(&status);
    EXPECT_EQ(status, AsyncStatus::Canceled) << "Cancel ends the action before it returns";
    EXPECT_EQ(net::hostConnectAttempts(), 0u);
    rt::ComPtr<IAsyncAction> again;
    // Cancelling the connect closes the socket for good. The code is RO_E_CLOSED, not the
    // E_ILLEGAL_METHOD_CALL that a connected socket gives.
    EXPECT_EQ(socket->ConnectAsync(host("127.0.0.1").get(), hs(std::to_string(peer.port())).get(),
                                   SocketProtectionLevel::PlainSocket, again.put()),
              RO_E_CLOSED);
}

TEST_F(StreamSocket, TheEndOfTheStreamLoadsZeroBytes) {
    TcpPeer peer(TcpPeer::Options{TcpPeer::Kind::CloseAfter, 0});
    Connection c = connectTo("127.0.0.1", peer.port());
    rt::ComPtr<IAsyncOperation<std::uint32_t>> load;
    ASSERT_EQ(c.reader->LoadAsync(100, load.put()), S_OK);
    ASSERT_EQ(waitOp(load.get()), AsyncStatus::Completed);
    // Starts at a value the load cannot give, so the zero below must have been written by
    // GetResults.
    std::uint32_t n = 99;
    load->GetResults(&n);
    EXPECT_EQ(n, 0u);
    ASSERT_EQ(c.reader->LoadAsync(100, load.put()), S_OK);
    ASSERT_EQ(waitOp(load.get()), AsyncStatus::Completed) << "the end stays the end";
}

TEST_F(StreamSocket, APeersResetFailsTheLoadAfterItsBytes) {
    // The peer resets once it has had 3 bytes, which is exactly what the store of "abc" supplies.
    // Nothing is sent back, so waiting for a single byte is enough to meet the reset as an error
    // and not as the end of the stream.
    TcpPeer peer(TcpPeer::Options{TcpPeer::Kind::ResetAfter, 3});
    Connection c = connectTo("127.0.0.1", peer.port());
    store(c.writer.get(), "abc");
    HRESULT error = S_OK;
    EXPECT_EQ(loadUntil(c.reader.get(), 1, &error), AsyncStatus::Error);
    EXPECT_EQ(net::SocketError::GetStatus(error), SocketErrorStatus::ConnectionResetByPeer);
}

TEST_F(StreamSocket, AnInjectedResetComesAfterItsBytes) {
    TcpPeer peer(TcpPeer::Kind::Echo);
    // Lets 4 received bytes through and then resets. The peer echoes all 8, so the load fails
    // halfway, yet the 4 bytes loaded before the failure stay in the reader and can still be
    // drained.
    net::hostSetFault("127.0.0.1", peer.port(), {std::chrono::milliseconds(0), false, 4});
    Connection c = connectTo("127.0.0.1", peer.port());
    store(c.writer.get(), "abcdefgh");
    HRESULT error = S_OK;
    EXPECT_EQ(loadUntil(c.reader.get(), 8, &error), AsyncStatus::Error);
    EXPECT_EQ(net::SocketError::GetStatus(error), SocketErrorStatus::ConnectionResetByPeer);
    EXPECT_EQ(drain(c.reader.get()), "abcd");
}

TEST_F(StreamSocket, PartialLoadsTakeWhatHasArrivedAndFullLoadsWaitForTheCount) {
    const std::string payload = "abcdefghij";
    for (InputStreamOptions options : {InputStreamOptions::Partial, InputStreamOptions::None}) {
        // The peer sends the 10 bytes 2 at a time, 20 ms apart. A full load has to sit through all
        // five pieces, while a partial one should end well before the last.
        TcpPeer peer(TcpPeer::Options{TcpPeer::Kind::SlowWriter, 0, payload, 2, std::chrono::milliseconds(20)});
        Connection c = connectTo("127.0.0.1", peer.port());
        c.reader->put_InputStreamOptions(options);
        rt::ComPtr<IAsyncOperation<std::uint32_t>> load;
        ASSERT_EQ(c.reader->LoadAsync(10, load.put()), S_OK);
        ASSERT_EQ(waitOp(load.get()), AsyncStatus::Completed);
        std::uint32_t n = 0;
        load->GetResults(&n);
        if (options == InputStreamOptions::None) {
            EXPECT_EQ(n, 10u);
        } else {
            EXPECT_GE(n, 1u);
            EXPECT_LT(n, 10u) << "a partial load ends with the first piece";
        }
        // After a partial load this fetches the rest. After a full one the reader already holds 10
        // bytes and it returns without loading. Either way no byte may be lost or repeated.
        ASSERT_EQ(loadUntil(c.reader.get(), 10), AsyncStatus::Completed);
        EXPECT_EQ(drain(c.reader.get()), payload);
    }
}

TEST_F(StreamSocket, OneLoadRunsAtATimeAndReadingIsSafeMeanwhile) {
    TcpPeer peer(TcpPeer::Kind::Echo);
    Connection c = connectTo("127.0.0.1", peer.port());
    rt::ComPtr<IAsyncOperation<std::uint32_t>> load, second;
    // The echo peer has been sent nothing yet, so this load stays pending while the calls below
    // are made.
    ASSERT_EQ(c.reader->LoadAsync(100, load.put()), S_OK);
    EXPECT_EQ(c.reader->LoadAsync(100, second.put()), E_ILLEGAL_METHOD_CALL);
    std::uint32_t n = 7;
    EXPECT_EQ(c.reader->get_UnconsumedBufferLength(&n), S_OK);
    EXPECT_EQ(n, 0u);
    rt::ComPtr<IBuffer> empty, tooMuch;
    // Reads during a pending load answer from what is already there: zero bytes succeed, and one
    // byte fails with E_BOUNDS without waiting for the load.
    EXPECT_EQ(c.reader->ReadBuffer(0, empty.put()), S_OK);
    EXPECT_EQ(c.reader->ReadBuffer(1, tooMuch.put()), E_BOUNDS);
    // Storing while the load runs shows that the two directions do not block each other. The 4
    // echoed bytes complete the load of 100, because it is partial.
    store(c.writer.get(), "ping");
    ASSERT_EQ(waitOp(load.get()), AsyncStatus::Completed);
    EXPECT_EQ(drain(c.reader.get()), "ping");
}

TEST_F(StreamSocket, ACancelledLoadConsumesNothing) {
    TcpPeer peer(TcpPeer::Kind::Echo);
    Connection c = connectTo("127.0.0.1", peer.port());
    // Every round must be able to start a new load, so a cancelled one has to free the reader's
    // only load slot by the time Cancel returns.
    for (int round = 0; round < 20; ++round) {
        rt::ComPtr<IAsyncOperation<std::uint32_t>> load;
        ASSERT_EQ(c.reader->LoadAsync(100, load.put()), S_OK);
        rt::ComPtr<IAsyncInfo> info;
        load->QueryInterface(info.put());
        info->Cancel();
        AsyncStatus status;
        info->get_Status(&status);
        EXPECT_EQ(status, AsyncStatus::Canceled);
    }
    // If any of the 20 cancelled loads were still reading, it could take some of these bytes, and
    // the reader would come up short of "xyz".
    store(c.writer.get(), "xyz");
    ASSERT_EQ(loadUntil(c.reader.get(), 3), AsyncStatus::Completed);
    EXPECT_EQ(drain(c.reader.get()), "xyz");
}

TEST_F(StreamSocket, StoresCopyAtWriteBufferAndKeepTheirOrder) {
    TcpPeer peer(TcpPeer::Kind::Echo);
    Connection c = connectTo("127.0.0.1", peer.port());
    rt::ComPtr<IBuffer> staging = bufferOf("one-");
    std::vector<rt::ComPtr<IAsyncOperation<std::uint32_t>>> stores;
    for (const char *piece : {"one-", "two-", "six-"}) {
        // Overwrites the one buffer while earlier stores may still be running. The peer gets
        // "one-two-six-" only if WriteBuffer copied the bytes when it was called; otherwise an
        // earlier piece could go out with later text.
        std::copy(piece, piece + 4, storage::bufferBytes(staging.get()));
        ASSERT_EQ(c.writer->WriteBuffer(staging.get()), S_OK);
        std::uint32_t unstored = 0;
        c.writer->get_UnstoredBufferLength(&unstored);
        // Starting a store takes its bytes out of the unstored count without waiting for the store
        // to end. If they stayed in, the second round would show 8.
        EXPECT_EQ(unstored, 4u);
        stores.emplace_back();
        ASSERT_EQ(c.writer->StoreAsync(stores.back().put()), S_OK);
    }
    for (auto &s : stores)
        EXPECT_EQ(waitOp(s.get()), AsyncStatus::Completed);
    ASSERT_EQ(loadUntil(c.reader.get(), 12), AsyncStatus::Completed);
    EXPECT_EQ(drain(c.reader.get()), "one-two-six-");
    rt::ComPtr<IAsyncOperation<std::uint32_t>> nothing;
    // Nothing has been written since the last store. An empty store is still accepted, completes
    // and reports 0.
    ASSERT_EQ(c.writer->StoreAsync(nothing.put()), S_OK);
    std::uint32_t n = 9;
    EXPECT_EQ(waitOp(nothing.get()), AsyncStatus::Completed);
    nothing->GetResults(&n);
    EXPECT_EQ(n, 0u);
}

TEST_F(StreamSocket, ASlowReaderReceivesEveryByteInOrder) {
    TcpPeer peer(TcpPeer::Options{TcpPeer::Kind::SlowReader, 0, "", 65536, std::chrono::milliseconds(1)});
    Connection c = connectTo("127.0.0.1", peer.port());
    std::string sent;
    std::vector<rt::ComPtr<IAsyncOperation<std::uint32_t>>> stores;
    // Queues 32 blocks of 65536 bytes, 2 MiB in all, without waiting for any store. The peer
    // drains them slowly, so the writer has to cope with a send buffer that fills up and still
    // keep the order.
    for (int i = 0; i < 32; ++i) {
        std::string block(65536, static_cast<char>('a' + i % 26));
        // The fill letter repeats after 26 blocks, so block 26 would look just like block 0. The
        // block's number in its first byte makes swapped blocks show.
        block[0] = static_cast<char>(i);
        sent += block;
        ASSERT_EQ(c.writer->WriteBuffer(bufferOf(block).get()), S_OK);
        stores.emplace_back();
        ASSERT_EQ(c.writer->StoreAsync(stores.back().put()), S_OK);
    }
    for (auto &s : stores)
        EXPECT_EQ(waitOp(s.get(), 60s), AsyncStatus::Completed);
    ASSERT_TRUE(peer.waitReceived(sent.size(), 60s));
    // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 2 MiB.
    EXPECT_TRUE(peer.received() == sent);
}

TEST_F(StreamSocket, ClosingFailsTheOperationsStillRunning) {
    TcpPeer peer(TcpPeer::Kind::Sink);
    Connection c = connectTo("127.0.0.1", peer.port());
    rt::ComPtr<IAsyncOperation<std::uint32_t>> load;
    ASSERT_EQ(c.reader->LoadAsync(100, load.put()), S_OK);
    rt::ComPtr<IClosable> closable;
    ASSERT_EQ(c.socket->QueryInterface(closable.put()), S_OK);
    closable->Close();
    // Closing the socket ends the load as Error with OperationAborted. Canceled is what a load
    // reports when its own Cancel was called.
    EXPECT_EQ(waitOp(load.get()), AsyncStatus::Error);
    EXPECT_EQ(net::SocketError::GetStatus(errorOf(load.get())), SocketErrorStatus::OperationAborted);
    rt::ComPtr<IAsyncOperation<std::uint32_t>> after;
    // The reader still accepts a load after the close, so the failed one has freed its slot. The
    // closed socket shows in the operation's result, not in the call's return value.
    EXPECT_EQ(c.reader->LoadAsync(100, after.put()), S_OK);
    EXPECT_EQ(waitOp(after.get()), AsyncStatus::Error) << "a closed socket reads nothing";
}

TEST_F(StreamSocket, WorksOverIpv6Loopback) {
    if (!testsupport::ipv6LoopbackAvailable()) {
        GTEST_SKIP() << "::1 cannot be bound here";
    }
    TcpPeer peer(TcpPeer::Options{TcpPeer::Kind::Echo, 0, "", 1, std::chrono::milliseconds(1), true});
    ASSERT_TRUE(peer.listening());
    // The guard has to accept ::1 as loopback too, not only 127.0.0.1.
    net::hostSetLoopbackOnly(true);
    Connection c = connectTo("::1", peer.port());
    rt::ComPtr<IStreamSocketInformation> info;
    c.socket->get_Information(info.put());
    rt::ComPtr<IHostName> remote;
    info->get_RemoteAddress(remote.put());
    EXPECT_EQ(canonicalOf(remote.get()), "::1");
    store(c.writer.get(), "six");
    ASSERT_EQ(loadUntil(c.reader.get(), 3), AsyncStatus::Completed);
    EXPECT_EQ(drain(c.reader.get()), "six");
}

} // namespace
