// The socket library under concurrent use (also run under ThreadSanitizer): completions against recv and
// close, loads meeting their time-outs, delivery against destruction, the descriptor table from many threads,
// and the last clean-up while operations complete.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_peers.h"
#include "tools/winrtsock/winrtsock/src/InternalDatagramSocket.h"
#include "tools/winrtsock/winrtsock/src/InternalSocketListener.h"
#include "tools/winrtsock/winrtsock/src/SocketHandleTable.h"
#include "winsock_test_util.h"

namespace {

using namespace wstest;
using testsupport::TcpPeer;
using testsupport::UdpPeer;

using LibraryRace = WinsockTest;

// Two threads share one descriptor: the sender keeps echoes arriving while this thread reads,
// polls and finally closes. The body checks no result of these calls, so a failure shows as a
// crash, a hang or a sanitizer report.
TEST_F(LibraryRace, CompletionsAgainstRecvAndClose) {
    TcpPeer peer(TcpPeer::Kind::Echo);
    std::mt19937 random(3);
    for (int round = 0; round < 40; ++round) {
        ws::SOCKET s = connected(peer.port());
        std::atomic<bool> stop{false};
        std::thread sender([&] {
            for (int i = 0; i < 50 && !stop.load(); ++i) {
                // Only the code for a descriptor that is gone ends the loop early; a send that
                // fails for another reason is simply tried again, up to 50 rounds.
                if (ws::send(s, "0123456789", 10, 0) < 0 && ws::WSAGetLastError() == ws::WSAENOTSOCK)
                    break;
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
        char buffer[64];
        // Between 0 and 29 reads, so the close falls at a different point of the sender's run each
        // round; the fixed seed gives the same counts in every run.
        const int reads = static_cast<int>(random() % 30);
        for (int i = 0; i < reads; ++i) {
            ws::recv(s, buffer, sizeof buffer, 0);
            // The set is rebuilt on each pass because select zeroes the entries that are not
            // ready.
            ws::fd_set set{};
            set.fd_count = 1;
            set.fd_array[0] = s;
            ws::timeval zero{0, 0};
            ws::select(0, &set, nullptr, nullptr, &zero);
        }
        // Closing before stop is set and before the join is what makes the race: the sender may be
        // inside send at this moment.
        ws::closesocket(s);
        stop = true;
        sender.join();
    }
    opened_.clear(); // closed above
}

// The peer writes slowly and the time-out stays close to its pauses, so loads expire while bytes
// are arriving. Whatever a timed-out recv had under way must turn up in a later one, in order.
TEST_F(LibraryRace, LoadsMeetingTheirTimeOutsLoseNothing) {
    std::string payload;
    for (int i = 0; i < 400; ++i)
        payload += static_cast<char>('a' + i % 26);
    TcpPeer peer(TcpPeer::Options{TcpPeer::Kind::SlowWriter, 0, payload, 7, std::chrono::milliseconds(2)});
    ws::SOCKET s = open(ws::SOCK_STREAM, false);
    ws::sockaddr_in to = loopback(peer.port());
    ASSERT_EQ(ws::connect(s, asAddress(to), kAddressLength), 0);
    // Taken after the connect, when the descriptor has its object; the shared pointer keeps that
    // object for the whole loop.
    std::shared_ptr<ws::IRWSocket> socket = ws::handleTableFind(s)->PeekSocket();
    std::string got;
    int timeouts = 0;
    char buffer[64];
    // The cap on rounds ends the test even if bytes were lost and the full length never came.
    for (int i = 0; i < 100000 && got.size() < payload.size(); ++i) {
        socket->SetReceiveTimeout(1 + i % 4); // about as long as the peer's pauses
        int n = ws::recv(s, buffer, sizeof buffer, 0);
        if (n > 0)
            got.append(buffer, static_cast<std::size_t>(n));
        else if (n < 0 && ws::WSAGetLastError() == ws::WSAETIMEDOUT)
            ++timeouts;
        else
            break;
    }
    // The number of time-outs depends on timing, so it is printed with a failure and not checked.
    EXPECT_EQ(got, payload) << timeouts << " time-outs";
}

// Each round runs two races: a datagram descriptor closed while a burst is arriving, then a
// listener closed while clients are connecting.
TEST_F(LibraryRace, DeliveryAgainstDestruction) {
    UdpPeer burst(UdpPeer::Options{UdpPeer::Kind::Burst, 30});
    TcpPeer unused(TcpPeer::Kind::Sink);
    for (int round = 0; round < 30; ++round) {
        ws::SOCKET d = open(ws::SOCK_DGRAM);
        ws::sockaddr_in to = loopback(burst.port());
        ws::sendto(d, "go", 2, 0, asAddress(to), kAddressLength);
        // The pause steps from 0 to 600 microseconds, which moves the close through the burst.
        std::this_thread::sleep_for(std::chrono::microseconds(100 * (round % 7)));
        char buffer[8];
        ws::recv(d, buffer, sizeof buffer, 0);
        ws::closesocket(d);

        std::uint16_t port = testsupport::refusedTcpPort();
        ws::SOCKET l = open(ws::SOCK_STREAM);
        ws::sockaddr_in any = loopback(port, ws::INADDR_ANY);
        // The port was only free when it was looked up, so bind or listen may fail; both branches
        // close the descriptor.
        if (ws::bind(l, asAddress(any), kAddressLength) == 0 && ws::listen(l, 4) == 0) {
            std::thread client([port] {
                for (int i = 0; i < 3; ++i)
                    testsupport::tcpConnectAndSend(port, "x");
            });
            std::this_thread::sleep_for(std::chrono::microseconds(100 * (round % 5)));
            // Closed before the join, so that some of the three connections can meet a listener
            // that is going away.
            ws::closesocket(l);
            client.join();
        } else {
            ws::closesocket(l);
        }
    }
    opened_.clear();
}

TEST_F(LibraryRace, TheTableFromManyThreads) {
    std::vector<std::thread> threads;
    std::atomic<int> made{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&made] {
            std::vector<ws::SOCKET> mine;
            for (int i = 0; i < 200; ++i) {
                ws::SOCKET s = ws::socket(ws::AF_INET, i % 2 ? ws::SOCK_DGRAM : ws::SOCK_STREAM, 0);
                if (s != ws::INVALID_SOCKET) {
                    mine.push_back(s);
                    ++made;
                }
                // Closing the newest at i = 0, 3, ... 198 makes 67 closes, so each thread still
                // holds 133 of its 200 at the end, if every creation succeeds.
                if (i % 3 == 0 && !mine.empty()) {
                    ws::closesocket(mine.back());
                    mine.pop_back();
                }
                ws::fd_set set{};
                // A thread comes to hold more descriptors than a set has room for, so the count is
                // cut to the array's size.
                set.fd_count = static_cast<std::uint32_t>(std::min<std::size_t>(mine.size(), ws::kFdSetSize));
                for (std::uint32_t k = 0; k < set.fd_count; ++k)
                    set.fd_array[k] = mine[k];
                ws::timeval zero{0, 0};
                ws::select(0, &set, &set, nullptr, &zero);
            }
            for (ws::SOCKET s : mine)
                ws::closesocket(s);
        });
    }
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(made.load(), 8 * 200);
    // Ids were never handed out twice: a fresh one is above every id made.
    auto fresh = ws::handleTableCreate(ws::kStreamKind);
    // Eight threads with at most 133 open each need about 1064 ids if closed ones are reused, so
    // an id above 1600 shows they are not.
    EXPECT_GT(fresh->GetId(), 1600u);
    ws::handleTableClose(fresh->GetId());
}

std::atomic<bool> gCleanedUp{false};
std::atomic<int> gLateEvents{0};
// Counts an event only while the flag is up, that is, between the return of the last clean-up and
// the next start.
void noteEvent(ws::ISocket *, int) {
    if (gCleanedUp.load())
        ++gLateEvents;
}

TEST(LibraryCleanupRace, NoEventReachesACallbackAfterTheLastCleanup) {
    net::hostResetNetwork();
    net::hostSetProfile({net::HostProfile::Source::Fixed, 6});
    net::hostSetLoopbackOnly(true);
    TcpPeer peer(TcpPeer::Kind::Echo);
    for (int round = 0; round < 20; ++round) {
        gCleanedUp = false;
        ws::WSADATA data{};
        ASSERT_EQ(ws::WSAStartup(0x0202, &data), 0);
        std::vector<ws::SOCKET> sockets;
        for (int i = 0; i < 4; ++i) {
            ws::SOCKET s = ws::socket(ws::AF_INET, ws::SOCK_STREAM, 0);
            ws::setsocknotify(s, &noteEvent, 59);
            std::uint32_t on = 1;
            // Non-blocking, so connect returns at once and its completion is still to come when
            // the library is cleaned up.
            ws::ioctlsocket(s, ws::FIONBIO, &on);
            ws::sockaddr_in to = loopback(peer.port());
            ws::connect(s, asAddress(to), kAddressLength);
            sockets.push_back(s);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200 * (round % 5)));
        for (ws::SOCKET s : sockets)
            ws::send(s, "abc", 3, 0); // completions on their way as the library goes
        ws::WSACleanup();
        // Raised only once WSACleanup has returned: events during the call are allowed, later ones
        // are not. The sleep below gives a late one time to show.
        gCleanedUp = true;
        std::this_thread::sleep_for(2ms);
        // The descriptors outlive the library; closing them needs it started again. Events may come again as
        // soon as it has started, so they stop counting as late just before.
        gCleanedUp = false;
        ASSERT_EQ(ws::WSAStartup(0x0202, &data), 0);
        for (ws::SOCKET s : sockets)
            ws::closesocket(s);
        ws::WSACleanup();
    }
    EXPECT_EQ(gLateEvents.load(), 0);
    net::hostResetNetwork();
}

} // namespace
