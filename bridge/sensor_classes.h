// The accelerometer's native interface, through which the front end delivers readings and rotation changes. Its
// methods run on the calling front-end thread and never take the API lock.
#pragma once

#include "bridge/native_classes.h"
#include "win8/sensors/accelerometer_device.h"

namespace qor_native {

class qorAccelerometerNativeInterface final
    : public ::bridge::NativeInterfaceClass<qorAccelerometerNativeInterface,
                                            __IqorAccelerometerNativeInterfacePublicNonVirtuals> {
public:
    static std::u16string_view runtimeClassName() { return QOR_NATIVE_CLASS_NAME(qorAccelerometerNativeInterface); }
    static std::u16string_view factoryClassName() { return QOR_NATIVE_FACTORY_NAME(qorAccelerometerNativeInterface); }

    HRESULT OnReading(std::int32_t x, std::int32_t y, std::int32_t z) override;
    HRESULT SetRotation(std::int32_t quarterTurns) override;

private:
    AccelerometerShift shift_; // this object's shifts (only the first reading's object has any)
};

} // namespace qor_native
