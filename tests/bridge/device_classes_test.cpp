// qorDeviceNativeInterface: device events from a front-end thread reach the application's callbacks in its
// next yield; errors land on the calling thread's slot.
#include "bridge/device_classes.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/api/api_errors.h"
#include "core/config/config_store.h"
#include "core/device/device_core.h"
#include "core/device/device_modules.h"
#include "core/device/device_properties.h"
#include "core/device/device_yield.h"
#include "core/events/event_callbacks.h"
#include "core/events/event_timers.h"
#include "core/memory/memory_loader_heap.h"
#include "core/threads/thread_core_module.h"
#include "core/threads/thread_fibres.h"
#include "support/core_module_rows.h"

namespace {

// Installed as the front-end start for the fixture; it starts nothing and only returns 0.
int32_t frontEndStarted() { return 0; }

// Starts the modules that callbacks and yields need, marks the application's main as running and
// holds the object under test. TearDown goes the opposite way: the object is released while the
// modules are still up, and the heap, created before them, is destroyed last.
class DeviceNativeInterface : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(qor::loaderHeapCreate(), 0);
        // Built once and kept for the whole run. The table is injected as a bare pointer and
        // length, so its storage has to stay valid until TearDown injects null.
        static const std::vector<DeviceModule> rows = testsupport::coreModuleRows(testsupport::WithExtensions::No, {});
        deviceCoreSetFrontEndStart(frontEndStarted);
        deviceModulesInjectTable(rows.data(), rows.size());
        ASSERT_EQ(
            deviceModulesStart(kModuleCallbacks | kModuleFibre | kModuleThreadCore | kModuleConfig | kModuleTimer), 0);
        deviceCoreState().applicationMainRunning.store(1);
        object_ = rt::ComPtr<qor_native::qorDeviceNativeInterface>::attach(new qor_native::qorDeviceNativeInterface());
    }
    void TearDown() override {
        object_ = nullptr;
        deviceCoreState().applicationMainRunning.store(0);
        deviceModulesStop(static_cast<int32_t>(kModuleAllBits));
        deviceModulesInjectTable(nullptr, 0);
        deviceCoreSetFrontEndStart(nullptr);
        qor::loaderHeapDestroy();
    }

    // Posts from a second thread, as the front end does, and joins it, so the call has finished
    // before the test goes on. The starting values are the opposite of what is expected: a false
    // result or an S_OK must have been written by PostDeviceEvent.
    bool post(int32_t type, int32_t value) {
        bool result = true;
        HRESULT hr = E_FAIL;
        std::thread frontEnd([&] { hr = object_->PostDeviceEvent(type, value, &result); });
        frontEnd.join();
        EXPECT_EQ(hr, S_OK);
        return result;
    }

    rt::ComPtr<qor_native::qorDeviceNativeInterface> object_;
};

struct Seen {
    std::vector<int32_t> values;
};

// Copies the value during the call and keeps no pointer to the payload. A null payload is recorded
// as -1.
int32_t onValue(void *payload, void *seen) {
    static_cast<Seen *>(seen)->values.push_back(payload ? *static_cast<int32_t *>(payload) : -1);
    return 0;
}

TEST_F(DeviceNativeInterface, ValueEventsArriveInTheNextYield) {
    Seen seen;
    ASSERT_EQ(qorDeviceRegister(20, onValue, &seen), 0);
    ASSERT_EQ(qorDeviceRegister(32, onValue, &seen), 0);
    EXPECT_FALSE(post(20, 7));
    EXPECT_FALSE(post(32, 5));
    EXPECT_FALSE(post(21, 9)) << "other types are ignored";
    EXPECT_TRUE(seen.values.empty()) << "nothing runs before the yield";
    qorDeviceYield(0);
    // Type 20 carries its value, while type 32 arrives with a null payload, so the posted 5 shows
    // up as -1. The second yield below finds nothing left to deliver.
    EXPECT_EQ(seen.values, (std::vector<int32_t>{7, -1}));
    qorDeviceYield(0);
    EXPECT_EQ(seen.values.size(), 2u);
}

TEST_F(DeviceNativeInterface, EventsAreDroppedWhileNoMainRuns) {
    Seen seen;
    ASSERT_EQ(qorDeviceRegister(20, onValue, &seen), 0);
    // The flag is 0 only during the post and is back to 1 before the yield. An empty list
    // therefore shows that the event was dropped when posted, not held for later.
    deviceCoreState().applicationMainRunning.store(0);
    post(20, 1);
    deviceCoreState().applicationMainRunning.store(1);
    qorDeviceYield(0);
    EXPECT_TRUE(seen.values.empty());
}

TEST_F(DeviceNativeInterface, SetErrorRecordsOnTheCallingThreadOnly) {
    errorRecordingResume();
    EXPECT_EQ(object_->SetError(12, nullptr), S_OK);
    // Reading also clears the code, so the 0 read after the thread has ended shows that 13 did not
    // land in this thread's slot.
    EXPECT_EQ(qorDeviceGetError(), 12);
    std::thread frontEnd([&] { EXPECT_EQ(object_->SetError(13, nullptr), S_OK); });
    frontEnd.join();
    EXPECT_EQ(qorDeviceGetError(), 0) << "a front-end thread has no slot: its code is dropped";
    errorRecordingSuspend();
}

} // namespace
