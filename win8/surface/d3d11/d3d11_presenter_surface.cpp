// The surface device as the presenter reads it: the device buffer, the app surface's type, the window and the
// rotation from the surface state, and the surface device's blit and type change. Used while no other surface is
// set (tests set their own).
#include "win8/surface/d3d11/d3d11_presenter.h"
#include "win8/surface/surface_device.h"

namespace {

class SurfaceDeviceSource final : public D3DPresenterSurface {
public:
    std::int32_t deviceWidth() override { return qor::surfaceState().deviceBuffer.width; }
    std::int32_t deviceHeight() override { return qor::surfaceState().deviceBuffer.height; }
    std::int32_t devicePitch() override { return qor::surfaceState().deviceBuffer.pitch; }
    std::int32_t devicePixelType() override { return qor::surfaceState().deviceBuffer.pixelType; }
    const std::uint8_t *devicePixels() override {
        return static_cast<const std::uint8_t *>(qor::surfaceState().deviceBuffer.data);
    }
    std::int32_t appPixelType() override { return qor::surfaceState().appSurface.pixelType; }
    std::int32_t windowWidth() override { return qor::surfaceState().windowWidth; }
    std::int32_t windowHeight() override { return qor::surfaceState().windowHeight; }
    std::int32_t rotation() override { return qor::surfaceState().rotation; }
    void setDevicePixelType(std::int32_t pixelType) override { qor::surfaceSetDevicePixelType(pixelType); }
    void blitToDevice() override { qor::surfaceBlitToDevice(); }
};

} // namespace

D3DPresenterSurface *d3dPresenterSurfaceDevice() {
    static SurfaceDeviceSource source;
    return &source;
}
