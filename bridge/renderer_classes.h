// The renderer's two runtime classes: the shim holding the front end's renderer, whose unregistration ends
// the presenter, and the native interface through which the front end reports size changes and pauses.
#pragma once

#include <atomic>
#include <string_view>

#include "bridge/native_classes.h"
#include "bridge/shim_class.h"
#include "qor_native/runtime_classes.h"

namespace qor_native {

class RendererShim final : public ::bridge::ShimClass<RendererShim, __IRendererShimPublicNonVirtuals,
                                                      __IRendererShimStatics, IFrontEndRenderer> {
public:
    using Factory = ::bridge::ShimFactory<RendererShim>;
    static std::u16string_view runtimeClassName() { return QOR_NATIVE_CLASS_NAME(RendererShim); }
    static std::u16string_view factoryClassName() { return QOR_NATIVE_FACTORY_NAME(RendererShim); }

    // An occupied slot: false and nothing else. Otherwise (null included) a new splash-progress hook, true.
    static bool registerObject(IFrontEndRenderer *object);
    // An empty slot: false. Otherwise the renderer is released and the active mode's object destroyed.
    static bool unregisterObject();

    RendererShim();
    // The last instance's release does what unregistering does: the base releases the renderer, and the
    // active mode's object goes here.
    ~RendererShim() override;
};

class RendererNativeInterface final
    : public ::bridge::NativeInterfaceClass<RendererNativeInterface, __IRendererNativeInterfacePublicNonVirtuals> {
public:
    static std::u16string_view runtimeClassName() { return QOR_NATIVE_CLASS_NAME(RendererNativeInterface); }
    static std::u16string_view factoryClassName() { return QOR_NATIVE_FACTORY_NAME(RendererNativeInterface); }

    HRESULT SurfaceChanged() override;
    HRESULT Suspend() override;
    HRESULT Resume() override;
};

} // namespace qor_native
