// The recording fake's EGL functions whose answers the runtime acts on, and the four hooks: creations answer new
// handles (none for the failing config), the rest succeed; every call is logged as the other functions' are. Three
// of them fail by raising on the failing displays.
#include <atomic>
#include <cstdint>
#include <new>

#include "platform/gles/gles_types.h"
#include "platform/rt/exceptions.h"
#include "tests/apps/gles/fake_gl.h"
#include "tests/apps/gles/fake_gl_record.h"

namespace {

std::atomic<uintptr_t> gNextHandle{0x20000};

void *newHandle() { return reinterpret_cast<void *>(gNextHandle.fetch_add(0x10)); }

// A call on a failing display ends here, after its line in the log.
void failOn(void *display) {
    if (display == FAKE_GL_PLATFORM_FAILING_DISPLAY)
        throw rt::PlatformException(E_FAIL, "the fake GL library fails");
    if (display == FAKE_GL_MEMORY_FAILING_DISPLAY)
        throw std::bad_alloc();
}

} // namespace

extern "C" {

void *eglGetDisplay(void *nativeDisplay) {
    fakeRecord("eglGetDisplay", nativeDisplay);
    return FAKE_GL_DISPLAY;
}

uint32_t eglInitialize(void *display, int32_t *major, int32_t *minor) {
    fakeRecord("eglInitialize", display, major, minor);
    failOn(display);
    if (major != nullptr)
        *major = 1;
    if (minor != nullptr)
        *minor = 4;
    return 1;
}

uint32_t eglTerminate(void *display) {
    fakeRecord("eglTerminate", display);
    return 1;
}

void *eglCreateContext(void *display, void *config, void *shareContext, const int32_t *attributes) {
    fakeRecord("eglCreateContext", display, config, shareContext, attributes);
    return config == FAKE_GL_FAILING_CONFIG ? nullptr : newHandle();
}

uint32_t eglDestroyContext(void *display, void *context) {
    fakeRecord("eglDestroyContext", display, context);
    return 1;
}

void *eglCreateWindowSurface(void *display, void *config, void *window, const int32_t *attributes) {
    fakeRecord("eglCreateWindowSurface", display, config, window, attributes);
    failOn(display);
    return config == FAKE_GL_FAILING_CONFIG ? nullptr : newHandle();
}

uint32_t eglDestroySurface(void *display, void *surface) {
    fakeRecord("eglDestroySurface", display, surface);
    return 1;
}

uint32_t eglMakeCurrent(void *display, void *draw, void *read, void *context) {
    fakeRecord("eglMakeCurrent", display, draw, read, context);
    return 1;
}

uint32_t eglSwapBuffers(void *display, void *surface) {
    fakeRecord("eglSwapBuffers", display, surface);
    failOn(display);
    return 1;
}

int32_t eglGetError(void) {
    fakeRecord("eglGetError");
    return 0x3000;
}

void eglSetWindowSize(void *window, int32_t windowWidth, int32_t windowHeight, int32_t surfaceWidth,
                      int32_t surfaceHeight, int32_t rotation) {
    fakeRecord("eglSetWindowSize", window, windowWidth, windowHeight, surfaceWidth, surfaceHeight, rotation);
}

void glSetDXFeatureLevel(const uint32_t *levels, int32_t count) {
    std::string line = "glSetDXFeatureLevel(" + std::to_string(count);
    for (int32_t i = 0; levels != nullptr && i < count; ++i)
        line += ", " + std::to_string(levels[i]);
    fakeAppend(line + ")");
}

int32_t eglGetDXFeatureLevel(void *display) {
    fakeRecord("eglGetDXFeatureLevel", display);
    return FAKE_GL_DX_FEATURE_LEVEL;
}

void eglSuspend(void *display) { fakeRecord("eglSuspend", display); }

} // extern "C"
