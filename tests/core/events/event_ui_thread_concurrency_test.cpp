#include "core/events/event_ui_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "bridge/shim_classes.h"
#include "core/ext/ext_entries.h"
#include "core/ext/ext_registry.h"
#include "core/memory/memory_loader_heap.h"
#include "core/threads/thread_records.h"
#include "frontend/thread_dispatcher.h"
#include "support/core_test_environment.h"
#include "support/thread_harness.h"

namespace {

std::atomic<int64_t> gSum;
std::atomic<int32_t> gRuns;

int32_t add(intptr_t value, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
            intptr_t, intptr_t) {
    gSum.fetch_add(value);
    gRuns.fetch_add(1);
    return static_cast<int32_t>(value);
}

// Asynchronous runs outlive the caller's reference to their runnable: the UI thread holds the last one. Many
// in flight, with the caller reading each result as the UI thread may be storing it, and front-end threads
// registering and unregistering other objects in the same shim meanwhile.
TEST(UIThreadConcurrency, AsynchronousRunsCompleteAfterTheCallerLetGo) {
    constexpr int32_t kCalls = 300;
    gSum.store(0);
    gRuns.store(0);
    auto ui = std::make_shared<frontend::UIThread>();
    auto dispatcher = rt::ComPtr<frontend::ThreadDispatcher>::attach(new frontend::ThreadDispatcher(ui));
    ASSERT_TRUE(qor_native::qorThreadShim::registerObject(dispatcher.get()));
    ThreadHarness harness;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            rt::ComPtr<IFrontEndThreadDispatcher> d = qor_native::qorThreadShim::getRegistered();
            EXPECT_TRUE(static_cast<bool>(d));
        }
    });
    int64_t expected = 0;
    int32_t lastSync = 0;
    harness.runMain([&] {
        for (int32_t i = 1; i <= kCalls; ++i) {
            const intptr_t args[] = {i};
            qorExtCallOnUIThreadAsync(reinterpret_cast<void *>(&add), 1, args);
            expected += i;
        }
        const intptr_t last[] = {7};
        lastSync = qorExtCallOnUIThread(reinterpret_cast<void *>(&add), 1, last);
        expected += 7;
    });
    stop.store(true);
    reader.join();
    EXPECT_EQ(lastSync, 7);
    // The synchronous run queued behind every asynchronous one, so all have run by now.
    EXPECT_EQ(gRuns.load(), kCalls + 1);
    EXPECT_EQ(gSum.load(), expected);
    qor_native::qorThreadShim::unregisterObject();
    dispatcher = nullptr;
    ui->stop();
}

// An extension's error slot is shared by every thread and written without the API lock.
TEST(ExtErrorSlotConcurrency, WritersAndReadersOfOneExtensionSlot) {
    CoreTestEnvironment env;
    ASSERT_EQ(extRegisterBuiltIns(), 0);
    const uint32_t hash = extNameHash("qorSocketOpt");
    const uint32_t alias = extNameHash("qorExtSocketOpt");
    std::vector<std::thread> threads;
    std::atomic<int32_t> bad{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            CoreTestEnvironment::attachCurrentThread(1);
            for (int i = 0; i < 2000; ++i) {
                if (t % 2 == 0) {
                    qorExtSetDeviceError(hash, 1000 + t, 1 + t);
                } else {
                    DeviceErrorSlot s = errorPeek(alias);
                    // A code is always seen with its own severity.
                    if (s.code != 0 && s.severity != s.code - 999)
                        bad.fetch_add(1);
                }
            }
            deviceThreadDetach();
        });
    }
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(bad.load(), 0);
    extTerminateAll();
    qor::loaderHeapDestroy();
}

} // namespace
