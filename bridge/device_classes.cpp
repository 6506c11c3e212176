#include "bridge/device_classes.h"

#include "core/api/api_errors.h"
#include "core/events/event_callbacks.h"
#include "core/shims/shim_abi_call.h"

namespace qor_native {

namespace {
constexpr int32_t kDeviceEventValue = 20;
constexpr int32_t kDeviceEventA = 32;
constexpr int32_t kDeviceEventB = 33;
} // namespace

HRESULT qorDeviceNativeInterface::PostDeviceEvent(std::int32_t type, std::int32_t value, bool *result) {
    return bridge::abiCall(result, [type, value] {
        // Front-end threads never take the API lock; the queue has its own. Events are dropped while no
        // application main runs.
        if (type == kDeviceEventValue) {
            callbackPost(kDeviceCore, kDeviceEventValue, &value, sizeof value, nullptr, false, nullptr, nullptr);
        } else if (type == kDeviceEventA || type == kDeviceEventB) {
            callbackPost(kDeviceCore, type, nullptr, 0, nullptr, false, nullptr, nullptr);
        }
        return false;
    });
}

HRESULT qorDeviceNativeInterface::SetError(std::int32_t code, HSTRING) {
    return bridge::abiCall([code] { errorRecord(kDeviceCore, code, kSeverityNormal); });
}

} // namespace qor_native
