/*
 * Exercises the members of the test extension, both directly and through the front end's UI
 * thread. The first fixture calls members on the test's own thread with the core environment
 * started. The second runs them on a loader thread while a dispatcher, registered through the
 * thread shim, carries work to the UI thread. Results come back through return values and a few
 * file-wide variables.
 */
#include "core/ext/ext_test_extension.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "bridge/shim_classes.h"
#include "core/threads/thread_records.h"
#include "frontend/thread_dispatcher.h"
#include "support/core_test_environment.h"
#include "support/thread_harness.h"

namespace {

// The arguments of the latest call, kept so a test can check that they arrived unchanged and in
// order.
intptr_t gSeen[4];
int gCalls = 0;

// For four consecutive addresses the result is 1 + 2 + 3 = 6, whatever the base is.
int32_t sumOfOffsets(intptr_t a, intptr_t b, intptr_t c, intptr_t d) {
    ++gCalls;
    gSeen[0] = a;
    gSeen[1] = b;
    gSeen[2] = c;
    gSeen[3] = d;
    return static_cast<int32_t>((b - a) + (c - a) + (d - a));
}

class TestExtension : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env_.started());
        gCalls = 0;
    }
    CoreTestEnvironment env_;
};

// After the function and a base address come six more, which must be base + 1 to base + 6. A null
// function gives -2 and a broken list -3, both without calling anything; otherwise the function's
// own result comes back.
TEST_F(TestExtension, CallMarshalledChecksItsAddressList) {
    char block[16];
    auto base = reinterpret_cast<intptr_t>(block);
    struct {
        TestMarshalledFunction fn;
        int skipAt; // -1: the list is right
        int32_t result;
        int calls;
    } cases[] = {{nullptr, -1, -2, 0}, {sumOfOffsets, 0, -3, 0}, {sumOfOffsets, 5, -3, 0}, {sumOfOffsets, -1, 6, 1}};
    // From skipAt onward each address is one too high. With skipAt 5 only the last is wrong, base
    // + 7 instead of base + 6, so the whole list has to be checked, including addresses the
    // function is never given.
    for (auto &c : cases) {
        gCalls = 0;
        intptr_t a[6];
        for (int i = 0; i < 6; ++i)
            a[i] = base + i + 1 + (c.skipAt >= 0 && i >= c.skipAt ? 1 : 0);
        EXPECT_EQ(qorTestCallMarshalled(c.fn, base, a[0], a[1], a[2], a[3], a[4], a[5]), c.result);
        EXPECT_EQ(gCalls, c.calls);
    }
    EXPECT_EQ(gSeen[0], base);
    EXPECT_EQ(gSeen[3], base + 3);
}

TEST_F(TestExtension, OnlyCallbackIdZeroCanBeRegistered) {
    auto fn = [](void *, void *) -> int32_t { return 0; };
    EXPECT_NE(qorTestRegister(1, fn, nullptr), 0);
    EXPECT_NE(qorTestRegister(-1, fn, nullptr), 0);
}

// Calls members by their index in the table, so reordering the table breaks this test. Each cast
// must match the member's real signature, or the call is undefined behaviour.
TEST_F(TestExtension, TheConstantMembers) {
    struct {
        int index;
        int32_t result;
    } ints[] = {{2, 0}, {7, 1}, {22, 0}, {23, 1}, {26, 0}, {27, 0}, {28, 1}, {29, 1}, {30, 1}, {31, 1}};
    for (auto &c : ints)
        EXPECT_EQ(reinterpret_cast<int32_t (*)()>(kTestExtensionMembers[c.index])(), c.result) << c.index;
    for (int index : {15, 16, 17, 19})
        EXPECT_FALSE(reinterpret_cast<bool (*)()>(kTestExtensionMembers[index])());
    for (int index : {20, 24, 25})
        reinterpret_cast<void (*)()>(kTestExtensionMembers[index])();
    // The named members are the functions themselves.
    EXPECT_EQ(kTestExtensionMembers[0], reinterpret_cast<void *>(&qorTestRegister));
    EXPECT_EQ(kTestExtensionMembers[13], reinterpret_cast<void *>(&qorTestCallMarshalled));
    EXPECT_EQ(kTestExtensionMembers[18], reinterpret_cast<void *>(&qorTestRunOnMainThread));
    EXPECT_EQ(kTestExtensionMembers[21], reinterpret_cast<void *>(&qorTestCallbackEcho));
    EXPECT_EQ(kTestExtensionMembers[5], reinterpret_cast<void *>(&callbackQueue));
    for (void *m : kTestExtensionMembers)
        EXPECT_NE(m, nullptr);
}

} // namespace

// ---- through the front end's UI thread

namespace {

// Atomic because the UI thread writes it and the test's thread reads it.
std::atomic<std::thread::id> gMainRanOn;

// Subtraction depends on order, so swapped arguments would show in the result.
int32_t difference(intptr_t a, intptr_t b) {
    gMainRanOn.store(std::this_thread::get_id());
    return static_cast<int32_t>(a - b);
}

class TestExtensionOnUIThread : public ::testing::Test {
protected:
    void SetUp() override {
        gMainRanOn.store(std::thread::id());
        ui_ = std::make_shared<frontend::UIThread>();
        dispatcher_ = rt::ComPtr<frontend::ThreadDispatcher>::attach(new frontend::ThreadDispatcher(ui_));
    }
    // The shim lets go of the dispatcher first, then the fixture's own reference is dropped, and
    // the UI thread is stopped last.
    void TearDown() override {
        qor_native::qorThreadShim::unregisterObject();
        dispatcher_ = nullptr;
        ui_->stop();
    }
    // Runs body on a loader thread with the callback module up.
    void onLoaderThread(const std::function<void()> &body) {
        harness_.runMain([&] {
            // A failed assertion leaves only this lambda, so the body is skipped and the test sees
            // its starting values.
            ASSERT_EQ(callbackModuleStart(), 0);
            body();
            callbackModuleStop();
        });
    }
    ThreadHarness harness_;
    std::shared_ptr<frontend::UIThread> ui_;
    rt::ComPtr<frontend::ThreadDispatcher> dispatcher_;
};

TEST_F(TestExtensionOnUIThread, EchoAnswersAtOnceWithADispatcher) {
    ASSERT_TRUE(qor_native::qorThreadShim::registerObject(dispatcher_.get()));
    bool echoed = false;
    onLoaderThread([&] {
        echoed = qorTestCallbackEcho();
        // The clean-up removed the echo's registration.
        EXPECT_FALSE(callbackIsRegistered(kTestEchoDevice, kTestEchoCallbackId, nullptr, nullptr));
    });
    EXPECT_TRUE(echoed);
}

// Starts out as true, so the check passes only if the call really ran and returned false.
TEST_F(TestExtensionOnUIThread, EchoFailsWithoutADispatcher) {
    bool echoed = true;
    onLoaderThread([&] { echoed = qorTestCallbackEcho(); });
    EXPECT_FALSE(echoed);
}

// The synchronous call waits and returns 50 - 8 = 42. The asynchronous one returns 0 at once
// rather than 1 - 2 = -1, and -1 is also the starting value, so 0 cannot come from the function or
// from a call that never ran.
TEST_F(TestExtensionOnUIThread, RunOnMainThreadPassesTwoArguments) {
    ASSERT_TRUE(qor_native::qorThreadShim::registerObject(dispatcher_.get()));
    int32_t sync = 0, async = -1;
    onLoaderThread([&] {
        sync = qorTestRunOnMainThread(reinterpret_cast<void *>(&difference), false, 50, 8);
        async = qorTestRunOnMainThread(reinterpret_cast<void *>(&difference), true, 1, 2);
    });
    EXPECT_EQ(sync, 42);
    EXPECT_EQ(async, 0);
    EXPECT_EQ(gMainRanOn.load(), ui_->id());
}

} // namespace
