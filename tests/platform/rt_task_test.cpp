// The task library: tasks over operations and actions, continuations, cancellation tokens, completion events,
// one-shot timers and withdrawn pool timers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "platform/rt/task.h"
#include "platform/storage/streams.h"

// An operation type of the test's own.
template <> struct AsyncOperationIid<IBuffer *> {
    // Gives this operation type its interface ID. The specialization must come before the first
    // use that instantiates the template for IBuffer pointers, and outside the unnamed namespace,
    // as it has to sit in the template's own namespace.
    static constexpr GUID value{0x7A30C22E, 0xAE62, 0x4FBF, {0x9D, 0xF5, 0xD7, 0xF7, 0x36, 0x70, 0x41, 0xD8}};
};

namespace {

using namespace std::chrono_literals;
using CountOperation = rt::AsyncOperation<std::uint32_t>;

// Returns a running operation whose creation reference is owned by the returned pointer.
rt::ComPtr<CountOperation> newCount() { return rt::ComPtr<CountOperation>::attach(new CountOperation()); }

// Cancel acts on the operation itself; TokenCancel goes through the token source and reaches the
// operation by way of the task.
enum class End { Complete, Fail, Cancel, TokenCancel };

// One way of ending, either before or after the task is made over the operation.
struct TaskCase {
    const char *name;
    End end;
    bool beforeTask; // the operation ends before the task is made
};

// Four endings in two orders give eight rows, all of which must lead to a finished task.
const TaskCase kTaskCases[] = {
    {"Completed", End::Complete, false},
    {"CompletedBefore", End::Complete, true},
    {"Failed", End::Fail, false},
    {"FailedBefore", End::Fail, true},
    {"Cancelled", End::Cancel, false},
    {"CancelledBefore", End::Cancel, true},
    {"TokenCancelled", End::TokenCancel, false},
    {"TokenCancelledBefore", End::TokenCancel, true},
};

class OperationTask : public ::testing::TestWithParam<TaskCase> {};

// Ends the operation before or after createTask and checks the task's result, then counts the
// cancel hook to see whether a cancellation also reached the producer.
TEST_P(OperationTask, EndsAsTheOperationEnds) {
    const TaskCase &c = GetParam();
    auto op = newCount();
    rt::CancellationTokenSource cts;
    int hookCalls = 0;
    op->setCancelHook([&] { ++hookCalls; });
    // A token cancelled before the task exists does not touch the operation yet, because
    // createTask is what ties the two together.
    auto finish = [&] {
        switch (c.end) {
        case End::Complete:
            op->complete(17);
            break;
        case End::Fail:
            op->fail(E_ACCESSDENIED);
            break;
        case End::Cancel:
            op->Cancel();
            break;
        case End::TokenCancel:
            cts.cancel();
            break;
        }
    };
    if (c.beforeTask)
        finish();
    // The task gets its own pointer to the operation, while op stays usable for ending it and for
    // the checks below.
    rt::Task<std::uint32_t> task = rt::createTask(rt::ComPtr<IAsyncOperation<std::uint32_t>>(op.get()), cts.token());
    if (!c.beforeTask)
        finish();
    // A bounded wait, so a task that does not end fails the test here instead of blocking it in
    // get.
    ASSERT_TRUE(task.waitFor(10s));
    switch (c.end) {
    case End::Complete:
        EXPECT_EQ(task.get(), 17u);
        break;
    case End::Fail:
        try {
            // get rethrows the operation's failure as a platform exception that carries the
            // original code.
            task.get();
            ADD_FAILURE() << "no exception";
        } catch (const rt::PlatformException &e) {
            EXPECT_EQ(e.hresult(), E_ACCESSDENIED);
        }
        break;
    case End::Cancel:
    case End::TokenCancel:
        EXPECT_TRUE(task.isCanceled());
        EXPECT_THROW(task.get(), rt::TaskCanceledException);
        break;
    }
    // Covers the cancelled cases except the token cancelled beforehand, which has its own branch.
    // Completion and failure leave it false and expect no hook call.
    const bool cancelled = c.end == End::Cancel || (c.end == End::TokenCancel && !c.beforeTask);
    if (c.end == End::TokenCancel && c.beforeTask) {
        // A token cancelled before the task was made cancels the operation as soon as it is tied to it.
        EXPECT_EQ(op->status(), AsyncStatus::Canceled);
        EXPECT_EQ(hookCalls, 1);
    } else {
        EXPECT_EQ(hookCalls, cancelled ? 1 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, OperationTask, ::testing::ValuesIn(kTaskCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Task, ActionsGiveVoidTasks) {
    auto action = rt::ComPtr<rt::AsyncAction>::attach(new rt::AsyncAction());
    rt::Task<void> task = rt::createTask(rt::ComPtr<IAsyncAction>(action.get()));
    EXPECT_FALSE(task.isDone());
    action->complete();
    ASSERT_TRUE(task.waitFor(10s));
    EXPECT_NO_THROW(task.get());

    // Here the action fails before the task is made, so the task has to pick up an ending that is
    // already there.
    auto failing = rt::ComPtr<rt::AsyncAction>::attach(new rt::AsyncAction());
    failing->fail(E_INVALIDARG);
    rt::Task<void> failed = rt::createTask(rt::ComPtr<IAsyncAction>(failing.get()));
    ASSERT_TRUE(failed.waitFor(10s));
    EXPECT_THROW(failed.get(), rt::InvalidArgumentException);
}

TEST(Task, InterfaceResultsComeAsOwningPointers) {
    using BufferOperation = rt::AsyncOperation<IBuffer *>;
    auto op = rt::ComPtr<BufferOperation>::attach(new BufferOperation());
    // The operation's result type is a raw interface pointer, but the task's is an owning one, so
    // callers have nothing to release.
    rt::Task<rt::ComPtr<IBuffer>> task = rt::createTask(rt::ComPtr<IAsyncOperation<IBuffer *>>(op.get()));
    rt::ComPtr<IBuffer> buffer = storage::StreamBuffer::create(4);
    op->complete(buffer.get());
    // get waits for the end itself, so no waitFor is needed before it.
    EXPECT_EQ(task.get(), buffer);
}

TEST(Task, ContinuationsRunOnThePoolWithTheirAntecedent) {
    rt::TaskCompletionEvent<int> event;
    // Atomic because the continuation writes it on a pool thread and the test reads it on its own.
    std::atomic<std::thread::id> where{};
    // The continuation receives the finished task, not its value, and calls get on it: 21 * 2
    // gives the text 42.
    rt::Task<std::string> next = event.task().then([&](rt::Task<int> t) {
        where = std::this_thread::get_id();
        return std::to_string(t.get() * 2);
    });
    // A void task has no value to compare, so a wrong input is reported by throwing, which
    // last.get() below would bring to light.
    rt::Task<void> last = next.then([](rt::Task<std::string> t) {
        if (t.get() != "42")
            throw rt::COMException(E_UNEXPECTED);
    });
    EXPECT_TRUE(event.set(21));
    EXPECT_FALSE(event.set(22)) << "an event ends its task once";
    EXPECT_EQ(next.get(), "42");
    EXPECT_NO_THROW(last.get());
    EXPECT_NE(where.load(), std::this_thread::get_id());

    // A continuation added after the end still runs.
    rt::Task<int> late = event.task().then([](rt::Task<int> t) { return t.get() + 1; });
    // 21 + 1 = 22 shows that the first value was kept; had the second set taken effect, this would
    // be 23.
    EXPECT_EQ(late.get(), 22);
}

TEST(Task, ExceptionsAndCancellationPassDownTheChain) {
    rt::TaskCompletionEvent<int> failing;
    // The get inside rethrows the failure, which leaves the continuation and becomes the ending of
    // its own task.
    rt::Task<int> afterFailure = failing.task().then([](rt::Task<int> t) { return t.get(); });
    failing.setException(rt::exceptionFromHResult(E_ACCESSDENIED));
    EXPECT_THROW(afterFailure.get(), rt::AccessDeniedException);

    rt::TaskCompletionEvent<void> cancelled;
    // Shows that the continuation was really entered: afterCancel would also end as cancelled if
    // it had been skipped.
    std::atomic<bool> ran{false};
    rt::Task<void> afterCancel = cancelled.task().then([&](rt::Task<void> t) {
        ran = true;
        EXPECT_TRUE(t.isCanceled());
        t.get(); // lets the cancellation through
    });
    cancelled.cancel();
    EXPECT_THROW(afterCancel.get(), rt::TaskCanceledException);
    EXPECT_TRUE(ran.load()) << "task-based continuations run for cancelled tasks too";
}

TEST(Task, TokenCallbacksRunOnceAndCanBeWithdrawn) {
    rt::CancellationTokenSource cts;
    rt::CancellationToken token = cts.token();
    int a = 0, b = 0;
    // The returned number is the handle for withdrawing the callback. Zero means that nothing was
    // registered, as the two later cases show.
    std::uint64_t ra = token.registerCallback([&] { ++a; });
    std::uint64_t rb = token.registerCallback([&] { ++b; });
    EXPECT_NE(ra, 0u);
    // Withdrawn before the cancel, so b must stay at 0.
    token.deregisterCallback(rb);
    EXPECT_FALSE(token.isCanceled());
    cts.cancel();
    // The second cancel must not run the callback again, so a ends at 1. The plain counters are
    // read directly afterwards, so the callbacks must have finished by the time cancel returns.
    cts.cancel();
    EXPECT_TRUE(token.isCanceled());
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
    int late = 0;
    // Nothing is left to withdraw once the callback has run, so the result is 0.
    EXPECT_EQ(token.registerCallback([&] { ++late; }), 0u);
    EXPECT_EQ(late, 1) << "a callback registered after the cancel runs at once";

    // A token made without a source cannot be cancelled; it neither keeps nor runs the callback.
    rt::CancellationToken none;
    EXPECT_FALSE(none.canBeCanceled());
    EXPECT_EQ(none.registerCallback([] { ADD_FAILURE(); }), 0u);
}

TEST(OneShotTimer, FiresOnceUnlessCancelledFirst) {
    // Shared by both timers, so the final value of 1 also proves that the second one did not fire.
    std::atomic<int> fired{0};
    {
        rt::OneShotTimer timer;
        ASSERT_TRUE(timer.start(5ms, [&] { ++fired; }));
        // A timer takes one start, and the refused callback would show up as a second increment.
        EXPECT_FALSE(timer.start(5ms, [&] { ++fired; }));
        for (int i = 0; i < 5000 && fired.load() == 0; ++i)
            std::this_thread::sleep_for(1ms);
        EXPECT_EQ(fired.load(), 1);
        EXPECT_FALSE(timer.cancel()) << "a fired timer is not cancelled";
    }
    // A probe for the callback's lifetime: after the reset below, the timer's copy is the one that
    // keeps it from expiring.
    auto capture = std::make_shared<int>(0);
    std::weak_ptr<int> watch = capture;
    rt::OneShotTimer timer;
    // Ten minutes is far longer than the test, so the cancel surely comes before the timer fires.
    ASSERT_TRUE(timer.start(10min, [capture, &fired] { ++fired; }));
    capture.reset();
    EXPECT_FALSE(watch.expired());
    EXPECT_TRUE(timer.cancel());
    EXPECT_TRUE(watch.expired()) << "a withdrawn timer's captures go at once";
    // Nothing is pending any more, so a second cancel reports that it withdrew nothing.
    EXPECT_FALSE(timer.cancel());
    EXPECT_EQ(fired.load(), 1);
}

TEST(TaskPool, WithdrawnTimersNeverRun) {
    std::atomic<int> ran{0};
    // The two callbacks add different amounts, so the total tells them apart: 10 means just the
    // near one ran, 11 would mean both.
    std::uint64_t far = rt::taskPoolRunAfterCancellable(10min, [&] { ++ran; });
    std::uint64_t near = rt::taskPoolRunAfterCancellable(1ms, [&] { ran += 10; });
    EXPECT_NE(far, 0u);
    EXPECT_NE(far, near);
    EXPECT_TRUE(rt::taskPoolCancel(far));
    // A timer can be withdrawn once; its number is then unknown to the pool, just like 0.
    EXPECT_FALSE(rt::taskPoolCancel(far));
    EXPECT_FALSE(rt::taskPoolCancel(0));
    // Waits up to about five seconds for the near timer, which fires on a pool thread.
    for (int i = 0; i < 5000 && ran.load() == 0; ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(ran.load(), 10);
    // A timer that has run can no longer be withdrawn, even though its number was valid before.
    EXPECT_FALSE(rt::taskPoolCancel(near));
}

} // namespace
