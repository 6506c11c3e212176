/*
 * Answers property questions from tables that are filled through the setters, and records starts
 * and display requests for later checks. A configured failure is looked up before any value, so it
 * hides one set for the same property. One mutex guards all of the device's state, while a
 * property object is an immutable snapshot that needs no lock.
 */
#include "frontend/device.h"

#include "platform/rt/com_ptr.h"

namespace frontend {

// Each call creates a new string that the caller must delete. A property that was never set still
// succeeds here with an empty string; only IsValid tells it from one set to empty.
HRESULT DeviceProperty::Value(HSTRING *value) {
    if (!value)
        return E_POINTER;
    return WindowsCreateString(value_.data(), static_cast<std::uint32_t>(value_.size()), value);
}

HRESULT DeviceProperty::IsValid(bool *valid) {
    if (!valid)
        return E_POINTER;
    *valid = valid_;
    return S_OK;
}

void Device::setStringProperty(std::int32_t property, std::u16string value) {
    std::lock_guard lock(mutex_);
    strings_[property] = std::move(value);
}

void Device::setIntProperty(std::int32_t property, std::int32_t value) {
    std::lock_guard lock(mutex_);
    ints_[property] = value;
}

void Device::failProperty(std::int32_t property, HRESULT hr) {
    std::lock_guard lock(mutex_);
    failures_[property] = hr;
}

void Device::failStart(HRESULT hr) {
    std::lock_guard lock(mutex_);
    startResult_ = hr;
}

int Device::startCount() const {
    std::lock_guard lock(mutex_);
    return startCount_;
}

bool Device::displayKeptOn() const {
    std::lock_guard lock(mutex_);
    return displayOn_;
}

// Counts every attempt, including those that answer a configured failure.
HRESULT Device::Start() {
    std::lock_guard lock(mutex_);
    ++startCount_;
    return startResult_;
}

HRESULT Device::GetProperty(std::int32_t property, IFrontEndDeviceProperty **value) {
    if (!value)
        return E_POINTER;
    *value = nullptr;
    // Filled under the lock and used after it, so the property object is created without holding
    // mutex_ and later changes do not reach it.
    bool valid;
    std::u16string text;
    {
        std::lock_guard lock(mutex_);
        // On a configured failure the caller gets the code and a null object.
        if (auto f = failures_.find(property); f != failures_.end())
            return f->second;
        auto it = strings_.find(property);
        valid = it != strings_.end();
        if (valid)
            text = it->second;
    }
    auto *result = rt::makeObject<DeviceProperty>(valid, std::move(text));
    if (!result)
        return E_OUTOFMEMORY;
    *value = result;
    return S_OK;
}

HRESULT Device::GetIntProperty(std::int32_t property, std::int32_t *value) {
    if (!value)
        return E_POINTER;
    *value = 0;
    std::lock_guard lock(mutex_);
    if (auto f = failures_.find(property); f != failures_.end())
        return f->second;
    // An integer never set succeeds with the 0 stored above, so it looks the same as one set to 0.
    if (auto it = ints_.find(property); it != ints_.end())
        *value = it->second;
    return S_OK;
}

// A flag and not a count: one ReleaseDisplay undoes any number of these calls.
HRESULT Device::KeepDisplayOn() {
    std::lock_guard lock(mutex_);
    displayOn_ = true;
    return S_OK;
}

HRESULT Device::ReleaseDisplay() {
    std::lock_guard lock(mutex_);
    displayOn_ = false;
    return S_OK;
}

} // namespace frontend
