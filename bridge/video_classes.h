// The video service's native interface: the front end's player reports the end of a playback through it, and blocks
// one of its own threads with its Sleep.
#pragma once

#include <cstdint>
#include <string_view>

#include "bridge/native_classes.h"

namespace qor_native {

class qorVideoNativeInterface final
    : public ::bridge::NativeInterfaceClass<qorVideoNativeInterface, __IqorVideoNativeInterfacePublicNonVirtuals> {
public:
    static std::u16string_view runtimeClassName() { return QOR_NATIVE_CLASS_NAME(qorVideoNativeInterface); }
    static std::u16string_view factoryClassName() { return QOR_NATIVE_FACTORY_NAME(qorVideoNativeInterface); }

    // Queues the video-stopped callback for the threads that registered it.
    HRESULT VideoStopped() override;
    // Blocks only the calling thread, as qorExtensionsNativeInterface::Sleep does.
    HRESULT Sleep(std::int32_t milliseconds) override;
};

} // namespace qor_native
