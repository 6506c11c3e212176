// Several front-end threads register, unregister and fetch through one shim class at once, while others create
// and drop instances. A fetched object must stay usable, no registration may leak, and the slot ends empty.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "frontend/device.h"
#include "platform/rt/com_ptr.h"
#include "qor_native/runtime_classes.h"
#include "support/fake_service.h"
#include "support/native_runtime.h"

namespace {

using rt::ComPtr;

TEST(ShimSlotStress, RegisterUnregisterAndFetchOnSeveralThreads) {
    const auto &runtime = testsupport::nativeRuntime();
    auto statics = runtime.statics<__IqorDeviceShimStatics>(u"qor_native.qorDeviceShim");
    // One instance lives throughout, so instance churn never empties the slot under the workers.
    auto anchor = runtime.activate<__IqorDeviceShimPublicNonVirtuals>(u"qor_native.qorDeviceShim");

    constexpr int kWorkers = 4;
    std::atomic<bool> stop{false};
    std::atomic<long> registrations{0}, unregistrations{0}, fetches{0};
    std::vector<ComPtr<IWeakReference>> weaks[kWorkers];
    std::vector<std::thread> threads;

    for (int w = 0; w < kWorkers; ++w) {
        threads.emplace_back([&, w] {
            auto shim = runtime.activate<__IqorDeviceShimPublicNonVirtuals>(u"qor_native.qorDeviceShim");
            while (!stop.load()) {
                auto device = ComPtr<frontend::Device>::attach(new frontend::Device());
                device->setIntProperty(12, w);
                bool ok = false;
                ASSERT_EQ(shim->Register(device.get(), &ok), S_OK);
                if (ok) {
                    ++registrations;
                    if (weaks[w].size() < 64)
                        weaks[w].push_back(testsupport::weakOf(static_cast<IFrontEndDevice *>(device.get())));
                }
                device = nullptr;
                ComPtr<IFrontEndDevice> fetched;
                ASSERT_EQ(statics->GetRegistered(fetched.put()), S_OK);
                if (fetched) {
                    // Use the fetched object while other threads unregister it.
                    std::int32_t value = -1;
                    ASSERT_EQ(fetched->GetIntProperty(12, &value), S_OK);
                    ASSERT_GE(value, 0);
                    ASSERT_LT(value, kWorkers);
                    ++fetches;
                }
                fetched = nullptr;
                ASSERT_EQ(shim->Unregister(&ok), S_OK);
                if (ok)
                    ++unregistrations;
            }
        });
    }
    threads.emplace_back([&] {
        while (!stop.load()) {
            auto temporary = runtime.activate<__IqorDeviceShimPublicNonVirtuals>(u"qor_native.qorDeviceShim");
        }
    });

    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    stop = true;
    for (auto &t : threads)
        t.join();

    bool ok = true;
    ASSERT_EQ(anchor->Unregister(&ok), S_OK);
    EXPECT_EQ(registrations.load(), unregistrations.load() + (ok ? 1 : 0));
    ComPtr<IFrontEndDevice> left;
    ASSERT_EQ(statics->GetRegistered(left.put()), S_OK);
    EXPECT_FALSE(left);
    EXPECT_GT(registrations.load(), 0);
    // Every object that was ever stored has been released.
    for (auto &list : weaks)
        for (auto &weak : list)
            EXPECT_FALSE(testsupport::alive(weak));
}

} // namespace
