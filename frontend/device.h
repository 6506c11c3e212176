// The front end's device object: answers the runtime's property questions from a configurable table and keeps
// track of the display requests.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "platform/rt/runtime_class.h"
#include "qor_native/front_end.h"

namespace frontend {

class DeviceProperty final : public rt::RuntimeClass<DeviceProperty, IFrontEndDeviceProperty> {
public:
    static std::u16string_view runtimeClassName() { return u"qor_run.DeviceProperty"; }
    DeviceProperty(bool valid, std::u16string value) : valid_(valid), value_(std::move(value)) {}
    HRESULT Value(HSTRING *value) override;
    HRESULT IsValid(bool *valid) override;

private:
    const bool valid_;
    const std::u16string value_;
};

class Device final : public rt::RuntimeClass<Device, IFrontEndDevice> {
public:
    static std::u16string_view runtimeClassName() { return u"qor_run.Device"; }

    // A text property that exists; properties never set report IsValid false.
    void setStringProperty(std::int32_t property, std::u16string value);
    // An integer property; properties never set answer 0.
    void setIntProperty(std::int32_t property, std::int32_t value);
    // Makes GetProperty and GetIntProperty of the property fail with the code.
    void failProperty(std::int32_t property, HRESULT hr);
    // Makes Start fail with the code (S_OK to succeed again).
    void failStart(HRESULT hr);

    int startCount() const;
    bool displayKeptOn() const;

    HRESULT Start() override;
    HRESULT GetProperty(std::int32_t property, IFrontEndDeviceProperty **value) override;
    HRESULT GetIntProperty(std::int32_t property, std::int32_t *value) override;
    HRESULT KeepDisplayOn() override;
    HRESULT ReleaseDisplay() override;

private:
    mutable std::mutex mutex_; // guards everything below
    std::map<std::int32_t, std::u16string> strings_;
    std::map<std::int32_t, std::int32_t> ints_;
    std::map<std::int32_t, HRESULT> failures_;
    HRESULT startResult_ = S_OK;
    int startCount_ = 0;
    bool displayOn_ = false;
};

} // namespace frontend
