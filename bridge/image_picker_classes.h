// qorImagePickerNativeInterface: the front end's picker delivers picked items, errors and the end of a pick
// through it.
#pragma once

#include "bridge/native_classes.h"

namespace qor_native {

class qorImagePickerNativeInterface final
    : public ::bridge::NativeInterfaceClass<qorImagePickerNativeInterface,
                                            __IqorImagePickerNativeInterfacePublicNonVirtuals> {
public:
    static std::u16string_view runtimeClassName() { return QOR_NATIVE_CLASS_NAME(qorImagePickerNativeInterface); }
    static std::u16string_view factoryClassName() { return QOR_NATIVE_FACTORY_NAME(qorImagePickerNativeInterface); }

    HRESULT AddResultPath(std::int32_t type, HSTRING path) override;
    HRESULT AddResultBytes(std::int32_t type, std::int32_t ignored, std::uint32_t length,
                           const std::uint8_t *bytes) override;
    HRESULT SetError(std::int32_t code) override;
    HRESULT Finished(std::int32_t status) override;
};

} // namespace qor_native
