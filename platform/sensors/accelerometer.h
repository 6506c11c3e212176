// The accelerometer's statics ("Windows.Devices.Sensors.Accelerometer"): GetDefault answers a sensor only while
// the host has installed one (platform/sensors/host.h). Readings do not come through here: the front end pushes
// them into the runtime itself.
#pragma once

#include "platform/rt/unknown.h"

struct IAccelerometer : IInspectable {
    static constexpr GUID kIid{0xDF184548, 0x2711, 0x4DA7, {0x80, 0x98, 0x4B, 0x82, 0x20, 0x5D, 0x3C, 0x7D}};

protected:
    ~IAccelerometer() = default;
};

struct IAccelerometerStatics : IInspectable {
    static constexpr GUID kIid{0xA5E28B74, 0x5A87, 0x4A2D, {0xBE, 0xCC, 0x0F, 0x90, 0x6E, 0xA0, 0x61, 0xDD}};
    // S_OK with null when the system has no accelerometer.
    virtual HRESULT GetDefault(IAccelerometer **result) = 0;

protected:
    ~IAccelerometerStatics() = default;
};

namespace sensors {

inline constexpr char16_t kAccelerometerClassName[] = u"Windows.Devices.Sensors.Accelerometer";
IActivationFactory *accelerometerFactory();

} // namespace sensors
