// The geolocation service ("Windows.Devices.Geolocation.Geolocator"): activating it makes a new service object,
// and fails unless the host has installed the service (platform/sensors/host.h). Each object has its report
// interval, movement threshold and desired accuracy, a position event and Close; positions are raised on the
// service's own thread to every object that is not closed.
#pragma once

#include <cstdint>

#include "platform/rt/event_source.h"
#include "platform/rt/unknown.h"
#include "platform/sensors/sensor_values.h"

enum class PositionAccuracy : std::int32_t { Default = 0, High = 1 };

struct IGeocoordinate : IInspectable {
    static constexpr GUID kIid{0xEE21A3AA, 0x976A, 0x4C70, {0x80, 0x3D, 0x08, 0x3E, 0xA5, 0x5B, 0xCB, 0xC4}};
    virtual HRESULT get_Latitude(double *value) = 0;
    virtual HRESULT get_Longitude(double *value) = 0;
    // The optional values are null references when the fix has none.
    virtual HRESULT get_Altitude(IDoubleReference **value) = 0;
    virtual HRESULT get_Accuracy(double *value) = 0;
    virtual HRESULT get_AltitudeAccuracy(IDoubleReference **value) = 0;
    virtual HRESULT get_Heading(IDoubleReference **value) = 0;
    virtual HRESULT get_Speed(IDoubleReference **value) = 0;
    virtual HRESULT get_Timestamp(DateTime *value) = 0;

protected:
    ~IGeocoordinate() = default;
};

struct IGeoposition : IInspectable {
    static constexpr GUID kIid{0xC18D0454, 0x7D41, 0x4FF7, {0xA9, 0x57, 0x9D, 0xFF, 0xB4, 0xEF, 0x7F, 0x5B}};
    virtual HRESULT get_Coordinate(IGeocoordinate **value) = 0;

protected:
    ~IGeoposition() = default;
};

struct IPositionChangedEventArgs : IInspectable {
    static constexpr GUID kIid{0x37859CE5, 0x9D1E, 0x46C5, {0xBF, 0x3B, 0x6A, 0xD8, 0xCA, 0xC1, 0xA0, 0x93}};
    virtual HRESULT get_Position(IGeoposition **value) = 0;

protected:
    ~IPositionChangedEventArgs() = default;
};

struct IGeolocator;

struct IGeolocatorPositionChangedHandler : IUnknown {
    static constexpr GUID kIid{0xDF3C6164, 0x4E7B, 0x5E8E, {0x9A, 0x7E, 0x13, 0xDA, 0x05, 0x9D, 0xEC, 0x1E}};
    // RPC_E_DISCONNECTED drops the handler.
    virtual HRESULT Invoke(IGeolocator *sender, IPositionChangedEventArgs *args) = 0;

protected:
    ~IGeolocatorPositionChangedHandler() = default;
};

struct IGeolocator : IInspectable {
    static constexpr GUID kIid{0xA9C3BF62, 0x4524, 0x4989, {0x8A, 0xA9, 0xDE, 0x01, 0x9D, 0x2E, 0x55, 0x1F}};
    virtual HRESULT get_DesiredAccuracy(PositionAccuracy *value) = 0;
    virtual HRESULT put_DesiredAccuracy(PositionAccuracy value) = 0;
    virtual HRESULT get_MovementThreshold(double *value) = 0;
    virtual HRESULT put_MovementThreshold(double value) = 0;
    virtual HRESULT get_ReportInterval(std::uint32_t *value) = 0;
    virtual HRESULT put_ReportInterval(std::uint32_t value) = 0;
    virtual HRESULT add_PositionChanged(IGeolocatorPositionChangedHandler *handler, EventRegistrationToken *token) = 0;
    virtual HRESULT remove_PositionChanged(EventRegistrationToken token) = 0;

protected:
    ~IGeolocator() = default;
};

namespace sensors {

inline constexpr char16_t kGeolocatorClassName[] = u"Windows.Devices.Geolocation.Geolocator";
// Its factory: ActivateInstance gives a new IGeolocator (also IClosable).
IActivationFactory *geolocatorFactory();

} // namespace sensors
