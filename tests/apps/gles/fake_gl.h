// The recording fake GL library's own exports and fixed answers, shared by its two sources and the tests.
#pragma once

#include <stdint.h>

// A config or share context of this value makes the fake's creations fail.
#define FAKE_GL_FAILING_CONFIG ((void *)0xBAD0)
#define FAKE_GL_DISPLAY ((void *)0xD150)
// Given these displays, eglInitialize, eglCreateWindowSurface and eglSwapBuffers log their call and then raise a
// platform exception, or run out of memory (std::bad_alloc).
#define FAKE_GL_PLATFORM_FAILING_DISPLAY ((void *)0xD160)
#define FAKE_GL_MEMORY_FAILING_DISPLAY ((void *)0xD170)
#define FAKE_GL_DX_FEATURE_LEVEL 93

#ifdef __cplusplus
extern "C" {
#endif
// The calls so far, one line each ("name(argument, ...)"; integers in decimal, floats in C's hexadecimal form,
// pointers as %p); copies at most size - 1 bytes and a NUL, returns the log's full length.
typedef int32_t (*fakeGlLogFn)(char *out, int32_t size);
typedef void (*fakeGlLogClearFn)(void);
#ifdef __cplusplus
}
#endif
