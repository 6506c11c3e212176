// The GL device: loading and probing the package's GL libraries, the lookup that fills the proc table, the optional
// hooks, the GL mode holder it hands the renderer bridge, entries 486 and 487 and the eight EGL entries with
// behaviour of their own. Library calls are made without the device's mutex held; the mutex guards only the state.
#include "win8/gl/gl_device.h"

#include <mutex>
#include <new>
#include <type_traits>

#include "core/api/api_errors.h"
#include "core/api/api_module_ops.h"
#include "core/api/api_module_state.h"
#include "core/api/api_table.h"
#include "core/api/api_thread_exit.h"
#include "core/api/api_thread_state.h"
#include "core/config/config_settings.h"
#include "core/ext/ext_libraries.h"
#include "core/shims/shim_front_end.h"
#include "core/text/str_format.h"
#include "core/text/str_util.h"
#include "platform/rt/exceptions.h"
#include "win8/gl/gl_proc_table.h"
#include "win8/surface/surface_device.h"
#include "win8/surface/surface_feature_levels.h"
#include "win8/surface/surface_renderer_bridge.h"

// The own-behaviour entries stand where the forwarding entries of the same functions would.
static_assert(std::is_same_v<decltype(&qorEGLCreateContext), decltype(&eglCreateContext)>);
static_assert(std::is_same_v<decltype(&qorEGLCreateWindowSurface), decltype(&eglCreateWindowSurface)>);
static_assert(std::is_same_v<decltype(&qorEGLDestroyContext), decltype(&eglDestroyContext)>);
static_assert(std::is_same_v<decltype(&qorEGLDestroySurface), decltype(&eglDestroySurface)>);
static_assert(std::is_same_v<decltype(&qorEGLInitialize), decltype(&eglInitialize)>);
static_assert(std::is_same_v<decltype(&qorEGLMakeCurrent), decltype(&eglMakeCurrent)>);
static_assert(std::is_same_v<decltype(&qorEGLSwapBuffers), decltype(&eglSwapBuffers)>);
static_assert(std::is_same_v<decltype(&qorEGLTerminate), decltype(&eglTerminate)>);
static_assert(sizeof(D3D_FEATURE_LEVEL) == sizeof(uint32_t));

namespace {

ModuleStateBlock<GLDeviceState> gBlock{kBlockGL, {}};
GLDeviceState &gS = gBlock.state; // guarded by gMutex
std::mutex gMutex;
// Set by a successful start, cleared by the stop.
std::atomic<bool> gUp{false};

// What a missing hook is: a function of the hook's own type that does nothing and answers 0.
void noSetWindowSize(void *, int32_t, int32_t, int32_t, int32_t, int32_t) {}
void noSetDXFeatureLevel(const uint32_t *, int32_t) {}
int32_t noGetDXFeatureLevel(void *) { return 0; }
void noSuspend(void *) {}

GLPlatformHooks gHooks{{noSetWindowSize}, {noSetDXFeatureLevel}, {noGetDXFeatureLevel}, {noSuspend}};

void resetHooks() {
    gHooks.setWindowSize.store(noSetWindowSize);
    gHooks.setDXFeatureLevel.store(noSetDXFeatureLevel);
    gHooks.getDXFeatureLevel.store(noGetDXFeatureLevel);
    gHooks.suspend.store(noSuspend);
}

// The extension library loader, unless a test has put its own loader here.
void *defaultLoad(const char *name) { return qorLibraryLoad(name); }
void *defaultSymbol(void *library, const char *name) { return qorLibraryGetProcAddress(library, name); }
int32_t defaultUnload(void *library) { return qorLibraryUnload(library); }
const GLLibraryOps kDefaultOps{defaultLoad, defaultSymbol, defaultUnload};
std::atomic<const GLLibraryOps *> gOps{&kDefaultOps};

// The handles the lookups ask, copied out of the state under the mutex.
struct Libraries {
    void *handles[kGLLibraryCount];
};
Libraries loadedLibraries() {
    std::lock_guard lock(gMutex);
    Libraries l{};
    for (int32_t i = 0; i < kGLLibraryCount; ++i)
        l.handles[i] = gS.libraries[i];
    return l;
}

void *findIn(const Libraries &l, const char *name) {
    const GLLibraryOps *ops = gOps.load();
    ErrorInternalSection internal;
    for (void *handle : l.handles)
        if (handle != nullptr)
            if (void *address = ops->symbol(handle, name))
                return address;
    return nullptr;
}

bool endsWithOES(const char *name, size_t length) {
    return length >= 3 && name[length - 3] == 'O' && name[length - 2] == 'E' && name[length - 1] == 'S';
}

// An entry's failure through the front end or the platform is its failure value with error 6; a thread exit goes on.
template <typename Result, typename Body> Result glesGuard(Result failure, Body &&body) {
    try {
        return body();
    } catch (const ThreadExitException &) {
        throw;
    } catch (const rt::PlatformException &) {
        errorRecord(kDeviceGL, kErrorFailed);
    } catch (const std::bad_alloc &) {
        errorRecord(kDeviceGL, kErrorFailed);
    }
    return failure;
}

// The renderer's native surface without a reference kept (the renderer keeps it alive); null without a renderer.
void *nativeWindow() {
    rt::ComPtr<IFrontEndRenderer> renderer = frontEndObject<IFrontEndRenderer>();
    if (!renderer)
        return nullptr;
    return rendererGetNativeSurface(renderer.get()).get();
}

// The holder of GL mode: the display of the initialisation. Destroyed while its thread handles a pause, it first
// lets the library end its rendering.
class GLModeHolderImpl final : public GLModeHolder {
public:
    ~GLModeHolderImpl() override {
        ThreadApiState *state = deviceThreadState();
        if (state != nullptr && state->inPauseHandling.load() != 0)
            gHooks.suspend.load()(display_.load());
    }
    void setDisplay(void *display) override { display_.store(display); }
    int32_t dxFeatureLevel() override { return gHooks.getDXFeatureLevel.load()(display_.load()); }

private:
    std::atomic<void *> display_{nullptr};
};

GLModeHolder *makeHolder() { return new (std::nothrow) GLModeHolderImpl; }

void windowSizeChanged(int32_t surfaceWidth, int32_t surfaceHeight, int32_t windowWidth, int32_t windowHeight,
                       int32_t rotation) {
    glesSetWindowSize(surfaceWidth, surfaceHeight, windowWidth, windowHeight, rotation);
}

// The libraries one version names: the SimulGles2Lib series for version 2, SimulGles1Lib for 1 and 3, each with
// the version's default when the member is missing. A version outside 1-3 has no keys, no defaults and no probe.
struct VersionFacts {
    const ConfigSeries<ConfigString, false> *libraries;
    const char *defaults[kGLLibraryCount];
    const char *probe;
};
constexpr VersionFacts kVersion1{&qor::setting::SimulGles1Lib, {nullptr, nullptr, nullptr}, "glVertexPointer"};
constexpr VersionFacts kVersion2{
    &qor::setting::SimulGles2Lib, {"libEGL.dll", "libGLESv2.dll", nullptr}, "glVertexAttribPointer"};
constexpr VersionFacts kVersion3{
    &qor::setting::SimulGles1Lib, {"libEGL.dll", "libGLESv2.dll", nullptr}, "glGetUniformBlockIndex"};

const VersionFacts *versionFacts(int32_t version) {
    switch (version) {
    case 1:
        return &kVersion1;
    case 2:
        return &kVersion2;
    case 3:
        return &kVersion3;
    default:
        return nullptr;
    }
}

// Loads the libraries of one version into the state and probes them; on failure nothing stays loaded.
bool loadVersion(int32_t version) {
    const VersionFacts *facts = versionFacts(version);
    if (facts == nullptr)
        return false;
    const GLLibraryOps *ops = gOps.load();
    Libraries l{};
    int32_t count = 0;
    for (int32_t j = 1; j <= kGLLibraryCount; ++j) {
        char name[kConfigStringSize];
        const char *use = facts->defaults[j - 1];
        if (configFindInSeries(*facts->libraries, j, name))
            use = name;
        if (use == nullptr || use[0] == '\0')
            continue;
        if (void *handle = ops->load(use))
            l.handles[count++] = handle;
    }
    {
        std::lock_guard lock(gMutex);
        for (int32_t i = 0; i < kGLLibraryCount; ++i)
            gS.libraries[i] = l.handles[i];
    }
    if (l.handles[0] != nullptr && glesLookup("eglQueryContext") != nullptr && glesLookup(facts->probe) != nullptr)
        return true;
    glesFreeLibraries();
    return false;
}

} // namespace

void glesLoadHooks() {
    const Libraries l = loadedLibraries();
    if (auto *f = reinterpret_cast<qorGlesSetWindowSizeFn>(findIn(l, QOR_GLES_HOOK_SET_WINDOW_SIZE)))
        gHooks.setWindowSize.store(f);
    if (auto *f = reinterpret_cast<qorGlesSetDXFeatureLevelFn>(findIn(l, QOR_GLES_HOOK_SET_DX_FEATURE_LEVEL)))
        gHooks.setDXFeatureLevel.store(f);
    if (auto *f = reinterpret_cast<qorGlesGetDXFeatureLevelFn>(findIn(l, QOR_GLES_HOOK_GET_DX_FEATURE_LEVEL)))
        gHooks.getDXFeatureLevel.store(f);
    if (auto *f = reinterpret_cast<qorGlesSuspendFn>(findIn(l, QOR_GLES_HOOK_SUSPEND)))
        gHooks.suspend.store(f);
}

namespace {

bool suspendsWithApp() {
    std::lock_guard lock(gMutex);
    return gS.suspendWithApp != 0;
}

} // namespace

GLDeviceState glesStateSnapshot() {
    std::lock_guard lock(gMutex);
    return gS;
}

GLPlatformHooks &glesHooks() { return gHooks; }

bool glesHookIsLoaded(const char *name) {
    if (strCompare(name, QOR_GLES_HOOK_SET_WINDOW_SIZE) == 0)
        return gHooks.setWindowSize.load() != noSetWindowSize;
    if (strCompare(name, QOR_GLES_HOOK_SET_DX_FEATURE_LEVEL) == 0)
        return gHooks.setDXFeatureLevel.load() != noSetDXFeatureLevel;
    if (strCompare(name, QOR_GLES_HOOK_GET_DX_FEATURE_LEVEL) == 0)
        return gHooks.getDXFeatureLevel.load() != noGetDXFeatureLevel;
    if (strCompare(name, QOR_GLES_HOOK_SUSPEND) == 0)
        return gHooks.suspend.load() != noSuspend;
    return false;
}

void glesSetLibraryOps(const GLLibraryOps *ops) { gOps.store(ops != nullptr ? ops : &kDefaultOps); }

void *glesLookup(const char *name) {
    if (name == nullptr)
        return nullptr;
    const Libraries l = loadedLibraries();
    if (l.handles[0] == nullptr && l.handles[1] == nullptr && l.handles[2] == nullptr)
        return nullptr;
    if (void *address = findIn(l, name))
        return address;
    const size_t length = strLength(name);
    if (length < 2 || name[0] != 'g' || name[1] != 'l' || endsWithOES(name, length))
        return nullptr;
    char oes[kGLNameChars + 1];
    strCopyBounded(oes, name, sizeof oes);
    strConcatBounded(oes, "OES", sizeof oes);
    return findIn(l, oes);
}

bool glesLoadLibraries() {
    int32_t version = configRead(qor::setting::SysGlesVersion);
    const int32_t fallBack = version == 2 ? 1 : 2;
    for (;;) {
        if (loadVersion(version)) {
            std::lock_guard lock(gMutex);
            gS.glesVersionWord = version == 1 ? kGLVersionWordES11 : kGLVersionWordES20;
            gS.eglVersionWord = version == 1 ? kGLVersionWordES11 : kEGLVersionWordProbed;
            break;
        }
        {
            std::lock_guard lock(gMutex);
            gS.glesVersionWord = gS.eglVersionWord = 0;
        }
        if (version == fallBack)
            return false;
        version = fallBack;
    }
    glesFillProcTable(glesLookup);
    return true;
}

void glesFreeLibraries() {
    Libraries l{};
    {
        std::lock_guard lock(gMutex);
        for (int32_t i = 0; i < kGLLibraryCount; ++i)
            l.handles[i] = std::exchange(gS.libraries[i], nullptr);
    }
    // Nothing may reach the freed code any more: neither the hooks (the GL holder can outlive the libraries) nor the
    // slots (the forwarding entries answer 0 until the next load fills them).
    resetHooks();
    glesClearProcTable();
    const GLLibraryOps *ops = gOps.load();
    for (void *handle : l.handles)
        if (handle != nullptr)
            ops->unload(handle);
}

bool glesLoad() {
    if (!glesLoadLibraries())
        return false;
    {
        std::lock_guard lock(gMutex);
        gS.eglVersionWord = kEGLVersionWord;
        gS.suspendCapable = 1;
    }
    glesLoadHooks();
    return true;
}

int32_t glesInit() {
    {
        std::lock_guard lock(gMutex);
        gBlock.claim();
    }
    if (!glesLoad()) {
        std::lock_guard lock(gMutex);
        gBlock.release();
        return 1;
    }
    if (configRead(qor::setting::SysGlesSuspendWithApp)) {
        std::lock_guard lock(gMutex);
        gS.suspendCapable = 1;
        gS.suspendWithApp = 1;
    }
    gUp.store(true);
    apiTableSetGlReadyCheck(glesIsReady);
    rendererSetGLModeHolderFactory(makeHolder);
    rendererSetGLWindowSize(windowSizeChanged);
    return 0;
}

void glesTerminate() {
    rendererSetGLWindowSize(nullptr);
    rendererSetGLModeHolderFactory(nullptr);
    apiTableSetGlReadyCheck(nullptr);
    gUp.store(false);
    void *display = nullptr, *context = nullptr;
    void *surfaces[kGLWindowSurfaceRing] = {};
    {
        std::lock_guard lock(gMutex);
        display = std::exchange(gS.display, nullptr);
        context = std::exchange(gS.lastContext, nullptr);
        for (int32_t i = 0; i < kGLWindowSurfaceRing; ++i)
            surfaces[i] = std::exchange(gS.windowSurfaces[i], nullptr);
    }
    if (display != nullptr) {
        for (void *surface : surfaces)
            if (surface != nullptr)
                eglDestroySurface(display, surface);
        if (context != nullptr)
            eglDestroyContext(display, context);
        eglTerminate(display);
    }
    glesFreeLibraries();
    std::lock_guard lock(gMutex);
    gBlock.release();
}

bool glesIsReady() {
    if (!gUp.load())
        return false;
    std::lock_guard lock(gMutex);
    return gS.glesVersionWord != 0 && gS.eglVersionWord != 0;
}

uint32_t glesInitialize(void *display, int32_t *major, int32_t *minor) {
    if (!rendererSetMode(kRendererModeGL))
        return kEGLFalse;
    rendererSetGLModeDisplay(display);
    D3D_FEATURE_LEVEL levels[kD3DFeatureLevelListMax];
    const int count = d3dReadFeatureLevels(levels);
    gHooks.setDXFeatureLevel.load()(reinterpret_cast<const uint32_t *>(levels), count);
    return eglInitialize(display, major, minor) != kEGLFalse ? kEGLTrue : kEGLFalse;
}

void glesSetWindowSize(int32_t surfaceWidth, int32_t surfaceHeight, int32_t windowWidth, int32_t windowHeight,
                       int32_t rotation) {
    qorGlesSetWindowSizeFn hook = gHooks.setWindowSize.load();
    if (hook == noSetWindowSize)
        return;
    void *window = glesGuard<void *>(nullptr, nativeWindow);
    hook(window, windowWidth, windowHeight, surfaceWidth, surfaceHeight, rotation);
}

void glesLeaveGLMode() {
    if (glModeHolderExists())
        rendererSetMode(kRendererModeDirect3D);
}

// The application's names are the list's numbers.
#define QOR_GL_INT(id, Name, source) static_assert(QOR_GL_INT_##Name == (id));
#include "win8/gl/gl_property_list.h"

extern "C" {

int32_t qorGLGetInt(int32_t property) {
    const bool up = gUp.load();
    GLDeviceState s = glesStateSnapshot();
    const auto invalid = [] {
        errorRecord(kDeviceGL, kErrorBadParameter);
        return -1;
    };
    switch (property) {
#define QOR_GL_INT(id, Name, source)                                                                                   \
    case id:                                                                                                           \
        return source;
#define QOR_GL_INT_UNNAMED(id, source)                                                                                 \
    case id:                                                                                                           \
        return source;
#include "win8/gl/gl_property_list.h"
    default:
        return invalid();
    }
}

void *qorGLGetNativeWindow() { return glesGuard<void *>(nullptr, nativeWindow); }

void *qorEGLCreateContext(void *display, void *config, void *shareContext, const int32_t *attributes) {
    void *context = eglCreateContext(display, config, shareContext, attributes);
    // A failed creation leaves the last good context usable.
    if (context != nullptr) {
        std::lock_guard lock(gMutex);
        gS.lastContext = context;
    }
    return context;
}

void *qorEGLCreateWindowSurface(void *display, void *config, void *window, const int32_t *attributes) {
    return glesGuard<void *>(nullptr, [&]() -> void * {
        int32_t sizes[5];
        {
            CriticalSectionGuard guard(qor::surfaceLock());
            const qor::SurfaceState &s = qor::surfaceState();
            sizes[0] = s.deviceBuffer.width;
            sizes[1] = s.deviceBuffer.height;
            sizes[2] = s.windowWidth;
            sizes[3] = s.windowHeight;
            sizes[4] = s.rotation;
        }
        glesSetWindowSize(sizes[0], sizes[1], sizes[2], sizes[3], sizes[4]);
        void *surface = eglCreateWindowSurface(display, config, window, attributes);
        // Only a created surface takes a slot: a failure never pushes a live surface out of the stop's clean-up.
        if (surface != nullptr) {
            std::lock_guard lock(gMutex);
            gS.windowSurfaces[gS.ringIndex] = surface;
            gS.ringIndex = (gS.ringIndex + 1) % kGLWindowSurfaceRing;
        }
        return surface;
    });
}

uint32_t qorEGLDestroyContext(void *display, void *context) {
    {
        std::lock_guard lock(gMutex);
        if (context != nullptr && gS.lastContext == context)
            gS.lastContext = nullptr;
    }
    return eglDestroyContext(display, context);
}

uint32_t qorEGLDestroySurface(void *display, void *surface) {
    const uint32_t result = eglDestroySurface(display, surface);
    if (surface != nullptr) {
        std::lock_guard lock(gMutex);
        for (int32_t slot = 0; slot < kGLWindowSurfaceRing; ++slot) {
            if (gS.windowSurfaces[slot] != surface)
                continue;
            gS.windowSurfaces[slot] = nullptr;
            if (slot == (gS.ringIndex + kGLWindowSurfaceRing - 1) % kGLWindowSurfaceRing)
                gS.ringIndex = slot;
            break;
        }
    }
    return result;
}

uint32_t qorEGLInitialize(void *display, int32_t *major, int32_t *minor) {
    {
        std::lock_guard lock(gMutex);
        gS.display = display;
    }
    int32_t scratchMajor = 0, scratchMinor = 0;
    return glesGuard<uint32_t>(kEGLFalse, [&] {
        return glesInitialize(display, major != nullptr ? major : &scratchMajor,
                              minor != nullptr ? minor : &scratchMinor);
    });
}

uint32_t qorEGLMakeCurrent(void *display, void *draw, void *read, void *context) {
    if (context != nullptr) {
        std::lock_guard lock(gMutex);
        if (context != gS.lastContext)
            return kEGLFalse; // the library's error stays as it was
    }
    return eglMakeCurrent(display, draw, read, context);
}

uint32_t qorEGLSwapBuffers(void *display, void *surface) {
    return glesGuard<uint32_t>(kEGLFalse, [&] {
        // A pending size change is applied instead of the swap; the application hears of it and draws again.
        if (qor::surfaceApplyPendingChange())
            return kEGLTrue;
        return eglSwapBuffers(display, surface);
    });
}

uint32_t qorEGLTerminate(void *display) {
    {
        std::lock_guard lock(gMutex);
        gS.display = nullptr;
    }
    glesGuard<int>(0, [] {
        glesLeaveGLMode();
        return 0;
    });
    return eglTerminate(display);
}

} // extern "C"

// The GL module's row: the start loads the libraries, the stop cleans up after the application and frees them; the
// pause raises GL callbacks 0 and 1 when the application asked for them (SysGlesSuspendWithApp).
extern const DeviceModuleOps kGLModule{.start = glesInit, .stop = glesTerminate, .suspendsWithApp = suspendsWithApp};
