// The package's EGL library over Mesa's EGL, headless. The default display is Mesa's surfaceless display; pbuffer
// configurations also count as window configurations; a window surface on the front end's panel is a pbuffer of the
// size last given for that window, and each swap reads it back, upright and turned by the window's rotation, into the
// panel's frame log. It also exports the four optional hooks (window sizes, Direct3D feature levels, the level it
// works at, the end of rendering before a suspend) and a call log for tests, which the runtime never looks up.
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/d3d11/host.h"
#include "platform/gles/gles_hooks.h"
#include "platform/gles/gles_shim.h"

// Every function of the list: the EGL ones this library does itself are defined below, the others forward to Mesa.
extern "C" {
#define QOR_GLES_FUNCTION(slot, apis, returnType, name, parameters, arguments)                                         \
    QOR_GLES_SHIM_EXPORT returnType name parameters;
#include "platform/gles/gles_functions.h"
}

namespace {

// EGL's and GLES's values that the library itself uses.
constexpr int32_t kEglSuccess = 0x3000;
constexpr int32_t kEglBadNativeWindow = 0x300B;
constexpr int32_t kEglBadSurface = 0x300D;
constexpr int32_t kEglBadAlloc = 0x3003;
constexpr int32_t kEglNone = 0x3038;
constexpr int32_t kEglSurfaceType = 0x3033;
constexpr int32_t kEglDontCare = -1;
constexpr int32_t kEglPbufferBit = 0x0001;
constexpr int32_t kEglWindowBit = 0x0004;
constexpr int32_t kEglWidth = 0x3057;
constexpr int32_t kEglHeight = 0x3056;
constexpr int32_t kEglRenderBuffer = 0x3086;
constexpr int32_t kEglDraw = 0x3059;
constexpr int32_t kEglRead = 0x305A;
constexpr uint32_t kEglPlatformSurfacelessMesa = 0x31DD;
constexpr uint32_t kGlRgba = 0x1908;
constexpr uint32_t kGlUnsignedByte = 0x1401;
constexpr uint32_t kGlPackAlignment = 0x0D05;
constexpr uint32_t kGlPackRowLength = 0x0D02;
constexpr uint32_t kGlPackSkipRows = 0x0D03;
constexpr uint32_t kGlPackSkipPixels = 0x0D04;
constexpr uint32_t kGlFramebuffer = 0x8D40;
constexpr uint32_t kGlFramebufferBinding = 0x8CA6;
constexpr uint32_t kGlPixelPackBuffer = 0x88EB;
constexpr uint32_t kGlPixelPackBufferBinding = 0x88ED;
constexpr uint32_t kGlVersion = 0x1F02;

// The Direct3D feature levels and the configuration's codes for them.
constexpr struct {
    uint32_t level;
    int32_t code;
} kLevelCodes[] = {{0x9100, 91},  {0x9200, 92},  {0x9300, 93}, {0xA000, 100},
                   {0xA100, 101}, {0xB000, 110}, {0xB100, 111}};

using PlatformDisplayFn = void *(*)(uint32_t platform, void *nativeDisplay, const intptr_t *attributes);

// What the swap's read-back needs of GLES, whichever version the current context is.
struct ReadBack {
    void (*readPixels)(int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t, void *);
    void (*getIntegerv)(uint32_t, int32_t *);
    void (*pixelStorei)(uint32_t, int32_t);
    void (*bindFramebuffer)(uint32_t, uint32_t);
    void (*bindBuffer)(uint32_t, uint32_t);
    void (*finish)();
    const uint8_t *(*getString)(uint32_t);
};

struct Extras {
    PlatformDisplayFn platformDisplay = nullptr;
    ReadBack gl{};
};

// The sizes the hook gave for a native window.
struct WindowSizes {
    int32_t windowWidth = 0, windowHeight = 0, surfaceWidth = 0, surfaceHeight = 0, rotation = 0;
};

// A window surface as the application holds it: the pbuffer behind it can be replaced when the window's size changes.
struct WindowSurface {
    void *display;
    void *config;
    void *window;
    void *pbuffer;
    int32_t width, height;
    std::vector<int32_t> attributes; // the pbuffer's attributes beside its size
};

std::mutex gMutex;
std::map<void *, WindowSizes> gWindows;    // guarded by gMutex
std::set<WindowSurface *> gSurfaces;       // guarded by gMutex
std::vector<uint32_t> gLevels;             // guarded by gMutex
std::vector<std::string> gLog;             // guarded by gMutex
thread_local int32_t tError = kEglSuccess; // this library's own error of the thread's last EGL call

const GlesShimMesa &mesa() { return glesShimMesa(); }

const Extras &extras() {
    static const Extras e = [] {
        Extras x;
        const GlesShimMesa &m = mesa();
        if (m.library == nullptr)
            return x;
        x.platformDisplay = reinterpret_cast<PlatformDisplayFn>(::dlsym(m.library, "eglGetPlatformDisplay"));
        if (m.eglGetProcAddress != nullptr) {
            auto proc = [&](const char *name) { return reinterpret_cast<void *>(m.eglGetProcAddress(name)); };
            x.gl.readPixels = reinterpret_cast<decltype(x.gl.readPixels)>(proc("glReadPixels"));
            x.gl.getIntegerv = reinterpret_cast<decltype(x.gl.getIntegerv)>(proc("glGetIntegerv"));
            x.gl.pixelStorei = reinterpret_cast<decltype(x.gl.pixelStorei)>(proc("glPixelStorei"));
            x.gl.bindFramebuffer = reinterpret_cast<decltype(x.gl.bindFramebuffer)>(proc("glBindFramebuffer"));
            x.gl.bindBuffer = reinterpret_cast<decltype(x.gl.bindBuffer)>(proc("glBindBuffer"));
            x.gl.finish = reinterpret_cast<decltype(x.gl.finish)>(proc("glFinish"));
            x.gl.getString = reinterpret_cast<decltype(x.gl.getString)>(proc("glGetString"));
        }
        return x;
    }();
    return e;
}

// Mesa's driver, which its EGL loads at the first initialisation, stays loaded too: unloaded when the last display is
// terminated, what it leaves allocated would belong to no module. Pinned once it is there.
void pinDriver() {
    static std::once_flag pinned;
    std::call_once(pinned, [] {
        std::vector<std::string> drivers;
        dl_iterate_phdr(
            [](dl_phdr_info *info, size_t, void *out) {
                const char *name = info->dlpi_name;
                if (name != nullptr && std::strstr(name, "_dri.so") != nullptr)
                    static_cast<std::vector<std::string> *>(out)->push_back(name);
                return 0;
            },
            &drivers);
        for (const std::string &driver : drivers)
            ::dlopen(driver.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    });
}

void note(std::string line) {
    std::lock_guard lock(gMutex);
    gLog.push_back(std::move(line));
}

std::string pointerText(const void *p) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

void fail(int32_t error) { tError = error; }

// The application's handle of a window surface, or null when the handle is not one.
WindowSurface *windowSurface(void *handle) {
    std::lock_guard lock(gMutex);
    auto *s = static_cast<WindowSurface *>(handle);
    return gSurfaces.count(s) != 0 ? s : nullptr;
}

// What Mesa knows a surface handle as.
void *mesaSurface(void *handle) {
    std::lock_guard lock(gMutex);
    auto *s = static_cast<WindowSurface *>(handle);
    return gSurfaces.count(s) != 0 ? s->pbuffer : handle;
}

// What the application knows a Mesa surface as.
void *applicationSurface(void *pbuffer) {
    if (pbuffer == nullptr)
        return nullptr;
    std::lock_guard lock(gMutex);
    for (WindowSurface *s : gSurfaces)
        if (s->pbuffer == pbuffer)
            return s;
    return pbuffer;
}

std::vector<int32_t> pbufferAttributes(const WindowSurface &s) {
    std::vector<int32_t> list{kEglWidth, s.width, kEglHeight, s.height};
    list.insert(list.end(), s.attributes.begin(), s.attributes.end());
    list.push_back(kEglNone);
    return list;
}

// The major version of the current context's GLES, from its version text ("OpenGL ES-CM 1.1", "OpenGL ES 3.2").
int currentGlesMajor(const ReadBack &gl) {
    const char *text = gl.getString ? reinterpret_cast<const char *>(gl.getString(kGlVersion)) : nullptr;
    if (text == nullptr)
        return 0;
    for (const char *p = text; *p != '\0'; ++p)
        if (*p >= '1' && *p <= '9')
            return *p - '0';
    return 0;
}

// Gives a window surface a pbuffer of its window's present size. Runs on the thread where it is current (or where
// nothing of it is current), so the replacement can be bound at once; false (the old pbuffer kept) on failure.
bool resizeToWindow(WindowSurface &s, int32_t width, int32_t height) {
    const GlesShimMesa &m = mesa();
    if (width <= 0 || height <= 0 || (width == s.width && height == s.height))
        return true;
    WindowSurface sized = s;
    sized.width = width;
    sized.height = height;
    const std::vector<int32_t> attributes = pbufferAttributes(sized);
    void *fresh = m.eglCreatePbufferSurface(s.display, s.config, attributes.data());
    if (fresh == nullptr)
        return false;
    void *draw = m.eglGetCurrentSurface(kEglDraw), *read = m.eglGetCurrentSurface(kEglRead);
    void *context = m.eglGetCurrentContext();
    if (context != nullptr && (draw == s.pbuffer || read == s.pbuffer))
        m.eglMakeCurrent(m.eglGetCurrentDisplay(), draw == s.pbuffer ? fresh : draw, read == s.pbuffer ? fresh : read,
                         context);
    m.eglDestroySurface(s.display, s.pbuffer);
    std::lock_guard lock(gMutex);
    s.pbuffer = fresh;
    s.width = width;
    s.height = height;
    return true;
}

// The frame of a swap: the pbuffer's pixels (current on this thread) read back as rows top first in B8G8R8A8, with
// the context's pack and framebuffer state left as the application set it.
std::vector<uint8_t> readPixels(int32_t width, int32_t height) {
    const ReadBack &gl = extras().gl;
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    if (!gl.readPixels || !gl.getIntegerv || !gl.pixelStorei)
        return {};
    const int major = currentGlesMajor(gl);
    int32_t alignment = 4, framebuffer = 0, packBuffer = 0, rowLength = 0, skipRows = 0, skipPixels = 0;
    gl.getIntegerv(kGlPackAlignment, &alignment);
    if (major >= 2 && gl.bindFramebuffer) {
        gl.getIntegerv(kGlFramebufferBinding, &framebuffer);
        if (framebuffer != 0)
            gl.bindFramebuffer(kGlFramebuffer, 0);
    }
    if (major >= 3 && gl.bindBuffer) {
        gl.getIntegerv(kGlPixelPackBufferBinding, &packBuffer);
        gl.getIntegerv(kGlPackRowLength, &rowLength);
        gl.getIntegerv(kGlPackSkipRows, &skipRows);
        gl.getIntegerv(kGlPackSkipPixels, &skipPixels);
        if (packBuffer != 0)
            gl.bindBuffer(kGlPixelPackBuffer, 0);
        gl.pixelStorei(kGlPackRowLength, 0);
        gl.pixelStorei(kGlPackSkipRows, 0);
        gl.pixelStorei(kGlPackSkipPixels, 0);
    }
    gl.pixelStorei(kGlPackAlignment, 1);
    gl.readPixels(0, 0, width, height, kGlRgba, kGlUnsignedByte, rgba.data());
    gl.pixelStorei(kGlPackAlignment, alignment);
    if (major >= 3 && gl.bindBuffer) {
        gl.pixelStorei(kGlPackRowLength, rowLength);
        gl.pixelStorei(kGlPackSkipRows, skipRows);
        gl.pixelStorei(kGlPackSkipPixels, skipPixels);
        if (packBuffer != 0)
            gl.bindBuffer(kGlPixelPackBuffer, static_cast<uint32_t>(packBuffer));
    }
    if (framebuffer != 0)
        gl.bindFramebuffer(kGlFramebuffer, static_cast<uint32_t>(framebuffer));
    // GL's first row is the bottom one.
    std::vector<uint8_t> bgra(rgba.size());
    const size_t row = static_cast<size_t>(width) * 4;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t *from = rgba.data() + static_cast<size_t>(height - 1 - y) * row;
        uint8_t *to = bgra.data() + static_cast<size_t>(y) * row;
        for (int32_t x = 0; x < width; ++x) {
            to[x * 4 + 0] = from[x * 4 + 2];
            to[x * 4 + 1] = from[x * 4 + 1];
            to[x * 4 + 2] = from[x * 4 + 0];
            to[x * 4 + 3] = from[x * 4 + 3];
        }
    }
    return bgra;
}

} // namespace

void glesShimClearError() { tError = kEglSuccess; }

extern "C" {

QOR_GLES_SHIM_EXPORT int32_t eglGetError(void) {
    const int32_t own = tError;
    tError = kEglSuccess;
    if (own != kEglSuccess)
        return own;
    const GlesShimMesa &m = mesa();
    return m.eglGetError ? m.eglGetError() : kEglBadAlloc;
}

QOR_GLES_SHIM_EXPORT void *eglGetDisplay(void *nativeDisplay) {
    glesShimClearError();
    const PlatformDisplayFn platformDisplay = extras().platformDisplay;
    // There is no other display than the default one here; it is Mesa's surfaceless display, so no environment is
    // needed to choose Mesa's platform.
    if (nativeDisplay != nullptr || platformDisplay == nullptr)
        return nullptr;
    return platformDisplay(kEglPlatformSurfacelessMesa, nullptr, nullptr);
}

QOR_GLES_SHIM_EXPORT uint32_t eglInitialize(void *display, int32_t *major, int32_t *minor) {
    glesShimClearError();
    note("eglInitialize(" + pointerText(display) + ")");
    const GlesShimMesa &m = mesa();
    if (!m.eglInitialize) {
        fail(kEglBadAlloc);
        return 0;
    }
    const uint32_t ok = m.eglInitialize(display, major, minor);
    if (ok != 0)
        pinDriver();
    return ok;
}

QOR_GLES_SHIM_EXPORT uint32_t eglChooseConfig(void *display, const int32_t *attributes, void **configs, int32_t size,
                                              int32_t *count) {
    glesShimClearError();
    const GlesShimMesa &m = mesa();
    if (!m.eglChooseConfig) {
        fail(kEglBadAlloc);
        return 0;
    }
    // A window surface is a pbuffer here: asking for windows (also by default) asks for pbuffers.
    std::vector<int32_t> list;
    bool typed = false;
    for (const int32_t *a = attributes; a != nullptr && a[0] != kEglNone; a += 2) {
        int32_t value = a[1];
        if (a[0] == kEglSurfaceType) {
            typed = true;
            if (value != kEglDontCare && (value & kEglWindowBit) != 0)
                value = (value & ~kEglWindowBit) | kEglPbufferBit;
        }
        list.push_back(a[0]);
        list.push_back(value);
    }
    if (!typed) {
        list.push_back(kEglSurfaceType);
        list.push_back(kEglPbufferBit);
    }
    list.push_back(kEglNone);
    return m.eglChooseConfig(display, list.data(), configs, size, count);
}

QOR_GLES_SHIM_EXPORT uint32_t eglGetConfigAttrib(void *display, void *config, int32_t attribute, int32_t *value) {
    glesShimClearError();
    const GlesShimMesa &m = mesa();
    if (!m.eglGetConfigAttrib) {
        fail(kEglBadAlloc);
        return 0;
    }
    const uint32_t ok = m.eglGetConfigAttrib(display, config, attribute, value);
    if (ok != 0 && attribute == kEglSurfaceType && value != nullptr && (*value & kEglPbufferBit) != 0)
        *value |= kEglWindowBit;
    return ok;
}

QOR_GLES_SHIM_EXPORT void *eglCreateWindowSurface(void *display, void *config, void *window,
                                                  const int32_t *attributes) {
    glesShimClearError();
    const GlesShimMesa &m = mesa();
    WindowSizes sizes;
    {
        std::lock_guard lock(gMutex);
        auto it = gWindows.find(window);
        if (window == nullptr || it == gWindows.end() || it->second.surfaceWidth <= 0 ||
            it->second.surfaceHeight <= 0 || !d3d11host::isPanel(static_cast<IInspectable *>(window))) {
            fail(kEglBadNativeWindow);
            return nullptr;
        }
        sizes = it->second;
    }
    if (!m.eglCreatePbufferSurface) {
        fail(kEglBadAlloc);
        return nullptr;
    }
    auto *s = new WindowSurface{display, config, window, nullptr, sizes.surfaceWidth, sizes.surfaceHeight, {}};
    // A window's attributes that a pbuffer has too go along; the render buffer is always the back buffer.
    for (const int32_t *a = attributes; a != nullptr && a[0] != kEglNone; a += 2)
        if (a[0] != kEglRenderBuffer) {
            s->attributes.push_back(a[0]);
            s->attributes.push_back(a[1]);
        }
    const std::vector<int32_t> list = pbufferAttributes(*s);
    s->pbuffer = m.eglCreatePbufferSurface(display, config, list.data());
    if (s->pbuffer == nullptr) {
        delete s;
        return nullptr;
    }
    {
        std::lock_guard lock(gMutex);
        gSurfaces.insert(s);
    }
    note("eglCreateWindowSurface(" + pointerText(window) + ") = " + pointerText(s));
    return s;
}

QOR_GLES_SHIM_EXPORT uint32_t eglDestroySurface(void *display, void *surface) {
    glesShimClearError();
    note("eglDestroySurface(" + pointerText(surface) + ")");
    const GlesShimMesa &m = mesa();
    // Found, read and taken out in one step, so two threads destroying the same surface free it once.
    void *target = surface;
    {
        std::lock_guard lock(gMutex);
        auto *s = static_cast<WindowSurface *>(surface);
        if (gSurfaces.erase(s) != 0) {
            target = s->pbuffer;
            delete s;
        }
    }
    if (!m.eglDestroySurface) {
        fail(kEglBadAlloc);
        return 0;
    }
    return m.eglDestroySurface(display, target);
}

QOR_GLES_SHIM_EXPORT uint32_t eglQuerySurface(void *display, void *surface, int32_t attribute, int32_t *value) {
    glesShimClearError();
    const GlesShimMesa &m = mesa();
    return m.eglQuerySurface ? m.eglQuerySurface(display, mesaSurface(surface), attribute, value) : 0;
}

QOR_GLES_SHIM_EXPORT uint32_t eglSurfaceAttrib(void *display, void *surface, int32_t attribute, int32_t value) {
    glesShimClearError();
    const GlesShimMesa &m = mesa();
    return m.eglSurfaceAttrib ? m.eglSurfaceAttrib(display, mesaSurface(surface), attribute, value) : 0;
}

QOR_GLES_SHIM_EXPORT uint32_t eglBindTexImage(void *display, void *surface, int32_t buffer) {
    glesShimClearError();
    const GlesShimMesa &m = mesa();
    return m.eglBindTexImage ? m.eglBindTexImage(display, mesaSurface(surface), buffer) : 0;
}

QOR_GLES_SHIM_EXPORT uint32_t eglReleaseTexImage(void *display, void *surface, int32_t buffer) {
    glesShimClearError();
    const GlesShimMesa &m = mesa();
    return m.eglReleaseTexImage ? m.eglReleaseTexImage(display, mesaSurface(surface), buffer) : 0;
}

QOR_GLES_SHIM_EXPORT uint32_t eglCopyBuffers(void *display, void *surface, void *target) {
    glesShimClearError();
    const GlesShimMesa &m = mesa();
    return m.eglCopyBuffers ? m.eglCopyBuffers(display, mesaSurface(surface), target) : 0;
}

QOR_GLES_SHIM_EXPORT void *eglCreateContext(void *display, void *config, void *shareContext,
                                            const int32_t *attributes) {
    glesShimClearError();
    const GlesShimMesa &m = mesa();
    void *context = m.eglCreateContext ? m.eglCreateContext(display, config, shareContext, attributes) : nullptr;
    note("eglCreateContext = " + pointerText(context));
    return context;
}

QOR_GLES_SHIM_EXPORT uint32_t eglDestroyContext(void *display, void *context) {
    glesShimClearError();
    note("eglDestroyContext(" + pointerText(context) + ")");
    const GlesShimMesa &m = mesa();
    return m.eglDestroyContext ? m.eglDestroyContext(display, context) : 0;
}

QOR_GLES_SHIM_EXPORT uint32_t eglMakeCurrent(void *display, void *draw, void *read, void *context) {
    glesShimClearError();
    note("eglMakeCurrent(" + pointerText(context) + ")");
    const GlesShimMesa &m = mesa();
    if (!m.eglMakeCurrent) {
        fail(kEglBadAlloc);
        return 0;
    }
    const uint32_t ok = m.eglMakeCurrent(display, mesaSurface(draw), mesaSurface(read), context);
    if (ok == 0)
        return ok;
    // A window whose size changed while its surface was current elsewhere gets its new size now.
    for (void *handle : {draw, read})
        if (WindowSurface *s = windowSurface(handle)) {
            WindowSizes sizes;
            {
                std::lock_guard lock(gMutex);
                sizes = gWindows[s->window];
            }
            resizeToWindow(*s, sizes.surfaceWidth, sizes.surfaceHeight);
        }
    return ok;
}

QOR_GLES_SHIM_EXPORT void *eglGetCurrentSurface(int32_t which) {
    glesShimClearError();
    const GlesShimMesa &m = mesa();
    return m.eglGetCurrentSurface ? applicationSurface(m.eglGetCurrentSurface(which)) : nullptr;
}

QOR_GLES_SHIM_EXPORT uint32_t eglSwapBuffers(void *display, void *surface) {
    glesShimClearError();
    note("eglSwapBuffers(" + pointerText(surface) + ")");
    const GlesShimMesa &m = mesa();
    if (!m.eglSwapBuffers) {
        fail(kEglBadAlloc);
        return 0;
    }
    WindowSurface *s = windowSurface(surface);
    if (s == nullptr)
        return m.eglSwapBuffers(display, surface);
    if (m.eglGetCurrentSurface(kEglDraw) != s->pbuffer) {
        fail(kEglBadSurface); // a window surface swaps on the thread where it is current
        return 0;
    }
    WindowSizes sizes;
    {
        std::lock_guard lock(gMutex);
        sizes = gWindows[s->window];
    }
    // Every frame has the size last given for its window.
    resizeToWindow(*s, sizes.surfaceWidth, sizes.surfaceHeight);
    const std::vector<uint8_t> bgra = readPixels(s->width, s->height);
    if (!bgra.empty())
        d3d11host::presentImage(static_cast<IInspectable *>(s->window), bgra.data(), static_cast<UINT>(s->width),
                                static_cast<UINT>(s->height), static_cast<UINT>(sizes.windowWidth),
                                static_cast<UINT>(sizes.windowHeight), sizes.rotation);
    return m.eglSwapBuffers(display, s->pbuffer);
}

QOR_GLES_SHIM_EXPORT uint32_t eglTerminate(void *display) {
    glesShimClearError();
    note("eglTerminate(" + pointerText(display) + ")");
    {
        // Terminating a display ends its surfaces.
        std::lock_guard lock(gMutex);
        for (auto it = gSurfaces.begin(); it != gSurfaces.end();) {
            if ((*it)->display == display) {
                delete *it;
                it = gSurfaces.erase(it);
            } else {
                ++it;
            }
        }
    }
    const GlesShimMesa &m = mesa();
    return m.eglTerminate ? m.eglTerminate(display) : 0;
}

// The hooks.

QOR_GLES_SHIM_EXPORT void eglSetWindowSize(void *window, int32_t windowWidth, int32_t windowHeight,
                                           int32_t surfaceWidth, int32_t surfaceHeight, int32_t rotation) {
    char line[160];
    std::snprintf(line, sizeof line, "eglSetWindowSize(%p, %d, %d, %d, %d, %d)", window, windowWidth, windowHeight,
                  surfaceWidth, surfaceHeight, rotation);
    note(line);
    // A surface current on this thread takes the new size at once, so what is drawn next has it; the others take
    // it when they are next made current or swapped. The surfaces are looked at only under the lock: another
    // thread may destroy one of them meanwhile.
    const GlesShimMesa &m = mesa();
    void *draw = m.eglGetCurrentSurface ? m.eglGetCurrentSurface(kEglDraw) : nullptr;
    WindowSurface *current = nullptr;
    {
        std::lock_guard lock(gMutex);
        gWindows[window] = {windowWidth, windowHeight, surfaceWidth, surfaceHeight, rotation};
        for (WindowSurface *s : gSurfaces)
            if (s->window == window && draw != nullptr && s->pbuffer == draw)
                current = s;
    }
    if (current != nullptr)
        resizeToWindow(*current, surfaceWidth, surfaceHeight);
}

QOR_GLES_SHIM_EXPORT void glSetDXFeatureLevel(const uint32_t *levels, int32_t count) {
    std::string line = "glSetDXFeatureLevel(" + std::to_string(count);
    {
        std::lock_guard lock(gMutex);
        gLevels.assign(levels, levels != nullptr && count > 0 ? levels + count : levels);
        for (uint32_t level : gLevels) {
            char text[16];
            std::snprintf(text, sizeof text, " 0x%x", level);
            line += text;
        }
    }
    note(line + ")");
}

QOR_GLES_SHIM_EXPORT int32_t eglGetDXFeatureLevel(void *display) {
    note("eglGetDXFeatureLevel(" + pointerText(display) + ")");
    std::lock_guard lock(gMutex);
    if (gLevels.empty())
        return 0;
    for (const auto &c : kLevelCodes)
        if (c.level == gLevels.front())
            return c.code;
    return 0;
}

QOR_GLES_SHIM_EXPORT void eglSuspend(void *display) {
    note("eglSuspend(" + pointerText(display) + ")");
    // Whatever the application queued is rendered before it is suspended.
    if (const auto finish = extras().gl.finish;
        finish != nullptr && mesa().eglGetCurrentContext && mesa().eglGetCurrentContext() != nullptr)
        finish();
}

// The call log: each call of the EGL functions that make, bind, swap or end something and of the hooks, one line each.
// Copies the log (lines ended by '\n') into out, at most size - 1 bytes and a NUL; returns the log's full length.
QOR_GLES_SHIM_EXPORT int32_t qorGlesShimCallLog(char *out, int32_t size) {
    std::string text;
    {
        std::lock_guard lock(gMutex);
        for (const std::string &line : gLog)
            text += line + "\n";
    }
    if (out != nullptr && size > 0) {
        const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
        std::memcpy(out, text.data(), n);
        out[n] = '\0';
    }
    return static_cast<int32_t>(text.size());
}

QOR_GLES_SHIM_EXPORT void qorGlesShimCallLogClear(void) {
    std::lock_guard lock(gMutex);
    gLog.clear();
}

QOR_GLES_SHIM_EXPORT qorGlesProc eglGetProcAddress(const char *name) {
    glesShimClearError();
    if (name == nullptr)
        return nullptr;
    // This library's own functions for the EGL names and the hooks; Mesa's for everything else.
    static const std::map<std::string, qorGlesProc> kOwn = [] {
        struct Listed {
            const char *name;
            uint32_t apis;
            qorGlesProc proc;
        };
        static const Listed kListed[] = {
#define QOR_GLES_FUNCTION(slot, apis, returnType, function, parameters, arguments)                                     \
    {#function, (apis), reinterpret_cast<qorGlesProc>(&(function))},
#include "platform/gles/gles_functions.h"
        };
        std::map<std::string, qorGlesProc> own;
        for (const Listed &f : kListed)
            if (f.apis & QOR_GLES_API_EGL)
                own[f.name] = f.proc;
        own[QOR_GLES_HOOK_SET_WINDOW_SIZE] = reinterpret_cast<qorGlesProc>(&eglSetWindowSize);
        own[QOR_GLES_HOOK_SET_DX_FEATURE_LEVEL] = reinterpret_cast<qorGlesProc>(&glSetDXFeatureLevel);
        own[QOR_GLES_HOOK_GET_DX_FEATURE_LEVEL] = reinterpret_cast<qorGlesProc>(&eglGetDXFeatureLevel);
        own[QOR_GLES_HOOK_SUSPEND] = reinterpret_cast<qorGlesProc>(&eglSuspend);
        return own;
    }();
    if (auto it = kOwn.find(name); it != kOwn.end())
        return it->second;
    const GlesShimMesa &m = mesa();
    return m.eglGetProcAddress ? m.eglGetProcAddress(name) : nullptr;
}

} // extern "C"
