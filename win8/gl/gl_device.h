// The GL device (device 20): OpenGL ES 1.1, 2.0 or 3.0 and EGL 1.4 from the GL libraries of the package. Its start
// loads an EGL and a GLES library, probes them and fills the proc table; eight EGL entries do more than forward (the
// renderer's GL mode, the window surfaces and the last context the stop cleans up, pending surface changes before a
// swap); entries 484-489 give errors, properties, the native window and callbacks.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/gles/gles_hooks.h"
#include "qor/gl_properties.h"

constexpr int32_t kGLWindowSurfaceRing = 4;
constexpr int32_t kGLLibraryCount = 3;
constexpr int32_t kGLVersionWordES11 = 0x101;
constexpr int32_t kGLVersionWordES20 = 0x200;
constexpr int32_t kEGLVersionWordProbed = 0x103;
constexpr int32_t kEGLVersionWord = 0x104;
constexpr uint32_t kEGLFalse = 0;
constexpr uint32_t kEGLTrue = 1;
// Library names and the lookups' names are at most this many characters.
constexpr int32_t kGLNameChars = 255;

// Module state block 10, zeroed at start. Guarded by the GL device's own mutex: the entries run on any application
// thread, with or without the API lock.
struct GLDeviceState {
    int32_t glesVersionWord; // 0x101 for GLES 1.1, 0x200 for 2.0 and 3.0; 0 without libraries
    int32_t eglVersionWord;  // 0x104 once the libraries are loaded
    void *windowSurfaces[kGLWindowSurfaceRing];
    int32_t ringIndex; // the slot for the next window surface
    void *display;     // the display given to the initialisation
    void *lastContext; // the context last created through the create entry
    uint8_t suspendCapable;
    uint8_t suspendWithApp; // the pause raises GL callbacks 0 and 1
    void *libraries[kGLLibraryCount];
};

// A copy of the state, for tests.
GLDeviceState glesStateSnapshot();

// The four optional functions of the libraries; a missing one is a function of its type that does nothing and
// answers 0. Reset to those when the libraries are freed: the GL mode holder can outlive them.
struct GLPlatformHooks {
    std::atomic<qorGlesSetWindowSizeFn> setWindowSize;
    std::atomic<qorGlesSetDXFeatureLevelFn> setDXFeatureLevel;
    std::atomic<qorGlesGetDXFeatureLevelFn> getDXFeatureLevel;
    std::atomic<qorGlesSuspendFn> suspend;
};
GLPlatformHooks &glesHooks();
// Whether the hook is the library's (true) or the stand-in for a missing one.
bool glesHookIsLoaded(const char *name);

// Module operations.
int32_t glesInit();
void glesTerminate();
// The GL module is up and both version words are non-zero: the platform table keeps the GL entries.
bool glesIsReady();

// Loading. glesLoad: the libraries, then the EGL version word 0x104, suspendCapable and the hooks; false when no
// version's libraries pass. glesLoadLibraries tries the requested version (SysGlesVersion) and one fall-back and fills
// the proc table; glesLoadHooks looks the four hooks up; glesLookup asks the loaded libraries for a name, then (for a
// "gl" name without "OES" at its end) for the name with "OES" appended; null when none has it.
bool glesLoad();
bool glesLoadLibraries();
void glesLoadHooks();
void glesFreeLibraries();
void *glesLookup(const char *name);

// The EGL layer's operations.
uint32_t glesInitialize(void *display, int32_t *major, int32_t *minor);
void glesSetWindowSize(int32_t surfaceWidth, int32_t surfaceHeight, int32_t windowWidth, int32_t windowHeight,
                       int32_t rotation);
void glesLeaveGLMode();

// How libraries are loaded (default: the extension library loader's qorLibraryLoad, qorLibraryGetProcAddress and
// qorLibraryUnload); tests and the fuzz target put their own here. Null restores the default.
struct GLLibraryOps {
    void *(*load)(const char *name);
    void *(*symbol)(void *library, const char *name);
    int32_t (*unload)(void *library);
};
void glesSetLibraryOps(const GLLibraryOps *ops);

extern "C" {
int32_t qorGLGetInt(int32_t property); // 486
void *qorGLGetNativeWindow();          // 487
// The EGL entries with behaviour of their own (4, 8, 9, 10, 19, 20, 28, 30).
void *qorEGLCreateContext(void *display, void *config, void *shareContext, const int32_t *attributes);
void *qorEGLCreateWindowSurface(void *display, void *config, void *window, const int32_t *attributes);
uint32_t qorEGLDestroyContext(void *display, void *context);
uint32_t qorEGLDestroySurface(void *display, void *surface);
uint32_t qorEGLInitialize(void *display, int32_t *major, int32_t *minor);
uint32_t qorEGLMakeCurrent(void *display, void *draw, void *read, void *context);
uint32_t qorEGLSwapBuffers(void *display, void *surface);
uint32_t qorEGLTerminate(void *display);
}
