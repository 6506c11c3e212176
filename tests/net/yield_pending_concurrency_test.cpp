// A yield skips the event queue, the timers and the module poll while the yield's summary word says they have
// nothing; these tests make work pending from other threads, at every moment of the main thread's yields, and
// check that the yield still runs it: an event posted to a waiting yield, a timer set while other threads set
// and cancel theirs, a datagram on an open socket and a lookup finished on its own thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/api/api_yield_pending.h"
#include "core/events/event_timer_entries.h"
#include "core/threads/thread_records.h"
#include "support/loopback_peers.h"
#include "support/socket_fixture.h"

namespace {

using namespace socket_test;

class YieldPending : public SocketFixture {};

std::atomic<int> gRuns{0};
int32_t countRun(void *, void *) {
    gRuns.fetch_add(1);
    return 0;
}

TEST_F(YieldPending, AnEventPostedFromAnotherThreadRunsInTheYieldItEnds) {
    constexpr int kRounds = 200;
    gRuns = 0;
    const int32_t self = call([] { return qorThreadGetCurrent(); });
    ASSERT_NE(self, 0);
    std::atomic<int> go{-1};
    std::thread poster([&] {
        for (int round = 0; round < kRounds; ++round) {
            while (go.load() < round)
                std::this_thread::yield();
            // Now before the yield starts, now while it runs its steps, now while it sleeps.
            for (int spin = 0; spin < (round % 7) * 50; ++spin)
                std::this_thread::yield();
            ASSERT_EQ(qorThreadEnqueueCallback(self, countRun, nullptr), 0);
        }
    });
    for (int round = 0; round < kRounds; ++round) {
        go.store(round);
        // Ends by the post (at once when it came first): by then its callback has run.
        call([] {
            qorDeviceYieldUntilEvent(60000);
            return 0;
        });
        ASSERT_EQ(gRuns.load(), round + 1) << "round " << round;
    }
    poster.join();
    yield(0);
    EXPECT_FALSE(yieldPendingHas(kYieldPendingEvents)) << "every event was taken";
}

std::atomic<int> gFired{0};
int32_t countFire(void *, void *) {
    gFired.fetch_add(1);
    return 0;
}
int32_t otherTimer(void *, void *) { return 0; }

TEST_F(YieldPending, ATimerFiresWhileOtherThreadsSetAndCancelTheirs) {
    std::atomic<bool> stop{false};
    auto churn = [](void *arg) -> int32_t {
        auto *stopFlag = static_cast<std::atomic<bool> *>(arg);
        while (!stopFlag->load()) {
            call([] { return qorTimerSetTimer(60000, otherTimer, nullptr); });
            call([] { return qorTimerCancelTimer(otherTimer, nullptr); });
        }
        return 0;
    };
    int32_t threads[2] = {call([&] { return qorThreadCreate(churn, &stop, nullptr, 0, 0); }),
                          call([&] { return qorThreadCreate(churn, &stop, nullptr, 0, 0); })};
    for (int32_t h : threads)
        ASSERT_GT(h, 0);
    constexpr int kRounds = 50;
    gFired = 0;
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_EQ(call([] { return qorTimerSetTimer(1, countFire, nullptr); }), 0);
        ASSERT_TRUE(yieldUntil([round] { return gFired.load() == round + 1; })) << "round " << round;
    }
    stop.store(true);
    for (int32_t h : threads)
        call([&] { return qorThreadJoin(h, nullptr); });
    EXPECT_EQ(gFired.load(), kRounds);
}

qorInetAddress loopbackAddress(uint16_t port) {
    qorInetAddress a{};
    a.address = __builtin_bswap32(0x7F000001u);
    a.port = socketPortField(port);
    return a;
}

std::atomic<int> gReadable{0};
int32_t onReadable(qorSocket handle, void *, void *) {
    char buffer[64];
    while (call([&] { return qorSocketRecv(handle, buffer, sizeof buffer); }) > 0)
        ++gReadable;
    return 0;
}

TEST_F(YieldPending, ADatagramOnAnOpenSocketReachesItsCallbackThroughShortAndFullYields) {
    testsupport::UdpPeer echo(testsupport::UdpPeer::Options{testsupport::UdpPeer::Kind::Echo});
    EXPECT_FALSE(yieldPendingHas(kYieldPendingPoll)) << "no socket yet";
    qorSocket s = call([] { return qorSocketCreate(1, 0x100); });
    ASSERT_NE(s, 0);
    EXPECT_TRUE(yieldPendingHas(kYieldPendingPoll));
    ASSERT_EQ(call([&] { return qorSocketReadable(s, onReadable, nullptr); }), 0);
    gReadable = 0;
    const qorInetAddress to = loopbackAddress(echo.port());
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(call([&] { return qorSocketSendTo(s, "ping", 4, 0, &to); }), 4);
        // Yields of 0 ms: short ones between the full ones; the datagram is taken by the next full one.
        bool arrived = false;
        for (int i = 0; i < 100000 && !arrived; ++i) {
            yield(0);
            arrived = gReadable.load() == round + 1;
        }
        ASSERT_TRUE(arrived || yieldUntil([round] { return gReadable.load() == round + 1; })) << "round " << round;
    }
    call([&] { return qorSocketClose(s); });
    EXPECT_FALSE(yieldPendingHas(kYieldPendingPoll)) << "the last socket closed";
}

std::atomic<int> gLookups{0};
int32_t onLookup(qorSocket, void *, void *) {
    ++gLookups;
    return 0;
}

TEST_F(YieldPending, ALookupFinishedOnItsThreadIsDeliveredWithNoSocketOpen) {
    net::HostTable table;
    std::string error;
    ASSERT_TRUE(net::hostParseHostTable("a.test 127.0.0.1 1\n", &table, &error));
    net::hostSetHostTable(table);
    gLookups = 0;
    for (int round = 0; round < 20; ++round) {
        qorInetAddress target{};
        ASSERT_EQ(call([&] { return qorInetLookup("a.test", &target, onLookup, nullptr); }), 0);
        ASSERT_TRUE(yieldUntil([round] { return gLookups.load() == round + 1; })) << "round " << round;
        EXPECT_EQ(target.address, __builtin_bswap32(0x7F000001u));
    }
    ASSERT_TRUE(yieldUntil([] { return !socketLookupThreadsRunning(); }));
    yield(10);
    EXPECT_FALSE(yieldPendingHas(kYieldPendingPoll)) << "nothing left to poll";
}

} // namespace
