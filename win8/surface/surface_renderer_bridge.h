// The runtime's side of the front end's renderer: the Direct3D / OpenGL ES mode switch, the presenter's
// existence, the splash-progress thread, and the surface device's view of the renderer.
#pragma once

#include <cstdint>

#include "platform/rt/com_ptr.h"
#include "qor_native/front_end.h"

constexpr int32_t kRendererModeDirect3D = 0;
constexpr int32_t kRendererModeGL = 1;
constexpr int32_t kFeatureLevelDirect3DMode = -1;
constexpr int32_t kFeatureLevelNoMode = 91;
constexpr int32_t kSplashProgressPollMs = 33;
constexpr const char *kSplashProgressThreadName = "qorSplashPoll";

// OpenGL ES mode: the object that exists while the renderer is in GL mode. The GL device makes it (it hands its
// factory in while its module is up); the mode switch, the unregistration and the last release destroy it.
class GLModeHolder {
public:
    virtual ~GLModeHolder() = default;
    // The EGL display the application initialised.
    virtual void setDisplay(void *display) = 0;
    // Device property 35 in GL mode: what the GL library says of the display.
    virtual int32_t dxFeatureLevel() = 0;
};
using GLModeHolderFactory = GLModeHolder *(*)();
// The GL device's half of GL mode, handed in at its module start and taken back (null) at its stop: the holder's
// factory, and the function the surface device's pending changes reach in GL mode (device buffer width and height,
// window width and height, rotation in degrees).
using RendererGLWindowSize = void (*)(int32_t surfaceWidth, int32_t surfaceHeight, int32_t windowWidth,
                                      int32_t windowHeight, int32_t rotation);
void rendererSetGLModeHolderFactory(GLModeHolderFactory factory);
void rendererSetGLWindowSize(RendererGLWindowSize windowSize);

// Fetches the renderer, waits for a window of non-zero size (1 ms steps, ended by a quit request or the
// renderer going away), and makes the mode active: Direct3D creates the presenter, any other mode the GL
// holder (false while the GL device has handed in no factory). Switching to the active mode keeps its object. The
// presenter is handed the surface device's frames.
bool rendererSetMode(int32_t mode);
// The presenter or the GL holder exists.
bool rendererIsActive();
rt::ComPtr<IInspectable> rendererGetNativeSurface(IFrontEndRenderer *renderer);
// Device property 35: -1 in Direct3D mode, the GL holder's answer in GL mode, 91 in neither.
int32_t rendererGetDXFeatureLevel();
// Destroys the presenter and the GL holder (the unregistration's and last release's step).
void rendererModeObjectsDestroy();
// The GL holder: whether it exists, its display (false when it does not exist), and its end.
bool glModeHolderExists();
bool rendererSetGLModeDisplay(void *display);
void glModeHolderDestroy();

// The splash screens' redraw while a window change is pending, and the check of that change: the media room hands them
// in at its module start (null: no splash screens to redraw).
using SplashRedrawStep = void (*)();
using SplashChangeCheck = bool (*)();
void rendererSetSplashRedraw(SplashRedrawStep redraw, SplashChangeCheck changePending);
// Tells the renderer the splash phase began and starts the thread that polls IsSplashDone every 33 ms and redraws the
// splash screen while a window change is pending. The thread also ends when the renderer goes away or the surface
// is down, and it is stopped and waited for by splashProgressStop.
void splashProgressStart();
// Ends the splash-progress thread at once (it is woken from its pause) and waits until it has gone; the surface
// module's stop runs it, so that no thread of the module outlives the stop. Releases the API lock while it waits.
void splashProgressStop();
// Test surface: whether a splash-progress thread runs.
bool splashProgressThreadRunning();
