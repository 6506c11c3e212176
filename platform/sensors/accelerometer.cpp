// The accelerometer stand-in: presence only.
#include "platform/sensors/accelerometer.h"

#include <atomic>

#include "platform/rt/host_calls.h"
#include "platform/rt/runtime_class.h"
#include "platform/sensors/host.h"
#include "platform/sensors/host_state.h"
#include "platform/sensors/sensor_values.h"

namespace {

// Both are atomic because the host's functions and GetDefault may run on different threads.
std::atomic<bool> gInstalled{false};
std::atomic<int> gDefaultCalls{0};

class Accelerometer final : public rt::RuntimeClass<Accelerometer, IAccelerometer> {
public:
    static std::u16string_view runtimeClassName() { return sensors::kAccelerometerClassName; }
};

class Statics final : public rt::RuntimeClass<Statics, IAccelerometerStatics, IActivationFactory> {
public:
    static std::u16string_view runtimeClassName() { return sensors::kAccelerometerClassName; }
    HRESULT GetDefault(IAccelerometer **result) override {
        if (!result)
            return E_POINTER;
        *result = nullptr;
        // Counted before the outcome is known, so calls that fail or find no sensor count too; a
        // call with a null result pointer does not.
        ++gDefaultCalls;
        // Tested ahead of presence: a call told to fail returns E_FAIL whether or not a sensor is
        // installed.
        if (sensors::callFails("Accelerometer.GetDefault"))
            return E_FAIL;
        // An absent sensor is no error: the caller gets S_OK with a null object and must check the
        // pointer.
        if (!gInstalled.load())
            return S_OK;
        *result = rt::makeObject<Accelerometer>();
        return *result ? S_OK : E_OUTOFMEMORY;
    }
    // Instances come only from GetDefault; activation clears the result and refuses.
    HRESULT ActivateInstance(IInspectable **instance) override {
        if (instance)
            *instance = nullptr;
        return E_NOTIMPL;
    }
};

} // namespace

namespace sensors {

// One for the process, never released.
IActivationFactory *accelerometerFactory() { return &rt::processSingleton<Statics>(); }

void accelerometerClearHostState() {
    gInstalled.store(false);
    gDefaultCalls.store(0);
}

} // namespace sensors

namespace sensors_host {

// Affects later GetDefault calls only; objects already handed out stay as they are.
void accelerometerInstall(bool installed) { gInstalled.store(installed); }
int accelerometerDefaultCalls() { return gDefaultCalls.load(); }

} // namespace sensors_host
