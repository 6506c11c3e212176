// Completion, Cancel and the handler's assignment racing on different threads: the handler runs exactly once,
// with the status that won, and the cancel hook runs only when Cancel won. Tasks racing their token likewise.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/rt/async_operation.h"
#include "platform/rt/task.h"

namespace {

using namespace std::chrono_literals;
using CountOperation = rt::AsyncOperation<std::uint32_t>;

// Each round lets three threads race over one operation: one completes it, one cancels it and one
// assigns the handler. Whichever order they fall in, the handler must be called once, even if the
// operation had ended before it was assigned.
TEST(AsyncCompletionRace, OneHandlerCallWithTheWinningStatus) {
    constexpr int kRounds = 400;
    struct Round {
        std::atomic<int> calls{0};
        std::atomic<int> hooks{0};
        std::atomic<AsyncStatus> seen{AsyncStatus::Started};
        std::atomic<bool> completedWon{false};
    };
    // Sized once and never grown, because the hooks and handlers hold references to its elements
    // and the atomics cannot be moved.
    std::vector<Round> rounds(kRounds);
    for (int i = 0; i < kRounds; ++i) {
        Round &r = rounds[i];
        auto op = rt::ComPtr<CountOperation>::attach(new CountOperation());
        op->setCancelHook([&r] { ++r.hooks; });
        auto handler = rt::makeDelegate<IAsyncOperationCompletedHandler<std::uint32_t>>(
            [&r](IAsyncOperation<std::uint32_t> *, AsyncStatus status) {
                // Stored before the call is counted, so a thread that sees calls at 1 also sees
                // the status that came with it.
                r.seen = status;
                ++r.calls;
            });
        // complete() returns whether it ended the operation, which gives the checks below the real
        // winner.
        std::thread completer([op, &r] { r.completedWon = op->complete(1); });
        std::thread canceller([op] { op->Cancel(); });
        std::thread assigner([op, handler] { op->put_Completed(handler.get()); });
        completer.join();
        canceller.join();
        assigner.join();
    }
    for (int i = 0; i < kRounds; ++i) {
        Round &r = rounds[i];
        // Joining the three threads does not prove that the handler has run, so each round gets up
        // to about 5 seconds for its call.
        for (int w = 0; w < 5000 && r.calls.load() == 0; ++w)
            std::this_thread::sleep_for(1ms);
        EXPECT_EQ(r.calls.load(), 1) << i;
        EXPECT_EQ(r.seen.load(), r.completedWon ? AsyncStatus::Completed : AsyncStatus::Canceled) << i;
        // The hook belongs to Cancel alone: if completion won it must not have run, otherwise
        // exactly once.
        EXPECT_EQ(r.hooks.load(), r.completedWon ? 0 : 1) << i;
    }
}

TEST(AsyncCompletionRace, TasksAgreeWithTheirOperation) {
    constexpr int kRounds = 300;
    for (int i = 0; i < kRounds; ++i) {
        auto op = rt::ComPtr<CountOperation>::attach(new CountOperation());
        rt::CancellationTokenSource cts;
        rt::Task<std::uint32_t> task =
            rt::createTask(rt::ComPtr<IAsyncOperation<std::uint32_t>>(op.get()), cts.token());
        std::atomic<bool> won{false};
        std::thread completer([op, &won] { won = op->complete(5); });
        // Captures a copy of the source, which still cancels the token already given to the task.
        std::thread canceller([cts] { cts.cancel(); });
        completer.join();
        canceller.join();
        ASSERT_TRUE(task.waitFor(10s));
        // The task must agree with the operation: the value 5 if complete() won, cancelled if it
        // lost.
        if (won.load()) {
            EXPECT_EQ(task.get(), 5u);
        } else {
            EXPECT_TRUE(task.isCanceled());
        }
    }
}

} // namespace
