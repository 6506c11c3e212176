// The runtime a service extension runs on, brought up for a test: the event queue, the thread core (the calling
// thread becomes the application's main thread, with its records and yields), configuration, timers and the
// extensions module with the built-in rows; the main marked running, errors recorded on the calling thread and
// the API lock released, as inside an application's main.
#pragma once

#include <gtest/gtest.h>

#include "core/api/api_errors.h"
#include "core/api/api_lock.h"
#include "core/config/config_store.h"
#include "core/device/device_core.h"
#include "core/device/device_modules.h"
#include "core/events/event_callbacks.h"
#include "core/events/event_timers.h"
#include "core/ext/ext_registry.h"
#include "core/memory/memory_loader_heap.h"
#include "core/shims/shim_front_end.h"
#include "core/threads/thread_core_module.h"
#include "core/threads/thread_fibres.h"

namespace service_test {

class ServiceFixture : public ::testing::Test {
protected:
    static constexpr uint32_t kModules =
        kModuleCallbacks | kModuleFibre | kModuleThreadCore | kModuleConfig | kModuleTimer | kModuleExt;

    void SetUp() override {
        ASSERT_EQ(qor::loaderHeapCreate(), 0);
        static const DeviceModule rows[] = {
            {kModuleCallbacks, "DisableCallbacks", callbackModuleStart, callbackModuleStop, true},
            {kModuleFibre, "DisableFibre", fibreModuleStart, fibreModuleStop, true},
            {kModuleThreadCore, "DisableThreadCore", threadCoreStart, threadCoreStop, true},
            {kModuleConfig, "DisableConfig", configModuleStart, configModuleStop, true},
            {kModuleTimer, "DisableTimer", timerModuleStart, timerModuleStop, true},
            {kModuleExt, "DisableExt", extRegisterBuiltIns, extTerminateAll, true},
        };
        deviceCoreSetFrontEndStart(frontEndStarted);
        deviceModulesInjectTable(rows, sizeof rows / sizeof rows[0]);
        ASSERT_EQ(deviceModulesStart(static_cast<int32_t>(kModules)), 0);
        deviceCoreState().applicationMainRunning.store(1);
        errorRecordingResume();
        if (apiLockHeldByCurrentThread())
            apiLockRelease();
    }

    void TearDown() override {
        errorRecordingSuspend();
        deviceCoreState().applicationMainRunning.store(0);
        deviceModulesStop(static_cast<int32_t>(kModuleAllBits));
        deviceModulesInjectTable(nullptr, 0);
        deviceCoreSetFrontEndStart(nullptr);
        qor::loaderHeapDestroy();
    }

    // The extension's table, started by the lookup (false when its start failed).
    template <size_t N> static bool lookUp(const char *name, void *(&members)[N]) {
        return qorExtGetFunctions(name, members, static_cast<int32_t>(sizeof members)) == 0;
    }

private:
    static int32_t frontEndStarted() { return 0; }
};

} // namespace service_test
