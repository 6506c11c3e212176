// The stand-ins' shared host bookkeeping: injected failures counted per kind of call, the bounded call log, and the
// process-wide instances told apart by type and tag.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/rt/host_calls.h"

namespace {

// The kinds of call a HostCalls object is told apart by in these tests. Injected failures are set
// per kind and used up by injected, while the log takes free text and does not depend on the kind.
enum class Call { Open, Read, Close };

TEST(HostCalls, InjectedFailuresLastTheirCountForTheirKindOnly) {
    struct Case {
        int times;
        int failing; // how many of five calls fail
    };
    // Zero and negative counts inject nothing, so all five calls succeed.
    for (const Case c : {Case{1, 1}, Case{3, 3}, Case{0, 0}, Case{-2, 0}}) {
        SCOPED_TRACE(c.times);
        rt::HostCalls<Call> calls;
        calls.failNext(Call::Read, E_ACCESSDENIED, c.times);
        int failed = 0;
        for (int i = 0; i < 5; ++i) {
            // An Open call between the Read calls must neither fail nor use up one of the Read
            // failures.
            EXPECT_EQ(calls.injected(Call::Open), S_OK);
            const HRESULT hr = calls.injected(Call::Read);
            if (FAILED(hr)) {
                EXPECT_EQ(hr, E_ACCESSDENIED);
                // With a count of 3, calls 0, 1 and 2 fail while failed is 0, 1 and 2. A success
                // in between would make the two numbers differ.
                EXPECT_EQ(failed, i) << "failures come first, then successes";
                ++failed;
            }
        }
        EXPECT_EQ(failed, c.failing);
    }
}

TEST(HostCalls, AFreshInjectionReplacesTheOldOneAndResetForgetsIt) {
    rt::HostCalls<Call> calls;
    calls.failNext(Call::Close, E_FAIL, 5);
    // Replaces the five pending E_FAIL instead of queueing behind them: one E_OUTOFMEMORY comes,
    // then success.
    calls.failNext(Call::Close, E_OUTOFMEMORY, 1);
    EXPECT_EQ(calls.injected(Call::Close), E_OUTOFMEMORY);
    EXPECT_EQ(calls.injected(Call::Close), S_OK);

    // Left unused on purpose, so that reset has both a pending failure and a log entry to clear.
    calls.failNext(Call::Open, E_FAIL, 2);
    calls.log("Open");
    calls.reset();
    EXPECT_EQ(calls.injected(Call::Open), S_OK);
    EXPECT_TRUE(calls.calls().empty());
}

TEST(HostCalls, TheLogKeepsOrderAndStopsAtItsBound) {
    rt::HostCalls<Call> calls;
    calls.log("Open a");
    calls.log("Read 4");
    EXPECT_EQ(calls.calls(), (std::vector<std::string>{"Open a", "Read 4"}));
    calls.clearCalls();
    EXPECT_TRUE(calls.calls().empty());

    // Ten entries too many. The numbers show which are kept: the last one is kMaxCalls - 1, so
    // late entries are dropped and old ones are not pushed out.
    for (std::size_t i = 0; i < rt::HostCalls<Call>::kMaxCalls + 10; ++i)
        calls.log(std::to_string(i));
    const std::vector<std::string> logged = calls.calls();
    ASSERT_EQ(logged.size(), rt::HostCalls<Call>::kMaxCalls);
    EXPECT_EQ(logged.back(), std::to_string(rt::HostCalls<Call>::kMaxCalls - 1));
}

TEST(HostCalls, CallsFromManyThreadsAreEachLoggedAndEachInjectionUsedOnce) {
    rt::HostCalls<Call> calls;
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    // Fewer than the 4 * 500 = 2000 Read calls, so the injection runs out while the threads are
    // competing for it.
    calls.failNext(Call::Read, E_FAIL, 300);
    // Sized before the threads start, and each thread writes its own element, so the counters need
    // no lock.
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                calls.log("Read");
                if (FAILED(calls.injected(Call::Read)))
                    ++failures[t];
            }
        });
    for (auto &thread : threads)
        thread.join();
    int failed = 0;
    for (int f : failures)
        failed += f;
    // A lost or doubly used injection would move the sum away from 300.
    EXPECT_EQ(failed, 300);
    // Holds as long as the log's bound is at least 2000 entries.
    EXPECT_EQ(calls.calls().size(), static_cast<std::size_t>(kThreads * kEach));
}

struct Counter {
    int value = 0;
};
// Empty, because the type alone tells the second Counter instance from the first.
struct OtherTag {};

TEST(HostCalls, OneProcessInstancePerTypeAndTag) {
    Counter &a = rt::processSingleton<Counter>();
    Counter &tagged = rt::processSingleton<Counter, OtherTag>();
    EXPECT_NE(&a, &tagged);
    EXPECT_EQ(&a, &rt::processSingleton<Counter>());
    Counter &taggedAgain = rt::processSingleton<Counter, OtherTag>();
    EXPECT_EQ(&tagged, &taggedAgain);
    Counter *fromThread = nullptr;
    // The join comes before the pointer is read, so the plain variable is enough to carry it over.
    std::thread([&] { fromThread = &rt::processSingleton<Counter>(); }).join();
    EXPECT_EQ(fromThread, &a);
}

} // namespace
