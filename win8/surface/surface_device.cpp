// The surface device. Every buffer keeps its allocation size so that it grows against what it really holds;
// allocations come before the buffers they replace are saved or freed, so a failure leaves the previous
// surface in use with consistent ownership.
#include "win8/surface/surface_device.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/api/api_errors.h"
#include "core/api/api_module_ops.h"
#include "core/api/api_module_state.h"
#include "core/config/config_display_size.h"
#include "core/config/config_settings.h"
#include "core/debug/debug_device.h"
#include "core/debug/debug_print.h"
#include "core/device/device_modules.h"
#include "core/events/event_callbacks.h"
#include "core/memory/memory_system_alloc.h"
#include "core/text/str_scan.h"
#include "core/text/str_util.h"
#include "win8/surface/surface_pixel_convert.h"
#include "win8/surface/surface_renderer_bridge.h"

namespace qor {

namespace {

// The surface state shared by the code below. Writers hold gLock, which must be recursive because
// the show, the pending change and the set-up call each other and take it again. One allocation
// can appear under two names here: appSurface.data equals deviceBuffer.data while the application
// draws straight into the device buffer, so code that moves or frees pixels has to check for that
// alias first.
ModuleStateBlock<SurfaceState> gBlock{kBlockSurface, {}};
SurfaceState &gS = gBlock.state;
// Guards the pending values, their application, set-up and the show (recursive).
CriticalSectionLock gLock;
// Kept outside the state block and atomic, so entries can read it without gLock. It is null until
// a front end is set, and users test for that.
std::atomic<SurfaceFrontEnd *> gFrontEnd{nullptr};
// Set when the start succeeded, cleared by the stop; entries answer "unavailable" without it.
std::atomic<bool> gUp{false};
// The input view (surfaceGetInputGeometry): written under gLock by publishInputView, read by any thread.
std::atomic<int32_t> gViewInputRotation{0};
std::atomic<int32_t> gViewDeviceRotation{0};
std::atomic<uint64_t> gViewDeviceSize{0}; // width in the high half, height in the low

// Stores the input view from the state (call with gLock held).
void publishInputView() {
    // With direction 4 the picture is never turned, so blitRotation is 0 and input takes the
    // device's own rotation instead. For every other direction input follows the rotation of the
    // blit.
    gViewInputRotation.store(gS.blitDirection == 4 ? gS.deviceRotation : gS.blitRotation, std::memory_order_release);
    gViewDeviceRotation.store(gS.deviceRotation, std::memory_order_release);
    // Both sizes go into one 64-bit store so that a reader never pairs a new width with an old
    // height. A 480 x 800 buffer is stored as 480 << 32 | 800.
    gViewDeviceSize.store(uint64_t(uint32_t(gS.deviceBuffer.width)) << 32 | uint32_t(gS.deviceBuffer.height),
                          std::memory_order_release);
}

void clearInputView() {
    gViewInputRotation.store(0, std::memory_order_release);
    gViewDeviceRotation.store(0, std::memory_order_release);
    gViewDeviceSize.store(0, std::memory_order_release);
}

void recordError(int32_t code, int32_t severity = kSeverityNormal) { errorRecord(kDeviceSurface, code, severity); }

// h x pitch in 64 bits, or -1 when negative or above the cap.
int64_t bufferBytes(int64_t rows, int64_t pitch) {
    if (rows < 0 || pitch < 0)
        return -1;
    // Callers pass the pitch widened to 64 bits, so the product is compared with the cap before
    // anything is narrowed. Zero rows give 0, which is a valid size and not a failure.
    const int64_t n = rows * pitch;
    return n > kSurfaceMaxBufferBytes ? -1 : n;
}

// An empty surface still asks for one byte, so callers can read a null result as a failed
// allocation.
void *allocCleared(int64_t bytes) { return qorCallocOS(size_t(std::max<int64_t>(bytes, 1)), false); }

void freePixels(SurfaceBuffer &b, int64_t &capacity) {
    qorFreeOS(b.data);
    b.data = nullptr;
    capacity = 0;
}

// Call only while the application buffer is owned, and replace appSurface straight afterwards:
// until then the application and saved slots name the same allocation. There is a single saved
// slot, so a buffer already in it is freed first.
void saveAppBuffer() {
    if (gS.savedValid)
        freePixels(gS.savedBuffer, gS.savedCapacity);
    gS.savedBuffer = gS.appSurface;
    gS.savedCapacity = gS.appCapacity;
    gS.savedValid = 1;
}

// Makes the saved buffer the application's again. If the current one is owned, the two trade
// places and savedValid stays set, so switching back and forth between two formats needs no new
// allocation. If it is not owned (the caller's, the device's or the double buffer), it is just
// dropped from appSurface and the saved slot is emptied.
void restoreSavedBuffer() {
    if (gS.appBufferOwned) {
        std::swap(gS.appSurface, gS.savedBuffer);
        std::swap(gS.appCapacity, gS.savedCapacity);
        return;
    }
    gS.appSurface = gS.savedBuffer;
    gS.appCapacity = gS.savedCapacity;
    gS.appSeparate = 1;
    gS.appBufferOwned = 1;
    gS.savedValid = 0;
    gS.savedBuffer = {};
    gS.savedCapacity = 0;
}

void updateDebugScale() {
    // Integer division: any width below twice kSurfaceDebugScaleWidth gives scale 1, exactly twice
    // gives 2, and the max keeps narrow surfaces from reaching 0.
    debugState().fontScale = uint16_t(std::max(1, gS.appSurface.width / kSurfaceDebugScaleWidth));
}

// Dispatches a surface callback at once on this thread; the last result, 0 when none ran.
int32_t dispatchNow(int32_t id, void *payload, int32_t size) {
    CallbackEvent event;
    event.Init(kDeviceSurface, id);
    // The payload usually sits on the caller's stack, so it is good only for the length of this
    // dispatch.
    event.payload = payload;
    event.payloadSize = size;
    int32_t last = 0;
    callbackDispatch(&event, &last);
    return last;
}

// Grows the device buffer's allocation to hold bytes; false (nothing changed) when that fails.
bool growDevice(int64_t bytes) {
    // The allocation never shrinks. A smaller size or pixel type keeps the larger block, and a
    // later return to the old size needs no reallocation.
    if (bytes <= gS.deviceCapacity)
        return true;
    void *p = qorReallocOS(gS.deviceBuffer.data, size_t(bytes), false);
    if (p == nullptr)
        return false;
    // The reallocation may have moved the block, so an application surface that aliases it has to
    // follow. The test needs the old device pointer and must come before that pointer is
    // overwritten.
    if (gS.appSurface.data == gS.deviceBuffer.data)
        gS.appSurface.data = p;
    gS.deviceBuffer.data = p;
    gS.deviceCapacity = bytes;
    return true;
}

// Runs with gLock held and moves the values noted by surfaceFrontEndChanged into the live state.
// After a successful resize pendingWidth is left set on purpose: surfaceApplyPendingChange reads
// it to learn that the size changed, then clears it.
void applyPendingWindow(SurfaceFrontEnd *fe) {
    if (fe != nullptr)
        fe->beginUpdate();
    bool changed = false;
    // The three values are noted together and taken together; all zero means nothing is waiting.
    if (gS.pendingWindowWidth != 0 || gS.pendingWindowHeight != 0 || gS.pendingRotation != 0) {
        gS.windowWidth = gS.pendingWindowWidth;
        gS.windowHeight = gS.pendingWindowHeight;
        gS.rotation = gS.pendingRotation;
        gS.pendingWindowWidth = gS.pendingWindowHeight = gS.pendingRotation = 0;
        changed = true;
    }
    const bool gl = fe != nullptr && fe->isGLMode();
    if (gS.pendingWidth != 0) {
        const int64_t bytes = bufferBytes(gS.pendingHeight, gS.pendingPitch);
        if (bytes < 0 || !growDevice(bytes)) {
            // The old buffer and size stay; the application keeps drawing into what exists.
            recordError(kErrorOutOfMemory);
            gS.pendingWidth = gS.pendingHeight = 0;
        } else {
            // Still a valid test after growDevice, which moves both pointers together. An aliased
            // application surface then takes over the new size and pitch as well as the pointer.
            const bool appWasDevice = gS.appSurface.data == gS.deviceBuffer.data;
            gS.deviceBuffer.width = gS.pendingWidth;
            gS.deviceBuffer.height = gS.pendingHeight;
            gS.deviceBuffer.pitch = gS.pendingPitch;
            if (appWasDevice)
                gS.appSurface = gS.deviceBuffer;
            // The pitch may have changed, so old rows would show up skewed; the buffer starts out
            // black instead. In GL mode the pixels are left alone and the front end is told the
            // new sizes below.
            if (!gl)
                std::memset(gS.deviceBuffer.data, 0, size_t(bytes));
            changed = true;
        }
    }
    if (changed)
        publishInputView();
    if (gl && changed && fe != nullptr)
        fe->glWindowSizeChanged(gS.deviceBuffer.width, gS.deviceBuffer.height, gS.windowWidth, gS.windowHeight,
                                gS.rotation);
    if (fe != nullptr)
        fe->endUpdate();
}

void resetupAndNotify(bool sizeChanged) {
    {
        ErrorInternalSection internal;
        // Keeps the application's pixel type and direction but passes no pitch and no buffer. A
        // buffer the application supplied, or a pitch of its own, is therefore given up at a
        // change, and the callback below reports the new size and pitch.
        qorSurfaceSetup(gS.appSurface.pixelType, 0, nullptr, gS.blitDirection);
    }
    qorSurfaceChangeInfo info{};
    info.orientationChanged = sizeChanged ? 0 : 1;
    info.width = gS.appSurface.width;
    info.height = gS.appSurface.height;
    info.deviceRotation = gS.deviceRotation;
    info.pitch = gS.appSurface.pitch;
    dispatchNow(kSurfaceCallbackChanged, &info, int32_t(sizeof info));
}

int32_t setOrientationLock(int32_t value) {
    SurfaceFrontEnd *fe = gFrontEnd.load();
    if (fe != nullptr)
        fe->setOrientationLockOnUIThread(value);
    // Stored even when there is no front end to tell, so the state holds the last value asked for.
    gS.orientationLock = value;
    return 0;
}

struct OrientationName {
    const char *name;
    int32_t value;
};
constexpr OrientationName kOrientationNames[] = {{"Free", kOrientationFree},
                                                 {"Portrait", kOrientationPortrait},
                                                 {"Landscape", kOrientationLandscape},
                                                 {"FixedPortrait", kOrientationFixedPortrait},
                                                 {"FixedLandscape", kOrientationFixedLandscape}};

} // namespace

void surfaceSetFrontEnd(SurfaceFrontEnd *frontEnd) { gFrontEnd.store(frontEnd); }
SurfaceFrontEnd *surfaceGetFrontEnd() { return gFrontEnd.load(); }
bool surfaceIsUp() { return gUp.load(); }
// A reference to the live state, not a copy. Hold surfaceLock() while reading fields that must
// agree with each other, as deviceSize and textSurface do.
const SurfaceState &surfaceState() { return gS; }
CriticalSectionLock &surfaceLock() { return gLock; }
SurfaceInputGeometry surfaceGetInputGeometry() {
    const uint64_t size = gViewDeviceSize.load(std::memory_order_acquire);
    return {gViewInputRotation.load(std::memory_order_acquire), gViewDeviceRotation.load(std::memory_order_acquire),
            int32_t(uint32_t(size >> 32)), int32_t(uint32_t(size))};
}
int32_t surfaceGetInputRotation() { return gViewInputRotation.load(std::memory_order_acquire); }

int32_t surfaceReadOrientationLock() {
    char text[kConfigStringSize];
    configRead(qor::setting::DispFixRot, text);
    return surfaceParseOrientationLock(text);
}

// Names are tried first, without regard to case. A number is accepted only for plain portrait or
// landscape; the two fixed locks can be reached only by name. Anything else, including an empty
// text, means free.
int32_t surfaceParseOrientationLock(const char *text) {
    for (const OrientationName &n : kOrientationNames)
        if (strCompareNoCase(text, n.name) == 0)
            return n.value;
    int value = 0;
    if (strScan(text, "%i", &value) == 1 && (value == kOrientationPortrait || value == kOrientationLandscape))
        return value;
    return kOrientationFree;
}

// Needs the front end set beforehand. The window values are read between beginUpdate and
// endUpdate, then the device buffer is allocated at 4 bytes a pixel: 480 x 800 gives a pitch of
// 1920 and 1,536,000 bytes.
int32_t surfaceInit() {
    gBlock.claim();
    SurfaceFrontEnd *fe = gFrontEnd.load();
    if (fe == nullptr || !fe->setMode(0))
        return 1;
    fe->beginUpdate();
    const int32_t w = fe->surfaceWidth(), h = fe->surfaceHeight();
    gS.windowWidth = fe->windowWidth();
    gS.windowHeight = fe->windowHeight();
    gS.rotation = fe->rotation();
    fe->endUpdate();
    const int64_t bytes = bufferBytes(h, int64_t(w) * 4);
    if (w < 0 || bytes < 0)
        return 1;
    void *pixels = allocCleared(bytes);
    if (pixels == nullptr)
        return 1;
    gS.deviceBuffer = {w, h, w * 4, kSurfaceDeviceStartType, pixels};
    gS.deviceCapacity = bytes;
    gS.x0 = -1;
    // Must come before the set-up, which refuses to run while this flag is clear. If the set-up
    // fails, surfaceTerminate clears the flag again and frees the buffer.
    gUp.store(true);
    // The set-up also publishes the input view of the new device buffer.
    if (qorSurfaceSetup(kSurfaceAppStartType, 0, nullptr, 0) != 0) {
        surfaceTerminate();
        return 1;
    }
    updateDebugScale();
    return 0;
}

int32_t surfaceApplySettings() {
    {
        CriticalSectionGuard guard(gLock);
        gS.orientationLock = surfaceReadOrientationLock();
        if (configRead(qor::setting::DoubleBuffer))
            surfaceEnableDoubleBuffer();
    }
    // The accelerometer starts here early, through its module record (its result does not matter: the module's
    // own start follows). The lock is sent without the surface lock held: the UI thread may itself be waiting for
    // it in a size change.
    if (const DeviceModuleOps *accelerometer = deviceModuleOps(kModuleAccelerometer);
        accelerometer != nullptr && accelerometer->start != nullptr)
        accelerometer->start();
    SurfaceFrontEnd *fe = gFrontEnd.load();
    // Without an active front end the result is 1, yet the lock value read above and the double
    // buffer are already in effect.
    if (fe == nullptr || !fe->isActive())
        return 1;
    setOrientationLock(gS.orientationLock);
    CriticalSectionGuard guard(gLock);
    updateDebugScale();
    return 0;
}

void surfaceEnableDoubleBuffer() {
    CriticalSectionGuard guard(gLock);
    if (!gS.doubleBufferEnabled) {
        const SurfaceBuffer &d = gS.deviceBuffer;
        // Only the layout is noted here, with no pixels. qorSurfaceSetup allocates them when it
        // first gives the application a surface with the device's own type, pitch and rotation.
        gS.doubleBuffer = {d.width, d.height, d.pitch, d.pixelType, nullptr};
        gS.doubleBufferEnabled = 1;
    }
    qorSurfaceSetup(kSurfaceAppStartType, 0, nullptr, 0);
}

void surfaceTerminate() {
    CriticalSectionGuard guard(gLock);
    // Cleared before any buffer is freed, so entries that test it from now on answer "unavailable"
    // rather than hand out a pointer to freed pixels.
    gUp.store(false);
    clearInputView();
    // The comparison keeps one allocation from being freed twice, should both slots name it. The
    // application's pixels are freed below only when owned; otherwise they belong to the caller,
    // the device buffer or the double buffer, and the last two are freed on their own lines.
    if (gS.savedValid && gS.savedBuffer.data != gS.appSurface.data)
        qorFreeOS(gS.savedBuffer.data);
    if (gS.appBufferOwned)
        qorFreeOS(gS.appSurface.data);
    if (gS.doubleBufferOwned)
        qorFreeOS(gS.doubleBuffer.data);
    qorFreeOS(gS.deviceBuffer.data);
    gBlock.release();
}

// True means the application's surface was set up anew and its frame has to be drawn again. A
// change of window size or rotation alone is applied too, but returns false.
bool surfaceApplyPendingChange() {
    CriticalSectionGuard guard(gLock);
    if (!gUp.load())
        return false;
    applyPendingWindow(gFrontEnd.load());
    if (!gS.changePending)
        return false;
    gS.changePending = 0;
    // Read after applyPendingWindow, which zeroes pendingWidth when the device buffer could not
    // grow, and before the next line clears it.
    const bool sizeChanged = gS.pendingWidth != 0;
    gS.pendingWidth = gS.pendingHeight = 0;
    resetupAndNotify(sizeChanged);
    return true;
}

// Only notes the new geometry and wakes the application. The buffers are changed later, in
// surfaceApplyPendingChange, so pixels are not moved from here while the application may be
// drawing into them.
void surfaceFrontEndChanged() {
    SurfaceFrontEnd *fe = gFrontEnd.load();
    if (fe == nullptr || !gUp.load())
        return;
    {
        // The presenter may adopt another device pixel type under the lock at any time.
        CriticalSectionGuard guard(gLock);
        if (gS.deviceBuffer.pixelType == 0)
            return;
    }
    fe->beginUpdate();
    const int32_t w = fe->surfaceWidth(), h = fe->surfaceHeight();
    const int32_t ww = fe->windowWidth(), wh = fe->windowHeight(), rot = fe->rotation();
    bool wake = false;
    {
        CriticalSectionGuard guard(gLock);
        // A waiting size is overwritten even when the new one equals the current one. With a 480 x
        // 800 device and 800 x 480 waiting, a return to 480 x 800 must replace the waiting value,
        // or the stale size would be applied.
        if (w != gS.deviceBuffer.width || h != gS.deviceBuffer.height || gS.pendingWidth != 0) {
            // A zero from the front end means no usable value, so the current dimension is kept.
            gS.pendingWidth = w != 0 ? w : gS.deviceBuffer.width;
            gS.pendingHeight = h != 0 ? h : gS.deviceBuffer.height;
            gS.pendingPitch = gS.pendingWidth * pixelBytesPerPixel(gS.deviceBuffer.pixelType);
            gS.changePending = 1;
            wake = true;
        }
        if (ww != gS.windowWidth || wh != gS.windowHeight || rot != gS.rotation || gS.pendingWindowWidth != 0) {
            gS.pendingWindowWidth = ww;
            gS.pendingWindowHeight = wh;
            gS.pendingRotation = rot;
        }
    }
    fe->endUpdate();
    // Called after both the lock and the front end's update section are left, so the woken thread
    // does not run straight into them.
    if (wake)
        fe->wakeApplication();
}

// Offers the copy to the application's blit callback first, then converts it here if still needed.
// The pixels end up in the device buffer, whose description is returned.
SurfaceBuffer surfaceBlitToDevice() {
    CriticalSectionGuard guard(gLock);
    qorSurfaceBlitInfo info{};
    info.source = gS.appSurface;
    // For a turned picture the callback gets the application surface as its destination too. Its
    // result is then ignored, because the turn into the device buffer still has to be done below.
    info.destination = gS.blitRotation != 0 ? gS.appSurface : gS.deviceBuffer;
    info.width = gS.deviceBuffer.width;
    info.height = gS.deviceBuffer.height;
    const int32_t last = dispatchNow(kSurfaceCallbackBlit, &info, int32_t(sizeof info));
    if (last != 0 && gS.blitRotation == 0)
        return gS.deviceBuffer;
    // With shared memory the frame is already in place, and without pixels there is nothing to
    // convert.
    if (gS.appSurface.data == gS.deviceBuffer.data || gS.appSurface.data == nullptr)
        return gS.deviceBuffer;
    if (gS.x0 == -1) {
        pixelConvertBuffer(gS.appSurface, gS.deviceBuffer, gS.blitRotation);
    } else {
        // The region is in application surface coordinates with exclusive right and bottom edges:
        // x0 = 10 and x1 = 30 convert 20 columns. The clamps hold it inside the surface.
        const int32_t x0 = std::clamp(gS.x0, 0, gS.appSurface.width), x1 = std::clamp(gS.x1, 0, gS.appSurface.width);
        const int32_t y0 = std::clamp(gS.y0, 0, gS.appSurface.height), y1 = std::clamp(gS.y1, 0, gS.appSurface.height);
        pixelConvertRect(gS.appSurface, gS.deviceBuffer, gS.blitRotation, x0, y0, x1 - x0, y1 - y0);
    }
    return gS.deviceBuffer;
}

void surfaceClear(uint8_t value) {
    CriticalSectionGuard guard(gLock);
    const SurfaceBuffer &a = gS.appSurface;
    if (a.data == nullptr)
        return;
    // Only the visible pixels of each row are written; bytes between the row's end and the pitch
    // keep their content.
    const size_t row = size_t(a.width) * size_t(pixelBytesPerPixel(a.pixelType));
    for (int32_t y = 0; y < a.height; ++y)
        std::memset(static_cast<uint8_t *>(a.data) + ptrdiff_t(y) * a.pitch, value, row);
}

// Changes how the device buffer is laid out without converting what is in it. At 480 x 800, going
// from 4 to 2 bytes a pixel makes the pitch 960 and needs 768,000 bytes, which fits the existing
// block. A separate application surface keeps its own type, and the next blit converts between the
// two.
int32_t surfaceSetDevicePixelType(int32_t type) {
    CriticalSectionGuard guard(gLock);
    const int32_t bpp = pixelBytesPerPixel(type);
    const int64_t pitch = int64_t(gS.deviceBuffer.width) * bpp;
    const int64_t bytes = bufferBytes(gS.deviceBuffer.height, pitch);
    if (!pixelTypeIsKnown(type) || bytes < 0) {
        recordError(kErrorBadParameter);
        return 1;
    }
    if (!growDevice(bytes)) {
        recordError(kErrorOutOfMemory);
        return 1;
    }
    const bool appWasDevice = gS.appSurface.data == gS.deviceBuffer.data;
    gS.deviceBuffer.pixelType = type;
    gS.deviceBuffer.pitch = int32_t(pitch);
    if (appWasDevice)
        gS.appSurface = gS.deviceBuffer;
    return 0;
}

} // namespace qor

using namespace qor;

extern "C" {

uint32_t qorSurfaceConvertRGB(int32_t r, int32_t g, int32_t b) {
    if (!gUp.load()) {
        recordError(kErrorUnavailable);
        return 0;
    }
    return pixelPack(gS.appSurface.pixelType, uint32_t(r), uint32_t(g), uint32_t(b));
}

// The application's names are the list's numbers.
#define QOR_SURFACE_INT(id, Name, source) static_assert(QOR_SURFACE_INT_##Name == (id));
#include "win8/surface/surface_property_list.h"

int32_t qorSurfaceGetInt(int32_t property) {
    if (!gUp.load()) {
        recordError(kErrorUnavailable);
        return -1;
    }
    // The list's source expressions are pasted into the switch below and can use these two short
    // names.
    const SurfaceBuffer &a = gS.appSurface;
    const SurfaceBuffer &d = gS.deviceBuffer;
    switch (property) {
#define QOR_SURFACE_INT(id, Name, source)                                                                              \
    case id:                                                                                                           \
        return source;
#define QOR_SURFACE_INT_UNNAMED(id, source)                                                                            \
    case id:                                                                                                           \
        return source;
#include "win8/surface/surface_property_list.h"
    default:
        recordError(kErrorBadParameter);
        return -1;
    }
}

void qorSurfaceInvalidateRegion(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!gUp.load()) {
        recordError(kErrorUnavailable);
        return;
    }
    CriticalSectionGuard guard(gLock);
    // In 64 bits: x + width may not fit 32.
    int64_t x0 = x, y0 = y, x1 = int64_t(x) + width, y1 = int64_t(y) + height;
    // x0 = -1 marks that no region is held. Otherwise the new rectangle widens the held one to the
    // box around both: columns 10 to 20 and 50 to 60 become 10 to 60.
    if (gS.x0 != -1) {
        x0 = std::min<int64_t>(x0, gS.x0);
        y0 = std::min<int64_t>(y0, gS.y0);
        x1 = std::max<int64_t>(x1, gS.x1);
        y1 = std::max<int64_t>(y1, gS.y1);
    }
    // Clamping also keeps stored values at 0 or above, so a region reaching off the left edge is
    // never mistaken for the -1 mark.
    x0 = std::clamp<int64_t>(x0, 0, gS.appSurface.width);
    x1 = std::clamp<int64_t>(x1, 0, gS.appSurface.width);
    y0 = std::clamp<int64_t>(y0, 0, gS.appSurface.height);
    y1 = std::clamp<int64_t>(y1, 0, gS.appSurface.height);
    if (x1 < x0)
        std::swap(x0, x1);
    if (y1 < y0)
        std::swap(y0, y1);
    gS.x0 = int32_t(x0);
    gS.y0 = int32_t(y0);
    gS.x1 = int32_t(x1);
    gS.y1 = int32_t(y1);
}

void *qorSurfacePtr() {
    if (!gUp.load()) {
        recordError(kErrorUnavailable);
        return nullptr;
    }
    // The pointer holds only until the next set-up or applied size change, either of which may
    // replace the pixels; fetch it again after those.
    return gS.appSurface.data;
}

int32_t qorSurfaceSelectDisplay(int32_t index) {
    if (index >= 0 && index < kSurfaceDisplayCount)
        return 0;
    recordError(kErrorBadParameter);
    return 1;
}

int32_t qorSurfaceSetInt(int32_t property, int32_t value) {
    // The range test relies on the orientation constants running without gaps from free to fixed
    // landscape.
    if (property != QOR_SURFACE_INT_ORIENTATION_LOCK || value < kOrientationFree ||
        value > kOrientationFixedLandscape) {
        recordError(kErrorBadParameter);
        return 1;
    }
    SurfaceFrontEnd *fe = gFrontEnd.load();
    if (fe == nullptr || !fe->isActive())
        return 1;
    return setOrientationLock(value);
}

// Chooses what the application draws into: the caller's buffer, an owned buffer when type, pitch
// or rotation differ from the device's, or else the device buffer or its double. All checks and
// allocations come before appSurface is touched, so a failed call leaves the previous surface in
// use.
int32_t qorSurfaceSetup(int32_t type, int32_t pitch, void *buffer, int32_t direction) {
    if (!gUp.load()) {
        recordError(kErrorUnavailable);
        return 1;
    }
    CriticalSectionGuard guard(gLock);
    if (!pixelTypeIsKnown(type) || direction < 0 || direction > 4) {
        recordError(kErrorBadParameter);
        return 1;
    }
    // Direction 4 means never turned; the others add to the device's rotation. Direction 3 on a
    // device rotated by 2 gives 5 % 4 = 1, and an odd result swaps the sides: a 480 x 800 device
    // becomes an 800 x 480 application surface.
    const int32_t r = direction == 4 ? 0 : (direction + gS.deviceRotation) % 4;
    const int32_t bpp = pixelBytesPerPixel(type);
    const SurfaceBuffer &dev = gS.deviceBuffer;
    const int32_t w = (r & 1) ? dev.height : dev.width;
    const int32_t h = (r & 1) ? dev.width : dev.height;
    const int64_t defaultPitch = int64_t(w) * bpp;
    // Zero asks for tightly packed rows. For 800 pixels of 2 bytes, 1600 and 1602 are accepted,
    // while 1500 is too short and 1601 would split a pixel.
    if (pitch < 0 || (pitch != 0 && pitch < defaultPitch) || pitch % bpp != 0) {
        recordError(kErrorBadParameter);
        return 1;
    }
    const int64_t usePitch = pitch != 0 ? pitch : defaultPitch;
    const int64_t bytes = bufferBytes(h, usePitch);
    if (bytes < 0) {
        recordError(kErrorBadParameter);
        return 1;
    }

    if (buffer != nullptr) {
        if (gS.appSeparate && gS.appBufferOwned)
            saveAppBuffer();
        gS.appSurface = {0, 0, int32_t(usePitch), type, buffer};
        // Capacity 0 and no ownership: the caller keeps the buffer and must free it, and no later
        // step here releases or reuses it.
        gS.appCapacity = 0;
        gS.appBufferOwned = 0;
        gS.appSeparate = 1;
    } else if ((pitch != 0 && pitch != dev.pitch) || type != dev.pixelType || r != 0) {
        const SurfaceBuffer &a = gS.appSurface;
        const SurfaceBuffer &s = gS.savedBuffer;
        // Reusing a buffer of the right shape, the current or the saved one, avoids an allocation
        // and leaves its old pixels in place; only a new buffer starts out cleared.
        if (gS.appSeparate && gS.appBufferOwned && a.pixelType == type && a.pitch == usePitch && a.height == h &&
            gS.appCapacity >= bytes) {
            // stays in use
        } else if (gS.savedValid && s.pixelType == type && s.pitch == usePitch && gS.savedCapacity >= bytes) {
            restoreSavedBuffer();
        } else {
            void *pixels = allocCleared(bytes);
            if (pixels == nullptr) {
                recordError(kErrorOutOfMemory, kSeveritySevere);
                return 1;
            }
            if (gS.appSeparate && gS.appBufferOwned)
                saveAppBuffer();
            gS.appSurface = {0, 0, int32_t(usePitch), type, pixels};
            gS.appCapacity = bytes;
            gS.appBufferOwned = 1;
            gS.appSeparate = 1;
        }
        gS.appSurface.pixelType = type;
        gS.appSurface.pitch = int32_t(usePitch);
    } else {
        const int64_t devBytes = int64_t(dev.height) * dev.pitch;
        if (gS.doubleBufferEnabled) {
            // The new block is obtained before the old one is freed, so a failure leaves the
            // double buffer as it was.
            if (gS.doubleBuffer.data == nullptr || gS.doubleCapacity < devBytes) {
                void *pixels = allocCleared(devBytes);
                if (pixels == nullptr) {
                    recordError(kErrorOutOfMemory);
                    return 1;
                }
                if (gS.doubleBufferOwned)
                    qorFreeOS(gS.doubleBuffer.data);
                gS.doubleBuffer.data = pixels;
                gS.doubleCapacity = devBytes;
                gS.doubleBufferOwned = 1;
            }
            if (gS.appSeparate && gS.appBufferOwned)
                saveAppBuffer();
            // The layout is taken from the device afresh each time, since its size or type may
            // have changed since the pixels were allocated.
            gS.doubleBuffer = {dev.width, dev.height, dev.pitch, dev.pixelType, gS.doubleBuffer.data};
            gS.appSurface = gS.doubleBuffer;
            gS.appSeparate = 1;
        } else {
            if (gS.appSeparate && gS.appBufferOwned)
                saveAppBuffer();
            gS.appSurface = dev;
            gS.appSeparate = 0;
        }
        // Neither the device buffer nor the double buffer counts as owned by the application slot;
        // otherwise surfaceTerminate would free them twice.
        gS.appBufferOwned = 0;
        gS.appCapacity = 0;
    }
    gS.appSurface.width = w;
    gS.appSurface.height = h;
    gS.blitDirection = direction;
    gS.blitRotation = r;
    // An old region means nothing on the new surface, so the next blit converts all of it.
    gS.x0 = -1;
    publishInputView();
    return 0;
}

int32_t qorSurfaceShow() {
    if (!gUp.load()) {
        recordError(kErrorUnavailable);
        return 1;
    }
    CriticalSectionGuard guard(gLock);
    int32_t result = 0;
    // After a change the frame was drawn for the old surface, so it is not presented and 1 tells
    // the application to draw again.
    if (surfaceApplyPendingChange()) {
        result = 1;
    } else if (SurfaceFrontEnd *fe = gFrontEnd.load(); fe != nullptr) {
        fe->present();
    }
    // Reset only after the present, whose blit reads the region.
    gS.x0 = gS.y0 = gS.x1 = gS.y1 = -1;
    return result;
}

} // extern "C"

namespace {

// The loader's and the pause handling's steps that belong to the surface.
void applySettingsStep() { qor::surfaceApplySettings(); }
void clearBeforeMain() { qor::surfaceClear(0); }
// Gives each binary the default surface, so a buffer, pitch or direction chosen by the one before
// does not carry over.
void setupBeforeBinary() { qorSurfaceSetup(qor::kSurfaceAppStartType, 0, nullptr, 0); }
void trimRenderer() {
    if (qor::SurfaceFrontEnd *fe = qor::surfaceGetFrontEnd())
        fe->trim();
}
void invalidateAll() {
    qorSurfaceInvalidateRegion(0, 0, qorSurfaceGetInt(QOR_SURFACE_INT_WIDTH), qorSurfaceGetInt(QOR_SURFACE_INT_HEIGHT));
}
void deviceSize(int32_t *width, int32_t *height) {
    CriticalSectionGuard guard(qor::surfaceLock());
    *width = qor::surfaceState().deviceBuffer.width;
    *height = qor::surfaceState().deviceBuffer.height;
}

} // namespace

namespace {

// What the debug device's on-screen text draws into.
bool textSurface(DebugTextSurface *out) {
    // The description handed out is a copy, but its pixel pointer is good only until the surface
    // is next set up or resized.
    CriticalSectionGuard guard(qor::surfaceLock());
    const SurfaceBuffer &a = qor::surfaceState().appSurface;
    *out = {a.data, a.width, a.height, a.pitch, qor::pixelBytesPerPixel(a.pixelType)};
    return a.data != nullptr;
}
// Has static lifetime because the debug device is given its address, which the stop takes back.
const DebugTextTarget kTextTarget{textSurface, qorSurfaceConvertRGB};

} // namespace

// The module table's operations: the device's start and stop, and what it hands the rooms below it while it is up
// (the display's size for the configuration, the surface for the debug device's on-screen text).
int32_t surfaceModuleStart() {
    const int32_t result = qor::surfaceInit();
    if (result == 0) {
        // Handed out only after a successful start, when there is a buffer for them to describe.
        displaySetDeviceSizeSource(deviceSize);
        debugSetTextTarget(&kTextTarget);
    }
    return result;
}
void surfaceModuleStop() {
    splashProgressStop();
    // Both hooks are withdrawn before surfaceTerminate frees the buffers they read.
    debugSetTextTarget(nullptr);
    displaySetDeviceSizeSource(nullptr);
    qor::surfaceTerminate();
}

// The Surface module's row: the start-up's settings step, the clear before the main and the set-up before each
// binary, the presenter's trim at a pause and the whole surface invalidated after it.
extern const DeviceModuleOps kSurfaceModule{.start = surfaceModuleStart,
                                            .stop = surfaceModuleStop,
                                            .suspend = trimRenderer,
                                            .resetAfterResume = invalidateAll,
                                            .applySettings = applySettingsStep,
                                            .beforeMain = clearBeforeMain,
                                            .beforeBinary = setupBeforeBinary};
