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

// Fetches the renderer, waits for a window of non-zero size (1 ms steps, ended by a quit request or the
// renderer going away), and makes the mode active: Direct3D creates the presenter, any other mode the GL
// holder (false until that holder exists). Switching to the active mode keeps its object. The presenter is handed
// the surface device's frames.
bool rendererSetMode(int32_t mode);
bool rendererIsActive();
rt::ComPtr<IInspectable> rendererGetNativeSurface(IFrontEndRenderer *renderer);
// Device property 35.
int32_t rendererGetDXFeatureLevel();
// Destroys the presenter and the GL holder (the unregistration's and last release's step).
void rendererModeObjectsDestroy();

// The splash screens' redraw while a window change is pending, and the check of that change: the media room hands them
// in at its module start (null: no splash screens to redraw).
using SplashRedrawStep = void (*)();
using SplashChangeCheck = bool (*)();
void rendererSetSplashRedraw(SplashRedrawStep redraw, SplashChangeCheck changePending);
// Tells the renderer the splash phase began and starts the thread that polls IsSplashDone every 33 ms and redraws the
// splash screen while a window change is pending. The thread also ends when the renderer goes away or the surface
// module stops.
void splashProgressStart();
// Test surface: whether a splash-progress thread runs.
bool splashProgressThreadRunning();
