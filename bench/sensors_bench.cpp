// The sensors' hot paths beside bare references: one accelerometer reading through the native interface (the
// filter and three relaxed stores) beside three bare relaxed atomic stores, and one position update (the fix read
// through the service's interfaces, stored under the location lock and posted with the block as its size-0
// payload) beside a bare size-0 post. No callback is registered, so both posts end at the registry's lookup.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "bridge/sensor_classes.h"
#include "core/device/device_core.h"
#include "core/device/device_modules.h"
#include "core/events/event_callbacks.h"
#include "core/ext/ext_registry.h"
#include "core/memory/memory_loader_heap.h"
#include "core/shims/shim_front_end.h"
#include "platform/rt/runtime_class.h"
#include "platform/sensors/geolocator.h"
#include "platform/sensors/host.h"
#include "win8/sensors/accelerometer_device.h"
#include "win8/sensors/location_extension.h"

namespace {

// A front-end accelerometer that always starts.
class Accelerometer final : public rt::RuntimeClass<Accelerometer, IFrontEndAccelerometer> {
public:
    static std::u16string_view runtimeClassName() { return u"bench.Accelerometer"; }
    HRESULT Start(bool *started) override { return *started = true, S_OK; }
    HRESULT Stop(bool *stopped) override { return *stopped = true, S_OK; }
};

void ensureSensors() {
    static bool ready = [] {
        static auto *accelerometer = new Accelerometer();
        frontEndSlot<IFrontEndAccelerometer>().registerObject(accelerometer);
        sensors_host::accelerometerInstall(true);
        qor::loaderHeapCreate();
        static const DeviceModule rows[] = {
            {kModuleCallbacks, "DisableCallbacks", callbackModuleStart, callbackModuleStop, true},
            {kModuleExt, "DisableExt", extRegisterBuiltIns, extTerminateAll, true},
            {kModuleAccelerometer, "DisableAccelerometer", accelerometerStart, accelerometerStop, false},
        };
        deviceCoreSetFrontEndStart([]() -> int32_t { return 0; });
        deviceModulesInjectTable(rows, sizeof rows / sizeof rows[0]);
        deviceModulesStart(kModuleCallbacks | kModuleExt | kModuleAccelerometer);
        deviceCoreState().applicationMainRunning.store(1);
        // The lookup initialises location: its block is attached from now on.
        return deviceModuleIsUp(kModuleAccelerometer) && qorExtGetFunctions("qorLocation", nullptr, 0) == 0 &&
               qorAccelerometerStart() == 0;
    }();
    if (!ready)
        std::abort();
}

void BM_AccelerometerReading(benchmark::State &state) {
    ensureSensors();
    static auto *native = new qor_native::qorAccelerometerNativeInterface();
    int32_t x = 0;
    for (auto _ : state) {
        native->OnReading(x, 200, -1000);
        x = (x + 1) & 1023;
    }
}
BENCHMARK(BM_AccelerometerReading);

std::atomic<int32_t> gX, gY, gZ;

void BM_ThreeBareRelaxedStores(benchmark::State &state) {
    int32_t x = 0;
    for (auto _ : state) {
        gX.store(x, std::memory_order_relaxed);
        gY.store(200, std::memory_order_relaxed);
        gZ.store(-1000, std::memory_order_relaxed);
        x = (x + 1) & 1023;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ThreeBareRelaxedStores);

// A fix with every optional field absent, as the service hands it over.
class Fix final : public rt::RuntimeClass<Fix, IGeocoordinate, IGeoposition, IPositionChangedEventArgs> {
public:
    static std::u16string_view runtimeClassName() { return u"bench.Fix"; }
    HRESULT get_Latitude(double *v) override { return *v = 51.5, S_OK; }
    HRESULT get_Longitude(double *v) override { return *v = -0.125, S_OK; }
    HRESULT get_Altitude(IDoubleReference **v) override { return *v = nullptr, S_OK; }
    HRESULT get_Accuracy(double *v) override { return *v = 4, S_OK; }
    HRESULT get_AltitudeAccuracy(IDoubleReference **v) override { return *v = nullptr, S_OK; }
    HRESULT get_Heading(IDoubleReference **v) override { return *v = nullptr, S_OK; }
    HRESULT get_Speed(IDoubleReference **v) override { return *v = nullptr, S_OK; }
    HRESULT get_Timestamp(DateTime *v) override { return v->UniversalTime = 1, S_OK; }
    HRESULT get_Coordinate(IGeocoordinate **v) override {
        *v = this;
        AddRef();
        return S_OK;
    }
    HRESULT get_Position(IGeoposition **v) override {
        *v = this;
        AddRef();
        return S_OK;
    }
};

void BM_PositionUpdate(benchmark::State &state) {
    ensureSensors();
    static auto *fix = new Fix();
    for (auto _ : state)
        locationOnPositionChanged(fix);
}
BENCHMARK(BM_PositionUpdate);

void BM_BareEmptyPost(benchmark::State &state) {
    ensureSensors();
    static unsigned char block[792];
    const int32_t device = static_cast<int32_t>(extNameHash("qorLocation"));
    for (auto _ : state)
        benchmark::DoNotOptimize(callbackPost(device, 0, block, 0, nullptr, false, nullptr, nullptr));
}
BENCHMARK(BM_BareEmptyPost);

} // namespace
