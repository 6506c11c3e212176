// What the list of GL and EGL functions (platform/gles/gles_functions.h) is written with: the type of
// eglGetProcAddress's result, the interface bits of each row and the number of rows.
#pragma once

#include <stdint.h>

typedef void (*qorGlesProc)(void);

#define QOR_GLES_API_ES1 0x1
#define QOR_GLES_API_ES2 0x2
#define QOR_GLES_API_ES3 0x4
#define QOR_GLES_API_EGL 0x8

#define QOR_GLES_SLOT_COUNT 367
