// The extensions service's native interface: the front end blocks one of its own threads through it.
#pragma once

#include <cstdint>
#include <string_view>

#include "bridge/native_classes.h"

namespace qor_native {

class qorExtensionsNativeInterface final
    : public ::bridge::NativeInterfaceClass<qorExtensionsNativeInterface,
                                            __IqorExtensionsNativeInterfacePublicNonVirtuals> {
public:
    static std::u16string_view runtimeClassName() { return QOR_NATIVE_CLASS_NAME(qorExtensionsNativeInterface); }
    static std::u16string_view factoryClassName() { return QOR_NATIVE_FACTORY_NAME(qorExtensionsNativeInterface); }

    // Blocks only the calling thread; nothing else waits for it.
    HRESULT Sleep(std::int32_t milliseconds) override;
};

} // namespace qor_native
