/*
 * Forwards the front end's camera calls to the camera extension, each inside bridge::abiCall,
 * which supplies the HRESULT. Only the rotation is kept here: SetRotation stores it and OnFrame
 * loads it anew for each frame.
 */
#include "bridge/camera_classes.h"

#include "core/shims/shim_abi_call.h"
#include "ext/camera/camera_extension.h"
#include "ext/camera/camera_stream.h"

namespace qor_native {

HRESULT qorCameraNative::OnFrame(std::intptr_t address, std::int32_t length, std::int32_t width, std::int32_t height,
                                 std::int32_t stride, std::int32_t, std::int32_t frameRotation, std::int32_t) {
    return bridge::abiCall([&] {
        camera::cameraOnFrame(reinterpret_cast<const std::uint8_t *>(address), length, width, height, stride,
                              frameRotation, rotation_.load());
    });
}

HRESULT qorCameraNative::OnStopped() {
    return bridge::abiCall([] { camera::cameraOnStopped(); });
}

HRESULT qorCameraNative::SetError(std::int32_t code) {
    return bridge::abiCall([code] { camera::cameraSetError(code); });
}

// Replaces the earlier value: two calls with 1 leave 1, not 2.
HRESULT qorCameraNative::SetRotation(std::int32_t quarterTurns) {
    return bridge::abiCall([&] { rotation_.store(quarterTurns); });
}

} // namespace qor_native
