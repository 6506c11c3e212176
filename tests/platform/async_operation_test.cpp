// Completion handlers of asynchronous operations: run once, with the status the operation ended in, on the thread
// that ended it, or on the pool when the operation had ended before the handler was set.
#include "platform/rt/async_operation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/sensors/pnp_object.h"

namespace {

using Operation = PnpFindAllOperation;
using Handler = PnpFindAllCompletedHandler;

struct Seen {
    std::atomic<int> runs{0};
    std::atomic<AsyncStatus> status{AsyncStatus::Started};
    std::thread::id thread;
    std::atomic<bool> hadResult{false};
};

rt::ComPtr<Handler> recorder(Seen &seen) {
    return Handler::create([&seen](IPnpFindAllOperation *op, AsyncStatus status) {
        seen.thread = std::this_thread::get_id();
        rt::ComPtr<IPnpObjectCollection> result;
        // The handler runs outside the operation's lock: it may ask for the result.
        seen.hadResult = SUCCEEDED(op->GetResults(result.put()));
        seen.status = status;
        ++seen.runs;
    });
}

bool waitForRun(const Seen &seen) {
    for (int i = 0; i < 5000 && seen.runs.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return seen.runs.load() > 0;
}

TEST(AsyncCompletion, EachEndingRunsTheHandlerOnceOnTheEndingThread) {
    struct Case {
        const char *name;
        void (*end)(Operation *);
        AsyncStatus status;
        bool result;
    } cases[] = {
        {"complete", [](Operation *op) { EXPECT_TRUE(op->complete(nullptr)); }, AsyncStatus::Completed, true},
        {"fail", [](Operation *op) { EXPECT_TRUE(op->fail(E_ACCESSDENIED)); }, AsyncStatus::Error, false},
        {"cancel", [](Operation *op) { EXPECT_EQ(op->Cancel(), S_OK); }, AsyncStatus::Canceled, false},
    };
    for (const Case &c : cases) {
        auto op = rt::ComPtr<Operation>::attach(new Operation());
        Seen seen;
        ASSERT_EQ(op->put_Completed(recorder(seen).get()), S_OK);
        EXPECT_EQ(seen.runs.load(), 0) << c.name;
        c.end(op.get());
        EXPECT_EQ(seen.runs.load(), 1) << c.name;
        EXPECT_EQ(seen.status.load(), c.status) << c.name;
        EXPECT_EQ(seen.thread, std::this_thread::get_id()) << c.name;
        EXPECT_EQ(seen.hadResult.load(), c.result) << c.name;
        // Later endings are ignored and run nothing.
        EXPECT_FALSE(op->complete(nullptr));
        EXPECT_FALSE(op->fail(E_FAIL));
        op->Cancel();
        EXPECT_EQ(seen.runs.load(), 1) << c.name;
    }
}

TEST(AsyncCompletion, AHandlerSetAfterTheEndRunsOnThePool) {
    auto op = rt::ComPtr<Operation>::attach(new Operation());
    op->fail(E_FAIL);
    Seen seen;
    ASSERT_EQ(op->put_Completed(recorder(seen).get()), S_OK);
    ASSERT_TRUE(waitForRun(seen));
    EXPECT_EQ(seen.status.load(), AsyncStatus::Error);
    EXPECT_NE(seen.thread, std::this_thread::get_id());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(seen.runs.load(), 1);
}

TEST(AsyncCompletion, TheHandlerIsSetOnce) {
    auto op = rt::ComPtr<Operation>::attach(new Operation());
    Seen first, second;
    auto handler = recorder(first);
    EXPECT_EQ(op->put_Completed(nullptr), E_INVALIDARG);
    ASSERT_EQ(op->put_Completed(handler.get()), S_OK);
    EXPECT_EQ(op->put_Completed(recorder(second).get()), E_ILLEGAL_DELEGATE_ASSIGNMENT);
    rt::ComPtr<IAsyncOperationWithProgressCompletedHandler<IPnpObjectCollection *, std::uint32_t>> got;
    ASSERT_EQ(op->get_Completed(got.put()), S_OK);
    EXPECT_EQ(static_cast<void *>(got.get()), static_cast<void *>(handler.get()));
    op->complete(nullptr);
    EXPECT_EQ(first.runs.load(), 1);
    EXPECT_EQ(second.runs.load(), 0);
}

} // namespace
