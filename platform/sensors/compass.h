// The compass ("Windows.Devices.Sensors.Compass"): the statics' GetDefault answers the sensor the host installed
// (platform/sensors/host.h), or null. The sensor's report interval and reading event; readings are raised on the
// sensor's own thread, to every handler registered when the reading is delivered.
#pragma once

#include <cstdint>

#include "platform/rt/event_source.h"
#include "platform/rt/unknown.h"
#include "platform/sensors/sensor_values.h"

struct ICompassReading : IInspectable {
    static constexpr GUID kIid{0x82911128, 0x513D, 0x4DC9, {0xB7, 0x81, 0x5E, 0xED, 0xFB, 0xF0, 0x2D, 0x0C}};
    virtual HRESULT get_Timestamp(DateTime *value) = 0;
    virtual HRESULT get_HeadingMagneticNorth(double *value) = 0;
    // Null when the sensor cannot tell true north.
    virtual HRESULT get_HeadingTrueNorth(IDoubleReference **value) = 0;

protected:
    ~ICompassReading() = default;
};

struct ICompassReadingChangedEventArgs : IInspectable {
    static constexpr GUID kIid{0x8F1549B0, 0xE8BC, 0x4C7E, {0xB0, 0x09, 0x4E, 0x41, 0xDF, 0x13, 0x70, 0x72}};
    virtual HRESULT get_Reading(ICompassReading **value) = 0;

protected:
    ~ICompassReadingChangedEventArgs() = default;
};

struct ICompass;

struct ICompassReadingChangedHandler : IUnknown {
    static constexpr GUID kIid{0xE787D73D, 0xB6A9, 0x5A2A, {0x8C, 0x4C, 0xA4, 0x4F, 0x9C, 0xD0, 0xAC, 0xAB}};
    // RPC_E_DISCONNECTED drops the handler.
    virtual HRESULT Invoke(ICompass *sender, ICompassReadingChangedEventArgs *args) = 0;

protected:
    ~ICompassReadingChangedHandler() = default;
};

struct ICompass : IInspectable {
    static constexpr GUID kIid{0x292FFA94, 0x1B45, 0x403C, {0xBA, 0x06, 0xB1, 0x06, 0xDB, 0xA6, 0x9A, 0x64}};
    virtual HRESULT get_MinimumReportInterval(std::uint32_t *value) = 0;
    virtual HRESULT put_ReportInterval(std::uint32_t value) = 0;
    virtual HRESULT get_ReportInterval(std::uint32_t *value) = 0;
    virtual HRESULT add_ReadingChanged(ICompassReadingChangedHandler *handler, EventRegistrationToken *token) = 0;
    virtual HRESULT remove_ReadingChanged(EventRegistrationToken token) = 0;

protected:
    ~ICompass() = default;
};

struct ICompassStatics : IInspectable {
    static constexpr GUID kIid{0x9ABC97DF, 0x56EC, 0x4C25, {0xB5, 0x4D, 0x40, 0xA6, 0x8B, 0xB5, 0xB2, 0x69}};
    // S_OK with null when the system has no compass.
    virtual HRESULT GetDefault(ICompass **result) = 0;

protected:
    ~ICompassStatics() = default;
};

namespace sensors {

inline constexpr char16_t kCompassClassName[] = u"Windows.Devices.Sensors.Compass";
IActivationFactory *compassFactory();

} // namespace sensors
