/*
 * Sends functions to the front end's UI thread and checks where they ran, what they received and
 * what came back. The target functions leave their traces in gRanOn, gSeen and gCalls, which the
 * fixture resets before each test. A test registers a dispatcher with the shim, makes the call
 * from a loader thread or from the UI thread itself, then reads those globals. Two tests leave the
 * dispatcher out or register one that fails, to see which error the caller gets.
 */
#include "core/events/event_ui_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bridge/shim_classes.h"
#include "core/api/api_errors.h"
#include "core/ext/ext_entries.h"
#include "core/threads/thread_records.h"
#include "frontend/thread_dispatcher.h"
#include "support/core_test_environment.h"
#include "support/thread_harness.h"

namespace {

using Shim = qor_native::qorThreadShim;

std::atomic<std::thread::id> gRanOn;
// Plain integers are enough here: the UI thread writes them, and tests read them only after a
// synchronous call has returned.
intptr_t gSeen[kUIThreadMaxArguments];
std::atomic<int32_t> gCalls;

int32_t returns42() {
    gRanOn.store(std::this_thread::get_id());
    gCalls.fetch_add(1);
    return 42;
}

int32_t records(intptr_t a0, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4, intptr_t a5, intptr_t a6, intptr_t a7,
                intptr_t a8, intptr_t a9, intptr_t a10, intptr_t a11) {
    const intptr_t all[] = {a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11};
    for (int i = 0; i < kUIThreadMaxArguments; ++i)
        gSeen[i] = all[i];
    gRanOn.store(std::this_thread::get_id());
    gCalls.fetch_add(1);
    // The sum joins the first and the last parameter, so the result alone shows whether both ends
    // of the argument list arrived.
    return static_cast<int32_t>(a0 + a11);
}

void *fn(int32_t (*f)()) { return reinterpret_cast<void *>(f); }
void *fn(decltype(&records) f) { return reinterpret_cast<void *>(f); }

// A dispatcher that refuses every run.
class RefusingDispatcher final : public rt::RuntimeClass<RefusingDispatcher, IFrontEndThreadDispatcher> {
public:
    static std::u16string_view runtimeClassName() { return u"test.RefusingDispatcher"; }
    // Fails without touching the runnable, so the wrapped function never executes.
    HRESULT RunOnUIThread(__IqorUIThreadRunnablePublicNonVirtuals *, bool) override { return E_FAIL; }
};

// A loader thread (a loader-managed thread with the thread core up) and the front end's UI thread with its
// dispatcher registered.
class UIThreadCallTest : public ::testing::Test {
protected:
    void SetUp() override {
        gCalls.store(0);
        gRanOn.store(std::thread::id());
        // Filled with -1 so that a zero in an unused slot proves the call passed a zero, rather
        // than that nobody wrote the slot.
        for (intptr_t &v : gSeen)
            v = -1;
        ui_ = std::make_shared<frontend::UIThread>();
        dispatcher_ = rt::ComPtr<frontend::ThreadDispatcher>::attach(new frontend::ThreadDispatcher(ui_));
    }
    // The shim lets go of the dispatcher first, then the fixture does, and the UI thread stops
    // last. Unregistering also happens after tests that registered nothing.
    void TearDown() override {
        Shim::unregisterObject();
        dispatcher_ = nullptr;
        ui_->stop();
    }
    void registerDispatcher() { ASSERT_TRUE(Shim::registerObject(dispatcher_.get())); }
    // A failed assertion inside the lambda leaves only the lambda, so body is skipped but the test
    // goes on. Callers read what body wrote straight after this returns.
    void onLoaderThread(const std::function<void()> &body) {
        harness_.runMain([&] {
            ASSERT_NE(threadGetCurrentRecord(), nullptr);
            body();
        });
    }

    ThreadHarness harness_;
    std::shared_ptr<frontend::UIThread> ui_;
    rt::ComPtr<frontend::ThreadDispatcher> dispatcher_;
};

TEST_F(UIThreadCallTest, SynchronousCallRunsOnTheUIThreadAndReturnsTheResult) {
    registerDispatcher();
    onLoaderThread([&] {
        EXPECT_EQ(threadCallOnUIThread(fn(returns42), 0), 42);
        EXPECT_EQ(gRanOn.load(), ui_->id());
    });
    EXPECT_EQ(gCalls.load(), 1);
}

class UIThreadArgumentTest : public UIThreadCallTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(UIThreadArgumentTest, ArgumentsArriveInOrderAndTheRestAreZero) {
    const int32_t count = GetParam();
    std::vector<intptr_t> args;
    for (int32_t i = 0; i < count; ++i)
        args.push_back(static_cast<intptr_t>(0x1000000000LL * (i + 1) + i));
    registerDispatcher();
    int32_t result = -1;
    onLoaderThread([&] { result = qorExtCallOnUIThread(fn(records), count, args.data()); });
    EXPECT_EQ(gRanOn.load(), ui_->id());
    for (int32_t i = 0; i < kUIThreadMaxArguments; ++i)
        EXPECT_EQ(gSeen[i], i < count ? args[i] : 0) << i;
    // Only a count of 12 fills the last slot. The cast keeps the low 32 bits: args[0] is
    // 0x1000000000 and contributes 0, args[11] is 0xC00000000B and contributes 11. So 12 arguments
    // give 11 and the smaller counts give 0.
    EXPECT_EQ(result, static_cast<int32_t>((count > 0 ? args[0] : 0) + (count == 12 ? args[11] : 0)));
}

INSTANTIATE_TEST_SUITE_P(Counts, UIThreadArgumentTest, ::testing::Values(1, 2, 11, 12));

TEST_F(UIThreadCallTest, VariadicCallPassesItsArguments) {
    registerDispatcher();
    int32_t result = -1;
    // The braces give each argument the pointer width that the parameters of the called function
    // have. The result is 5 because the twelfth parameter is zero.
    onLoaderThread([&] { result = threadCallOnUIThread(fn(records), 2, intptr_t{5}, intptr_t{-7}); });
    EXPECT_EQ(gSeen[0], 5);
    EXPECT_EQ(gSeen[1], -7);
    EXPECT_EQ(gSeen[2], 0);
    EXPECT_EQ(result, 5);
}

struct RefusedCase {
    const char *label;
    int32_t count;
    // A null array is refused here because the count is 2; with a count of 0 it is accepted, as
    // the API lock test below relies on.
    bool nullArray;
};

class UIThreadRefusedTest : public UIThreadCallTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(UIThreadRefusedTest, BadCountsAreRefusedBeforeAnythingRuns) {
    const RefusedCase &c = GetParam();
    // Sixteen entries keep a count of 13 inside the array, so the refusal has to come from the
    // count check.
    intptr_t args[16] = {};
    registerDispatcher();
    auto check = [&] {
        EXPECT_EQ(qorExtCallOnUIThread(fn(records), c.count, c.nullArray ? nullptr : args), 0);
        EXPECT_EQ(qorDeviceGetError(), kErrorBadParameter);
        EXPECT_EQ(qorExtCallOnUIThreadAsync(fn(records), c.count, c.nullArray ? nullptr : args), 0);
        EXPECT_EQ(qorDeviceGetError(), kErrorBadParameter);
    };
    onLoaderThread(check);
    // A thread the runtime does not manage is refused the same way.
    std::thread frontEnd([&] {
        CoreTestEnvironment::attachCurrentThread(1);
        check();
        deviceThreadDetach();
    });
    frontEnd.join();
    EXPECT_EQ(gCalls.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, UIThreadRefusedTest,
                         ::testing::Values(RefusedCase{"thirteen", 13, false}, RefusedCase{"negative", -1, false},
                                           RefusedCase{"nullArray", 2, true}),
                         [](const ::testing::TestParamInfo<RefusedCase> &info) {
                             // The label becomes part of the test name, so it must be unique and
                             // hold only letters, digits and underscores.
                             return std::string(info.param.label);
                         });

TEST_F(UIThreadCallTest, AsynchronousCallReturnsBeforeTheUIThreadRunsIt) {
    registerDispatcher();
    // Hold the UI thread until the call has returned.
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    ui_->post([&] {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return release; });
    });
    int32_t result = -1;
    onLoaderThread([&] { result = threadCallOnUIThreadAsync(fn(returns42), 0); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(gCalls.load(), 0);
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    // The asynchronous call offers nothing to wait on, hence the polling. It also keeps m, cv and
    // release alive until the posted lambda that refers to them has finished, since the function
    // can only run after it.
    ASSERT_TRUE(waitUntil([] { return gCalls.load() == 1; }));
    EXPECT_EQ(gRanOn.load(), ui_->id());
}

TEST_F(UIThreadCallTest, CallsFromTheUIThreadItselfRunAtOnce) {
    registerDispatcher();
    std::atomic<int32_t> syncResult{-1};
    std::atomic<int32_t> asyncResult{-1};
    std::atomic<bool> done{false};
    // The UI thread is busy with this lambda, so a synchronous call that queued behind it and
    // waited would never end. Running directly also means the asynchronous form returns the
    // function's 42 instead of 0.
    ui_->post([&] {
        syncResult.store(threadCallOnUIThread(fn(returns42), 0));
        asyncResult.store(threadCallOnUIThreadAsync(fn(returns42), 0));
        done.store(true);
    });
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    EXPECT_EQ(syncResult.load(), 42);
    EXPECT_EQ(asyncResult.load(), 42);
    EXPECT_EQ(gCalls.load(), 2);
    EXPECT_EQ(gRanOn.load(), ui_->id());
}

TEST_F(UIThreadCallTest, WithoutADispatcherTheCallFailsCleanly) {
    onLoaderThread([&] {
        EXPECT_EQ(threadCallOnUIThread(fn(returns42), 0), 0);
        EXPECT_EQ(qorDeviceGetError(), kErrorUnavailable);
    });
    EXPECT_EQ(gCalls.load(), 0);
}

TEST_F(UIThreadCallTest, ARefusingDispatcherBecomesAFailedCall) {
    // An HRESULT failure from the dispatcher is reported as kErrorFailed, which callers can tell
    // apart from kErrorUnavailable when no dispatcher is registered.
    auto refusing = rt::ComPtr<RefusingDispatcher>::attach(new RefusingDispatcher);
    ASSERT_TRUE(Shim::registerObject(refusing.get()));
    onLoaderThread([&] {
        EXPECT_EQ(threadCallOnUIThread(fn(returns42), 0), 0);
        EXPECT_EQ(qorDeviceGetError(), kErrorFailed);
    });
    EXPECT_EQ(gCalls.load(), 0);
}

// The function of entry 644 is the application's: a platform call with the lock flag inside it must not
// wait for the lock that its caller holds while it waits for the UI thread.
int32_t takesTheApiLock() {
    return lockedCall([] {
        gCalls.fetch_add(1);
        return 9;
    });
}

TEST_F(UIThreadCallTest, ApplicationFunctionMayTakeTheApiLockOnTheUIThread) {
    registerDispatcher();
    int32_t result = -1;
    onLoaderThread([&] {
        result = lockedCall([&] { return qorExtCallOnUIThread(fn(takesTheApiLock), 0, nullptr); });
        // Checks the balance after the nested call: the loader thread must not be left holding the
        // lock once the outer lockedCall has returned.
        EXPECT_FALSE(apiLockHeldByCurrentThread());
    });
    EXPECT_EQ(result, 9);
    EXPECT_EQ(gCalls.load(), 1);
}

} // namespace
