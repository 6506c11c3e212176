// The sensors brought up for a test over the real event queue, configuration, threads and extension registry:
// the given settings, a fake front-end accelerometer object in its slot, the simulated sensors the test installs
// (platform/sensors/host.h), the front end's UI thread and its dispatcher, a surface whose input rotation the test
// sets, the accelerometer module and the built-in extensions (compass and location among them).
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/api/api_errors.h"
#include "core/api/api_module_state.h"
#include "core/config/config_store.h"
#include "core/device/device_core.h"
#include "core/device/device_modules.h"
#include "core/device/device_yield.h"
#include "core/events/event_callbacks.h"
#include "core/events/event_timers.h"
#include "core/ext/ext_registry.h"
#include "core/memory/memory_loader_heap.h"
#include "core/shims/shim_front_end.h"
#include "core/threads/thread_core_module.h"
#include "core/threads/thread_fibres.h"
#include "frontend/thread_dispatcher.h"
#include "platform/sensors/host.h"
#include "support/core_module_rows.h"
#include "support/fake_sensors.h"
#include "support/input_fixture.h"
#include "win8/sensors/accelerometer_device.h"
#include "win8/sensors/compass_extension.h"
#include "win8/sensors/location_extension.h"
#include "win8/surface/surface_device.h"

namespace testsupport {

class SensorsEnvironment {
public:
    using Settings = std::vector<std::pair<std::string, std::string>>;
    struct Options {
        Settings settings;
        bool accelerometerObject = true;
        bool accelerometerInstalled = true;
        bool compassInstalled = true;
        uint32_t compassMinimumMs = 16;
        bool geolocatorInstalled = true;
        bool startAccelerometer = true; // start the accelerometer module
        bool dispatcher = true;         // register the front end's UI-thread dispatcher
    };

    SensorsEnvironment() : SensorsEnvironment(Options{}) {}
    explicit SensorsEnvironment(Options options) {
        sensors_host::reset();
        compassForgetSensor();
        accelerometerForgetFirstReading();
        sensors_host::accelerometerInstall(options.accelerometerInstalled);
        if (options.compassInstalled)
            sensors_host::compassInstall(options.compassMinimumMs);
        sensors_host::geolocatorInstall(options.geolocatorInstalled);
        accelerometer = rt::ComPtr<FakeAccelerometer>::attach(new FakeAccelerometer());
        ui = std::make_shared<frontend::UIThread>();
        dispatcher = rt::ComPtr<frontend::ThreadDispatcher>::attach(new frontend::ThreadDispatcher(ui));
        if (options.dispatcher)
            frontEndSlot<IFrontEndThreadDispatcher>().registerObject(dispatcher.get());
        if (options.accelerometerObject)
            frontEndSlot<IFrontEndAccelerometer>().registerObject(accelerometer.get());
        qor::loaderHeapCreate();
        static const std::vector<DeviceModule> rows = testsupport::coreModuleRows(
            testsupport::WithExtensions::Yes,
            {{kModuleAccelerometer, "DisableAccelerometer", accelerometerStart, accelerometerStop, false}});
        deviceCoreSetFrontEndStart([]() -> int32_t { return 0; });
        deviceModulesInjectTable(rows.data(), rows.size());
        deviceModulesStart(kModuleCallbacks | kModuleFibre | kModuleThreadCore | kModuleConfig | kModuleTimer |
                           kModuleExt);
        for (const auto &s : options.settings)
            configSetValue("QOR", s.first.c_str(), s.second.c_str(), true);
        previousFrontEnd_ = qor::surfaceGetFrontEnd();
        qor::surfaceSetFrontEnd(&surfaceFrontEnd);
        qor::surfaceInit();
        if (options.startAccelerometer)
            deviceModulesStart(kModuleAccelerometer);
        deviceCoreState().applicationMainRunning.store(1);
        errorRecordingResume();
    }
    ~SensorsEnvironment() {
        errorRecordingSuspend();
        deviceCoreState().applicationMainRunning.store(0);
        deviceModulesStop(static_cast<int32_t>(kModuleAllBits));
        qor::surfaceTerminate();
        qor::surfaceSetFrontEnd(previousFrontEnd_);
        deviceModulesInjectTable(nullptr, 0);
        deviceCoreSetFrontEndStart(nullptr);
        qor::loaderHeapDestroy();
        // A block an early start claimed for a module that never came up goes with the loader's end.
        moduleStateReleaseBit(kBlockAccelerometer);
        frontEndSlot<IFrontEndAccelerometer>().unregister();
        frontEndSlot<IFrontEndThreadDispatcher>().unregister();
        dispatcher = nullptr;
        ui->stop();
        locationStopOnUIThread(); // the service object outlives the extension's term
        sensors_host::reset();
        compassForgetSensor();
    }
    SensorsEnvironment(const SensorsEnvironment &) = delete;
    SensorsEnvironment &operator=(const SensorsEnvironment &) = delete;

    // The surface's blit direction, of which the input rotation follows (4: the device rotation, 0 here).
    static void setInputRotation(int32_t direction) { qorSurfaceSetup(0x422, 0, nullptr, direction); }
    static void dispatch() { qorDeviceYield(0); }
    static int32_t accelerometerError() { return errorGetAndClear(kDeviceAccelerometer); }
    static int32_t compassError() { return errorGetAndClear(extNameHash("qorCompass")); }
    static int32_t locationError() { return errorGetAndClear(extNameHash("qorLocation")); }

    // A member of an extension's table, looked up by the name given.
    template <class F> static F member(const char *name, int32_t index, int32_t count) {
        std::vector<void *> table(static_cast<size_t>(count));
        if (qorExtGetFunctions(name, table.data(), static_cast<int32_t>(count * sizeof(void *))) != 0)
            return nullptr;
        return reinterpret_cast<F>(table[static_cast<size_t>(index)]);
    }

    rt::ComPtr<FakeAccelerometer> accelerometer;
    std::shared_ptr<frontend::UIThread> ui;
    rt::ComPtr<frontend::ThreadDispatcher> dispatcher;
    InputSurfaceFrontEnd surfaceFrontEnd;
    qor::SurfaceFrontEnd *previousFrontEnd_ = nullptr;
};

} // namespace testsupport
