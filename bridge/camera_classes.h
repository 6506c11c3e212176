// qorCameraNative: the front end pushes camera frames, the stop notice, errors and a rotation through it.
#pragma once

#include <atomic>

#include "bridge/native_classes.h"

namespace qor_native {

class qorCameraNative final
    : public ::bridge::NativeInterfaceClass<qorCameraNative, __IqorCameraNativePublicNonVirtuals> {
public:
    static std::u16string_view runtimeClassName() { return QOR_NATIVE_CLASS_NAME(qorCameraNative); }
    static std::u16string_view factoryClassName() { return QOR_NATIVE_FACTORY_NAME(qorCameraNative); }

    HRESULT OnFrame(std::intptr_t address, std::int32_t length, std::int32_t width, std::int32_t height,
                    std::int32_t stride, std::int32_t ignored, std::int32_t frameRotation,
                    std::int32_t ignored2) override;
    HRESULT OnStopped() override;
    HRESULT SetError(std::int32_t code) override;
    HRESULT SetRotation(std::int32_t quarterTurns) override;

private:
    // Added to the rotation of the frames this object pushes; set from any front-end thread.
    std::atomic<std::int32_t> rotation_{0};
};

} // namespace qor_native
