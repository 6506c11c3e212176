// The EGL entries with behaviour of their own, on Mesa through the package's libraries: the current context, the
// window-surface ring, the stop's clean-up, the native window, and the initialisation's mode switch and feature levels.
#include <gtest/gtest.h>

#include <string>

#include "core/device/device_properties.h"
#include "gl_fixture.h"

using gl_test::GLTest;

namespace {

// Checks the qorEGL entries by comparing their results with the calls that reach the EGL library,
// read from the shim's log, and with the device state in glesStateSnapshot. SetUp puts the shims
// in place before GL starts and clears the log last, so a test sees only the calls that follow.
// Tests that need a surface and a context get them from mesaWindow. Calls to the egl functions
// themselves go round the entries, which is how a test makes a context the entries do not know.
// The feature-level tests build on the same fixture with one setting per case.
class GLOnMesa : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        putShims();
        // The test's own hold on the EGL library keeps it (and its call log) loaded after the module's stop.
        ASSERT_NE(hold("libEGL.dll"), nullptr);
        ASSERT_TRUE(startGL());
        shimLogClear();
    }
};

// Name and value pairs closed by the end mark: a context for client version 2.
const int32_t kContext2[] = {gl_test::kEglContextClientVersion, 2, gl_test::kEglNone};

} // namespace

TEST_F(GLOnMesa, MakeCurrentRefusesAContextTheLibraryMadeAndPassesNull) {
    Mesa m;
    ASSERT_TRUE(mesaWindow(m));
    void *foreign = eglCreateContext(m.display, m.config, nullptr, kContext2); // not through the entry
    ASSERT_NE(foreign, nullptr);
    // Drops the calls made while preparing, so the counts below cover the entries alone.
    shimLogClear();
    EXPECT_EQ(qorEGLMakeCurrent(m.display, m.surface, m.surface, foreign), 0u);
    EXPECT_EQ(count(shimLog(), "eglMakeCurrent"), 0) << "the library is not asked";
    EXPECT_EQ(eglGetError(), gl_test::kEglSuccess) << "and its error is left alone";
    EXPECT_EQ(eglGetCurrentContext(), m.context);
    // Nulls release the current context, so they are passed on to the library, unlike the foreign
    // context above.
    EXPECT_EQ(qorEGLMakeCurrent(m.display, nullptr, nullptr, nullptr), 1u);
    EXPECT_EQ(count(shimLog(), "eglMakeCurrent((nil))"), 1);
    EXPECT_EQ(eglGetCurrentContext(), nullptr);
    EXPECT_EQ(qorEGLMakeCurrent(m.display, m.surface, m.surface, m.context), 1u);
    // Destroyed with a direct call, as it was made with one.
    eglDestroyContext(m.display, foreign);
}

TEST_F(GLOnMesa, AFailedCreationKeepsTheGoodContextUsable) {
    Mesa m;
    ASSERT_TRUE(mesaWindow(m));
    // Sharing with something that is no context fails.
    EXPECT_EQ(qorEGLCreateContext(m.display, m.config, reinterpret_cast<void *>(0x5A5A0), kContext2), nullptr);
    // The record still names the good context after the failure. Releasing it and making it
    // current again through the entry shows that it is still accepted.
    EXPECT_EQ(glesStateSnapshot().lastContext, m.context);
    EXPECT_EQ(qorEGLMakeCurrent(m.display, nullptr, nullptr, nullptr), 1u);
    EXPECT_EQ(qorEGLMakeCurrent(m.display, m.surface, m.surface, m.context), 1u);
    // A failed window surface takes no place in the ring.
    const GLDeviceState before = glesStateSnapshot();
    EXPECT_EQ(qorEGLCreateWindowSurface(m.display, m.config, reinterpret_cast<void *>(0x77770), nullptr), nullptr);
    EXPECT_EQ(eglGetError(), gl_test::kEglBadNativeWindow);
    const GLDeviceState after = glesStateSnapshot();
    // Neither the index nor a slot may move; a null stored here would use up a place that a later
    // surface needs.
    EXPECT_EQ(after.ringIndex, before.ringIndex);
    for (int i = 0; i < kGLWindowSurfaceRing; ++i)
        EXPECT_EQ(after.windowSurfaces[i], before.windowSurfaces[i]);
}

TEST_F(GLOnMesa, AFifthWindowSurfaceTakesSlotZeroAndDestroyingTheNewestStepsBack) {
    Mesa m;
    ASSERT_TRUE(mesaWindow(m)); // surface 1 in slot 0
    // The first element is mesaWindow's surface; the loop fills the other four.
    void *surfaces[5] = {m.surface};
    for (int i = 1; i < 5; ++i) {
        surfaces[i] = qorEGLCreateWindowSurface(m.display, m.config, qorGLGetNativeWindow(), nullptr);
        ASSERT_NE(surfaces[i], nullptr) << i;
    }
    GLDeviceState s = glesStateSnapshot();
    // Surfaces 1 to 3 of the array take slots 1 to 3. The next one wraps round to slot 0 and
    // replaces the first surface there.
    EXPECT_EQ(s.windowSurfaces[0], surfaces[4]);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(s.windowSurfaces[i], surfaces[i]);
    // The index names the slot to fill next: five creations in four slots leave it at 1.
    EXPECT_EQ(s.ringIndex, 1);
    // An older one: its slot is cleared, the index stays.
    EXPECT_EQ(qorEGLDestroySurface(m.display, surfaces[2]), 1u);
    s = glesStateSnapshot();
    EXPECT_EQ(s.windowSurfaces[2], nullptr);
    EXPECT_EQ(s.ringIndex, 1);
    // The newest: the index steps back to its slot.
    EXPECT_EQ(qorEGLDestroySurface(m.display, surfaces[4]), 1u);
    s = glesStateSnapshot();
    EXPECT_EQ(s.windowSurfaces[0], nullptr);
    EXPECT_EQ(s.ringIndex, 0);
    void *again = qorEGLCreateWindowSurface(m.display, m.config, qorGLGetNativeWindow(), nullptr);
    // With the index back at 0, the new surface goes into the freed slot and not into slot 1.
    EXPECT_EQ(glesStateSnapshot().windowSurfaces[0], again);
    // Surface 1 was pushed out of the ring: the application destroys it itself.
    EXPECT_EQ(qorEGLMakeCurrent(m.display, again, again, m.context), 1u);
    // The context was moved to the new surface just before, so the old one is no longer current
    // when it is destroyed.
    EXPECT_EQ(qorEGLDestroySurface(m.display, surfaces[0]), 1u);
}

TEST_F(GLOnMesa, TheStopDestroysTheRecordedSurfacesTheContextAndTheDisplay) {
    Mesa m;
    ASSERT_TRUE(mesaWindow(m));
    // A second surface, so the stop has two slots of the ring to clear.
    void *second = qorEGLCreateWindowSurface(m.display, m.config, qorGLGetNativeWindow(), nullptr);
    ASSERT_NE(second, nullptr);
    shimLogClear();
    stopGL();
    const std::string log = shimLog();
    // Matched by pointer, so each handle must be destroyed exactly once, and not just the right
    // number of calls made.
    EXPECT_EQ(count(log, "eglDestroySurface(" + pointerText(m.surface) + ")"), 1) << log;
    EXPECT_EQ(count(log, "eglDestroySurface(" + pointerText(second) + ")"), 1) << log;
    EXPECT_EQ(count(log, "eglDestroyContext(" + pointerText(m.context) + ")"), 1) << log;
    EXPECT_EQ(count(log, "eglTerminate(" + pointerText(m.display) + ")"), 1) << log;
    // The context has to go while its display is still initialised. The counts above prove that
    // both calls are in the log, so neither position can be the not-found value.
    EXPECT_LT(log.find("eglDestroyContext"), log.find("eglTerminate"));
    const GLDeviceState s = glesStateSnapshot();
    EXPECT_EQ(s.display, nullptr);
    EXPECT_EQ(s.lastContext, nullptr);
    EXPECT_EQ(s.libraries[0], nullptr);
}

TEST_F(GLOnMesa, NothingRecordedNothingDestroyed) {
    // No surface, context or display went through the entries, so the stop makes no logged call,
    // not even eglTerminate.
    stopGL();
    EXPECT_EQ(shimLog(), "");
}

TEST_F(GLOnMesa, TheNativeWindowIsTheRenderersPanel) {
    EXPECT_EQ(qorGLGetNativeWindow(), renderer->panel.get());
    // With the renderer gone the entry gives null, and not the panel it gave before.
    qor_native::RendererShim::unregisterObject();
    EXPECT_EQ(qorGLGetNativeWindow(), nullptr);
}

TEST_F(GLOnMesa, InitializeWithoutARendererFailsAndLeavesTheLibraryAlone) {
    void *display = eglGetDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    qor_native::RendererShim::unregisterObject();
    // Marks that no version would match; major keeping its -1 shows that the failed call wrote
    // nothing there.
    int32_t major = -1, minor = -1;
    EXPECT_EQ(qorEGLInitialize(display, &major, &minor), 0u);
    EXPECT_EQ(major, -1);
    EXPECT_EQ(count(shimLog(), "eglInitialize"), 0);
    // The check for a renderer has to come before the mode switch takes hold, or a failed call
    // would leave GL mode on.
    EXPECT_FALSE(glModeHolderExists());
}

namespace {

// One case: the DXFeatureLevel setting, the exact call the shim should log for it, and the feature
// level the device then reports.
struct LevelCase {
    const char *setting; // null: not set
    std::string logged;
    int32_t property35;
};

class GLFeatureLevels : public GLOnMesa, public ::testing::WithParamInterface<LevelCase> {};

} // namespace

TEST_P(GLFeatureLevels, InitializeEntersGLModeAndGivesTheLibraryTheList) {
    // SetUp has already started GL, so a setting made here can count only if it is read later than
    // the start.
    const LevelCase &c = GetParam();
    if (c.setting != nullptr)
        set("DXFeatureLevel", c.setting, "GL");
    void *display = eglGetDisplay(nullptr);
    EXPECT_EQ(qorEGLInitialize(display, nullptr, nullptr), 1u); // null version pointers are fine
    EXPECT_TRUE(glModeHolderExists());
    EXPECT_FALSE(d3dPresenterExists());
    const std::string log = shimLog();
    // The newline ties the match to the end of the logged line.
    EXPECT_EQ(count(log, c.logged + "\n"), 1) << log;
    // The list must reach the library before it initialises, as it is meant for that step.
    EXPECT_LT(log.find("glSetDXFeatureLevel"), log.find("eglInitialize")) << log;
    EXPECT_EQ(qorDeviceGetInt(QOR_DEVICE_INT_DX_FEATURE_LEVEL), c.property35);
    EXPECT_EQ(glesStateSnapshot().display, display);
    // Terminating undoes the switch: the mode holder goes, and so does the recorded display.
    EXPECT_EQ(qorEGLTerminate(display), 1u);
    EXPECT_FALSE(glModeHolderExists());
    EXPECT_EQ(qorDeviceGetInt(QOR_DEVICE_INT_DX_FEATURE_LEVEL), -1); // Direct3D mode again
    EXPECT_EQ(glesStateSnapshot().display, nullptr);
}

// The first number in the call is the count of levels that follow. Without a setting seven are
// offered, starting with 0xb100 (11_1), and the property reads 111. "93" offers 0x9300 alone and
// reads 93. "-1" gives an empty list and reads 0. The order is part of the compared text, so
// moving 0x9300 from the end of the default list would fail the first case.
INSTANTIATE_TEST_SUITE_P(GL, GLFeatureLevels,
                         ::testing::Values(LevelCase{nullptr,
                                                     "glSetDXFeatureLevel(7 0xb100 0xb000 0xa100 0xa000 0x9200 "
                                                     "0x9100 0x9300)",
                                                     111},
                                           LevelCase{"93", "glSetDXFeatureLevel(1 0x9300)", 93},
                                           LevelCase{"-1", "glSetDXFeatureLevel(0)", 0}));
