// Completion on the pool racing a cancel from the waiting thread: exactly one wins, and what the waiter sees
// agrees with it. A completion handler set while the operation ends on another thread runs exactly once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/rt/async_operation.h"
#include "platform/rt/delegate.h"
#include "platform/rt/task_pool.h"
#include "platform/storage/streams.h"

namespace {

// In even rounds the pool's completion races a cancel from this thread; in odd rounds nothing
// competes, so completion must win. The return value of complete is kept per round and later
// compared with the status, so a completion that claims success on a cancelled operation is
// caught.
TEST(AsyncOperationRace, CompletionAndCancelNeverBothWin) {
    constexpr int kRounds = 300;
    std::vector<rt::ComPtr<BufferReadOperation>> ops;
    std::vector<std::atomic<int>> completed(kRounds);
    std::atomic<int> done{0};
    for (int i = 0; i < kRounds; ++i) {
        auto op = rt::ComPtr<BufferReadOperation>::attach(new BufferReadOperation());
        ops.push_back(op);
        rt::ComPtr<IBuffer> b = storage::StreamBuffer::create(4);
        rt::taskPoolRun([op, b, &completed, &done, i] {
            // The buffer is filled and its length set before complete hands it over, because a
            // reader may take the result from that moment on.
            std::memcpy(storage::bufferBytes(b.get()), "abcd", 4);
            b->put_Length(4);
            // The outcome is stored before done is raised; once done reaches kRounds, each slot of
            // completed is final.
            completed[i] = op->complete(b.get()) ? 1 : 0;
            ++done;
        });
        if (i % 2 == 0)
            op->Cancel();
    }
    for (int i = 0; i < 10000 && done.load() < kRounds; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(done.load(), kRounds);
    for (int i = 0; i < kRounds; ++i) {
        AsyncStatus status;
        ops[i]->get_Status(&status);
        EXPECT_EQ(status == AsyncStatus::Completed, completed[i].load() == 1) << i;
        if (status == AsyncStatus::Completed) {
            IBuffer *out = nullptr;
            ASSERT_EQ(ops[i]->GetResults(&out), S_OK);
            EXPECT_EQ(std::string(reinterpret_cast<char *>(storage::bufferBytes(out)), storage::bufferLength(out)),
                      "abcd");
            // The reference received from GetResults belongs to the caller and is given back here.
            out->Release();
        } else {
            EXPECT_EQ(status, AsyncStatus::Canceled);
        }
    }
}

// The handler may be set before, during or after the end of its operation, and must run once in
// each of these cases. Of the 300 rounds, 100 end by cancel and 200 by completion with a null
// buffer.
TEST(AsyncOperationRace, AHandlerSetWhileTheOperationEndsRunsOnce) {
    constexpr int kRounds = 300;
    std::vector<std::atomic<int>> runs(kRounds);
    std::atomic<int> ended{0};
    for (int i = 0; i < kRounds; ++i) {
        auto op = rt::ComPtr<BufferReadOperation>::attach(new BufferReadOperation());
        rt::taskPoolRun([op, &ended, i] {
            if (i % 3 == 0)
                op->Cancel();
            else
                op->complete(nullptr);
            ++ended;
        });
        // This thread's pointers to the operation and the handler go at the end of each round. The
        // task's own copy keeps the operation alive until it has ended, and the operation must
        // hold the handler for as long as it may still call it.
        auto handler = rt::makeDelegate<IAsyncOperationWithProgressCompletedHandler<IBuffer *, std::uint32_t>>(
            [&runs, i](IBufferReadOperation *, AsyncStatus status) {
                EXPECT_NE(status, AsyncStatus::Started);
                ++runs[i];
            });
        ASSERT_EQ(op->put_Completed(handler.get()), S_OK);
    }
    for (int i = 0; i < 10000 && ended.load() < kRounds; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(ended.load(), kRounds);
    // ended counts finished operations, not finished handlers, so the handlers get a wait of their
    // own. It looks for any nonzero count; a handler that ran twice passes here and fails the
    // exact check below.
    for (int wait = 0; wait < 5000; ++wait) {
        bool all = true;
        for (int i = 0; i < kRounds; ++i)
            all = all && runs[i].load() != 0;
        if (all)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int i = 0; i < kRounds; ++i)
        EXPECT_EQ(runs[i].load(), 1) << i;
}

} // namespace
