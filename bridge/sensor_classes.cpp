// The accelerometer's native interface: each method hands its call to the device's room.
#include "bridge/sensor_classes.h"

#include "core/shims/shim_abi_call.h"

namespace qor_native {

HRESULT qorAccelerometerNativeInterface::OnReading(std::int32_t x, std::int32_t y, std::int32_t z) {
    return ::bridge::abiCall([this, x, y, z] { accelerometerOnReading(shift_, x, y, z); });
}

HRESULT qorAccelerometerNativeInterface::SetRotation(std::int32_t quarterTurns) {
    return ::bridge::abiCall([quarterTurns] { accelerometerSetRotation(quarterTurns); });
}

} // namespace qor_native
