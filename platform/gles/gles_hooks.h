// The four optional functions a GL library of the package may export beside EGL and GLES, which the runtime looks
// up by name after loading it: the native window's and the device buffer's sizes, the Direct3D feature levels the
// configuration asks for (D3D_FEATURE_LEVEL values), the level the library works at (the configuration's code, 93
// for 9_3; 0 when it has none), and the end of rendering before the application is suspended.
#pragma once

#include <stdint.h>

typedef void (*qorGlesSetWindowSizeFn)(void *window, int32_t windowWidth, int32_t windowHeight, int32_t surfaceWidth,
                                       int32_t surfaceHeight, int32_t rotation);
typedef void (*qorGlesSetDXFeatureLevelFn)(const uint32_t *levels, int32_t count);
typedef int32_t (*qorGlesGetDXFeatureLevelFn)(void *display);
typedef void (*qorGlesSuspendFn)(void *display);

#define QOR_GLES_HOOK_SET_WINDOW_SIZE "eglSetWindowSize"
#define QOR_GLES_HOOK_SET_DX_FEATURE_LEVEL "glSetDXFeatureLevel"
#define QOR_GLES_HOOK_GET_DX_FEATURE_LEVEL "eglGetDXFeatureLevel"
#define QOR_GLES_HOOK_SUSPEND "eglSuspend"
