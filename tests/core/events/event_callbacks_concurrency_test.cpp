/*
 * Puts the callback registry under load from several threads: posts race with registering,
 * dispatching, unregistering and module stops. Posts come from threads without a record, while the
 * application side binds a fake thread record before it registers, since a callback belongs to the
 * thread that registers it. Most posts carry a heap-owned holder, and its completion counts itself
 * and frees the holder. Comparing that count with the number of posts shows that no event was lost
 * or completed twice.
 */
#include "core/events/event_callbacks.h"

#include "support/events_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace events_test;

constexpr int32_t kDev = 40;
constexpr int32_t kIds = 8;

// Calls in the order they ran, with the running thread. Callbacks on several threads append here,
// so access goes through the mutex.
struct Seen {
    std::mutex mutex;
    std::vector<std::pair<int, std::thread::id>> calls;
};
Seen gSeen;

// The tag is a template argument, so each tag is a function of its own and can be registered
// beside the others under the same key.
template <int N> int32_t tagged(void *, void *) {
    std::lock_guard<std::mutex> g(gSeen.mutex);
    gSeen.calls.emplace_back(N, std::this_thread::get_id());
    return N;
}

// A heap-owned payload holder whose completion destroys it: run twice, the sanitizer sees a double delete.
struct Holder {
    std::atomic<int> *completions;
    int32_t lastResult = -1;
};

// Takes over ownership of the holder, so the posting code must not touch it after the post. The
// counter lives in the test and has to outlive the last completion.
void destroyHolder(int32_t, int32_t, void *, void *, int32_t lastResult, void *data) {
    auto *holder = static_cast<Holder *>(data);
    holder->completions->fetch_add(1);
    delete holder;
    (void)lastResult;
}

class CallbacksConcurrency : public EventsFixture {
protected:
    void SetUp() override {
        EventsFixture::SetUp();
        std::lock_guard<std::mutex> g(gSeen.mutex);
        gSeen.calls.clear();
    }
};

TEST_F(CallbacksConcurrency, TwoThreadsEachRunTheirCallbacksOnceInTheirOwnYield) {
    std::atomic<int> completions{0};
    // Two workers and the test thread meet at the first two barriers: nothing is posted before all
    // four callbacks are registered, and no worker dispatches before the post is done. The third
    // barrier orders just the two workers.
    std::barrier registered(3);
    std::barrier posted(3);
    std::barrier firstDone(2);
    std::vector<std::thread::id> ids(2);

    auto worker = [&](int index) {
        // The record is bound before registering, because callbackRegister takes the thread from
        // the current binding.
        ThreadRecord *record = seams::fakeThreadCreate();
        seams::fakeThreadBindCurrent(record);
        ids[index] = std::this_thread::get_id();
        if (index == 0) {
            EXPECT_EQ(callbackRegister(kDev, kIds, 1, tagged<1>, nullptr, false), 0);
            EXPECT_EQ(callbackRegister(kDev, kIds, 1, tagged<2>, nullptr, false), 0);
        } else {
            EXPECT_EQ(callbackRegister(kDev, kIds, 1, tagged<3>, nullptr, false), 0);
            EXPECT_EQ(callbackRegister(kDev, kIds, 1, tagged<4>, nullptr, false), 0);
        }
        registered.arrive_and_wait();
        posted.arrive_and_wait();
        EXPECT_TRUE(seams::fakeThreadWaitWoken(record, 5000)) << "the post wakes each addressee";
        // The second thread yields only after the first finished, so the completion order is fixed.
        if (index == 1) {
            firstDone.arrive_and_wait();
            EXPECT_EQ(completions.load(), 0) << "the completion waits for the last copy";
        }
        // Worker 0 dispatches before it reaches firstDone and worker 1 after it, so the tags come
        // as 1, 2, 3, 4 and the second dispatch releases the last copy.
        callbackDispatchPending();
        if (index == 0) {
            firstDone.arrive_and_wait();
        }
        // Id -1 stands for all ids of the device. The registrations must go before the record they
        // point to is destroyed.
        callbackUnregister(kDev, kIds, -1, nullptr, nullptr);
        seams::fakeThreadBindCurrent(nullptr);
        seams::fakeThreadDestroy(record);
    };

    std::thread a(worker, 0);
    std::thread b(worker, 1);
    registered.arrive_and_wait();
    // Posted from a thread the runtime does not know, as a front end would.
    std::thread poster([&] {
        seams::fakeThreadBindCurrent(nullptr);
        auto *holder = new Holder{&completions};
        EXPECT_EQ(callbackPost(kDev, 1, nullptr, 0, nullptr, false, destroyHolder, holder), 0);
    });
    poster.join();
    posted.arrive_and_wait();
    a.join();
    b.join();

    EXPECT_EQ(completions.load(), 1);
    std::lock_guard<std::mutex> g(gSeen.mutex);
    ASSERT_EQ(gSeen.calls.size(), 4u);
    std::vector<int> order;
    for (auto &[tag, id] : gSeen.calls) {
        order.push_back(tag);
        // Tags 1 and 2 were registered by worker 0, tags 3 and 4 by worker 1.
        EXPECT_EQ(id, ids[tag <= 2 ? 0 : 1]) << "callback " << tag << " ran on another thread";
    }
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

// A front-end thread posts while an application thread registers, unregisters and dispatches in the same
// bucket. Every post's completion must run exactly once, and nothing may be touched after it is freed.
TEST_F(CallbacksConcurrency, PostingWhileRegisteringInTheSameBucket) {
    constexpr int kPosts = 4000;
    std::atomic<bool> stop{false};
    std::atomic<int> completions{0};
    std::atomic<int> accepted{0};

    std::thread app([&] {
        ThreadRecord *record = seams::fakeThreadCreate();
        seams::fakeThreadBindCurrent(record);
        int round = 0;
        while (!stop.load()) {
            // Results are ignored on purpose: tagged<2> is often still registered from the round
            // before, and such a duplicate is refused.
            callbackRegister(kDev, kIds, 2, tagged<1>, nullptr, false);
            callbackRegister(kDev, kIds, 2, tagged<2>, nullptr, false);
            callbackDispatchPending();
            callbackUnregister(kDev, kIds, 2, tagged<1>, nullptr);
            if (++round % 3 == 0) {
                callbackUnregister(kDev, kIds, -1, nullptr, nullptr);
            }
            callbackDispatchPending();
        }
        // Releases what is still queued for this thread and so runs those completions. Without it
        // the final count could fall short, and the registry would keep a record that is freed two
        // lines on.
        callbackDropThread(record);
        seams::fakeThreadBindCurrent(nullptr);
        seams::fakeThreadDestroy(record);
    });

    std::thread frontEnd([&] {
        seams::fakeThreadBindCurrent(nullptr);
        for (int i = 0; i < kPosts; ++i) {
            uint64_t payload = static_cast<uint64_t>(i);
            auto *holder = new Holder{&completions};
            // Every fifth post is one-shot, 800 of the 4000, so registrations also vanish through
            // dispatch while the other thread adds and removes them.
            if (callbackPost(kDev, 2, &payload, sizeof(payload), nullptr, (i % 5) == 0, destroyHolder, holder) == 0) {
                accepted.fetch_add(1);
            }
        }
        stop.store(true);
    });

    frontEnd.join();
    app.join();
    EXPECT_EQ(accepted.load(), kPosts);
    EXPECT_EQ(completions.load(), kPosts) << "every posted event completes once, delivered or dropped";
}

// A front-end thread keeps posting while the loader stops and restarts the module.
TEST_F(CallbacksConcurrency, PostingAcrossModuleStopAndStart) {
    constexpr int kPosts = 3000;
    std::atomic<int> completions{0};
    std::atomic<bool> done{false};

    std::thread frontEnd([&] {
        seams::fakeThreadBindCurrent(nullptr);
        for (int i = 0; i < kPosts; ++i) {
            auto *holder = new Holder{&completions};
            // The result is not checked, since a post made while the module is down is refused.
            // Its completion runs even then, so the holder is freed in each case.
            callbackPost(kDev, 3, &i, sizeof(i), nullptr, false, destroyHolder, holder);
        }
        done.store(true);
    });

    while (!done.load()) {
        // The stop removes the registrations, so each round has to register again for posts to
        // find an addressee.
        callbackRegister(kDev, kIds, 3, tagged<1>, nullptr, false);
        callbackDispatchPending();
        callbackModuleStop();
        callbackModuleStart();
    }
    frontEnd.join();
    // Runs after the join, when no more posts can come, and drops what is still queued. After this
    // the count has to be complete.
    callbackModuleStop();
    EXPECT_EQ(completions.load(), kPosts);
    ASSERT_EQ(callbackModuleStart(), 0);
}

// Once the stop has returned, no post still under way wakes a thread: the thread module stops next and frees its
// records.
TEST_F(CallbacksConcurrency, NoPostWakesAThreadAfterTheStopReturns) {
    std::atomic<bool> done{false};
    std::atomic<long> posts{0};
    std::thread frontEnd([&] {
        seams::fakeThreadBindCurrent(nullptr);
        int32_t value = 0;
        while (!done.load()) {
            callbackPost(kDev, 4, &value, sizeof value, nullptr, false, nullptr, nullptr);
            ++posts;
        }
    });
    long lateWakes = 0;
    for (int round = 0; round < 200; ++round) {
        callbackRegister(kDev, kIds, 4, tagged<2>, nullptr, false);
        // Waits for five further posts, so that the stop below meets a queue in use.
        for (const long seen = posts.load(); posts.load() < seen + 5;) // some posts reach the queue and wake us
            std::this_thread::yield();
        callbackModuleStop();
        // Read after the stop has returned: wakes during the stop are allowed and do not count.
        const uint64_t wakesAtStop = seams::fakeWakeCount(self);
        // Twenty more posts give one that was under way during the stop time to finish, so a late
        // wake would show in the count.
        for (const long seen = posts.load(); posts.load() < seen + 20;)
            std::this_thread::yield();
        lateWakes += long(seams::fakeWakeCount(self) - wakesAtStop);
        ASSERT_EQ(callbackModuleStart(), 0);
        callbackDispatchPending();
    }
    done = true;
    frontEnd.join();
    EXPECT_EQ(lateWakes, 0);
}

} // namespace
