// Completion handlers of actions and operations: the status is set first, a handler given after the end runs at
// once, a handler runs once, a second one is refused, the operation may be released inside its handler, and
// Cancel ends the operation at once and calls the producer's hook.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/rt/async_operation.h"
#include "platform/storage/streams.h"

namespace {

using namespace std::chrono_literals;
using CountOperation = rt::AsyncOperation<std::uint32_t>;

// Records each handler call: how often, with which status, the status the operation reported inside the
// handler, and the thread.
struct Seen {
    // Guards the fields below: note writes them on whichever thread runs the handler, and
    // waitCalls reads the count on the test thread.
    std::mutex mutex;
    std::condition_variable cv;
    int calls = 0;
    // Both statuses start as Started, which no case expects at the end, so a handler that did not
    // run cannot pass for one that did.
    AsyncStatus passed = AsyncStatus::Started;
    AsyncStatus polled = AsyncStatus::Started;
    std::thread::id thread;

    // Asks the operation for its status while the handler is still running. If the status were set
    // after the handler call, polled would stay at Started while passed already held the final
    // value.
    void note(IAsyncInfo *info, AsyncStatus status) {
        std::lock_guard lock(mutex);
        ++calls;
        passed = status;
        info->get_Status(&polled);
        thread = std::this_thread::get_id();
        // Notifies with the lock held, after every field is written, so a woken waiter sees a
        // whole record.
        cv.notify_all();
    }
    // Returns false if fewer than n calls came within ten seconds. The predicate is tested before
    // the first wait, so a call that came earlier is not missed. Extra calls also satisfy it, so
    // tests that need an exact count compare calls themselves.
    bool waitCalls(int n) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, 10s, [&] { return calls >= n; });
    }
};

// The three ways end() can finish an action; each leads to a different final status.
enum class Outcome { Complete, Fail, Cancel };

// One row pairs a way of ending with the order of ending and handing over the handler.
struct CompletionCase {
    const char *name;
    Outcome outcome;
    bool handlerFirst; // the handler is given while the operation still runs
    // Compared with both the passed and the polled status; it also picks the code that GetResults
    // must return.
    AsyncStatus expected;
};

// Three outcomes in two orders make six rows. The name becomes the test's suffix, so it must be
// unique and hold just letters, digits and underscores.
const CompletionCase kCompletionCases[] = {
    {"CompleteThenHandler", Outcome::Complete, false, AsyncStatus::Completed},
    {"HandlerThenComplete", Outcome::Complete, true, AsyncStatus::Completed},
    {"FailThenHandler", Outcome::Fail, false, AsyncStatus::Error},
    {"HandlerThenFail", Outcome::Fail, true, AsyncStatus::Error},
    {"CancelThenHandler", Outcome::Cancel, false, AsyncStatus::Canceled},
    {"HandlerThenCancel", Outcome::Cancel, true, AsyncStatus::Canceled},
};

// Adds no set-up; it exists to carry the parameter to the test.
class ActionCompletion : public ::testing::TestWithParam<CompletionCase> {};

// Ends a running action and checks that this call was the one that did it. complete and fail say
// so by returning true; Cancel returns a result code, so its effect shows through the status the
// handler records.
void end(rt::AsyncAction *action, Outcome outcome) {
    switch (outcome) {
    case Outcome::Complete:
        EXPECT_TRUE(action->complete());
        break;
    case Outcome::Fail:
        // The test expects this same code back from GetResults.
        EXPECT_TRUE(action->fail(E_ACCESSDENIED));
        break;
    case Outcome::Cancel:
        EXPECT_EQ(action->Cancel(), S_OK);
        break;
    }
}

// Both orders feed the same record, so the status checks are shared. The branches differ in the
// thread: an early handler runs on another thread and must be waited for, a late one runs inside
// put_Completed.
TEST_P(ActionCompletion, HandlerRunsOnceWithTheStatusAlreadySet) {
    const CompletionCase &c = GetParam();
    // attach takes over the creation reference instead of adding one, so the pointer's own release
    // is enough to free the action.
    auto action = rt::ComPtr<rt::AsyncAction>::attach(new rt::AsyncAction());
    Seen seen;
    auto handler = rt::makeDelegate<IAsyncActionCompletedHandler>([&](IAsyncAction *op, AsyncStatus status) {
        rt::ComPtr<IAsyncInfo> info;
        // ASSERT leaves the lambda here, not the test. A failed query skips note, and the call
        // count checked below then stays at zero.
        ASSERT_EQ(op->QueryInterface(info.put()), S_OK);
        seen.note(info.get(), status);
    });
    if (c.handlerFirst) {
        ASSERT_EQ(action->put_Completed(handler.get()), S_OK);
        // Handing over the handler must not call it while the action still runs.
        EXPECT_EQ(seen.calls, 0);
        end(action.get(), c.outcome);
        // The fields may be read without the lock after this, since the one expected call has
        // finished writing them.
        ASSERT_TRUE(seen.waitCalls(1));
        EXPECT_NE(seen.thread, std::this_thread::get_id()) << "a handler given early runs on the pool";
    } else {
        end(action.get(), c.outcome);
        // The action has already ended, so the handler runs before put_Completed returns and the
        // count can be read without waiting.
        ASSERT_EQ(action->put_Completed(handler.get()), S_OK);
        EXPECT_EQ(seen.calls, 1) << "a late handler runs at once";
        EXPECT_EQ(seen.thread, std::this_thread::get_id());
    }
    EXPECT_EQ(seen.passed, c.expected);
    EXPECT_EQ(seen.polled, c.expected);

    // Nothing ends it a second time, and the handler does not run again.
    EXPECT_FALSE(action->complete());
    EXPECT_FALSE(action->fail(E_FAIL));
    // The return value is left out of the test; what counts is that no second handler call and no
    // changed result follow.
    action->Cancel();
    // Gives a wrongly queued second call time to arrive. The check below can show no more than
    // that none came within this time.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(seen.calls, 1);

    // A failed action still reports E_ACCESSDENIED and not the E_FAIL of the refused second fail,
    // so the first ending stands. A cancelled one has no results, which makes the call itself
    // illegal.
    HRESULT results = action->GetResults();
    if (c.expected == AsyncStatus::Completed) {
        EXPECT_EQ(results, S_OK);
    } else if (c.expected == AsyncStatus::Error) {
        EXPECT_EQ(results, E_ACCESSDENIED);
    } else {
        EXPECT_EQ(results, E_ILLEGAL_METHOD_CALL);
    }
}

INSTANTIATE_TEST_SUITE_P(Outcomes, ActionCompletion, ::testing::ValuesIn(kCompletionCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(AsyncCompletion, ASecondHandlerIsRefused) {
    auto op = rt::ComPtr<CountOperation>::attach(new CountOperation());
    // Does nothing when run; it just has to occupy the handler slot.
    auto first = rt::makeDelegate<IAsyncOperationCompletedHandler<std::uint32_t>>(
        [](IAsyncOperation<std::uint32_t> *, AsyncStatus) {});
    auto second = rt::makeDelegate<IAsyncOperationCompletedHandler<std::uint32_t>>(
        [](IAsyncOperation<std::uint32_t> *, AsyncStatus) { ADD_FAILURE() << "the refused handler ran"; });
    ASSERT_EQ(op->put_Completed(first.get()), S_OK);
    // The operation is still running and the first handler has not run yet, so being set is enough
    // for the slot to count as taken.
    EXPECT_EQ(op->put_Completed(second.get()), E_ILLEGAL_DELEGATE_ASSIGNMENT);
    // Null gets its own code even with a handler in place, so it is not reported as a second
    // assignment.
    EXPECT_EQ(op->put_Completed(nullptr), E_POINTER);
    // Ends the operation so that a second handler stored by mistake would run and fail the test
    // during the sleep.
    op->complete(7);
    std::this_thread::sleep_for(20ms);
}

TEST(AsyncCompletion, CountResultsAreReadOnceCompleted) {
    auto op = rt::ComPtr<CountOperation>::attach(new CountOperation());
    // A value other than zero, so that the clearing by the refused call can be seen.
    std::uint32_t n = 99;
    // Too early a call fails and also writes zero, so a caller that ignores the code does not read
    // stale data.
    EXPECT_EQ(op->GetResults(&n), E_ILLEGAL_METHOD_CALL);
    EXPECT_EQ(n, 0u);
    ASSERT_TRUE(op->complete(42));
    ASSERT_EQ(op->GetResults(&n), S_OK);
    EXPECT_EQ(n, 42u);
    // Close ends access to the results: the same call that gave 42 a moment ago is now refused.
    EXPECT_EQ(op->Close(), S_OK);
    EXPECT_EQ(op->GetResults(&n), E_ILLEGAL_METHOD_CALL);
}

TEST(AsyncCompletion, InterfaceResultsHandOutAReference) {
    using BufferOperation = rt::AsyncOperationWithProgress<IBuffer *, std::uint32_t>;
    auto op = rt::ComPtr<BufferOperation>::attach(new BufferOperation());
    rt::ComPtr<IBuffer> buffer = storage::StreamBuffer::create(8);
    // The test's pointer keeps its own reference, so the buffer stays valid here whatever the
    // operation does with its own.
    ASSERT_TRUE(op->complete(buffer.get()));
    IBuffer *out = nullptr;
    ASSERT_EQ(op->GetResults(&out), S_OK);
    EXPECT_EQ(out, buffer.get());
    // GetResults added a reference for the caller, and a raw pointer does not drop it by itself.
    // Without this the buffer would leak.
    out->Release();
    Seen seen;
    auto handler = rt::makeDelegate<IAsyncOperationWithProgressCompletedHandler<IBuffer *, std::uint32_t>>(
        [&](IAsyncOperationWithProgress<IBuffer *, std::uint32_t> *o, AsyncStatus status) {
            rt::ComPtr<IAsyncInfo> info;
            o->QueryInterface(info.put());
            seen.note(info.get(), status);
        });
    // The operation has already completed, so the handler runs inside this call and no wait is
    // needed.
    ASSERT_EQ(op->put_Completed(handler.get()), S_OK);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.passed, AsyncStatus::Completed);
}

TEST(AsyncCompletion, TheHandlerMayReleaseTheLastReference) {
    // Held as a raw pointer because the handler gives up this reference; an owning pointer would
    // release it a second time.
    auto *action = new rt::AsyncAction();
    rt::ComPtr<IWeakReference> weak;
    // The weak reference lets the test watch for the object's end without keeping it alive.
    ASSERT_EQ(action->GetWeakReference(weak.put()), S_OK);
    Seen seen;
    auto handler = rt::makeDelegate<IAsyncActionCompletedHandler>([&](IAsyncAction *op, AsyncStatus status) {
        // This second reference keeps the action alive past the Release below, so note can still
        // ask it for its status.
        rt::ComPtr<IAsyncInfo> info;
        op->QueryInterface(info.put());
        op->Release(); // the creation reference, the last one the test had
        seen.note(info.get(), status);
    });
    ASSERT_EQ(action->put_Completed(handler.get()), S_OK);
    handler = nullptr;
    // From here on the test must not touch the raw pointer, as the handler may release the action
    // at any moment.
    action->complete();
    ASSERT_TRUE(seen.waitCalls(1));
    // The operation goes once the handler has returned.
    rt::ComPtr<IAsyncAction> resolved;
    // Destruction happens on the handler's thread some time after note has signalled, so the test
    // polls for up to 1000 rounds of about a millisecond.
    for (int i = 0; i < 1000; ++i) {
        // A successful Resolve hands out a strong reference. Keeping it over the sleep would
        // itself hold the action alive.
        resolved = nullptr;
        // Resolve returns S_OK for a vanished object too; the null pointer is what tells that it
        // has gone.
        ASSERT_EQ(weak->Resolve(resolved.put()), S_OK);
        if (!resolved)
            break;
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(resolved, nullptr);
}

TEST(AsyncCompletion, TheHandlerIsDroppedOnceItHasRun) {
    auto action = rt::ComPtr<rt::AsyncAction>::attach(new rt::AsyncAction());
    // A probe for the handler's lifetime: the lambda copies the shared pointer, so the weak one
    // expires when the last copy of the lambda goes.
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    auto handler = rt::makeDelegate<IAsyncActionCompletedHandler>([token](IAsyncAction *, AsyncStatus) {});
    token.reset();
    ASSERT_EQ(action->put_Completed(handler.get()), S_OK);
    // After this the action holds the remaining reference to the handler, so the probe's expiry
    // shows that the action let go.
    handler = nullptr;
    EXPECT_FALSE(watch.expired());
    action->complete();
    // The handler is dropped on another thread after it has run, hence the bounded polling.
    for (int i = 0; i < 1000 && !watch.expired(); ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(watch.expired()) << "a handler that ran must not keep its captures";
    rt::ComPtr<IAsyncActionCompletedHandler> left;
    // An emptied slot is no error: the call succeeds and gives null.
    EXPECT_EQ(action->get_Completed(left.put()), S_OK);
    EXPECT_EQ(left, nullptr);
}

struct HookCase {
    const char *name;
    bool endFirst; // the operation completes before Cancel
    // The test cancels twice, so 1 also means that the second Cancel did not run the hook again.
    int hookCalls;
    AsyncStatus final;
};

// Carries a HookCase to the test and holds no state of its own.
class CancelHook : public ::testing::TestWithParam<HookCase> {};

TEST_P(CancelHook, RunsOnlyWhenCancelEndsTheOperation) {
    const HookCase &c = GetParam();
    auto op = rt::ComPtr<CountOperation>::attach(new CountOperation());
    int calls = 0;
    AsyncStatus inside = AsyncStatus::Started;
    // The hook looks at the status from inside, which shows whether Cancel sets it before or after
    // the call.
    ASSERT_TRUE(op->setCancelHook([&] {
        ++calls;
        inside = op->status();
    }));
    if (c.endFirst) {
        EXPECT_TRUE(op->complete(3));
    }
    op->Cancel();
    op->Cancel();
    // Read without waiting, so the hook must have run by the time Cancel returns.
    EXPECT_EQ(calls, c.hookCalls);
    if (calls) {
        EXPECT_EQ(inside, AsyncStatus::Canceled) << "the status is set before the hook runs";
    }
    EXPECT_EQ(op->status(), c.final);
    EXPECT_FALSE(op->complete(4));
    EXPECT_FALSE(op->setCancelHook([] {})) << "an ended operation takes no hook";
}

// A running operation calls the hook and ends as Canceled. One that completed first keeps
// Completed, and its hook stays uncalled.
const HookCase kHookCases[] = {
    {"CancelWhileRunning", false, 1, AsyncStatus::Canceled},
    {"CancelAfterCompletion", true, 0, AsyncStatus::Completed},
};

INSTANTIATE_TEST_SUITE_P(Hooks, CancelHook, ::testing::ValuesIn(kHookCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(AsyncCompletion, ARunningOperationCannotBeClosed) {
    auto op = rt::ComPtr<CountOperation>::attach(new CountOperation());
    // Close does not cancel: a running operation refuses it and goes on, which the fail below
    // relies on.
    EXPECT_EQ(op->Close(), E_ILLEGAL_STATE_CHANGE);
    op->fail(E_ABORT);
    HRESULT error = S_OK;
    // The call's own result is S_OK even for a failed operation; the failure code comes through
    // the out parameter.
    EXPECT_EQ(op->get_ErrorCode(&error), S_OK);
    EXPECT_EQ(error, E_ABORT);
    EXPECT_EQ(op->Close(), S_OK);
}

} // namespace
