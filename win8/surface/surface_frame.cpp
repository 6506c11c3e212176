// The surface device as a presenter's frame source: the record is read from the surface state under the surface
// lock, and the two changes are the surface device's own type change and blit.
#include "win8/surface/surface_frame.h"

#include "win8/surface/surface_device.h"

namespace qor {

namespace {

class SurfaceDeviceFrames final : public SurfaceFrameSource {
public:
    SurfaceFrame frame() override {
        CriticalSectionGuard guard(surfaceLock());
        const SurfaceState &s = surfaceState();
        const SurfaceBuffer &d = s.deviceBuffer;
        return {.pixels = static_cast<const uint8_t *>(d.data),
                .pitch = d.pitch,
                .width = d.width,
                .height = d.height,
                .pixelType = d.pixelType,
                .rotation = s.rotation,
                .dirtyX0 = s.x0,
                .dirtyY0 = s.y0,
                .dirtyX1 = s.x1,
                .dirtyY1 = s.y1,
                .appPixelType = s.appSurface.pixelType,
                .windowWidth = s.windowWidth,
                .windowHeight = s.windowHeight};
    }
    void setDevicePixelType(int32_t pixelType) override { surfaceSetDevicePixelType(pixelType); }
    void blitToDevice() override { surfaceBlitToDevice(); }
};

} // namespace

SurfaceFrameSource &surfaceFrameSource() {
    static SurfaceDeviceFrames source;
    return source;
}

} // namespace qor
