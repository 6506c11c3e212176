/*
 * Translates calls into the front end's device object into plain results for the device core. A
 * missing object, a failing HRESULT and a C++ exception all end here as return values or are
 * ignored, so callers need no handlers of their own.
 */
#include "core/device/device_front_end.h"

#include "core/shims/shim_front_end.h"
#include "core/text/str_convert.h"
#include "core/text/str_util.h"

namespace {

rt::ComPtr<IFrontEndDevice> device() { return frontEndObject<IFrontEndDevice>(); }

} // namespace

int32_t deviceFrontEndStart() {
    rt::ComPtr<IFrontEndDevice> d = device();
    if (!d)
        return 1;
    try {
        return FAILED(d->Start()) ? 1 : 0;
    } catch (...) {
        return 1;
    }
}

DeviceQuery deviceProviderInt(int32_t property, int32_t *out) {
    rt::ComPtr<IFrontEndDevice> d = device();
    if (!d)
        return DeviceQuery::kInvalid;
    try {
        // A local takes the value, so the caller's variable changes only when the answer is
        // kAnswered.
        int32_t value = 0;
        if (FAILED(d->GetIntProperty(property, &value)))
            return DeviceQuery::kFailed;
        *out = value;
        return DeviceQuery::kAnswered;
    } catch (...) {
        return DeviceQuery::kFailed;
    }
}

DeviceQuery deviceProviderString(int32_t property, char *out, size_t size) {
    // Emptied before the first return, so the early exits leave a valid empty string; size must be
    // at least 1.
    out[0] = '\0';
    rt::ComPtr<IFrontEndDevice> d = device();
    if (!d)
        return DeviceQuery::kInvalid;
    try {
        rt::ComPtr<IFrontEndDeviceProperty> p;
        // A call that succeeds but delivers no property object counts as failed too.
        if (FAILED(d->GetProperty(property, p.put())) || !p)
            return DeviceQuery::kFailed;
        bool valid = false;
        if (FAILED(p->IsValid(&valid)))
            return DeviceQuery::kFailed;
        // Checked before the value is fetched, which keeps an absent property apart from a failed
        // call.
        if (!valid)
            return DeviceQuery::kInvalid;
        rt::HString value;
        if (FAILED(p->Value(value.put())))
            return DeviceQuery::kFailed;
        convStringToUtf8Buffer(out, static_cast<int32_t>(size), value.get());
        return DeviceQuery::kAnswered;
    } catch (...) {
        return DeviceQuery::kFailed;
    }
}

void deviceRequestDisplayAwake() {
    rt::ComPtr<IFrontEndDevice> d = device();
    if (!d)
        return;
    try {
        // The result is dropped: a refused request has no effect on the caller.
        d->KeepDisplayOn();
    } catch (...) {
    }
}

void deviceReleaseDisplayAwake() {
    rt::ComPtr<IFrontEndDevice> d = device();
    if (!d)
        return;
    try {
        d->ReleaseDisplay();
    } catch (...) {
    }
}
