// GL mode as the renderer, the surface device and the GL library see it: Direct3D to GL and back with the frames of
// each, the holder's end, property 35, the window-size hook's arguments, a pending change applied by the swap, and the
// pause's callbacks with the holder's suspend.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/device/device_modules.h"
#include "core/device/device_pause.h"
#include "core/device/device_properties.h"
#include "core/events/event_callback_entries.h"
#include "gl_fixture.h"

using gl_test::GLTest;

namespace {

namespace fs = std::filesystem;

// The presenter reads its shader files from the working directory: the test's own folder with them.
class GLMode : public GLTest {
protected:
    // The old path is saved first, and the directory is changed before the shader files are
    // written because their names are relative. Both must be done before the base SetUp runs, so
    // that whatever it starts finds the files.
    void SetUp() override {
        old_ = fs::current_path();
        fs::current_path(shaders_.path());
        for (bool vertex : {true, false})
            std::ofstream(vertex ? "qorSurface_vertexshader.cso" : "qorSurface_pixelshader.cso", std::ios::binary)
                << d3d11host::standardShaderBlob(vertex);
        GLTest::SetUp();
    }
    // This undoes SetUp in reverse: the base ends while the shader folder is still the working
    // directory, and the old path is back before shaders_ is destroyed, since Windows does not
    // remove a directory that a process is working in.
    void TearDown() override {
        GLTest::TearDown();
        fs::current_path(old_);
    }
    // Returns the frames after the first count ones. The min keeps the start iterator inside the
    // vector: with 1 frame recorded and count 2, the result is empty instead of a range that
    // starts past the end.
    static std::vector<d3d11host::Frame> framesSince(size_t count) {
        auto all = d3d11host::frames();
        return std::vector<d3d11host::Frame>(all.begin() + std::min(count, all.size()), all.end());
    }
    testsupport::TempDir shaders_;
    fs::path old_;
};

struct Counter {
    int calls = 0;
    int32_t width = 0, height = 0;
};
int32_t countChange(void *systemData, void *userData) {
    auto *c = static_cast<Counter *>(userData);
    const auto *info = static_cast<const qorSurfaceChangeInfo *>(systemData);
    ++c->calls;
    c->width = info->width;
    c->height = info->height;
    return 0;
}

} // namespace

TEST_F(GLMode, Direct3DThenGLThenDirect3D) {
    putShims();
    ASSERT_TRUE(startGL());
    ASSERT_EQ(qorSurfaceShow(), 0);
    auto frames = d3d11host::frames();
    ASSERT_EQ(frames.size(), 1u);
    // The chain's id is kept to tell, after the way back from GL, a newly made presenter from the
    // first one.
    const uint64_t firstChain = frames[0].swapChain;
    EXPECT_NE(firstChain, 0u);

    Mesa m;
    ASSERT_TRUE(mesaWindow(m));
    EXPECT_FALSE(d3dPresenterExists());
    EXPECT_TRUE(glModeHolderExists());
    EXPECT_EQ(qorSurfaceShow(), 0);
    EXPECT_EQ(d3d11host::frames().size(), 1u) << "the surface's show presents nothing in GL mode";

    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(gl_test::kGlColorBufferBit);
    EXPECT_EQ(qorEGLSwapBuffers(m.display, m.surface), 1u);
    // The Direct3D show left one frame and the show in GL mode added none, so skipping 1 leaves
    // just the frame of the GL swap.
    frames = framesSince(1);
    ASSERT_EQ(frames.size(), 1u);
    // A GL frame is recorded with swap chain 0 and is tied to the application by the renderer's
    // panel instead.
    EXPECT_EQ(frames[0].swapChain, 0u);
    EXPECT_EQ(frames[0].panel, d3d11host::panelId(renderer->panel.get()));
    ASSERT_EQ(frames[0].width, 800u);
    ASSERT_EQ(frames[0].height, 480u);
    int notBlue = 0;
    // In blue, green, red order full blue is 255, 0, 0, and the alpha byte is left out of the
    // comparison.
    for (size_t i = 0; i < frames[0].bgra.size(); i += 4)
        notBlue += frames[0].bgra[i] != 255 || frames[0].bgra[i + 1] != 0 || frames[0].bgra[i + 2] != 0;
    EXPECT_EQ(notBlue, 0);

    // The context is released first, then the terminate switches the mode back: the holder is gone
    // and a Direct3D presenter exists before anything is shown again.
    EXPECT_EQ(qorEGLMakeCurrent(m.display, nullptr, nullptr, nullptr), 1u);
    EXPECT_EQ(qorEGLTerminate(m.display), 1u);
    EXPECT_TRUE(d3dPresenterExists());
    EXPECT_FALSE(glModeHolderExists());
    ASSERT_EQ(qorSurfaceShow(), 0);
    // One Direct3D frame and one GL frame came before, so the third frame is the one under test.
    frames = framesSince(2);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_NE(frames[0].swapChain, 0u);
    EXPECT_NE(frames[0].swapChain, firstChain) << "a new presenter";
}

TEST_F(GLMode, UnregisterInGLModeEndsTheHolderWithoutASuspend) {
    putFake();
    ASSERT_TRUE(startGL());
    ASSERT_EQ(qorEGLInitialize(FAKE_GL_DISPLAY, nullptr, nullptr), 1u);
    ASSERT_TRUE(glModeHolderExists());
    // The calls made by the initialization are dropped here, so the count below speaks of the
    // unregistration alone.
    fakeLogClear();
    EXPECT_TRUE(qor_native::RendererShim::unregisterObject());
    EXPECT_FALSE(glModeHolderExists());
    EXPECT_FALSE(rendererIsActive());
    EXPECT_EQ(count(fakeLog(), "eglSuspend"), 0);
}

TEST_F(GLMode, Property35IsTheHooksAnswerInGLMode) {
    // Both libraries go through the same steps. The property reads -1 outside GL mode with either
    // of them; inside GL mode it is the hook's answer, or 0 for the library without hooks.
    for (const char *library : {"libGLfake.dll", "libGLfake_nohooks.dll"}) {
        putFake(library);
        ASSERT_TRUE(startGL()) << library;
        EXPECT_EQ(qorDeviceGetInt(QOR_DEVICE_INT_DX_FEATURE_LEVEL), -1);
        ASSERT_EQ(qorEGLInitialize(FAKE_GL_DISPLAY, nullptr, nullptr), 1u);
        const bool hooks = std::string(library) == "libGLfake.dll";
        EXPECT_EQ(qorDeviceGetInt(QOR_DEVICE_INT_DX_FEATURE_LEVEL), hooks ? FAKE_GL_DX_FEATURE_LEVEL : 0) << library;
        if (hooks) {
            EXPECT_NE(fakeLog().find("eglGetDXFeatureLevel(" + pointerText(FAKE_GL_DISPLAY) + ")"), std::string::npos);
        }
        EXPECT_EQ(qorEGLTerminate(FAKE_GL_DISPLAY), 1u);
        EXPECT_EQ(qorDeviceGetInt(QOR_DEVICE_INT_DX_FEATURE_LEVEL), -1) << library;
        // The round must stop GL itself, because the next pass puts another library in place and
        // starts again.
        stopGL();
    }
}

TEST_F(GLMode, TheWindowSizeHookGetsTheWindowThenTheSurface) {
    // Window and surface get different sizes, 1024 x 768 against 800 x 480, so swapped argument
    // pairs would show in the log.
    renderer->windowW = 1024;
    renderer->windowH = 768;
    renderer->rotation = 90;
    qor::surfaceFrontEndChanged();
    EXPECT_FALSE(qor::surfaceApplyPendingChange()); // the window's values only: no size change to tell
    putFake();
    ASSERT_TRUE(startGL());
    ASSERT_EQ(qorEGLInitialize(FAKE_GL_DISPLAY, nullptr, nullptr), 1u);
    fakeLogClear();
    void *surface = qorEGLCreateWindowSurface(FAKE_GL_DISPLAY, nullptr, qorGLGetNativeWindow(), nullptr);
    ASSERT_NE(surface, nullptr);
    const std::string window = pointerText(renderer->panel.get());
    // The whole log is compared, which also fixes the order: the library learns the sizes before
    // the window surface is created.
    EXPECT_EQ(fakeLog(), "eglSetWindowSize(" + window + ", 1024, 768, 800, 480, 90)\neglCreateWindowSurface(" +
                             pointerText(FAKE_GL_DISPLAY) + ", (nil), " + window + ", (nil))\n");

    // A size change in GL mode: the swap applies it instead of swapping, the application hears of it, and the
    // library is told the new sizes; the next swap reaches the library.
    Counter changes;
    ASSERT_EQ(qorSurfaceRegister(1, countChange, &changes), 0);
    renderer->surfaceW = 400;
    renderer->surfaceH = 240;
    qor::surfaceFrontEndChanged();
    // Clearing the log after the change is announced shows that the eglSetWindowSize line below
    // comes from the swap and not from the announcement.
    fakeLogClear();
    EXPECT_EQ(qorEGLSwapBuffers(FAKE_GL_DISPLAY, surface), 1u);
    // The swap returned 1, yet the log holds no eglSwapBuffers line: this call was spent on
    // applying the change.
    EXPECT_EQ(fakeLog(), "eglSetWindowSize(" + window + ", 1024, 768, 400, 240, 90)\n");
    EXPECT_EQ(changes.calls, 1);
    EXPECT_EQ(changes.width, 400);
    EXPECT_EQ(changes.height, 240);
    fakeLogClear();
    EXPECT_EQ(qorEGLSwapBuffers(FAKE_GL_DISPLAY, surface), 1u);
    EXPECT_EQ(fakeLog(), "eglSwapBuffers(" + pointerText(FAKE_GL_DISPLAY) + ", " + pointerText(surface) + ")\n");
    // The count is still 1, so the change was used up by the first swap and is not told twice.
    EXPECT_EQ(changes.calls, 1);
    EXPECT_EQ(qorSurfaceUnregister(1, countChange), 0);
}

namespace {

// Collects the order of the callbacks. With terminate set, the suspend callback also ends EGL from
// inside the pause.
struct PauseLog {
    std::vector<std::string> events;
    bool terminate = false;
};
// Points to a local of the running test. Both callbacks use it without a null check, so it is set
// before they are registered and cleared after they are unregistered.
PauseLog *gPause = nullptr;

int32_t onGLSuspend(void *, void *) {
    gPause->events.push_back("suspend");
    // Ending EGL here makes the holder go away while the pause is being handled, which is the case
    // where the library is to be suspended first.
    if (gPause->terminate)
        qorEGLTerminate(FAKE_GL_DISPLAY);
    return 0;
}
int32_t onGLResume(void *, void *) {
    gPause->events.push_back("resume");
    return 0;
}

struct PauseCase {
    bool withApp;
    bool terminate;
};
class GLPause : public GLMode, public ::testing::WithParamInterface<PauseCase> {};

} // namespace

TEST_P(GLPause, ThePauseRaisesGLCallbacksWhenAskedAndTheHolderSuspendsTheLibraryFirst) {
    const PauseCase &c = GetParam();
    putFake();
    set("SysGlesSuspendWithApp", c.withApp ? "1" : "0");
    ASSERT_TRUE(startGL());
    // A table with the GL row alone keeps other modules out of the pause. The rows are local to
    // the test, so the injected table is taken back at the end.
    const DeviceModule rows[] = {{kModuleGL, "DisableGL", nullptr, nullptr, false, deviceModuleOps(kModuleGL)}};
    deviceModulesInjectTable(rows, 1);
    ASSERT_EQ(qorEGLInitialize(FAKE_GL_DISPLAY, nullptr, nullptr), 1u);
    PauseLog log;
    log.terminate = c.terminate;
    gPause = &log;
    ASSERT_EQ(qorGLRegister(0, onGLSuspend, nullptr), 0);
    ASSERT_EQ(qorGLRegister(1, onGLResume, nullptr), 0);
    fakeLogClear();
    deviceHandlePause(); // no pause was asked for: the thread passes straight through its handling
    // Without SysGlesSuspendWithApp neither callback is raised, so in that case terminate has no
    // effect and the holder survives, as the else branch checks.
    const std::vector<std::string> expected =
        c.withApp ? std::vector<std::string>{"suspend", "resume"} : std::vector<std::string>{};
    EXPECT_EQ(log.events, expected);
    const std::string library = fakeLog();
    if (c.withApp && c.terminate) {
        EXPECT_FALSE(glModeHolderExists());
        const std::string display = pointerText(FAKE_GL_DISPLAY);
        // Finding the suspend line is asserted first, because the comparison of positions below
        // means something only when that line exists.
        ASSERT_NE(library.find("eglSuspend(" + display + ")"), std::string::npos) << library;
        EXPECT_LT(library.find("eglSuspend("), library.find("eglTerminate(")) << library;
    } else {
        EXPECT_EQ(count(library, "eglSuspend"), 0) << library;
        EXPECT_TRUE(glModeHolderExists());
    }
    qorGLUnregister(0, onGLSuspend);
    qorGLUnregister(1, onGLResume);
    gPause = nullptr;
    deviceModulesInjectTable(nullptr, 0);
}

// The three cases are a pause that leaves EGL alone, one whose callback ends EGL, and one where
// the callback that would end it is not raised.
INSTANTIATE_TEST_SUITE_P(GL, GLPause,
                         ::testing::Values(PauseCase{true, false}, PauseCase{true, true}, PauseCase{false, true}));

TEST_F(GLMode, TheHolderOutlivesTheLibrariesWithoutReachingThem) {
    putFake();
    ASSERT_TRUE(startGL());
    ASSERT_EQ(qorEGLInitialize(FAKE_GL_DISPLAY, nullptr, nullptr), 1u);
    // The library's own level is read once before the stop, so the 0 read afterwards is known to
    // come from the hook being gone.
    ASSERT_EQ(qorDeviceGetInt(QOR_DEVICE_INT_DX_FEATURE_LEVEL), FAKE_GL_DX_FEATURE_LEVEL);
    // The application quits without ending EGL: the stop frees the libraries, GL mode stays until the next start-up.
    stopGL();
    ASSERT_TRUE(glModeHolderExists());
    for (const char *hook : {QOR_GLES_HOOK_SET_WINDOW_SIZE, QOR_GLES_HOOK_SET_DX_FEATURE_LEVEL,
                             QOR_GLES_HOOK_GET_DX_FEATURE_LEVEL, QOR_GLES_HOOK_SUSPEND})
        EXPECT_FALSE(glesHookIsLoaded(hook)) << hook;
    // The answer is 0 and not -1 because GL mode is still on; it is the same answer as with a
    // library that has no hooks.
    EXPECT_EQ(qorDeviceGetInt(QOR_DEVICE_INT_DX_FEATURE_LEVEL), 0);
    // A GL-mode change and a holder ended during a pause call nothing of the freed library.
    renderer->surfaceW = 640;
    qor::surfaceFrontEndChanged();
    // True is returned because the surface width changed; a change of the window's values alone
    // returns false.
    EXPECT_TRUE(qor::surfaceApplyPendingChange());
    // The flag makes the mode change look like one made during a pause, the situation in which the
    // holder suspends a library that is loaded. It goes back to 0 right after, so that the
    // teardown does not run as part of a pause.
    deviceThreadState()->inPauseHandling.store(1);
    rendererSetMode(kRendererModeDirect3D);
    deviceThreadState()->inPauseHandling.store(0);
    EXPECT_FALSE(glModeHolderExists());
    EXPECT_TRUE(d3dPresenterExists());
}
