// qorDeviceNativeInterface: the front end posts device events and device errors through it.
#pragma once

#include "bridge/native_classes.h"

namespace qor_native {

class qorDeviceNativeInterface final
    : public ::bridge::NativeInterfaceClass<qorDeviceNativeInterface, __IqorDeviceNativeInterfacePublicNonVirtuals> {
public:
    static std::u16string_view runtimeClassName() { return QOR_NATIVE_CLASS_NAME(qorDeviceNativeInterface); }
    static std::u16string_view factoryClassName() { return QOR_NATIVE_FACTORY_NAME(qorDeviceNativeInterface); }

    HRESULT PostDeviceEvent(std::int32_t type, std::int32_t value, bool *result) override;
    HRESULT SetError(std::int32_t code, HSTRING message) override;
};

} // namespace qor_native
