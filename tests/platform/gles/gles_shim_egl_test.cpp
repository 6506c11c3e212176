// The package's EGL library on its own, over Mesa: the default display without any environment, pbuffer
// configurations that count as window configurations, window surfaces only on hooked panels, sized and resized by the
// hook, swaps that reach the panel's frame log turned as the presenter turns, the feature-level hook's codes, and its
// own functions handed out by eglGetProcAddress.
#include "support/egl_shim_fixture.h"

namespace {

using namespace egl_test;

TEST_F(EglShim, PbufferConfigurationsAreWindowConfigurations) {
    void *c = config();
    int32_t type = 0;
    ASSERT_EQ(fn<qor_eglGetConfigAttribFn>("eglGetConfigAttrib")(display_, c, kEglSurfaceType, &type), 1u);
    EXPECT_NE(type & kEglPbufferBit, 0);
    EXPECT_NE(type & kEglWindowBit, 0);
    // Without a surface type the default (windows) is asked for: the same configurations.
    const int32_t none[] = {kEglNone};
    int32_t all = 0, windows = 0;
    fn<qor_eglChooseConfigFn>("eglChooseConfig")(display_, none, nullptr, 0, &all);
    const int32_t windowOnly[] = {kEglSurfaceType, kEglWindowBit, kEglNone};
    fn<qor_eglChooseConfigFn>("eglChooseConfig")(display_, windowOnly, nullptr, 0, &windows);
    EXPECT_GT(all, 0);
    EXPECT_EQ(all, windows);
    // Another display than the default one does not exist here.
    int other = 0;
    EXPECT_EQ(fn<qor_eglGetDisplayFn>("eglGetDisplay")(&other), nullptr);
}

TEST_F(EglShim, AWindowSurfaceNeedsAHookedPanelAndHasItsSurfaceSize) {
    void *c = config();
    auto create = fn<qor_eglCreateWindowSurfaceFn>("eglCreateWindowSurface");
    auto getError = fn<qor_eglGetErrorFn>("eglGetError");
    EXPECT_EQ(create(display_, c, panel_.get(), nullptr), nullptr); // no size given for it yet
    EXPECT_EQ(getError(), kEglBadNativeWindow);
    EXPECT_EQ(getError(), kEglSuccess); // read and cleared
    int notAPanel = 0;
    hook(&notAPanel, 64, 48, 64, 48, 0);
    EXPECT_EQ(create(display_, c, &notAPanel, nullptr), nullptr);
    EXPECT_EQ(getError(), kEglBadNativeWindow);
    hook(panel_.get(), 96, 64, 48, 32, 0);
    void *surface = create(display_, c, panel_.get(), nullptr);
    ASSERT_NE(surface, nullptr);
    int32_t w = 0, h = 0;
    fn<qor_eglQuerySurfaceFn>("eglQuerySurface")(display_, surface, kEglWidth, &w);
    fn<qor_eglQuerySurfaceFn>("eglQuerySurface")(display_, surface, kEglHeight, &h);
    EXPECT_EQ(w, 48);
    EXPECT_EQ(h, 32);
    // A swap off the thread where the surface is current fails.
    EXPECT_EQ(fn<qor_eglSwapBuffersFn>("eglSwapBuffers")(display_, surface), 0u);
    EXPECT_EQ(getError(), kEglBadSurface);
    EXPECT_EQ(fn<qor_eglDestroySurfaceFn>("eglDestroySurface")(display_, surface), 1u);
}

TEST_F(EglShim, SwapsReachThePanelTurnedAndAResizeTakesEffect) {
    void *c = config();
    hook(panel_.get(), 32, 32, 32, 32, 90);
    void *surface = fn<qor_eglCreateWindowSurfaceFn>("eglCreateWindowSurface")(display_, c, panel_.get(), nullptr);
    const int32_t contextAttributes[] = {kEglContextClientVersion, 2, kEglNone};
    void *context = fn<qor_eglCreateContextFn>("eglCreateContext")(display_, c, nullptr, contextAttributes);
    ASSERT_EQ(fn<qor_eglMakeCurrentFn>("eglMakeCurrent")(display_, surface, surface, context), 1u);
    EXPECT_EQ(fn<qor_eglGetCurrentSurfaceFn>("eglGetCurrentSurface")(kEglDraw), surface);
    // Left half red, right half green: turned a quarter counter-clockwise, green is on top.
    auto scissor = fn<qor_glScissorFn>("glScissor");
    auto clearColor = fn<qor_glClearColorFn>("glClearColor");
    auto clear = fn<qor_glClearFn>("glClear");
    fn<qor_glEnableFn>("glEnable")(0x0C11); // GL_SCISSOR_TEST
    scissor(0, 0, 16, 32);
    clearColor(1, 0, 0, 1);
    clear(kGlColorBufferBit);
    scissor(16, 0, 16, 32);
    clearColor(0, 1, 0, 1);
    clear(kGlColorBufferBit);
    ASSERT_EQ(fn<qor_eglSwapBuffersFn>("eglSwapBuffers")(display_, surface), 1u);
    auto frames = d3d11host::frames();
    ASSERT_EQ(frames.size(), 1u);
    const d3d11host::Frame &f = frames.back();
    EXPECT_EQ(f.panel, d3d11host::panelId(panel_.get()));
    EXPECT_EQ(f.swapChain, 0u);
    ASSERT_EQ(f.width, 32u);
    ASSERT_EQ(f.height, 32u);
    auto green = [&](uint32_t x, uint32_t y) {
        const uint8_t *p = f.bgra.data() + (y * f.width + x) * 4;
        return p[0] == 0 && p[1] == 255 && p[2] == 0;
    };
    EXPECT_TRUE(green(8, 4));
    EXPECT_TRUE(green(24, 4));
    EXPECT_FALSE(green(8, 28));

    // A new size while the surface is current on this thread: what is drawn next has it, and so has the frame.
    hook(panel_.get(), 40, 20, 20, 10, 0);
    int32_t w = 0;
    fn<qor_eglQuerySurfaceFn>("eglQuerySurface")(display_, surface, kEglWidth, &w);
    EXPECT_EQ(w, 20);
    EXPECT_EQ(fn<qor_eglGetCurrentSurfaceFn>("eglGetCurrentSurface")(kEglDraw), surface);
    fn<qor_glDisableFn>("glDisable")(0x0C11);
    clearColor(0, 0, 1, 1);
    clear(kGlColorBufferBit);
    ASSERT_EQ(fn<qor_eglSwapBuffersFn>("eglSwapBuffers")(display_, surface), 1u);
    frames = d3d11host::frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames.back().width, 40u);
    EXPECT_EQ(frames.back().height, 20u);
    const uint8_t *p = frames.back().bgra.data();
    EXPECT_EQ(p[0], 255); // blue
    EXPECT_EQ(p[2], 0);
    fn<qor_eglMakeCurrentFn>("eglMakeCurrent")(display_, nullptr, nullptr, nullptr);
    fn<qor_eglDestroyContextFn>("eglDestroyContext")(display_, context);
}

TEST_F(EglShim, TheFeatureLevelHookAnswersTheFirstLevelsCode) {
    auto set = fn<qorGlesSetDXFeatureLevelFn>(QOR_GLES_HOOK_SET_DX_FEATURE_LEVEL);
    auto get = fn<qorGlesGetDXFeatureLevelFn>(QOR_GLES_HOOK_GET_DX_FEATURE_LEVEL);
    const struct {
        std::vector<uint32_t> levels;
        int32_t code;
    } kCases[] = {{{0x9300}, 93},       {{0x9100, 0x9300}, 91}, {{0xB100, 0xB000}, 111}, {{0xA000}, 100},
                  {{0xA100}, 101},      {{0xB000}, 110},        {{0x9200}, 92},          {{}, 0},
                  {{0x1234, 0x9300}, 0}};
    for (const auto &c : kCases) {
        set(c.levels.data(), static_cast<int32_t>(c.levels.size()));
        EXPECT_EQ(get(nullptr), c.code) << c.levels.size();
    }
}

TEST_F(EglShim, ItsOwnFunctionsComeFromItsProcAddress) {
    auto procAddress = fn<qor_eglGetProcAddressFn>("eglGetProcAddress");
    for (const char *name : {"eglCreateWindowSurface", "eglSwapBuffers", "eglGetError", QOR_GLES_HOOK_SUSPEND})
        EXPECT_EQ(reinterpret_cast<void *>(procAddress(name)), reinterpret_cast<void *>(GetProcAddress(egl_, name)))
            << name;
    EXPECT_NE(procAddress("glClear"), nullptr); // Mesa's
    EXPECT_EQ(procAddress(nullptr), nullptr);
}

} // namespace
