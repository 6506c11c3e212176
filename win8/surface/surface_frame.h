// The frame a presenter shows: one record of the device buffer and what a present reads beside it, and the source
// a presenter is handed when it is created, which gives that record and the two changes a present makes to the
// surface device (adopting a pixel type for the device buffer, blitting the application's surface into it).
#pragma once

#include <cstdint>

namespace qor {

struct SurfaceFrame {
    // The device buffer: its first row, the bytes from one row to the next, its size in pixels and its type.
    const uint8_t *pixels;
    int32_t pitch;
    int32_t width;
    int32_t height;
    int32_t pixelType;
    // The front end's display rotation in degrees (0, 90, 180 or 270).
    int32_t rotation;
    // What the application invalidated since its last show, in app surface pixels with x1 and y1 excluded;
    // dirtyX0 = -1: the whole surface.
    int32_t dirtyX0, dirtyY0, dirtyX1, dirtyY1;
    // The app surface's pixel type, which a presenter may adopt for the device buffer.
    int32_t appPixelType;
    // The front end's window in pixels.
    int32_t windowWidth;
    int32_t windowHeight;
};

// Read and called under the surface lock: a present runs inside the surface device's show, which holds it; the
// surface device's own source takes it (recursively) for callers that do not.
class SurfaceFrameSource {
public:
    virtual SurfaceFrame frame() = 0;
    // surfaceSetDevicePixelType: pitch = width * bytes per pixel, the pixels reallocated and cleared; an app
    // surface that shares the device buffer's pixels follows them. The frame changes.
    virtual void setDevicePixelType(int32_t pixelType) = 0;
    // surfaceBlitToDevice. It runs application code, which may change the frame.
    virtual void blitToDevice() = 0;

protected:
    ~SurfaceFrameSource() = default;
};

// The surface device's frames, for the presenter the renderer's mode switch creates.
SurfaceFrameSource &surfaceFrameSource();

} // namespace qor
