// The network stand-ins under concurrent use: loads cancelled while bytes arrive lose and repeat nothing;
// sockets and listeners released while their delivery threads are busy.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "net_test_util.h"
#include "platform/net/datagram_socket.h"
#include "platform/net/stream_socket.h"
#include "platform/net/stream_socket_listener.h"
#include "support/loopback_peers.h"

namespace {

using namespace nettest;
using testsupport::TcpPeer;
using testsupport::UdpPeer;

using StandinsRace = NetTest;

// One thread sends known text to an echoing peer while this one loads it back in random amounts
// and cancels about half of the loads. Comparing the whole text at the end shows any byte that a
// cancel dropped, doubled or moved.
TEST_F(StandinsRace, CancelledLoadsRacingArrivalsKeepTheStreamWhole) {
    TcpPeer peer(TcpPeer::Kind::Echo);
    rt::ComPtr<IStreamSocket> socket;
    ASSERT_EQ(net::StreamSocket::create(socket.put()), S_OK);
    rt::ComPtr<IAsyncAction> connect;
    ASSERT_EQ(socket->ConnectAsync(host("127.0.0.1").get(), hs(std::to_string(peer.port())).get(),
                                   SocketProtectionLevel::PlainSocket, connect.put()),
              S_OK);
    ASSERT_EQ(waitOp(connect.get()), AsyncStatus::Completed);
    rt::ComPtr<IInputStream> in;
    rt::ComPtr<IOutputStream> out;
    socket->get_InputStream(in.put());
    socket->get_OutputStream(out.put());
    rt::ComPtr<IDataReader> reader;
    rt::ComPtr<IDataWriter> writer;
    net::DataReader::create(in.get(), reader.put());
    net::DataWriter::create(out.get(), writer.put());
    // Partial lets a load finish with fewer bytes than it asked for. Without it, a load of 64 near
    // the end of the text would wait for bytes that never come.
    reader->put_InputStreamOptions(InputStreamOptions::Partial);

    // The numbers make each piece different, so a lost or repeated piece cannot hide among equal
    // neighbours.
    std::string expected;
    for (int i = 0; i < 400; ++i)
        expected += "piece" + std::to_string(i) + ";";
    // This thread uses only the writer and the test's thread only the reader. Both read expected,
    // which must not change from here on.
    std::thread sender([&] {
        for (std::size_t at = 0; at < expected.size(); at += 7) {
            writer->WriteBuffer(bufferOf(expected.substr(at, 7)).get());
            rt::ComPtr<IAsyncOperation<std::uint32_t>> op;
            writer->StoreAsync(op.put());
            // The offset grows by 7, so this pauses after every tenth write and spreads the
            // arrivals over the loads.
            if (at % 70 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // The fixed seed repeats the same sizes and cancel choices in each run; only the timing of the
    // threads varies.
    std::mt19937 random(7);
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // Lost bytes would keep got short for good. The deadline ends the loop so that the comparison
    // reports the loss instead of the test hanging.
    while (got.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
        rt::ComPtr<IAsyncOperation<std::uint32_t>> load;
        // The amount runs from 1 to 64 and is never 0, so each load has something to wait for.
        ASSERT_EQ(reader->LoadAsync(1 + random() % 64, load.put()), S_OK);
        if (random() % 2) {
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
            rt::ComPtr<IAsyncInfo> info;
            load->QueryInterface(info.put());
            info->Cancel();
        }
        // A cancel may come too late, so a load can end as either completed or cancelled. Only an
        // error is wrong.
        AsyncStatus s = waitOp(load.get());
        ASSERT_NE(s, AsyncStatus::Error);
        // Drained whatever the status was, since bytes may have reached the reader before the
        // cancel took effect. Skipping this for cancelled loads would hold those bytes back.
        got += drain(reader.get());
    }
    sender.join();
    EXPECT_EQ(got, expected);
}

TEST_F(StandinsRace, DatagramSocketsGoWhileDatagramsArrive) {
    UdpPeer peer(UdpPeer::Options{UdpPeer::Kind::Burst, 40});
    // Shared with the handlers: a handler running when a socket's last reference goes holds the socket until it
    // returns, which may be after this test has.
    auto delivered = std::make_shared<std::atomic<int>>(0);
    // Each round builds a new socket, asks the peer for a burst and lets the socket go at the
    // closing brace. Rounds divisible by 3 wait for a delivery first; the others vary the delay to
    // hit different moments.
    for (int round = 0; round < 30; ++round) {
        rt::ComPtr<IDatagramSocket> socket;
        ASSERT_EQ(net::DatagramSocket::create(socket.put()), S_OK);
        EventRegistrationToken token{};
        auto handler = rt::makeDelegate<IDatagramMessageReceivedHandler>(
            [delivered](IDatagramSocket *, IDatagramSocketMessageReceivedEventArgs *args) {
                rt::ComPtr<IDataReader> reader;
                args->GetDataReader(reader.put());
                drain(reader.get());
                ++*delivered;
            });
        // Added before the request is sent, so the burst cannot begin while the socket has no
        // handler.
        socket->add_MessageReceived(handler.get(), &token);
        rt::ComPtr<IAsyncOperation<IOutputStream *>> op;
        socket->GetOutputStreamAsync(host("127.0.0.1").get(), hs(std::to_string(peer.port())).get(), op.put());
        ASSERT_EQ(waitOp(op.get()), AsyncStatus::Completed);
        IOutputStream *raw = nullptr;
        op->GetResults(&raw);
        // GetResults hands over a reference, and attach takes it without adding another. An
        // ordinary copy would leave one too many, and the stream would never be released.
        auto out = rt::ComPtr<IOutputStream>::attach(raw);
        rt::ComPtr<IDataWriter> writer;
        net::DataWriter::create(out.get(), writer.put());
        // The counter runs on through all the rounds, so progress is measured against its value at
        // this point and not against 0.
        const int before = delivered->load(); // before the burst is asked for
        writer->WriteBuffer(bufferOf("go").get());
        rt::ComPtr<IAsyncOperation<std::uint32_t>> store;
        writer->StoreAsync(store.put());
        // Waits for the request to be stored before the round goes on, so that the release has a
        // burst to meet.
        waitOp(store.get());
        if (round % 3 == 0) {
            // Some rounds let the burst begin to arrive, so the release meets a running delivery.
            for (int i = 0; i < 5000 && delivered->load() == before; ++i)
                std::this_thread::sleep_for(1ms);
            EXPECT_GT(delivered->load(), before) << round;
        } else {
            // The wait is 0 to 400 microseconds, depending on the round: round 5 does not wait at
            // all, and round 4 waits 400.
            std::this_thread::sleep_for(std::chrono::microseconds(100 * (round % 5)));
        }
        // The last references go while the burst is arriving.
    }
}

TEST_F(StandinsRace, ListenersGoWhileClientsConnect) {
    net::hostSetLoopbackOnly(true);
    for (int round = 0; round < 20; ++round) {
        rt::ComPtr<IStreamSocketListener> listener;
        ASSERT_EQ(net::StreamSocketListener::create(listener.put()), S_OK);
        // The handler holds this local by reference, which relies on Close letting no handler run
        // afterwards. The datagram test has no such point and shares its counter instead.
        std::atomic<int> seen{0};
        EventRegistrationToken token{};
        auto handler = rt::makeDelegate<IConnectionReceivedHandler>(
            [&seen](IStreamSocketListener *, IStreamSocketListenerConnectionReceivedEventArgs *) { ++seen; });
        listener->add_ConnectionReceived(handler.get(), &token);
        rt::ComPtr<IAsyncAction> bind;
        listener->BindServiceNameAsync(hs("").get(), bind.put());
        ASSERT_EQ(waitOp(bind.get()), AsyncStatus::Completed);
        rt::ComPtr<IStreamSocketListenerInformation> info;
        listener->get_Information(info.put());
        rt::HString port;
        // The clients need the port the listener really got, so it is read only after the bind has
        // completed.
        info->get_LocalPort(port.put());
        const auto p = static_cast<std::uint16_t>(std::stoi(narrow(port)));
        // Makes five connections, one after the other. Some may come after Close and find no
        // listener; their outcome is not checked.
        std::thread clients([p] {
            for (int i = 0; i < 5; ++i)
                testsupport::tcpConnectAndSend(p, "x");
        });
        // From 0 to 600 microseconds, so that Close comes before, between or after the connections
        // in different rounds.
        std::this_thread::sleep_for(std::chrono::microseconds(200 * (round % 4)));
        // Closed while clients come: once Close returns no handler runs (a handler running when the last
        // reference goes would hold the listener until it returns).
        rt::ComPtr<IClosable> closable;
        listener->QueryInterface(closable.put());
        closable->Close();
        // Must be read after Close returns. Read earlier, it could miss a handler that was still
        // allowed to run, and the last check would fail without cause.
        const int atClose = seen.load();
        listener = nullptr;
        // Joined before the final comparison, so that the late connections have been tried and had
        // their chance to raise the count.
        clients.join();
        EXPECT_EQ(seen.load(), atClose);
    }
}

} // namespace
