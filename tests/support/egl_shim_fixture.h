// A test fixture for the package's EGL library on its own, over Mesa: this build's libEGL.dll and libGLESv2.dll
// loaded from a package folder as the GL device loads them, a hooked panel on a manual UI queue, and the default
// display with an ES 2 window configuration.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/d3d11/host.h"
#include "platform/gles/gles_hooks.h"
#include "platform/win32/library.h"
#include "qor/gl_entries.h"
#include "support/process.h"

namespace egl_test {

namespace fs = std::filesystem;

constexpr int32_t kEglNone = 0x3038, kEglSurfaceType = 0x3033, kEglWindowBit = 0x0004, kEglPbufferBit = 0x0001;
constexpr int32_t kEglRenderableType = 0x3040, kEglOpenGLES2Bit = 0x0004, kEglContextClientVersion = 0x3098;
constexpr int32_t kEglWidth = 0x3057, kEglHeight = 0x3056, kEglDraw = 0x3059, kEglSuccess = 0x3000;
constexpr int32_t kEglBadNativeWindow = 0x300B, kEglBadSurface = 0x300D;
constexpr uint32_t kGlColorBufferBit = 0x4000;

// The EGL and GLES libraries of this build, loaded from a package folder as the GL device loads them.
class EglShim : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char *name : {"libEGL.dll", "libGLESv2.dll"})
            fs::copy_file(fs::path(QOR_BUILD_DIR) / "gles" / name, fs::path(package_.path()) / name);
        qor::win32::platformSetPackageFolderForLibraries(package_.path().c_str());
        egl_ = LoadPackagedLibrary(u"libEGL.dll", 0);
        gles_ = LoadPackagedLibrary(u"libGLESv2.dll", 0);
        ASSERT_NE(egl_, nullptr);
        ASSERT_NE(gles_, nullptr);
        d3d11host::reset();
        panel_ = d3d11host::createPanel(ui_.thread());
    }
    void TearDown() override {
        if (display_ != nullptr) {
            fn<qor_eglMakeCurrentFn>("eglMakeCurrent")(display_, nullptr, nullptr, nullptr);
            fn<qor_eglTerminateFn>("eglTerminate")(display_);
        }
        FreeLibrary(gles_);
        FreeLibrary(egl_);
        qor::win32::platformSetPackageFolderForLibraries(nullptr);
        d3d11host::reset();
    }
    template <typename Fn> Fn fn(const char *name) {
        Fn f = reinterpret_cast<Fn>(GetProcAddress(egl_, name));
        if (f == nullptr)
            f = reinterpret_cast<Fn>(GetProcAddress(gles_, name));
        EXPECT_NE(f, nullptr) << name;
        return f;
    }
    // The default display, initialised, and an ES 2 configuration asked for with the window bit.
    void *config() {
        display_ = fn<qor_eglGetDisplayFn>("eglGetDisplay")(nullptr);
        EXPECT_NE(display_, nullptr);
        EXPECT_EQ(fn<qor_eglInitializeFn>("eglInitialize")(display_, nullptr, nullptr), 1u);
        const int32_t attributes[] = {kEglSurfaceType, kEglWindowBit, kEglRenderableType, kEglOpenGLES2Bit, kEglNone};
        void *c = nullptr;
        int32_t n = 0;
        EXPECT_EQ(fn<qor_eglChooseConfigFn>("eglChooseConfig")(display_, attributes, &c, 1, &n), 1u);
        EXPECT_EQ(n, 1);
        return c;
    }
    void hook(void *window, int32_t ww, int32_t wh, int32_t sw, int32_t sh, int32_t rotation) {
        fn<qorGlesSetWindowSizeFn>(QOR_GLES_HOOK_SET_WINDOW_SIZE)(window, ww, wh, sw, sh, rotation);
    }

    testsupport::TempDir package_;
    HMODULE egl_ = nullptr, gles_ = nullptr;
    d3d11host::ManualUIQueue ui_;
    rt::ComPtr<IInspectable> panel_;
    void *display_ = nullptr;
};

} // namespace egl_test
