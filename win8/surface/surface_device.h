// The surface device (device 2): the application's frame buffer in the pixel type and orientation it
// chooses, the device buffer the presenter shows, and the size changes the front end reports, applied at the
// application's next show.
#pragma once

#include <cstdint>

#include "core/threads/thread_critical_section.h"
#include "qor/surface.h"

namespace qor {

constexpr int32_t kSurfaceAppStartType = 0x422;
constexpr int32_t kSurfaceDeviceStartType = 0x445;
constexpr int32_t kSurfaceCallbackBlit = 0;
constexpr int32_t kSurfaceCallbackChanged = 1;
constexpr int32_t kSurfaceDisplayCount = 1;
constexpr int32_t kSurfaceDebugScaleWidth = 320;
// No buffer of the device may exceed this many bytes; larger sizes are refused as bad parameters.
constexpr int64_t kSurfaceMaxBufferBytes = int64_t(1) << 30;

enum SurfaceOrientationLock : int32_t {
    kOrientationFree = 0,
    kOrientationPortrait = 1,
    kOrientationLandscape = 2,
    kOrientationFixedPortrait = 3,
    kOrientationFixedLandscape = 4,
};

// What the surface needs from the registered renderer and the presenter. The renderer bridge installs one;
// tests install a fake. Calls are made with the surface lock held where the algorithms say so.
class SurfaceFrontEnd {
public:
    virtual ~SurfaceFrontEnd() = default;
    virtual bool setMode(int32_t mode) = 0; // 0: Direct3D
    virtual bool isActive() = 0;            // a renderer mode is active
    virtual bool isGLMode() = 0;
    virtual void beginUpdate() = 0;
    virtual void endUpdate() = 0;
    virtual int32_t surfaceWidth() = 0;
    virtual int32_t surfaceHeight() = 0;
    virtual int32_t windowWidth() = 0;
    virtual int32_t windowHeight() = 0;
    virtual int32_t rotation() = 0;
    // Runs SetOrientationLock on the UI thread and waits for it; false without a registered renderer.
    virtual bool setOrientationLockOnUIThread(int32_t value) = 0;
    virtual void present() = 0;         // the presenter's present, when a presenter exists
    virtual void trim() {}              // the presenter lets go of its render state (app suspend)
    virtual void wakeApplication() = 0; // a pending change waits for the application's thread
    virtual void glWindowSizeChanged(int32_t, int32_t, int32_t, int32_t, int32_t) {}
};

// Null removes it (the renderer went away).
void surfaceSetFrontEnd(SurfaceFrontEnd *frontEnd);
SurfaceFrontEnd *surfaceGetFrontEnd();
// The start succeeded and the stop has not run.
bool surfaceIsUp();

// Module state block 9; the capacities are the allocation sizes in bytes, against which buffers grow.
struct SurfaceState {
    uint8_t changePending;
    int32_t pendingWidth, pendingHeight, pendingPitch;
    uint8_t appBufferOwned;
    uint8_t doubleBufferOwned;
    uint8_t appSeparate;
    int32_t blitRotation;
    int32_t deviceRotation;
    int32_t blitDirection;
    SurfaceBuffer appSurface, deviceBuffer, doubleBuffer;
    int32_t x0, y0, x1, y1;
    int32_t orientationLock;
    uint8_t doubleBufferEnabled, savedValid;
    SurfaceBuffer savedBuffer;
    int32_t pendingWindowWidth, windowWidth, pendingWindowHeight, windowHeight, pendingRotation, rotation;
    int64_t appCapacity, deviceCapacity, doubleCapacity, savedCapacity;
};

// Read-only view for tests and the presenter.
const SurfaceState &surfaceState();
CriticalSectionLock &surfaceLock();

int32_t surfaceInit();
int32_t surfaceApplySettings();
void surfaceTerminate();
bool surfaceApplyPendingChange();
void surfaceFrontEndChanged();
SurfaceBuffer surfaceBlitToDevice();
void surfaceClear(uint8_t value);
// The presenter adopts the app surface's type for the device buffer: 0, or 1 (error 8) when the buffer
// could not grow, the old buffer and type kept.
int32_t surfaceSetDevicePixelType(int32_t type);
int32_t surfaceReadOrientationLock();
// "Free", "Portrait", "Landscape", "FixedPortrait", "FixedLandscape" without regard to case, or a number of
// which only 1 and 2 count; anything else is 0.
int32_t surfaceParseOrientationLock(const char *text);
// The DoubleBuffer setting's effect: the application draws into a separate buffer of the device format.
void surfaceEnableDoubleBuffer();
// The surface as input and sensor threads see it. Those threads never take the surface lock (it is held across
// application callbacks and the present); they read this view instead, which the surface stores under its lock
// wherever it changes the values (set-up, the pending-window step, start and stop). The device buffer's width and
// height travel in one word, so a reader never sees the width of one size with the height of another. All 0
// while the module is down.
struct SurfaceInputGeometry {
    int32_t inputRotation;  // quarter turns: the device rotation when the blit direction is 4, else the blit rotation
    int32_t deviceRotation; // quarter turns of the device
    int32_t deviceWidth;    // the device buffer's size in pixels
    int32_t deviceHeight;
};
SurfaceInputGeometry surfaceGetInputGeometry();
// The view's input rotation alone.
int32_t surfaceGetInputRotation();

} // namespace qor

// The module table's start and stop: the device's own, plus the steps it brings to the start-up, the loader and the
// pause handling (and the display size the configuration reads), installed while the module is up.
int32_t surfaceModuleStart();
void surfaceModuleStop();

extern "C" {
uint32_t qorSurfaceConvertRGB(int32_t r, int32_t g, int32_t b);                        // 580
int32_t qorSurfaceGetInt(int32_t property);                                            // 583
void qorSurfaceInvalidateRegion(int32_t x, int32_t y, int32_t width, int32_t height);  // 584
void *qorSurfacePtr();                                                                 // 585
int32_t qorSurfaceSelectDisplay(int32_t index);                                        // 587
int32_t qorSurfaceSetInt(int32_t property, int32_t value);                             // 588
int32_t qorSurfaceSetup(int32_t type, int32_t pitch, void *buffer, int32_t direction); // 589
int32_t qorSurfaceShow();                                                              // 590
}
