/*
 * Ties the lifetime of the active mode's object to the registered renderer and the live shims, and
 * forwards size changes and pauses from the front end.
 */
#include "bridge/renderer_classes.h"

#include "core/device/device_pause.h"
#include "core/shims/shim_abi_call.h"
#include "win8/media/splash_screens.h"
#include "win8/surface/surface_device.h"
#include "win8/surface/surface_renderer_bridge.h"

namespace qor_native {

namespace {
std::atomic<long> gInstances{0};
}

RendererShim::RendererShim() { ++gInstances; }

RendererShim::~RendererShim() {
    // Decrement and test are one atomic step, so with two shims released at once only one sees
    // zero. The base destructor releases the renderer after this body.
    if (--gInstances == 0)
        rendererModeObjectsDestroy();
}

bool RendererShim::registerObject(IFrontEndRenderer *object) {
    if (!slot().registerObject(object))
        return false;
    // Reached only when the slot accepted the object, so a refused registration leaves the current
    // hook alone.
    splashSetProgressHook(new qorSplashProgress_platform);
    return true;
}

bool RendererShim::unregisterObject() {
    if (!slot().unregister())
        return false;
    rendererModeObjectsDestroy();
    return true;
}

HRESULT RendererNativeInterface::SurfaceChanged() {
    return ::bridge::abiCall([] { qor::surfaceFrontEndChanged(); });
}

HRESULT RendererNativeInterface::Suspend() {
    return ::bridge::abiCall([] { deviceSuspend(true); });
}

HRESULT RendererNativeInterface::Resume() {
    return ::bridge::abiCall([] { deviceResume(true); });
}

} // namespace qor_native
