// Activation by class name for the device and sensor stand-ins, with the record of every name asked.
#include "platform/sensors/activation.h"

#include <mutex>
#include <string>
#include <vector>

#include "platform/rt/host_calls.h"
#include "platform/rt/unknown.h"
#include "platform/sensors/accelerometer.h"
#include "platform/sensors/compass.h"
#include "platform/sensors/geolocator.h"
#include "platform/sensors/host.h"
#include "platform/sensors/host_state.h"
#include "platform/sensors/pnp_object.h"

namespace {

// Resolves a runtime class name to one of four factories and asks that factory for the interface,
// so the result is whatever its QueryInterface returns. Before the lookup, the name is appended to
// one process-wide list, which the host reads as a copy and a reset empties, all under one mutex.
struct Requests {
    std::mutex mutex; // guards names
    std::vector<std::u16string> names;
};

Requests &requests() { return rt::processSingleton<Requests>(); }

} // namespace

HRESULT sensorsGetActivationFactory(HSTRING className, REFIID iid, void **factory) {
    if (!factory)
        return E_POINTER;
    *factory = nullptr;
    std::uint32_t length = 0;
    const char16_t *raw = WindowsGetStringRawBuffer(className, &length);
    // Built from pointer and length, so an embedded null character stays part of the name, which
    // then matches no class.
    const std::u16string name(raw, length);
    {
        // The inner block frees the mutex before any factory is called. A name that is not served
        // has been recorded by then too.
        std::lock_guard lock(requests().mutex);
        requests().names.push_back(name);
    }
    if (name == sensors::kPnpObjectClassName)
        return sensors::pnpObjectFactory()->QueryInterface(iid, factory);
    if (name == sensors::kAccelerometerClassName)
        return sensors::accelerometerFactory()->QueryInterface(iid, factory);
    if (name == sensors::kCompassClassName)
        return sensors::compassFactory()->QueryInterface(iid, factory);
    if (name == sensors::kGeolocatorClassName)
        return sensors::geolocatorFactory()->QueryInterface(iid, factory);
    return REGDB_E_CLASSNOTREG;
}

namespace sensors_host {

std::vector<std::u16string> activationRequests() {
    std::lock_guard lock(requests().mutex);
    return requests().names;
}

} // namespace sensors_host

namespace sensors {

void activationClearRequests() {
    std::lock_guard lock(requests().mutex);
    requests().names.clear();
}

} // namespace sensors
