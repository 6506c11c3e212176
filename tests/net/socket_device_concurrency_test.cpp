// The sockets device where threads meet: lookup threads finishing against cancels, new lookups and a module
// stop; the library's wake callback raised on pool threads while the main thread yields; a module stop while
// connects complete and datagrams arrive.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/loopback_peers.h"
#include "support/socket_fixture.h"

namespace {

using namespace socket_test;

// The address is stored in network byte order: the swap turns 0x7F000001 into 0x0100007F, which a
// little-endian machine lays out as the bytes 7F 00 00 01.
qorInetAddress loopbackAddress(uint16_t port) {
    qorInetAddress a{};
    a.address = __builtin_bswap32(0x7F000001u);
    a.port = socketPortField(port);
    return a;
}

// Outlives the single test, so the lookup tests set it to zero before they start.
std::atomic<int> gLookups{0};
int32_t onLookup(qorSocket, void *, void *) {
    ++gLookups;
    return 0;
}

class SocketRaces : public SocketFixture {
protected:
    // The host table is set after the base fixture's own set-up. It leaves out none.test, which
    // gives the first test a name without an entry.
    void SetUp() override {
        SocketFixture::SetUp();
        net::HostTable table;
        std::string error;
        ASSERT_TRUE(
            net::hostParseHostTable("a.test 127.0.0.1 1\nb.test 127.0.0.2 3\nc.test 127.0.0.3\n", &table, &error));
        net::hostSetHostTable(table);
    }
};

// Every third of the 60 rounds is cancelled, so 20 lookups must stay silent and 40 must report.
// Four names against a step of three pair each name with both outcomes.
TEST_F(SocketRaces, LookupThreadsAgainstCancelsAndNewLookups) {
    gLookups = 0;
    static const char *const kNames[] = {"a.test", "b.test", "c.test", "none.test"};
    // Kept outside the loop so that the address handed to a cancelled lookup stays valid after its
    // round.
    qorInetAddress targets[4];
    int delivered = 0;
    for (int round = 0; round < 60; ++round) {
        qorInetAddress &target = targets[round % 4];
        ASSERT_EQ(call([&] { return qorInetLookup(kNames[round % 4], &target, onLookup, nullptr); }), 0);
        if (round % 3 == 0) {
            call([] { return qorInetLookupCancel(); });
        } else {
            // Read after the lookup has started, so the wait relies on the callback coming while
            // the main thread yields.
            const int before = gLookups.load();
            ASSERT_TRUE(yieldUntil([&] { return gLookups.load() > before; }));
            ++delivered;
        }
    }
    ASSERT_TRUE(yieldUntil([] { return !socketLookupThreadsRunning(); }));
    // The extra yields give a late callback from a cancelled lookup the chance to run and spoil
    // the count.
    for (int i = 0; i < 5; ++i)
        yield(10);
    EXPECT_EQ(gLookups.load(), delivered);
}

TEST_F(SocketRaces, AStopWhileLookupsRun) {
    gLookups = 0;
    for (int round = 0; round < 10; ++round) {
        qorInetAddress target{};
        ASSERT_EQ(call([&] { return qorInetLookup(round % 2 ? "a.test" : "b.test", &target, onLookup, nullptr); }), 0);
        // Even rounds sleep 0 or 2 ms and odd rounds stop at once, which varies how far the lookup
        // has got. It sleeps rather than yields, so that no callback is let in before the stop.
        if (round % 2 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(round % 4));
        deviceModulesStop(static_cast<int32_t>(kModuleSocket));
        ASSERT_EQ(deviceModulesStart(static_cast<int32_t>(kModuleSocket)), 0);
        {
            ErrorInternalSection internal;
            call([] { return qorInetLookupCancel(); });
        }
    }
    for (int i = 0; i < 2000 && socketLookupThreadsRunning(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(socketLookupThreadsRunning());
    for (int i = 0; i < 5; ++i)
        yield(10);
    EXPECT_EQ(gLookups.load(), 0);
}

std::atomic<int> gReadable{0};
// Drains the socket until a receive gives zero or less, so one call can add several datagrams to
// the count.
int32_t onReadable(qorSocket handle, void *, void *) {
    char buffer[512];
    while (call([&] { return qorSocketRecv(handle, buffer, sizeof buffer); }) > 0)
        ++gReadable;
    return 0;
}

TEST_F(SocketRaces, WakesFromPoolThreadsWhileTheMainThreadYields) {
    gReadable = 0;
    testsupport::UdpPeer burst(testsupport::UdpPeer::Options{testsupport::UdpPeer::Kind::Burst, 50});
    std::vector<qorSocket> sockets;
    for (int i = 0; i < 4; ++i) {
        qorSocket s = call([] { return qorSocketCreate(1, 0x100); });
        sockets.push_back(s);
        qorInetAddress to = loopbackAddress(burst.port());
        // The callback is registered before the send, so it is in place when the first reply
        // arrives.
        ASSERT_EQ(call([&] { return qorSocketReadable(s, onReadable, nullptr); }), 0);
        ASSERT_EQ(call([&] { return qorSocketSendTo(s, "go", 2, 0, &to); }), 2);
    }
    // Four sockets at 50 datagrams each make 200, so a single lost one fails the wait.
    ASSERT_TRUE(yieldUntil([] { return gReadable.load() >= 200; }));
    for (qorSocket s : sockets)
        call([&] { return qorSocketClose(s); });
}

std::atomic<int> gConnects{0};
int32_t onConnect(qorSocket, void *, void *) {
    ++gConnects;
    return 0;
}

TEST_F(SocketRaces, AStopWhileConnectsAndDatagramsComplete) {
    testsupport::TcpPeer peer(testsupport::TcpPeer::Kind::Echo);
    testsupport::UdpPeer burst(testsupport::UdpPeer::Options{testsupport::UdpPeer::Kind::Burst, 100});
    for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < 8; ++i) {
            // Even i connects and odd i exchanges datagrams; the second argument changes every two
            // sockets, so each kind is made twice with 0 and twice with 0x100.
            qorSocket s = call([&] { return qorSocketCreate(i % 2, i % 4 < 2 ? 0 : 0x100); });
            ASSERT_NE(s, 0);
            if (i % 2 == 0) {
                qorInetAddress to = loopbackAddress(peer.port());
                call([&] { return qorSocketConnect(s, &to, onConnect, nullptr); });
            } else {
                qorInetAddress to = loopbackAddress(burst.port());
                call([&] { return qorSocketReadable(s, onReadable, nullptr); });
                call([&] { return qorSocketSendTo(s, "go", 2, 0, &to); });
            }
        }
        // A short yield with no wait for results, so the stop meets whatever is still under way.
        yield(10);
        deviceModulesStop(static_cast<int32_t>(kModuleSocket));
        // The test closes none of its eight sockets, so the stop itself has to bring the count to
        // zero.
        EXPECT_EQ(socketOpenCount(), 0);
        ASSERT_EQ(deviceModulesStart(static_cast<int32_t>(kModuleSocket)), 0);
    }
    // How many connects finish before each stop depends on timing, so the number is reported and
    // not checked.
    SUCCEED() << gConnects.load() << " connects reported";
}

} // namespace
